#pragma once
// Fixed calendar moments of the open-beta schedule, computed in UTC whatever the local time zone,
// and the split of a duration into days, hours, minutes and seconds for countdowns.

#include <cstdint>

namespace Utility
{
    // Seconds since 1970-01-01 00:00:00 UTC of January `day`, 2013, at `hour`:00:00 UTC. Hours and
    // days outside their ranges carry into the neighbouring days (hour -3 of day 4 is
    // 2013-01-03 21:00:00).
    std::int64_t MakeUtcTime(int hour, int day);

    struct Duration
    {
        std::uint32_t days = 0;
        std::uint32_t hours = 0;   // below 24
        std::uint32_t minutes = 0; // below 60
        std::uint32_t seconds = 0; // below 60
    };
    Duration SplitDuration(std::uint32_t seconds);
}
