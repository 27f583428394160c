// The shared generation helpers, room layouts, fixed layout files and the tile set index.
#include <gtest/gtest.h>

#include <functional>

#include "utility/random.h"
#include "utility/string_conversion.h"
#include "file/file_exceptions.h"
#include "resource/exception.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/room_set.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "terrain/generation/weighted_list.h"
#include "terrain/terrain_files.h"
#include "tile_map/tile_map.h"
#include "tile_map/tile_object_list.h"
#include "dungeon_case_support.h"
#include "terrain_content.h"
#include "terrain_test_support.h"

using namespace Terrain::Generation;
using TerrainTest::MessageOf;
using TerrainTest::ScopedContent;
using TerrainTest::Text;

namespace LayoutTests
{
    // The element type for the weighted lists below. The walk needs a signed 32-bit weight, and
    // the id lets a test tell which entry came back.
    struct Weighted
    {
        // Entries added by the tests have ids from 0 up, so -1 can only come from a default-built
        // entry, which is what an empty or weightless list hands back.
        int id = -1;
        std::int32_t weight = 0;
    };

    // ---------------------------------------------------------------- weighted list

    TEST(WeightedLists, PickWalksInInsertionOrder)
    {
        // The weights 0, 5, 0, 3 put zero-weight entries both first and between two others. A draw
        // r is reduced by each weight it passes: r = 4 stops at id 1 because 4 < 5. With r = 5
        // nothing is left after id 1, id 2 has no weight to stop at, and 0 < 3 stops at id 3.
        WeightedList<Weighted> list;
        for (const auto& [id, weight] : {std::pair{0, 0}, {1, 5}, {2, 0}, {3, 3}})
            list.Add({id, weight});
        EXPECT_EQ(list.totalWeight, 8);
        // Draws below 8 take 3 bits, one step each; find seeds that give r = 5 and r = 4.
        auto seedFor = [](std::uint32_t wanted) {
            // Searches upward from seed 1 and returns the seed itself, not the state after the
            // draw. The search has no upper limit, so it relies on the generator reaching the
            // wanted value for some seed.
            for (std::uint32_t seed = 1;; ++seed)
            {
                Utility::RandomState = seed;
                if (Utility::RandomBelow(8) == wanted)
                    return seed;
            }
        };
        const std::uint32_t five = seedFor(5);
        const std::uint32_t four = seedFor(4);
        // The searches have moved the random state on, so the seed must be set again right before
        // the pick. Otherwise the pick would use some later draw.
        Utility::RandomState = five;
        EXPECT_EQ(list.PickRandom().id, 3) << "r = 5 passes the first 5 and lands on the fourth";
        Utility::RandomState = four;
        EXPECT_EQ(list.PickRandom().id, 1) << "r = 4";

        WeightedList<Weighted> empty;
        WeightedList<Weighted> zeros;
        zeros.Add({7, 0});
        // The weights are 0 and 1, so the total is 1. The value is then 0 without a draw, yet the
        // weight 0 entry in front must still be passed to reach id 9.
        WeightedList<Weighted> one;
        one.Add({0, 0});
        one.Add({9, 1});
        Utility::RandomState = 555;
        EXPECT_EQ(empty.PickRandom().id, -1);
        EXPECT_EQ(zeros.PickRandom().id, -1) << "the shared empty entry";
        EXPECT_EQ(one.PickRandom().id, 9);
        EXPECT_EQ(Utility::RandomState, 555u) << "totals of 0 and 1 draw nothing";
        // The same rule seen at the generator: a bound of 1 has a single possible result, so the
        // state stays put. Seeded sequences depend on such picks costing no draw.
        EXPECT_EQ(Utility::RandomBelow(1), 0u);
        EXPECT_EQ(Utility::RandomState, 555u);

        // A total above the sum of the weights is a broken list, refused rather than walked past.
        WeightedList<Weighted> broken = one;
        // The weights still add up to 1, so a draw of 0 returns id 9 and a draw from 1 to 49 runs
        // past the last entry. A single pick could land on 0, which is why the block below picks
        // up to 64 times and ends at the first throw.
        broken.totalWeight = 50;
        EXPECT_THROW(
            {
                for (int i = 0; i < 64; ++i)
                    broken.PickRandom();
            },
            CriticalTerrainGenerationError);
    }

    // The server draws below a negative total as an unsigned bound and walks with a signed draw:
    // a draw that reads negative stops at the first entry. Only walking off the end is refused.
    TEST(WeightedLists, ANegativeTotalIsDrawnAsTheServerDrawsIt)
    {
        WeightedList<Weighted> list;
        // Two weights of 2^31 - 1 add up to 2^32 - 2, which reads as -2 in 32 signed bits. The
        // same bits taken as unsigned are the bound 0xFFFFFFFE used for the reference draw below.
        list.Add({1, 0x7FFFFFFF});
        list.Add({2, 0x7FFFFFFF});
        ASSERT_EQ(list.totalWeight, -2) << "the 32-bit sum wraps";
        for (std::uint32_t seed = 1; seed <= 64; ++seed)
        {
            Utility::RandomState = seed;
            // The reference draw is read as signed, as the walk reads it. Draws from 0x80000000 up
            // become negative and are below the first weight, as are 0 to 0x7FFFFFFE. Only
            // 0x7FFFFFFF equals the first weight, leaves 0 and goes on to id 2.
            const auto r = static_cast<std::int32_t>(Utility::RandomBelow(0xFFFFFFFEu));
            const std::uint32_t after = Utility::RandomState;
            // Rewinds to the seed so that the list sees the same draw as the reference. The state
            // kept in `after` then shows that the pick used up exactly as much randomness.
            Utility::RandomState = seed;
            EXPECT_EQ(list.PickRandom().id, r == 0x7FFFFFFF ? 2 : 1) << seed;
            EXPECT_EQ(Utility::RandomState, after) << "one draw below 2^32 - 2";
        }
    }

    // ---------------------------------------------------------------- grid view

