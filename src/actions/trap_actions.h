#pragma once
// The bear trap and the convert trap: spells of the defaults (cast animation type 16) that are
// line-checked, with the hooks their skill classes call where the trap catches its target.

#include <cstdint>

#include "actions/skill_action.h"

namespace Game
{
    class GameObject;
}

namespace Actions
{
    class TrapBeartrapAction : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        int GetAnimationType() override { return 16; }
        bool SkillCanPerform() override { return CanPerformLineChecked(); }

        // (stat 216 x 8 + 800) / 100 of the action's stats, in integer arithmetic.
        float GetTrapDuration() const;
        // Applies the server's result for the target, then releases this use's queued results and
        // moves on to the next event counter.
        void OnTrapHit(Game::GameObject& target);
    };

    class TrapConvertAction : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        int GetAnimationType() override { return 16; }
        bool SkillCanPerform() override { return CanPerformLineChecked(); }
        // The trap springs on its target.
        void OnContact(const Animation::AnimationEvent& event) override;

        // The target's stat 1223 when it is not 0; otherwise the target's Actor (when it has one)
        // flinches, a stun of no duration, and the answer is 0.
        std::int32_t OnTrapHit(Game::GameObject& target);
    };
}
