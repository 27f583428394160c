// The fill stages on hand-made maps: fill beside edges, fill cells with their fallback, fill-room
// stamping under rotation, and the map-view expansion of the margin.
#include <gtest/gtest.h>

#include <vector>

#include "utility/random.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/fill_request.h"
#include "terrain/generation/map_view_expansion.h"
#include "terrain/generation/tile_map_validation.h"
#include "terrain/generation/resource_getters.h"
#include "terrain/sample_terrain.h"
#include "terrain/terrain_files.h"
#include "tile_map/tile_map.h"
#include "terrain_content.h"
#include "terrain_test_support.h"

using namespace Terrain::Generation;
using TerrainTest::MakeTile;
using TerrainTest::MessageOf;
using TerrainTest::ScopedContent;
using TerrainTest::Text;

namespace FillStageTests
{
    class RandomGuard
    {
    public:
        RandomGuard() : saved_(Utility::RandomState) {}
        ~RandomGuard() { Utility::RandomState = saved_; }

    private:
        std::uint32_t saved_;
    };

    TEST(FillRotations, CompositionMatchesTurningTwice)
    {
        // Turning a room's cells by d and then by c lands them where compose(d, c) puts them.
        const std::int32_t w = 3, h = 2;
        for (std::int32_t d = 0; d < 8; ++d)
            for (std::int32_t c = 0; c < 8; ++c)
                for (std::int32_t j = 0; j < h; ++j)
                    for (std::int32_t i = 0; i < w; ++i)
                    {
                        const Utility::Point once = RotateRoomCell(d, i, j, w, h);
                        const std::int32_t w2 = (d & 1) != 0 ? h : w;
                        const std::int32_t h2 = (d & 1) != 0 ? w : h;
                        EXPECT_EQ(RotateRoomCell(c, once.x, once.y, w2, h2), RotateRoomCell(ComposeRotations(d, c), i, j, w, h))
                            << "d " << d << " c " << c << " cell " << i << "," << j;
                    }
        EXPECT_EQ(RotateRoomCell(1, 0, 0, 3, 2), Utility::Point(1, 0));
        EXPECT_EQ(RotateRoomCell(1, 2, 1, 3, 2), Utility::Point(0, 2));
        // The origin correction moves a turned piece's first cell to its top-left cell.
        for (std::int32_t c = 0; c < 8; ++c)
        {
            const std::int32_t pw = 2, ph = 3;  // a piece of 2 x 3 at the origin of a 4 x 5 room
            Utility::Point low{1000, 1000};
            for (std::int32_t j = 0; j < ph; ++j)
                for (std::int32_t i = 0; i < pw; ++i)
                {
                    const Utility::Point p = RotateRoomCell(c, i, j, 4, 5);
                    low = {std::min(low.x, p.x), std::min(low.y, p.y)};
                }
            const Utility::Point first = RotateRoomCell(c, 0, 0, 4, 5);
            const Utility::Point off = RotationOriginCorrection(c, pw, ph);
            EXPECT_EQ(Utility::Point(first.x + off.x, first.y + off.y), low) << c;
        }
    }

    TEST(FillRotations, FillOrientationPutsTheLongerSideAlongTheSide)
    {
        RandomGuard guard;
        struct Case
        {
            std::int32_t orientation, w, h, side;
            std::int32_t w2, h2;
            bool odd;
            int draws;
        };
        for (const Case& c : std::vector<Case>{{8, 1, 3, 0, 3, 1, true, 1},
                                               {8, 2, 1, 3, 1, 2, true, 1},
                                               {8, 1, 2, 3, 1, 2, false, 1},
                                               {8, 2, 2, 1, 2, 2, false, 1},
                                               {0, 2, 1, 3, 2, 1, false, 0},
                                               {3, 2, 1, 0, 1, 2, true, 0}})
        {
            std::int32_t w = c.w, h = c.h;
            Utility::RandomState = 17;
            const std::int32_t o = ChooseFillOrientation(c.orientation, w, h, c.side);
            EXPECT_EQ(w, c.w2);
            EXPECT_EQ(h, c.h2);
            if (c.w != c.h || c.orientation != 8)
            {
                EXPECT_EQ((o & 1) != 0, c.odd) << c.orientation << " " << c.w << "x" << c.h << " side " << c.side;
            }
            std::uint32_t expected = 17;
            for (int i = 0; i < c.draws; ++i)
                expected = expected * 0x41C64E6Du + 0x3039u;
            EXPECT_EQ(Utility::RandomState, expected);
        }
    }

