#pragma once
// Shared pieces of the stats tests: a data pack whose Stats table has a row for every stat index
// (ids "stat_<index>"), a stream fed from a socket, and a listener that records what it hears.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/sample_data.h"
#include "network/stream_pair.h"
#include "network/tcp_stream.h"
#include "stats/stat_lookup.h"

namespace StatsTest
{
    // The sample data with a Stats table of 1242 rows; the stats in `notify` have the notify flag,
    // `ids` renames stats (index → id).
    Data::Testing::DataFiles StatsDataFiles(const std::set<int>& notify = {},
                                            const std::vector<std::pair<int, std::wstring>>& ids = {});

    using StreamPair = Fixtures::StreamPair;

    // Big-endian record builder.
    struct Bytes
    {
        Bytes& u8(std::uint8_t v)
        {
            data.push_back(v);
            return *this;
        }
        Bytes& u16(std::uint16_t v)
        {
            data.push_back(static_cast<std::uint8_t>(v >> 8));
            data.push_back(static_cast<std::uint8_t>(v));
            return *this;
        }
        Bytes& i32(std::int32_t v)
        {
            const auto u = static_cast<std::uint32_t>(v);
            for (int s = 24; s >= 0; s -= 8)
                data.push_back(static_cast<std::uint8_t>(u >> s));
            return *this;
        }
        Bytes& le16(std::uint16_t v)
        {
            data.push_back(static_cast<std::uint8_t>(v));
            data.push_back(static_cast<std::uint8_t>(v >> 8));
            return *this;
        }
        std::vector<std::uint8_t> data;
    };

    // Records (lookup, stat) in the order it is told.
    struct RecordingListener : Game::StatsListener
    {
        void OnStatChanged(const Stats::StatLookup& changed, int stat) override { heard.push_back({&changed, stat}); }
        std::vector<int> Stats() const
        {
            std::vector<int> stats;
            for (const auto& entry : heard)
                stats.push_back(entry.second);
            return stats;
        }
        std::vector<std::pair<const Stats::StatLookup*, int>> heard;
    };
}
