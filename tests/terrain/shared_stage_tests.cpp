// The shared stages on hand-made tile maps: edge validation, the walkable-area check with its
// edge test, and the outer ground fill with its heights.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tile_map/edge_type.h"
#include "terrain/generation/outer_ground_fill.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "terrain/generation/tile_map_validation.h"
#include "terrain/generation/walkable_area.h"
#include "tile_map/tile_map.h"
#include "terrain_content.h"
#include "terrain_test_support.h"

using namespace Terrain::Generation;
using TerrainTest::MakeTile;
using TerrainTest::MessageOf;
using TerrainTest::ScopedContent;
using TerrainTest::Text;

namespace
{
    // Shared pack for the tests below. The three edge files differ only in their first word, so
    // that word has to account for their different treatment. The rock ground type has its first
    // flag off and floor has it on, which makes rock closed and floor open. The fill set names
    // Memory/filler.tdt, which is not in the pack: a test that fills ground must first register a
    // tile under that path in the resource cache and keep its handle.
    std::vector<Fixtures::PackEntry> EdgeFiles()
    {
        return {Text(L"e/path.et", L"Path wildcard wildcard"), Text(L"e/wall.et", L"CaveWall wildcard wildcard"),
                Text(L"e/wild.et", L"WildcardEdge wildcard wildcard"), Text(L"g/rock.gt", L"rock 0 1 0 0 0"),
                Text(L"g/floor.gt", L"floor 1 1 1 0 0"), Text(L"Metadata/Terrain/impassable_ground.gt", L"impassable 1 1 1 1 0"),
                Text(L"f/fill.gft", L"version 2\r\n\"rock\"\r\n1 \"Memory/filler.tdt\"\r\n")};
    }

    struct Side
    {
        const wchar_t* edge = nullptr;  // path of the edge type, or none
        // Counted in thirds of a cell along the side, so a side one cell long has the positions 0,
        // 1 and 2.
        std::uint32_t offset = 0;
    };

    // A tile of w x h cells with the given edge on one side of its own frame.
    Terrain::TileDataHandle EdgeTile(std::int32_t w, std::int32_t h, std::int32_t side, Side s)
    {
        Terrain::TileDataHandle tile = MakeTile(w, h);
        tile->key.width = w;
        tile->key.height = h;
        for (std::int32_t i = 0; i < 4; ++i)
        {
            // "No edge" is stored as the side's length in thirds, one past its last position. Even
            // sides run along the width and odd ones along the height, so a 2 x 1 tile gets 6 on
            // sides 0 and 2, and 3 on sides 1 and 3.
            const std::uint32_t none = 3u * static_cast<std::uint32_t>((i & 1) == 0 ? w : h);
            tile->key.firstEdgeOffsets[static_cast<std::size_t>(i)] = none;
            tile->key.secondEdgeOffsets[static_cast<std::size_t>(i)] = none;
        }
        if (s.edge != nullptr)
        {
            // The second offset keeps its "none" value, so the side carries a single edge
            // position.
            tile->key.edgeTypes[static_cast<std::size_t>(side)] = GetEdgeType(s.edge);
            tile->key.firstEdgeOffsets[static_cast<std::size_t>(side)] = s.offset;
        }
        return tile;
    }

    // Two one-cell sides fit when their offsets add up to 2, because each tile counts along the
    // shared border in its own direction: 0 meets 2 and 1 meets 1, but 0 against 0 is a mismatch.
    // Facing an empty side, the wall and wildcard edges are accepted and the path is not,
    // whichever tile carries the edge.
    TEST(TileMapValidation, FacingEdgesMustMeetAtMirroredThirds)
    {
        ScopedContent content(EdgeFiles());
        struct Case
        {
            Side left;   // on side 1 of the left tile
            Side right;  // on side 3 of the right tile
            const wchar_t* message;
        };
        const wchar_t* valid = L"(no exception)";
        // The left tile is named even in the last case, where it has no edge and the path sits on
        // the right tile. Both sides of a border are thus judged when its first tile is visited.
        const wchar_t* bad = L"Invalid TileMap: Mismatched edges at (0, 0)";
        for (const Case& c : std::vector<Case>{
                 {{L"e/path.et", 0}, {L"e/path.et", 2}, valid},
                 {{L"e/path.et", 1}, {L"e/path.et", 1}, valid},
                 {{L"e/path.et", 0}, {L"e/path.et", 0}, bad},
                 {{L"e/path.et", 1}, {L"e/wall.et", 1}, bad},
                 {{L"e/wall.et", 1}, {}, valid},
                 {{L"e/path.et", 1}, {}, bad},
                 {{L"e/wild.et", 1}, {}, valid},
                 {{}, {L"e/wild.et", 1}, valid},
                 {{}, {L"e/wall.et", 1}, valid},
                 {{}, {L"e/path.et", 1}, bad},
             })
        {
            SCOPED_TRACE(testing::Message() << (c.left.edge ? c.left.edge : L"-") << " " << c.left.offset << " / "
                                            << (c.right.edge ? c.right.edge : L"-") << " " << c.right.offset);
            Terrain::TileMap map(nullptr);
            map.Resize(2, 1);
            // After the tile come the quarter turns and the height level. With no turn, side 1 of
            // the left tile and side 3 of the right tile meet at x = 1.
            map.PlaceTile(0, 0, EdgeTile(1, 1, 1, c.left), 0, 0);
            map.PlaceTile(1, 0, EdgeTile(1, 1, 3, c.right), 0, 0);
            EXPECT_EQ(MessageOf([&] { ValidateTileMap(map); }), c.message);
        }
    }

