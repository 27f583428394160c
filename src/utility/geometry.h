#pragma once
// Integer points and rectangles, grid distances, the deterministic edge hashes of terrain
// generation and the eight grid orientations. Results that the server also computes keep its
// 32-bit arithmetic; it is done in unsigned form so that no input is undefined behaviour.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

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

    // A point with float coordinates, as orientations transform them.
    struct FloatPoint
    {
        float x = 0.0f;
        float y = 0.0f;
        friend bool operator==(const FloatPoint&, const FloatPoint&) = default;
    };

    // r becomes the intersection of r and s (it may come out empty or inverted).
    void IntersectRect(Rect& r, const Rect& s);
    void IntersectRects(const Rect& r, const Rect& s, Rect& out);

    // (min(r.right, max(r.left, s.left)), min(r.bottom, max(r.top, s.top))).
    Point ClampCornerToRect(const Rect& r, const Rect& s);

    // Walks the cells of a rectangle row by row: (left, top), (left + 1, top) ... (right - 1, top),
    // (left, top + 1) ... The end is (left, bottom). A rectangle without cells (right <= left or
    // bottom <= top) begins at its end.
    struct RectCellIterator
    {
        Rect rect;
        std::int32_t x = 0;
        std::int32_t y = 0;

        static RectCellIterator Begin(const Rect& r);
        static RectCellIterator End(const Rect& r);

        Point operator*() const { return {x, y}; }
        RectCellIterator& operator++();
        friend bool operator==(const RectCellIterator& a, const RectCellIterator& b) { return a.x == b.x && a.y == b.y; }
    };

    // for (Point cell : RectCells(r)) ...
    struct RectCells
    {
        Rect rect;
        RectCellIterator begin() const { return RectCellIterator::Begin(rect); }
        RectCellIterator end() const { return RectCellIterator::End(rect); }
    };

    // Grid gap between square footprints of half sizes a and b centred at p and q:
    // max(0, |dx| - (a + b) - 1) + max(0, |dy| - (a + b) - 1), in 32-bit wrapping arithmetic.
    std::int32_t GetFootprintGap(Point p, Point q, std::int32_t a, std::int32_t b);

    // Squared distance from q to the segment ab; nearest receives the nearest point of the segment
    // (rounded). Inside the segment the value is the squared perpendicular distance.
    float GetSegmentPointDistanceSquared(Point a, Point b, Point q, Point& nearest);

    // Angle in radians between two integer vectors (NaN when either is the zero vector).
    float AngleBetween(Point a, Point b);

    // 0, 1 or 2 for a cell side (0 and 2 opposite, 1 and 3 opposite); a cell's side 1 and its right
    // neighbour's side 3 give v and 2 - v, likewise side 2 and the lower neighbour's side 0.
    std::uint32_t HashEdgeVariant(std::uint32_t x, std::uint32_t y, std::uint32_t side);

    // Offset along a cell side of size d from the cell corner (x, y): d / 2, d + d / 2 or 2d + d / 2,
    // agreeing between neighbours as HashEdgeVariant does.
    std::uint32_t HashEdgePoint(std::uint32_t x, std::uint32_t y, std::uint32_t side, std::uint32_t d);

    // Floor of the square root, for every 32-bit value.
    std::uint32_t IntegerSquareRoot(std::uint32_t v);

    // Floor of a float; magnitudes of 2^23 or more (already integers), infinities and NaN are
    // returned unchanged.
    float Floor(float f);

    // Orientation names "I", "R90", "R180", "R270", "F", "FR90", "FR180", "FR270" are 0 to 7;
    // anything else (names are case-sensitive) gives InvalidOrientation.
    inline constexpr std::uint32_t InvalidOrientation = 8;
    std::uint32_t ParseOrientation(std::wstring_view name);

    // p transformed by an orientation inside a width x height grid. An orientation past 7 leaves p
    // as it is.
    FloatPoint OrientPoint(FloatPoint p, std::uint32_t orientation, std::int32_t width, std::int32_t height);

    // "(x, y)"
    std::wstring PointToString(Point p);
    std::wostream& operator<<(std::wostream& out, Point p);

    // Minutes, ':' and two-digit seconds: 65 gives "1:05", 3600 gives "60:00".
    std::wstring FormatMinutesSeconds(std::uint32_t seconds);
}
