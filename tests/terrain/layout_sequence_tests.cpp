// The dungeon layout sequence's special rooms and the sub-graphs a layout reserves, worked by
// hand: the failure texts of a special-room group, where a sub-graph is placed and when it no
// longer fits the tile map.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "utility/random.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/dungeon/layout_sequence.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/generator.h"
#include "terrain/generation/resource_getters.h"
#include "terrain/generation/room_set.h"
#include "terrain/generation/terrain_settings.h"
#include "terrain/sample_terrain.h"
#include "tile_map/tile_map.h"
#include "dungeon_case_support.h"
#include "terrain_content.h"

using namespace Terrain::Generation;
using Terrain::GroundTypeHandle;
using TerrainTest::MessageOf;
using TerrainTest::RandomGuard;
using TerrainTest::Text;

namespace LayoutSequenceTests
{
    const std::wstring Set = L"Metadata/Terrain/Sample/";

    std::wstring Graph(std::uint32_t w, std::uint32_t h)
    {
        return L"version 16\r\nSize: " + std::to_wstring(w) + L" " + std::to_wstring(h) + L"\r\nResolution: 1 1\r\nMasterFile: \"" + Set +
               L"master.tsi\"\r\nNodes: 0\r\nEdges: 0\r\n\"" + Set + L"rock.gt\" \"" + Set + L"grass.gt\" \"" + Set + L"rock.gt\"\r\nDefault%: 20 10 0\r\n";
    }

    std::wstring RoomSetText(const std::vector<std::wstring>& extra)
    {
        // The sample set's lines, then one line per extra room.
        std::wstring t = L"version 2\r\n4 ";
        for (const wchar_t* room : {L"hall", L"corridor", L"shrine", L"junction"})
            t += L"\"" + Set + L"Rooms/" + room + L".arm\"\r\n";
        for (const std::wstring& path : extra)
            t += L"\"" + path + L"\"\r\n";
        return t;
    }

    std::vector<Fixtures::PackEntry> Files()
    {
        std::vector<Fixtures::PackEntry> files = Fixtures::SampleTerrainFiles();
        // Special rooms three units long: no block of the sample dungeon has their size, so none
        // can be swapped in.
        const std::vector<std::wstring> dictionary{L"Metadata/Terrain/Dungeon/rooms.et", Set + L"grass.gt"};
        const std::vector<int> exits{1, 0, 0, 0, 0, 0, 0, 0};
        for (const auto& [path, type] : {std::pair{L"t/big2a.arm", L"special2"}, std::pair{L"t/big2b.arm", L"special2"}, std::pair{L"t/big3.arm", L"special3"}})
            files.push_back(Text(path, TerrainTest::RoomText(dictionary, 3, 1, type, 2, exits, TerrainTest::PlainRoomTile(2))));
        files.push_back(Text(L"t/special2.rs", RoomSetText({L"t/big2a.arm", L"t/big2b.arm"})));
        files.push_back(Text(L"t/special3.rs", RoomSetText({L"t/big3.arm"})));
        // A plain room (no type, no exits, grass at every corner) and a set that offers it.
        files.push_back(Text(L"t/single.arm", TerrainTest::RoomText({Set + L"grass.gt"}, 1, 1, L"", 1, {0, 0, 0, 0}, TerrainTest::PlainRoomTile(1))));
        files.push_back(Text(L"t/plain.rs", L"version 2\r\n2 \"" + Set + L"Rooms/hall.arm\"\r\n\"t/single.arm\"\r\n"));
        // Blocks of a hallway edge type come in 2 x 2 and 3 x 3, one each.
        files.push_back(Text(L"t/hallway.et", L"Hallway wildcard wildcard 0 1 0\r\n"));
        const auto grass = [](std::uint32_t, std::uint32_t) { return TerrainTest::PlainRoomTile(2); };
        files.push_back(Text(L"t/h22.arm", TerrainTest::RoomText({{L"t/hallway.et", Set + L"grass.gt"}, 2, 2, L"", 2, {}, {1, 0, 0, 0, 0, 0, 0, 0}, grass})));
        files.push_back(Text(L"t/h33.arm", TerrainTest::RoomText({{L"t/hallway.et", Set + L"grass.gt"}, 3, 3, L"", 2, {}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, grass})));
        files.push_back(Text(L"t/hallway.rs", L"version 2\r\n\"t/h22.arm\"\r\n\"t/h33.arm\"\r\n"));
        files.push_back(Text(L"t/sub1.dgr", Graph(1, 1)));
        files.push_back(Text(L"t/sub2.dgr", Graph(2, 1)));
        return files;
    }

