#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "../game/game_test_support.h"
#include "game/components/positioned.h"
#include "tile_map/terrain_generation_error.h"
#include "tile_map/tile_map.h"
#include "terrain_test_support.h"
#include "tests/fixtures/allocations/allocation_hooks.h"
#include "utility/list_pool.h"

using namespace GameTest;
using Terrain::TileMap;

namespace TileMapTests
{
    Terrain::GroundTypeHandle Ground(const wchar_t* name, bool wildcard)
    {
        return TerrainTest::MakeGround(name, wildcard);
    }

    // A tile of w x h flat open pieces named by their position; corners carry no ground type.
    Terrain::TileDataHandle Tile(std::int32_t w, std::int32_t h)
    {
        Terrain::TileDataHandle tile = TerrainTest::MakeTile(w, h);
        for (std::int32_t i = 0; i < w * h; ++i)
        {
            tile->pieces[static_cast<std::size_t>(i)].name = L"p" + std::to_wstring(i);
            tile->pieces[static_cast<std::size_t>(i)].flags = 3;
        }
        return tile;
    }

    TEST(TileMapTiles, PlacingSetsCellsOriginsAndRotatedSizes)
    {
        TileMap map(nullptr);
        EXPECT_EQ(map.GetWidth(), 0u);
        map.Resize(0, 0);
        EXPECT_EQ(map.GetMaxCornerHeight(), 0);
        map.Resize(6, 5);
        EXPECT_EQ(map.GetCell(0, 0).GetTileSize(), (Utility::Point{1, 1}));
        auto tile = Tile(3, 2);
        map.PlaceTile(6, 0, tile, 0, 0);  // x = width: nothing
        EXPECT_TRUE(map.IsRegionEmpty(0, 0, 6, 5));
        map.PlaceTile(1, 1, tile, 1, 2);
        // Rotated once, a 3 x 2 tile covers 2 x 3 cells; piece (0, 0) lands at (H - 1 - 0, 0).
        EXPECT_EQ(map.GetCell(1, 1).GetTileSize(), (Utility::Point{2, 3}));
        EXPECT_EQ(map.GetCell(2, 1).piece, &tile->pieces[0]);
        EXPECT_EQ(map.GetCell(1, 1).piece, &tile->pieces[3]);
        for (std::int32_t y = 1; y < 4; ++y)
            for (std::int32_t x = 1; x < 3; ++x)
            {
                EXPECT_EQ(map.GetCell(x, y).originX, 1);
                EXPECT_EQ(map.GetCell(x, y).originY, 1);
                EXPECT_EQ(map.GetCell(x, y).heightLevel, 2);
            }
        EXPECT_FALSE(map.IsRegionEmpty(0, 0, 2, 2));
        EXPECT_FALSE(map.IsRegionEmpty(5, 0, 2, 1));  // runs off the map
        map.ClearTile(1, 1);
        EXPECT_TRUE(map.IsRegionEmpty(0, 0, 6, 5));
    }

    // Only a rectangle inside the map is a place for a tile: one reaching left of or above it is
    // not, whatever its far edge (it once read cells before the map and answered true).
    TEST(TileMapTiles, RegionsOutsideTheMapAreNeverEmpty)
    {
        TileMap map(nullptr);
        map.Resize(4, 3);
        map.SetStrict(false);
        struct Case
        {
            std::int32_t x, y, w, h;
            bool empty;
        };
        for (const Case& c : std::vector<Case>{{0, 0, 4, 3, true},
                                               {3, 2, 1, 1, true},
                                               {4, 0, 0, 1, true},
                                               {-1, 1, 1, 1, false},
                                               {-1, 0, 2, 1, false},
                                               {1, -1, 1, 2, false},
                                               {3, 0, 2, 1, false},
                                               {0, 2, 1, 2, false},
                                               {0, 0, -1, 1, false},
                                               {INT_MAX, 0, 1, 1, false},
                                               {0, 0, INT_MAX, 1, false}})
            EXPECT_EQ(map.IsRegionEmpty(c.x, c.y, c.w, c.h), c.empty) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        auto tile = Tile(1, 1);
        for (const Utility::Point at : {Utility::Point{-1, 1}, Utility::Point{-1, 0}, Utility::Point{0, -1}, Utility::Point{4, 0}})
            EXPECT_FALSE(map.CanPlaceTile(at.x, at.y, *tile, 0)) << at.x << "," << at.y;
        EXPECT_TRUE(map.CanPlaceTile(3, 2, *tile, 0));
    }

    // The sanitized test build checks cell reads: a map that shrank keeps its cells' storage, so a
    // caller with the old size would read stale cells unseen.
    TEST(TileMapTiles, ACellOutsideTheMapIsRefusedInTheCheckedBuild)
    {
        TileMap map(nullptr);
        map.Resize(6, 5);
        map.Resize(4, 3);
        EXPECT_NO_THROW((void)map.GetCell(3, 2));
        for (const Utility::Point at : {Utility::Point{4, 0}, Utility::Point{0, 3}, Utility::Point{5, 4}, Utility::Point{-1, 0}, Utility::Point{0, -1}})
            EXPECT_THROW((void)std::as_const(map).GetCell(at.x, at.y), std::out_of_range) << at.x << "," << at.y;
    }

