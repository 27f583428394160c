/*
 * Checks the geometry helpers, edge hashes, integer root, floor, orientation and text formatting
 * against values worked out by hand. Tables of cases drive several of the tests, with the inputs
 * streamed into the message so that a failing row can be identified. The tests share no state and
 * can run in any order. Many expectations pin exact rounding, 32-bit wrapping or the result for
 * degenerate input, so a change there is a change of behaviour and not just of precision.
 */
#include "utility/geometry.h"

#include <climits>
#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

using Utility::FloatPoint;
using Utility::Point;
using Utility::Rect;

namespace
{
    TEST(RectTest, IntersectAndClamp)
    {
        Rect r{0, 0, 10, 10};
        // The first argument is narrowed in place to the larger low edges and the smaller high
        // edges: left max(0, 5) = 5, top max(0, -5) = 0, right min(10, 20) = 10, bottom min(10, 8)
        // = 8.
        Utility::IntersectRect(r, {5, -5, 20, 8});
        EXPECT_EQ(r, (Rect{5, 0, 10, 8}));

        Rect out;
        Utility::IntersectRects({0, 0, 2, 2}, {5, 5, 9, 9}, out);
        EXPECT_EQ(out, (Rect{5, 5, 2, 2})); // disjoint: inverted, and iterates no cell

        // The result is the first corner of the second rectangle held within the bounds. The far
        // edge counts as inside, so 40 becomes 10, whereas cell iteration stops before that edge.
        const Rect bounds{0, 0, 10, 10};
        EXPECT_EQ(Utility::ClampCornerToRect(bounds, {3, 4, 0, 0}), (Point{3, 4}));
        EXPECT_EQ(Utility::ClampCornerToRect(bounds, {-3, 40, 0, 0}), (Point{0, 10}));
        EXPECT_EQ(Utility::ClampCornerToRect(bounds, {30, -4, 0, 0}), (Point{10, 0}));
    }

    // Collects the visited cells in order. The cap ends the loop after 101 cells, so an iterator
    // that misses its end produces a wrong list instead of filling memory.
    std::vector<Point> Cells(const Rect& r)
    {
        std::vector<Point> cells;
        for (Point p : Utility::RectCells{r})
        {
            cells.push_back(p);
            if (cells.size() > 100)
                break;
        }
        return cells;
    }

    TEST(RectTest, CellIterationIsRowByRowAndEmptyRectanglesHaveNone)
    {
        EXPECT_EQ(Cells({2, 5, 4, 7}), (std::vector<Point>{{2, 5}, {3, 5}, {2, 6}, {3, 6}}));
        EXPECT_EQ(Utility::RectCellIterator::End({2, 5, 4, 7}).y, 7);
        EXPECT_TRUE(Cells({3, 3, 3, 9}).empty());
        EXPECT_TRUE(Cells({3, 3, 9, 3}).empty());
        EXPECT_TRUE(Cells({5, 5, 2, 2}).empty()); // inverted must end, not run away
        EXPECT_TRUE(Utility::RectCellIterator::Begin({3, 3, 3, 9}) == Utility::RectCellIterator::End({3, 3, 3, 9}));
    }

    // On each axis the gap is the distance less both radii and one, held at 0 when negative, and
    // the two axes are added. For (0, 0) and (10, 7) with radii 1 and 1 that is (10 - 3) + (7 - 3)
    // = 11. In the last row the x difference wraps to a distance of 1, which leaves 0.
    TEST(GridDistanceTest, FootprintGap)
    {
        struct Case
        {
            Point p, q;
            std::int32_t a, b, gap;
        };
        const Case cases[] = {
            {{0, 0}, {5, 0}, 1, 1, 2},           // 5 - 2 - 1
            {{5, 0}, {0, 0}, 1, 1, 2},           // symmetric
            {{0, 0}, {3, 0}, 1, 1, 0},           // touching
            {{0, 0}, {1, 1}, 1, 1, 0},           // overlapping
            {{0, 0}, {10, 7}, 1, 1, 11},         // apart on both axes: 7 + 4
            {{0, 0}, {0, -9}, 2, 0, 6},
            {{INT_MIN, 0}, {INT_MAX, 0}, 0, 0, 0}, // wraps as 32-bit arithmetic does, without overflow
        };
        for (const Case& c : cases)
            EXPECT_EQ(Utility::GetFootprintGap(c.p, c.q, c.a, c.b), c.gap) << c.p.x << "," << c.p.y << " " << c.q.x << "," << c.q.y;
    }

