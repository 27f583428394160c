#pragma once
// The state the outdoor generation stages share: the working outdoor graph (.tgr), the window of the
// tile map it covers, the tile set, fill tiles and room set of the area, and the logical links that
// node tilisation records. The server generates the same area from the same seed, so the order of
// the stages, and of every draw inside them, is part of the result.

#include <array>
#include <cstdint>
#include <vector>

#include "terrain/generation/fill_request.h"
#include "terrain/generation/ground_fill_tiles.h"
#include "terrain/generation/room_set.h"

namespace Terrain::Generation
{
    class GraphEdge;
    class GraphNode;
    class TileSet;
    struct TileGridView;
}

namespace Terrain::Generation::Outdoor
{
    class OutdoorGraph;
    class OutdoorNode;

    // Two nodes that must end up as one, and the split nodes that edge splitting made of them.
    struct LogicalLink
    {
        OutdoorNode* first = nullptr;
        OutdoorNode* second = nullptr;
        OutdoorNode* firstTwin = nullptr;
        OutdoorNode* secondTwin = nullptr;
    };

    // The fill request of an area; every fill room it stamps is recorded in the graph's placed rooms.
    class OutdoorFill
    {
    public:
        OutdoorFill(TileGridView& view, const TileSet& tileSet, GroundFillTilesHandle fillTiles, OutdoorGraph& graph);
        OutdoorFill(const OutdoorFill&) = delete;
        OutdoorFill& operator=(const OutdoorFill&) = delete;

        FillRequest request;
        OutdoorGraph* graph;
    };

    class OutdoorGenerator
    {
    public:
        OutdoorGenerator(OutdoorGraph& graph, TileGridView& view, TileSet& tileSet, GroundFillTilesHandle fillTiles, RoomSetHandle roomSet);
        OutdoorGenerator(const OutdoorGenerator&) = delete;
        OutdoorGenerator& operator=(const OutdoorGenerator&) = delete;

        // The stages in their fixed order; throws the terrain exceptions of any stage.
        void Generate();

        std::vector<LogicalLink> logicalLinks;
        OutdoorGraph* graph;
        TileGridView* view;
        TileSet* tileSet;
        GroundFillTilesHandle fillTiles;
        OutdoorFill fill;
        RoomSetHandle roomSet;
    };

    // Moves the node's non-empty link slots to the front, keeping their order.
    void CompactLinkSlots(GraphNode& node);

    // Checks the graph's size against its largest edge, prunes it and scales every position to
    // sub-tile units (23 per tile).
    void PrepareGraph(OutdoorGenerator& generator);

    // The largest edge-type size among the non-empty slots from start on; 0 when there is none.
    std::uint32_t LargestLinkSize(const std::array<GraphEdge*, 4>& links, std::size_t start);
}
