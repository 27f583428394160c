#pragma once
// Helpers for the hand-worked dungeon cases: the shared random state kept and restored, a seed
// whose first draws do what a case needs, and room files written from a few numbers.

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

    // A version 22 room file of sizeX x sizeY units (unit size 5, overlap 1, so 4 units + 1 tiles a
    // side): the dictionary, the room type, the key's ground type (dictionary index), one exit
    // (dictionary index of its edge type, 0 for none) per perimeter place, every tile `tile`.
    inline std::wstring RoomText(const std::vector<std::wstring>& dictionary, std::uint32_t sizeX, std::uint32_t sizeY, const std::wstring& type,
                                 int keyGround, const std::vector<int>& exits, const std::wstring& tile)
    {
        const std::uint32_t w = 4 * sizeX + 1;
        const std::uint32_t h = 4 * sizeY + 1;
        std::wstring t = L"version 22\r\n" + std::to_wstring(dictionary.size());
        for (const std::wstring& name : dictionary)
            t += L" \"" + name + L"\"";
        t += L"\r\n5 5 1\r\n" + std::to_wstring(sizeX) + L" " + std::to_wstring(sizeY) + L"\r\n\"" + type + L"\" 0 0\r\n";
        const std::wstring g = std::to_wstring(keyGround);
        t += L"k " + std::to_wstring(w) + L" " + std::to_wstring(h) + L" 0 0 0 0 0 0 0 0 0 0 0 0 " + g + L" " + g + L" " + g + L" " + g +
             L" 0 0 0 0 0 0\r\n";
        for (const int exit : exits)
            t += std::to_wstring(exit) + L" 0 ";
        t += L"\r\n1 2 2 0 \"default\" 0 0 0 0 0 0 0 0 0\r\n";
        for (std::uint32_t i = 0; i < w * h; ++i)
            t += tile;
        t += L"0\r\n0\r\n0\r\n";
        return t;
    }
}