    class Sequence : public testing::Test
    {
    protected:
        Sequence() : content_(Files()), settings(GetTerrainSettings(Fixtures::SampleTerrainSettings)), source(GetDungeonGraph(Fixtures::SampleDungeonGraph)) {}

        // The sample dungeon with the room set at the path, seed 5 (which places the shrine).
        std::wstring FailureWith(const std::wstring& roomSet)
        {
            Dungeon::DungeonGraph graph;
            graph.CopyFrom(source->graph);
            Utility::RandomState = 5;
            Dungeon::DungeonContext context(graph, *settings, GetRoomSet(roomSet), 100, L"sample", {2, 2});
            const std::shared_ptr<RoomLayout> layout = Dungeon::GenerateLayout(context);
            EXPECT_TRUE(context.failed);
            EXPECT_TRUE(layout->connectionFailed);
            return context.failureMessage;
        }

        RandomGuard random_;
        TerrainTest::ScopedContent content_;
        TerrainSettingsHandle settings;
        DungeonGraphHandle source;
    };

    TEST_F(Sequence, SpecialRoomGroupsThatCannotBePlacedNameTheirNumberOrTheirRoom)
    {
        // Groups: 0 empty, 1 the shrine (placed), 2 two long rooms: named by the group's number
        // with no blank on either side.
        EXPECT_EQ(FailureWith(L"t/special2.rs"), L"Failed to place a special2room");
        // Groups: 0 and 2 empty, 3 a single long room: named by the room.
        EXPECT_EQ(FailureWith(L"t/special3.rs"), L"Failed to place special room t/big3.arm");
    }

    TEST_F(Sequence, SideFillersGoRightBottomLeftTopOnSidesOfOneGround)
    {
        // A hall (grass at all four corners) at height level 3 in the middle of a 3 x 3 layout
        // whose corners are void: one plain room beside each side, in the order right, bottom,
        // left, top, each at the level of the hall plus its exit's height (0).
        const RoomSetHandle set = GetRoomSet(L"t/plain.rs");
        const GroundTypeHandle grass = GetGroundType(Set + L"grass.gt");
        const auto sizes = set->plainSizesByGround.find(grass.Get());
        ASSERT_NE(sizes, set->plainSizesByGround.end());
        RoomLayout layout(L"plus", 3, 3, 5, 1);
        for (const Utility::Point p : {Utility::Point{0, 0}, Utility::Point{2, 0}, Utility::Point{0, 2}, Utility::Point{2, 2}})
            layout.SetVoid(p);
        layout.PlaceRoom({GetRoomFile(Set + L"Rooms/hall.arm"), 0, 1, 1}, {1, 1}, 3, {}, {}, false, false);

        // Per side: a size, a room for it, a rotation among the room's allowed ones.
        const std::uint32_t seed = 2024;
        Utility::RandomState = seed;
        std::vector<std::int32_t> rotations;
        for (int side = 0; side < 4; ++side)
        {
            const RoomSize& size = sizes->second.PickRandom();
            ASSERT_EQ(size.width, 1);
            ASSERT_EQ(size.height, 1);
            const RoomOrientations& entry = set->FindPlainRooms(grass, 1, 1).PickRandom();
            ASSERT_FALSE(entry.orientations.empty());
            rotations.push_back(entry.orientations[Utility::RandomBelow(static_cast<std::uint32_t>(entry.orientations.size()))]);
        }
        const std::uint32_t after = Utility::RandomState;
        Utility::RandomState = seed;
        Dungeon::PlaceSideFillers(layout, *set);
        EXPECT_EQ(Utility::RandomState, after);
        ASSERT_EQ(layout.rooms.size(), 5u);
        const Utility::Point expected[4] = {{2, 1}, {1, 2}, {0, 1}, {1, 0}};
        for (std::size_t i = 0; i < 4; ++i)
        {
            const RoomInstance& filler = layout.rooms[i + 1];
            EXPECT_EQ(Utility::Point(filler.x, filler.y), expected[i]) << i;
            EXPECT_EQ(filler.room.Get(), GetRoomFile(L"t/single.arm").Get());
            EXPECT_EQ(filler.orientation, rotations[i]);
            EXPECT_EQ(filler.heightLevel, 3);
            EXPECT_TRUE(filler.accessible) << "grass has its third flag";
            EXPECT_FALSE(filler.placementFlag);
        }
    }

