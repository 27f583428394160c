#pragma once
// Skills that differ from their bases in a slot or two: the dance monsters perform on the server's
// word, the breath that follows the terrain, the freezing mine, the revival of a dead ally, the
// summons aimed within a short range, and the fan of shadow projectiles.

#include <cstdint>
#include <memory>
#include <string>

#include "actions/area_actions.h"
#include "actions/skill_searches.h"
#include "actions/weapon_projectiles.h"

namespace Actions
{
    // "Dance": only the server starts one (its sequence ids have bit 15 set); it lasts one update.
    class DanceAction : public Action
    {
    public:
        using Action::Action;
        void Start() override;
        void Update(float seconds) override;
        bool CanPerform() override { return Action::CanPerform() && (sequence & 0x8000u) != 0; }

        bool updated = false;
    };

    // "ArcticBreath": a cold spell projectile that follows the ground rather than a fixed height.
    class ArcticBreathAction : public SpellProjectileAction
    {
    public:
        using SpellProjectileAction::SpellProjectileAction;
        void SkillStart() override { CastSpell(19); }
        void OnProjectileHit(Game::GameObject*, bool) override { ReleaseEvents(); }
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<ArcticBreathAction>(*this); }
        std::wstring GetProjectileType() override { return L"Metadata/Projectiles/ArcticBreath"; }
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
    };

    // "MineFreeze": cast like a curse (its tests, cast time and 16-unit radius); the server lays
    // the mine, so its contact does nothing here.
    class MineFreezeAction : public CurseAction
    {
    public:
        using CurseAction::CurseAction;
        void OnContact(const Animation::AnimationEvent&) override {}
    };

    // "ReviveSkeleton": only a usable corpse of an ally, of a rarity that stat 1073 allows, in sight.
    class ReviveSkeletonAction : public BackgroundSkillAction
    {
    public:
        using BackgroundSkillAction::BackgroundSkillAction;
        bool SkillCanPerform() override;
        std::int32_t GetBaseRange() override { return 60; }
        int GetAnimationType() override { return 16; }
    };

    // "RaiseSkeleton", "SummonWaterElementals": summoned at most 60 grid units away, on a free spot.
    class RaiseSkeletonAction : public BackgroundSkillAction
    {
    public:
        using BackgroundSkillAction::BackgroundSkillAction;
        void SkillStart() override { StartSkillWithinBaseRange(); }
        bool SkillCanPerform() override { return CanPerformAtGround(); }
        std::int32_t GetBaseRange() override { return 60; }
        int GetAnimationType() override { return 16; }
    };

    // "ShadowProjectiles": a fan aimed at the point 60 grid units out; the first contact of a
    // projectile's animation or hits before it release the use's results, later hits nothing.
    class ShadowProjectilesAction : public SpellProjectileAction
    {
    public:
        using SpellProjectileAction::SpellProjectileAction;
        void SkillStart() override { CastSpell(52); }
        void Launch(const Animation::AnimationEvent& event) override;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<ShadowProjectilesAction>(*this); }
        std::wstring GetProjectileType() override;
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;
        void OnProjectileAnimationEvent(const Animation::AnimationEvent& event) override;
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        std::int32_t SkillGetRange() override { return 45; }
        bool HasOwnHitList() override { return false; }

        bool resultsPending = true;
    };
}
