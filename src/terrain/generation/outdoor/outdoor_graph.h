/*
 * Holds the data the outdoor stages work on: nodes and edges extended with per-run state, and a
 * record of the rooms stamped into the area. The graph overrides the factories of its base class,
 * so nodes and edges made through them are of the outdoor types and stages can cast down to them.
 * A resource wraps one graph read from a file, and a working graph can hold a handle to that
 * resource.
 */
#pragma once
// Outdoor graphs (.tgr): the topology graph with the outdoor generator's node and edge fields and
// the list of rooms stamped into the area.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"
#include "terrain/generation/graph.h"
#include "terrain/generation/room.h"

namespace Terrain::Generation::Outdoor
{
    class OutdoorNode : public GraphNode
    {
    public:
        void Read(TextReader& in, std::uint32_t version) override;
        void CopyFrom(const GraphNode& other) override;

        // Set once the node has been given its place by a split; road building starts from such
        // ends first and reserves the block next to them.
        bool tiled = false;
        // Road building does not extend a dead end to its own position when this is set.
        bool hasVirtualLink = false;
        bool retired = false;
        bool xConstraint = false;
        bool yConstraint = false;
        std::array<std::int32_t, 2> logicalLinks{-1, -1};
    };

    class OutdoorEdge : public GraphEdge
    {
    public:
        void Assign(const GraphEdge& other) override;
        void Read(TextReader& in, std::uint32_t version) override;

        std::array<bool, 2> offMap{};
        bool vEndDone = false;
        std::array<std::int32_t, 8> virtualPoints{-1, -1, -1, -1, -1, -1, -1, -1};
        // Road building skips an edge that already has this set.
        bool visited = false;
        bool split = false;
        // Two offsets in sub-tiles: entries 0 and 1 from the first node, 2 and 3 from the second.
        // A pair of zeros means that end has none; otherwise the road builder turns the pair into
        // an inner point next to that node.
        std::array<std::int32_t, 4> endDirections{};
        std::uint32_t minWidth = 0;
        std::uint32_t maxWidth = 0;
    };

    // Declared ahead because the graph holds a handle to the resource, while the resource holds a
    // graph by value and so must be defined after it.
    class OutdoorGraphResource;

    struct PlacedRoom
    {
        RoomHandle room;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t rotation = 0;
        GraphNode* node = nullptr;  // none for a fill room
        // The node's height at the time of stamping, or the level passed in for a fill room; later
        // changes to the node do not reach it.
        std::int32_t heightLevel = 0;
    };

    class OutdoorGraph : public Graph
    {
    public:
        OutdoorGraph();
        ~OutdoorGraph() override;

        void ReadHeader(TextReader& in) override;
        std::unique_ptr<GraphNode> MakeNode() const override { return std::make_unique<OutdoorNode>(); }
        std::unique_ptr<GraphEdge> MakeEdge() const override { return std::make_unique<OutdoorEdge>(); }

        static void CopyFrom(OutdoorGraph& target, const OutdoorGraph& source);
        static void AddNodeRoom(GraphNode* node, Utility::Point position, OutdoorGraph& graph, const RoomHandle& room, std::int32_t rotation);
        static void AddFillRoom(Utility::Point position, OutdoorGraph& graph, const RoomHandle& room, std::int32_t rotation, std::int32_t heightLevel);
        // Gives each linked edge of the node an end node of its own at the slot's point.
        static void SplitNodeAtLinks(const std::array<Utility::Point, 4>& points, OutdoorGraph& graph, OutdoorNode* node);

        std::vector<PlacedRoom> placedRooms;
        // Keeps the cached graph alive while a working copy made from it lives.
        ::Resource::Handle<OutdoorGraphResource> source;
    };

    class OutdoorGraphResource : public ::Resource::Resource
    {
    public:
        // The file is read during construction, so if reading throws, no resource object comes
        // into being.
        OutdoorGraphResource(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner) { graph.Read(Path()); }
        OutdoorGraph graph;
    };
}

namespace Terrain::Generation
{
    using OutdoorGraphHandle = ::Resource::Handle<Outdoor::OutdoorGraphResource>;
    OutdoorGraphHandle GetOutdoorGraph(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}
