#pragma once
// The weapon-fired projectile skills with what the player sees of them: the arrow shown on the bow
// until the release, the trail behind an arrow in flight, the arrow left stuck in what it hit, and
// the burst, particles or sound where a shot lands. A projectile in flight is a copy of the class
// that launched it (Clone), so every hit runs these hooks.

#include <cstdint>

#include "actions/skill_costs.h"
#include "actions/weapon_projectiles.h"
#include "skills/bow_operations.h"

namespace Skills
{
    // The shared bow hooks over a weapon projectile class: the cast animation's events launch and
    // move the arrow on the bow, the flight starts a trail and its end stops it. The trail exists
    // only for a bow (main-hand item class 14 when the action was made).
    template <typename Base>
    class BowProjectile : public Base
    {
    public:
        template <typename... Extra>
        BowProjectile(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey, Extra... extra)
            : Base(owner, skill, actionKey, extra...)
        {
            trail.bow = Actions::GetWeaponItemClasses(skill.get(), *owner).first == 14;
            trail.owner = owner;
        }

        void SkillHandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        void OnFlightEnded(bool flag) override;

        TrailHolder trail;
    };

    // The end of a ranged attack's flight: the trail stops and, unless a follow-up flies on, an arrow
    // from a bow stays stuck in the object it hit.
    template <typename Base>
    class StickingBowProjectile : public BowProjectile<Base>
    {
    public:
        using BowProjectile<Base>::BowProjectile;
        void OnFlightEnded(bool flag) override;
    };

    using WeaponShot = Actions::NamedWeaponProjectileAction::Kind;

    class PoisonArrow final : public BowProjectile<Actions::NamedWeaponProjectileAction>
    {
    public:
        PoisonArrow(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t key) : BowProjectile(owner, skill, key, WeaponShot::PoisonArrow) {}
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<PoisonArrow>(*this); }
    };

    class BurningArrow final : public BowProjectile<Actions::NamedWeaponProjectileAction>
    {
    public:
        BurningArrow(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t key) : BowProjectile(owner, skill, key, WeaponShot::BurningArrow) {}
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<BurningArrow>(*this); }
    };

    // Row 80 at the struck object (or where the arrow came down), sized by stat 216.
    class LightningArrow final : public BowProjectile<Actions::NamedWeaponProjectileAction>
    {
    public:
        LightningArrow(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t key)
            : BowProjectile(owner, skill, key, WeaponShot::LightningArrow)
        {
        }
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<LightningArrow>(*this); }
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
        // ((stat 216 + 100) x 16 / 100, integer) / 29: both Render factors of the burst.
        float GetBurstFactor() const;
    };

    // A cone of ice (row 106) where the arrow stops, turned along its flight from the launch cell.
    class IceShot final : public BowProjectile<Actions::NamedWeaponProjectileAction>
    {
    public:
        // 300 world units in grid units, truncated.
        static constexpr std::int32_t kConeReach = 27;

        IceShot(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t key) : BowProjectile(owner, skill, key, WeaponShot::IceShot) {}
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<IceShot>(*this); }
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
        // ((stat 216 x 22 + 2200) / 100, integer) / 27: both Render factors of the cone.
        float GetConeFactor() const;

        Utility::Point launchCell{0, 0};
    };

    // Soul-siphon particles on the nearest bone of every living object the shot reaches; no trail.
    class PowerShot final : public Actions::NamedWeaponProjectileAction
    {
    public:
        PowerShot(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t key) : NamedWeaponProjectileAction(owner, skill, key, WeaponShot::PowerShot) {}
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<PowerShot>(*this); }
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
    };

    // The snake spine's missile (stat 806 = 2) shatters on what it hits.
    class MonsterProjectileWeapon final : public Actions::MonsterProjectileAction
    {
    public:
        MonsterProjectileWeapon(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t key)
            : MonsterProjectileAction(owner, skill, key, Kind::Weapon)
        {
        }
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<MonsterProjectileWeapon>(*this); }
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
    };

    // The ranged "Melee" and "ElementalHit".
    class RangedAttack : public StickingBowProjectile<Actions::NamedWeaponProjectileAction>
    {
    public:
        RangedAttack(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t key) : StickingBowProjectile(owner, skill, key, WeaponShot::RangedAttack) {}
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<RangedAttack>(*this); }
    };

    class RangedFrenzy final : public StickingBowProjectile<Actions::NamedWeaponProjectileAction>
    {
    public:
        RangedFrenzy(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t key) : StickingBowProjectile(owner, skill, key, WeaponShot::Frenzy) {}
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<RangedFrenzy>(*this); }
    };

    // The ranged "Puncture": a ranged attack whose hit plays the rupturing sound on the target.
    class RangedPuncture final : public RangedAttack
    {
    public:
        using RangedAttack::RangedAttack;
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<RangedPuncture>(*this); }
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
    };

    // The lightning strike's slash: afterimages (row 76 or 77, turned a little at random) every
    // 0.05 s of its flight, particles where it strikes, and an end once it leaves the map.
    class LightningSlash final : public Actions::LightningStrikeProjectileAction
    {
    public:
        static constexpr float kAfterimageSeconds = 0.05f;

        using LightningStrikeProjectileAction::LightningStrikeProjectileAction;
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<LightningSlash>(*this); }
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        void Update(float seconds) override;
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;

        float afterimageTime = 0.0f;
        bool leftWindow = false;
    };

    // The fuse arrow: the arrow leaves an orb (a registered copy) on what it hit, or where it came
    // down, that explodes (row 25) when its fuse burns, its buff is removed or its host dies; an
    // orb whose host never gets the orb buff is cleaned up after 0.3 s without exploding.
    class FuseArrow final : public BowProjectile<Actions::FuseArrowAction>
    {
    public:
        static constexpr float kCleanUpSeconds = 0.3f;

        using BowProjectile::BowProjectile;
        FuseArrow(const FuseArrow& other);
        ~FuseArrow() override;

        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<FuseArrow>(*this); }
        void Update(float seconds) override;
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
        void OnFlightEnded(bool flag) override;
        void OnFuseBurnt() override;

        void OnDeath(Game::Components::Life& life, std::uint32_t killer) override;
        void OnBuffAdded(Game::Components::Life& life, Game::BuffEntry& entry) override;
        void OnBuffRemoved(Game::Components::Life& life, Game::BuffEntry& entry) override;

        // Starts the clean-up timer unless the host already holds an orb buff.
        void ArmCleanUp(Game::Components::Life& life);
        // Row 25 on the cell, its Render factors the orb size for the count over 15; the orbs
        // stuck in the target go with it.
        void Explode(Utility::Point cell, std::int32_t count);
        // Takes the stuck orbs (the arrows of row 24's type) out of the target's Render; the
        // other arrows stuck in it stay.
        void RemoveStuckOrbs();
        // The orb size for the count, over 15.
        float GetExplosionFactor(std::int32_t count) const;

        bool finished = false;
        float cleanUpTime = 0.0f;
        // The arrow's object, held by an orb that waits on the ground.
        Game::GameObject* keptProjectile = nullptr;

    private:
        void OnKeptProjectileDestroyed(Game::GameObject& object);
    };
}