    // A footprint that crosses the right or bottom border is written only where it lies on the
    // map: nothing wraps into the next row or runs past the cells and corners.
    TEST(TileMapTiles, FootprintsCrossingTheBorderStayOnTheMap)
    {
        for (const std::int32_t rotation : {0, 1, 5})
        {
            SCOPED_TRACE(rotation);
            TileMap map(nullptr);
            map.Resize(4, 3);
            map.SetStrict(false);
            const auto grass = Ground(L"Grass", false);
            auto tile = Tile(3, 2);
            tile->cornerGroundTypes.assign(12, grass);
            map.PlaceTile(2, 2, tile, rotation, 1);
            const Utility::Point size = (rotation & 1) != 0 ? Utility::Point{2, 3} : Utility::Point{3, 2};
            for (std::int32_t y = 0; y < 3; ++y)
                for (std::int32_t x = 0; x < 4; ++x)
                {
                    const bool covered = x >= 2 && y == 2;
                    EXPECT_EQ(map.GetCell(x, y).piece != nullptr, covered) << x << "," << y;
                }
            EXPECT_EQ(map.GetCell(2, 2).GetTileSize(), size);
            for (std::int32_t y = 0; y <= 3; ++y)
                for (std::int32_t x = 0; x <= 4; ++x)
                    EXPECT_EQ(map.GetCorner(x, y).set, x >= 2 && y >= 2) << x << "," << y;
        }
    }

    TEST(TileMapCorners, TheCornerRule)
    {
        TileMap map(nullptr);
        map.Resize(20, 20);
        const auto grass = Ground(L"Grass", false);
        const auto dirt = Ground(L"Dirt", false);
        const auto any = Ground(L"Any", true);
        map.SetCornerGroundType(12, 7, grass, false);  // unset: always fine
        try
        {
            map.SetCornerGroundType(12, 7, dirt, false);
            FAIL();
        }
        catch (const Terrain::Generation::TerrainGenerationFailure& failure)
        {
            EXPECT_EQ(failure.Message(), L"Mismatching ground types at (12, 7)");
            EXPECT_EQ(failure.Name(), L"Terrain Generation Failure");
        }
        EXPECT_THROW(map.SetCornerGroundType(12, 7, Terrain::GroundTypeHandle{}, false), Terrain::Generation::TerrainGenerationFailure);
        map.SetCornerGroundType(1, 1, any, false);
        map.SetCornerGroundType(1, 1, Terrain::GroundTypeHandle{}, false);
        EXPECT_EQ(map.GetCornerGroundType(1, 1), any);
        map.SetCornerGroundType(12, 7, dirt, true);
        EXPECT_EQ(map.GetCornerGroundType(12, 7), dirt);
        map.SetStrict(false);
        map.SetCornerGroundType(12, 7, grass, false);
        EXPECT_EQ(map.GetCornerGroundType(12, 7), grass);

        // A locked corner refuses an incompatible ground type with the map not strict; a compatible
        // one, an unlocked corner and a corner that was unset when locking still take theirs.
        map.LockSetCorners(true);
        EXPECT_TRUE(map.GetCorner(12, 7).locked);
        EXPECT_FALSE(map.GetCorner(2, 2).locked) << "an unset corner stays unlocked";
        EXPECT_THROW(map.SetCornerGroundType(12, 7, dirt, false), Terrain::Generation::TerrainGenerationFailure);
        const auto mix = Ground(L"Mix", true);
        map.SetCornerGroundType(1, 1, mix, false);
        EXPECT_EQ(map.GetCornerGroundType(1, 1), mix) << "two mixing ground types meet even when locked";
        map.SetCornerGroundType(2, 2, dirt, false);
        map.SetCornerGroundType(12, 7, dirt, true);
        EXPECT_EQ(map.GetCornerGroundType(12, 7), dirt) << "forcing ignores the lock";
        map.LockSetCorners(false);
        map.SetCornerGroundType(12, 7, grass, false);
        EXPECT_EQ(map.GetCornerGroundType(12, 7), grass);
        map.LockSetCorners(true);
        map.Resize(20, 20);
        EXPECT_FALSE(map.GetCorner(12, 7).locked) << "resizing clears the lock";
    }

    TEST(TileMapCorners, CanPlaceTileTestsOnlyTheTopLeftCornerOfEachCell)
    {
        TileMap map(nullptr);
        map.Resize(4, 4);
        auto tile = Tile(1, 1);
        const auto grass = Ground(L"Grass", false);
        const auto dirt = Ground(L"Dirt", false);
        for (auto& g : tile->cornerGroundTypes)
            g = grass;
        map.SetCornerGroundType(2, 2, dirt, false);  // the far corner of a tile at (1, 1)
        EXPECT_TRUE(map.CanPlaceTile(1, 1, *tile, 0));
        EXPECT_THROW(map.PlaceTile(1, 1, tile, 0, 0), Terrain::Generation::TerrainGenerationFailure);
        EXPECT_FALSE(map.CanPlaceTile(2, 2, *tile, 0));
        EXPECT_TRUE(map.CornersMatchKey({0, 0}, 2, 2, {grass, grass, dirt, grass}));
        EXPECT_FALSE(map.CornersMatchKey({0, 0}, 2, 2, {grass, grass, grass, grass}));
    }

    TEST(TileMapHeights, SubTileAndWorldHeights)
    {
        TileMap map(nullptr);
        map.Resize(2, 2);
        auto tile = Tile(1, 1);
        tile->pieces[0].heights[0] = 3;        // own (0, 0)
        tile->pieces[0].heights[22] = -2;      // own (22, 0)
        tile->cornerHeights = {1, 2, 3, 4};
        map.PlaceTile(1, 0, tile, 2, 1);       // rotated 180 degrees, one storey up
        EXPECT_EQ(map.GetSubTileHeight({-5, 0}), 0);
        EXPECT_EQ(map.GetSubTileHeight({5, 5}), 0);  // empty cell
        // Placed (22, 22) is own (0, 0); placed (0, 22) is own (22, 0).
        EXPECT_EQ(map.GetSubTileHeight({23 + 22, 22}), 3 + 16);
        EXPECT_EQ(map.GetSubTileHeight({23 + 0, 22}), -2 + 16);
        const Utility::FloatPoint centre{(23 + 22 + 0.5f) * 10.869565f, (22 + 0.5f) * 10.869565f};
        EXPECT_FLOAT_EQ(map.GetWorldHeight(centre), 19 * 7.8125f);
        map.SetTileHeight(1, 0, 2);
        EXPECT_EQ(map.GetCell(1, 0).heightLevel, 2);
        // Corner (i, j) of the placed tile adds the tile's corner height through the inverse rotation.
        EXPECT_EQ(map.GetCorner(1, 0).height, 2 + 4);
        EXPECT_EQ(map.GetCorner(2, 1).height, 2 + 1);
    }

