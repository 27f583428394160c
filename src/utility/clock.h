#pragma once
// Wall-clock time for time stamps, and a monotonic clock for every counter and timer.

#include <cstdint>

namespace Utility
{
    // Seconds since 1970 (UTC).
    std::int64_t GetUnixTime();

    // Milliseconds of the monotonic clock; only differences are meaningful.
    std::int64_t GetMilliseconds();

    // The monotonic milliseconds cut to 32 bits, as log lines carry them; wraps after ~49 days.
    std::uint32_t GetTickCount();
}
