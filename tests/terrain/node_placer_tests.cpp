// Dungeon node placement worked by hand on the sample room set: clamping, the candidate walk
// from a drawn start, the second pick after a neighbour conflict, exits that must find room,
// filler nodes' five draws, sub-graph nodes and their directory, the door-cell map and the
// message of a block no room fits.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utility/random.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/dungeon/node_placer.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/resource_getters.h"
#include "terrain/generation/room_set.h"
#include "terrain/generation/terrain_settings.h"
#include "terrain/sample_terrain.h"
#include "dungeon_case_support.h"
#include "terrain_content.h"

using namespace Terrain::Generation;
using Terrain::Generation::Dungeon::DungeonEdge;
using Terrain::Generation::Dungeon::DungeonNode;
using TerrainTest::MessageOf;
using TerrainTest::RandomGuard;
using TerrainTest::SeedWhere;
using TerrainTest::Text;

namespace NodePlacerTests
{
    const std::wstring Set = L"Metadata/Terrain/Sample/";

    std::wstring TinyGraph()
    {
        return L"version 16\r\nSize: 1 1\r\nResolution: 1 1\r\nMasterFile: \"" + Set + L"master.tsi\"\r\nNodes: 0\r\nEdges: 0\r\n\"" + Set + L"rock.gt\" \"" +
               Set + L"grass.gt\" \"" + Set + L"rock.gt\"\r\nDefault%: 20 10 0\r\n";
    }

    std::vector<Fixtures::PackEntry> Files()
    {
        std::vector<Fixtures::PackEntry> files = Fixtures::SampleTerrainFiles();
        // A directory of sub-graphs: three whose names end in ".dgr", one upper-case extension and
        // one without; and a directory with no graph at all.
        for (const wchar_t* name : {L"Sub/c.dgr", L"Sub/a.dgr", L"Sub/B.dgr", L"Sub/d.DGR", L"Sub/readme"})
            files.push_back(Text(name, TinyGraph()));
        files.push_back(Text(L"Empty/readme.txt", L"nothing"));
        // Rooms for template nodes: no type, a path on the key's top side and a door on its right;
        // the one open exit (a door) on the right side. "tee" is 2 x 1 units, "tee2" 1 x 1.
        const std::vector<std::wstring> dictionary{L"Metadata/Terrain/Dungeon/rooms.et", Set + L"path.et", Set + L"grass.gt"};
        const auto grass = [](std::uint32_t, std::uint32_t) { return TerrainTest::PlainRoomTile(3); };
        files.push_back(Text(L"t/tee.arm", TerrainTest::RoomText({dictionary, 2, 1, L"", 3, {2, 1, 0, 0}, {0, 0, 1, 0, 0, 0}, grass})));
        files.push_back(Text(L"t/tee2.arm", TerrainTest::RoomText({dictionary, 1, 1, L"", 3, {2, 1, 0, 0}, {0, 1, 0, 0}, grass})));
        files.push_back(Text(L"t/template.rs", L"version 2\r\n\"t/tee.arm\"\r\n\"t/tee2.arm\"\r\n"));
        return files;
    }

    class Placement : public testing::Test
    {
    protected:
        Placement() : content_(Files()), rooms(GetRoomSet(GetTerrainSettings(Fixtures::SampleTerrainSettings)->RoomSet)) { Layout(12, 8); }

        // A layout of w x h units; graph positions are layout cells.
        void Layout(std::uint32_t w, std::uint32_t h, std::uint32_t sizePercent = 100, const RoomSet* set = nullptr)
        {
            layout = RoomLayout(L"t", w, h, 5, 1);
            graph.Clear();
            graph.width = w;
            graph.height = h;
            graph.resolutionX = w;
            graph.resolutionY = h;
            placer = std::make_unique<Dungeon::NodePlacer>(layout, set != nullptr ? *set : *rooms, graph, sizePercent, Utility::Point{2, 2});
        }

        DungeonNode& Node(std::int32_t x, std::int32_t y, std::wstring type)
        {
            auto node = std::make_unique<DungeonNode>();
            node->x = x;
            node->y = y;
            node->type = std::move(type);
            graph.nodes.push_back(std::move(node));
            return static_cast<DungeonNode&>(*graph.nodes.back());
        }

