#pragma once
// Stand-in for the skill action classes not built yet, registered under the names whose classes
// come later (the spells that no class of their own gives yet): the least that lets the framework
// run. The skill classes that replace it live beside the other actions in src/actions.

#include <memory>
#include <string>

#include "actions/skill_action.h"
#include "actions/skill_costs.h"

namespace Actions
{
    class SkillSpellStandIn final : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        int GetAnimationType() override { return 16; }
    };
}
