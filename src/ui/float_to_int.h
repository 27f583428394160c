#pragma once
// Float to integer conversions for the whole UI. A float outside the integer's range (a layout
// size of 1e10, the NaN of 0/0 in a layout expression) has no defined conversion in C++, so no
// UI code casts a float to an integer itself: it says which of these behaviours it means.

#include <cmath>
#include <cstdint>
#include <limits>

namespace UI
{
    // Toward zero, held to [low, high]; NaN gives 0.
    constexpr std::int32_t TruncateClamped(double value, std::int32_t low = std::numeric_limits<std::int32_t>::min(),
                                           std::int32_t high = std::numeric_limits<std::int32_t>::max())
    {
        if (!(value == value))
            return 0;
        if (value <= double(low))
            return low;
        if (value >= double(high))
            return high;
        return static_cast<std::int32_t>(value);
    }

    // Pixel coordinates are held well inside the 32-bit range, so that sums and differences of two
    // of them (widths, offsets) cannot overflow either.
    inline constexpr std::int32_t kPixelLimit = 1000000000;
    constexpr std::int32_t TruncatePixel(double value) { return TruncateClamped(value, -kPixelLimit, kPixelLimit); }

    // Toward zero, kept to the low 32 bits as the layout language's colours and image rectangles
    // want it; what is not finite gives 0.
    inline std::uint32_t TruncateWrapped(double value)
    {
        // Every finite double in this range converts exactly to 64 bits, whose low half is the
        // result; only the rest (or what is not finite) needs the slow path.
        if (value > -9.2e18 && value < 9.2e18)
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
        if (!std::isfinite(value))
            return 0;
        double wrapped = std::fmod(std::trunc(value), 4294967296.0);
        if (wrapped < 0)
            wrapped += 4294967296.0;
        return static_cast<std::uint32_t>(wrapped);
    }
}