    std::vector<Fixtures::PackEntry> FillFiles()
    {
        return {Text(L"e/road.et", L"Road wildcard wildcard\r\n"),
                Text(L"f/fill.gft", L"version 2\r\n\"default\"\r\n0 \"Memory/first.tdt\" R270\r\n3 \"Memory/big.tdt\"\r\n"
                                    L"\"e/road.et\" 2\r\n1 \"Memory/side.tdt\"\r\n2 \"Memory/side2.tdt\"\r\n")};
    }

    TEST(FillCells, EightFailedDrawsThenTheFirstTileUnturned)
    {
        RandomGuard guard;
        ScopedContent content(FillFiles());
        const Terrain::TileDataHandle first = MakeTile(1, 1, L"Memory/first.tdt");
        const Terrain::TileDataHandle big = MakeTile(2, 2, L"Memory/big.tdt");
        TileSet tiles;
        Terrain::TileMap map(nullptr);
        map.Resize(2, 2);
        map.SetStrict(false);
        // A 1 x 1 window in the map's last cell: the 2 x 2 entry never fits, so all eight attempts fail.
        TileGridView view(map, 1, 1, 1, 1);
        FillRequest request(view, tiles, GetGroundFillTiles(L"f/fill.gft"));
        Utility::RandomState = 1000;
        for (int i = 0; i < 8; ++i)
        {
            Utility::RandomBelow(3);
            Utility::RandomBelow(8);
        }
        const std::uint32_t after = Utility::RandomState;
        Utility::RandomState = 1000;
        EXPECT_EQ(request.FillCellAtHeight(0, 0, {}, 2), 1);
        EXPECT_EQ(Utility::RandomState, after) << "the entry, then its orientation, eight times";
        EXPECT_EQ(map.GetCell(1, 1).tile.Get(), first.Get());
        EXPECT_EQ(map.GetCell(1, 1).rotation, 0) << "not the entry's R270";
        EXPECT_EQ(map.GetCell(1, 1).heightLevel, 2);
        EXPECT_TRUE(view.raised);

        // An occupied cell takes nothing at all.
        EXPECT_EQ(MessageOf([&] { request.FillCellAtHeight(0, 0, {}, 0); }), L"Tried to fill with default fill tile but failed. (1, 1)");
    }

    TEST(FillCells, FillBesideTilesWithTheEdgeOnExactlyTwoSides)
    {
        RandomGuard guard;
        ScopedContent content(FillFiles());
        MakeTile(1, 1, L"Memory/first.tdt");
        const Terrain::TileDataHandle side = MakeTile(1, 1, L"Memory/side.tdt");
        const Terrain::TileDataHandle side2 = MakeTile(1, 1, L"Memory/side2.tdt");
        TileSet tiles;
        const EdgeTypeHandle road = GetEdgeType(L"e/road.et");
        for (const int edges : {1, 2, 3})
        {
            SCOPED_TRACE(edges);
            Terrain::TileMap map(nullptr);
            map.Resize(5, 5);
            TileGridView view(map, 0, 0, 5, 5);
            Terrain::TileDataHandle corridor = MakeTile(1, 1);
            // The edge on the left, then the right, then the top.
            const std::size_t sidesWithEdge[3] = {3, 1, 0};
            for (int i = 0; i < edges; ++i)
                corridor->key.edgeTypes[sidesWithEdge[i]] = road;
            map.PlaceTile(2, 2, corridor, 0, 0);
            FillRequest request(view, tiles, GetGroundFillTiles(L"f/fill.gft"));
            EdgeCellList cells;
            cells.cells.push_back({2, 2, 0});

            Utility::RandomState = 555;
            std::vector<const void*> expected;
            if (edges == 2)
                for (int s = 0; s < 2; ++s)  // above and below: the entry, then the orientation of a square piece
                {
                    expected.push_back(Utility::RandomBelow(3) < 1 ? side.Get() : side2.Get());
                    Utility::RandomBelow(8);
                }
            const std::uint32_t after = Utility::RandomState;
            Utility::RandomState = 555;
            cells.FillAlongEdges(request);
            EXPECT_EQ(Utility::RandomState, after);
            if (edges == 2)
            {
                EXPECT_EQ(static_cast<const void*>(map.GetCell(2, 1).tile.Get()), expected[0]);
                EXPECT_EQ(static_cast<const void*>(map.GetCell(2, 3).tile.Get()), expected[1]);
            }
            else
            {
                EXPECT_EQ(map.GetCell(2, 1).piece, nullptr);
            }
            EXPECT_EQ(map.GetCell(1, 2).piece, nullptr) << "no fill beside the edge itself";
        }
    }