        RoomHandle Room(const wchar_t* name) const { return GetRoomFile(Set + L"Rooms/" + name); }

        RandomGuard random_;
        TerrainTest::ScopedContent content_;
        RoomSetHandle rooms;
        RoomLayout layout;
        Dungeon::DungeonGraph graph;
        std::unique_ptr<Dungeon::NodePlacer> placer;
    };

    TEST_F(Placement, ClampToLayout)
    {
        Layout(10, 6);
        EXPECT_EQ(placer->ClampToLayout({-2, 5}, 4, 4), Utility::Point(0, 2));
        EXPECT_EQ(placer->ClampToLayout({9, -1}, 10, 6), Utility::Point(0, 0));
        EXPECT_EQ(MessageOf([&] { placer->ClampToLayout({0, 0}, 11, 4); }), L"Room is too big to place: (11, 4) > (10, 6)");
        EXPECT_EQ(MessageOf([&] { placer->ClampToLayout({0, 0}, 4, 7); }), L"Room is too big to place: (4, 7) > (10, 6)");
    }

    TEST_F(Placement, CandidatesAreWalkedFromADrawnStartAndWrap)
    {
        // A "normal" node without links: every hall and corridor orientation is a candidate.
        const std::vector<RoomChoice> candidates = rooms->FindRoomsWithExits(L"normal", {});
        ASSERT_GE(candidates.size(), 4u);
        const auto n = static_cast<std::uint32_t>(candidates.size());
        const auto last3 = [&] {
            std::uint32_t last = n;
            for (std::uint32_t i = 0; i < n; ++i)
                if (candidates[i].orientation == 3)
                    last = i;
            return last;
        }();
        ASSERT_LT(last3, n) << "some candidate has rotation 3";

        struct Case
        {
            std::int32_t orientation;
            std::function<bool(std::uint32_t)> start;
        };
        const std::vector<Case> cases{
            {8, [](std::uint32_t) { return true; }},
            // A start after every rotation-3 candidate: the walk must wrap to find one.
            {3, [&](std::uint32_t start) { return start > last3; }},
            {3, [&](std::uint32_t start) { return start <= last3; }},
        };
        for (const Case& c : cases)
        {
            Layout(12, 8);
            DungeonNode& node = Node(11, 7, L"normal");
            node.orientation = c.orientation;
            const std::uint32_t seed = SeedWhere([&] { return c.start(Utility::RandomBelow(n)); });
            ASSERT_NE(seed, 0u);
            const std::uint32_t start = Utility::RandomBelow(n);
            std::uint32_t expected = start;
            while (c.orientation != 8 && candidates[expected].orientation != c.orientation)
                expected = (expected + 1) % n;
            const std::uint32_t after = Utility::RandomState;

            Utility::RandomState = seed;
            Utility::Point position{11, 7};
            const RoomTemplate chosen = placer->ChooseRoom(node, position);
            EXPECT_EQ(Utility::RandomState, after) << "one draw";
            EXPECT_EQ(chosen.room.Get(), candidates[expected].room);
            EXPECT_EQ(chosen.orientation, candidates[expected].orientation);
            EXPECT_EQ(position, Utility::Point(12 - candidates[expected].width, 8 - candidates[expected].height)) << "clamped for its size";
        }
    }

    TEST_F(Placement, ANeighbourHoldingTheSameRoomCostsASecondPick)
    {
        const std::vector<RoomChoice> candidates = rooms->FindRoomsWithExits(L"normal", {});
        const auto n = static_cast<std::uint32_t>(candidates.size());
        const RoomHandle hall = Room(L"hall.arm");
        for (const bool firstIsHall : {true, false})
        {
            Layout(12, 8);
            layout.PlaceRoom({hall, 0, 1, 1}, {5, 3}, 0, {}, {}, false, false);
            DungeonNode& node = Node(6, 3, L"normal");
            const std::uint32_t seed = SeedWhere([&] { return (candidates[Utility::RandomBelow(n)].room == hall.Get()) == firstIsHall; });
            ASSERT_NE(seed, 0u);
            Utility::RandomBelow(n);
            // Every candidate fits at (6, 3): the second pick is kept whatever it is.
            const std::uint32_t pick = firstIsHall ? Utility::RandomBelow(n) : static_cast<std::uint32_t>(-1);
            const std::uint32_t after = Utility::RandomState;
            Utility::RandomState = seed;
            Utility::Point position{6, 3};
            const RoomTemplate chosen = placer->ChooseRoom(node, position);
            EXPECT_EQ(Utility::RandomState, after) << (firstIsHall ? "two draws" : "one draw");
            if (firstIsHall)
            {
                EXPECT_EQ(chosen.room.Get(), candidates[pick].room);
                EXPECT_EQ(chosen.orientation, candidates[pick].orientation);
            }
            else
                EXPECT_NE(chosen.room.Get(), hall.Get());
        }
    }

