/*
 * Lays a turned room onto the tile grid and records it for its graph node. Each cell is rotated,
 * matched against the tile set by its feature and turned key, and placed relative to the room's
 * corner; a cell without a match is passed over. Ground types of inner corners follow once the
 * tiles are down. The map's strict mode is off for all of this and comes back on before the room
 * is recorded.
 */
#include "terrain/generation/outdoor/node_room.h"

#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/fill_request.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation
{
    namespace
    {
        // A cell that needs a tile of its own: a feature, an edge, or a change of ground at its corners.
        bool IsKeyed(std::wstring_view feature, const TileKey& key)
        {
            if (!feature.empty())
                return true;
            for (const EdgeTypeHandle& edge : key.edgeTypes)
                if (edge)
                    return true;
            // Comparing with corner 0 is enough: if the other three equal it, all four are the
            // same.
            for (std::size_t i = 1; i < 4; ++i)
                if (!(key.groundTypes[i] == key.groundTypes[0]))
                    return true;
            return false;
        }
    }

    void StampNodeRoom(TileGridView& view, const TileSet& tileSet, Outdoor::OutdoorGraph& graph, std::int32_t x, std::int32_t y, const RoomHandle& roomHandle,
                       std::int32_t c, GraphNode* node)
    {
        if (node == nullptr)
            throw CriticalTerrainGenerationError() << L"Came-from node is null!";
        const Room& room = *roomHandle;
        const std::int32_t w = room.Width();
        const std::int32_t h = room.Height();
        // The size is checked up front because the loop below indexes the tiles without a check.
        if (room.tiles.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
            throw CriticalTerrainGenerationError() << L"Node room without its tiles: " << room.Path();
        view.map->SetStrict(false);
        for (std::int32_t i = 0; i < w; ++i)
            for (std::int32_t j = 0; j < h; ++j)
            {
                // Tiles are stored row by row: in a room 5 wide, cell (2, 3) has index 3 * 5 + 2 =
                // 17.
                const RoomTile& cell = room.tiles[static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)];
                if (cell.flagN || cell.flagO)
                    continue;
                const Utility::Point turned = RotateRoomCell(c, i, j, w, h);
                const RoomTileKey& outside = room.KeyOf(cell);
                // The correction takes the size before turning, hence outside and not the rotated
                // key.
                const Utility::Point off = RotationOriginCorrection(c, outside.width, outside.height);
                const TileKey key(room.GetTileKey(outside), c);
                const std::wstring_view feature = room.Name(cell.feature);
                if (!IsKeyed(feature, key))
                    continue;
                const WeightedList<TileChoice>* list = tileSet.FindTiles(feature, key);
                if (list == nullptr || list->entries.empty())
                    continue;
                const TileChoice& choice = list->PickRandom();
                const Utility::Point target{x + turned.x + off.x, y + turned.y + off.y};
                // Only tiles with an object list are tagged here. SetCellTag wants map cells, so
                // the view's left and top are added, while PlaceTile takes view cells.
                if (choice.tile && choice.tile->objectList && !node->descriptions.empty())
                    view.map->SetCellTag(target.x + view.left, target.y + view.top, &node->descriptions);
                view.PlaceTile(outside.baseHeight, target.x, target.y, choice.tile, choice.rotation);
            }
        if (!room.innerCornerGroundTypes.empty())
            StampRoomCornerGroundTypes(view, room, {x, y}, c);
        view.map->SetStrict(true);
        Outdoor::OutdoorGraph::AddNodeRoom(node, {x, y}, graph, roomHandle, c);
    }
}
