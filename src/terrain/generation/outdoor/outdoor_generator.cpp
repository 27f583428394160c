#include "terrain/generation/outdoor/outdoor_generator.h"

#include <algorithm>

#include "terrain/generation/graph.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/terrain_generation_error.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        // The file's coordinate range scaled to sub-tiles: size * v * 23 / resolution, the product
        // wrapping in 32 bits and the division unsigned, as the server computes it.
        std::int32_t ScaleToSubTiles(std::int32_t v, std::uint32_t size, std::uint32_t resolution)
        {
            return static_cast<std::int32_t>(size * static_cast<std::uint32_t>(v) * 23u / resolution);
        }
    }

    OutdoorGenerator::OutdoorGenerator(OutdoorGraph& graph, TileGridView& view, TileSet& tileSet, GroundFillTilesHandle fillTiles, RoomSetHandle roomSet)
        : graph(&graph), view(&view), tileSet(&tileSet), fillTiles(std::move(fillTiles)), roomSet(std::move(roomSet))
    {
    }

    void CompactLinkSlots(GraphNode& node)
    {
        std::size_t next = 0;
        for (GraphEdge*& slot : node.links)
            if (slot != nullptr)
                node.links[next++] = std::exchange(slot, nullptr);
    }

    void PrepareGraph(OutdoorGenerator& generator)
    {
        OutdoorGraph& graph = *generator.graph;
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
        graph.resolutionX = graph.width * 23u;
        graph.resolutionY = graph.height * 23u;
    }

    std::uint32_t LargestLinkSize(const std::array<GraphEdge*, 4>& links, std::size_t start)
    {
        std::uint32_t largest = 0;
        for (std::size_t i = start; i < links.size(); ++i)
            if (links[i] != nullptr && links[i]->edgeType)
                largest = std::max(largest, links[i]->edgeType->edgeSize);
        return largest;
    }
}
