#include "actions/skill_costs.h"

#include <cstdlib>

#include "actions/action.h"
#include "game/components/actor_skill.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "terrain/tile_map.h"

namespace Actions
{
    namespace
    {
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
        return pool != nullptr && pool->GetCurrent() >= cost;
    }

    bool PayCost(const ActorContext& owner, std::int32_t cost, bool useLife)
    {
        if (owner.costsApply == 0 || cost == 0)
            return true;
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
        // Bresenham from `from` to `towards`, in 64 bits: the points may be a server's anywhere.
        std::int64_t x = from.x, y = from.y;
        const std::int64_t dx = std::llabs(static_cast<std::int64_t>(towards.x) - x), sx = x < towards.x ? 1 : -1;
        const std::int64_t dy = -std::llabs(static_cast<std::int64_t>(towards.y) - y), sy = y < towards.y ? 1 : -1;
        std::int64_t error = dx + dy;
        for (;;)
        {
            const Utility::Point at{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
            if (!Game::Components::Positioned::CheckPlacement(map, size, false, at))
                return at;
            if (x == towards.x && y == towards.y)
                return towards;
            const std::int64_t twice = 2 * error;
            if (twice >= dy)
            {
                error += dy;
                x += sx;
            }
            if (twice <= dx)
            {
                error += dx;
                y += sy;
            }
        }
    }

    std::pair<std::int32_t, std::int32_t> GetWeaponItemClasses(const Game::Components::ActorSkill* skill, const ActorContext& owner)
    {
        if (skill != nullptr && skill->GetGrantingObjectId() != 0)
        {
            Game::GameObject* granting = owner.object != nullptr ? owner.object->FindEntity(skill->GetGrantingObjectId()) : nullptr;
            auto* actor = granting != nullptr ? dynamic_cast<ActionOwner*>(granting->FindComponent("Actor")) : nullptr;
            if (actor == nullptr)
                return {38, 38};
            return actor->GetWeaponItemClasses();
        }
        if (owner.actor == nullptr)
            return {38, 38};
        return owner.actor->GetWeaponItemClasses();
    }
}
