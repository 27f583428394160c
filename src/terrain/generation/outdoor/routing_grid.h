#pragma once
// Routes the outdoor graph's edges across the area: an A* search over a grid of one cell per tile
// with random cell costs, steering each edge around placed tiles and clear of the other edges'
// corridors. The server routes the same way from the same seed, so the draws, the orders and every
// tie-break here are part of the area.

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "utility/geometry.h"

namespace Terrain::Generation::Outdoor
{
    class OutdoorEdge;
    class OutdoorGenerator;
    class OutdoorGraph;

    struct RoutingCell
    {
        std::int32_t cost = 0;
        std::int32_t usage = 0;
        bool blocked = false;
    };

    struct RoutingNode
    {
        std::int32_t g = 0;
        std::int32_t h = 0;
        std::int32_t parent = 0;  // index + 1 of the cell it was reached from; 0 for none
        bool closed = false;
        bool open = false;
    };

    class RoutingGrid
    {
    public:
        static constexpr std::int32_t CellSize = 23;

        explicit RoutingGrid(OutdoorGenerator& generator);

        // Replaces every edge's internal points by its route; throws TerrainGenerationFailure when a
        // pass of retries routes none of the edges left.
        void PermuteOutdoorEdges();
        bool RouteEdge(OutdoorEdge& edge);
        void StampEdge(const OutdoorEdge& edge);
        void StampSegment(Utility::Point from, Utility::Point to, std::int32_t sign, std::int32_t width);
        void StampCell(Utility::Point cell, std::int32_t sign, std::int32_t width, bool steep);
        // On success the parents lead from the goal back to the start.
        bool FindRoute(Utility::Point start, Utility::Point goal);
        void InitialiseCosts();
        Utility::Point GetWaypoint(const OutdoorEdge& edge, std::size_t k) const;
        std::int32_t CorridorWidth(const OutdoorEdge& edge) const;

        bool Contains(Utility::Point cell) const
        {
            return cell.x >= 0 && cell.y >= 0 && static_cast<std::uint32_t>(cell.x) < width && static_cast<std::uint32_t>(cell.y) < height;
        }
        std::size_t IndexOf(Utility::Point cell) const { return static_cast<std::size_t>(cell.y) * width + static_cast<std::size_t>(cell.x); }
        RoutingCell& CellAt(Utility::Point cell) { return cells[IndexOf(cell)]; }

        OutdoorGraph* graph;
        OutdoorGenerator* generator;
        std::vector<RoutingNode> nodes;
        std::vector<RoutingCell> cells;
        std::uint32_t width;
        std::uint32_t height;

    private:
        Utility::Point ParentOf(Utility::Point cell) const;
        // Ordered by g + h, then cell index, both unsigned.
        std::set<std::pair<std::uint32_t, std::uint32_t>> open_;
    };
}
