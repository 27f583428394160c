#pragma once
// Room files (.arm): one hand-made dungeon room with its size in room units and in tiles, the
// tile of every cell, its exits, spawn locations, doodads, decals, special tiles and inner corner
// ground types.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"
#include "terrain/generation/doodad_set.h"
#include "tile_map/edge_type.h"
#include "tile_map/tile_key.h"

namespace Terrain::Generation
{
    struct RoomExit
    {
        EdgeTypeHandle edgeType;  // empty: no exit
        std::int32_t height = 0;
        bool chirality = false;

        // The chirality is kept only for an edge type whose sides can be told apart.
        void SetEdgeType(EdgeTypeHandle handle, bool newChirality);
        friend bool operator==(const RoomExit& a, const RoomExit& b)
        {
            return a.edgeType == b.edgeType && a.height == b.height && a.chirality == b.chirality;
        }
    };

    // The exits around a room: side 0 (sizeX exits), side 1 (sizeY), side 2 (sizeX), side 3 (sizeY).
    struct RoomExits
    {
        std::uint32_t sizeX = 0;
        std::uint32_t sizeY = 0;
        std::vector<RoomExit> exits;
    };

    // The outside of a room tile as a "k" record gives it. Edge types and ground types are numbers
    // in the room's dictionary (0: none) that the room resolves, so that a key holds no counted
    // handles. The default is the plain tile of one cell: no edges, no heights.
    struct RoomTileKey
    {
        std::array<std::uint32_t, 4> edgeTypes{};
        std::array<std::uint32_t, 4> groundTypes{};
        // 3 x the side's length (here 1) is the offset that means "no edge".
        std::array<std::uint32_t, 4> firstEdgeOffsets{3, 3, 3, 3};
        std::array<std::uint32_t, 4> secondEdgeOffsets{3, 3, 3, 3};
        std::int32_t baseHeight = 0;
        std::uint32_t corner = 0;
        // At most the room's size limit, far below 2^16.
        std::uint16_t width = 1;
        std::uint16_t height = 1;
        std::array<std::uint8_t, 4> cornerBytes{};
    };

    // One cell of a room. Most cells are plain tiles of one cell and share the plain key; a "k"
    // record's key is kept once by the room, so that the cells, thousands per set, stay small.
    struct RoomTile
    {
        std::uint32_t key = 0;      // 0: the plain key; else the room's tileKeys[key - 1]
        std::uint32_t feature = 0;  // a number in the room's dictionary, 0: none
        bool flagN = false;
        bool flagO = false;
    };

