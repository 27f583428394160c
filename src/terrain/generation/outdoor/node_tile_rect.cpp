/*
 * Turns one tile rectangle into pushes on points, in wrapping 32-bit integer arithmetic with
 * truncating division. ForceOn sorts a point into one of nine zones around the rectangle: four
 * corners, four sides and the inside. Side and corner zones share four one-axis forces, while the
 * inside has its own formula that grows out from the node. BorderForce reuses ForceOn by treating
 * the middles of the area's sides as points and reversing the sum, so the tile itself is pushed.
 */
#include "terrain/generation/outdoor/node_tile_rect.h"

#include <limits>

#include "terrain/generation/outdoor/outdoor_arithmetic.h"
#include "tile_map/terrain_generation_error.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        constexpr std::int32_t Reach = 138;  // six cells
        // Compared with squared distances, so the corner tests need no square root.
        constexpr std::int32_t ReachSquared = Reach * Reach;

        // 32-bit wrapping products and sums, as the server's integers behave.
        // Truncating division; a zero divisor ends the attempt instead of faulting.
        std::int32_t ForceDiv(std::int32_t a, std::int32_t b)
        {
            if (b == 0)
                throw CriticalTerrainGenerationError() << L"Node tile force divides by zero";
            // The true quotient, 2^31, does not fit in 32 bits and the division would be undefined
            // in C++. The dividend is what wrapping gives.
            if (a == std::numeric_limits<std::int32_t>::min() && b == -1)
                return a;
            return a / b;
        }
        std::int32_t Square(std::int32_t a) { return Mul(a, a); }
    }

    Utility::Point NodeTileRect::ForceOn(Utility::Point point) const
    {
        const std::int32_t px = point.x;
        const std::int32_t py = point.y;
        const std::int32_t l = left;
        const std::int32_t t = top;
        const std::int32_t r = right;
        const std::int32_t b = bottom;
        // Falls linearly from the bottom edge to zero at Reach. For a tile 46 high hh is 23: on
        // the edge 138 * 23 / 161 gives 19, and 69 units below it 69 * 23 / 161 gives 9.
        const auto down = [&] {
            if (py >= Add(b, Reach))
                return 0;
            const std::int32_t hh = ForceDiv(Sub(b, t), 2);
            return ForceDiv(Mul(Add(Sub(b, py), Reach), hh), Add(hh, Reach));
        };
        // Mirror of down. Here d is negative, so the result is negative (upwards) and the divisor
        // Reach - d is still a sum of two positive sizes.
        const auto up = [&] {
            if (Sub(t, Reach) >= py)
                return 0;
            const std::int32_t d = ForceDiv(Sub(t, b), 2);
            return ForceDiv(Mul(Add(Sub(py, t), Reach), d), Sub(Reach, d));
        };
        const auto leftForce = [&] {
            if (Sub(l, Reach) >= px)
                return 0;
            const std::int32_t c = ForceDiv(Sub(l, r), 2);
            return ForceDiv(Mul(c, Add(Sub(px, l), Reach)), Sub(Reach, c));
        };
        const auto rightForce = [&] {
            if (px >= Add(r, Reach))
                return 0;
            const std::int32_t c = ForceDiv(Sub(r, l), 2);
            return ForceDiv(Mul(Add(Sub(r, px), Reach), c), Add(c, Reach));
        };
        // Diagonal push from a corner of the tile, along (dx, dy).
        const auto corner = [](std::int32_t g, std::int32_t dx, std::int32_t dy) {
            // Projects the two side forces, already combined in g, onto (dx, dy). With -19 on both
            // axes and dx = dy = -1, g is 38 and e is 2, which gives (-19, -19).
            const std::int32_t e = Add(Square(dx), Square(dy));
            return Utility::Point{ForceDiv(Mul(g, dx), e), ForceDiv(Mul(g, dy), e)};
        };

        // Corners take the points on the edge lines too, so the side tests that follow see px
        // strictly between left and right, and the inside case sees points strictly within all
        // four edges.
        if (py <= t && px <= l)
        {
            if (Add(Square(Sub(t, py)), Square(Sub(l, px))) > ReachSquared)
                return {};
            // The extra 1 keeps both offsets at -1 or below, even exactly on the corner, so the
            // direction is not (0, 0) and e does not start from zero.
            const std::int32_t dx = Sub(Sub(px, l), 1);
            const std::int32_t dy = Sub(Sub(py, t), 1);
            return corner(Add(Mul(leftForce(), dx), Mul(up(), dy)), dx, dy);
        }
        if (py <= t && px < r)
            return py < Sub(t, Reach) ? Utility::Point{} : Utility::Point{0, up()};
        if (py <= t)
        {
            if (Add(Square(Sub(Add(t, 1), py)), Square(Sub(Sub(r, 1), px))) > ReachSquared)
                return {};
            const std::int32_t dx = Add(Sub(px, r), 1);
            const std::int32_t dy = Sub(Sub(py, t), 1);
            return corner(Add(Mul(rightForce(), dx), Mul(up(), dy)), dx, dy);
        }
        if (py >= b && px <= l)
        {
            if (Add(Square(Sub(Sub(b, 1), py)), Square(Sub(Add(l, 1), px))) > ReachSquared)
                return {};
            const std::int32_t dx = Sub(Sub(px, l), 1);
            const std::int32_t dy = Add(Sub(py, b), 1);
            return corner(Add(Mul(leftForce(), dx), Mul(down(), dy)), dx, dy);
        }
        if (py >= b && px < r)
            return py > Add(b, Reach) ? Utility::Point{} : Utility::Point{0, down()};
        if (py >= b)
        {
            // The server's test is the reverse of the other corners': only points at least six cells
            // from this corner are pushed.
            if (Add(Square(Sub(b, py)), Square(Sub(r, px))) < ReachSquared)
                return {};
            const std::int32_t dx = Add(Sub(px, r), 1);
            const std::int32_t dy = Add(Sub(py, b), 1);
            return corner(Add(Mul(rightForce(), dx), Mul(down(), dy)), dx, dy);
        }
        if (px <= l)
            return px < Sub(l, Reach) ? Utility::Point{} : Utility::Point{leftForce(), 0};
        if (px >= r)
            return px > Add(r, Reach) ? Utility::Point{} : Utility::Point{rightForce(), 0};

        // Inside: pushed away from the node towards the nearer way out.
        const std::int32_t nx = node.x;
        const std::int32_t ny = node.y;
        // Grows from 0 at the node's row to hv * Reach / (hv + Reach) at edge a, which is the
        // strength the outside force has there. The callers pass the edge on the point's side of
        // the node, so a - ny is not zero.
        const auto vert = [&](std::int32_t a) {
            const std::int32_t hv = ForceDiv(Sub(b, t), 2);
            return ForceDiv(ForceDiv(Mul(Mul(Sub(py, ny), hv), Reach), Sub(a, ny)), Add(hv, Reach));
        };
        const auto horz = [&](std::int32_t a) {
            const std::int32_t hh = ForceDiv(Sub(r, l), 2);
            return ForceDiv(ForceDiv(Mul(Mul(Sub(px, nx), hh), Reach), Sub(a, nx)), Add(hh, Reach));
        };
        // Distance left to the edge plus the growing part, signed: positive down or right,
        // negative up or left.
        const std::int32_t o = py >= ny ? Add(Sub(b, py), vert(b)) : Sub(Sub(t, py), vert(t));
        const std::int32_t across = px >= nx ? Add(Sub(r, px), horz(r)) : Sub(Sub(l, px), horz(l));
        std::int32_t rx = Sub(px, nx);
        std::int32_t ry = Sub(py, ny);
        // A point exactly on the node has no direction of its own. It is sent right, since a zero
        // vector would make e zero and ForceDiv throw.
        if (rx == 0 && ry == 0)
            rx = 1;
        const std::int32_t p = Add(Mul(across, rx), Mul(o, ry));
        const std::int32_t e = Add(Square(rx), Square(ry));
        return {ForceDiv(Mul(rx, p), e), ForceDiv(Mul(ry, p), e)};
    }

    Utility::Point NodeTileRect::BorderForce(std::uint32_t resolutionX, std::uint32_t resolutionY) const
    {
        const std::int32_t mx = ForceDiv(Add(right, left), 2);
        const std::int32_t my = ForceDiv(Add(bottom, top), 2);
        const auto x = static_cast<std::int32_t>(resolutionX - 1u);
        const auto y = static_cast<std::int32_t>(resolutionY - 1u);
        Utility::Point sum;
        // The four points are the middles of the right, left, top and bottom sides of the area,
        // taken level with the tile's centre.
        for (const Utility::Point p : {Utility::Point{x, my}, Utility::Point{0, my}, Utility::Point{mx, 0}, Utility::Point{mx, y}})
        {
            const Utility::Point f = ForceOn(p);
            sum = {Add(sum.x, f.x), Add(sum.y, f.y)};
        }
        // Reversed because the border pushes the tile. A 46 by 46 tile touching the left border
        // pushes the point at x = 0 by -19, so it is itself moved by +19.
        return {Sub(0, sum.x), Sub(0, sum.y)};
    }
}
