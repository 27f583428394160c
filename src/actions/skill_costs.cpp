/*
 * Tests and takes the cost of a skill, looks for free ground near a blocked point and reads the
 * weapon classes an action strikes with. Test and payment pick their pool through the same helper,
 * so for the same arguments they agree on life or mana. Nothing is kept here between calls; the
 * one thing changed is the current value of the pool that pays.
 */
#include "actions/skill_costs.h"

#include <cstdlib>

#include "actions/action.h"
#include "actions/grid_line.h"
#include "game/components/actor_skill.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"

namespace Actions
{
    namespace
    {
        // Null when the owner has no Life component; otherwise the pointer leads into that
        // component, so the caller does not own it.
        Game::Components::Life::Pool* CostPool(const ActorContext& owner, bool useLife)
        {
            Game::Components::Life* life = GetOwnerLife(owner);
            if (life == nullptr)
                return nullptr;
            if (useLife || StatOf(GetOwnerStats(owner), 869) != 0)
                return &life->GetLifePool();
            return &life->GetManaPool();
        }
    }

    bool CanPayCost(const ActorContext& owner, std::int32_t cost, bool useLife)
    {
        if (owner.costsApply == 0)
            return true;
        const Game::Components::Life::Pool* pool = CostPool(owner, useLife);
        // A cost equal to the pool passes: 30 mana can pay a cost of 30 and is left at 0.
        return pool != nullptr && pool->GetCurrent() >= cost;
    }

    bool PayCost(const ActorContext& owner, std::int32_t cost, bool useLife)
    {
        if (owner.costsApply == 0 || cost == 0)
            return true;
        // Success also proves that the pool exists, so the pointer fetched next needs no null
        // test.
        if (!CanPayCost(owner, cost, useLife))
            return false;
        Game::Components::Life::Pool* pool = CostPool(owner, useLife);
        // The current value is at least the cost, so the difference cannot overflow.
        pool->SetCurrent(pool->GetCurrent() - cost);
        return true;
    }

    Utility::Point FindFreePointTowards(const Action& action, Utility::Point from, Utility::Point towards)
    {
        const Terrain::TileMap& map = action.GetOwnerObject().GetWorld().GetTileMap();
        const std::int32_t size = GetOwnerSize(*action.owner) + 1;
        Utility::Point blocked = towards;
        // CheckPlacement answers true for a blocked spot, and true keeps the walk going. The first
        // free point is stored in `blocked` and ends the walk.
        WalkGridLine(from, towards, [&](Utility::Point at) {
            if (Game::Components::Positioned::CheckPlacement(map, size, false, at))
                return true;
            blocked = at;
            return false;
        });
        return blocked;
    }

    std::pair<std::int32_t, std::int32_t> GetWeaponItemClasses(const Game::Components::ActorSkill* skill, const ActorContext& owner)
    {
        if (skill != nullptr && skill->GetGrantingObjectId() != 0)
        {
            Game::GameObject* granting = owner.object != nullptr ? owner.object->FindEntity(skill->GetGrantingObjectId()) : nullptr;
            auto* actor = granting != nullptr ? dynamic_cast<ActionOwner*>(granting->FindComponent(Game::ComponentKind::Actor)) : nullptr;
            if (actor == nullptr)
                return {38, 38};
            return actor->GetWeaponItemClasses();
        }
        if (owner.actor == nullptr)
            return {38, 38};
        return owner.actor->GetWeaponItemClasses();
    }
}
