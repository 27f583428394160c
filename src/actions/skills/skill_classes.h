#pragma once
// Stand-ins for the skill action classes not built yet, one shape per family, registered under
// the names whose classes come later: each is the least that lets the framework run (a cast that
// launches nothing, a spell). The bases and the
// skill classes already built live beside the other actions in src/actions.

#include <memory>
#include <string>

#include "actions/projectile_action.h"
#include "actions/skill_action.h"
#include "actions/skill_costs.h"

namespace Actions
{
    // Plays its cast animation and counts its uses; nothing is launched.
    class SkillProjectileStandIn final : public ProjectileAction
    {
    public:
        using ProjectileAction::ProjectileAction;
        void SkillStart() override { PlayCastAnimation(15, 0.5f); }
        void Launch(const Animation::AnimationEvent&) override {}
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<SkillProjectileStandIn>(*this); }
        std::wstring GetProjectileType() override { return L""; }
        bool IsIgnoredTarget(Game::GameObject&) override { return false; }
    };
    class SkillSpellStandIn final : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        int GetAnimationType() override { return 16; }
    };
}