    TEST_F(Sequence, FreeCellsAreFilledRowByRowAndAUnitNoSizeFitsGetsAFlaggedSingleBlock)
    {
        // The hallway's sizes in (width, height) order: (2, 2) then (3, 3), weight 1 each, so
        // every draw is RandomBelow(2), 0 for 2 x 2. A 5 x 3 layout holds block 2 at (2, 0) and a
        // void unit at (4, 2); no 3 x 3 fits anywhere.
        //   (0, 0): draws until a 2 x 2 (the first here is a 3 x 3, refused), block 3.
        //   (2, 0) taken; (3, 0): draws until a 2 x 2, block 4.
        //   (2, 1): five refused draws, and the first size, 2 x 2, does not fit either: a 1 x 1
        //   block 5 with its placement flag; x moves on by that first size's width 2, to (4, 1),
        //   which is taken.
        //   (0, 2) and (2, 2) the same: blocks 6 and 7; (1, 2) and (3, 2) are stepped over and
        //   stay empty; the void unit is not free.
        const RoomSetHandle set = GetRoomSet(L"t/hallway.rs");
        const EdgeTypeHandle hallway = GetEdgeType(L"t/hallway.et");
        RoomLayout layout(L"fill", 5, 3, 5, 1);
        layout.PlaceRoom({{}, 0, 1, 1}, {2, 0}, 0, {}, {}, false, false);
        layout.SetVoid({4, 2});

        const std::uint32_t seed = TerrainTest::SeedWhere([] { return Utility::RandomBelow(2) == 1 && Utility::RandomBelow(2) == 0; });
        ASSERT_NE(seed, 0u);
        const auto untilTwoByTwo = [] {
            for (int draw = 0; draw < 5; ++draw)
                if (Utility::RandomBelow(2) == 0)
                    return;
        };
        untilTwoByTwo();
        untilTwoByTwo();
        for (int draw = 0; draw < 15; ++draw)
            Utility::RandomBelow(2);
        const std::uint32_t after = Utility::RandomState;

        Utility::RandomState = seed;
        Dungeon::FillFreeCells(layout, *set, hallway);
        EXPECT_EQ(Utility::RandomState, after);
        EXPECT_EQ(layout.cells, (std::vector<std::int32_t>{3, 3, 2, 4, 4,
                                                           3, 3, 5, 4, 4,
                                                           6, 0, 7, 0, 1}));
        ASSERT_EQ(layout.rooms.size(), 6u);
        struct Block
        {
            Utility::Point at;
            std::int32_t size;
            bool flagged;
        };
        const Block blocks[5] = {{{0, 0}, 2, false}, {{3, 0}, 2, false}, {{2, 1}, 1, true}, {{0, 2}, 1, true}, {{2, 2}, 1, true}};
        for (std::size_t i = 0; i < 5; ++i)
        {
            const RoomInstance& block = layout.rooms[i + 1];
            SCOPED_TRACE(i + 3);
            EXPECT_EQ(Utility::Point(block.x, block.y), blocks[i].at);
            EXPECT_EQ(block.width, blocks[i].size);
            EXPECT_EQ(block.height, blocks[i].size);
            EXPECT_FALSE(block.room);
            EXPECT_TRUE(block.spawnIds.empty());
            EXPECT_EQ(block.placementResource.Get(), hallway.Get());
            EXPECT_FALSE(block.accessible);
            EXPECT_EQ(block.placementFlag, blocks[i].flagged);
        }

        // An edge type without sizes fills nothing and draws nothing.
        RoomLayout empty(L"none", 5, 3, 5, 1);
        Utility::RandomState = seed;
        Dungeon::FillFreeCells(empty, *set, GetEdgeType(L"Metadata/Terrain/Dungeon/rooms.et"));
        EXPECT_EQ(Utility::RandomState, seed);
        EXPECT_TRUE(empty.rooms.empty());
    }

