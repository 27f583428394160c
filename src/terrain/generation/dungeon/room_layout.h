#pragma once
// The dungeon's grid of room units and the rooms placed on it. A cell holds 0 (empty), 1 (void:
// no room may take it) or n >= 2 (the room rooms[n - 2]). Exits run clockwise around a room from
// its top-left corner: the top side, the right side, the bottom side, the left side.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utility/geometry.h"
#include "resource/handle.h"
#include "resource/resource.h"
#include "terrain/generation/room.h"

namespace Terrain::Generation
{
    struct RoomInstance
    {
        RoomHandle room;  // null while the block is only reserved
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool accessible = false;
        bool placementFlag = false;
        std::int32_t heightLevel = 0;
        std::int32_t orientation = 8;  // 8: not set
        std::vector<std::wstring> spawnIds;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<RoomExit> exits;
        ::Resource::Handle<::Resource::Resource> placementResource;
    };

    // A room in an orientation, with its size in units after turning.
    struct RoomTemplate
    {
        RoomHandle room;
        std::int32_t orientation = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    class RoomLayout
    {
    public:
        RoomLayout() = default;
        RoomLayout(std::wstring name, std::uint32_t width, std::uint32_t height, std::int32_t unitSize, std::int32_t overlap);

        // Places the room of the template with its top-left unit at the cell (a reserved block
        // there takes it). Throws CriticalTerrainGenerationError "Overlapping dungeon rooms!?".
        void PlaceRoom(const RoomTemplate& roomTemplate, Utility::Point cell, std::int32_t heightLevel, std::vector<std::wstring> spawnIds,
                       ::Resource::Handle<::Resource::Resource> placementResource, bool accessible, bool placementFlag);
        // Reserves a block shaped like the template's room without choosing the room.
        void PlaceTemplateRoom(Utility::Point cell, const RoomTemplate& roomTemplate, ::Resource::Handle<::Resource::Resource> placementResource,
                               std::int32_t heightLevel, bool accessible, bool placementFlag);
        void Assign(RoomInstance& instance, const RoomTemplate& roomTemplate, std::int32_t heightLevel, std::vector<std::wstring> spawnIds,
                    ::Resource::Handle<::Resource::Resource> placementResource, bool accessible, bool placementFlag) const;

        bool IsAreaEmpty(Utility::Point cell, std::int32_t w, std::int32_t h) const;
        bool IsAreaEmptyOrVoid(Utility::Point cell, std::int32_t w, std::int32_t h) const;
        void SetVoid(Utility::Point cell);
        void ClearVoid();
        void AddExtraRoom(const RoomHandle& room, Utility::Point viewCell, std::int32_t heightLevel, std::int32_t orientation, bool accessible);

        // The units around room n: the row above, the row below, the column left, the column
        // right; each neighbouring room once per side, at its first unit, and every other unit.
        void ForEachSideNeighbour(std::int32_t number, const std::function<void(std::int32_t, std::int32_t)>& callback) const;
        // The side neighbours, then the diagonal units top-left, top-right, bottom-right,
        // bottom-left; a diagonal only where it differs from both units beside it on the room's sides.
        void ForEachNeighbour(std::int32_t number, const std::function<void(std::int32_t, std::int32_t)>& callback) const;

        // Puts the room in place of one compatible accessible placed room, chosen with one draw
        // among the candidates (none for a single one). The instance keeps its exits, size and
        // flags. False, with nothing drawn or changed, when no placed room fits.
        bool SwapInRoom(const RoomHandle& room);

        std::int32_t& Cell(std::int32_t x, std::int32_t y) { return cells[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)]; }
        std::int32_t Cell(std::int32_t x, std::int32_t y) const { return cells[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)]; }
        bool Contains(std::int32_t x, std::int32_t y) const
        {
            return x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < width && static_cast<std::uint32_t>(y) < height;
        }

        // Callers in creation order.
        template <typename F>
        void ForEachRoomInstance(F&& f) const
        {
            for (const RoomInstance& instance : rooms)
                f(instance);
        }
        template <typename F>
        void ForEachExtraRoom(F&& f) const
        {
            for (const RoomInstance& instance : extraRooms)
                f(instance);
        }

        std::wstring name;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::int32_t unitSize = 0;
        std::int32_t overlap = 0;
        bool connectionFailed = false;
        std::vector<std::int32_t> cells;
        std::vector<RoomInstance> rooms;
        std::vector<RoomInstance> extraRooms;
    };
}

namespace Terrain::Generation::Dungeon
{
    // Reads a fixed room layout (.arl) into a layout; no random number is drawn.
    RoomLayout ReadRoomLayoutFile(const std::wstring& path);

    // Returns the cell itself: void lines run between their end nodes' own cells. Draws nothing.
    Utility::Point FindNearestVoid(const RoomLayout& layout, Utility::Point cell, Utility::Point toward);
}
