#pragma once
// An integer rectangle of the list controls' areas and rows; "inside" includes the left and top
// edges only.

#include <cstdint>

namespace UI::Controls::Standard
{
    struct IntRect
    {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        bool Contains(std::int32_t x, std::int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
        std::int32_t Width() const { return right - left; }
        std::int32_t Height() const { return bottom - top; }
        friend bool operator==(const IntRect&, const IntRect&) = default;
    };
}
