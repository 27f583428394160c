/*
 * Checks the geometry of the eight tile orientations and the code that relies on it. The first
 * tests pin the point mapping, its inverse and the side and corner tables; the later ones use
 * those tables, or results worked out by hand, to check rotated tile keys, edge offsets, side
 * handles, heights and pathing. Sides and corners are numbered clockwise from the top and the top
 * left, and a side has three edge offsets per cell of its length, with three times the length
 * standing for no edge.
 */
#include <gtest/gtest.h>

#include "tile_map/tile_data.h"
#include "tile_map/tile_key.h"
#include "terrain_content.h"
#include "terrain_test_support.h"

using TerrainTest::ScopedContent;
using TerrainTest::Text;

namespace
{
    TEST(Orientations, EveryOrientationRoundTripsThroughItsInverse)
    {
        const Utility::Point extents[] = {{1, 1}, {3, 1}, {2, 5}, {23, 23}, {31, 31}, {4, 3}};
        for (std::int32_t o = 0; o < 8; ++o)
            for (const Utility::Point e : extents)
            {
                // Odd orientations exchange the extent's sides.
                const Utility::Point placedExtent = (o & 1) ? Utility::Point{e.y, e.x} : e;
                for (std::int32_t y = 0; y < e.y; ++y)
                    for (std::int32_t x = 0; x < e.x; ++x)
                    {
                        // With orientation 1, point (2, 0) of a 3 x 1 extent lands at (0, 2),
                        // inside the placed 1 x 3 extent.
                        const Utility::Point placed = Terrain::MapPoint(o, x, y, e.x, e.y);
                        ASSERT_TRUE(placed.x >= 0 && placed.x < placedExtent.x && placed.y >= 0 && placed.y < placedExtent.y);
                        // The inverse takes the extent as placed, not the tile's own; for odd
                        // orientations, passing the own extent would swap width and height.
                        const Utility::Point back = Terrain::InverseRotatePoint(o, placedExtent, placed);
                        ASSERT_EQ(back.x, x) << "o " << o << " extent " << e.x << "x" << e.y;
                        ASSERT_EQ(back.y, y) << "o " << o << " extent " << e.x << "x" << e.y;
                    }
            }
    }

