#pragma once
// The dungeon's edges sorted into groups of alike edges (void edges apart), the groups' order and
// shuffle, and the 4-connected void lines.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Terrain::Generation
{
    class RoomLayout;
}

namespace Terrain::Generation::Dungeon
{
    class DungeonEdge;

    struct EdgeGroupKey
    {
        bool impenetrable = false;
        std::uint32_t impenetrability = 0;
        std::uint32_t heightStep = 0;
        std::wstring edgeTypeName;
    };

    // Impenetrable first, then larger impenetrability, then larger height step, then the name.
    struct EdgeGroupOrder
    {
        bool operator()(const EdgeGroupKey& a, const EdgeGroupKey& b) const;
    };

    struct EdgeGroups
    {
        std::vector<DungeonEdge*> voidEdges;
        std::map<EdgeGroupKey, std::vector<DungeonEdge*>, EdgeGroupOrder> otherGroups;
        std::map<EdgeGroupKey, std::vector<DungeonEdge*>, EdgeGroupOrder> doorGroups;
    };

    void AddEdgeToGroup(EdgeGroups& groups, DungeonEdge& edge);
    void ShuffleEdgeGroups(EdgeGroups& groups);
    void SetVoidLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, RoomLayout& layout);
}
