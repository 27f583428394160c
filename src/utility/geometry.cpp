/*
 * Computes distances, gaps, angles, edge hashes and orientation transforms for grid points and
 * rectangles, and formats points and times as text. Signed coordinates pass through U, wrap modulo
 * 2^32 there and come back through S, so an overflow gives a defined value where plain int
 * arithmetic would not. The distance and angle code then moves to float for its divisions and
 * roots, and ToInt brings rounded coordinates back to int. No state is kept between calls, so
 * their order does not matter.
 */
#include "utility/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>

namespace Utility
{
    namespace
    {
        // 32-bit two's-complement arithmetic as the server does it, without signed overflow.
        std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
        std::int32_t S(std::uint32_t v) { return static_cast<std::int32_t>(v); }
        std::int32_t Sub(std::int32_t a, std::int32_t b) { return S(U(a) - U(b)); }
        std::int32_t Mul(std::int32_t a, std::int32_t b) { return S(U(a) * U(b)); }

        // A negative difference still squares correctly in unsigned form: -3 is 2^32 - 3, whose
        // square wraps to 9. A sum of 2^32 or more wraps as well.
        std::uint32_t DistanceSquared(Point p, Point q)
        {
            const std::uint32_t dx = U(p.x) - U(q.x);
            const std::uint32_t dy = U(p.y) - U(q.y);
            return dx * dx + dy * dy;
        }

        // Float to int without undefined behaviour for values outside the int range.
        std::int32_t ToInt(float f)
        {
            // Both range tests are negated so that NaN, which fails every comparison, returns
            // INT32_MIN here and does not reach the cast.
            if (!(f > -2147483648.0f))
                return INT32_MIN;
            if (!(f < 2147483648.0f))
                return INT32_MAX;
            return static_cast<std::int32_t>(f);
        }

        std::int32_t WrappedGap(std::int32_t p, std::int32_t q, std::uint32_t d)
        {
            std::uint32_t delta = U(p) - U(q);
            if (S(delta) < 0)
                delta = 0u - delta;
            // With p = 10, q = 3 and d = 2, delta is 7 and the gap 4. The signed reading turns
            // touching or overlapping footprints negative, and the next line makes them 0.
            const std::int32_t gap = S(delta - d - 1u);
            return gap > 0 ? gap : 0;
        }
    }

    void IntersectRect(Rect& r, const Rect& s)
    {
        r.left = std::max(r.left, s.left);
        r.top = std::max(r.top, s.top);
        r.right = std::min(r.right, s.right);
        r.bottom = std::min(r.bottom, s.bottom);
    }

    void IntersectRects(const Rect& r, const Rect& s, Rect& out)
    {
        // out may be the same object as r but not as s, which this copy would overwrite before it
        // is read.
        out = r;
        IntersectRect(out, s);
    }

    Point ClampCornerToRect(const Rect& r, const Rect& s)
    {
        // The min is applied last, so right and bottom win when r is inverted. The result can lie
        // on those exclusive edges, outside the cells of r.
        return {std::min(r.right, std::max(r.left, s.left)), std::min(r.bottom, std::max(r.top, s.top))};
    }

    RectCellIterator RectCellIterator::Begin(const Rect& r)
    {
        // An inverted rectangle counts as empty: stepping x towards a right edge it never meets
        // would not end.
        if (r.right <= r.left || r.bottom <= r.top)
            return End(r);
        return {r, r.left, r.top};
    }

    RectCellIterator RectCellIterator::End(const Rect& r) { return {r, r.left, r.bottom}; }

    RectCellIterator& RectCellIterator::operator++()
    {
        // After the last cell (right - 1, bottom - 1) this wraps to (left, bottom), exactly the
        // position End builds, which is what stops a loop.
        if (++x >= rect.right)
        {
            x = rect.left;
            ++y;
        }
        return *this;
    }

    std::int32_t GetFootprintGap(Point p, Point q, std::int32_t a, std::int32_t b)
    {
        const std::uint32_t d = U(a) + U(b);
        return S(U(WrappedGap(p.x, q.x, d)) + U(WrappedGap(p.y, q.y, d)));
    }

