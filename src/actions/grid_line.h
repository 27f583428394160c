#pragma once
// The ordered walk along a grid line that the skills' searches and spot tests share: every sub-tile
// of the Bresenham line from one point to another, both ends included, in order from the first.
// TileMap::WalkLine answers only whether a whole line is passable; the skills that stop at the
// first sub-tile that fails, or look around each sub-tile, walk with this one.

#include <cstdint>
#include <cstdlib>

#include "utility/geometry.h"

namespace Actions
{
    // Calls visit(point) for each sub-tile until it answers false; true when the walk reached `to`.
    // In 64 bits: the ends may be a server's points anywhere in the 32-bit range. Every caller stops
    // at a sub-tile off the map (its pathing value is 0) or walks a line of bounded length.
    template <typename F>
    bool WalkGridLine(Utility::Point from, Utility::Point to, F&& visit)
    {
        std::int64_t x = from.x, y = from.y;
        const std::int64_t ex = to.x, ey = to.y;
        const std::int64_t dx = std::llabs(ex - x), dy = -std::llabs(ey - y), sx = x < ex ? 1 : -1, sy = y < ey ? 1 : -1;
        std::int64_t error = dx + dy;
        for (;;)
        {
            if (!visit(Utility::Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}))
                return false;
            if (x == ex && y == ey)
                return true;
            const std::int64_t twice = 2 * error;
            if (twice >= dy)
            {
                error += dy;
                x += sx;
            }
            if (twice <= dx)
            {
                error += dx;
                y += sy;
            }
        }
    }

    // The cell rectangle [(x - r) / 23, (x + r) / 23 + 1) around a sub-tile, each bound kept in a
    // range the tile map clamps.
    inline Utility::Rect CellsAround(Utility::Point p, std::int64_t r)
    {
        const auto bound = [](std::int64_t v) { return static_cast<std::int32_t>(v < -1 ? -1 : (v > (1 << 24) ? (1 << 24) : v)); };
        return {bound((p.x - r) / 23), bound((p.y - r) / 23), bound((p.x + r) / 23 + 1), bound((p.y + r) / 23 + 1)};
    }

    // The larger of |dx| and |dy| between two sub-tiles.
    inline std::int64_t Chebyshev(Utility::Point a, Utility::Point b)
    {
        const std::int64_t dx = std::llabs(static_cast<std::int64_t>(a.x) - b.x), dy = std::llabs(static_cast<std::int64_t>(a.y) - b.y);
        return dx > dy ? dx : dy;
    }

    // The point at Manhattan distance `length` from `from` towards `towards` (k = (length x ax +
    // (ax + ay) / 2) / (ax + ay) along x, the rest along y); `from` itself when the two are equal.
    inline Utility::Point ManhattanEnd(Utility::Point from, Utility::Point towards, std::int64_t length)
    {
        const std::int64_t dx = static_cast<std::int64_t>(towards.x) - from.x, dy = static_cast<std::int64_t>(towards.y) - from.y;
        const std::int64_t ax = std::llabs(dx), ay = std::llabs(dy);
        if (ax + ay == 0)
            return from;
        const std::int64_t k = (length * ax + (ax + ay) / 2) / (ax + ay);
        const auto narrow = [](std::int64_t v) { return static_cast<std::int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)); };
        return {narrow(from.x + (dx < 0 ? -k : k)), narrow(from.y + (dy < 0 ? -(length - k) : length - k))};
    }
}
