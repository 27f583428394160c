/*
 * Adds the dungeon's own fields to the topology graph: reading them from text, copying them
 * between nodes and edges, and duplicating a whole graph. Each override calls its base version
 * first, so the base fields are consumed or copied before the dungeon ones. The readers take
 * tokens in a fixed order, which makes the order of the statements part of the file format.
 * DungeonGraph::CopyFrom builds on the per-node and per-edge copies and then rewires the pointers
 * between the new objects.
 */
#include "terrain/generation/dungeon/dungeon_graph.h"

#include <unordered_map>

#include "file/load_or_replacement.h"
#include "resource/exception.h"
#include "terrain/generation/text_reader.h"

namespace Terrain::Generation::Dungeon
{
    void DungeonNode::Read(TextReader& in, std::uint32_t version)
    {
        GraphNode::Read(in, version);
        const std::wstring token = in.Token(L"Could not read node's void property");
        if (token == L"V")
            isVoid = 1;
        else if (token == L"N")
            isVoid = 0;
        else
            in.Fail(L"Invalid voidness value read");
    }

    void DungeonNode::CopyFrom(const GraphNode& other)
    {
        GraphNode::CopyFrom(other);
        // A source that is not a DungeonNode leaves isVoid as it was; only the base part is
        // copied.
        if (const auto* dungeon = dynamic_cast<const DungeonNode*>(&other))
            isVoid = dungeon->isVoid;
    }

    void DungeonEdge::Assign(const GraphEdge& other)
    {
        GraphEdge::Assign(other);
        if (const auto* o = dynamic_cast<const DungeonEdge*>(&other))
        {
            branchingPercent = o->branchingPercent;
            branchingFactor = o->branchingFactor;
            extraDoorPercent = o->extraDoorPercent;
            fuzzyPercent = o->fuzzyPercent;
            impenetrability = o->impenetrability;
            isImpenetrable = o->isImpenetrable;
            isVoid = o->isVoid;
            isAccessible = o->isAccessible;
        }
    }

    void DungeonEdge::Read(TextReader& in, std::uint32_t version)
    {
        GraphEdge::Read(in, version);
        branchingFactor = in.Unsigned(L"Could not read edge's branching factor");
        // Files before version 16 hold no branching percentage, so no token may be read here. It
        // is derived instead: a factor of 30 gives 100, a factor of 0 gives 0.
        if (version >= 16)
            branchingPercent = in.Unsigned(L"Could not read edge's branching %");
        else
            branchingPercent = branchingFactor != 0 ? 100 : 0;
        extraDoorPercent = in.Unsigned(L"Could not read edge's extra door %");
        fuzzyPercent = in.Unsigned(L"Could not read edge's fuzzy %");
        impenetrability = in.Unsigned(L"Could not read edge's impenetrability");
        const std::wstring impenetrable = in.Token(L"Could not read edge's impenetrable value");
        // "P" leaves the flag untouched, so it counts as false only on an edge that still has its
        // default. The void flag below works the same way with "N".
        if (impenetrable == L"I")
            isImpenetrable = true;
        else if (impenetrable != L"P")
            in.Fail(L"Invalid impenetrable value read");
        const std::wstring voidness = in.Token(L"Could not read edge's void value");
        if (voidness == L"V")
            isVoid = true;
        else if (voidness != L"N")
            in.Fail(L"Invalid void value read");
        isAccessible = in.Flag(L"Could not read edge accessibility");
    }

    void DungeonGraph::ReadHeader(TextReader& in)
    {
        Graph::ReadHeader(in);
        if (!Utility::ReadExpectedToken(in.stream, L"Default%:"))
            in.Fail(L"Expected: 'Default%:'");
        defaultBranchingPercent = in.Unsigned(L"Could not read default branching percent");
        defaultExtraDoorPercent = in.Unsigned(L"Could not read default extra door percent");
        defaultFuzzyPercent = in.Unsigned(L"Could not read default fuzzy percent");
    }

    void DungeonGraph::CopyFrom(const DungeonGraph& other)
    {
        // Clear would empty the source before it could be copied.
        if (&other == this)
            return;
        Clear();
        width = other.width;
        height = other.height;
        version = other.version;
        resolutionX = other.resolutionX;
        resolutionY = other.resolutionY;
        masterFile = other.masterFile;
        // Maps each source node to its copy. The null entry lets an edge without an end go through
        // at() like the others, while a pointer to a node outside the source graph makes at()
        // throw.
        std::unordered_map<const GraphNode*, GraphNode*> nodeMap{{nullptr, nullptr}};
        for (const auto& source : other.nodes)
        {
            std::unique_ptr<GraphNode> node = MakeNode();
            node->CopyFrom(*source);
            nodeMap[source.get()] = node.get();
            nodes.push_back(std::move(node));
        }
        std::unordered_map<const GraphEdge*, GraphEdge*> edgeMap{{nullptr, nullptr}};
        for (const auto& source : other.edges)
        {
            std::unique_ptr<GraphEdge> edge = MakeEdge();
            edge->Assign(*source);
            // Assign's source points at the other graph's nodes, so both ends are set to the
            // copies here. This needs the node map to be complete.
            edge->first = nodeMap.at(source->first);
            edge->second = nodeMap.at(source->second);
            edgeMap[source.get()] = edge.get();
            edges.push_back(std::move(edge));
        }
        // Links can be set only now, when every edge has its copy. Nodes were appended in source
        // order, so index i names the same node in both graphs, and empty slots map to null.
        for (std::size_t i = 0; i < other.nodes.size(); ++i)
            for (std::size_t slot = 0; slot < 4; ++slot)
                nodes[i]->links[slot] = edgeMap.at(other.nodes[i]->links[slot]);
        topGroundType = other.topGroundType;
        bottomGroundType = other.bottomGroundType;
        defaultGroundType = other.defaultGroundType;
        defaultExtraDoorPercent = other.defaultExtraDoorPercent;
        defaultBranchingPercent = other.defaultBranchingPercent;
        defaultFuzzyPercent = other.defaultFuzzyPercent;
    }
}

namespace Terrain::Generation
{
    DungeonGraphHandle GetDungeonGraph(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<Dungeon::DungeonGraphResource>(path, manager);
    }
}
