#pragma once
// The tile set index: every tile of the area's tile set file entered once per orientation it may
// take, under keys made from its turned tile key. The order in which candidates enter a list is
// the order the weighted draw walks, so it follows the file and the orientations exactly.

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "terrain/generation/weighted_list.h"
#include "tile_map/tile_data.h"
#include "tile_map/tile_key.h"

namespace Terrain::Generation
{
    using TileChoice = TileCandidate;
    using TileSize = std::pair<std::uint32_t, std::uint32_t>;  // width, height
    using TileSizeSet = std::set<TileSize>;

    class TileSet
    {
    public:
        virtual ~TileSet() = default;

        // Loads the file unless it is the one loaded last. A missing file is logged and raised.
        void Load(const std::wstring& path);
        // The list for the tag and whole key; null when there is none or its total weight is 0.
        const WeightedList<TileChoice>* FindTiles(std::wstring_view tag, const TileKey& key) const;
        const TileSizeSet& FindSizes(std::wstring_view tag, const TileKey& key) const;
        // The list for the key's side edge types and size, or null.
        const WeightedList<TileChoice>* FindTilesByEdgesAndSize(const TileKey& key) const;

        // Identity of the four side edge types; with the size; the whole key.
        struct EdgesKey
        {
            std::array<const EdgeType*, 4> edges{};
            friend bool operator==(const EdgesKey&, const EdgesKey&) = default;
        };
        struct EdgesAndSizeKey
        {
            std::array<const EdgeType*, 4> edges{};
            std::int32_t width = 0;
            std::int32_t height = 0;
            friend bool operator==(const EdgesAndSizeKey&, const EdgesAndSizeKey&) = default;
        };
        struct WholeKey
        {
            std::array<const EdgeType*, 4> edges{};
            std::int32_t width = 0;
            std::int32_t height = 0;
            std::array<const GroundType*, 4> grounds{};
            std::array<std::uint8_t, 4> cornerBytes{};
            std::array<std::uint32_t, 4> first{};
            std::array<std::uint32_t, 4> second{};
            friend bool operator==(const WholeKey&, const WholeKey&) = default;
        };
        struct KeyHash
        {
            std::size_t operator()(const EdgesKey& k) const;
            std::size_t operator()(const EdgesAndSizeKey& k) const;
            std::size_t operator()(const WholeKey& k) const;
        };
        static EdgesKey MakeEdgesKey(const TileKey& key);
        static EdgesAndSizeKey MakeEdgesAndSizeKey(const TileKey& key);
        static WholeKey MakeWholeKey(const TileKey& key);

        // Tags are looked up by view, without making a string.
        struct TagHash
        {
            using is_transparent = void;
            std::size_t operator()(std::wstring_view tag) const { return std::hash<std::wstring_view>()(tag); }
        };
        template <typename Value>
        using ByTag = std::unordered_map<std::wstring, Value, TagHash, std::equal_to<>>;

        std::wstring name;
        std::unordered_map<EdgesAndSizeKey, WeightedList<TileChoice>, KeyHash> tilesByEdgesAndSize;
        ByTag<TileSizeSet> sizesByTag;
        ByTag<std::unordered_map<WholeKey, WeightedList<TileChoice>, KeyHash>> tilesByTagAndKey;
        ByTag<std::unordered_map<EdgesKey, TileSizeSet, KeyHash>> sizesByTagAndEdges;
        TileSizeSet allSizes;

    private:
        // The keys hold bare pointers into the tiles' own keys; the tiles are held by the lists.
        void AddTile(const std::wstring& path, std::int32_t weight, std::int32_t orientation);
    };
}