    TEST(FillRooms, StampingTurnsTheRoomAndItsCells)
    {
        RandomGuard guard;
        ScopedContent content(Fixtures::SampleTerrainFiles());
        const RoomHandle corridor = GetRoomFile(L"Metadata/Terrain/Sample/Rooms/corridor.arm");
        ASSERT_EQ(corridor->Width(), 9);
        ASSERT_EQ(corridor->Height(), 5);
        TileSet tiles;
        tiles.Load(L"Metadata/Terrain/Sample/sample.tsf");
        const TerrainSettingsHandle settings = GetTerrainSettings(Fixtures::SampleTerrainSettings);
        Terrain::TileMap map(nullptr);
        map.Resize(7, 11);
        map.SetStrict(false);
        TileGridView view(map, 1, 1, 5, 9);
        FillRequest request(view, tiles, GetGroundFillTiles(settings->FillTiles));
        std::vector<std::tuple<const void*, Utility::Point, std::int32_t, std::int32_t>> calls;
        request.roomCallbacks.push_back([&](const RoomHandle& room, Utility::Point at, std::int32_t rotation, std::int32_t level) {
            calls.emplace_back(room.Get(), at, rotation, level);
        });
        const Terrain::GroundTypeHandle rock = GetGroundType(L"Metadata/Terrain/Sample/rock.gt");

        // Every plain cell draws the orientation of its fill tile (lists of one entry draw no
        // choice), in column order.
        Utility::RandomState = 2024;
        std::vector<std::int32_t> draws;
        for (int i = 0; i < 45; ++i)
            draws.push_back(static_cast<std::int32_t>(Utility::RandomBelow(8)));
        const std::uint32_t after = Utility::RandomState;
        Utility::RandomState = 2024;
        request.StampFillRoom(0, 0, corridor, 1, 0, rock);
        EXPECT_EQ(Utility::RandomState, after);

        const Terrain::TileDataHandle grass = Terrain::GetTileData(L"Art/Tiles/Sample/grass.tdt");
        const Terrain::TileDataHandle dirt = Terrain::GetTileData(L"Art/Tiles/Sample/dirt.tdt");
        std::size_t k = 0;
        for (std::int32_t i = 0; i < 9; ++i)
            for (std::int32_t j = 0; j < 5; ++j, ++k)
            {
                const Utility::Point p = RotateRoomCell(1, i, j, 9, 5);
                const Terrain::TileMap::Cell& cell = map.GetCell(p.x + 1, p.y + 1);
                // Room cell 12, (3, 1), is the dirt cell.
                EXPECT_EQ(cell.tile.Get(), (i == 3 && j == 1 ? dirt : grass).Get()) << i << "," << j;
                EXPECT_EQ(cell.rotation, ComposeRotations(draws[k], 1)) << i << "," << j;
            }
        // Each fill tile gives its corners its cell's ground type; grass cells stamped after the
        // dirt cell take three of its four corners, so one dirt corner stays. The ground type
        // handed in goes only to corners left without one: none here.
        int dirtCorners = 0;
        for (std::int32_t y = 1; y <= 10; ++y)
            for (std::int32_t x = 1; x <= 6; ++x)
            {
                const Terrain::GroundTypeHandle ground = map.GetCornerGroundType(x, y);
                ASSERT_TRUE(ground) << x << "," << y;
                EXPECT_NE(ground->name, L"rock");
                dirtCorners += ground->name == L"dirt" ? 1 : 0;
            }
        EXPECT_EQ(dirtCorners, 1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], std::make_tuple(static_cast<const void*>(corridor.Get()), Utility::Point(0, 0), 1, 0));
    }

    TEST(MapViewExpansion, CarriesCornersAndFillsTheMargin)
    {
        RandomGuard guard;
        ScopedContent content(Fixtures::SampleTerrainFiles());
        const TerrainSettingsHandle settings = GetTerrainSettings(Fixtures::SampleTerrainSettings);
        TileSet tiles;
        tiles.Load(settings->TileSet);
        const Terrain::TileDataHandle grass = Terrain::GetTileData(L"Art/Tiles/Sample/grass.tdt");
        // A 3 x 2 window of grass at height 1 in a 7 x 6 map (margin 2).
        Terrain::TileMap map(nullptr);
        map.Resize(7, 6);
        for (std::int32_t y = 2; y < 4; ++y)
            for (std::int32_t x = 2; x < 5; ++x)
            {
                map.PlaceTile(x, y, grass, 0, 1);
                map.SetTileHeight(x, y, 1);
            }
        TileGridView view(map, 2, 2, 3, 2);
        const std::uint32_t state = Utility::RandomState;
        ExpandMapView(*settings, view, tiles);
        EXPECT_EQ(Utility::RandomState, state) << "fill tiles only: no draw";
        for (std::int32_t y = 0; y < 6; ++y)
            for (std::int32_t x = 0; x < 7; ++x)
            {
                EXPECT_EQ(map.GetCell(x, y).tile.Get(), grass.Get()) << x << "," << y;
                EXPECT_EQ(map.GetCell(x, y).heightLevel, 1) << x << "," << y;
            }
        for (std::int32_t y = 0; y <= 6; ++y)
            for (std::int32_t x = 0; x <= 7; ++x)
            {
                EXPECT_EQ(map.GetCorner(x, y).height, 1) << x << "," << y;
                const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 4;
                EXPECT_EQ(map.IsCornerBlocked(x, y), !inside || x == 2 || x == 5 || y == 2 || y == 4) << x << "," << y;
            }

        // Without fill tiles nothing changes.
        ScopedContent bareContent({Text(L"bare.tsi", L"version 3\r\n")});
        const TerrainSettingsHandle bareSettings = GetTerrainSettings(L"bare.tsi");
        const TerrainSettings& bare = *bareSettings;
        Terrain::TileMap empty(nullptr);
        empty.Resize(4, 4);
        TileGridView emptyView(empty, 1, 1, 2, 2);
        ExpandMapView(bare, emptyView, tiles);
        EXPECT_FALSE(empty.IsCornerBlocked(0, 0));
        EXPECT_EQ(empty.GetCell(0, 0).piece, nullptr);
    }

    TEST(MapViewExpansion, EdgesCrossingTheBorderAreContinued)
    {
        RandomGuard guard;
        // A road running top to bottom through the middle third of its cells, and plain ground.
        Fixtures::TileFile road;
        road.tag = L"";
        road.edgeTypes[0] = road.edgeTypes[2] = L"e/path.et";
        road.firstOffsets[0] = road.firstOffsets[2] = 1;
        Fixtures::TileFile plain;
        plain.tag = L"";
        ScopedContent content({Text(L"e/path.et", L"Path wildcard wildcard 0 1 0\r\n"), {L"t/road.tdt", Fixtures::WriteTileFile(road)},
                               {L"t/plain.tdt", Fixtures::WriteTileFile(plain)}, Text(L"t.tsf", L"1 \"t/road.tdt\"\r\n1 \"t/plain.tdt\"\r\n"),
                               Text(L"f.gft", L"version 2\r\n\"default\"\r\n1 \"t/plain.tdt\"\r\n"),
                               Text(L"m.tsi", L"version 3\r\nFillTiles \"f.gft\"\r\nTileSet \"t.tsf\"\r\n")});
        const TerrainSettingsHandle settings = GetTerrainSettings(L"m.tsi");
        TileSet tiles;
        tiles.Load(settings->TileSet);
        const Terrain::TileDataHandle roadTile = Terrain::GetTileData(L"t/road.tdt");
        const Terrain::TileDataHandle plainTile = Terrain::GetTileData(L"t/plain.tdt");
        Terrain::TileMap map(nullptr);
        map.Resize(5, 5);
        map.PlaceTile(2, 2, roadTile, 0, 0);
        TileGridView view(map, 2, 2, 1, 1);
        // The road is listed in every rotation that gives the same key: one draw per margin.
        const WeightedList<TileChoice>* list = tiles.FindTiles(L"", Terrain::TileKey(roadTile->key, 0));
        ASSERT_NE(list, nullptr);
        ASSERT_GE(list->totalWeight, 2);
        const auto total = static_cast<std::uint32_t>(list->totalWeight);
        Utility::RandomState = 99;
        const std::uint32_t top = Utility::RandomBelow(total);
        const std::uint32_t bottom = Utility::RandomBelow(total);
        const std::uint32_t after = Utility::RandomState;
        Utility::RandomState = 99;
        ExpandMapView(*settings, view, tiles);
        EXPECT_EQ(Utility::RandomState, after);
        for (std::int32_t y = 0; y < 5; ++y)
            for (std::int32_t x = 0; x < 5; ++x)
                EXPECT_EQ(map.GetCell(x, y).tile.Get(), (x == 2 ? roadTile : plainTile).Get()) << x << "," << y;
        EXPECT_EQ(map.GetCell(2, 0).rotation, list->entries[top].rotation);
        EXPECT_EQ(map.GetCell(2, 4).rotation, list->entries[bottom].rotation);
        // The continued road meets itself everywhere.
        EXPECT_EQ(MessageOf([&] { ValidateTileMap(map); }), L"(no exception)");
    }
}

