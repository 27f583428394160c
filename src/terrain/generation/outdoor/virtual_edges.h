#pragma once
// Splitting virtual edges: an edge of a virtual edge type stands for two parallel edges of its two
// part types at a random distance. Ends that run off the map get two border points; each chain of
// virtual edges is then walked from one end to the other, every edge and node on it split in two,
// and the twins registered in the logical links.

#include <cstdint>
#include <utility>
#include <vector>

#include "utility/geometry.h"

namespace Terrain::Generation::Outdoor
{
    class OutdoorEdge;
    class OutdoorGenerator;
    class OutdoorNode;

    void SplitVirtualEdges(OutdoorGenerator& generator, std::vector<OutdoorNode*>& list);
    void SetOffMapPoints(std::int32_t end, OutdoorEdge& edge, OutdoorGenerator& generator);
    void SplitEdgeChain(OutdoorGenerator& generator, OutdoorEdge* edge, OutdoorNode* start, std::vector<OutdoorNode*>& list);
    // The points at distance width on either side of the polyline a -> n -> b at n.
    std::pair<Utility::Point, Utility::Point> ComputeVirtualPoints(OutdoorGenerator& generator, Utility::Point a, Utility::Point n, Utility::Point b,
                                                                   std::int32_t width);
    void SplitInternalPoints(Utility::Point splitPoint, OutdoorGenerator& generator, OutdoorEdge& edge, OutdoorEdge& twin, std::int32_t nearEnd, bool final);
    void AssignSplitEdgeTypes(OutdoorEdge& edge, OutdoorEdge& twin, std::int32_t nearEnd);
    // Moves to the split node m whichever of the previous pair (x and its twin y, both at n) crosses less.
    void ReattachCrossing(OutdoorNode* n, OutdoorEdge* x, OutdoorEdge* y, OutdoorNode* m, bool first);
}