    TEST(TileMapHash, HashesEveryPlacedCellColumnByColumn)
    {
        TileMap map(nullptr);
        map.Resize(3, 3);
        EXPECT_EQ(map.ComputeTileHash(), 0u);
        auto tile = Tile(1, 1);
        tile->pieces[0].name = L"ab";
        map.PlaceTile(2, 1, tile, 3, 4);
        const std::uint32_t nameHash = ((0u * 2) ^ 'a') * 2 ^ 'b';
        const std::uint32_t cell = 4 + (3u << 1) + (2u << 2) + (1u << 3) + (nameHash << 4);
        EXPECT_EQ(map.ComputeTileHash(), cell);
    }

    TEST(TileMapPathing, LayersValuesAndRects)
    {
        TileMap map(nullptr);
        map.Resize(3, 2);
        map.BuildPathing();
        EXPECT_EQ(map.GetPathingStride(), 35);
        for (std::int32_t layer = 0; layer < 2; ++layer)
        {
            EXPECT_EQ(map.GetPathingValue({5, 5}, layer), 5);  // no tile: open
            EXPECT_EQ(map.GetPathingValue({-1, 0}, layer), 0);
            EXPECT_EQ(map.GetPathingValue({69, 0}, layer), 0);
        }
        map.SetPathingValue({68, 0}, 0, 3);
        map.SetPathingValue({67, 0}, 0, 1);
        const auto bytes = map.GetPathingRect({68, 0, 69, 1});
        ASSERT_EQ(bytes.size(), 2u);
        EXPECT_EQ(bytes[0] & 0x0F, 0x03);  // sub-tile 68 is the low half of byte 34
        EXPECT_EQ(map.GetPathingRect({67, 0, 68, 1})[0], 0x15);
        auto saved = map.GetPathingRect({0, 0, 10, 4});
        map.SetPathingValue({3, 2}, 1, 0);
        map.SetPathingRect({0, 0, 10, 4}, saved);
        EXPECT_EQ(map.GetPathingValue({3, 2}, 1), 5);
    }

    TEST(TileMapPathing, BlockedCornersAndPiecesLowerTheirCells)
    {
        TileMap map(nullptr);
        map.Resize(3, 3);
        auto tile = Tile(1, 1);
        map.PlaceTile(0, 0, tile, 0, 0);
        auto wall = Tile(1, 1);
        wall->pieces[0].flags = 0;
        // A one-sub-tile wall at the piece's own (0, 0) of layer 0, with clearance rings around it.
        for (std::int32_t y = 0; y < 31; ++y)
            for (std::int32_t x = 0; x < 31; ++x)
            {
                const std::int32_t d = std::max(std::abs(x - 4), std::abs(y - 4));
                wall->pieces[0].pathing[static_cast<std::size_t>(x + y * 31)] = static_cast<std::uint8_t>(0x50 | std::min(d, 5));
            }
        map.PlaceTile(2, 2, wall, 0, 0);
        for (std::int32_t x : {1, 2})
            for (std::int32_t y : {0, 1})
                map.SetCornerBlocked(x, y, true);
        map.PlaceTile(1, 0, tile, 0, 0);
        map.BuildPathing();
        EXPECT_EQ(map.GetPathingValue({23 + 5, 5}, 0), 0);   // four blocked corners
        EXPECT_EQ(map.GetPathingValue({23 + 5, 5}, 1), 5);   // projectiles unaffected
        EXPECT_EQ(map.GetPathingValue({46, 46}, 0), 0);      // the wall
        EXPECT_EQ(map.GetPathingValue({44, 46}, 0), 2);      // lowered into the neighbour cell
        EXPECT_EQ(map.GetPathingValue({46, 46}, 1), 5);
        EXPECT_EQ(map.GetPathingValue({5, 5}, 0), 5);
    }