    TEST(Orientations, TablesMatchTheirDefinitions)
    {
        // The placed-point column of the orientation table, for a 4 x 3 extent.
        const std::int32_t W = 4, H = 3, x = 1, y = 2;
        // Orientations 0 to 3 are quarter turns clockwise and 4 to 7 include a mirroring. The
        // point (1, 2) goes to (0, 1) under orientation 1 and to (2, 2) under orientation 4.
        const Utility::Point expected[8] = {{x, y},         {H - 1 - y, x}, {W - 1 - x, H - 1 - y}, {y, W - 1 - x},
                                            {W - 1 - x, y}, {H - 1 - y, W - 1 - x}, {x, H - 1 - y}, {y, x}};
        for (std::int32_t o = 0; o < 8; ++o)
        {
            const Utility::Point p = Terrain::MapPoint(o, x, y, W, H);
            EXPECT_EQ(p.x, expected[o].x) << o;
            EXPECT_EQ(p.y, expected[o].y) << o;
            for (std::int32_t s = 0; s < 4; ++s)
                EXPECT_EQ(Terrain::SideTable[static_cast<std::size_t>(o)][static_cast<std::size_t>(s)], Terrain::RotatedSide(o, s)) << o << "," << s;
        }
        // The corner table agrees with where the corners of a 1 x 1 tile land: placed corner c
        // shows the tile corner that the mapping puts there.
        const Utility::Point cornerAt[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (std::int32_t o = 0; o < 8; ++o)
            for (std::size_t c = 0; c < 4; ++c)
            {
                // The table is indexed by placed corner and yields the tile's own corner. Under
                // orientation 1 own corner 3, at (0, 1), lands at (0, 0), so the entry for placed
                // corner 0 has to be 3. The extent is 2 x 2 because a single cell has two corners
                // along each side.
                const auto source = static_cast<std::size_t>(Terrain::CornerTable[static_cast<std::size_t>(o)][c]);
                const Utility::Point placed = Terrain::MapPoint(o, cornerAt[source].x, cornerAt[source].y, 2, 2);
                EXPECT_EQ(placed.x, cornerAt[c].x) << o << "," << c;
                EXPECT_EQ(placed.y, cornerAt[c].y) << o << "," << c;
            }
    }

    TEST(Orientations, EdgePointsOnTheBorder)
    {
        // The three offsets of a cell lie 3, 11 and 19 sub-tiles along it. Offset 4 on a top side
        // two cells long is step 1 of the second cell, 23 + 11 = 34. Side 3 runs from bottom to
        // top, so offset 3 at height 2 is 45 - (23 + 3) = 19. A side outside 0 to 3 gives (0, 0).
        const struct
        {
            std::int32_t side;
            std::uint32_t offset;
            std::int32_t w, h;
            Utility::Point point;
        } cases[] = {
            {0, 1, 1, 1, {11, 0}}, {1, 2, 1, 1, {22, 19}}, {2, 1, 1, 1, {11, 22}}, {3, 2, 1, 1, {0, 3}},
            {0, 4, 2, 1, {34, 0}}, {4, 1, 1, 1, {0, 0}},   {3, 3, 1, 2, {0, 19}},
        };
        for (const auto& c : cases)
        {
            const Utility::Point p = Terrain::GetEdgePointOnBorder(c.side, c.offset, c.w, c.h);
            EXPECT_EQ(p.x, c.point.x) << c.side << "/" << c.offset;
            EXPECT_EQ(p.y, c.point.y) << c.side << "/" << c.offset;
        }
    }

    class TileKeys : public testing::Test
    {
    protected:
        // Must stay the first member: members are initialised in order of declaration, and the two
        // edge types below are looked up by names listed here. Only split.et has a virtual line,
        // which is what the offset tests tell the two apart by.
        ScopedContent content{{Text(L"plain.et", L"plain wildcard wildcard"), Text(L"split.et", L"split wildcard wildcard 0 1 0 virtual plain.et 0 plain.et 1 0 0"),
                               Text(L"g0.gt", L"g0"), Text(L"g1.gt", L"g1"), Text(L"g2.gt", L"g2"), Text(L"g3.gt", L"g3")}};
        Terrain::EdgeTypeHandle plain = Terrain::Generation::GetEdgeType(L"plain.et");
        Terrain::EdgeTypeHandle split = Terrain::Generation::GetEdgeType(L"split.et");

        // Builds a key without edges whose four corners all differ, so a corner moved to the wrong
        // place shows up. The size is set before the loop because NoEdgeOffset depends on the
        // length of the side: a 3 x 1 key gets 9 on side 0 and 3 on side 1.
        Terrain::TileKey Key(std::int32_t w, std::int32_t h)
        {
            Terrain::TileKey key;
            key.width = w;
            key.height = h;
            for (std::size_t i = 0; i < 4; ++i)
            {
                key.groundTypes[i] = Terrain::GetGroundType(L"g" + std::to_wstring(i) + L".gt");
                key.cornerBytes[i] = static_cast<std::uint8_t>(10 + i);
                key.firstEdgeOffsets[i] = key.secondEdgeOffsets[i] = key.NoEdgeOffset(static_cast<std::int32_t>(i));
            }
            return key;
        }
    };

    TEST_F(TileKeys, RotationMovesSidesAndCorners)
    {
        Terrain::TileKey key = Key(3, 1);
        key.edgeTypes[0] = plain;
        key.firstEdgeOffsets[0] = 4;
        key.NormaliseEdgeOffsets();
        const Terrain::TileKey turned(key, 1);
        EXPECT_EQ(turned.width, 1);
        EXPECT_EQ(turned.height, 3);
        EXPECT_EQ(turned.edgeTypes[1], plain) << "side 1 carries the old side 0";
        EXPECT_EQ(turned.firstEdgeOffsets[1], 4u);
        EXPECT_EQ(turned.secondEdgeOffsets[1], 9u) << "none for a side of length 3";
        EXPECT_FALSE(turned.edgeTypes[0]);
        // Placed side 0 is now one cell long, so its "none" is 3, not the 9 that side 0 of the
        // unturned key would have.
        EXPECT_EQ(turned.firstEdgeOffsets[0], 3u);
        for (std::size_t c = 0; c < 4; ++c)
        {
            const auto from = static_cast<std::size_t>(Terrain::CornerTable[1][c]);
            EXPECT_EQ(turned.groundTypes[c], key.groundTypes[from]);
            EXPECT_EQ(turned.cornerBytes[c], key.cornerBytes[from]);
        }
    }

    TEST_F(TileKeys, MirroredOffsets)
    {
        // On a side one cell long, mirroring turns offset n into 2 - n. The virtual pair 0, 1
        // becomes 2, 1 and is then put in ascending order as 1, 2. The plain type has a single
        // edge: its 0 becomes 2, while the 3 for "none" is left alone.
        const struct
        {
            bool isVirtual;
            std::uint32_t first, second;
            std::uint32_t mirroredFirst, mirroredSecond;
        } cases[] = {
            {true, 0, 1, 1, 2},
            {true, 0, 2, 0, 2},
            {false, 0, 3, 2, 3},
        };
        for (const auto& c : cases)
        {
            Terrain::TileKey key = Key(1, 1);
            key.edgeTypes[0] = c.isVirtual ? split : plain;
            key.firstEdgeOffsets[0] = c.first;
            key.secondEdgeOffsets[0] = c.second;
            const Terrain::TileKey mirrored(key, 4);
            EXPECT_EQ(mirrored.firstEdgeOffsets[0], c.mirroredFirst) << c.first << "," << c.second;
            EXPECT_EQ(mirrored.secondEdgeOffsets[0], c.mirroredSecond) << c.first << "," << c.second;
        }
        // A side without edges keeps "none" under every orientation.
        const Terrain::TileKey bare = Key(2, 3);
        for (std::int32_t o = 0; o < 8; ++o)
        {
            const Terrain::TileKey turned(bare, o);
            for (std::int32_t s = 0; s < 4; ++s)
            {
                // The expected value comes from the turned key because "none" changes with the
                // side's length: side 0 of this 2 x 3 key has 6, and 9 after a quarter turn.
                EXPECT_EQ(turned.firstEdgeOffsets[static_cast<std::size_t>(s)], turned.NoEdgeOffset(s));
                EXPECT_EQ(turned.secondEdgeOffsets[static_cast<std::size_t>(s)], turned.NoEdgeOffset(s));
            }
        }
    }

    TEST_F(TileKeys, Normalisation)
    {
        Terrain::TileKey key = Key(1, 2);
        key.edgeTypes[1] = split;
        key.firstEdgeOffsets[1] = 5;
        key.secondEdgeOffsets[1] = 2;
        key.firstEdgeOffsets[0] = 1;  // no edge type: both become none
        key.NormaliseEdgeOffsets();
        // A virtual edge type uses both offsets, and they are kept in ascending order.
        EXPECT_EQ(key.firstEdgeOffsets[1], 2u);
        EXPECT_EQ(key.secondEdgeOffsets[1], 5u);
        EXPECT_EQ(key.firstEdgeOffsets[0], 3u);
        EXPECT_EQ(key.secondEdgeOffsets[0], 3u);
        key.edgeTypes[1] = plain;
        // The offsets are set again because the first call has already sorted them. A plain type
        // keeps its first offset even when the second is smaller, and the second becomes "none", 6
        // for a side of length 2.
        key.firstEdgeOffsets[1] = 5;
        key.secondEdgeOffsets[1] = 2;
        key.NormaliseEdgeOffsets();
        EXPECT_EQ(key.firstEdgeOffsets[1], 5u);
        EXPECT_EQ(key.secondEdgeOffsets[1], 6u);
    }

    TEST_F(TileKeys, RotatedTileOffsetsAndSideHandles)
    {
        Terrain::TileDataHandle tile = TerrainTest::MakeTile(2, 1);
        tile->key.edgeTypes[0] = split;
        tile->key.firstEdgeOffsets[0] = 1;
        tile->key.secondEdgeOffsets[0] = 4;
        // Orientation 4 keeps side 0 on top and counts from the other end, without exchanging.
        EXPECT_EQ(Terrain::TileData::GetRotatedFirstEdgeOffset(4, 0, *tile), 4u);
        EXPECT_EQ(Terrain::TileData::GetRotatedEdgeOffset(4, 0, *tile), 1u);
        // Orientation 1 shows side 0 on side 1, unchanged.
        EXPECT_EQ(Terrain::TileData::GetRotatedFirstEdgeOffset(1, 1, *tile), 1u);
        EXPECT_EQ(Terrain::TileData::GetRotatedEdgeOffset(1, 1, *tile), 4u);
        // "None" stays none when mirrored.
        EXPECT_EQ(Terrain::TileData::GetRotatedFirstEdgeOffset(6, 1, *tile), 3u);

        std::array<Terrain::EdgeTypeHandle, 4> sides{plain, split, {}, {}};
        // Source and destination are the same array, so the function must not overwrite a handle
        // it has yet to read.
        Terrain::RotateSideHandles(sides, sides, 1);
        EXPECT_FALSE(sides[0]);
        EXPECT_EQ(sides[1], plain);
        EXPECT_EQ(sides[2], split);
        // This works on the result of the first turn. Mirroring left to right swaps sides 1 and 3
        // and leaves 0 and 2 in place, so plain moves from 1 to 3.
        Terrain::RotateSideHandles(sides, sides, 4);
        EXPECT_EQ(sides[2], split);
        EXPECT_EQ(sides[3], plain);
    }

    TEST(TilePieces, RotatedHeightsAndPathing)
    {
        Terrain::TileDataHandle tile = TerrainTest::MakeTile(1, 1);
        Terrain::TilePiece& piece = tile->pieces[0];
        // Heights form a 23 x 23 grid stored row by row. Pathing is a 31 x 31 grid that reaches
        // four sub-tiles past the cell on each side, hence the + 4 on both coordinates.
        piece.heights[0 + 23 * 1] = 7;                 // own (0, 1)
        piece.pathing[(0 + 4) + 31 * (-4 + 4)] = 0x3A;  // own (0, -4)
        // Orientation 1 turns a quarter clockwise: own (x, y) lands at (22 - y, x).
        EXPECT_EQ(piece.GetHeight(1, 21, 0), 7);
        // Own (0, -4) lands at (22 + 4, 0) = (26, 0). One byte holds both layers, so 0x3A reads as
        // 0x0A in layer 0 here and as 0x03 in layer 1 below.
        EXPECT_EQ(piece.GetPathing(30 - 4, 0 - 4 + 4, 1, 0), 0x0A);
        EXPECT_EQ(piece.GetPathing(26, 0, 1, 1), 0x03);
        EXPECT_EQ(piece.GetHeight(0, 0, 1), 7);

        tile->cornerHeights = {1, 2, 3, 4};
        // Corner (1, 0) of the placed tile under orientation 1 shows own corner 0 (top left).
        EXPECT_EQ(tile->GetRotatedCornerHeight(1, {1, 0}, {2, 2}), 1);
        // Mirrored left to right, the placed top-left corner shows the tile's own top-right one,
        // whose height is 2.
        EXPECT_EQ(tile->GetRotatedCornerHeight(4, {0, 0}, {2, 2}), 2);
    }
}