    // The squared distance is measured to the exact nearest position, while the reported point is
    // rounded. For the segment (3, 1)-(0, 0) and the point (1, 2) that position is (1.5, 0.5):
    // 0.25 + 2.25 = 2.5, and the point becomes (2, 1). Measuring to the rounded point would give
    // 2.
    TEST(GridDistanceTest, SegmentPointDistance)
    {
        struct Case
        {
            Point a, b, q;
            float distance;
            Point nearest;
        };
        const Case cases[] = {
            {{10, 0}, {0, 0}, {5, 3}, 9.0f, {5, 0}},    // inside
            {{10, 0}, {0, 0}, {-3, 4}, 25.0f, {0, 0}},  // before b
            {{10, 0}, {0, 0}, {14, 3}, 25.0f, {10, 0}}, // past a
            {{4, 4}, {0, 0}, {4, 0}, 8.0f, {2, 2}},     // diagonal
            {{3, 1}, {0, 0}, {1, 2}, 2.5f, {2, 1}},     // perpendicular distance, rounded nearest point
            {{2, 8}, {2, 1}, {5, 0}, 10.0f, {2, 1}},    // vertical, below the low end
            {{2, 8}, {2, 1}, {5, 8}, 9.0f, {2, 8}},     // vertical, at the high end
            {{2, 1}, {2, 8}, {6, 4}, 16.0f, {2, 4}},    // vertical, beside
        };
        for (const Case& c : cases)
        {
            Point nearest{-99, -99};
            EXPECT_FLOAT_EQ(Utility::GetSegmentPointDistanceSquared(c.a, c.b, c.q, nearest), c.distance) << c.q.x << "," << c.q.y;
            EXPECT_EQ(nearest, c.nearest) << c.q.x << "," << c.q.y;
        }
        // Integer results are unsigned 32-bit values.
        Point nearest;
        // 50000 squared is 2500000000, above the signed 32-bit limit of 2147483647 but below 2^32.
        EXPECT_FLOAT_EQ(Utility::GetSegmentPointDistanceSquared({0, 0}, {0, 10}, {0, -50000}, nearest), 2500000000.0f);
    }

    TEST(GridDistanceTest, AngleBetween)
    {
        constexpr float pi = std::numbers::pi_v<float>;
        EXPECT_NEAR(Utility::AngleBetween({1, 0}, {0, 1}), pi / 2, 1e-6f);
        EXPECT_NEAR(Utility::AngleBetween({1, 0}, {-1, 0}), pi, 1e-6f);
        // The arc cosine is steep near 1, where a rounding error of 6e-8 already moves the angle
        // by about 3e-4, hence the wider tolerance.
        EXPECT_NEAR(Utility::AngleBetween({2, 2}, {1, 1}), 0.0f, 1e-3f);
        EXPECT_NEAR(Utility::AngleBetween({3, 0}, {1, 1}), pi / 4, 1e-6f);
        // |a|^2 |b|^2 beyond 32 bits.
        EXPECT_NEAR(Utility::AngleBetween({40000, 0}, {0, 40000}), pi / 2, 1e-6f);
        EXPECT_TRUE(std::isnan(Utility::AngleBetween({0, 0}, {1, 0})));
    }

    // Vectors whose product |a|^2 x |b|^2 rounds differently when taken exactly and rounded once:
    // the angle must follow float(|a|^2) x float(|b|^2), which is what the server computes.
    TEST(GridDistanceTest, AngleBetweenRoundsEachSquaredLengthBeforeTheProduct)
    {
        struct Case
        {
            Utility::Point a, b;
            float expected;
        };
        const Case cases[] = {
            {{-6698, -279}, {-9758, 7716}, 0.710696578f},   // an exact product gives 0.710696697
            {{487, 9703}, {4537, 6273}, 0.576017022f},      // an exact product gives 0.576017141
            {{775, -3860}, {1729, -7529}, 0.0275876857f},   // an exact product gives 0.0275898464
            {{-2660, 4379}, {9188, 2414}, 1.85974467f},     // an exact product gives 1.85974455
        };
        // Compared exactly, because a tolerance of 1e-6 would accept both ways of rounding in the
        // first row. There the squared lengths 44941045 and 154755220 become the floats 44941044
        // and 154755216 before they are multiplied.
        for (const Case& c : cases)
            EXPECT_EQ(Utility::AngleBetween(c.a, c.b), c.expected) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
    }

