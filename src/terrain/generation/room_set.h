#pragma once
// Room sets (.rs): the rooms a terrain set may use, each filed in all eight orientations into the
// indexes that answer dungeon generation's placement questions. Edge types and ground types are
// keys by identity (one resource per path); no result depends on a hash map's order.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"
#include "terrain/generation/room.h"
#include "terrain/generation/weighted_list.h"

namespace Terrain::Generation
{
    // The index entries point into the set: it holds every filed room and the exits of each in all
    // eight orientations, so that an entry costs no counted references to make, copy or drop.
    // Entries (and the choices the finders return) are valid while the set is.

    // A room exit as the entries see it: its edge type by identity, held by the filed room.
    struct FiledExit
    {
        const EdgeType* edgeType = nullptr;  // null: no exit
        std::int32_t height = 0;
        bool chirality = false;
    };

    struct RoomChoice
    {
        Room* room = nullptr;
        std::int32_t orientation = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::array<const EdgeType*, 4> sides{};
        std::span<const FiledExit> exits;  // turned by the orientation
    };

    struct RoomExitChoice
    {
        Room* room = nullptr;
        std::int32_t orientation = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::span<const FiledExit> exits;  // turned by the orientation
        std::int32_t matchingExits = 0;
        std::int32_t weight = 0;
    };

    struct RoomOrientations
    {
        RoomHandle room;
        std::vector<std::int32_t> orientations;
        std::int32_t weight = 0;
    };

    struct RoomSize
    {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t weight = 0;
    };

    // Where the run of a room's exits starts on the perimeter after orientation r: at
    // ExitStartWidthFactor[r] x width + ExitStartHeightFactor[r] x height, sizes in room units.
    inline constexpr std::uint32_t ExitStartWidthFactor[8] = {0, 0, 1, 1, 1, 1, 2, 2};
    inline constexpr std::uint32_t ExitStartHeightFactor[8] = {0, 1, 1, 2, 0, 1, 1, 2};

    // The exits turned by an orientation: the run of exits starts elsewhere around the room, runs
    // backwards when mirrored (which also flips the chirality of sided edge types), and odd
    // orientations exchange the room's sizes.
    RoomExits RotateExits(const RoomExits& exits, std::int32_t orientation);
    // Every required exit (edge type, height, chirality) is among the exits at least as often.
    bool ContainsExits(std::span<const FiledExit> exits, const std::vector<RoomExit>& required);
    // At every position where the required exit has an edge type, the exit has the same edge type
    // and height, and the same chirality when the edge type's sides differ.
    bool ExitsAgree(std::span<const FiledExit> exits, const std::vector<RoomExit>& required);

    class RoomSet : public ::Resource::Resource
    {
        // What the index entries point at; neither changes once the set is read. Declared before
        // the indexes, so that they go after them: no entry outlives what it points at, and the
        // indexes' few large blocks are freed before the rooms' many small ones.
        std::vector<RoomHandle> filedRooms_;
        std::vector<FiledExit> turnedExits_;

    public:
        using SizeKey = std::uint64_t;  // width in the high half, height in the low
        static SizeKey MakeSizeKey(std::int32_t width, std::int32_t height)
        {
            return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32) | static_cast<std::uint32_t>(height);
        }

        RoomSet(std::wstring path, ::Resource::Manager& owner);

        std::vector<RoomChoice> FindRooms(const std::wstring& roomType, const std::array<EdgeTypeHandle, 4>& sides) const;
        std::vector<RoomChoice> FindRoomsWithExits(const std::wstring& roomType, const std::vector<RoomExit>& required) const;
        WeightedList<RoomOrientations> FindRoomsForExits(const EdgeTypeHandle& edgeType, const RoomExits& required) const;
        const WeightedList<RoomOrientations>& FindPlainRooms(const GroundTypeHandle& groundType, std::int32_t width, std::int32_t height) const;

        std::unordered_map<std::wstring, std::vector<RoomChoice>> roomsByType;
        std::unordered_map<const EdgeType*, std::unordered_map<SizeKey, std::vector<RoomExitChoice>>> roomsByEdgeAndSize;
        std::unordered_map<const EdgeType*, WeightedList<RoomSize>> sizesByEdge;
        std::unordered_map<const GroundType*, WeightedList<RoomSize>> plainSizesByGround;
        std::unordered_map<const GroundType*, std::unordered_map<SizeKey, WeightedList<RoomOrientations>>> plainRoomsByGroundAndSize;
        EdgeTypeHandle defaultEdgeType;
        std::vector<std::vector<RoomHandle>> specialRooms;
        std::vector<std::wstring_view> roomPaths;  // the filed rooms' own paths

    private:
        struct SizeOrder
        {
            bool operator()(const std::pair<std::int32_t, std::int32_t>& a, const std::pair<std::int32_t, std::int32_t>& b) const { return a < b; }
        };
        // Working tables of the reading: accumulated weight per edge type and size in (width,
        // height) order, and the sizes that qualify for the size lists. Edge types in first-filed order.
        struct Working
        {
            std::vector<const EdgeType*> order;
            std::unordered_map<const EdgeType*, std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t, SizeOrder>> weights;
            std::unordered_map<const EdgeType*, std::vector<std::pair<std::int32_t, std::int32_t>>> qualifying;
        };

        using TurnedExits = std::array<std::span<const FiledExit>, 8>;
        // Files the room under the edge type; byType is the list of the room's type.
        void ClassifyRoom(const RoomHandle& room, const TurnedExits& turned, std::int32_t weight, const EdgeTypeHandle& edgeType,
                          std::vector<RoomChoice>& byType, Working& working);
    };
    using RoomSetHandle = ::Resource::Handle<RoomSet>;

    RoomSetHandle GetRoomSet(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}