    TEST(TileMapValidation, TurnedAndWideTilesBorderSidesAndTheFirstBadTile)
    {
        ScopedContent content(EdgeFiles());
        // A 2 x 1 tile turned half round: its own left side becomes its right side; the grid
        // shares it between both cells.
        {
            Terrain::TileMap map(nullptr);
            map.Resize(3, 1);
            // Two quarter turns carry the tile's side 3 from x = 0 over to x = 2, where it faces
            // side 3 of the single tile. Both offsets are the middle third, so they still mirror
            // each other.
            map.PlaceTile(0, 0, EdgeTile(2, 1, 3, {L"e/path.et", 1}), 2, 0);
            map.PlaceTile(2, 0, EdgeTile(1, 1, 3, {L"e/path.et", 1}), 0, 0);
            EXPECT_EQ(MessageOf([&] { ValidateTileMap(map); }), L"(no exception)");
            // Placed again without a turn, the same kind of tile has its path on the map's border
            // and nothing on its right side, so the path of the tile at (2, 0) faces an empty
            // side. The message gives the wide tile's first cell, (0, 0), although the border in
            // question belongs to cell (1, 0).
            map.PlaceTile(0, 0, EdgeTile(2, 1, 3, {L"e/path.et", 1}), 0, 0);
            EXPECT_EQ(MessageOf([&] { ValidateTileMap(map); }), L"Invalid TileMap: Mismatched edges at (0, 0)");
        }
        // Edges facing the map's border are not checked.
        {
            Terrain::TileMap map(nullptr);
            map.Resize(1, 1);
            map.PlaceTile(0, 0, EdgeTile(1, 1, 1, {L"e/path.et", 1}), 0, 0);
            EXPECT_EQ(MessageOf([&] { ValidateTileMap(map); }), L"(no exception)");
        }
        // Row 0 fits; both tiles of row 1 are bad and the first in row-major order is named.
        {
            Terrain::TileMap map(nullptr);
            map.Resize(2, 2);
            // Row 0 adds up to 2 and passes. Row 1 has 0 on both sides, which fails.
            map.PlaceTile(0, 0, EdgeTile(1, 1, 1, {L"e/path.et", 0}), 0, 0);
            map.PlaceTile(1, 0, EdgeTile(1, 1, 3, {L"e/path.et", 2}), 0, 0);
            map.PlaceTile(0, 1, EdgeTile(1, 1, 1, {L"e/path.et", 0}), 0, 0);
            map.PlaceTile(1, 1, EdgeTile(1, 1, 3, {L"e/path.et", 0}), 0, 0);
            EXPECT_EQ(MessageOf([&] { ValidateTileMap(map); }), L"Invalid TileMap: Mismatched edges at (0, 1)");
        }
        // Offsets beyond their side look for a neighbour off the grid: no tile, not a crash.
        {
            Terrain::TileMap map(nullptr);
            map.Resize(2, 1);
            // Position 300 lies 100 cells along a side that is one cell long. The path therefore
            // meets no tile, which counts as a mismatch just like a path facing an empty side.
            map.PlaceTile(0, 0, EdgeTile(1, 1, 1, {L"e/path.et", 300}), 0, 0);
            map.PlaceTile(1, 0, MakeTile(1, 1), 0, 0);
            EXPECT_EQ(MessageOf([&] { ValidateTileMap(map); }), L"Invalid TileMap: Mismatched edges at (0, 0)");
        }
    }

