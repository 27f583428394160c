#pragma once
// The integer scroll model of scroll bars: a range, the page that is visible at once, the number of
// positions visible at the end (page extent) and the step of one arrow press or wheel notch. Every
// operation that moves the position clamps it: below the minimum, or when everything fits, to the
// minimum; past the last page to maximum - page extent.

#include <cstdint>

namespace UI::Controls::Standard
{
    // Raised on every scroll change: delta is the position before minus the position after.
    struct ScrollEventArgs
    {
        bool handled = false;
        std::int32_t delta = 0;
    };

    struct ScrollModel
    {
        std::int32_t position = 0;
        std::int32_t increment = 0;
        std::int32_t page = 1;
        std::int32_t pageExtent = 1;
        std::int32_t minimum = 0;
        std::int32_t maximum = 1;

        // Wide arithmetic: no sum of 32-bit values here may overflow.
        std::int32_t Clamp(std::int64_t p) const;
        bool EverythingFits() const { return std::int64_t(maximum) - minimum <= page; }
        void SetPosition(std::int64_t p) { position = Clamp(p); }
        // pageExtent 0 means the page.
        void SetPageSize(std::int32_t newPage, std::int32_t newPageExtent = 0);
        void SetRange(std::int32_t newMinimum, std::int32_t newMaximum);
        // Moves by increment x steps; returns the delta (old - new, 0 when nothing moved).
        std::int32_t ScrollBy(std::int32_t steps);
        // Brings an index into view (an index at or past the maximum, or negative, means the last);
        // no clamping. Returns the delta.
        std::int32_t ScrollIntoView(std::int32_t index);
    };
}