namespace FillStageTests
{
    // A 1 x 1 fill room whose only cell is flagged to be skipped: stamping it covers nothing.
    const wchar_t* const HollowRoom = L"version 22\r\n0\r\n5 5 1\r\n1 1\r\n\"\" 0 0\r\n"
                                      L"k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n"
                                      L"0 0 0 0 0 0 0 0\r\n0 0 0 0 0 0 0 0 0 0\r\nn\r\n0\r\n0\r\n0\r\n";

    // FillAlongSide beside a tile's left side at the view's left border: the cells left of the map
    // are no place for a piece, so every one of the eight attempts draws as the server's does, and
    // nothing is placed (the answer once came from cells before the map and ended the search).
    TEST(FillCells, BesideTheMapsLeftBorderAllEightAttemptsDraw)
    {
        RandomGuard guard;
        ScopedContent content(FillFiles());
        const Terrain::TileDataHandle made[3] = {MakeTile(1, 1, L"Memory/first.tdt"), MakeTile(1, 1, L"Memory/side.tdt"), MakeTile(1, 1, L"Memory/side2.tdt")};
        TileSet tiles;
        Terrain::TileMap map(nullptr);
        map.Resize(3, 3);
        map.SetStrict(false);
        TileGridView view(map, 0, 0, 3, 3);
        FillRequest request(view, tiles, GetGroundFillTiles(L"f/fill.gft"));
        const auto& pair = request.fillTiles->fillEdges.at(0);
        for (const Utility::Point at : {Utility::Point{-1, 1}, Utility::Point{-1, 0}, Utility::Point{1, -1}})
        {
            SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
            Utility::RandomState = 31;
            for (int i = 0; i < 8; ++i)
            {
                Utility::RandomBelow(3);
                Utility::RandomBelow(8);
            }
            const std::uint32_t after = Utility::RandomState;
            Utility::RandomState = 31;
            request.FillAlongSide(at.x, at.y, {}, pair, 0, at.y < 0 ? 0 : 3, 2);
            EXPECT_EQ(Utility::RandomState, after);
            EXPECT_TRUE(map.IsRegionEmpty(0, 0, 3, 3));
        }
    }

