#pragma once
// The spell projectiles whose flight differs from the straight one: the spark wanders in seeded
// legs for its lifetime, the ice spear pierces a first stretch and then stops at the first enemy,
// the freezing pulse and the fire spray pierce until their own animation's "contact". Also the
// cast test of raising a spectre.

#include <random>

#include "actions/weapon_projectiles.h"

namespace Actions
{
    class SparkAction : public SpellProjectileAction
    {
    public:
        SparkAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey);

        void SkillStart() override { CastSpell(20); }
        void Update(float seconds) override;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<SparkAction>(*this); }
        std::wstring GetProjectileType() override;
        bool FliesAtFixedHeight() override { return false; }
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        void OnFlightEnded(bool) override { sparkEnded = true; }
        void OnMoveFinished(Game::GameObject&) override { NextLeg(false); }
        // A stopped leg is followed by the next, as an arrival is; the stop that starting a leg
        // itself may report is not.
        void OnMoveCancelled(Game::GameObject&) override
        {
            if (!startingLeg_)
                NextLeg(false);
        }
        void OnMoveBlocked(Game::GameObject&) override { NextLeg(true); }

        // A new leg from where the spark is; a blocked spark turns anywhere and, at most once a
        // second, forgets what it hit.
        void NextLeg(bool blocked);
        float Draw() { return static_cast<float>(generator()) * 2.3283064e-10f; }

        std::mt19937 generator{5489u};
        float lifetimeLeft = 0.0f;
        float heading = 0.0f;
        float baseSpeed = 0.0f;
        bool sparkEnded = false;
        float lastClear = 0.0f;
        bool started = false;

    private:
        bool startingLeg_ = false;
    };

    class IceSpearAction : public SpellProjectileAction
    {
    public:
        IceSpearAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : SpellProjectileAction(owner, skill, actionKey) { hitMask = 5; }

        void SkillStart() override { CastSpell(19); }
        void Update(float seconds) override;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<IceSpearAction>(*this); }
        std::wstring GetProjectileType() override { return L"Metadata/Projectiles/IceSpear"; }
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        void OnFlightEnded(bool) override { stopped = true; }
        void OnAnimationFinished(Animation::Components::AnimationController& controller, int animation) override;
        virtual void BeginSecondStage();

        Utility::Point spawnPoint{0, 0};
        bool idlePending = false;
        bool secondStage = false;
        bool stopped = false;
    };

    // The freezing pulse and the fire spray: pierce until the projectile's animation says "contact".
    class PiercingSprayAction : public SpellProjectileAction
    {
    public:
        enum class Kind : std::uint8_t
        {
            FreezingPulse,
            FireSpray,
        };
        PiercingSprayAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, Kind kind)
            : SpellProjectileAction(owner, skill, actionKey), kind(kind)
        {
            hitMask = 5;
        }

        void SkillStart() override { CastSpell(kind == Kind::FreezingPulse ? 19 : 15); }
        void Launch(const Animation::AnimationEvent& event) override;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<PiercingSprayAction>(*this); }
        std::wstring GetProjectileType() override;
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        void OnFlightEnded(bool arrived) override;
        void OnProjectileAnimationEvent(const Animation::AnimationEvent& event) override;

        Kind kind;
    };

    // The fire spray's spread flight: towards a point 150 grid units out past the target cell,
    // jittered by up to 10 on each axis, at 60 % to 140 % of the speed, drawn from MT19937 seeded
    // with (sequence + sub id + remaining uses). Other projectile classes fly their copies the same way.
    void MoveSpreadProjectile(ProjectileAction& action, Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode);

    // The rarity of an object's "ObjectMagicProperties" (0 without one). That component is built
    // above the actions: it installs the query at start-up; until then every object reads 0.
    using RarityQuery = int (*)(const Game::GameObject& object);
    void SetObjectRarityQuery(RarityQuery query);
    int GetObjectRarity(const Game::GameObject& object);

    // "RaiseSpectre": a plain skill whose only own rule is which corpse it may raise.
    class RaiseSpectreAction : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        bool SkillCanPerform() override;
        int GetAnimationType() override { return 16; }
    };
}
