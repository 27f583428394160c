#pragma once
// Nodes without a node tile: node explosion (a first point one routing cell out along each link's
// side), and tile-less virtual nodes, whose virtual links get their end points at a random distance
// from the node before the node is split into one node per link, tied by logical links. The virtual
// end points of an edge end are stored here for node tiles too.

#include <cstdint>
#include <vector>

#include "utility/geometry.h"

namespace Terrain::Generation::Outdoor
{
    class OutdoorEdge;
    class OutdoorGenerator;
    class OutdoorNode;

    void TrimPointsNearNode(OutdoorEdge& edge, const OutdoorNode& node, std::int32_t radius);
    void ExplodeNodes(OutdoorGenerator& generator, std::int32_t step, const std::vector<OutdoorNode*>& pendingNodes, const std::vector<OutdoorNode*>& plainNodes);
    void ExplodeNode(OutdoorGenerator& generator, OutdoorNode& node, std::int32_t step);
    void HandleTilelessVirtualNode(OutdoorGenerator& generator, OutdoorNode& node);
    void CreateLogicalLinks(OutdoorGenerator& generator, OutdoorNode& node);
    void AddLogicalLinkIndex(std::int32_t index, OutdoorNode& node);
    // Stores P as a virtual end point of end e (0 first node, 1 second): the first, or the second
    // with the pair then oriented.
    void StoreVirtualEndPoint(OutdoorEdge& edge, std::int32_t end, Utility::Point p);
    // The point towards q at the given distance from n, at most 0.9 of the way.
    Utility::Point PointTowards(Utility::Point n, Utility::Point q, std::uint32_t width);
    // The point at distance w from both legs a-n and n-b, on the side of the corner away from c.
    Utility::Point CornerPoint(Utility::Point a, Utility::Point n, Utility::Point b, Utility::Point c, std::uint32_t w);
}
