#pragma once
// The services every skill class leans on: the test and payment of a skill's cost from its owner's
// mana or life, the item classes of the weapons an action strikes with, and the walk back from a
// blocked point to the first free one.

#include <cstdint>
#include <utility>

#include "actions/actor_context.h"

namespace Actions
{
    class Action;

    // True when costs do not apply to the actor; else whether the pool (life when `useLife` or the
    // owner's own stat 869 is set, otherwise mana) holds at least the cost.
    bool CanPayCost(const ActorContext& owner, std::int32_t cost, bool useLife);
    // True without paying when costs do not apply or the cost is 0; false when it cannot be paid;
    // otherwise lowers the pool by the cost.
    bool PayCost(const ActorContext& owner, std::int32_t cost, bool useLife);
    // Walks the grid line from `from` back towards `towards` and returns the first point where the
    // owner's footprint (half-size + 1) is not blocked; `towards` when none is free.
    Utility::Point FindFreePointTowards(const Action& action, Utility::Point from, Utility::Point towards);
    // (main hand, off hand) item classes of the actor that owns the skill: for a granted skill the
    // granting object's actor, (38, 38) when that object is gone.
    std::pair<std::int32_t, std::int32_t> GetWeaponItemClasses(const Game::Components::ActorSkill* skill, const ActorContext& owner);
}
