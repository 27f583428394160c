#pragma once
// Corner rounding of the outdoor graph's polylines: short arcs where a virtual edge must leave its
// node along an axis, and fillets at every corner along chains of edges. The server rounds the same
// way; its float constants and integer truncations are kept as they are.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "utility/geometry.h"

namespace Terrain::Generation
{
    class GraphEdge;
    class GraphNode;
}

namespace Terrain::Generation::Outdoor
{
    class OutdoorEdge;
    class OutdoorGenerator;

    void RoundCorners(OutdoorGenerator& generator, bool withArcs);

    class CornerRounder
    {
    public:
        explicit CornerRounder(OutdoorGenerator& generator) : generator_(&generator) {}

        bool AddArcs();
        bool SmoothAll();
        void RoundChain(OutdoorEdge* edge, bool reverse);
        // The arc at the first node (atEnd false) or the second.
        void AddArc(OutdoorEdge& edge, bool atEnd);

        std::vector<OutdoorEdge*> startArcEdges;
        std::vector<OutdoorEdge*> endArcEdges;

    private:
        // The walk along one chain.
        struct Walk
        {
            OutdoorEdge* edge = nullptr;
            bool reverse = false;
            std::int32_t pos = 0;
            std::int32_t step = 1;
            std::int32_t start = 0;
            std::int32_t end = 0;
            GraphNode* far = nullptr;
        };
        void Enter(Walk& walk, OutdoorEdge* edge, bool reverse) const;
        bool StepToNextEdge(Walk& walk);
        bool CollapseCorner(OutdoorEdge* other, Walk& walk, bool otherReverse);

        OutdoorGenerator* generator_;
        bool changed_ = false;
        std::unordered_set<const GraphEdge*> processedEdges_;
        std::unordered_set<const GraphNode*> processedNodes_;
    };

    // 1.5 times the signed radius of the circle through q that touches direction d at a.
    std::int32_t ArcRadius(Utility::Point d, Utility::Point q, Utility::Point a);
}
