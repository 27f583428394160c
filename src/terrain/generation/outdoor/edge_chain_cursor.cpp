/*
 * Moves a cursor along an edge and, at its end, through a two-link node into the next edge,
 * updating entry node, direction and index together.
 */
#include "terrain/generation/outdoor/edge_chain_cursor.h"

#include "terrain/generation/outdoor/outdoor_graph.h"

namespace Terrain::Generation::Outdoor
{
    bool EdgeChainCursor::Step()
    {
        const auto n = static_cast<std::int32_t>(edge->points.size());
        if (reversed ? index != 0 : index != n + 1)
        {
            index += reversed ? -1 : 1;
            return true;
        }
        node = edge->first == node ? edge->second : edge->first;
        if (node->LinkCount() != 2 || node == stop)
            return false;
        if (setVisited)
            edge->visited = true;
        OutdoorEdge* next = nullptr;
        for (GraphEdge* link : node->links)
            if (link != nullptr && link != edge)
            {
                next = static_cast<OutdoorEdge*>(link);
                break;
            }
        if (next == nullptr)
            return false;
        edge = next;
        reversed = edge->first != node;
        // The node just crossed is skipped: with three internal points, a reversed entry starts at
        // 3, a forward one at 1.
        index = reversed ? static_cast<std::int32_t>(edge->points.size()) : 1;
        return !edge->visited;
    }
}