    TEST(TileGridViews, PlacementBordersAndCorners)
    {
        // The two edge types differ in the name that starts their text: the checks below treat the
        // one called WildcardEdge as no obstacle, and the one called Wall as a real edge.
        ScopedContent content({Text(L"wall.et", L"Wall wildcard wildcard"), Text(L"wild.et", L"WildcardEdge wildcard wildcard"),
                               {L"Art/spawner.tmd", Fixtures::WriteTileObjectList(3, {{1, 1, 0, 0, L"MonsterSpawner", L"x.fmt", L"Metadata/Spawner"}})},
                               {L"Art/x.ao", ""}});
        Terrain::TileMap map(nullptr);
        map.Resize(10, 8);
        // A 6 x 5 window whose cell (0, 0) is map cell (2, 1). View coordinates therefore turn
        // into map coordinates by adding (2, 1), and the right limit is 2 + 6 = 8, one past the
        // last column.
        TileGridView view(map, 2, 1, 6, 5);
        EXPECT_EQ(view.right, 8);
        EXPECT_FALSE(view.IsRegionFree(6, 0, 0, 1)) << "x = width is outside even for w = 0";
        // Cell (5, 4) is the last one of the window, so a 1 x 1 region just fits. A width of 2
        // would need columns 5 and 6, and 6 is already outside.
        EXPECT_TRUE(view.IsRegionFree(5, 4, 1, 1));
        EXPECT_FALSE(view.IsRegionFree(5, 4, 2, 1));

        Terrain::TileDataHandle spawner = TerrainTest::MakeTile(1, 1, L"Art/spawner.tdt");
        // The object list is attached by hand because the tile is made in memory. It holds a
        // MonsterSpawner object, and that is what makes the tile count as a spawner tile.
        spawner->objectList = Terrain::ReadTileObjectList(L"Art/spawner.tmd", L"Art/", L"");
        EXPECT_TRUE(IsSpawnerTile(spawner));
        // Rotations 4 to 7 are the mirrored ones. For a spawner tile 6 becomes 6 - 4 = 2, which
        // keeps the quarter turns and drops the mirroring. View cell (1, 1) is map cell (3, 2).
        view.PlaceTile(0, 1, 1, spawner, 6);
        EXPECT_FALSE(view.raised);
        EXPECT_EQ(map.GetCell(3, 2).rotation, 2) << "spawner tiles are never mirrored";
        EXPECT_TRUE(view.IsCellOccupied(1, 1));
        // The counterpart with an ordinary tile: rotation 6 is stored as given at map cell (3 + 2,
        // 3 + 1). The first argument is 2 instead of 0, and this is what turns the raised flag on.
        view.PlaceTile(2, 3, 3, TerrainTest::MakeTile(1, 1), 6);
        EXPECT_TRUE(view.raised);
        EXPECT_EQ(map.GetCell(5, 4).rotation, 6);
        // The key is edited on the tile itself and the question asked again, so the answer follows
        // the current edge types. No edge type and the wildcard both pass, while the wall does
        // not.
        spawner->key.edgeTypes[0] = GetEdgeType(L"wall.et");
        EXPECT_FALSE(IsSpawnerTile(spawner)) << "a side edge type other than the wildcard";
        spawner->key.edgeTypes[0] = GetEdgeType(L"wild.et");
        EXPECT_TRUE(IsSpawnerTile(spawner));

        // Edge 3 of a key faces left and edge 1 faces right. Row 2 of the view holds no placed
        // tile, so the results here come from the edge types and the borders and not from an
        // occupied cell.
        Terrain::TileKey key;
        key.width = key.height = 1;
        key.edgeTypes[3] = GetEdgeType(L"wall.et");
        EXPECT_FALSE(view.TileKeyFitsAt({0, 2}, key)) << "a wall facing the left border";
        EXPECT_TRUE(view.TileKeyFitsAt({1, 2}, key));
        key.edgeTypes[3] = GetEdgeType(L"wild.et");
        EXPECT_TRUE(view.TileKeyFitsAt({0, 2}, key));
        key.edgeTypes[1] = GetEdgeType(L"wall.et");
        EXPECT_FALSE(view.TileKeyFitsAt({5, 2}, key)) << "and the right one";

        view.SetCornerBit(0, 0);
        EXPECT_TRUE(view.TestCornerBit(0, 0));
        EXPECT_TRUE(map.IsCornerBlocked(2, 1));
        // Spoils the origin of a cell without a tile, to show that the reset gives it back its own
        // map column, 2, and not its view column, 0.
        map.GetCell(2, 1).originX = 99;
        view.ResetEmptyCellOrigins();
        EXPECT_EQ(map.GetCell(2, 1).originX, 2);
        EXPECT_EQ(map.GetCell(3, 2).originX, 3) << "a placed tile keeps its origin";

        // The clamps work in finer units than cells, 23 to a cell. Five rows span 0 to 114, so y =
        // 500 becomes 114 and x = -5 becomes 0. The version with a margin allows one unit more on
        // each side, giving -1 and 115.
        Utility::Point p{-5, 500};
        TileGridView::ClampToView(p, view);
        EXPECT_EQ(p, (Utility::Point{0, 5 * 23 - 1}));
        // Both clamps change their argument in place, so the point must be set back before the
        // second one.
        p = {-5, 500};
        TileGridView::ClampToViewWithMargin(p, view);
        EXPECT_EQ(p, (Utility::Point{-1, 5 * 23}));
    }

    // ---------------------------------------------------------------- room layouts

    std::wstring LayoutRoom(std::uint32_t x, std::uint32_t y, const std::wstring& exits, std::uint32_t unit = 5, const wchar_t* spawn8 = L"0")
    {
        std::wstring t = L"version 22 2 \"door.et\" \"sided.et\" " + std::to_wstring(unit) + L" 5 1 " + std::to_wstring(x) + L" " + std::to_wstring(y) +
                         L" \"normal\" 0 0\r\ns\r\n" + exits + L"\r\n0 0 0 0 0 0 0 0 " + spawn8 + L" 0\r\ns\r\n0 0 0";
        return t;
    }