    TEST(EdgeHashTest, HandWorkedValues)
    {
        EXPECT_EQ(Utility::HashEdgeVariant(0, 0, 0), 0u);
        EXPECT_EQ(Utility::HashEdgeVariant(1, 0, 0), 1u);      // 823 mod 3
        EXPECT_EQ(Utility::HashEdgeVariant(0, 1, 0), 2u);      // 1979 mod 3
        EXPECT_EQ(Utility::HashEdgeVariant(0, 0, 3), 0u);      // 12777 mod 3
        EXPECT_EQ(Utility::HashEdgeVariant(0, 0, 1), 1u);      // 2 - (12777 + 823) mod 3
        EXPECT_EQ(Utility::HashEdgeVariant(0, 0, 4), 0u);
        // The sum is reduced mod 13 and then mod 3 to a choice k, mirrored to 2 - k for sides 1
        // and 2. The result is k * d + d / 2, so 5, 15 or 25 for d = 10.
        EXPECT_EQ(Utility::HashEdgePoint(0, 0, 0, 10), 5u);    // (0 mod 13) mod 3 = 0
        EXPECT_EQ(Utility::HashEdgePoint(0, 0, 3, 10), 25u);   // (12777 mod 13 = 11) mod 3 = 2
        EXPECT_EQ(Utility::HashEdgePoint(0, 0, 1, 10), 25u);   // 2 - ((12777 + 8230) mod 13 = 12) mod 3
        EXPECT_EQ(Utility::HashEdgePoint(0, 0, 2, 10), 15u);   // 2 - ((19790 mod 13 = 4) mod 3)
    }

    // Side 1 of a cell is side 3 of the cell at x + 1, and side 2 is side 0 of the cell at y + 1.
    // The two views must give k and 2 - k, or neighbours would disagree about their common edge.
    TEST(EdgeHashTest, NeighboursAgreeOnSharedEdges)
    {
        const std::uint32_t starts[] = {0u, 1000u, 0xFFFFFFF0u}; // the last wraps past 2^32
        // An odd length exposes the truncation of d / 2 to 11: the offsets are 11, 34 and 57, and
        // mirrored pairs add up to 68, not to 3 * 23 = 69.
        const std::uint32_t d = 23;
        for (std::uint32_t x0 : starts)
            for (std::uint32_t y0 : starts)
                for (std::uint32_t i = 0; i < 20; ++i)
                    for (std::uint32_t j = 0; j < 20; ++j)
                    {
                        const std::uint32_t x = x0 + i, y = y0 + j;
                        for (std::uint32_t side = 0; side < 4; ++side)
                            ASSERT_LE(Utility::HashEdgeVariant(x, y, side), 2u);
                        ASSERT_EQ(Utility::HashEdgeVariant(x, y, 1) + Utility::HashEdgeVariant(x + 1, y, 3), 2u);
                        ASSERT_EQ(Utility::HashEdgeVariant(x, y, 2) + Utility::HashEdgeVariant(x, y + 1, 0), 2u);

                        // Unsigned products wrap modulo 2^32, so cx + d still equals (x + 1) * d
                        // at the top of the range.
                        const std::uint32_t cx = x * d, cy = y * d;
                        for (std::uint32_t side = 0; side < 4; ++side)
                        {
                            const std::uint32_t offset = Utility::HashEdgePoint(cx, cy, side, d);
                            ASSERT_TRUE(offset == d / 2 || offset == d + d / 2 || offset == 2 * d + d / 2) << offset;
                        }
                        ASSERT_EQ(Utility::HashEdgePoint(cx, cy, 1, d) + Utility::HashEdgePoint(cx + d, cy, 3, d), 2 * d + 2 * (d / 2));
                        ASSERT_EQ(Utility::HashEdgePoint(cx, cy, 2, d) + Utility::HashEdgePoint(cx, cy + d, 0, d), 2 * d + 2 * (d / 2));
                    }
    }

