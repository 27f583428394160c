/*
 * Plain arithmetic on UTC calendar values and second counts, with no state.
 */
#include "utility/utc_time.h"

#include <chrono>

namespace Utility
{
    std::int64_t MakeUtcTime(int hour, int day)
    {
        using namespace std::chrono;
        const sys_days firstOfJanuary{year{2013} / January / 1};
        // Day 4 at hour -3 adds 72 - 3 = 69 hours.
        const auto moment = firstOfJanuary + days{static_cast<std::int64_t>(day) - 1} + hours{hour};
        return duration_cast<seconds>(moment.time_since_epoch()).count();
    }

    Duration SplitDuration(std::uint32_t seconds)
    {
        Duration split;
        // 90061 seconds give 1 day, 1 hour, 1 minute, 1 second.
        split.seconds = seconds % 60;
        split.minutes = (seconds / 60) % 60;
        split.hours = (seconds / 3600) % 24;
        split.days = seconds / 86400;
        return split;
    }
}