    TEST_F(Placement, ExitsMustLeadIntoTheLayoutAndNotIntoVoid)
    {
        // The hall opens up (exit 0) and down (exit 2).
        const RoomTemplate hall{Room(L"hall.arm"), 0, 1, 1};
        struct Case
        {
            Utility::Point position;
            std::int32_t required;
            bool fits;
        };
        layout.SetVoid({3, 5});
        layout.PlaceRoom({{}, 0, 1, 1}, {7, 7}, 0, {}, {}, false, false);
        const std::vector<Case> cases{
            {{3, 0}, 1, true},   // the upper exit leaves the layout, the lower counts
            {{3, 0}, 2, false},
            {{3, 7}, 2, false},
            {{3, 4}, 1, true},   // below is void, above counts
            {{3, 4}, 2, false},
            {{3, 2}, 2, true},
            {{7, 7}, 0, false},  // taken
        };
        for (const Case& c : cases)
            EXPECT_EQ(placer->FitsWithDoors(hall, c.position, c.required), c.fits) << c.position.x << "," << c.position.y << " needing " << c.required;
    }

    TEST_F(Placement, FillerNodesDrawFiveSizesThenTakeTheFirst)
    {
        const EdgeTypeHandle door = GetEdgeType(DefaultRoomEdgeTypePath);
        const auto found = rooms->sizesByEdge.find(door.Get());
        ASSERT_NE(found, rooms->sizesByEdge.end());
        const WeightedList<RoomSize>& sizes = found->second;
        ASSERT_GE(sizes.totalWeight, 2);

        // Another node at the same cell lies inside every size drawn: all five draws are refused,
        // and the first entry is taken without the node test.
        DungeonNode& node = Node(3, 2, L"");
        Node(3, 2, L"normal");
        const std::uint32_t seed = 99;
        Utility::RandomState = seed;
        for (int i = 0; i < 5; ++i)
            sizes.PickRandom();
        const std::uint32_t after = Utility::RandomState;
        Utility::RandomState = seed;
        placer->PlaceNode(node);
        EXPECT_EQ(Utility::RandomState, after);
        ASSERT_EQ(layout.rooms.size(), 1u);
        const RoomInstance& block = layout.rooms[0];
        EXPECT_FALSE(block.room);
        EXPECT_EQ(block.x, 3);
        EXPECT_EQ(block.y, 2);
        EXPECT_EQ(block.width, sizes.First().width);
        EXPECT_EQ(block.height, sizes.First().height);
        EXPECT_EQ(block.placementResource.Get(), door.Get());

        // Where the first entry does not fit either, the node overlaps.
        Layout(12, 8);
        layout.PlaceRoom({{}, 0, 1, 1}, {3, 2}, 0, {}, {}, false, false);
        DungeonNode& blocked = Node(3, 2, L"");
        EXPECT_EQ(MessageOf([&] { placer->PlaceNode(blocked); }), L"Overlapping nodes at (3, 2)");

        // A link of an edge type no room is filed under names that edge type.
        Layout(12, 8);
        DungeonNode& linked = Node(3, 2, L"");
        DungeonNode& other = Node(6, 2, L"");
        DungeonEdge edge;
        edge.edgeType = GetEdgeType(Set + L"cliff.et");
        edge.first = &linked;
        edge.second = &other;
        linked.links[1] = &edge;
        EXPECT_EQ(MessageOf([&] { placer->PlaceNode(linked); }), L"No rooms found for RockWall");
    }

