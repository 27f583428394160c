#pragma once
// Dungeon graphs (.dgr): the topology graph with the dungeon's own node and edge fields.

#include <cstdint>
#include <memory>
#include <string>

#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"
#include "terrain/generation/graph.h"

namespace Terrain::Generation::Dungeon
{
    class DungeonNode : public GraphNode
    {
    public:
        void Read(TextReader& in, std::uint32_t version) override;
        void CopyFrom(const GraphNode& other) override;

        std::int32_t isVoid = 0;
    };

    class DungeonEdge : public GraphEdge
    {
    public:
        void Assign(const GraphEdge& other) override;
        void Read(TextReader& in, std::uint32_t version) override;

        std::uint32_t branchingPercent = 0;
        std::uint32_t branchingFactor = 0;
        std::uint32_t extraDoorPercent = 0;
        std::uint32_t fuzzyPercent = 0;
        std::uint32_t impenetrability = 0;
        bool isImpenetrable = false;
        bool isVoid = false;
        bool isAccessible = true;
    };

    class DungeonGraph : public Graph
    {
    public:
        void ReadHeader(TextReader& in) override;
        std::unique_ptr<GraphNode> MakeNode() const override { return std::make_unique<DungeonNode>(); }
        std::unique_ptr<GraphEdge> MakeEdge() const override { return std::make_unique<DungeonEdge>(); }
        // A deep copy: fresh nodes and edges whose links point into this graph.
        void CopyFrom(const DungeonGraph& other);

        std::uint32_t defaultExtraDoorPercent = 0;
        std::uint32_t defaultBranchingPercent = 0;
        std::uint32_t defaultFuzzyPercent = 0;
    };

    // The cached graph of a .dgr path; working copies are made from it, never changed in place.
    class DungeonGraphResource : public ::Resource::Resource
    {
    public:
        DungeonGraphResource(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner) { graph.Read(Path()); }
        DungeonGraph graph;
    };
}

namespace Terrain::Generation
{
    using DungeonGraphHandle = ::Resource::Handle<Dungeon::DungeonGraphResource>;
    DungeonGraphHandle GetDungeonGraph(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}
