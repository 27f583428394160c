#pragma once
// The spell projectiles with their impacts: the fireball's burst, the spark's flash, the ice
// spear's and freezing pulse's shards on what they pierce, the freezing pulse's glow, the arctic
// breath's launch sound and burst, and the shadow projectiles' hits and ground marks. Each supplies
// its own Clone, so the projectiles in flight keep these hooks.

#include <cstdint>

#include "actions/small_skill_actions.h"
#include "actions/spell_projectiles.h"
#include "actions/weapon_projectiles.h"

namespace Skills
{
    // Shards on the hit object's bone nearest to a point 150 below the caster.
    void ShowCasterHitParticles(Actions::ProjectileAction& action, Game::GameObject& hit, const wchar_t* particlePath);

    // Row 116 where a dragon fireball (stat 356 = 2) lands, sized by stat 216.
    class Fireball final : public Actions::FireballAction
    {
    public:
        static constexpr std::int32_t kBurstBase = 8;

        using FireballAction::FireballAction;
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<Fireball>(*this); }
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
        // (8 x (stat 216 + 100) / 100, integer) / 8.
        float GetBurstScale() const;
    };

    // Row 138 at scale 1.5 on the object a spark stops at.
    class Spark final : public Actions::SparkAction
    {
    public:
        using SparkAction::SparkAction;
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<Spark>(*this); }
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
    };

    // Shards on each object the spear passes through; none where it stops.
    class IceSpear final : public Actions::IceSpearAction
    {
    public:
        using IceSpearAction::IceSpearAction;
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<IceSpear>(*this); }
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
    };

    // Shards on every object the pulse hits; the glow (row 120) rides the pulse with stat 356 = 1.
    class FreezingPulse final : public Actions::PiercingSprayAction
    {
    public:
        FreezingPulse(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t key) : PiercingSprayAction(owner, skill, key, Kind::FreezingPulse) {}
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<FreezingPulse>(*this); }
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
    };

    // The breath's sound at its launch and row 109 where a breath stops without a follow-up.
    class ArcticBreath final : public Actions::ArcticBreathAction
    {
    public:
        using ArcticBreathAction::ArcticBreathAction;
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<ArcticBreath>(*this); }
        void Launch(const Animation::AnimationEvent& event) override;
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
        // ((stat 216 x 7 + 700) x 2 / 100, integer) / 14.
        float GetBurstScale() const;
    };

    // Shards and the impact sound on a hit object; row 95 on the ground where a projectile stops
    // without one. Once the use's results are out, a later end shows nothing.
    class ShadowProjectiles final : public Actions::ShadowProjectilesAction
    {
    public:
        using ShadowProjectilesAction::ShadowProjectilesAction;
        std::unique_ptr<Actions::ProjectileAction> Clone() const override { return std::make_unique<ShadowProjectiles>(*this); }
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;

        // Copied with the projectile; not read by the client.
        bool side = false;
    };
}
