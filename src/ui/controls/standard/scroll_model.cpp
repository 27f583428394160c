/*
 * Works out scroll positions in 64 bits and narrows them only at the end. Changes of range, page
 * or step pass through Clamp, while ScrollIntoView picks its position directly from the page
 * sizes.
 */
#include "ui/controls/standard/scroll_model.h"

namespace UI::Controls::Standard
{
    namespace
    {
        std::int32_t Narrow(std::int64_t value)
        {
            if (value > INT32_MAX)
                return INT32_MAX;
            if (value < INT32_MIN)
                return INT32_MIN;
            return static_cast<std::int32_t>(value);
        }
    }

    std::int32_t ScrollModel::Clamp(std::int64_t p) const
    {
        if (p < minimum || EverythingFits())
            return minimum;
        // With a range of 0 to 10 and a page extent of 3, asking for 9 gives 7, the first position
        // of the last page.
        if (p + pageExtent > maximum)
            return Narrow(std::int64_t(maximum) - pageExtent);
        return static_cast<std::int32_t>(p);
    }

    void ScrollModel::SetPageSize(std::int32_t newPage, std::int32_t newPageExtent)
    {
        page = newPage;
        pageExtent = newPageExtent != 0 ? newPageExtent : newPage;
        // A larger page can leave the old position past the new end, so it is clamped again.
        position = Clamp(position);
    }

    void ScrollModel::SetRange(std::int32_t newMinimum, std::int32_t newMaximum)
    {
        minimum = newMinimum;
        maximum = newMaximum;
        position = Clamp(position);
    }

    std::int32_t ScrollModel::ScrollBy(std::int32_t steps)
    {
        const std::int32_t old = position;
        position = Clamp(std::int64_t(position) + std::int64_t(increment) * steps);
        return Narrow(std::int64_t(old) - position);
    }

    std::int32_t ScrollModel::ScrollIntoView(std::int32_t index)
    {
        const std::int32_t old = position;
        std::int64_t target = index;
        if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(maximum))
            target = std::int64_t(maximum) - 1;
        // Near the end the page extent counts instead of the page. With maximum 10, page 4, extent
        // 2 and position 0, index 5 moves to 5 - 4 + 1 = 2, and index 9 moves to 9 - 2 + 1 = 8.
        const std::int64_t visible = target < std::int64_t(maximum) - pageExtent ? page : pageExtent;
        if (position > target)
            position = Narrow(target);
        else if (position + visible <= target)
            position = Narrow(target - visible + 1);
        return Narrow(std::int64_t(old) - position);
    }
}
