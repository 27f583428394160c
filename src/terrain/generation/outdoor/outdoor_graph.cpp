/*
 * Reads, copies and edits the outdoor form of the topology graph. Reading runs the base reader
 * first and then takes the outdoor fields from the same stream, so the order of the calls is the
 * order of the file. Copying rebuilds nodes and edges in the target and translates link pointers
 * through maps from old to new objects. The remaining functions record placed rooms and split a
 * node so that its edges no longer share an end.
 */
#include "terrain/generation/outdoor/outdoor_graph.h"

#include <unordered_map>

#include "file/load_or_replacement.h"
#include "resource/exception.h"
#include "terrain/generation/text_reader.h"

namespace Terrain::Generation::Outdoor
{
    void OutdoorNode::Read(TextReader& in, std::uint32_t version)
    {
        GraphNode::Read(in, version);
        xConstraint = in.Flag(L"Could not read x constraint");
        yConstraint = in.Flag(L"Could not read y constraint");
    }

    void OutdoorNode::CopyFrom(const GraphNode& other)
    {
        GraphNode::CopyFrom(other);
        // A source that is a plain GraphNode has no outdoor fields to give; this node then keeps
        // the ones it has.
        if (const auto* o = dynamic_cast<const OutdoorNode*>(&other))
        {
            tiled = o->tiled;
            hasVirtualLink = o->hasVirtualLink;
            retired = o->retired;
            xConstraint = o->xConstraint;
            yConstraint = o->yConstraint;
            logicalLinks = o->logicalLinks;
        }
    }

    void OutdoorEdge::Assign(const GraphEdge& other)
    {
        GraphEdge::Assign(other);
        // As with nodes, the outdoor fields change only when the source is an outdoor edge; the
        // base part has been assigned either way.
        if (const auto* o = dynamic_cast<const OutdoorEdge*>(&other))
        {
            offMap = o->offMap;
            vEndDone = o->vEndDone;
            virtualPoints = o->virtualPoints;
            visited = o->visited;
            split = o->split;
            endDirections = o->endDirections;
            minWidth = o->minWidth;
            maxWidth = o->maxWidth;
        }
    }

    void OutdoorEdge::Read(TextReader& in, std::uint32_t version)
    {
        GraphEdge::Read(in, version);
        minWidth = in.Unsigned(L"Could not read edge's min width");
        maxWidth = in.Unsigned(L"Could not read edge's max width");
        // Files below version 15 carry the side as one more token here, where "R" gives 1 and
        // anything else 0. From 15 on nothing is read at this point, so the stream must not be
        // advanced.
        if (version < 15)
            chirality = in.Token(L"Could not read edge's ground-type side") == L"R" ? 1 : 0;
    }

    OutdoorGraph::OutdoorGraph() = default;
    OutdoorGraph::~OutdoorGraph() = default;

    void OutdoorGraph::ReadHeader(TextReader& in)
    {
        Graph::ReadHeader(in);
        auto expect = [&](const wchar_t* token) {
            if (!Utility::ReadExpectedToken(in.stream, token))
                in.Fail(std::wstring(L"Expected: \"") + token + L"\"");
        };
        // Fields of older tools, read and dropped.
        if (version >= 10 && version <= 13)
        {
            // Dropped fields must still be consumed, or the next read would start on them.
            // Versions 10 to 13 have the macro flag, and 11 alone also has the expansion amount.
            expect(L"UseMacro:");
            in.Flag(L"Could not read macro flag");
            if (version == 11)
            {
                expect(L"Expansion:");
                in.Unsigned(L"Could not read expansion amount");
            }
        }
    }

