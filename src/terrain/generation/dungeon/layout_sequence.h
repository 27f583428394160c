#pragma once
// The dungeon layout sequence: places a dungeon graph's nodes on a room layout, voids the border,
// connects the graph's edges group by group, fills and fits the remaining blocks, opens doorways
// and places the area's special rooms. The order of the stages fixes the order of the draws.

#include <cstdint>
#include <memory>
#include <string>

#include "utility/geometry.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/dungeon/edge_groups.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "tile_map/edge_type.h"
#include "terrain/generation/room_set.h"
#include "terrain/generation/terrain_settings.h"

namespace Terrain::Generation::Dungeon
{
    class NodePlacer;

    struct DungeonContext
    {
        DungeonContext(DungeonGraph& graph, const TerrainSettings& settings, RoomSetHandle roomSet, std::uint32_t sizePercent, std::wstring areaName,
                       Utility::Point tileOffset);

        RoomSetHandle roomSet;
        DungeonGraph& graph;
        EdgeGroups edgeGroups;
        std::int32_t roomUnitSize = 5;
        std::int32_t roomOverlap = 1;
        std::uint32_t sizePercent = 100;
        EdgeTypeHandle outerEdgeType;
        bool failed = false;
        std::wstring failureMessage;
        std::wstring areaName;
        Utility::Point tileOffset;
    };

    // The layout as far as it got: a failure is kept in the context (failed, failureMessage) and
    // in the layout's connectionFailed flag.
    std::shared_ptr<RoomLayout> GenerateLayout(DungeonContext& context);

    // Plain rooms beside the sides of placed rooms whose two corners share a ground type.
    void PlaceSideFillers(RoomLayout& layout, const RoomSet& roomSet);

    // Fills every empty unit, row by row, with room-less blocks of the edge type's sizes; a unit no
    // size fits gets a 1 x 1 block with its placement flag set.
    void FillFreeCells(RoomLayout& layout, const RoomSet& roomSet, const EdgeTypeHandle& edge);

    // Opens a door from each inaccessible room of another edge type than the door's into one room
    // beside it, chosen in shuffled order, and hands that room's accessibility on.
    void OpenDoorways(RoomLayout& layout);
}
