#pragma once
// Topology graphs: nodes (rooms or regions) joined by edges (passages or boundaries) on a coarse
// grid, read from .dgr and .tgr files, and the edits that generation makes on working copies.
// Nodes and edges are owned by their graph; links and edge ends point into the same graph.

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "utility/geometry.h"
#include "tile_map/edge_type.h"
#include "tile_map/ground_type.h"

namespace Terrain::Generation
{
    class GraphEdge;
    class TextReader;

    class GraphNode
    {
    public:
        GraphNode() = default;
        GraphNode(const GraphNode&) = delete;
        GraphNode& operator=(const GraphNode&) = delete;
        virtual ~GraphNode() = default;

        // The record; the first linkCount slots of linkIndices hold the file's edge indices for the graph
        // to resolve.
        virtual void Read(TextReader& in, std::uint32_t version);
        // Every field but the links.
        virtual void CopyFrom(const GraphNode& other);

        std::int32_t LinkCount() const;
        // The lowest-numbered empty slot, or -1.
        std::int32_t FirstEmptySlot() const;

        std::vector<std::wstring> descriptions;
        std::wstring type;
        std::int32_t orientation = 8;
        std::uint32_t existPercent = 100;
        std::int32_t height = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::array<GraphEdge*, 4> links{};
        std::array<std::uint32_t, 4> linkIndices{};
        std::uint32_t linkCount = 0;
    };

    class GraphEdge
    {
    public:
        GraphEdge() = default;
        GraphEdge(const GraphEdge&) = delete;
        GraphEdge& operator=(const GraphEdge&) = delete;
        virtual ~GraphEdge() = default;

        // Every field but the end nodes.
        virtual void Assign(const GraphEdge& other);
        // The record; the file's node indices are left in firstIndex and secondIndex for the graph to
        // resolve.
        virtual void Read(TextReader& in, std::uint32_t version);

        std::vector<Utility::Point> points;
        GraphNode* first = nullptr;
        GraphNode* second = nullptr;
        std::uint32_t existPercent = 100;
        EdgeTypeHandle edgeType;
        std::int32_t chirality = 0;
        std::uint32_t firstIndex = 0;
        std::uint32_t secondIndex = 0;
    };

    class Graph
    {
    public:
        Graph() = default;
        Graph(const Graph&) = delete;
        Graph& operator=(const Graph&) = delete;
        virtual ~Graph() = default;

        // False, with the graph left as constructed, when the stream is not good after opening;
        // a missing file raises File::FileNotFound. Throws Resource::Exception named by the path.
        virtual bool Read(const std::wstring& path);
        virtual void ReadHeader(TextReader& in);
        virtual std::unique_ptr<GraphNode> MakeNode() const = 0;
        virtual std::unique_ptr<GraphEdge> MakeEdge() const = 0;

        // Deletes every node and edge.
        void Clear();
        std::size_t IndexOf(const GraphNode* node) const;
        std::size_t IndexOf(const GraphEdge* edge) const;

        std::uint32_t version = 0;
        std::vector<std::unique_ptr<GraphEdge>> edges;
        std::vector<std::unique_ptr<GraphNode>> nodes;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t resolutionX = 1000;
        std::uint32_t resolutionY = 1000;
        std::wstring masterFile;
        GroundTypeHandle topGroundType;
        GroundTypeHandle bottomGroundType;
        GroundTypeHandle defaultGroundType;

    protected:
        // The counts of the header, for Read.
        std::uint32_t nodeCount_ = 0;
        std::uint32_t edgeCount_ = 0;
    };

    // The unique group of a node: 0 for "unique", the number after it, or -1 for none.
    std::int32_t GetUniqueGroup(const GraphNode& node);

    // Graph edits, the same for both graph kinds. Their random draws are part of generation.
    void PruneGraph(Graph& graph);
    void RemoveEdge(Graph& graph, GraphEdge* edge);
    void RemoveNode(Graph& graph, GraphNode* node);
    void RetireNode(Graph& graph, GraphNode* node);
    // The merged edge and the polyline index of the former node's point in it; {null, 0} when
    // the node's first two links are one edge.
    std::pair<GraphEdge*, std::int32_t> MergeEdgesAtNode(Graph& graph, GraphNode* node);
    // Throws CriticalTerrainGenerationError "Too many edges for this node" when an end has no free slot.
    void ConnectEdge(GraphNode* first, GraphNode* second, Graph& graph, std::unique_ptr<GraphEdge> edge);
    GraphNode* AddNodeAt(Utility::Point point, Graph& graph);
}
