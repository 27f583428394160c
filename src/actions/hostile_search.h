#pragma once
// The walk under the area searches: the objects near a point, in cell order, with or without the
// area form of the hostile test, handed over before their walking line to the point is tested. The
// line, and the hostile test with its reads of the object's components, are the dearest steps, so a
// search that ranks what it finds makes them only for a candidate that would win, and chooses what
// making them for every one would.

#include <algorithm>
#include <cstdint>

#include "actions/melee_action.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"

namespace Actions
{
    // Calls visit(object, cell, squared distance) for each object within radius + footprint of the
    // centre that is not being destroyed and for whose squared distance worth(squared) is true, in
    // cell order (rows from the lowest, cells from the lowest column), until visit returns false.
    // worth is asked before the object is read: a search that ranks by distance passes over what
    // cannot beat its best without the trip to memory. visit must not file, move or unfile objects.
    template <typename Worth, typename Visit>
    void VisitObjectsInRadius(const Terrain::TileMap& map, Utility::Point centre, std::int32_t radius, Worth&& worth, Visit&& visit)
    {
        const auto bound = [](std::int64_t value) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -1, 1 << 24)); };
        const std::int64_t cx = centre.x, cy = centre.y, r = radius;
        const Utility::Rect tiles{bound((cx - r) / 23), bound((cy - r) / 23), bound((cx + r) / 23 + 1), bound((cy + r) / 23 + 1)};
        // The cells' own copies of each object's place and size decide the distance, so that only
        // the objects in reach are visited (the search reads a contiguous array per cell). The
        // visit returning false is the search's "found": it ends the walk.
        const_cast<Terrain::TileMap&>(map).FindInCellRect(tiles, 0, [&](const Terrain::TileMap::FiledObject& entry) {
            const Utility::Point cell = entry.cell;
            const std::int64_t dx = cell.x - cx, dy = cell.y - cy, reach = r + entry.sizeMinusOne;
            const std::int64_t squared = dx * dx + dy * dy;
            const auto distance = static_cast<std::uint32_t>(std::min<std::int64_t>(squared, UINT32_MAX));
            if (reach * reach < squared || !worth(distance))
                return false;
            Game::GameObject& object = *entry.object;
            if (object.IsBeingDestroyed())
                return false;
            return !visit(object, cell, distance);
        });
    }

    // VisitObjectsInRadius over the objects that pass the area form of the hostile test against `team`.
    template <typename Visit>
    void VisitHostilesInRadius(const Terrain::TileMap& map, Utility::Point centre, std::int32_t radius, std::uint8_t team, Visit&& visit)
    {
        VisitObjectsInRadius(map, centre, radius, [](std::uint32_t) { return true; }, [&](Game::GameObject& object, Utility::Point cell, std::uint32_t squared) {
            return !PassesHostileTest(object, team, TargetForm::Area) || visit(object, cell, squared);
        });
    }
}