    // The content shared by the tests below. The rooms.et entry must be there although these rooms
    // do not name it, because a fixed layout gives its listed doors that edge type. odd.arm has
    // unit size 4, so a layout of unit size 5 refuses it, and small.arm carries the spawn id
    // "default".
    std::vector<Fixtures::PackEntry> LayoutFiles()
    {
        return {Text(L"Metadata/Terrain/Dungeon/rooms.et", L"Door wildcard wildcard"),
                Text(L"door.et", L"Door wildcard wildcard"),
                Text(L"sided.et", L"Sided wildcard wildcard 1 1 0"),
                Text(L"g/stone.gt", L"stone"),
                // 2 x 3 units: exits 0-1 top, 2-4 right, 5-6 bottom, 7-9 left. Each exit's height is its
                // number; exits 0 and 3 are sided (chirality 0 and 1), exit 5 a plain door.
                Text(L"tall.arm", LayoutRoom(2, 3, L"2 0 0 0 1 0 2 2 3 1 0 4 1 5 0 6 0 7 0 8 0 9")),
                Text(L"small.arm", LayoutRoom(1, 1, L"0 0 0 1 0 2 0 3", 5, L"1 0 0 0 \"default\"")),
                Text(L"odd.arm", LayoutRoom(1, 1, L"0 0 0 1 0 2 0 3", 4))};
    }

    TEST(RoomLayouts, PlacingReservingAndNumbering)
    {
        ScopedContent content(LayoutFiles());
        // Cells hold 0 when empty, 1 when void and otherwise the room's index plus 2, so the first
        // room is number 2 and the third number 4. The functions that take a room number expect
        // this cell value, not the index.
        RoomLayout layout(L"test", 6, 5, 5, 1);
        const RoomHandle small = GetRoomFile(L"small.arm");
        layout.PlaceRoom({small, 0, 1, 1}, {0, 0}, 0, {}, {}, true, false);
        layout.PlaceRoom({small, 0, 1, 1}, {1, 0}, 0, {}, {}, false, false);
        EXPECT_EQ(layout.Cell(0, 0), 2);
        EXPECT_EQ(layout.Cell(1, 0), 3);
        EXPECT_TRUE(layout.rooms[0].accessible);

        const RoomHandle tall = GetRoomFile(L"tall.arm");
        // Reserves a block without putting the room in. Orientation 1 turns the 2 x 3 room into 3
        // x 2, so the cells from (3, 1) to (5, 2) get number 4 while the instance's room stays
        // empty.
        layout.PlaceTemplateRoom({3, 1}, {tall, 1, 3, 2}, {}, 2, false, true);
        const RoomInstance& reserved = layout.rooms[2];
        EXPECT_FALSE(reserved.room);
        EXPECT_EQ(reserved.width, 3);
        EXPECT_EQ(reserved.height, 2);
        EXPECT_EQ(layout.Cell(5, 2), 4);
        EXPECT_FALSE(layout.IsAreaEmpty({3, 1}, 1, 1));
        // The same position and size as the reservation: the existing instance is completed and
        // keeps its number. A second instance here would shift the numbers of all later rooms.
        layout.PlaceRoom({tall, 1, 3, 2}, {3, 1}, 2, {L"id"}, {}, false, false);
        EXPECT_EQ(layout.rooms.size(), 3u) << "the reserved block takes the room";
        EXPECT_EQ(layout.rooms[2].room, tall);
        // Unit (4, 2) lies inside the block that now holds a real room, so this is a true overlap
        // and not the filling of a reservation.
        EXPECT_EQ(MessageOf([&] { layout.PlaceRoom({small, 0, 1, 1}, {4, 2}, 0, {}, {}, false, false); }), L"Overlapping dungeon rooms!?");
        EXPECT_EQ(MessageOf([&] { layout.PlaceRoom({GetRoomFile(L"odd.arm"), 0, 1, 1}, {0, 4}, 0, {}, {}, false, false); }),
                  L"Cannot place room 'odd.arm': it has the wrong unit size");

        // Marking void touches empty cells only. A taken cell keeps its room number, and a point
        // outside the layout is ignored instead of raising an error.
        layout.SetVoid({2, 4});
        layout.SetVoid({0, 0});  // taken: unchanged
        layout.SetVoid({9, 9});  // outside: unchanged
        EXPECT_EQ(layout.Cell(2, 4), 1);
        // The area covers (1, 4), which is empty, and (2, 4), which is void, so the two questions
        // differ here. With height 0 the area has no cells at all and counts as empty.
        EXPECT_TRUE(layout.IsAreaEmptyOrVoid({1, 4}, 2, 1));
        EXPECT_FALSE(layout.IsAreaEmpty({1, 4}, 2, 1));
        EXPECT_TRUE(layout.IsAreaEmpty({1, 4}, 2, 0));
        // Only cells holding 1 go back to 0. Room numbers stay as they are.
        layout.ClearVoid();
        EXPECT_EQ(layout.Cell(2, 4), 0);
        EXPECT_EQ(layout.Cell(0, 0), 2);

        // Around the first room (top-left corner): the row below, then the column to the right,
        // where room 3 is reported once.
        std::vector<Utility::Point> seen;
        layout.ForEachSideNeighbour(2, [&](std::int32_t x, std::int32_t y) { seen.push_back({x, y}); });
        EXPECT_EQ(seen, (std::vector<Utility::Point>{{0, 1}, {1, 0}}));
    }

    // A template node clamps its position only downward, so a template room wider or taller than
    // the layout lands left of or above it: no room may start outside the layout (it once read
    // and wrote the cells before it).
    TEST(RoomLayouts, RoomsStartingOutsideTheLayoutAreRefused)
    {
        ScopedContent content(LayoutFiles());
        const RoomHandle tall = GetRoomFile(L"tall.arm");
        RoomLayout layout(L"narrow", 2, 3, 5, 1);
        // The node placer's clamp for a 3 x 2 template room in a 2-wide layout: x = min(0, 2 - 3).
        EXPECT_EQ(MessageOf([&] { layout.PlaceTemplateRoom({-1, 0}, {tall, 1, 3, 2}, {}, 0, false, true); }),
                  L"Room placed outside the layout at (-1, 0) in narrow");
        // The remaining borders, with blocks that have no room. A negative row is refused, and so
        // is column 2 in a layout of width 2, whose last column is 1.
        EXPECT_EQ(MessageOf([&] { layout.PlaceRoom({{}, 0, 1, 1}, {0, -1}, 0, {}, {}, false, false); }), L"Room placed outside the layout at (0, -1) in narrow");
        EXPECT_EQ(MessageOf([&] { layout.PlaceRoom({{}, 0, 1, 1}, {2, 0}, 0, {}, {}, false, false); }), L"Room placed outside the layout at (2, 0) in narrow");
        // The refusal comes before anything is written: no instance is left behind and all 2 * 3
        // cells still hold 0.
        EXPECT_TRUE(layout.rooms.empty());
        EXPECT_EQ(layout.cells, std::vector<std::int32_t>(6, 0));
    }

