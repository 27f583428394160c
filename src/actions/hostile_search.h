#pragma once
// The walk under the area searches: the objects near a point that pass the area form of the hostile
// test, in cell order, handed over before their walking line to the point is tested. The line is
// the dearest step, so a search that ranks what it finds tests it only for a candidate that would
// win, and chooses what testing every one would.

#include <algorithm>
#include <cstdint>

#include "actions/melee_action.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"

namespace Actions
{
    // Calls visit(object, cell, squared distance) for each object within radius + footprint of the
    // centre, not being destroyed, that passes the area form of the hostile test against `team`, in
    // cell order (rows from the lowest, cells from the lowest column), until visit returns false.
    // visit must not file, move or unfile objects.
    template <typename Visit>
    void VisitHostilesInRadius(const Terrain::TileMap& map, Utility::Point centre, std::int32_t radius, std::uint8_t team, Visit&& visit)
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
            if (reach * reach < squared)
                return false;
            Game::GameObject& object = *entry.object;
            if (object.IsBeingDestroyed() || !PassesHostileTest(object, team, TargetForm::Area))
                return false;
            return !visit(object, cell, static_cast<std::uint32_t>(std::min<std::int64_t>(squared, UINT32_MAX)));
        });
    }
}
