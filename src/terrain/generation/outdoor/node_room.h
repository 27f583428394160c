#pragma once
// Stamping the room chosen for an outdoor graph node: its keyed cells become tiles from the tile
// set, its interior corners take their ground types, and the room is recorded in the graph for the
// later stages. Plain ground cells stay empty for the fill.

#include <cstdint>

#include "terrain/generation/room.h"

namespace Terrain::Generation
{
    class GraphNode;
    class TileSet;
    struct TileGridView;

    namespace Outdoor
    {
        class OutdoorGraph;
    }

    // (x, y) is the view cell of the turned room's top-left corner, c its rotation. Throws
    // CriticalTerrainGenerationError "Came-from node is null!" without a node; a corner conflict of
    // a placed tile propagates and leaves the strict flag cleared.
    void StampNodeRoom(TileGridView& view, const TileSet& tileSet, Outdoor::OutdoorGraph& graph, std::int32_t x, std::int32_t y, const RoomHandle& room,
                       std::int32_t c, GraphNode* node);
}