    TEST(RoomLayouts, RotatedExitsRunTheOtherWayWhenMirrored)
    {
        ScopedContent content(LayoutFiles());
        const RoomHandle tall = GetRoomFile(L"tall.arm");
        auto heights = [](const std::vector<RoomExit>& exits) {
            std::vector<std::int32_t> h;
            for (const RoomExit& e : exits)
                h.push_back(e.height);
            return h;
        };
        // In tall.arm each exit's height is its own number, so the heights show which exit went
        // where. Entry i of the turned list is exit (4 - i) modulo 10: entry 0 is exit 4, entry 4
        // is exit 0 and entry 9 is exit 5.
        const std::vector<RoomExit> five = RotateExits(tall->exits, 5).exits;
        EXPECT_EQ(heights(five), (std::vector<std::int32_t>{4, 3, 2, 1, 0, 9, 8, 7, 6, 5}));
        // Exits 0 and 3 are sided (their chirality flips); exit 5 is a plain door (it does not).
        EXPECT_EQ(tall->exits.exits[0].chirality, false);
        // Entry 4 is exit 0, whose chirality was 0 and is now 1. Mirroring swaps the two sides of
        // an edge, which matters only for edge types that have distinct sides.
        EXPECT_TRUE(five[4].chirality);
        EXPECT_FALSE(five[1].chirality) << "exit 3 had chirality 1";
        EXPECT_FALSE(five[9].chirality) << "a door without distinct sides keeps its chirality";
    }

    TEST(FixedLayouts, ReadingAndErrors)
    {
        std::vector<Fixtures::PackEntry> files = LayoutFiles();
        // Per room the numbers are x, y, height level, orientation word, monster level, then a
        // count of open doors and their indices. The first room is at (0, 0) on level 1, turned by
        // R90, with monster level 7 and the 2 doors 0 and 9. The second has an orientation word
        // that does not exist, and the third lies on top of the first at (1, 1).
        files.push_back(Text(L"a.arl", L"version 1 3 \"tall.arm\" 0 0 1 R90 7 2 0 9 \"small.arm\" 2 1 0 X 1 0 \"small.arm\" 1 1 -1 I 1 1 3"));
        files.push_back(Text(L"empty.arl", L"version 1 0"));
        ScopedContent content(files);
        const RoomLayout layout = Dungeon::ReadRoomLayoutFile(L"a.arl");
        EXPECT_EQ(layout.name, L"a.arl");
        EXPECT_EQ(layout.unitSize, 5);
        EXPECT_EQ(layout.overlap, 1);
        ASSERT_EQ(layout.rooms.size(), 3u);
        const RoomInstance& tall = layout.rooms[0];
        EXPECT_EQ(tall.orientation, 1);
        EXPECT_EQ(tall.width, 3) << "R90 turns 2 x 3 into 3 x 2";
        EXPECT_EQ(tall.height, 2);
        EXPECT_EQ(tall.heightLevel, 1);
        // The list keeps one slot per exit of the room, so door indices stay valid. Only the
        // listed slots 0 and 9 get an edge type, even though exit 0 of the room file itself has
        // the sided one.
        ASSERT_EQ(tall.exits.size(), 10u);
        EXPECT_EQ(tall.exits[0].edgeType->Path(), L"Metadata/Terrain/Dungeon/rooms.et") << "the listed doors, not the room's exits";
        EXPECT_TRUE(tall.exits[9].edgeType);
        EXPECT_FALSE(tall.exits[1].edgeType);
        // Valid orientations are 0 to 7, so 8 lies outside them. Reading goes on without an error,
        // and code that uses the orientation has to expect this value.
        EXPECT_EQ(layout.rooms[1].orientation, 8) << "an unknown word: not set";
        EXPECT_EQ(layout.rooms[1].spawnIds, (std::vector<std::wstring>{L"default"}));
        EXPECT_TRUE(tall.spawnIds.empty());
        // The file gives no size. It follows from how far the rooms reach: the turned first room
        // spans 3 x 2 from the origin, and the room at (2, 1) also ends at column 3 and row 2.
        EXPECT_EQ(layout.width, 3u);
        EXPECT_EQ(layout.height, 2u);
        EXPECT_EQ(layout.Cell(1, 1), 4) << "the later room wins where rooms overlap";
        EXPECT_EQ(layout.Cell(2, 1), 3);
        EXPECT_EQ(layout.Cell(0, 1), 2);
        const RoomLayout empty = Dungeon::ReadRoomLayoutFile(L"empty.arl");
        EXPECT_EQ(empty.width, 0u);
        EXPECT_TRUE(empty.rooms.empty());

        // The texts break off one field later from case to case, so each message is tied to the
        // field being read. Two cases are complete but out of range: small.arm has exits 0 to 3,
        // so index 4 is one too many, and 4000000000 wraps to 4000000000 - 2^32 = -294967296
        // before the location is checked.
        const struct
        {
            const wchar_t* text;
            const wchar_t* message;
        } cases[] = {
            {L"versio 1", L"Bad start of file"},
            {L"version 2", L"Invalid version number"},
            {L"version 1 x", L"Could not read number of rooms"},
            {L"version 1 1 small.arm", L"Could not read .arm filename"},
            {L"version 1 1 \"small.arm", L"Could not read .arm filename"},
            {L"version 1 1 \"small.arm\" 0 x", L"Could not read room location"},
            {L"version 1 1 \"small.arm\" 0 0 y", L"Could not read room location"},
            {L"version 1 1 \"small.arm\" 0 0 0 I", L"Could not read monster level."},
            {L"version 1 1 \"small.arm\" 0 0 0 I 0 x", L"Could not read number of enabled doors"},
            {L"version 1 1 \"small.arm\" 0 0 0 I 0 2 1 x", L"Could not read door index"},
            {L"version 1 1 \"small.arm\" 0 0 0 I 0 1 4", L"Door index 4 is not below the 4 exits of small.arm"},
            {L"version 1 1 \"small.arm\" 4000000000 0 0 I 0 0", L"Room location (-294967296, 0) is too large"},
        };
        for (const auto& c : cases)
        {
            std::vector<Fixtures::PackEntry> broken = LayoutFiles();
            broken.push_back(Text(L"b.arl", c.text));
            // A scope of its own for each case, since the same path b.arl holds a different text
            // every time.
            ScopedContent scope(broken);
            EXPECT_EQ(MessageOf([] { Dungeon::ReadRoomLayoutFile(L"b.arl"); }), c.message) << Utility::ToNarrowString(c.text);
        }
    }

