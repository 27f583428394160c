#pragma once
#include <cstdint>

namespace Utility
{
    // An integer point of the grid and world code.
    struct Point
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };

    // An integer rectangle; right and bottom are exclusive when cells are iterated.
    struct Rect
    {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
}
