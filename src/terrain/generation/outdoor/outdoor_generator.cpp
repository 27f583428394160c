/*
 * Drives the outdoor generation stages over a shared graph and tile-map window. The run checks the
 * size, brings positions to sub-tiles, moves and tiles nodes, routes and rounds edges, lays roads,
 * and ends with corner ground types, heights and fill. Stages hand results on through the graph
 * and through the members of the tiliser and the road builder, so those two objects live until the
 * run ends. A stage that cannot go on throws, which may leave graph and map partly changed.
 */
#include "terrain/generation/outdoor/outdoor_generator.h"

#include <algorithm>

#include "terrain/generation/graph.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/outdoor/corner_ground_types.h"
#include "terrain/generation/outdoor/corner_rounder.h"
#include "terrain/generation/outdoor/height_fix_ups.h"
#include "terrain/generation/outdoor/logical_link.h"
#include "terrain/generation/outdoor/node_tiliser.h"
#include "terrain/generation/outdoor/road_builder.h"
#include "terrain/generation/outdoor/routing_grid.h"
#include "terrain/generation/outdoor/tileless_nodes.h"
#include "terrain/generation/outdoor/virtual_edges.h"
#include "terrain/generation/outdoor/voronoi_regions.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "terrain/generation/walkable_area.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        // The file's coordinate range scaled to sub-tiles: size * v * 23 / resolution, the product
        // wrapping in 32 bits and the division unsigned, as the server computes it.
        std::int32_t ScaleToSubTiles(std::int32_t v, std::uint32_t size, std::uint32_t resolution)
        {
            // With size 4, resolution 100 and v 50 this is 4600 / 100 = 46, two tiles in. The
            // multiplication comes before the division, so only the final remainder is dropped.
            return static_cast<std::int32_t>(size * static_cast<std::uint32_t>(v) * 23u / resolution);
        }
    }

    OutdoorFill::OutdoorFill(TileGridView& view, const TileSet& tileSet, GroundFillTilesHandle fillTiles, OutdoorGraph& fillGraph)
        : request(view, tileSet, std::move(fillTiles)), graph(&fillGraph)
    {
        // The callback reaches graph through this, so the object must stay at its address while
        // the request can call it; the deleted copy operations in the header keep to that.
        request.roomCallbacks.push_back([this](const RoomHandle& room, Utility::Point position, std::int32_t rotation, std::int32_t heightLevel) {
            OutdoorGraph::AddFillRoom(position, *graph, room, rotation, heightLevel);
        });
    }

    OutdoorGenerator::OutdoorGenerator(OutdoorGraph& graph, TileGridView& view, TileSet& tileSet, GroundFillTilesHandle fillTiles, RoomSetHandle roomSet)
        : graph(&graph), view(&view), tileSet(&tileSet), fillTiles(fillTiles), fill(view, tileSet, fillTiles, graph), roomSet(std::move(roomSet))
    {
    }

    void OutdoorGenerator::Generate()
    {
        if (graph->width == 0 || graph->height == 0)
            throw CriticalTerrainGenerationError() << L"Graph has zero size!";
        PrepareGraph(*this);
        {
            VoronoiRegions regions(*this);
            regions.Perturb();
        }
        // Built only after the Voronoi step is done, because the constructor sorts the nodes into
        // its lists as they stand at that moment.
        NodeTiliser tiliser(*this);
        tiliser.TileFirst();
        {
            // The grid is built before the nodes are exploded and is destroyed at the end of this
            // block, before the corners are rounded.
            RoutingGrid routing(*this);
            ExplodeNodes(*this, RoutingGrid::CellSize, tiliser.pendingNodes, tiliser.plainNodes);
            routing.PermuteOutdoorEdges();
        }
        RoundCorners(*this, true);
        // Read by index, so that a node added to the list while it is handled is handled too.
        for (std::size_t i = 0; i < tiliser.pendingNodes.size(); ++i)
            HandleTilelessVirtualNode(*this, *tiliser.pendingNodes[i]);
        SplitVirtualEdges(*this, tiliser.plainNodes);
        ResolveLogicalLinks(*this, tiliser.plainNodes);
        RoundCorners(*this, false);
        tiliser.TileSecond();
        for (const auto& node : graph->nodes)
            CompactLinkSlots(*node);
        RoundCorners(*this, false);
        RoadBuilder roads(*this);
        roads.Run();
        tiliser.TileLast();
        view->ResetEmptyCellOrigins();
        view->map->LockSetCorners(true);
        FloodCornerGroundTypes(*this);
        {
            HeightFixUps heights(*view);
            heights.Run();
        }
        CheckWalkableArea(*view);
        FillDefaultCornerGroundTypes(*this);
        // The cells come from the placing calls made during roads.Run, so this works only while
        // roads is alive and after it has run. It goes ahead of the general fill of empty cells.
        roads.edgeCells.FillAlongEdges(fill.request);
        fill.request.FillEmptyCells();
        view->map->LockSetCorners(false);
    }

    void CompactLinkSlots(GraphNode& node)
    {
        // Each slot is emptied before its link is written to the next free place, so a link
        // already in place survives being moved onto itself. {A, null, B, null} becomes {A, B,
        // null, null}.
        std::size_t next = 0;
        for (GraphEdge*& slot : node.links)
            if (slot != nullptr)
                node.links[next++] = std::exchange(slot, nullptr);
    }

    void PrepareGraph(OutdoorGenerator& generator)
    {
        OutdoorGraph& graph = *generator.graph;
        // Starting at 1 keeps the remainders below from dividing by zero when no edge has a type.
        // With a largest size of 4, a width of 8 passes and a width of 6 is refused. It is taken
        // before pruning, so it covers the typed edges of the graph as handed in.
        std::uint32_t largest = 1;
        for (const auto& edge : graph.edges)
            if (edge->edgeType)
                largest = std::max(largest, edge->edgeType->edgeSize);
        if (graph.width % largest != 0 || graph.height % largest != 0)
            throw CriticalTerrainGenerationError() << L"Bad graph size. Its dimensions should be multiples of the maximum edge size.";
        PruneGraph(graph);
        // A resolution of 0 cannot come from a graph the server generates from; refuse it rather
        // than divide by it.
        if (graph.resolutionX == 0 || graph.resolutionY == 0)
            throw CriticalTerrainGenerationError() << L"Graph has a resolution of zero";
        for (const auto& node : graph.nodes)
        {
            node->x = ScaleToSubTiles(node->x, graph.width, graph.resolutionX);
            node->y = ScaleToSubTiles(node->y, graph.height, graph.resolutionY);
        }
        for (const auto& edge : graph.edges)
            for (Utility::Point& p : edge->points)
            {
                p.x = ScaleToSubTiles(p.x, graph.width, graph.resolutionX);
                p.y = ScaleToSubTiles(p.y, graph.height, graph.resolutionY);
            }
        // The resolution now equals the size in sub-tiles, so positions and resolution share one
        // unit and the factor size * 23 / resolution has become 1.
        graph.resolutionX = graph.width * 23u;
        graph.resolutionY = graph.height * 23u;
    }

    std::uint32_t LargestLinkSize(const std::array<GraphEdge*, 4>& links, std::size_t start)
    {
        // Links without an edge type are passed over like empty slots, and a start of 4 or more
        // gives 0.
        std::uint32_t largest = 0;
        for (std::size_t i = start; i < links.size(); ++i)
            if (links[i] != nullptr && links[i]->edgeType)
                largest = std::max(largest, links[i]->edgeType->edgeSize);
        return largest;
    }
}