    TEST_F(Placement, SubGraphNodesChooseAGraphFromTheirDirectory)
    {
        Layout(12, 8, 150);
        DungeonNode& node = Node(11, 7, L"graph");
        node.descriptions = {L"Sub", L"3", L"2"};
        // ".dgr" files only, sorted by code unit: "Sub/B.dgr" < "Sub/a.dgr" < "Sub/c.dgr".
        const std::vector<std::wstring> offered{L"Sub/B.dgr", L"Sub/a.dgr", L"Sub/c.dgr"};
        for (const std::uint32_t wanted : {0u, 1u, 2u})
        {
            node.descriptions[0] = L"Sub";
            const std::uint32_t seed = SeedWhere([&] { return Utility::RandomBelow(3) == wanted; });
            ASSERT_NE(seed, 0u);
            Utility::Point position{11, 7};
            const RoomTemplate block = placer->ChooseRoom(node, position);
            EXPECT_EQ(node.descriptions[0], offered[wanted]) << "the chosen file replaces the directory";
            EXPECT_FALSE(block.room);
            EXPECT_EQ(block.orientation, 0);
            EXPECT_EQ(block.width, 4) << "150 * 3 / 100";
            EXPECT_EQ(block.height, 3) << "150 * 2 / 100";
            EXPECT_EQ(position, Utility::Point(8, 5));
        }
        // A later visit uses the file directly and draws nothing.
        Utility::RandomState = 1234;
        Utility::Point position{0, 0};
        placer->ChooseRoom(node, position);
        EXPECT_EQ(Utility::RandomState, 1234u);
        EXPECT_EQ(node.descriptions[0], L"Sub/c.dgr");

        node.descriptions = {L"Empty", L"1", L"1"};
        EXPECT_EQ(MessageOf([&] { placer->ChooseRoom(node, position); }), L"No suitable graphs found in subdir");
        node.descriptions = {L"Sub", L"1"};
        EXPECT_EQ(MessageOf([&] { placer->ChooseRoom(node, position); }), L"Could not parse special graph node");
        node.descriptions = {L"Sub", L"1", L"x"};
        EXPECT_EQ(MessageOf([&] { placer->ChooseRoom(node, position); }), L"Could not parse special graph node");
        node.descriptions = {L"Sub/missing.dgr", L"1", L"1"};
        EXPECT_ANY_THROW(placer->ChooseRoom(node, position)) << "the graph must load";
    }

