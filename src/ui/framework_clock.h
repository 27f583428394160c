#pragma once
// The frame loop's clock in seconds, which auto-repeating controls time their steps by. It is the
// monotonic clock unless a test or a tool sets its own source.

#include <functional>

namespace UI
{
    double GetFrameworkTime();
    // An empty function restores the monotonic clock.
    void SetFrameworkClock(std::function<double()> clock);
}