    struct SpawnLocation
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::wstring id;
        float direction = 0.0f;
    };

    struct RoomDecal
    {
        std::wstring atlasFileName;
        std::wstring group;
        float x = 0.0f;
        float y = 0.0f;
        float size = 0.0f;
        float angle = 0.0f;
        float reserved = 0.0f;
        bool flipped = false;
    };

    struct SpecialTile
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::wstring name;
    };

    class Room : public ::Resource::Resource
    {
    public:
        static constexpr std::uint32_t NoSpecialNumber = 0xFFFFFFFFu;

        Room(std::wstring path, ::Resource::Manager& owner);

        // Empty on the border, or when the file gave no inner corners.
        GroundTypeHandle GetInnerCornerGroundType(std::int32_t x, std::int32_t y) const;
        // Whether cell (x, y) of the room turned by the orientation is plain open ground.
        bool IsOpenTileAt(std::int32_t orientation, std::int32_t x, std::int32_t y) const;
        // The key's side edge types when it has any; else per side the edge type when one of that
        // side's exits has it. Bare pointers, held by the room or the caller's handle.
        std::array<const EdgeType*, 4> GetSideEdgeTypes(const EdgeTypeHandle& edgeType) const;
        std::int32_t Width() const { return key.width; }
        std::int32_t Height() const { return key.height; }

        // What the dictionary's number n names (n from 1; 0 names nothing and gives empty). A
        // number that a tile or inner corner holds is resolved as the type it is used as.
        std::wstring_view Name(std::uint32_t n) const { return names_[n].name; }
        const EdgeTypeHandle& NamedEdgeType(std::uint32_t n) const { return names_[n].edgeType; }
        const GroundTypeHandle& NamedGroundType(std::uint32_t n) const { return names_[n].groundType; }
        const RoomTileKey& KeyOf(const RoomTile& tile) const
        {
            static constexpr RoomTileKey plain{};
            return tile.key == 0 ? plain : tileKeys[tile.key - 1];
        }
        // A tile's outside as a key of counted handles.
        TileKey GetTileKey(const RoomTileKey& tileKey) const;
        TileKey GetTileKey(const RoomTile& tile) const { return GetTileKey(KeyOf(tile)); }

        std::uint32_t referenceRoomSizeX = 0;
        std::uint32_t referenceRoomSizeY = 0;
        std::uint32_t unitRoomOverlap = 1;
        std::uint32_t roomSizeX = 0;
        std::uint32_t roomSizeY = 0;
        std::wstring roomType;
        bool isUnique = false;
        bool randomMonsters = false;
        bool isSpecial = false;
        bool isPlain = false;
        bool singleNameDictionary = false;
        std::uint32_t specialNumber = NoSpecialNumber;
        RoomExits exits;
        std::vector<DoodadPlacement> doodads;
        std::vector<RoomDecal> decals;
        std::vector<std::uint32_t> innerCornerGroundTypes;  // dictionary numbers
        std::vector<SpecialTile> specialTiles;
        TileKey key;
        std::vector<RoomTile> tiles;
        std::vector<RoomTileKey> tileKeys;  // of the tiles' "k" records, in file order
        EdgeTypeHandle edgeType;
        std::array<std::vector<SpawnLocation>, 10> spawnLists;  // slots 1 to 10

    private:
        // The file's dictionary by number, slot 0 empty: the names as views of one string, each
        // resolved through its getter once, however often the file uses it, and only as the types
        // it is used as.
        struct DictionaryName
        {
            std::wstring_view name;
            EdgeTypeHandle edgeType;
            GroundTypeHandle groundType;
        };
        std::wstring namesText_;
        std::vector<DictionaryName> names_;

        // The number read, checked against the dictionary (and resolved as that type).
        std::uint32_t CheckName(const class BufferedTextReader& in, std::int64_t n) const;
        std::uint32_t ReadEdgeType(const class BufferedTextReader& in, std::int64_t n);
        std::uint32_t ReadGroundType(const class BufferedTextReader& in, std::int64_t n);
        // A "k" record's key is added to keys.
        void ReadTile(class BufferedTextReader& in, std::uint32_t version, RoomTile& tile, std::vector<RoomTileKey>& keys);
        void ReadKeyTile(class BufferedTextReader& in, std::uint32_t version, RoomTile& tile, RoomTileKey& key);
        void ComputeEdgeType();
    };
    using RoomHandle = ::Resource::Handle<Room>;

    // While one lives on this thread, the rooms read there take the types and lists they look up
    // in the global cache from it: a room set's rooms name the same few paths again and again, and
    // a handle the memo holds is the one the cache would give. A failed or replaced lookup is not
    // kept, so that it fails (and is reported) each time as before. Memos nest; the innermost serves.
    class RoomLookupMemo
    {
    public:
        RoomLookupMemo();
        ~RoomLookupMemo();
        RoomLookupMemo(const RoomLookupMemo&) = delete;
        RoomLookupMemo& operator=(const RoomLookupMemo&) = delete;

        // The memo active on this thread, or null.
        static RoomLookupMemo* Active();

        EdgeTypeHandle Edge(std::wstring_view path);
        GroundTypeHandle Ground(std::wstring_view path);
        Game::GameObjectTypeHandle Object(std::wstring_view path);
        ::Resource::Handle<DoodadSizeList> DoodadSizes();

    private:
        template <typename T>
        struct Entry
        {
            std::wstring path;
            ::Resource::Handle<T> handle;
        };
        // A few paths per kind, the oldest replaced first.
        static constexpr std::size_t Slots = 4;
        template <typename T>
        struct Kind
        {
            std::array<Entry<T>, Slots> entries;
            std::size_t next = 0;
        };
        template <typename T, typename Lookup>
        static ::Resource::Handle<T> Get(Kind<T>& kind, std::wstring_view path, Lookup&& lookup);

        Kind<EdgeType> edgeTypes_;
        Kind<GroundType> groundTypes_;
        Kind<Game::GameObjectTypeResource> objectTypes_;
        ::Resource::Handle<DoodadSizeList> doodadSizes_;
        RoomLookupMemo* outer_;
    };

    RoomHandle GetRoomFile(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());

    bool IsSpecialRoomType(std::wstring_view roomType);
    // Object types of old room files by number; empty past 7.
    std::wstring_view GetObjectTypeByKind(std::uint32_t kind);
}
