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
        // One test for the common case, which NaN fails.
        if (value > double(low) && value < double(high)) [[likely]]
            return static_cast<std::int32_t>(value);
        if (!(value == value))
            return 0;
        return value <= double(low) ? low : high;
    }

    // Pixel coordinates are held well inside the 32-bit range, so that sums and differences of two
    // of them (widths, offsets) cannot overflow either.
    inline constexpr std::int32_t kPixelLimit = 1000000000;
    constexpr std::int32_t TruncatePixel(double value) { return TruncateClamped(value, -kPixelLimit, kPixelLimit); }

    // TruncateWrapped's rare case, out of line so that the common one stays small enough to inline
    // into the colour and drawing loops.
    [[gnu::cold, gnu::noinline]] inline std::uint32_t TruncateWrappedFar(double value)
    {
        if (!std::isfinite(value))
            return 0;
        double wrapped = std::fmod(std::trunc(value), 4294967296.0);
        if (wrapped < 0)
            wrapped += 4294967296.0;
        return static_cast<std::uint32_t>(wrapped);
    }

    // Toward zero, kept to the low 32 bits as the layout language's colours and image rectangles
    // want it; what is not finite gives 0.
    inline std::uint32_t TruncateWrapped(double value)
    {
        // Every finite double in this range converts exactly to 64 bits, whose low half is the
        // result; only the rest (or what is not finite) needs the slow path.
        if (value > -9.2e18 && value < 9.2e18) [[likely]]
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
        return TruncateWrappedFar(value);
    }

    // The same for a float, with no rare case: a float of 2^63 or more in size is a multiple of
    // 2^40, whose low 32 bits are 0 (and so is what is not finite).
    inline std::uint32_t TruncateWrapped(float value)
    {
        return value > -9.2e18f && value < 9.2e18f ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value))) : 0;
    }
}
