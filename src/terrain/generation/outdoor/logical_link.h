#pragma once
// Logical links: pairs of nodes that node tilisation split apart but that must end up as one node.
// Once virtual edges are split, each pair is resolved: nodes on the same spot are merged, or the
// unsplit node is merged into the nearer of the split pair.

#include <cstdint>
#include <utility>
#include <vector>

namespace Terrain::Generation
{
    class GraphEdge;
}

namespace Terrain::Generation::Outdoor
{
    class OutdoorGenerator;
    class OutdoorNode;
    struct LogicalLink;

    // Records the split node M made of N in the generator's link i.
    void RegisterLogicalLink(OutdoorGenerator& generator, OutdoorNode* n, OutdoorNode* m, std::int32_t index);
    // Resolves and empties every logical link; merged nodes with more than two links join plainNodes.
    void ResolveLogicalLinks(OutdoorGenerator& generator, std::vector<OutdoorNode*>& plainNodes);
    // The nodes of the link that stand on the same spot (or, of four, are one node).
    std::vector<std::pair<OutdoorNode*, OutdoorNode*>> FindNodePairs(const LogicalLink& link);
    void ResolveImpureLink(const LogicalLink& link, std::vector<OutdoorNode*>& retired);
    // The edge's end (0 first, 1 second) leaves its node's slot for the node's first empty slot.
    void MoveEdgeEnd(GraphEdge* edge, std::int32_t end, OutdoorNode* node);
}
