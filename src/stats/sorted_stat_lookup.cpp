#include "stats/sorted_stat_lookup.h"

#include <algorithm>
#include <cstdint>

#include "network/packet.h"
#include "network/tcp_stream.h"

namespace Stats
{
    namespace
    {
        auto LowerBound(const std::vector<StatPair>& pairs, int stat)
        {
            return std::lower_bound(pairs.begin(), pairs.end(), stat,
                                    [](const StatPair& pair, int value) { return pair.stat < value; });
        }
    }

    int SortedStatLookup::GetStatValue(int stat) const
    {
        const auto it = LowerBound(pairs_, stat);
        return it != pairs_.end() && it->stat == stat ? it->value : 0;
    }

    void SortedStatLookup::SetStatValue(int stat, int value)
    {
        const auto found = LowerBound(pairs_, stat);
        const auto position = found - pairs_.begin();
        if (found != pairs_.end() && found->stat == stat)
        {
            if (value != 0)
                pairs_[static_cast<std::size_t>(position)].value = value;
            else
                pairs_.erase(pairs_.begin() + position);
            return;
        }
        if (value == 0)
            return;
        pairs_.push_back({stat, value});
        std::rotate(pairs_.begin() + position, pairs_.end() - 1, pairs_.end());
    }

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
        std::vector<StatPair> received;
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
        const bool wellFormed = std::adjacent_find(received.begin(), received.end(), [](const StatPair& a, const StatPair& b) {
                                    return a.stat >= b.stat;
                                }) == received.end() &&
                                std::none_of(received.begin(), received.end(), [](const StatPair& p) { return p.value == 0; });
        if (wellFormed)
        {
            pairs_ = std::move(received);
            return;
        }
        pairs_.clear();
        for (const StatPair& pair : received)
            SetStatValue(pair.stat, pair.value);
    }
}