    // A tile whose every corner has the ground type.
    Terrain::TileDataHandle GroundTile(const Terrain::GroundTypeHandle& ground, const std::wstring& path = TerrainTest::UniquePath(L"Memory/tile", L".tdt"))
    {
        Terrain::TileDataHandle tile = MakeTile(1, 1, path);
        // A single cell has two corners each way, hence four entries.
        tile->cornerGroundTypes.assign(4, ground);
        return tile;
    }

    void SetAllCorners(Terrain::TileMap& map, const Terrain::GroundTypeHandle& ground)
    {
        // Both loops include the upper bound, because a map of w x h cells has (w + 1) x (h + 1)
        // corners. Stopping one short would leave the last row and column without a ground type,
        // and a missing type counts as open ground.
        for (std::uint32_t y = 0; y <= map.GetHeight(); ++y)
            for (std::uint32_t x = 0; x <= map.GetWidth(); ++x)
                map.SetCornerGroundType(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), ground, true);
    }

    // The cases pin the threshold from both sides: 110 cells fail with no open corner and pass
    // with one, 400 cells fail with three and pass with four. The 10 x 10 map passes with none at
    // all, although one in a hundred would ask for one there.
    TEST(WalkableArea, OneOpenCornerInAHundredCellsIsEnough)
    {
        ScopedContent content(EdgeFiles());
        const Terrain::GroundTypeHandle rock = Terrain::GetGroundType(L"g/rock.gt");
        struct Case
        {
            std::uint32_t w, h;
            // The open corners do not touch one another, so the check counts them over the whole
            // view and does not ask for one connected area.
            std::vector<Utility::Point> open;
            bool passes;
        };
        for (const Case& c : std::vector<Case>{{10, 10, {}, true},
                                               {10, 11, {}, false},
                                               {10, 11, {{5, 5}}, true},
                                               {20, 20, {{3, 3}, {5, 5}, {7, 7}}, false},
                                               {20, 20, {{3, 3}, {5, 5}, {7, 7}, {9, 9}}, true}})
        {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " with " << c.open.size() << " open");
            Terrain::TileMap map(nullptr);
            map.Resize(c.w, c.h);
            // Rock also lies on the map's border, so the open corners set next are shut off from
            // the outside and are not painted over before they are counted.
            SetAllCorners(map, rock);
            for (const Utility::Point p : c.open)
                map.SetCornerGroundType(p.x, p.y, Terrain::GetGroundType(L"g/floor.gt"), true);
            TileGridView view(map, 0, 0, c.w, c.h);
            EXPECT_EQ(MessageOf([&] { CheckWalkableArea(view); }), c.passes ? L"(no exception)" : L"No walkable area in the level");
        }
    }

    TEST(WalkableArea, FloodPaintsTheOutsideAndStopsAtClosedGround)
    {
        ScopedContent content(EdgeFiles());
        const Terrain::GroundTypeHandle rock = Terrain::GetGroundType(L"g/rock.gt");
        const Terrain::GroundTypeHandle impassable = Terrain::GetGroundType(L"Metadata/Terrain/impassable_ground.gt");
        // A ring of rock corners at distance 3 from the border of a 12 x 12 map; open ground
        // (no ground type) outside and inside it.
        Terrain::TileMap map(nullptr);
        map.Resize(12, 12);
        // Four runs of seven corners form the ring, and its four corner points are simply set
        // twice. Inside remain the corners 4 to 8 each way, 5 x 5 = 25, well above what 144 cells
        // ask for.
        for (std::int32_t i = 3; i <= 9; ++i)
            for (const Utility::Point p : {Utility::Point{i, 3}, Utility::Point{i, 9}, Utility::Point{3, i}, Utility::Point{9, i}})
                map.SetCornerGroundType(p.x, p.y, rock, true);
        TileGridView view(map, 0, 0, 12, 12);
        CheckWalkableArea(view);

        EXPECT_EQ(map.GetCornerGroundType(0, 0).Get(), impassable.Get());
        EXPECT_EQ(map.GetCornerGroundType(2, 6).Get(), impassable.Get());
        // Being blocked is recorded apart from the ground type: the file of the impassable type
        // has its first flag on, so that flag alone would make the painted corner look open.
        EXPECT_TRUE(map.IsCornerBlocked(2, 6));
        EXPECT_TRUE(map.IsCornerBlocked(3, 6)) << "the rim";
        EXPECT_FALSE(map.GetCornerGroundType(6, 6)) << "inside stays open";
        EXPECT_FALSE(map.IsCornerBlocked(6, 6));
        // Corner (4, 6) is the direct neighbour of the rim and stays free, so blocking stops at
        // the closed corners themselves and does not spread one step inward.
        EXPECT_FALSE(map.IsCornerBlocked(4, 6));

        // The inside holds 25 open corners; 150 x 150 needs 225 of them.
        Terrain::TileMap big(nullptr);
        // The wide ground outside the ring is open at first, but the flood paints it, so it does
        // not help to reach the 225.
        big.Resize(150, 150);
        for (std::int32_t i = 3; i <= 9; ++i)
            for (const Utility::Point p : {Utility::Point{i, 3}, Utility::Point{i, 9}, Utility::Point{3, i}, Utility::Point{9, i}})
                big.SetCornerGroundType(p.x, p.y, rock, true);
        TileGridView bigView(big, 0, 0, 150, 150);
        EXPECT_EQ(MessageOf([&] { CheckWalkableArea(bigView); }), L"No walkable area in the level");
    }

    TEST(WalkableArea, EdgesOnCellSidesBlockTheGridLine)
    {
        ScopedContent content(EdgeFiles());
        Terrain::TileMap map(nullptr);
        map.Resize(3, 3);
        // A path crossing the right side of cell (1, 1) in its middle third.
        map.PlaceTile(1, 1, EdgeTile(1, 1, 1, {L"e/path.et", 1}), 0, 0);
        TileGridView view(map, 0, 0, 3, 3);
        EXPECT_TRUE(EdgeOnCellSide(view, {1, 1}, 1));
        EXPECT_FALSE(EdgeOnCellSide(view, {1, 1}, 0));
        EXPECT_FALSE(EdgeOnCellSide(view, {0, 0}, 1)) << "no tile";
        // Down the line x = 2 between cells (1, 1) and (2, 1): blocked; down x = 1: open.
        EXPECT_TRUE(EdgeInTheWay({2, 2}, view, {2, 1}, 2));
        EXPECT_TRUE(EdgeInTheWay({2, 1}, view, {2, 2}, 0));
        EXPECT_FALSE(EdgeInTheWay({1, 2}, view, {1, 1}, 2));
        // Directions run from 0 to 3, and anything else throws.
        EXPECT_EQ(MessageOf([&] { EdgeInTheWay({0, 0}, view, {0, 0}, 4); }), L"Bad dir passed to EdgeInTheWay()");

        // A corner inside a 2 x 2 tile: leaving the tile is blocked, moving within it is not.
        map.PlaceTile(0, 0, MakeTile(2, 2), 0, 0);
        EXPECT_TRUE(IsCornerInsideTile(view, {1, 1}));
        EXPECT_FALSE(IsCornerInsideTile(view, {2, 1}));
        EXPECT_TRUE(EdgeInTheWay({2, 1}, view, {1, 1}, 1));
        // Stepping from the rim corner (1, 0) down to the inner corner is open, in contrast to the
        // step from the inner corner out to the rim.
        EXPECT_FALSE(EdgeInTheWay({1, 1}, view, {1, 0}, 2));
    }

    // Uneven midpoints round differently in the two functions. The corner heights 3, -2, 0, 1
    // centre on 0.5 and give 1, and -3, -2, -2, -2 centre between -3 and -2 and give -2, so both
    // go up. The neighbour levels 2 and 5 centre on 3.5 and give 3.
    TEST(OuterGroundFill, MidpointsOfCornersAndNeighbours)
    {
        EXPECT_EQ(MidpointCornerHeight(3, -2, 0, 1), 1);
        EXPECT_EQ(MidpointCornerHeight(-3, -2, -2, -2), -2);
        EXPECT_EQ(MidpointCornerHeight(0, 0, 0, 0), 0);

        Terrain::TileMap map(nullptr);
        map.Resize(3, 3);
        map.PlaceTile(0, 1, MakeTile(1, 1), 0, 2);
        map.PlaceTile(2, 1, MakeTile(1, 1), 0, 5);
        TileGridView view(map, 0, 0, 3, 3);
        EXPECT_EQ(NeighbourHeight(view, 1, 1), std::optional<std::int32_t>(3));
        EXPECT_EQ(NeighbourHeight(view, 0, 0), std::optional<std::int32_t>(2));
        // The placed tiles at (0, 1) and (2, 1) touch cell (1, 0) only diagonally, so they do not
        // count and there is no height.
        EXPECT_EQ(NeighbourHeight(view, 1, 0), std::nullopt);
        // Only neighbours inside the view count.
        TileGridView inner(map, 1, 0, 1, 3);
        EXPECT_EQ(NeighbourHeight(inner, 0, 1), std::nullopt);
    }

    TEST(OuterGroundFill, FlatFillCoversEmptyCellsAndRefusesForeignCorners)
    {
        ScopedContent content(EdgeFiles());
        const Terrain::GroundTypeHandle rock = Terrain::GetGroundType(L"g/rock.gt");
        // The fill finds this tile through its path in the resource cache, so it has to exist
        // before the call.
        const Terrain::TileDataHandle filler = GroundTile(rock, L"Memory/filler.tdt");
        const Terrain::TileDataHandle placed = GroundTile(rock);
        Terrain::TileMap map(nullptr);
        map.Resize(5, 4);
        map.PlaceTile(2, 1, placed, 0, 0);
        TileGridView view(map, 1, 1, 3, 2);
        FillOuterGround(rock, view, L"f/fill.gft", false);
        for (std::int32_t y = 0; y < 4; ++y)
            for (std::int32_t x = 0; x < 5; ++x)
            {
                // The view starts at (1, 1) and is 3 x 2, so it covers x from 1 to 3 and y from 1
                // to 2. Cells outside it stay empty, and the tile already standing at (2, 1) is
                // kept.
                const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
                const Terrain::TileMap::Cell& cell = map.GetCell(x, y);
                const void* expected = x == 2 && y == 1 ? placed.Get() : (inside ? filler.Get() : nullptr);
                EXPECT_EQ(static_cast<const void*>(cell.tile.Get()), expected) << x << ", " << y;
                EXPECT_EQ(cell.heightLevel, 0);
            }

        // A set corner of another ground type under the filler.
        Terrain::TileMap other(nullptr);
        other.Resize(2, 2);
        // Corner (1, 1) is the middle of the 2 x 2 map and belongs to all four cells, so no filler
        // tile of rock can be laid without meeting it.
        other.SetCornerGroundType(1, 1, Terrain::GetGroundType(L"g/floor.gt"), true);
        TileGridView otherView(other, 0, 0, 2, 2);
        EXPECT_EQ(MessageOf([&] { FillOuterGround(rock, otherView, L"f/fill.gft", false); }), L"Ground-type mismatch filling black at (1, 1)");
    }

    TEST(OuterGroundFill, RaisedAreasSpreadHeightsInwardAndFailWithoutNeighbours)
    {
        ScopedContent content(EdgeFiles());
        const Terrain::GroundTypeHandle rock = Terrain::GetGroundType(L"g/rock.gt");
        const Terrain::TileDataHandle filler = GroundTile(rock, L"Memory/filler.tdt");
        // One row: placed tiles at levels 2 and 6 at both ends, three empty cells between.
        Terrain::TileMap map(nullptr);
        map.Resize(5, 1);
        map.PlaceTile(0, 0, GroundTile(rock), 0, 2);
        map.PlaceTile(4, 0, GroundTile(rock), 0, 6);
        TileGridView view(map, 0, 0, 5, 1);
        // With the last argument true the fill derives a level for each empty cell from its
        // neighbours, while the placed ends keep theirs.
        FillOuterGround(rock, view, L"f/fill.gft", true);
        std::vector<std::int32_t> levels;
        for (std::int32_t x = 0; x < 5; ++x)
        {
            levels.push_back(map.GetCell(x, 0).heightLevel);
            if (x > 0 && x < 4)
            {
                EXPECT_EQ(map.GetCell(x, 0).tile.Get(), filler.Get());
            }
        }
        // First 2 and 6 beside the ends, then the middle 4, then smoothing settles.
        EXPECT_EQ(levels, (std::vector<std::int32_t>{2, 3, 4, 5, 6}));
        EXPECT_TRUE(view.raised);

        // Empty cells that touch no placed tile never get a height.
        Terrain::TileMap empty(nullptr);
        empty.Resize(3, 3);
        TileGridView emptyView(empty, 0, 0, 3, 3);
        // With no placed tile there is no level to start from, so the fill throws instead of
        // assuming level 0.
        EXPECT_EQ(MessageOf([&] { FillOuterGround(rock, emptyView, L"f/fill.gft", true); }), L"Could not fix heights in dungeon");
    }
}
