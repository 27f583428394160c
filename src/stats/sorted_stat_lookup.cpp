/*
 * Moves a stat list to and from a network stream. Write sends the pairs in stored order, which is
 * sorted by stat, so Read can normally take a received list over whole and rebuilds it pair by
 * pair only when it breaks the list's rules.
 */
#include "stats/sorted_stat_lookup.h"

#include <algorithm>
#include <cstdint>

#include "network/packet.h"
#include "network/tcp_stream.h"

namespace Stats
{
    void SortedStatLookup::Write(Network::TcpStream& stream) const
    {
        Network::WriteU16(stream, static_cast<std::uint16_t>(pairs_.size()));
        for (const StatPair& pair : pairs_)
        {
            Network::WriteU16(stream, static_cast<std::uint16_t>(pair.stat));
            Network::WriteI32(stream, pair.value);
        }
    }

    void SortedStatLookup::Read(Network::TcpStream& stream)
    {
        std::uint16_t count = 0;
        Network::ReadU16(stream, count);
        if (stream.IsUnderflow())
            return;
        // Never sized from the count: pairs are taken as they arrive.
        StatPairList received;
        for (std::uint16_t i = 0; i < count; ++i)
        {
            std::uint16_t stat = 0;
            std::int32_t value = 0;
            Network::ReadU16(stream, stat);
            Network::ReadI32(stream, value);
            if (stream.IsUnderflow())
                return;
            received.push_back({stat, value});
        }
        // Comparing with >= catches repeats as well as disorder: stats 3, 7, 7 fail at the second
        // 7.
        const bool wellFormed = std::adjacent_find(received.begin(), received.end(), [](const StatPair& a, const StatPair& b) {
                                    return a.stat >= b.stat;
                                }) == received.end() &&
                                std::none_of(received.begin(), received.end(), [](const StatPair& p) { return p.value == 0; });
        if (wellFormed)
        {
            pairs_ = std::move(received);
            return;
        }
        // Later pairs win: (5, 10) followed by (5, 0) leaves no pair for stat 5.
        pairs_.clear();
        for (const StatPair& pair : received)
            SetStatValue(pair.stat, pair.value);
    }
}