    // Built in one pass, the layers hold for every sub-tile what reading the pieces one sub-tile at
    // a time gives: the lowest value of the windows over it (its cell's piece and the four sub-tiles
    // of each neighbour's that reach into it), each read through its piece's rotation; a piece of a
    // uniform layer, or a cell of four blocked corners in layer 0, fills its own cell alone, with 0
    // when the piece's first value is 0. Every rotation, the map's edges and empty cells are here.
    TEST(TileMapPathing, EachSubTileTakesTheLowestValueOfTheRotatedWindowsOverIt)
    {
        constexpr std::int32_t W = 6, H = 5;
        TileMap map(nullptr);
        map.Resize(W, H);
        std::mt19937 random(11);
        std::vector<Terrain::TileDataHandle> tiles;
        for (std::int32_t y = 0; y < H; ++y)
            for (std::int32_t x = 0; x < W; ++x)
            {
                if ((x + 2 * y) % 9 == 4)
                    continue;
                auto tile = Tile(1, 1);
                Terrain::TilePiece& piece = tile->pieces[0];
                const std::int32_t n = x + W * y;
                piece.flags = static_cast<std::uint8_t>(n % 7 == 3 ? 1 : n % 11 == 5 ? 2 : 0);
                // Values 0 to 7 in each layer, so most lower the open 5 and some do not.
                for (std::uint8_t& b : piece.pathing)
                    b = static_cast<std::uint8_t>(random() & 0x77);
                if (n % 2 == 0)
                    piece.pathing[4 + 4 * 31] &= 0xF0;
                map.PlaceTile(x, y, tile, n % 8, 0);
                tiles.push_back(tile);
            }
        for (const auto& [cx, cy] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}, {4, 3}, {5, 3}, {4, 4}})
            map.SetCornerBlocked(cx, cy, true);
        map.BuildPathing();

        std::vector<std::uint8_t> expected(2u * W * 23 * H * 23, 5);
        auto at = [&](std::int32_t layer, std::int32_t px, std::int32_t py) -> std::uint8_t& {
            return expected[static_cast<std::size_t>(layer * H * 23 + py) * W * 23 + static_cast<std::size_t>(px)];
        };
        for (std::int32_t layer = 0; layer < 2; ++layer)
            for (std::int32_t y = 0; y < H; ++y)
                for (std::int32_t x = 0; x < W; ++x)
                {
                    const auto& cell = map.GetCell(x, y);
                    if (cell.piece == nullptr)
                        continue;
                    const int blocked = layer != 0 ? 0
                                                   : map.IsCornerBlocked(x, y) + map.IsCornerBlocked(x + 1, y) + map.IsCornerBlocked(x, y + 1) +
                                                         map.IsCornerBlocked(x + 1, y + 1);
                    const bool uniform = (cell.piece->flags & (1 << layer)) != 0;
                    for (std::int32_t dy = -4; dy < 27; ++dy)
                        for (std::int32_t dx = -4; dx < 27; ++dx)
                        {
                            const std::int32_t px = 23 * x + dx, py = 23 * y + dy;
                            if (px < 0 || py < 0 || px >= W * 23 || py >= H * 23)
                                continue;
                            const bool own = dx >= 0 && dy >= 0 && dx < 23 && dy < 23;
                            std::uint8_t value = cell.piece->GetPathing(dx, dy, cell.rotation, layer);
                            if (uniform || blocked == 4)
                            {
                                if (!own || (blocked != 4 && cell.piece->GetPathing(0, 0, 0, layer) != 0))
                                    continue;
                                value = 0;
                            }
                            at(layer, px, py) = std::min(at(layer, px, py), value);
                        }
                }
        std::size_t lowered = 0, zeros = 0, wrong = 0;
        for (std::int32_t layer = 0; layer < 2; ++layer)
            for (std::int32_t py = 0; py < H * 23; ++py)
                for (std::int32_t px = 0; px < W * 23; ++px)
                {
                    const std::uint8_t want = at(layer, px, py);
                    lowered += want < 5;
                    zeros += want == 0;
                    if (map.GetPathingValue({px, py}, layer) != want && ++wrong <= 10)
                        ADD_FAILURE() << "layer " << layer << ", sub-tile (" << px << ", " << py << "): " << int(map.GetPathingValue({px, py}, layer))
                                      << ", expected " << int(want);
                }
        EXPECT_EQ(wrong, 0u);
        // The fixture shows something: much is lowered, and whole cells are filled with 0.
        EXPECT_GT(lowered, expected.size() / 2);
        EXPECT_GT(zeros, 3u * 23 * 23);
    }

    // A build reads only the map: values lowered by hand or by the last build, on a map of the same
    // size or one resized since, are gone.
    TEST(TileMapPathing, ABuildStartsFromOpenGroundWhateverTheLayersHeld)
    {
        TileMap map(nullptr);
        // Sub-tiles of either layer that are not open, in the whole map.
        auto notOpen = [&map] {
            std::size_t count = 0;
            for (std::int32_t layer = 0; layer < 2; ++layer)
                for (std::int32_t y = 0; y < static_cast<std::int32_t>(map.GetHeight()) * 23; ++y)
                    for (std::int32_t x = 0; x < static_cast<std::int32_t>(map.GetWidth()) * 23; ++x)
                        count += map.GetPathingValue({x, y}, layer) != 5;
            return count;
        };
        map.Resize(2, 2);
        auto wall = Tile(1, 1);
        wall->pieces[0].flags = 0;
        wall->pieces[0].pathing.fill(0x00);
        map.PlaceTile(0, 0, wall, 0, 0);
        map.BuildPathing();
        ASSERT_EQ(notOpen(), 2u * 27 * 27);  // the wall's cell and the sub-tiles it reaches into
        map.SetPathingValue({30, 30}, 1, 2);

        auto open = Tile(1, 1);
        map.PlaceTile(0, 0, open, 0, 0);
        map.BuildPathing();
        EXPECT_EQ(notOpen(), 0u);

        // Three cells wide, each row of the layers is longer: the old bytes would sit elsewhere.
        map.PlaceTile(0, 0, wall, 0, 0);
        map.BuildPathing();
        map.Resize(3, 2);
        map.BuildPathing();
        EXPECT_EQ(notOpen(), 0u);
    }

    TEST(TileMapPathing, LineWalksVisitTheirSubTiles)
    {
        TileMap map(nullptr);
        map.Resize(1, 1);
        map.BuildPathing();
        auto walkable = [&](Utility::Point blocked, bool untilBlocked, Utility::Point from, Utility::Point to) {
            map.SetPathingValue(blocked, 0, 0);
            Utility::Point last{-1, -1};
            const bool result = untilBlocked ? map.WalkLineUntilBlocked(from, to, 1, 0, last) : map.WalkLine(1, 0, from, to);
            map.SetPathingValue(blocked, 0, 5);
            return result;
        };
        // (0, 0) -> (2, 1) visits (0, 0), (1, 0), (2, 1), in both directions.
        for (bool reverse : {false, true})
        {
            const Utility::Point a{0, 0}, b{2, 1};
            const Utility::Point from = reverse ? b : a, to = reverse ? a : b;
            EXPECT_FALSE(walkable({1, 0}, false, from, to));
            EXPECT_TRUE(walkable({1, 1}, false, from, to));
            EXPECT_FALSE(walkable({2, 1}, false, from, to));
        }
        // The walk until blocked also visits the side step (1, 1).
        EXPECT_FALSE(walkable({1, 1}, true, {0, 0}, {2, 1}));
        Utility::Point last;
        EXPECT_TRUE(map.WalkLineUntilBlocked({0, 0}, {2, 1}, 1, 0, last));
        EXPECT_EQ(last, (Utility::Point{2, 1}));
        map.SetPathingValue({4, 0}, 1, 4);
        EXPECT_EQ(map.FindProjectileStop({0, 0}, {8, 0}), (Utility::Point{3, 0}));
        EXPECT_TRUE(map.IsLineBlocked({0, 0}, {8, 0}, 5, 1));
        EXPECT_TRUE(map.WalkLine(0, 1, {-5, -5}, {30, 30}));
    }

    TEST(TileMapPathing, HullStamping)
    {
        TileMap map(nullptr);
        map.Resize(1, 1);
        map.BuildPathing();
        Terrain::HullShape hull;
        // Only one winding produces pixels.
        hull.walk.push_back({Utility::FloatPoint{0, 0}, Utility::FloatPoint{0, 3}, Utility::FloatPoint{3, 0}});
        map.AddObjectHull(hull, {10, 10}, 0.0f, false, 1.0f);
        EXPECT_EQ(map.GetPathingValue({11, 11}, 0), 5);
        // Mirroring keeps the winding that stamps: the mirrored triangle lies on the other side.
        map.AddObjectHull(hull, {10, 10}, 0.0f, true, 1.0f);
        EXPECT_EQ(map.GetPathingValue({9, 11}, 0), 5);
        hull.walk[0] = {Utility::FloatPoint{0, 0}, Utility::FloatPoint{3, 0}, Utility::FloatPoint{0, 3}};
        map.AddObjectHull(hull, {10, 10}, 0.0f, true, 1.0f);
        EXPECT_EQ(map.GetPathingValue({9, 11}, 0), 0);
        EXPECT_EQ(map.GetPathingValue({11, 11}, 0), 2);
        map.BuildPathing();
        map.AddObjectHull(hull, {10, 10}, 0.0f, false, 1.0f);
        EXPECT_EQ(map.GetPathingValue({11, 11}, 0), 0);
        EXPECT_EQ(map.GetPathingValue({11, 11}, 1), 5);
        EXPECT_EQ(map.GetPathingValue({11, 14}, 0), 2);
        // A pixel that is already blocked changes nothing around it.
        TileMap other(nullptr);
        other.Resize(1, 1);
        other.BuildPathing();
        for (std::int32_t y = 0; y < 23; ++y)
            for (std::int32_t x = 0; x < 23; ++x)
                if (x != 15)
                    other.SetPathingValue({x, y}, 0, 0);
        Terrain::HullShape pixel;
        pixel.walk.push_back({Utility::FloatPoint{-0.5f, -0.5f}, Utility::FloatPoint{1.5f, -0.5f}, Utility::FloatPoint{-0.5f, 1.5f}});
        other.AddObjectHull(pixel, {12, 12}, 0.0f, false, 1.0f);
        EXPECT_EQ(other.GetPathingValue({15, 12}, 0), 5);
    }

    // Values from a server or a pack: a rotation or scale that is not a number stamps nothing, and a
    // huge but finite hull stamps what lies on the map, in time bounded by the map.
    TEST(TileMapPathing, HullStampingRefusesValuesThatAreNotNumbersAndStaysOnTheMap)
    {
        TileMap map(nullptr);
        map.Resize(1, 1);
        map.BuildPathing();
        Terrain::HullShape hull;
        hull.walk.push_back({Utility::FloatPoint{0, 0}, Utility::FloatPoint{3, 0}, Utility::FloatPoint{0, 3}});
        const std::vector<std::uint8_t> open = map.GetPathingRect({0, 0, 23, 23});
        for (const auto& [rotation, scale] : {std::pair{std::numeric_limits<float>::quiet_NaN(), 1.0f},
                                              std::pair{std::numeric_limits<float>::infinity(), 1.0f},
                                              std::pair{0.0f, std::numeric_limits<float>::quiet_NaN()},
                                              std::pair{0.0f, -std::numeric_limits<float>::infinity()},
                                              std::pair{0.0f, 3.0e38f}})
        {
            map.AddObjectHull(hull, {10, 10}, rotation, false, scale);
            EXPECT_EQ(map.GetPathingRect({0, 0, 23, 23}), open) << rotation << " " << scale;
        }
        // A million-fold scale covers the whole map and beyond: the map is blocked, nothing else.
        map.AddObjectHull(hull, {0, 0}, 0.0f, false, 1.0e6f);
        EXPECT_EQ(map.GetPathingValue({0, 0}, 0), 0);
        EXPECT_EQ(map.GetPathingValue({22, 0}, 0), 0);
        EXPECT_EQ(map.GetPathingValue({0, 22}, 1), 5);
        // Far off the map at the ends of the 32-bit range.
        map.ClearPathing();
        map.BuildPathing();
        map.AddObjectHull(hull, {INT32_MAX, INT32_MIN}, 0.0f, false, 1.0e6f);
        EXPECT_EQ(map.GetPathingRect({0, 0, 23, 23}), open);
    }

    // The layers are read and written only where a build made them.
    TEST(TileMapPathing, LayersThatWereNotBuiltReadAsBlockedAndTakeNoWrites)
    {
        TileMap map(nullptr);
        map.Resize(2, 2);
        EXPECT_EQ(map.GetPathingValue({0, 0}, 0), 0);
        map.SetPathingValue({0, 0}, 0, 3);
        EXPECT_EQ(map.GetPathingValue({0, 0}, 0), 0);
        EXPECT_FALSE(map.WalkLine(1, 0, {0, 0}, {5, 5}));
        Terrain::HullShape hull;
        hull.walk.push_back({Utility::FloatPoint{0, 0}, Utility::FloatPoint{3, 0}, Utility::FloatPoint{0, 3}});
        map.AddObjectHull(hull, {5, 5}, 0.0f, false, 1.0f);
        EXPECT_THROW(map.GetPathingRect({0, 0, 4, 4}), std::out_of_range);

        map.BuildPathing();
        EXPECT_EQ(map.GetPathingValue({45, 45}, 1), 5);
        // Grown without a new build: the new sub-tiles have no layers yet.
        map.Resize(4, 4);
        EXPECT_EQ(map.GetPathingValue({45, 45}, 1), 5);
        EXPECT_EQ(map.GetPathingValue({46, 0}, 0), 0);
        EXPECT_EQ(map.GetPathingValue({0, 80}, 0), 0);
        map.SetPathingValue({80, 80}, 0, 2);
        EXPECT_THROW(map.GetPathingRect({40, 40, 50, 50}), std::out_of_range);
        map.AddObjectHull(hull, {44, 44}, 0.0f, false, 1.0f);
        EXPECT_EQ(map.GetPathingValue({45, 45}, 0), 0);
        map.BuildPathing();
        EXPECT_EQ(map.GetPathingValue({80, 80}, 0), 5);

        // A rectangle that is refused leaves the layers as they were, and so does a short source.
        const std::vector<std::uint8_t> before = map.GetPathingRect({0, 0, 92, 92});
        const std::pair<Utility::Rect, std::size_t> refused[] = {
            {{-2, 0, 4, 4}, 24}, {{0, 0, 93, 1}, 94}, {{0, 90, 4, 93}, 12}, {{5, 5, 3, 6}, 0}, {{0, 0, 4, 4}, 15}, {{0, 0, 4, 4}, 17},
        };
        for (const auto& [rect, count] : refused)
        {
            EXPECT_THROW(map.SetPathingRect(rect, std::vector<std::uint8_t>(count, 0)), std::out_of_range);
            EXPECT_EQ(map.GetPathingRect({0, 0, 92, 92}), before);
        }
        map.ClearPathing();
        EXPECT_EQ(map.GetPathingValue({1, 1}, 0), 0);
    }

    // Line walks between ends anywhere in the 32-bit range: no overflow, no walk past the map.
    TEST(TileMapPathing, LineWalksBetweenExtremeEndsStopAtTheMap)
    {
        TileMap map(nullptr);
        map.Resize(1, 1);
        map.BuildPathing();
        EXPECT_FALSE(map.WalkLine(1, 0, {5, 5}, {INT32_MAX, INT32_MIN}));
        EXPECT_FALSE(map.WalkLine(1, 0, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}));
        EXPECT_TRUE(map.WalkLine(0, 0, {INT32_MIN, 0}, {INT32_MAX, 0}));
        Utility::Point last{-7, -7};
        EXPECT_FALSE(map.WalkLineUntilBlocked({5, 5}, {INT32_MAX, 5}, 1, 0, last));
        EXPECT_EQ(last, (Utility::Point{22, 5}));
        EXPECT_TRUE(map.WalkLineUntilBlocked({INT32_MIN, 3}, {INT32_MAX, -4}, 0, 0, last));
        EXPECT_EQ(last, (Utility::Point{INT32_MAX, -4}));
        // A threshold of 0 gives what the walk itself gives on an open map.
        for (const Utility::Point to : {Utility::Point{7, 3}, Utility::Point{2, 9}, Utility::Point{0, 22}, Utility::Point{5, 5}})
        {
            Utility::Point walked;
            Utility::Point answered;
            EXPECT_TRUE(map.WalkLineUntilBlocked({5, 5}, to, 1, 0, walked));
            EXPECT_TRUE(map.WalkLineUntilBlocked({5, 5}, to, 0, 0, answered));
            EXPECT_EQ(walked, answered);
        }
        EXPECT_EQ(map.GetWorldHeight({3.0e38f, 0.0f}), 0.0f);
        EXPECT_EQ(map.GetWorldHeight({std::numeric_limits<float>::quiet_NaN(), 0.0f}), 0.0f);
    }

    class TileMapObjects : public ::testing::Test
    {
    protected:
        TileMapObjects()
        {
            for (const wchar_t* path : {L"Metadata/Rock", L"Metadata/Dust", L"Metadata/Statue"})
                Game::GetGameObjectRegister()->Insert(path, L"");
            env.AddType(L"Metadata/Rock", L"Positioned { blocking = true }");
            env.AddType(L"Metadata/Dust", L"");
            env.AddType(L"Metadata/Statue", L"Positioned { static = true }");
        }
        Game::Components::Positioned& At(const wchar_t* path, Utility::Point cell)
        {
            Game::GameObject* o = world.ConstructGameObject(env.Load(path));
            o->GetPositioned().SetPositionAtCell(cell);
            return o->GetPositioned();
        }
        std::vector<Game::Components::Positioned*> List(std::int32_t x, std::int32_t y, std::int32_t kind)
        {
            std::vector<Game::Components::Positioned*> all;
            world.map.ForEachInList(x, y, kind, [&](Game::Components::Positioned* p) { all.push_back(p); });
            return all;
        }

        // Every list of every cell against its search array: the same objects in the list's order,
        // each with its object and the cell and size that object has now.
        void ExpectArraysFollowTheLists()
        {
            for (std::int32_t y = 0; y < 4; ++y)
                for (std::int32_t x = 0; x < 4; ++x)
                    for (std::int32_t kind = 0; kind < 3; ++kind)
                    {
                        SCOPED_TRACE(testing::Message() << "cell " << x << "," << y << " list " << kind);
                        const std::vector<Game::Components::Positioned*> list = List(x, y, kind);
                        const std::span<const TileMap::FiledObject> filed = world.map.GetFiled(x, y, kind);
                        ASSERT_EQ(filed.size(), list.size());
                        for (std::size_t i = 0; i < list.size(); ++i)
                        {
                            const TileMap::FiledObject& entry = filed[filed.size() - 1 - i];
                            EXPECT_EQ(entry.link->owner, list[i]);
                            EXPECT_EQ(entry.object, &list[i]->GetObject());
                            EXPECT_EQ(entry.cell, list[i]->GetCell());
                            EXPECT_EQ(entry.sizeMinusOne, list[i]->GetSizeMinusOne());
                        }
                    }
        }

        TypeEnvironment env;
        TestWorld world{4, 4};
    };

    TEST_F(TileMapObjects, ObjectsAreFiledByKindNewestFirst)
    {
        auto& rock1 = At(L"Metadata/Rock", {25, 3});
        auto& rock2 = At(L"Metadata/Rock", {40, 20});
        auto& dust = At(L"Metadata/Dust", {24, 1});
        auto& statue = At(L"Metadata/Statue", {30, 30});
        EXPECT_EQ(List(1, 0, 0), (std::vector<Game::Components::Positioned*>{&rock2, &rock1}));
        EXPECT_EQ(List(1, 0, 1), (std::vector<Game::Components::Positioned*>{&dust}));
        EXPECT_EQ(List(1, 1, 2), (std::vector<Game::Components::Positioned*>{&statue}));
        rock1.SetNonBlocking();
        EXPECT_EQ(List(1, 0, 0), (std::vector<Game::Components::Positioned*>{&rock2}));
        EXPECT_EQ(List(1, 0, 1), (std::vector<Game::Components::Positioned*>{&rock1, &dust}));
        rock2.SetPositionAtCell({80, 80});
        EXPECT_TRUE(List(1, 0, 0).empty());
        EXPECT_EQ(rock2.GetLink().cellX, 3);
        EXPECT_TRUE(world.map.IsSpawnPointBlocked({80, 80}));
        EXPECT_FALSE(world.map.IsSpawnPointBlocked({84, 80}));
        // Off the map an object is kept unfiled.
        dust.SetPositionAtCell({-5, 4});
        EXPECT_FALSE(dust.IsFiled());
    }

    TEST_F(TileMapObjects, WalksClampToTheMapAndSurviveRemovals)
    {
        auto& a = At(L"Metadata/Rock", {1, 1});
        auto& b = At(L"Metadata/Rock", {2, 2});
        auto& c = At(L"Metadata/Rock", {3, 3});
        At(L"Metadata/Rock", {70, 70});
        std::vector<Game::Components::Positioned*> seen;
        // The callback destroys the object it is given and the next one of the list.
        world.map.ForEachCellInRect({-5, -5, 1, 1}, [&](Game::Components::Positioned* p) {
            seen.push_back(p);
            if (p == &c)
            {
                b.GetObject().Destroy();
                p->GetObject().Destroy();
            }
        });
        EXPECT_EQ(seen, (std::vector<Game::Components::Positioned*>{&c, &a}));
        EXPECT_EQ(List(0, 0, 0), (std::vector<Game::Components::Positioned*>{&a}));
        std::size_t count = 0;
        world.map.ForEachCellInRect({2, 2, 10, 10}, [&](Game::Components::Positioned*) { ++count; });
        EXPECT_EQ(count, 1u);
        EXPECT_TRUE(Terrain::TileGrid::AnyTileInRect({0, 0}, {4, 4}, [](Utility::Point p) { return p.x == 3 && p.y == 3; }));
        EXPECT_FALSE(Terrain::TileGrid::AnyTileInRect({0, 0}, {3, 3}, [](Utility::Point p) { return p.x == 3; }));
    }

    // The searches read a contiguous copy of each list; removals from its middle, reclassifying,
    // steps within the cell and a change of size must all reach the right entry of the copy.
    TEST_F(TileMapObjects, TheSearchArraysFollowTheListsThroughEveryChange)
    {
        auto& a = At(L"Metadata/Rock", {1, 1});
        auto& b = At(L"Metadata/Rock", {8, 8});
        auto& c = At(L"Metadata/Rock", {12, 3});
        auto& d = At(L"Metadata/Dust", {4, 4});
        At(L"Metadata/Statue", {30, 30});
        ExpectArraysFollowTheLists();
        std::vector<Game::Components::Positioned*> seen;
        EXPECT_EQ(world.map.FindInCellRect({0, 0, 1, 1}, 0, [&](const TileMap::FiledObject& entry) {
            seen.push_back(entry.link->owner);
            return entry.link->owner == &a;
        }),
                  &a);
        EXPECT_EQ(seen, (std::vector<Game::Components::Positioned*>{&c, &b, &a}));

        // The oldest goes: the entries after it close the gap, and must still be found by their links.
        a.GetObject().Destroy();
        b.SetNonBlocking();
        ExpectArraysFollowTheLists();
        EXPECT_FALSE(world.map.IsSpawnPointBlocked({6, 4}));
        d.SetObjectSize(3);
        ExpectArraysFollowTheLists();
        EXPECT_TRUE(world.map.IsSpawnPointBlocked({6, 4}));

        // Steps within the cell move nothing between lists, only the copied cell.
        world.registry.TryWake(c.GetObject().GetId());
        c.MoveTo({18, 3}, 4.0f, 0, Game::NeverBlockFilter());
        for (int frame = 0; frame < 8 && c.IsMoving(); ++frame)
            world.registry.Update(0.5f);
        ASSERT_EQ(c.GetCell(), (Utility::Point{18, 3}));
        ASSERT_EQ(c.GetLink().cellX, 0);
        ExpectArraysFollowTheLists();
        EXPECT_TRUE(world.map.IsSpawnPointBlocked({19, 3}));
        EXPECT_FALSE(world.map.IsSpawnPointBlocked({12, 9}));

        // A step into the next cell files it there.
        c.MoveTo({26, 3}, 4.0f, 0, Game::NeverBlockFilter());
        for (int frame = 0; frame < 8 && c.IsMoving(); ++frame)
            world.registry.Update(0.5f);
        ASSERT_EQ(c.GetLink().cellX, 1);
        ExpectArraysFollowTheLists();
    }

    // A cell's list reaching a size it never had, mid-play, takes the block another cell's list
    // gave back when it emptied: filing takes nothing from the heap.
    TEST_F(TileMapObjects, AListReachingANewHighTakesTheRoomAnotherListLeft)
    {
        if (!TestAllocations::CanCountAllocations())
            GTEST_SKIP() << "this build has no allocation hooks";
        std::vector<Game::Components::Positioned*> rocks;
        for (std::int32_t i = 0; i < 16; ++i)
            rocks.push_back(&At(L"Metadata/Rock", {i, 1}));
        // Cell (1, 0) holds 8 of them, then cell (0, 0) empties into (2, 0).
        for (std::size_t i = 0; i < 8; ++i)
            rocks[i]->SetPositionAtCell({24 + static_cast<std::int32_t>(i), 1});
        for (std::size_t i = 8; i < 16; ++i)
            rocks[i]->SetPositionAtCell({47 + static_cast<std::int32_t>(i), 1});
        ASSERT_TRUE(List(0, 0, 0).empty());
        ASSERT_EQ(List(1, 0, 0).size(), 8u);

        const std::uint64_t allocations = TestAllocations::CountAllocations([&] {
            for (std::size_t i = 8; i < 16; ++i)
                rocks[i]->SetPositionAtCell({24 + static_cast<std::int32_t>(i), 1});
        });
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(List(1, 0, 0).size(), 16u);
        ExpectArraysFollowTheLists();
    }

    // Lists of one pool against plain vectors, through random appends and erasures: entries stay in
    // order, and no list's block overlaps another's while the blocks move between them.
    TEST(TileMapListPool, ListsKeepTheirEntriesWhileBlocksMoveBetweenThem)
    {
        using Pool = Utility::ListPool<std::uint64_t>;
        Pool pool;
        std::vector<Pool::List> lists(40);
        std::vector<std::vector<std::uint64_t>> expected(lists.size());
        std::mt19937 random(7);
        std::uint64_t next = 1;
        for (int step = 0; step < 20000; ++step)
        {
            const std::size_t which = random() % lists.size();
            // Some lists grow long: every fifth leans to appending.
            const bool append = expected[which].empty() || random() % 10 < (which % 5 == 0 ? 7u : 5u);
            if (append)
            {
                pool.Append(lists[which], next);
                expected[which].push_back(next++);
            }
            else
            {
                const std::size_t at = random() % expected[which].size();
                pool.Erase(lists[which], at);
                expected[which].erase(expected[which].begin() + static_cast<std::ptrdiff_t>(at));
            }
            if (step % 500 == 0 || step == 19999)
                for (std::size_t i = 0; i < lists.size(); ++i)
                {
                    const std::span<std::uint64_t> items = Pool::Items(lists[i]);
                    ASSERT_EQ(std::vector<std::uint64_t>(items.begin(), items.end()), expected[i]) << "list " << i << " at step " << step;
                    EXPECT_EQ(lists[i].data == nullptr, expected[i].empty()) << "an empty list keeps no block";
                }
        }
    }

    // Room is taken from the heap in slabs, each as large as all before it; blocks given back are
    // taken again first, so lists trading sizes need no new slab.
    TEST(TileMapListPool, BlocksGivenBackAreTakenAgainBeforeANewSlab)
    {
        using Pool = Utility::ListPool<std::uint64_t>;
        Pool pool;
        std::vector<Pool::List> lists(2);
        for (std::uint64_t i = 0; i < 64; ++i)
            pool.Append(lists[0], i);
        ASSERT_EQ(pool.SlabCount(), 1u);
        const std::size_t reserved = pool.EntriesReserved();
        // The lists trade places a thousand times: each new high of one takes the other's block.
        for (int round = 0; round < 1000; ++round)
        {
            Pool::List& from = lists[static_cast<std::size_t>(round % 2)];
            Pool::List& to = lists[static_cast<std::size_t>(1 - round % 2)];
            while (from.size != 0)
            {
                pool.Append(to, Pool::Items(from).back());
                pool.Erase(from, from.size - 1);
            }
        }
        EXPECT_EQ(pool.SlabCount(), 1u);
        EXPECT_EQ(pool.EntriesReserved(), reserved);

        // Past the first slab, each new one doubles what the pool holds; what was left of the
        // last is used before the heap is asked again.
        std::vector<Pool::List> many(200);
        for (Pool::List& list : many)
            for (std::uint64_t i = 0; i < 40; ++i)
                pool.Append(list, i);
        EXPECT_GT(pool.SlabCount(), 1u);
        EXPECT_EQ(pool.EntriesReserved(), Pool::FirstSlab << (pool.SlabCount() - 1));
        EXPECT_LE(pool.EntriesReserved(), 2u * 201u * 64u) << "at most twice the 201 lists' blocks of 64";
    }
}