    float GetSegmentPointDistanceSquared(Point a, Point b, Point q, Point& nearest)
    {
        // Projects q on the line with b as origin: t is 0 at b and 1 at a. Vertical segments, and
        // a equal to b, take the path below, so a segment of no length does not reach the
        // division.
        if (a.x != b.x)
        {
            const std::int32_t abx = Sub(a.x, b.x);
            const std::int32_t aby = Sub(a.y, b.y);
            const std::int32_t qbx = Sub(q.x, b.x);
            const std::int32_t qby = Sub(q.y, b.y);
            const std::int32_t dot = S(U(Mul(abx, qbx)) + U(Mul(aby, qby)));
            const std::int32_t lengthSquared = S(U(Mul(abx, abx)) + U(Mul(aby, aby)));
            const float t = static_cast<float>(dot) / static_cast<float>(lengthSquared);
            if (t <= 0.0f)
            {
                nearest = b;
                return static_cast<float>(DistanceSquared(q, b));
            }
            if (t >= 1.0f)
            {
                nearest = a;
                return static_cast<float>(DistanceSquared(q, a));
            }
            // Adding 0.5 before the floor rounds halves upwards: 2.5 gives 3 and -2.5 gives -2.
            nearest.x = ToInt(std::floor(static_cast<float>(b.x) + t * static_cast<float>(abx) + 0.5f));
            nearest.y = ToInt(std::floor(static_cast<float>(b.y) + t * static_cast<float>(aby) + 0.5f));
            // c is the cross product of the segment and q - b; its square over the squared length
            // is the squared distance to the exact line, not to the rounded nearest point. For a =
            // (4, 0), b = (0, 0), q = (2, 3), c is -12 and the result 144 / 16 = 9.
            const std::int32_t c = Sub(Mul(Sub(b.x, q.x), Sub(b.y, a.y)), Mul(abx, qby));
            const float cf = static_cast<float>(c);
            return cf * cf / static_cast<float>(lengthSquared);
        }

        // Ordering the ends by y lets two comparisons clamp q. When a equals b, low and high
        // coincide and one of the two returns below is taken.
        const Point low = a.y <= b.y ? a : b;
        const Point high = a.y <= b.y ? b : a;
        if (q.y < low.y)
        {
            nearest = low;
            return static_cast<float>(DistanceSquared(q, low));
        }
        if (q.y >= high.y)
        {
            nearest = high;
            return static_cast<float>(DistanceSquared(q, high));
        }
        nearest = {a.x, q.y};
        const std::uint32_t dx = U(q.x) - U(a.x);
        return static_cast<float>(dx * dx);
    }

    float AngleBetween(Point a, Point b)
    {
        const std::uint32_t lengthA = DistanceSquared(a, {});
        const std::uint32_t lengthB = DistanceSquared(b, {});
        const std::uint32_t lengthD = DistanceSquared(b, a);
        // By the law of cosines this is twice the dot product, hence the 2 in the divisor below.
        // (1, 0) and (0, 1) give 1 + 1 - 2 = 0, a right angle.
        const std::int32_t numerator = S(lengthA + lengthB - lengthD);
        // Each squared length is rounded to single precision before the product, as the server
        // computes it; an exact product rounded once differs in the last bits.
        const float product = static_cast<float>(lengthA) * static_cast<float>(lengthB);
        return std::acos(static_cast<float>(numerator) / (2.0f * std::sqrt(product)));
    }

    std::uint32_t HashEdgeVariant(std::uint32_t x, std::uint32_t y, std::uint32_t side)
    {
        switch (side)
        {
        case 0:
        case 3: return (side * 4259u + y * 1979u + x * 823u) % 3u;
        // Sides 1 and 2 are derived from the neighbour's side 3 or 0, so the recursion is one call
        // deep. Cell (2, 0) has 14423 % 3 = 2 on side 3, so cell (1, 0) gets 0 on side 1.
        case 1: return 2u - HashEdgeVariant(x + 1u, y, 3);
        case 2: return 2u - HashEdgeVariant(x, y + 1u, 0);
        default: return 0;
        }
    }

