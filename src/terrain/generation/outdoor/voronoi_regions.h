#pragma once
// Voronoi regions of the outdoor graph's points and the perturbation that moves every point at
// random inside its own region. The server perturbs the same graph from the same seed, so the region
// graph, the orders of its lists and every draw follow its rules exactly.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "utility/geometry.h"
#include "terrain/generation/graph.h"

namespace Terrain::Generation::Outdoor
{
    class OutdoorEdge;
    class OutdoorGenerator;
    class OutdoorGraph;
    class OutdoorNode;

    struct PointHash
    {
        std::size_t operator()(const Utility::Point& p) const noexcept
        {
            return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32) | static_cast<std::uint32_t>(p.y));
        }
    };

    // A graph of plain nodes and edges, as the region graph uses it.
    class PlainGraph : public Graph
    {
    public:
        std::unique_ptr<GraphNode> MakeNode() const override { return std::make_unique<GraphNode>(); }
        std::unique_ptr<GraphEdge> MakeEdge() const override { return std::make_unique<GraphEdge>(); }
    };

    class VoronoiRegions
    {
    public:
        explicit VoronoiRegions(OutdoorGenerator& generator);
        VoronoiRegions(const VoronoiRegions&) = delete;
        VoronoiRegions& operator=(const VoronoiRegions&) = delete;

        // Moves every node and internal point inside its region and threads the edges through the
        // region borders they cross.
        void Perturb();

        // The steps of Perturb, public for their tests.
        void InsertCrossings(OutdoorEdge& edge);
        void OffsetNode(OutdoorNode& node);
        void OffsetInternalPoints(OutdoorEdge& edge);
        void SlideCrossings(GraphEdge* regionEdge);
        Utility::Point RandomOffsetInRegion(Utility::Point site);

        GraphNode* AddRegionNode(Utility::Point point);
        bool HasNodeAt(Utility::Point point) const;
        GraphNode* FindNearestNode(Utility::Point point) const;

        // A point named through its vector, so that it survives the vector's growth.
        struct PointReference
        {
            std::vector<Utility::Point>* points = nullptr;
            std::size_t index = 0;
            Utility::Point& Get() const { return (*points)[index]; }
        };

        OutdoorGraph* graph;
        std::unordered_map<Utility::Point, std::vector<GraphEdge*>, PointHash> regionEdges;
        std::unordered_map<GraphEdge*, std::pair<Utility::Point, Utility::Point>> edgeSites;
        std::unique_ptr<PlainGraph> regionGraph;

        std::unordered_map<GraphEdge*, std::vector<PointReference>> crossingsByEdge;
        std::unordered_map<Utility::Point, std::vector<PointReference>, PointHash> passSegmentsBySite;
        std::vector<Utility::Point> spareCrossings;

    private:
        // Sites in the order of their first insertion; the set of sites whose regions meet at a vertex.
        using SiteSet = std::vector<Utility::Point>;
        void AddCornerSite(std::unordered_map<GraphNode*, SiteSet>& vertexSites, GraphNode* corner, GraphNode* neighbour, int sign);
        void CloseSide(std::unordered_map<GraphNode*, SiteSet>& vertexSites, const std::vector<GraphNode*>& list, int sign);
        void RecordCrossings(std::vector<Utility::Point>& points, std::size_t start, const std::vector<GraphEdge*>& crossed);
        bool IsBorderSegment(Utility::Point site, Utility::Point p1, Utility::Point p2) const;
    };

    // The sort of the region lists: ascending, entries with equal keys keeping their order. The server
    // sorts up to 32 entries by insertion sort, which keeps them so; its sort of longer lists leaves
    // their order open, and keeping it is our choice.
    template <typename T, typename Less>
    void SortRegionList(std::vector<T>& list, Less less);
}

#include <algorithm>

template <typename T, typename Less>
void Terrain::Generation::Outdoor::SortRegionList(std::vector<T>& list, Less less)
{
    std::stable_sort(list.begin(), list.end(), less);
}
