/*
 * Returns seconds from a replaceable source held in a function-local static, which is built on
 * first use, and falls back to the steady clock while that source is empty.
 */
#include "ui/framework_clock.h"

#include <chrono>

namespace UI
{
    namespace
    {
        std::function<double()>& Source()
        {
            static std::function<double()> source;
            return source;
        }
    }

    double GetFrameworkTime()
    {
        if (const auto& source = Source())
            return source();
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void SetFrameworkClock(std::function<double()> clock) { Source() = std::move(clock); }
}
