#include "skills/random_between.h"

#include <cmath>

namespace Utility
{
    std::int32_t RandomBetween(std::int32_t low, std::int32_t high, std::mt19937& generator)
    {
        const std::uint32_t draw = static_cast<std::uint32_t>(generator());
        // Double precision holds every 32-bit draw and span exactly; the span may exceed 2^31.
        const double span = static_cast<double>(high) - static_cast<double>(low) + 1.0;
        const double value = static_cast<double>(low) + static_cast<double>(draw) * (1.0 / 4294967296.0) * span;
        if (value >= static_cast<double>(high))
            return high;
        return static_cast<std::int32_t>(std::trunc(value));
    }
}
