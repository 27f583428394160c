#pragma once
// A walk along a chain of outdoor edges, point by point: along one edge's polyline, then through a
// node of exactly two links into the next edge, until a branch, a dead end or a stop node.

#include <cstdint>

namespace Terrain::Generation
{
    class GraphNode;
}

namespace Terrain::Generation::Outdoor
{
    class OutdoorEdge;

    struct EdgeChainCursor
    {
        GraphNode* node = nullptr;  // where the current edge was entered
        GraphNode* stop = nullptr;
        OutdoorEdge* edge = nullptr;
        bool reversed = false;
        bool setVisited = false;
        // 0 the first node, 1 .. n the internal points, n + 1 the second node.
        std::int32_t index = 0;

        // True when the cursor moved on to a point that may be used.
        bool Step();
    };
}