    void OutdoorGraph::CopyFrom(OutdoorGraph& target, const OutdoorGraph& source)
    {
        // Copying onto itself would clear the source before anything was read from it.
        if (&target == &source)
            return;
        target.Clear();
        target.width = source.width;
        target.height = source.height;
        target.version = source.version;
        target.resolutionX = source.resolutionX;
        target.resolutionY = source.resolutionY;
        target.masterFile = source.masterFile;
        // The null entry lets empty link slots go through at() below like any other slot instead
        // of throwing.
        std::unordered_map<const GraphNode*, GraphNode*> nodeMap{{nullptr, nullptr}};
        for (const auto& node : source.nodes)
            nodeMap[node.get()] = AddNodeAt({node->x, node->y}, target);
        std::unordered_map<const GraphEdge*, GraphEdge*> edgeMap{{nullptr, nullptr}};
        for (const auto& edge : source.edges)
        {
            std::unique_ptr<GraphEdge> copy = target.MakeEdge();
            copy->Assign(*edge);
            // The raw pointer is taken now because ownership moves into the target in the next
            // call, and the map needs the address.
            GraphEdge* raw = copy.get();
            // The slots filled here are replaced below by the source's own slot order.
            ConnectEdge(nodeMap.at(edge->first), nodeMap.at(edge->second), target, std::move(copy));
            edgeMap[edge.get()] = raw;
        }
        for (std::size_t i = 0; i < source.nodes.size(); ++i)
        {
            // Nodes are paired by index, which relies on the target's nodes standing in the
            // source's order. The slots are written after CopyFrom, so the mapped edges are what
            // remains in them.
            GraphNode& copy = *target.nodes[i];
            copy.CopyFrom(*source.nodes[i]);
            for (std::size_t slot = 0; slot < 4; ++slot)
                copy.links[slot] = edgeMap.at(source.nodes[i]->links[slot]);
        }
        target.topGroundType = source.topGroundType;
        target.bottomGroundType = source.bottomGroundType;
        target.defaultGroundType = source.defaultGroundType;
        target.placedRooms = source.placedRooms;
    }

    void OutdoorGraph::AddNodeRoom(GraphNode* node, Utility::Point position, OutdoorGraph& graph, const RoomHandle& room, std::int32_t rotation)
    {
        // A node room takes its height level from its node, or 0 when it has none.
        graph.placedRooms.push_back({room, position.x, position.y, rotation, node, node != nullptr ? node->height : 0});
    }

    void OutdoorGraph::AddFillRoom(Utility::Point position, OutdoorGraph& graph, const RoomHandle& room, std::int32_t rotation, std::int32_t heightLevel)
    {
        graph.placedRooms.push_back({room, position.x, position.y, rotation, nullptr, heightLevel});
    }

    void OutdoorGraph::SplitNodeAtLinks(const std::array<Utility::Point, 4>& points, OutdoorGraph& graph, OutdoorNode* node)
    {
        node->tiled = true;
        // The first linked slot keeps the original node, which moves to that slot's point; each
        // later link gets a fresh node. With links {A, null, B, C} the node stays with A at
        // points[0], and new nodes take B at points[2] and C at points[3].
        bool kept = false;
        for (std::size_t k = 0; k < 4; ++k)
        {
            GraphEdge* edge = node->links[k];
            if (edge == nullptr)
                continue;
            if (!kept)
            {
                kept = true;
                node->x = points[k].x;
                node->y = points[k].y;
                continue;
            }
            // The cast holds because the graph's MakeNode creates outdoor nodes.
            auto* fresh = static_cast<OutdoorNode*>(AddNodeAt(points[k], graph));
            fresh->height = node->height;
            fresh->tiled = true;
            // The edge's end and the link slots of both nodes change together; if one were left
            // out, edge and node would disagree about who is linked.
            if (edge->first == node)
                edge->first = fresh;
            else if (edge->second == node)
                edge->second = fresh;
            fresh->links[static_cast<std::size_t>(fresh->FirstEmptySlot())] = edge;
            node->links[k] = nullptr;
        }
    }
}

namespace Terrain::Generation
{
    OutdoorGraphHandle GetOutdoorGraph(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<Outdoor::OutdoorGraphResource>(path, manager);
    }
}