    std::vector<Fixtures::PackEntry> HollowFiles(const wchar_t* defaultList)
    {
        return {Text(L"r/hollow.arm", HollowRoom), Text(L"f/fill.gft", std::wstring(L"version 2\r\n\"default\"\r\n") + defaultList)};
    }

    // A fill room that leaves its cell empty returns a step of 0, and the scan fills the same cell
    // again with further draws, as the server does, until a piece covers it.
    TEST(FillCells, ACellLeftEmptyIsFilledAgain)
    {
        RandomGuard guard;
        ScopedContent content(HollowFiles(L"1 \"Memory/first.tdt\"\r\n1 \"r/hollow.arm\"\r\n"));
        const Terrain::TileDataHandle first = MakeTile(1, 1, L"Memory/first.tdt");
        TileSet tiles;
        // A seed whose first draw takes the room (the second of two entries of weight 1).
        std::uint32_t seed = 1;
        for (;; ++seed)
        {
            Utility::RandomState = seed;
            if (Utility::RandomBelow(2) == 1)
                break;
        }
        Utility::RandomState = seed;
        int rooms = 0;
        while (Utility::RandomBelow(2) == 1)
        {
            Utility::RandomBelow(8);
            ++rooms;
        }
        Utility::RandomBelow(8);
        const std::uint32_t after = Utility::RandomState;
        ASSERT_GE(rooms, 1);

        Terrain::TileMap map(nullptr);
        map.Resize(3, 3);
        map.SetCornerGroundType(1, 1, {}, true);
        TileGridView view(map, 1, 1, 1, 1);
        FillRequest request(view, tiles, GetGroundFillTiles(L"f/fill.gft"));
        Utility::RandomState = seed;
        request.FillEmptyCells();
        EXPECT_EQ(map.GetCell(1, 1).tile.Get(), first.Get());
        EXPECT_EQ(Utility::RandomState, after) << rooms << " hollow rooms, then the tile";
    }

