#pragma once
// The base of every skill that throws, shoots or casts projectiles. One class plays two roles: the
// caster, which plays the cast animation and launches at its "contact"; and, for each projectile,
// a copy of the action attached to the projectile object, which steers the flight, decides hits,
// pass-throughs, forks, bursts, chains and returns, and ends with the projectile. Every choice it
// makes alone comes from synchronised values and seeded generators, so it matches the server's.

#include <cstdint>
#include <memory>
#include <vector>

#include "actions/skill_action.h"
#include "data/object_tables.h"
#include "animation/components/animation_controller.h"
#include "game/components/positioned.h"
#include "object_model/object_type.h"

namespace Actions
{
    // The first output of MT19937 seeded with (sub id x 8723 + sequence x 2351 + chain count x 4671
    // + remaining uses x 6175 + owner id x 3255), as an angle a = u x 2^-32 x 6.28318.
    float SeededLaunchAngle(std::uint8_t subId, std::uint16_t sequence, std::int32_t chainCount, std::int32_t remainingUses, std::uint32_t ownerId);
    // One step of the minimal standard generator (Park-Miller).
    std::int32_t MinimalStandardStep(std::int32_t x);
    // Whether a projectile passes through: (MinStd(candidate) XOR MinStd(seq x 65536 + sub x 256 +
    // counter)) mod 100 below the chance.
    bool RollPassThrough(std::uint32_t candidateId, std::uint16_t sequence, std::uint8_t subId, std::uint8_t counter, std::int64_t chance);
    // A float truncated towards zero into 32 bits (saturating; not a number gives 0).
    std::int32_t TruncateToInt(float value);

    class ProjectileAction : public SkillAction, public Game::PositionedListener, public Animation::AnimationListener
    {
    public:
        static constexpr int kMostProjectiles = 64;

        ProjectileAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey);
        ProjectileAction(const ProjectileAction& other);
        ~ProjectileAction() override;

        void SkillHandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void SkillOnAnimationComplete() override { SkillConsumeUse(); }
        bool SkillCanBeReplaced() override { return true; }
        bool SkillCanPerform() override { return Action::CanPerform(); }
        std::int32_t SkillGetMinimumRange() override { return 0; }
        std::int32_t SkillGetRange() override;
        std::int32_t SkillGetPathingMode() override;

        virtual void Launch(const Animation::AnimationEvent& event);
        virtual std::unique_ptr<ProjectileAction> Clone() const = 0;
        virtual std::wstring GetProjectileType() = 0;
        virtual void OnProjectileHit(Game::GameObject* /*hit*/, bool /*continues*/) {}
        virtual bool FliesAtFixedHeight() { return true; }
        virtual bool HasOwnHitList() { return true; }
        virtual void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode);
        virtual bool IsIgnoredTarget(Game::GameObject& candidate) = 0;
        virtual void OnFlightEnded(bool /*arrived*/) {}
        virtual bool UsesAlternateStats() { return false; }

        // The angle between neighbours of a fan of `count` aimed `d` world units away: atan(60 / d),
        // at most 2.094395 / (count - 1), at least 0.14279966.
        static float FanStep(std::int32_t count, float d);
        // FaceTarget, then the owner plays the type over the time, seeded with sequence + remaining uses.
        void PlayCastAnimation(int animationType, float seconds);
        void SpawnProjectiles(std::int32_t count, float h, float s, float t, const Game::GameObject* excluded, Utility::FloatPoint start,
                              Utility::FloatPoint target);
        // Null when the object could not be made.
        ProjectileAction* BuildProjectile(std::uint8_t projectileSubId);
        void StartFlight(float h, Utility::FloatPoint start, float s, float t, std::int32_t speedBonus, Utility::FloatPoint target);
        bool TestHit(const Game::Components::Positioned& candidate);
        void EndFlight(bool arrived);
        bool OnHit(Game::GameObject* hit, bool passedThrough);
        void AddHitId(std::uint32_t id);
        bool HasHit(std::uint32_t id) const;
        // Hands the projectile object to the caller: the controller no longer watches or destroys it.
        Game::GameObject* DetachProjectile();
        // Deletes the projectile object, now or once the registry's walk is over, whatever its id
        // (its destroyed event then lets the controller go).
        void DestroyProjectile();
        // Looks the row up when it is not cached; null when the type has none.
        const Data::Projectiles_Row* GetRow();

        // Positioned listener: arrival ends the flight arrived, a block or a cancel not arrived.
        void OnMoveFinished(Game::GameObject&) override { EndFlight(true); }
        void OnMoveBlocked(Game::GameObject&) override { EndFlight(false); }
        void OnMoveCancelled(Game::GameObject&) override { EndFlight(false); }
        // Animation listener of the projectile's controller: the end animation's end destroys it.
        void OnAnimationFinished(Animation::Components::AnimationController&, int) override { DestroyProjectile(); }
        void OnAnimationEvent(const Animation::AnimationEvent& event) override { OnProjectileAnimationEvent(event); }
        // Events of the projectile's own animation, of every kind.
        virtual void OnProjectileAnimationEvent(const Animation::AnimationEvent& /*event*/) {}

        void StartListening();
        void StopListening();
        // Plays the named animation on the projectile's controller, when it has one of that name.
        bool PlayProjectileAnimation(std::wstring_view name, float speed);
        Animation::Components::AnimationController* GetProjectileController() const;

        Game::GameObject* projectile = nullptr;
        std::uint32_t hitObjectId = 0;
        // Bit 0: objects of another team; bit 1: chests; bit 2: every hit passes through.
        std::uint8_t hitMask = 1;
        bool listening = false;
        Data::TableHandle<Data::Projectiles_Row> table;
        const Data::Projectiles_Row* row = nullptr;
        ProjectileAction* group = nullptr;
        std::vector<std::uint32_t> hitIds;
        Utility::Point startCell{0, 0};
        std::int32_t groupMembers = 0;
        std::int32_t chainCount = 0;
        bool forked = false;
        bool burst = false;
        bool flightEnded = false;

    protected:
        // Finds the hostile object nearest the rules of the chain (or burst) search around the hit
        // object; `skip` is asked for every candidate before it may become the best.
        Game::GameObject* SearchAround(Game::GameObject& hit, const std::vector<std::uint32_t>& skip, bool preferUnhit);
        void Attach(Game::GameObject& object);
        void OnProjectileDestroyed(Game::GameObject& object);
        void OnProjectileSleep(Game::GameObject& object);
        // Lowers the fan's member count once; the last member lets the group copy go.
        void LeaveGroup();
        // Launches one follow-up projectile from a world point towards another.
        void LaunchFollowUp(Utility::FloatPoint from, Utility::FloatPoint to, float h, const Game::GameObject* excluded);

        Game::GameObjectTypeHandle objectType_;
        bool positionedListening_ = false;
    };
}
