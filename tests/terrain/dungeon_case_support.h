#pragma once
// Helpers for the hand-worked dungeon cases: the shared random state kept and restored, a seed
// whose first draws do what a case needs, and room files written from a few numbers.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utility/random.h"

namespace TerrainTest
{
    // Restores the shared random state that the cases seed.
    class RandomGuard
    {
    public:
        RandomGuard() : saved_(Utility::RandomState) {}
        ~RandomGuard() { Utility::RandomState = saved_; }
        RandomGuard(const RandomGuard&) = delete;
        RandomGuard& operator=(const RandomGuard&) = delete;

    private:
        std::uint32_t saved_;
    };

    // The first seed from 1 up for which the draws the predicate makes answer true; the random
    // state is left at that seed.
    inline std::uint32_t SeedWhere(const std::function<bool()>& predicate)
    {
        for (std::uint32_t seed = 1; seed < 100000; ++seed)
        {
            Utility::RandomState = seed;
            if (predicate())
            {
                Utility::RandomState = seed;
                return seed;
            }
        }
        return 0;
    }

    // A plain 1 x 1 tile record of a room file on the ground type of the 1-based dictionary index.
    inline std::wstring PlainRoomTile(int ground)
    {
        const std::wstring g = std::to_wstring(ground);
        return L"k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 " + g + L" " + g + L" " + g + L" " + g + L" 0 0 0 0 0 0\r\n";
    }

    // A version 22 room file (unit size 5, overlap 1, so 4 units + 1 tiles a side). Dictionary
    // indexes are 1-based, 0 for none.
    struct RoomDescription
    {
        std::vector<std::wstring> dictionary;
        std::uint32_t sizeX = 1;
        std::uint32_t sizeY = 1;
        std::wstring type;
        int keyGround = 1;                  // the room key's ground type at all four corners
        std::array<int, 4> keyEdges{};      // the room key's side edge types, top, right, bottom, left
        std::vector<int> exits;             // one edge type per perimeter place
        std::function<std::wstring(std::uint32_t x, std::uint32_t y)> tile;  // the record of each cell
    };

    inline std::wstring RoomText(const RoomDescription& room)
    {
        const std::uint32_t w = 4 * room.sizeX + 1;
        const std::uint32_t h = 4 * room.sizeY + 1;
        std::wstring t = L"version 22\r\n" + std::to_wstring(room.dictionary.size());
        for (const std::wstring& name : room.dictionary)
            t += L" \"" + name + L"\"";
        t += L"\r\n5 5 1\r\n" + std::to_wstring(room.sizeX) + L" " + std::to_wstring(room.sizeY) + L"\r\n\"" + room.type + L"\" 0 0\r\n";
        const std::wstring g = std::to_wstring(room.keyGround);
        t += L"k " + std::to_wstring(w) + L" " + std::to_wstring(h);
        for (const int edge : room.keyEdges)
            t += L" " + std::to_wstring(edge);
        t += L" 0 0 0 0 0 0 0 0 " + g + L" " + g + L" " + g + L" " + g + L" 0 0 0 0 0 0\r\n";
        for (const int exit : room.exits)
            t += std::to_wstring(exit) + L" 0 ";
        t += L"\r\n1 2 2 0 \"default\" 0 0 0 0 0 0 0 0 0\r\n";
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                t += room.tile(x, y);
        t += L"0\r\n0\r\n0\r\n";
        return t;
    }

    // A room whose every tile is `tile`, its key without side edge types.
    inline std::wstring RoomText(const std::vector<std::wstring>& dictionary, std::uint32_t sizeX, std::uint32_t sizeY, const std::wstring& type,
                                 int keyGround, const std::vector<int>& exits, const std::wstring& tile)
    {
        return RoomText(RoomDescription{dictionary, sizeX, sizeY, type, keyGround, {}, exits, [tile](std::uint32_t, std::uint32_t) { return tile; }});
    }
}