    // Only a piece that can never cover the cell would keep the scan there for ever: after a bound
    // of fills in place the attempt ends with a critical error.
    TEST(FillCells, AFillThatNeverCoversItsCellEndsTheAttempt)
    {
        RandomGuard guard;
        ScopedContent content(HollowFiles(L"0 \"Memory/first.tdt\"\r\n1 \"r/hollow.arm\"\r\n"));
        const Terrain::TileDataHandle first = MakeTile(1, 1, L"Memory/first.tdt");
        TileSet tiles;
        Terrain::TileMap map(nullptr);
        map.Resize(3, 3);
        map.SetCornerGroundType(1, 1, {}, true);
        TileGridView view(map, 1, 1, 2, 2);
        FillRequest request(view, tiles, GetGroundFillTiles(L"f/fill.gft"));
        EXPECT_EQ(MessageOf([&] { request.FillEmptyCells(); }), L"Fill makes no progress at (1, 1)");
    }

    // The strict flag around a stage is saved, set and put back only when the stage ends normally:
    // a stage that throws leaves it as it set it, as the server's does, and the area's next attempt
    // runs with that.
    TEST(StrictFlag, AStageThatThrowsLeavesTheFlagAsItSetIt)
    {
        RandomGuard guard;
        // Fill beside a road with no fill entries for it.
        {
            ScopedContent content({Text(L"e/road.et", L"Road wildcard wildcard\r\n"),
                                   Text(L"f/fill.gft", L"version 2\r\n\"default\"\r\n1 \"Memory/first.tdt\"\r\n\"e/road.et\" 2\r\n")});
            const Terrain::TileDataHandle first = MakeTile(1, 1, L"Memory/first.tdt");
            TileSet tiles;
            Terrain::TileMap map(nullptr);
            map.Resize(3, 3);
            TileGridView view(map, 0, 0, 3, 3);
            const Terrain::TileDataHandle corridor = MakeTile(1, 1);
            corridor->key.edgeTypes[1] = corridor->key.edgeTypes[3] = GetEdgeType(L"e/road.et");
            map.PlaceTile(1, 1, corridor, 0, 0);
            FillRequest request(view, tiles, GetGroundFillTiles(L"f/fill.gft"));
            EdgeCellList cells;
            cells.cells.push_back({1, 1, 0});
            ASSERT_TRUE(map.IsStrict());
            EXPECT_EQ(MessageOf([&] { cells.FillAlongEdges(request); }), L"No fill tiles/rooms found for edge type e/road.et");
            EXPECT_FALSE(map.IsStrict()) << "fill along edges";

            // Filling empty cells with a fill tile set that has no tiles at all.
            ScopedContent none({Text(L"f/none.gft", L"version 2\r\n\"default\"\r\n")});
            FillRequest bare(view, tiles, GetGroundFillTiles(L"f/none.gft"));
            map.SetStrict(true);
            map.SetCornerGroundType(0, 0, {}, true);
            EXPECT_NE(MessageOf([&] { bare.FillEmptyCells(); }), L"(no exception)");
            EXPECT_FALSE(map.IsStrict()) << "fill empty cells";
        }
        // A fill room's corner pass runs strict: a corner of its footprint that is set without a
        // ground type refuses a real one.
        {
            ScopedContent content(HollowFiles(L"1 \"Memory/first.tdt\"\r\n"));
            TileSet tiles;
            Terrain::TileMap map(nullptr);
            map.Resize(3, 3);
            map.SetStrict(false);
            map.SetCornerGroundType(1, 1, {}, true);
            TileGridView view(map, 1, 1, 2, 2);
            FillRequest request(view, tiles, GetGroundFillTiles(L"f/fill.gft"));
            EXPECT_EQ(MessageOf([&] { request.StampFillRoom(0, 0, GetRoomFile(L"r/hollow.arm"), 0, 0, TerrainTest::MakeGround(L"Rock", false)); }),
                      L"Mismatching ground types at (1, 1)");
            EXPECT_TRUE(map.IsStrict()) << "the fill room's corner pass";
        }
        // Map-view expansion of a road that no tile continues.
        {
            Fixtures::TileFile road;
            road.tag = L"";
            road.edgeTypes[0] = road.edgeTypes[2] = L"e/path.et";
            road.firstOffsets[0] = road.firstOffsets[2] = 1;
            Fixtures::TileFile plain;
            plain.tag = L"";
            ScopedContent content({Text(L"e/path.et", L"Path wildcard wildcard 0 1 0\r\n"), {L"t/road.tdt", Fixtures::WriteTileFile(road)},
                                   {L"t/plain.tdt", Fixtures::WriteTileFile(plain)}, Text(L"t.tsf", L"1 \"t/plain.tdt\"\r\n"),
                                   Text(L"f.gft", L"version 2\r\n\"default\"\r\n1 \"t/plain.tdt\"\r\n"),
                                   Text(L"m.tsi", L"version 3\r\nFillTiles \"f.gft\"\r\nTileSet \"t.tsf\"\r\n")});
            const TerrainSettingsHandle settings = GetTerrainSettings(L"m.tsi");
            TileSet tiles;
            tiles.Load(settings->TileSet);
            Terrain::TileMap map(nullptr);
            map.Resize(5, 5);
            map.PlaceTile(2, 2, Terrain::GetTileData(L"t/road.tdt"), 0, 0);
            TileGridView view(map, 2, 2, 1, 1);
            ASSERT_TRUE(map.IsStrict());
            EXPECT_EQ(MessageOf([&] { ExpandMapView(*settings, view, tiles); }), L"Could not find edge tile to expand map view");
            EXPECT_FALSE(map.IsStrict()) << "map-view expansion";
        }
    }
}