    TEST_F(Placement, TemplateNodesReserveABlockShapedLikeADrawnRoomWhoseSidesMatchTheirLinks)
    {
        // Each link takes the side its direction points to; the sides' edge types pick the rooms of
        // no type whose key has them side by side, in the room set's order: tee and tee2 unturned
        // for a path on top and a door on the right, both in orientation 5 (a mirrored quarter
        // turn: top and right swap) for a door on top and a path on the right. Of these one is
        // drawn with RandomBelow(2); its block is clamped downward only and reserved without a
        // room, with the turned room's size and exits, the first link's edge type, the node's
        // height level, the links' accessibility and the placement flag of a node with
        // descriptions.
        const RoomSetHandle set = GetRoomSet(L"t/template.rs");
        const EdgeTypeHandle door = GetEdgeType(DefaultRoomEdgeTypePath);
        const EdgeTypeHandle path = GetEdgeType(Set + L"path.et");
        struct Case
        {
            const wchar_t* name;
            bool pathOnTop;
            std::uint32_t drawn;
            Utility::Point position;
            std::int32_t width, height;
            std::size_t doorExit;  // the turned room's open exit in the block's perimeter order
            bool accessible;
        };
        const std::vector<Case> cases{
            // tee unturned, 2 x 1: x = min(11, 12 - 2) = 10, y = min(7, 8 - 1) = 7; its right
            // side's exit is perimeter place 2.
            {L"tee", true, 0, {10, 7}, 2, 1, 2, false},
            {L"tee2", true, 1, {11, 7}, 1, 1, 1, false},
            // tee in orientation 5 is 1 x 2: x = min(11, 11) = 11, y = min(7, 8 - 2) = 6. Its exit 2
            // goes to (P + s - 2 - 1) mod P with P = 6 and s = 1 * 2 + 1 * 1 = 3: place 0, on top.
            {L"tee", false, 0, {11, 6}, 1, 2, 0, true},
            // tee2 in orientation 5: P = 4, s = 2, exit 1 goes to place 0.
            {L"tee2", false, 1, {11, 7}, 1, 1, 0, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::wstring(c.name) + (c.pathOnTop ? L" unturned" : L" turned"));
            Layout(12, 8, 100, set.Get());
            DungeonNode& node = Node(11, 7, L"");
            node.descriptions = {L"template"};
            node.height = 2;
            // Slot 1 leads right, slot 2 (when the path is on the right) or 3 up; the first link,
            // slot 1's, names the block's edge type.
            DungeonNode right;
            right.x = 15;
            right.y = 7;
            DungeonNode up;
            up.x = 11;
            up.y = 2;
            DungeonEdge rightEdge;
            rightEdge.first = &node;
            rightEdge.second = &right;
            rightEdge.edgeType = c.pathOnTop ? door : path;
            rightEdge.isAccessible = false;
            DungeonEdge upEdge;
            upEdge.first = &up;
            upEdge.second = &node;
            upEdge.edgeType = c.pathOnTop ? path : door;
            upEdge.isAccessible = c.accessible;
            node.links[1] = &rightEdge;
            node.links[c.pathOnTop ? 3 : 2] = &upEdge;

            const std::uint32_t seed = SeedWhere([&] { return Utility::RandomBelow(2) == c.drawn; });
            ASSERT_NE(seed, 0u);
            Utility::RandomBelow(2);
            const std::uint32_t after = Utility::RandomState;
            Utility::RandomState = seed;
            placer->PlaceNode(node);
            EXPECT_EQ(Utility::RandomState, after) << "one draw";

            ASSERT_EQ(layout.rooms.size(), 1u);
            const RoomInstance& block = layout.rooms[0];
            EXPECT_FALSE(block.room) << "a room is fitted into the block later";
            EXPECT_EQ(Utility::Point(block.x, block.y), c.position);
            EXPECT_EQ(block.width, c.width);
            EXPECT_EQ(block.height, c.height);
            EXPECT_EQ(block.orientation, c.pathOnTop ? 0 : 5);
            ASSERT_EQ(block.exits.size(), static_cast<std::size_t>(2 * (c.width + c.height)));
            for (std::size_t i = 0; i < block.exits.size(); ++i)
                EXPECT_EQ(block.exits[i].edgeType.Get(), i == c.doorExit ? door.Get() : nullptr) << "exit " << i;
            EXPECT_EQ(block.placementResource.Get(), rightEdge.edgeType.Get());
            EXPECT_EQ(block.heightLevel, 2);
            EXPECT_EQ(block.accessible, c.accessible);
            EXPECT_TRUE(block.placementFlag);
            EXPECT_TRUE(block.spawnIds.empty());
            for (std::int32_t y = 0; y < 8; ++y)
                for (std::int32_t x = 0; x < 12; ++x)
                {
                    const bool inside = x >= c.position.x && x < c.position.x + c.width && y >= c.position.y && y < c.position.y + c.height;
                    EXPECT_EQ(layout.Cell(x, y), inside ? 2 : 0) << x << "," << y;
                }
        }
    }

