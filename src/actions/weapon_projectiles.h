#pragma once
// The thin projectile skills: the weapon-fired layer (hand, attack speed, the attack roll that
// passes a missed target, the shared hit list of a fan, results released at each hit) with its
// skills, the spell layer (cast time, the avoidance roll), Fireball, BallLightning's zaps along
// its flight, and the fuse arrow's orbs.

#include <string>
#include <utility>
#include <vector>

#include "actions/projectile_action.h"
#include "game/components/life.h"

namespace Actions
{
    class WeaponProjectileAction : public ProjectileAction
    {
    public:
        using ProjectileAction::ProjectileAction;

        void SkillStart() override;
        std::int32_t SkillGetMinimumRange() override { return StatOf(GetStatSource(), 331); }
        std::int32_t SkillGetRange() override { return StatOf(GetStatSource(), 333); }
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
        bool HasOwnHitList() override { return false; }
        // A missed target (the attack roll fails) is passed through and not tested again.
        bool IsIgnoredTarget(Game::GameObject& candidate) override;
        // A bow in the main hand takes the count, speed and pass-through stats 304, 305, 306.
        bool UsesAlternateStats() override;
        virtual float GetAttackTimeFactor();

        void FireWithWeapon(int animationType, bool hand);

        bool mainHand = true;
    };

    // A weapon projectile skill whose type and start are fixed by its registration: the ranged
    // attack ("Melee", "ElementalHit", "Puncture"), "BurningArrow", "PoisonArrow", "Frenzy",
    // "PowerShot", "IceShot", "LightningArrow".
    class NamedWeaponProjectileAction : public WeaponProjectileAction
    {
    public:
        enum class Kind : std::uint8_t
        {
            RangedAttack,
            BurningArrow,
            PoisonArrow,
            Frenzy,
            PowerShot,
            IceShot,
            LightningArrow,
        };
        NamedWeaponProjectileAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, Kind kind)
            : WeaponProjectileAction(owner, skill, actionKey), kind(kind)
        {
        }
        void SkillStart() override;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<NamedWeaponProjectileAction>(*this); }
        std::wstring GetProjectileType() override;

        Kind kind;
    };

    // "MonsterProjectileWeapon", "ScavengerThrowFire", "StatueSpearThrow": a monster's missile,
    // thrown with the main hand (animation type 27).
    class MonsterProjectileAction : public WeaponProjectileAction
    {
    public:
        enum class Kind : std::uint8_t
        {
            Weapon,
            ScavengerFire,
            StatueSpear,
        };
        MonsterProjectileAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, Kind kind);
        void SkillStart() override;
        bool SkillCanPerform() override;
        void Launch(const Animation::AnimationEvent& event) override;
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<MonsterProjectileAction>(*this); }
        std::wstring GetProjectileType() override;

        Kind kind;
    };

    // The lightning strike's projectile ("LightingStrikeProjectile"): flies past the struck target
    // and, while its flag is set, ignores no object.
    class LightningStrikeProjectileAction : public WeaponProjectileAction
    {
    public:
        using WeaponProjectileAction::WeaponProjectileAction;
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        bool IsIgnoredTarget(Game::GameObject& candidate) override;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<LightningStrikeProjectileAction>(*this); }
        std::wstring GetProjectileType() override { return L"Metadata/Projectiles/LightningSlash"; }

        bool unfiltered = false;
        // The strike's target, never hit again by the slash.
        std::uint32_t struckId = 0;
    };

    // The spell layer: cast time from the active-skill row, and the avoidance roll.
    class SpellProjectileAction : public ProjectileAction
    {
    public:
        using ProjectileAction::ProjectileAction;
        // The active-skill row's cast time over (1 + stat 299 x 0.01).
        void CastSpell(int animationType);
        // Passed when the target's stat 861 roll avoids the spell.
        bool IsIgnoredTarget(Game::GameObject& candidate) override;
    };

    class FireballAction : public SpellProjectileAction
    {
    public:
        using SpellProjectileAction::SpellProjectileAction;
        void SkillStart() override { CastSpell(18); }
        void OnProjectileHit(Game::GameObject*, bool) override { ReleaseEvents(); }
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<FireballAction>(*this); }
        std::wstring GetProjectileType() override;
    };

    class BallLightningAction : public SpellProjectileAction
    {
    public:
        using SpellProjectileAction::SpellProjectileAction;
        void SkillStart() override { CastSpell(20); }
        void Update(float seconds) override;
        void OnFlightEnded(bool) override { stopped = true; }
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<BallLightningAction>(*this); }
        std::wstring GetProjectileType() override { return L"Metadata/Projectiles/BallLightning"; }
        // A zap: the results of one use.
        virtual void Zap(Game::GameObject& /*target*/) { ReleaseEvents(); }
        std::int32_t GetZapRadius() const;

        std::vector<std::pair<std::uint32_t, float>> cooldowns;
        bool stopped = false;
    };

    // The base of the fuse arrow: orbs that watch the struck target's Life until their fuse burns.
    class FuseArrowAction : public WeaponProjectileAction, public Game::LifeListener
    {
    public:
        using WeaponProjectileAction::WeaponProjectileAction;
        FuseArrowAction(const FuseArrowAction& other);
        ~FuseArrowAction() override;

        void Update(float seconds) override;
        void OnFlightEnded(bool arrived) override;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<FuseArrowAction>(*this); }
        std::wstring GetProjectileType() override { return L"Metadata/Projectiles/FuseArrow"; }

        void WatchTargetLife();
        void SetFuseTarget(Game::GameObject* object, Utility::Point cell);
        virtual void OnFuseBurnt() {}
        // A new orb on a struck object, unless its Life already holds an orb buff of another use
        // or of more than one stack; null when none was made.
        FuseArrowAction* AttachFuseOrb(Game::GameObject& object);
        // (stat 216 + 100) x (stat 558 x n + 15) / 100, in integers.
        std::int32_t GetOrbSize(std::int32_t n) const;

        std::uint8_t orbCounter = 0;
        bool watching = false;
        float fuseTime = 0.0f;

    private:
        // The host leaving the world alive ends the orb: no death or buff removal will come.
        void OnHostDestroyed(Game::GameObject& object);

        std::uint32_t watchedId_ = 0;
    };
}
