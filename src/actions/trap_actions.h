#pragma once
// The actor-side hooks of the bear trap and the convert trap. The rest of each trap (laying it,
// the trap object and what springs it) belongs to the skill classes, which call these hooks when
// the trap catches something; until they are built nothing calls them, and the actions otherwise
// behave as the other spell stand-ins.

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

        // The target's stat 1223 when it is not 0; otherwise the target's Actor (when it has one)
        // flinches, a stun of no duration, and the answer is 0.
        std::int32_t OnTrapHit(Game::GameObject& target);
    };
}