    // ---------------------------------------------------------------- tile set index

    TEST(TileSets, EntriesPerOrientationAndLookups)
    {
        // A tile that differs in every quarter turn: 1 x 2, a door on edge 0, and two unlike
        // ground types on corners 0 and 1. The text of the soft one sets its fifth flag, which
        // matters for the key it is indexed under.
        Fixtures::TileFile wide;
        wide.tag = L"floor";
        wide.width = 1;
        wide.height = 2;
        wide.edgeTypes[0] = L"door.et";
        wide.firstOffsets[0] = 1;
        wide.groundTypes = {L"g/stone.gt", L"g/soft.gt", L"", L""};
        // Keeps the defaults for everything but the tag, which gives a 1 x 1 tile whose key is the
        // same in all eight orientations.
        Fixtures::TileFile square;
        square.tag = L"floor";
        std::vector<Fixtures::PackEntry> files = LayoutFiles();
        files.push_back(Text(L"g/soft.gt", L"soft 1 1 1 1 1 "));
        files.push_back({L"t/wide.tdt", Fixtures::WriteTileFile(wide)});
        files.push_back({L"t/square.tdt", Fixtures::WriteTileFile(square)});
        // A line may start with a weight (1 if absent) and end with an orientation word (all eight
        // if absent or unknown). The line without a quoted path and the one naming a tile that
        // does not exist add nothing and do not stop the load.
        files.push_back(Text(L"set.tsf", L"\"t/square.tdt\"\r\n3 \"t/wide.tdt\" R90\r\nno quote here\r\n\"t/missing.tdt\"\r\n2 \"t/square.tdt\" Diagonal\r\n"));
        files.push_back(Text(L"other.tsf", L"\"t/square.tdt\" R180\r\n"));
        ScopedContent content(files);

        TileSet set;
        set.Load(L"set.tsf");
        EXPECT_EQ(set.name, L"set.tsf");
        // The square tile looks the same in every orientation: two lines of it, eight entries each,
        // in line order and then rotation order.
        const Terrain::TileDataHandle sq = Terrain::GetTileData(L"t/square.tdt");
        // Both lines of the square tile land in one list, since tag and key are equal. Entries 0
        // to 7 come from the first line with weight 1, and 8 to 15 from the last with weight 2.
        const WeightedList<TileChoice>* same = set.FindTiles(L"floor", sq->key);
        ASSERT_NE(same, nullptr);
        ASSERT_EQ(same->entries.size(), 16u);
        for (std::int32_t i = 0; i < 16; ++i)
        {
            EXPECT_EQ(same->entries[static_cast<std::size_t>(i)].rotation, i % 8);
            EXPECT_EQ(same->entries[static_cast<std::size_t>(i)].weight, i < 8 ? 1 : 2) << "an unknown orientation word means all";
        }
        EXPECT_EQ(same->totalWeight, 8 + 16);

        // The wide tile, listed for R90 only: one entry, under its turned key, with the corner
        // ground type of flag 5 dropped.
        const Terrain::TileDataHandle wideTile = Terrain::GetTileData(L"t/wide.tdt");
        // Rebuilds by hand the key that the index uses. The soft ground type is taken out before
        // the turn, while it is still at corner 1, because turning moves the corners to other
        // positions.
        Terrain::TileKey indexKey = wideTile->key;
        indexKey.groundTypes[1].Release();
        const Terrain::TileKey turned(indexKey, 1);
        const WeightedList<TileChoice>* one = set.FindTiles(L"floor", turned);
        ASSERT_NE(one, nullptr);
        ASSERT_EQ(one->entries.size(), 1u);
        EXPECT_EQ(one->entries[0].rotation, 1);
        EXPECT_EQ(one->entries[0].weight, 3);
        EXPECT_EQ(set.FindTiles(L"floor", wideTile->key), nullptr) << "the unturned key was not entered, and flag 5 grounds are dropped";
        // One quarter turn makes the 1 x 2 tile 2 x 1, and sizes are stored as turned. The set of
        // all sizes differs: it takes both forms of a listed tile, so (1, 2) is there although R90
        // is the only orientation listed.
        EXPECT_EQ(set.FindSizes(L"floor", turned), (TileSizeSet{{2, 1}}));
        EXPECT_EQ(set.allSizes, (TileSizeSet{{1, 1}, {1, 2}, {2, 1}})) << "both sizes of every listed tile";
        // For an unknown tag the sizes come back as an empty set but the tiles as a null pointer,
        // so callers must test the second before use. The lookup by edges and size takes no tag at
        // all.
        EXPECT_TRUE(set.FindSizes(L"wall", turned).empty());
        EXPECT_EQ(set.FindTiles(L"wall", turned), nullptr);
        ASSERT_NE(set.FindTilesByEdgesAndSize(turned), nullptr);

        // A second load under the name already held returns early. Reading the file again would
        // have doubled the 16 entries.
        set.Load(L"set.tsf");  // the same path again: nothing happens
        EXPECT_EQ(set.FindTiles(L"floor", sq->key)->entries.size(), 16u);
        // Another name replaces the index, leaving the single R180 entry. The set of all sizes is
        // not cleared: this file lists just a 1 x 1 tile, yet three sizes remain.
        set.Load(L"other.tsf");
        EXPECT_EQ(set.FindTiles(L"floor", sq->key)->entries.size(), 1u);
        EXPECT_EQ(set.allSizes.size(), 3u) << "all sizes are kept across loads";

        // The old entries are dropped and the new name is stored before the file is found missing.
        // After the exception the set is empty, and loading the same name again returns quietly,
        // so only the first call reports the failure.
        EXPECT_THROW(set.Load(L"none.tsf"), File::FileNotFound);
        EXPECT_NO_THROW(set.Load(L"none.tsf")) << "the name is already set";
        EXPECT_EQ(set.FindTiles(L"floor", sq->key), nullptr);
    }