    std::uint32_t HashEdgePoint(std::uint32_t x, std::uint32_t y, std::uint32_t side, std::uint32_t d)
    {
        const auto h = [](std::uint32_t hx, std::uint32_t hy, std::uint32_t s) {
            return ((s * 4259u + hy * 1979u + hx * 823u) % 13u) % 3u;
        };
        switch (side)
        {
        // Here x and y are corner coordinates, so the neighbour lies d further on, not 1. Mirrored
        // offsets add up to 3d for even d: with d = 4, 2 pairs with 10 and 6 with itself.
        case 1: return (2u - h(x + d, y, 3)) * d + d / 2u;
        case 2: return (2u - h(x, y + d, 0)) * d + d / 2u;
        default: return h(x, y, side) * d + d / 2u;
        }
    }

    std::uint32_t IntegerSquareRoot(std::uint32_t v)
    {
        std::uint32_t root = 0;
        for (int bit = 15; bit >= 0; --bit)
        {
            // Tries each bit from the top and keeps it while the square still fits in v: for 10,
            // bit 2 fails (16), then 2 (4) and 3 (9) are kept. Starting at bit 15 holds the
            // candidate to 65535, whose square fits in 32 bits.
            const std::uint32_t candidate = root | (1u << bit);
            if (candidate * candidate <= v)
                root = candidate;
        }
        return root;
    }

    float Floor(float f)
    {
        constexpr float twoTo23 = 8388608.0f;
        if (!(std::fabs(f) < twoTo23))
            return f;
        const float s = std::copysign(twoTo23, f);
        // Floats from 2^23 up to 2^24 are spaced 1 apart, so the addition rounds away the fraction
        // and the subtraction restores the size. Rounding may go up, which the next step corrects:
        // 2.7 gives 3, then 2. Floating-point options that let the compiler cancel s would break
        // this.
        float r = (f + s) - s;
        if (r > f)
            r -= 1.0f;
        return r;
    }

    namespace
    {
        // The index is the orientation number, so the order must match orientationBits below.
        constexpr std::array<std::wstring_view, 8> orientationNames = {
            L"I", L"R90", L"R180", L"R270", L"F", L"FR90", L"FR180", L"FR270"};

        // Per orientation: swap, the x choice and the y choice.
        struct OrientationBits
        {
            unsigned s, a, c;
        };
        constexpr std::array<OrientationBits, 8> orientationBits = {{
            {0, 1, 1}, {1, 0, 1}, {0, 0, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}};
    }

    std::uint32_t ParseOrientation(std::wstring_view name)
    {
        for (std::uint32_t i = 0; i < orientationNames.size(); ++i)
            if (orientationNames[i] == name)
                return i;
        return InvalidOrientation;
    }

    FloatPoint OrientPoint(FloatPoint p, std::uint32_t orientation, std::int32_t width, std::int32_t height)
    {
        if (orientation >= orientationBits.size())
            return p;
        // Entries 1 and 2 are x mirrored and plain, 3 and 4 are y mirrored and plain; entry 0 is
        // padding that no index below reaches. R90 has bits {1, 0, 1} and picks u[3] and u[2], so
        // (1, 0) in a 4 x 3 grid becomes (2, 1).
        const float u[5] = {p.x, static_cast<float>(width) - p.x - 1.0f, p.x, static_cast<float>(height) - p.y - 1.0f, p.y};
        const OrientationBits& bits = orientationBits[orientation];
        return {u[1 + bits.a + 2 * bits.s], u[1 + bits.c + 2 * (1 - bits.s)]};
    }

    std::wstring PointToString(Point p)
    {
        return L"(" + std::to_wstring(p.x) + L", " + std::to_wstring(p.y) + L")";
    }

    std::wostream& operator<<(std::wostream& out, Point p)
    {
        // The numbers follow the stream's own flags and locale, so a stream set to hex prints
        // differently from PointToString.
        return out << L'(' << p.x << L", " << p.y << L')';
    }

    std::wstring FormatMinutesSeconds(std::uint32_t seconds)
    {
        const std::uint32_t rest = seconds % 60u;
        return std::to_wstring(seconds / 60u) + (rest < 10u ? L":0" : L":") + std::to_wstring(rest);
    }
}
