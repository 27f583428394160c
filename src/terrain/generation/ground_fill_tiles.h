#pragma once
// Ground fill tiles (.gft): which tiles and rooms may fill open ground, per ground type, per edge
// type and side, and by default. Every list exists twice: with all its entries, and with only the
// tiles among them.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"
#include "tile_map/edge_type.h"
#include "terrain/generation/weighted_list.h"
#include "tile_map/ground_type.h"

namespace Terrain::Generation
{
    struct FillEntry
    {
        std::wstring fileName;  // a tile when it ends in ".tdt", else a room file
        std::int32_t orientation = 0;  // 0 to 7, or 8 for any
        std::int32_t weight = 0;
    };
    using FillList = WeightedList<FillEntry>;

    class GroundFillTiles : public ::Resource::Resource
    {
    public:
        GroundFillTiles(std::wstring path, ::Resource::Manager& owner);

        // The first entry of the ground type's list (else the default list); it must be a tile.
        // Throws CriticalTerrainGenerationError otherwise. Draws nothing.
        const FillEntry& GetFirstTile(const GroundTypeHandle& groundType) const;
        // A weighted entry of the edge type's list for the side; the empty entry without a draw
        // when there is none.
        const FillEntry& PickEdgeFill(const EdgeTypeHandle& edgeType, std::uint32_t chirality) const;

        static std::wstring EdgeKey(const EdgeTypeHandle& edgeType, std::uint32_t chirality);
        static std::wstring DescribeGroundType(const GroundTypeHandle& groundType);

        std::unordered_map<std::wstring, FillList> groundTileLists;
        std::unordered_map<std::wstring, FillList> groundFillLists;
        std::unordered_map<std::wstring, FillList> edgeTileLists;
        std::unordered_map<std::wstring, FillList> edgeFillLists;
        FillList defaultTileList;
        FillList defaultFillList;
        std::vector<std::pair<EdgeTypeHandle, std::uint32_t>> fillEdges;

    private:
        // The lists that rows of the named entry go to.
        std::pair<FillList*, FillList*> ListsFor(const std::wstring& name, std::uint32_t chirality, std::wstring& key, bool& isEdge);
        static void AddRow(FillList& all, FillList& tiles, FillEntry entry);
        void ReadCounted(class TextReader& in);
        void ReadFree(class TextReader& in);
    };
    using GroundFillTilesHandle = ::Resource::Handle<GroundFillTiles>;

    GroundFillTilesHandle GetGroundFillTiles(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());

    // Edge-type combinations (ECF): which edge type two edge types meeting on one tile side make.
    class EdgeTypeCombiner : public ::Resource::Resource
    {
    public:
        EdgeTypeCombiner(std::wstring path, ::Resource::Manager& owner);
        // The combined edge type's name, or empty when the pair is not listed.
        std::wstring Combine(const std::wstring& first, const std::wstring& second) const;

        std::map<std::pair<std::wstring, std::wstring>, std::wstring> combinations;
    };
    using EdgeTypeCombinerHandle = ::Resource::Handle<EdgeTypeCombiner>;

    EdgeTypeCombinerHandle GetEdgeTypeCombiner(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}