    TEST(TileSets, ListsWithoutWeightAreNoLists)
    {
        Fixtures::TileFile square;
        square.tag = L"floor";
        Fixtures::TileFile other;
        other.tag = L"floor";
        // Makes the second tile 2 x 1 so that its key differs from the square one and its entries
        // form a list of their own.
        other.width = 2;
        std::vector<Fixtures::PackEntry> files = LayoutFiles();
        files.push_back({L"t/square.tdt", Fixtures::WriteTileFile(square)});
        files.push_back({L"t/other.tdt", Fixtures::WriteTileFile(other)});
        // What counts is the sum, not whether there are entries. In the third case 4294967295 + 1
        // = 2^32, which is 0 in 32 bits. In the last the total is 0 + 2 = 2, and the entry without
        // weight does not spoil the list.
        const struct
        {
            const wchar_t* lines;
            bool found;
        } cases[] = {
            {L"0 \"t/square.tdt\" I\r\n", false},
            {L"heavy \"t/square.tdt\" I\r\n0 \"t/square.tdt\" I\r\n", false},  // not a number: weight 0
            {L"4294967295 \"t/square.tdt\" I\r\n1 \"t/square.tdt\" I\r\n", false},  // the total wraps to 0
            {L"0 \"t/square.tdt\" I\r\n2 \"t/square.tdt\" I\r\n", true},
        };
        for (const auto& c : cases)
        {
            std::vector<Fixtures::PackEntry> withSet = files;
            // Every case also lists the 2 x 1 tile with weight 0 in all orientations, so a list
            // without weight is present even when the square tile is found.
            withSet.push_back(Text(L"set.tsf", std::wstring(c.lines) + L"0 \"t/other.tdt\"\r\n"));
            ScopedContent content(withSet);
            TileSet set;
            set.Load(L"set.tsf");
            const Terrain::TileDataHandle sq = Terrain::GetTileData(L"t/square.tdt");
            const WeightedList<TileChoice>* list = set.FindTiles(L"floor", sq->key);
            EXPECT_EQ(list != nullptr, c.found) << Utility::ToNarrowString(c.lines);
            // Reached only in the last case, with a total of 2. Both possible draws, 0 and 1, pass
            // the entry of weight 0 and stop at the one of weight 2.
            if (list != nullptr)
            {
                TerrainTest::RandomGuard random;
                Utility::RandomState = 77;
                EXPECT_TRUE(list->PickRandom().tile) << "a list with weight draws a tile";
            }
            // The entries stay indexed: the outdoor stage walks the lists by edges and size, and the
            // size sets still name the tile.
            EXPECT_NE(set.FindTilesByEdgesAndSize(sq->key), nullptr);
            EXPECT_FALSE(set.FindSizes(L"floor", sq->key).empty());
            const Terrain::TileDataHandle wide = Terrain::GetTileData(L"t/other.tdt");
            EXPECT_EQ(set.FindTiles(L"floor", wide->key), nullptr);
        }
    }
}

namespace LayoutTests
{
    TEST(TileGridViews, RoomInnerCornersAreStampedTurned)
    {
        // A room of 3 x 2 tiles has (3 - 1) * (2 - 1) = 2 corners that are not on its outline.
        // They are the last two numbers of the room text: 2 is the second dictionary entry, the
        // stone, and 0 means no ground type.
        std::vector<Fixtures::PackEntry> files = LayoutFiles();
        // A room of 3 x 2 tiles: inner corners (1, 1) stone and (2, 1) none.
        files.push_back(Text(L"inner.arm", L"version 22 2 \"door.et\" \"g/stone.gt\" 5 5 1 1 1 \"normal\" 0 0\r\n"
                                           L"k 3 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n0 0 0 0 0 0 0 0\r\n0 0 0 0 0 0 0 0 0 0\r\n"
                                           L"s s s s s s\r\n0 0 0 2 0"));
        ScopedContent content(files);
        const RoomHandle room = GetRoomFile(L"inner.arm");
        ASSERT_EQ(room->innerCornerGroundTypes.size(), 2u);
        const Terrain::GroundTypeHandle stone = Terrain::GetGroundType(L"g/stone.gt");
        Terrain::TileMap map(nullptr);
        map.Resize(12, 12);
        // The view starts at (2, 3), so a stamped corner adds three offsets: the view's origin,
        // the position of the room in the view and the corner within the room.
        TileGridView view(map, 2, 3, 8, 8);
        StampRoomCornerGroundTypes(view, *room, {1, 1}, 0);
        EXPECT_EQ(map.GetCornerGroundType(2 + 1 + 1, 3 + 1 + 1), stone);
        EXPECT_TRUE(map.GetCorner(4, 5).set);
        EXPECT_FALSE(map.GetCorner(5, 5).set) << "a corner without a ground type is left alone";
        // A half turn puts inner corner (1, 1) of the 3 x 2 box at (3 - 1, 2 - 1).
        StampRoomCornerGroundTypes(view, *room, {4, 4}, 2);
        EXPECT_EQ(map.GetCornerGroundType(2 + 4 + 2, 3 + 4 + 1), stone);
        // Rotation 5 gives the same point as mirroring x within the width, (3 - 1, 1) = (2, 1),
        // followed by a quarter turn, (2 - 1, 2) = (1, 2). The result lies in the turned box of 2
        // x 3, so y = 2 is in range.
        EXPECT_EQ(RotateInBox(5, 1, 1, 3, 2), (Utility::Point{1, 2}));
    }
}

