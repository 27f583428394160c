/*
 * Reads the system clock for time stamps and the steady clock for intervals.
 */
#include "utility/clock.h"

#include <chrono>

namespace Utility
{
    std::int64_t GetUnixTime()
    {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }

    std::int64_t GetMilliseconds()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    std::uint32_t GetTickCount()
    {
        // Keeps the low 32 bits, so 4294967301 becomes 5; unsigned subtraction still gives
        // intervals across one wrap.
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(GetMilliseconds()));
    }
}
