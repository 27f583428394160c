#pragma once
// What an instance server sends a client that has just entered: the area (message 10), the
// player's creation record (0xF0) and the message naming it as the local player (12). The login
// peer program serves it to a person; the tests enter the same way.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Peers
{
    struct SampleArea
    {
        // The sample content's first area, "harbour", with a fixed seed.
        std::uint32_t areaHash = 0x1001;
        std::uint32_t seed = 42;
        // The player's object type (a Characters row of the sample content), id and Player state.
        std::wstring playerType = L"Metadata/Characters/Str/Str";
        std::uint32_t playerId = 1000;
        std::wstring playerName = L"Wavecutter";
        std::uint8_t characterClass = 1;
        std::uint32_t experience = 0;
        // Where the player stands, in sub-tiles: the middle of the harbour's 17 x 13 tiles, open ground.
        std::int32_t x = 195;
        std::int32_t y = 150;
    };

    // The hash an object type path goes by on the wire: MurmurHash2 (seed 0) of the low byte of
    // each UTF-16 unit.
    std::uint32_t ObjectTypeHash(std::wstring_view path);

    // Messages 10, 0xF0 and 12 in order. The creation record carries, in the order the sample
    // character type lists them, Positioned, Stats, Life, Animated, Pathfinding, Inventories, Actor
    // and Player.
    std::vector<std::vector<std::uint8_t>> SampleAreaEntry(const SampleArea& area);
}