namespace LayoutTests
{
    TEST(RoomLayouts, NeighboursIncludeDiagonalsThatDifferFromBothSides)
    {
        // Blocks without rooms: room 2 at (1, 1), room 3 at (0, 0), room 4 of 2 x 1 at (1, 2).
        RoomLayout layout(L"test", 4, 4, 5, 1);
        // A diagonal unit is reported when its cell value differs from both side units next to it.
        // Here (2, 0) is void beside two empty units and counts, while (2, 2) holds 4 just like
        // (1, 2) and does not. Side units are reported whatever they hold, in the order top,
        // bottom, left, right.
        layout.PlaceRoom({{}, 0, 1, 1}, {1, 1}, 0, {}, {}, false, false);
        layout.PlaceRoom({{}, 0, 1, 1}, {0, 0}, 0, {}, {}, false, false);
        layout.PlaceRoom({{}, 0, 2, 1}, {1, 2}, 0, {}, {}, false, false);
        layout.SetVoid({0, 1});
        layout.SetVoid({2, 0});
        std::vector<Utility::Point> seen;
        layout.ForEachNeighbour(2, [&](std::int32_t x, std::int32_t y) { seen.push_back({x, y}); });
        // Sides first; then top-left (room 3 beside empty and void), top-right (void beside two
        // empties), not bottom-right (room 4 runs under it), bottom-left (empty beside room 4 and void).
        EXPECT_EQ(seen, (std::vector<Utility::Point>{{1, 0}, {1, 2}, {0, 1}, {2, 1}, {0, 0}, {2, 0}, {0, 2}}));

        // Corners outside the layout are skipped; room 2 sits diagonal to room 3 between void and empty.
        seen.clear();
        layout.ForEachNeighbour(3, [&](std::int32_t x, std::int32_t y) { seen.push_back({x, y}); });
        EXPECT_EQ(seen, (std::vector<Utility::Point>{{0, 1}, {1, 0}, {1, 1}}));
        // An empty diagonal beside two empty units is not reported.
        RoomLayout open(L"open", 3, 3, 5, 1);
        // All eight units around the block are empty. Each diagonal equals its two side
        // neighbours, so just the four sides are left.
        open.PlaceRoom({{}, 0, 1, 1}, {1, 1}, 0, {}, {}, false, false);
        seen.clear();
        open.ForEachNeighbour(2, [&](std::int32_t x, std::int32_t y) { seen.push_back({x, y}); });
        EXPECT_EQ(seen, (std::vector<Utility::Point>{{1, 0}, {1, 2}, {0, 1}, {2, 1}}));

        Utility::RandomState = 77;
        // Unit (3, 1) is empty and not marked void, yet it is returned as the match. The start
        // already qualifies, so there is nothing to choose between and no draw.
        EXPECT_EQ(Dungeon::FindNearestVoid(layout, {3, 1}, {0, 0}), (Utility::Point{3, 1})) << "the cell itself";
        EXPECT_EQ(Utility::RandomState, 77u);
    }

    // Like the builder for layout rooms, but with the room type as a parameter, and with rooms.et
    // as edge type 1 and the sided one as 2. Swapping compares doors by edge type, so this order
    // decides which exits can meet.
    std::wstring SwapRoom(std::uint32_t x, std::uint32_t y, const std::wstring& type, const std::wstring& exits)
    {
        return L"version 22 2 \"Metadata/Terrain/Dungeon/rooms.et\" \"sided.et\" 5 5 1 " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" \"" +
               type + L"\" 0 0\r\ns\r\n" + exits + L"\r\n0 0 0 0 0 0 0 0 0 0\r\ns\r\n0 0 0";
    }

    std::vector<Fixtures::PackEntry> SwapFiles()
    {
        // The rooms differ in as few points as possible: typed.arm is base.arm with a room type,
        // and closed.arm is base.arm without its door. special.arm has its door at exit 1, and
        // sided.arm has a sided edge at exit 0, hence the extra number in its text.
        std::vector<Fixtures::PackEntry> files = LayoutFiles();
        // 2 x 1 rooms: exits 0-1 top, 2 right, 3-4 bottom, 5 left.
        files.push_back(Text(L"base.arm", SwapRoom(2, 1, L"", L"1 0 0 0 0 0 0 0 0 0 0 0")));
        files.push_back(Text(L"typed.arm", SwapRoom(2, 1, L"normal", L"1 0 0 0 0 0 0 0 0 0 0 0")));
        files.push_back(Text(L"closed.arm", SwapRoom(2, 1, L"", L"0 0 0 0 0 0 0 0 0 0 0 0")));
        files.push_back(Text(L"special.arm", SwapRoom(2, 1, L"special", L"0 0 1 0 0 0 0 0 0 0 0 0")));
        files.push_back(Text(L"sided.arm", SwapRoom(2, 1, L"special", L"2 0 1 0 0 0 0 0 0 0 0 0 0")));
        // 1 x 1 rooms: exits top, right, bottom, left.
        files.push_back(Text(L"top.arm", SwapRoom(1, 1, L"special", L"1 0 0 0 0 0 0 0")));
        files.push_back(Text(L"right.arm", SwapRoom(1, 1, L"", L"0 0 1 0 0 0 0 0")));
        files.push_back(Text(L"bottom.arm", SwapRoom(1, 1, L"", L"0 0 0 0 1 0 0 0")));
        return files;
    }

