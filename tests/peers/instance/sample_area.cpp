#include "sample_area.h"

#include <bit>

#include "instance_server.h"

namespace Peers
{
    std::uint32_t ObjectTypeHash(std::wstring_view path)
    {
        // MurmurHash2 written out here rather than shared, so that the peer checks the client's.
        constexpr std::uint32_t m = 0x5bd1e995;
        std::uint32_t h = static_cast<std::uint32_t>(path.size());
        std::size_t i = 0;
        auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(path[at]) & 0xFF; };
        for (; i + 4 <= path.size(); i += 4)
        {
            std::uint32_t k = byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24;
            k *= m;
            k ^= k >> 24;
            k *= m;
            h = h * m ^ k;
        }
        switch (path.size() - i)
        {
        case 3: h ^= byte(i + 2) << 16; [[fallthrough]];
        case 2: h ^= byte(i + 1) << 8; [[fallthrough]];
        case 1:
            h ^= byte(i);
            h *= m;
            break;
        default: break;
        }
        h ^= h >> 13;
        h *= m;
        return h ^ h >> 15;
    }

    std::vector<std::vector<std::uint8_t>> SampleAreaEntry(const SampleArea& area)
    {
        std::vector<std::vector<std::uint8_t>> out;
        // Area hash, instance text, seed, an unused byte, four flag bytes (no timed logout), no
        // preloaded types, no stats.
        out.push_back(InstanceWriter(10).U32(area.areaHash).String(L"sample").U32(area.seed).U8(0).Raw(std::vector<std::uint8_t>{0, 0, 0, 0}).U16(0).U16(0));

        InstanceWriter record(0xF0);
        record.U32(ObjectTypeHash(area.playerType)).U32(area.playerId).U8(0);
        // Positioned: sub-tile, rotation, flag word (least significant byte first), scale.
        record.U32(static_cast<std::uint32_t>(area.x)).U32(static_cast<std::uint32_t>(area.y)).U32(0).Raw(std::vector<std::uint8_t>{0, 0, 0, 0});
        record.U32(std::bit_cast<std::uint32_t>(1.0f));
        // Stats: maximum life 100.
        record.U16(1).U16(248).U32(100);
        // Life: no buffs, three pools, then a float and the alive flag.
        record.U32(0).U32(100).U32(0).U8(0).U32(0).U32(0).U8(0).U32(0).U32(0).U8(0).U32(0).U8(1);
        // Animated, Pathfinding, Inventories: nothing beyond the type's.
        record.U8(0).U8(0);
        record.U8(0x80).U8(0).U8(0).U8(0).U8(1);
        // Player: name, class, experience, difficulty, three sets of quest flags, washed up, last value.
        record.String(area.playerName).U8(area.characterClass).U32(area.experience).U32(1);
        record.Raw(std::vector<std::uint8_t>(192, 0));
        record.U8(0).U32(0);
        out.push_back(record.bytes);

        // The local player: its id, no stash tabs, no status message, player value, weapon set, flag.
        out.push_back(InstanceWriter(12).U32(area.playerId).U16(0).String(L"").U32(0).U8(0).U8(0));
        return out;
    }
}