    TEST_F(Placement, TemplateNodesWithoutLinksOrMatchingRoomsOrRoomToStandFail)
    {
        const RoomSetHandle set = GetRoomSet(L"t/template.rs");
        DungeonNode up;
        up.x = 0;
        up.y = 0;
        DungeonNode down;
        down.x = 0;
        down.y = 7;
        DungeonEdge upEdge;
        upEdge.first = &up;
        upEdge.edgeType = GetEdgeType(Set + L"path.et");
        DungeonEdge downEdge;
        downEdge.second = &down;
        downEdge.edgeType = GetEdgeType(DefaultRoomEdgeTypePath);

        Layout(12, 8, 100, set.Get());
        DungeonNode& lonely = Node(0, 3, L"");
        lonely.descriptions = {L"template"};
        Utility::RandomState = 31;
        EXPECT_EQ(MessageOf([&] { placer->PlaceNode(lonely); }), L"Template nodes must have at least one edge");

        // A path on top and a door below: no turn of either room has those two sides opposite.
        DungeonNode& opposite = Node(0, 3, L"");
        opposite.descriptions = {L"template"};
        upEdge.second = downEdge.first = &opposite;
        opposite.links[0] = &upEdge;
        opposite.links[1] = &downEdge;
        EXPECT_EQ(MessageOf([&] { placer->PlaceNode(opposite); }), L"No matching rooms found for template node");
        EXPECT_EQ(Utility::RandomState, 31u) << "both fail before the draw";
        EXPECT_TRUE(layout.rooms.empty());

        // In a layout one unit wide the 2 x 1 tee is clamped to x = min(0, 1 - 2) = -1, and a
        // position left of the layout is refused before any unit is touched.
        Layout(1, 8, 100, set.Get());
        DungeonNode& narrow = Node(0, 3, L"");
        narrow.descriptions = {L"template"};
        DungeonNode right;
        right.x = 5;
        right.y = 3;
        DungeonEdge rightEdge;
        rightEdge.first = &narrow;
        rightEdge.second = &right;
        rightEdge.edgeType = GetEdgeType(DefaultRoomEdgeTypePath);
        upEdge.second = &narrow;
        narrow.links[0] = &upEdge;
        narrow.links[1] = &rightEdge;
        ASSERT_NE(SeedWhere([] { return Utility::RandomBelow(2) == 0; }), 0u);
        EXPECT_EQ(MessageOf([&] { placer->PlaceNode(narrow); }), L"Room placed outside the layout at (-1, 3) in t");
        EXPECT_TRUE(layout.rooms.empty());
        for (std::int32_t y = 0; y < 8; ++y)
            EXPECT_EQ(layout.Cell(0, y), 0);
    }

    TEST_F(Placement, DoorCellsMeetingAtTwoHeightsBecomeVoid)
    {
        // Two halls, one above the other with a cell between them, at height levels 0 and 1. Each
        // registers its four exits' cells (the closed side exits at their height too) and, since
        // its corner tiles are grass (open ground: flag 0, so not an open tile), the four cells
        // diagonally outside its corners at the corner height.
        const RoomHandle hall = Room(L"hall.arm");
        layout.PlaceRoom({hall, 0, 1, 1}, {2, 2}, 0, {}, {}, false, false);
        placer->RegisterDoors(2);
        using Cells = std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t>;
        EXPECT_EQ(placer->doorCells, (Cells{{{2, 1}, 0}, {{3, 2}, 0}, {{2, 3}, 0}, {{1, 2}, 0}, {{1, 1}, 0}, {{1, 3}, 0}, {{3, 1}, 0}, {{3, 3}, 0}}));
        layout.PlaceRoom({hall, 0, 1, 1}, {2, 4}, 1, {}, {}, false, false);
        placer->RegisterDoors(3);
        EXPECT_EQ(placer->doorCells, (Cells{{{2, 1}, 0}, {{3, 2}, 0}, {{1, 2}, 0}, {{1, 1}, 0}, {{3, 1}, 0}, {{3, 4}, 1}, {{2, 5}, 1}, {{1, 4}, 1}, {{1, 5}, 1}, {{3, 5}, 1}}));
        for (const Utility::Point p : {Utility::Point{2, 3}, Utility::Point{1, 3}, Utility::Point{3, 3}})
            EXPECT_EQ(layout.Cell(p.x, p.y), 1) << p.x << "," << p.y << " meets heights 0 and 1";
        placer->RegisterDoors(3);
        EXPECT_EQ(placer->doorCells.size(), 10u) << "the same heights again change nothing";
    }

    TEST_F(Placement, FittingReportsTheBlockAndItsCentreInTiles)
    {
        // A 1 x 1 block of an edge type no room has, at unit (3, 2), tile offset (2, 2): its centre
        // is (4 * (2 * 3 + 1) / 2 + 2, 4 * (2 * 2 + 1) / 2 + 2) = (16, 12).
        layout.PlaceRoom({{}, 0, 1, 1}, {3, 2}, 0, {}, GetEdgeType(Set + L"cliff.et"), false, false);
        EXPECT_EQ(MessageOf([&] { placer->FitRoom(2); }), L"Failed to find room that fits at (3, 2) tile index=(16, 12)");
        // A block with names (a sub-graph's) is left alone.
        layout.rooms[0].spawnIds = {L"Sub/a.dgr"};
        EXPECT_NO_THROW(placer->FitRoom(2));
        EXPECT_FALSE(layout.rooms[0].room);
    }
}