    TEST(RoomLayouts, SwapInRoomPicksAmongCompatibleRooms)
    {
        ScopedContent content(SwapFiles());
        const RoomHandle base = GetRoomFile(L"base.arm");
        const RoomHandle special = GetRoomFile(L"special.arm");
        // Rooms that must not take the special room: not accessible, of a room type, and one
        // without the door the special room needs.
        auto make = [&](bool withTurned) {
            // Rooms get indices in the order they are placed: 0 can take the special room, 1 to 3
            // each fail for one reason, and the optional 4 is a turned copy of room 0 at height
            // level 3.
            RoomLayout layout(L"test", 8, 4, 5, 1);
            layout.PlaceRoom({base, 0, 2, 1}, {0, 0}, 0, {}, {}, true, false);
            layout.PlaceRoom({base, 0, 2, 1}, {2, 0}, 0, {}, {}, false, false);
            layout.PlaceRoom({GetRoomFile(L"typed.arm"), 0, 2, 1}, {4, 0}, 0, {}, {}, true, false);
            layout.PlaceRoom({GetRoomFile(L"closed.arm"), 0, 2, 1}, {6, 0}, 0, {}, {}, true, false);
            if (withTurned)
                layout.PlaceRoom({base, 1, 1, 2}, {0, 2}, 3, {}, {}, true, true);
            return layout;
        };

        // One candidate: the first room, whose top-left door the special room's top-right door
        // meets only mirrored (0 and 2 fail, 4 fits). Nothing is drawn.
        RoomLayout one = make(false);
        const std::vector<RoomExit> exitsBefore = one.rooms[0].exits;
        Utility::RandomState = 99;
        ASSERT_TRUE(one.SwapInRoom(special));
        EXPECT_EQ(Utility::RandomState, 99u);
        EXPECT_EQ(one.rooms[0].room, special);
        // The special room's door is at the top right and the wanted one at the top left. Unturned
        // it stays at the top right and a half turn moves it to the bottom left, so mirroring is
        // the first fit. Odd rotations are out because they would make the room 1 x 2.
        EXPECT_EQ(one.rooms[0].orientation, 4);
        EXPECT_EQ(one.rooms[0].exits, exitsBefore) << "the instance keeps its exits";
        EXPECT_EQ(one.rooms[1].room, base);

        // With the turned 1 x 2 room as well (its fit is the odd rotation 5), one draw between the
        // two in layout order.
        for (std::uint32_t wanted : {0u, 1u})
        {
            std::uint32_t seed = 1;
            for (;; ++seed)
            {
                Utility::RandomState = seed;
                if (Utility::RandomBelow(2) == wanted)
                    break;
            }
            // The state after exactly one draw below 2, kept for comparison. The seed is set again
            // after the layout has been built, right before the swap.
            const std::uint32_t after = Utility::RandomState;
            RoomLayout two = make(true);
            Utility::RandomState = seed;
            ASSERT_TRUE(two.SwapInRoom(special));
            EXPECT_EQ(Utility::RandomState, after) << "one draw";
            // Draw 1 means the second candidate, not room index 1. Rooms 1 to 3 are no candidates,
            // so the second one is the turned room at index 4.
            const RoomInstance& chosen = two.rooms[wanted == 0 ? 0 : 4];
            EXPECT_EQ(chosen.room, special) << wanted;
            EXPECT_EQ(chosen.orientation, wanted == 0 ? 4 : 5);
            EXPECT_EQ(two.rooms[wanted == 0 ? 4 : 0].room, base);
            // The swap replaces the room and its orientation but not where the block stands: the
            // turned block stays on height level 3.
            EXPECT_EQ(chosen.heightLevel, wanted == 0 ? 0 : 3) << "and its other fields";
        }

        // No fit: nothing drawn or changed.
        RoomLayout none = make(true);
        Utility::RandomState = 5;
        // Its sided edge has no match in the placed rooms, whose doors are of the plain type, so
        // every orientation fails and the function returns false before any draw.
        EXPECT_FALSE(none.SwapInRoom(GetRoomFile(L"sided.arm")));
        EXPECT_EQ(Utility::RandomState, 5u);
        EXPECT_EQ(none.rooms[0].room, base);
        EXPECT_EQ(none.rooms[0].orientation, 0);

        // A square room tries the even rotations first, the odd ones only when all even failed.
        const RoomHandle top = GetRoomFile(L"top.arm");
        // Rotations 0 and 4 leave the door of top.arm at the top, and 2 and 6 put it at the
        // bottom. Rotation 2 therefore meets bottom.arm. For right.arm all even ones fail, and 1
        // is the first odd one that turns top to right.
        const struct
        {
            const wchar_t* placed;
            std::int32_t rotation;
        } squares[] = {{L"bottom.arm", 2}, {L"right.arm", 1}};
        for (const auto& c : squares)
        {
            RoomLayout square(L"test", 1, 1, 5, 1);
            square.PlaceRoom({GetRoomFile(c.placed), 0, 1, 1}, {0, 0}, 0, {}, {}, true, false);
            ASSERT_TRUE(square.SwapInRoom(top)) << Utility::ToNarrowString(c.placed);
            EXPECT_EQ(square.rooms[0].orientation, c.rotation) << Utility::ToNarrowString(c.placed);
        }
    }
}

namespace LayoutTests
{
    // A 2 x 1 room without exits or room type whose four corners have the dictionary's ground type
    // number `ground` (2 stone, 3 soft).
    std::wstring PlainRoom(int ground)
    {
        // The number counts dictionary entries from 1 and is written four times, once per corner.
        // All exits are 0, so the door type in the dictionary stays unused and rooms made here
        // differ by ground alone.
        const std::wstring g = std::to_wstring(ground);
        return L"version 22 3 \"Metadata/Terrain/Dungeon/rooms.et\" \"g/stone.gt\" \"g/soft.gt\" 5 5 1 2 1 \"\" 0 0\r\nk 1 1 0 0 0 0 0 0 0 0 0 0 0 0 " +
               g + L" " + g + L" " + g + L" " + g + L" 0 0 0 0 0 0\r\n0 0 0 0 0 0 0 0 0 0 0 0\r\n0 0 0 0 0 0 0 0 0 0\r\ns\r\n0 0 0";
    }

    TEST(RoomLayouts, SwapInRoomPlainRoomsNeedTheSameGround)
    {
        std::vector<Fixtures::PackEntry> files = SwapFiles();
        files.push_back(Text(L"g/soft.gt", L"soft 1 1 1 1 1 "));
        files.push_back(Text(L"stone1.arm", PlainRoom(2)));
        files.push_back(Text(L"stone2.arm", PlainRoom(2)));
        files.push_back(Text(L"soft.arm", PlainRoom(3)));
        ScopedContent content(files);
        const RoomHandle stone = GetRoomFile(L"stone1.arm");
        ASSERT_TRUE(stone->isPlain);
        // This room is plain as well, so being plain is not enough to be swapped: its missing
        // corner grounds do not match stone.
        ASSERT_TRUE(GetRoomFile(L"closed.arm")->isPlain) << "no exits and no corner ground types";

        // Every placed room has the plain room's closed exits; only the stone one shares its ground.
        RoomLayout layout(L"test", 6, 1, 5, 1);
        // All three rooms are accessible, 2 x 1, without type and without doors. Size, access and
        // exits thus cannot rule any of them out, and the corner ground types decide.
        layout.PlaceRoom({GetRoomFile(L"soft.arm"), 0, 2, 1}, {0, 0}, 0, {}, {}, true, false);
        layout.PlaceRoom({GetRoomFile(L"closed.arm"), 0, 2, 1}, {2, 0}, 0, {}, {}, true, false);
        layout.PlaceRoom({GetRoomFile(L"stone2.arm"), 0, 2, 1}, {4, 0}, 0, {}, {}, true, false);
        Utility::RandomState = 31;
        ASSERT_TRUE(layout.SwapInRoom(stone));
        EXPECT_EQ(Utility::RandomState, 31u) << "a single candidate";
        EXPECT_EQ(layout.rooms[2].room, stone);
        // With no exits and the same ground at each corner every fitting rotation would look
        // alike, so the first one tried, 0, is kept.
        EXPECT_EQ(layout.rooms[2].orientation, 0);
    }
}