    TEST(IntegerSquareRootTest, FloorOfTheRootForEveryBoundary)
    {
        EXPECT_EQ(Utility::IntegerSquareRoot(0), 0u);
        EXPECT_EQ(Utility::IntegerSquareRoot(15), 3u);
        EXPECT_EQ(Utility::IntegerSquareRoot(16), 4u);
        EXPECT_EQ(Utility::IntegerSquareRoot(0xFFFFFFFFu), 65535u);
        // Each square and the value below it, up to 65535^2.
        for (std::uint32_t r = 1; r <= 65535; ++r)
        {
            // The largest square, 4294836225, still fits in 32 bits. Checking both sides of each
            // square pins the step from r - 1 to r.
            ASSERT_EQ(Utility::IntegerSquareRoot(r * r), r);
            ASSERT_EQ(Utility::IntegerSquareRoot(r * r - 1), r - 1);
        }
    }

    TEST(FloorTest, RoundsTowardsMinusInfinityBelowTwoTo23)
    {
        struct Case
        {
            float in, out;
        };
        // Truncation would turn -0.5 into 0 instead of -1. Just below 2^23 = 8388608 floats are
        // 0.5 apart; from there on they are whole numbers and must come back unchanged, even where
        // they exceed a 32-bit integer, as -1e10 does.
        const Case cases[] = {
            {1.5f, 1.0f}, {-1.5f, -2.0f}, {-0.5f, -1.0f}, {0.5f, 0.0f}, {2.0f, 2.0f}, {-2.0f, -2.0f},
            {-2.5f, -3.0f}, {0.99999994f, 0.0f}, {8388607.5f, 8388607.0f}, {-8388607.5f, -8388608.0f},
            {8388608.0f, 8388608.0f}, {-1e10f, -1e10f},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Utility::Floor(c.in), c.out) << c.in;
        EXPECT_TRUE(std::isnan(Utility::Floor(NAN)));
        EXPECT_EQ(Utility::Floor(INFINITY), INFINITY);
    }

    TEST(OrientationTest, NamesAreExactAndCaseSensitive)
    {
        const wchar_t* names[] = {L"I", L"R90", L"R180", L"R270", L"F", L"FR90", L"FR180", L"FR270"};
        // A name's number is its place in the list, and 8 stands for no match.
        for (std::uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(Utility::ParseOrientation(names[i]), i);
        EXPECT_EQ(Utility::ParseOrientation(L"r90"), 8u);
        EXPECT_EQ(Utility::ParseOrientation(L""), 8u);
        EXPECT_EQ(Utility::ParseOrientation(L"R90 "), 8u);
    }

    TEST(OrientationTest, OrientPointInsideTheGrid)
    {
        // Unequal sides and an off-centre point give eight different results, so a swapped axis
        // cannot pass. With h - 1 - y = 4, orientation 1 yields (4, 1).
        const float x = 1, y = 2, w = 5, h = 7;
        const FloatPoint expected[] = {
            {x, y}, {h - 1 - y, x}, {w - 1 - x, h - 1 - y}, {y, w - 1 - x},
            {w - 1 - x, y}, {h - 1 - y, w - 1 - x}, {x, h - 1 - y}, {y, x},
        };
        for (std::uint32_t o = 0; o < 8; ++o)
            EXPECT_EQ(Utility::OrientPoint({x, y}, o, 5, 7), expected[o]) << o;
        EXPECT_EQ(Utility::OrientPoint({x, y}, 8, 5, 7), (FloatPoint{x, y}));
    }

    TEST(FormattingTest, PointsAndMinutes)
    {
        EXPECT_EQ(Utility::PointToString({-3, 4}), L"(-3, 4)");
        std::wostringstream stream;
        stream << Point{12, 7};
        EXPECT_EQ(stream.str(), L"(12, 7)");

        // Seconds are padded to two digits and minutes are not. There is no hour field, so 3600
        // becomes 60:00.
        EXPECT_EQ(Utility::FormatMinutesSeconds(0), L"0:00");
        EXPECT_EQ(Utility::FormatMinutesSeconds(59), L"0:59");
        EXPECT_EQ(Utility::FormatMinutesSeconds(65), L"1:05");
        EXPECT_EQ(Utility::FormatMinutesSeconds(3600), L"60:00");
    }
}