    TEST_F(Sequence, DoorwaysOpenFromInaccessibleRoomsInShuffledOrderAtTheExitsOwnHeight)
    {
        // A 3 x 1 layout: a junction A at (1, 0) fitted into a cliff block (doors on all four
        // sides), a hall B at (0, 0) turned a quarter (its doors now right and left, so one faces
        // A) and accessible, and another cliff junction C at (2, 0). A's door candidates in exit
        // order: exit 1 into C, exit 3 into B (its top and bottom lead off the layout). They are
        // shuffled with one RandomBelow(2); the first candidate whose door test holds both ways,
        // at the height of A's exit (0) without A's height level, opens, and A takes that room's
        // accessibility. C, later in index order, has one candidate, A, and no draw.
        struct Case
        {
            const char* name;
            std::int32_t levelA, levelB, levelC;
            bool accessibleA;
            bool doorBlockA;  // A was a block of the door edge type: no doorway from it
            std::uint32_t drawn;
            bool expectA, expectC;
            std::uint32_t draws;
        };
        const std::vector<Case> cases{
            {"C first", 0, 0, 0, false, false, 0, false, false, 1},
            {"B first", 0, 0, 0, false, false, 1, true, true, 1},
            // C's exit meets A at 0 + 1: refused both ways, so A opens to B and C stays closed.
            {"C higher", 0, 0, 1, false, false, 0, true, false, 1},
            // Every exit at 0 + 1 against the exit's own 0: nothing opens anywhere.
            {"all higher", 1, 1, 1, false, false, 1, false, false, 1},
            {"A accessible", 0, 0, 0, true, false, 0, true, true, 0},
            {"A a door block", 0, 0, 0, false, true, 0, false, false, 0},
        };
        const RoomHandle junction = GetRoomFile(Set + L"Rooms/junction.arm");
        const EdgeTypeHandle cliff = GetEdgeType(Set + L"cliff.et");
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            RoomLayout layout(L"doorways", 3, 1, 5, 1);
            layout.PlaceRoom({junction, 0, 1, 1}, {1, 0}, c.levelA, {}, c.doorBlockA ? GetEdgeType(L"Metadata/Terrain/Dungeon/rooms.et") : cliff,
                             c.accessibleA, false);
            layout.PlaceRoom({GetRoomFile(Set + L"Rooms/hall.arm"), 1, 1, 1}, {0, 0}, c.levelB, {}, {}, true, false);
            layout.PlaceRoom({junction, 0, 1, 1}, {2, 0}, c.levelC, {}, cliff, false, false);
            const std::vector<RoomExit> exitsBefore = layout.rooms[0].exits;

            const std::uint32_t seed = TerrainTest::SeedWhere([&] { return Utility::RandomBelow(2) == c.drawn; });
            ASSERT_NE(seed, 0u);
            for (std::uint32_t draw = 0; draw < c.draws; ++draw)
                Utility::RandomBelow(2);
            const std::uint32_t after = Utility::RandomState;
            Utility::RandomState = seed;
            Dungeon::OpenDoorways(layout);
            EXPECT_EQ(Utility::RandomState, after);
            EXPECT_EQ(layout.rooms[0].accessible, c.expectA);
            EXPECT_TRUE(layout.rooms[1].accessible);
            EXPECT_EQ(layout.rooms[2].accessible, c.expectC);
            EXPECT_EQ(layout.rooms[0].exits, exitsBefore) << "the doors were there already";
        }
    }

    // A generator whose dungeon stage only records where it would lay a graph out.
    class RecordingGenerator : public Generator
    {
    public:
        using Generator::AddSubGraph;
        using Generator::Generator;
        using Generator::ProcessDungeonGraph;

        std::vector<GraphInstance>& Graphs() { return graphs_; }
        std::vector<std::tuple<std::wstring, std::int32_t, std::int32_t>> laidOut;

    protected:
        void GenerateDungeonLayout(Dungeon::DungeonGraph&, const std::wstring& path, std::int32_t x, std::int32_t y) override
        {
            laidOut.emplace_back(path, x, y);
        }
    };

    TEST_F(Sequence, SubGraphsArePlacedAtTheirBlockAndMustFitTheMap)
    {
        // The master: a 12 x 8 unit layout (unit 5, overlap 1: 49 x 33 tiles) at (2, 2) in a map
        // with an outer buffer of 2, 53 x 37 cells.
        Terrain::TileMap map(nullptr);
        map.Resize(53, 37);
        AreaDescription area;
        area.id = L"Area";
        GenerationData data;
        data.worldArea = &area;
        data.placements.push_back({2, 2, true});
        RecordingGenerator generator(map, data, 0, false);
        generator.Graphs().push_back({49, 33, Fixtures::SampleDungeonGraph, {}});

        RoomLayout layout(L"master", 12, 8, 5, 1);
        layout.PlaceRoom({{}, 0, 1, 1}, {11, 0}, 0, {L"t/sub1.dgr", L"1", L"1"}, {}, false, false);
        layout.PlaceRoom({{}, 0, 1, 1}, {0, 3}, 0, {}, {}, false, false);                                          // no names: not a sub-graph
        layout.PlaceRoom({GetRoomFile(Set + L"Rooms/hall.arm"), 0, 1, 1}, {5, 5}, 0, {L"t/sub1.dgr"}, {}, false, false);  // a room: not one either
        layout.PlaceRoom({{}, 0, 1, 1}, {11, 7}, 0, {L"t/sub2.dgr", L"2", L"1"}, {}, false, false);
        layout.ForEachRoomInstance([&](const RoomInstance& room) { generator.AddSubGraph(room, layout, {2, 2}); });
        ASSERT_EQ(generator.Graphs().size(), 3u);
        ASSERT_EQ(data.placements.size(), 3u);
        EXPECT_EQ(generator.Graphs()[1].path, L"t/sub1.dgr");
        EXPECT_EQ(generator.Graphs()[2].path, L"t/sub2.dgr");
        // Origin plus the block's unit times unitSize - overlap.
        EXPECT_EQ(data.placements[1].x, 2 + 11 * 4);
        EXPECT_EQ(data.placements[1].y, 2);
        EXPECT_EQ(data.placements[2].x, 2 + 11 * 4);
        EXPECT_EQ(data.placements[2].y, 2 + 7 * 4);
        EXPECT_TRUE(data.placements[1].isDungeon);

        // The one-unit sub-graph, 5 tiles wide: its placement grows by its own outer buffer to
        // (48, 4), and 48 + 5 = 53 is not beyond the map's 53 columns.
        generator.ProcessDungeonGraph(1);
        ASSERT_EQ(generator.laidOut.size(), 1u);
        EXPECT_EQ(generator.laidOut[0], std::make_tuple(std::wstring(L"t/sub1.dgr"), 48, 4));
        EXPECT_EQ(generator.Graphs()[1].width, 5);
        EXPECT_EQ(generator.Graphs()[1].height, 5);
        EXPECT_EQ(map.GetWidth(), 53u) << "a sub-graph does not resize the map";

        // The two-unit one is 9 wide: 48 + 9 > 53.
        EXPECT_EQ(MessageOf([&] { generator.ProcessDungeonGraph(2); }), L"Sub-graph is larger than container graph");
        EXPECT_EQ(generator.laidOut.size(), 1u);
    }
}
