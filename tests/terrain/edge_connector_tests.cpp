// The dungeon edge connector worked by hand on grids of room-less blocks: the jitter draws of
// Prepare, the search's estimate and its order among equal sums, the target's exemptions, and
// the draws Commit makes or does not make.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "utility/random.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/dungeon/edge_connector.h"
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
using TerrainTest::RandomGuard;

namespace
{
    class Connector : public testing::Test
    {
    protected:
        Connector()
            : content_(Fixtures::SampleTerrainFiles()), rooms(GetRoomSet(GetTerrainSettings(Fixtures::SampleTerrainSettings)->RoomSet))
        {
        }

        // A w x h layout with a room-less 1 x 1 block in each of the first `columns` columns, row
        // by row (so the block at (x, y) is room number 2 + y * columns + x); graph positions are
        // layout cells.
        void Grid(std::uint32_t w, std::uint32_t h, std::int32_t columns)
        {
            layout = std::make_shared<RoomLayout>(L"grid", w, h, 5, 1);
            for (std::int32_t y = 0; y < static_cast<std::int32_t>(h); ++y)
                for (std::int32_t x = 0; x < columns; ++x)
                    layout->PlaceRoom({{}, 0, 1, 1}, {x, y}, 0, {}, {}, false, false);
            graph.Clear();
            graph.width = w;
            graph.height = h;
            graph.resolutionX = w;
            graph.resolutionY = h;
            placer = std::make_unique<Dungeon::NodePlacer>(*layout, *rooms, graph, 100, Utility::Point{0, 0});
        }

        // An edge of the dungeon door type between the nodes at two cells.
        DungeonEdge& Edge(Utility::Point from, Utility::Point to, std::uint32_t fuzzy)
        {
            for (const Utility::Point p : {from, to})
            {
                auto node = std::make_unique<DungeonNode>();
                node->x = p.x;
                node->y = p.y;
                graph.nodes.push_back(std::move(node));
            }
            auto edge = std::make_unique<DungeonEdge>();
            edge->first = graph.nodes[graph.nodes.size() - 2].get();
            edge->second = graph.nodes.back().get();
            edge->edgeType = GetEdgeType(DefaultRoomEdgeTypePath);
            edge->fuzzyPercent = fuzzy;
            graph.edges.push_back(std::move(edge));
            return static_cast<DungeonEdge&>(*graph.edges.back());
        }

        RandomGuard random_;
        TerrainTest::ScopedContent content_;
        RoomSetHandle rooms;
        std::shared_ptr<RoomLayout> layout;
        Dungeon::DungeonGraph graph;
        std::unique_ptr<Dungeon::NodePlacer> placer;
    };

    TEST_F(Connector, JitterIsDrawnOncePerBlockAndOnlyForNewOnes)
    {
        Grid(4, 3, 3);
        Utility::RandomState = 321;
        std::vector<std::uint32_t> expected;
        for (int i = 0; i < 9; ++i)
            expected.push_back(Utility::RandomBelow(128));
        Utility::RandomState = 321;
        Dungeon::EdgeConnector connector(layout, *placer);
        ASSERT_EQ(connector.rooms.size(), 9u);
        for (std::size_t i = 0; i < 9; ++i)
        {
            EXPECT_EQ(connector.rooms[i].jitter, expected[i]) << i;
            EXPECT_TRUE(connector.rooms[i].used) << "every block there was is used";
        }

        // Two filler blocks later, one with a door registered on it, one with names: Prepare
        // draws for the two only.
        layout->PlaceRoom({{}, 0, 1, 1}, {3, 0}, 0, {}, {}, false, false);
        layout->PlaceRoom({{}, 0, 1, 1}, {3, 1}, 0, {L"Sub/a.dgr"}, {}, false, false);
        placer->doorCells[{3, 0}] = 2;
        placer->doorCells[{0, 0}] = 5;  // on a used block: not entered
        const std::uint32_t before = Utility::RandomState;
        const std::uint32_t j9 = Utility::RandomBelow(128);
        const std::uint32_t j10 = Utility::RandomBelow(128);
        const std::uint32_t after = Utility::RandomState;
        Utility::RandomState = before;
        connector.Prepare(*placer);
        EXPECT_EQ(Utility::RandomState, after);
        ASSERT_EQ(connector.rooms.size(), 11u);
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_EQ(connector.rooms[i].jitter, expected[i]) << "kept: " << i;
        EXPECT_EQ(connector.rooms[9].jitter, j9);
        EXPECT_EQ(connector.rooms[10].jitter, j10);
        EXPECT_EQ(connector.rooms[9].doorHeights, (std::set<std::int32_t>{2}));
        EXPECT_FALSE(connector.rooms[9].used);
        EXPECT_TRUE(connector.rooms[0].doorHeights.empty());
        EXPECT_TRUE(connector.rooms[10].used && connector.rooms[10].impassable) << "a named block is used and impassable";
    }

    TEST_F(Connector, EqualSumsAreTakenInAscendingRoomNumber)
    {
        // From the top-left to the bottom-right block of a 3 x 3 grid with fuzzy 0. Doubled
        // centres are 2 apart between neighbours: every step costs 1. Rooms 3 (1, 0) and 5 (0, 1)
        // both get g 1 and estimate sqrt(2^2 + 4^2) = 4, halved, times 100, plus 50 * 128 / 100 of
        // impenetrability: f 265 each; 3 goes first. From 3, room 6 (1, 1) gets f 2 + 100 = 102
        // and goes next; from 6, rooms 7 (2, 1) and 9 (1, 2) tie at 3 + 100; 7 goes first and
        // reaches the target 10. Larger numbers first would pass through 5 and 9 instead.
        Grid(3, 3, 3);
        DungeonEdge& edge = Edge({0, 0}, {2, 2}, 0);
        Dungeon::EdgeConnector connector(layout, *placer);
        connector.Prepare(*placer);
        connector.rooms[1].impenetrability = 50;
        connector.rooms[3].impenetrability = 50;
        ASSERT_TRUE(connector.ConnectEdge(edge));
        ASSERT_EQ(connector.paths.size(), 1u);
        EXPECT_EQ(connector.paths[0].rooms, (std::vector<std::int32_t>{10, 7, 6, 3, 2}));
        EXPECT_EQ(connector.rooms[1].estimate, 200 + 64);
        EXPECT_EQ(connector.rooms[4].estimate, 100) << "room 6: half of sqrt(8), truncated, times 100";
        for (const Dungeon::ConnectorRoom& room : connector.rooms)
            EXPECT_EQ(room.previous, 0) << "reset after the walk";

        // With fuzzy 100 the estimate is the jitter times 100 (and the impenetrability term).
        Grid(3, 3, 3);
        DungeonEdge& fuzzy = Edge({0, 0}, {2, 2}, 100);
        Dungeon::EdgeConnector second(layout, *placer);
        second.Prepare(*placer);
        second.rooms[1].impenetrability = 50;
        ASSERT_TRUE(second.ConnectEdge(fuzzy));
        EXPECT_EQ(second.rooms[1].estimate, static_cast<std::int32_t>(second.rooms[1].jitter * 100 + 64));
    }

    TEST_F(Connector, SumsWrapAsTheServersThirtyTwoBitAdditionDoes)
    {
        // A fuzzy percent above 100 makes (100 - fuzzy) wrap, so an estimate can reach the top of
        // the 32-bit range. From block 2 (0, 0) to block 5 (1, 1) of a 2 x 2 grid with fuzzy 101:
        // block 3 (1, 0) has half-distance 1 and jitter 2^31, so its estimate is
        // 1 x (2^32 - 1) + 2^31 x 101 = 2^31 - 1 (mod 2^32), and g 1 makes its f wrap to -2^31: it
        // goes first and the path runs through it. A 64-bit sum would give 2^31, and block 4
        // (0, 1), with jitter 0 and f 1 - 1 = 0, would carry the path instead.
        Grid(2, 2, 2);
        DungeonEdge& edge = Edge({0, 0}, {1, 1}, 101);
        Dungeon::EdgeConnector connector(layout, *placer);
        connector.Prepare(*placer);
        for (Dungeon::ConnectorRoom& room : connector.rooms)
            room.jitter = 0;
        connector.rooms[1].jitter = 0x80000000u;
        ASSERT_TRUE(connector.ConnectEdge(edge));
        ASSERT_EQ(connector.paths.size(), 1u);
        EXPECT_EQ(connector.rooms[1].estimate, 0x7FFFFFFF);
        EXPECT_EQ(connector.rooms[2].estimate, -1) << "half-distance 1 times (100 - 101) wrapped";
        EXPECT_EQ(connector.paths[0].rooms, (std::vector<std::int32_t>{5, 3, 2}));
    }

    TEST_F(Connector, OnlyTheTargetPassesUsedImpassableBlocks)
    {
        // Three blocks in a row: start 2, middle 3, target 4.
        Grid(3, 1, 3);
        DungeonEdge& edge = Edge({0, 0}, {2, 0}, 0);
        Dungeon::EdgeConnector connector(layout, *placer);
        connector.Prepare(*placer);
        connector.rooms[2].impassable = true;
        connector.rooms[2].doorHeights = {7};
        ASSERT_TRUE(connector.ConnectEdge(edge)) << "the target is entered though used, impassable and with a door height out of range";
        EXPECT_EQ(connector.paths[0].rooms, (std::vector<std::int32_t>{4, 3, 2}));

        Grid(3, 1, 3);
        DungeonEdge& blocked = Edge({0, 0}, {2, 0}, 0);
        Dungeon::EdgeConnector other(layout, *placer);
        other.Prepare(*placer);
        other.rooms[1].impassable = true;
        EXPECT_FALSE(other.ConnectEdge(blocked));
        EXPECT_TRUE(other.paths.empty());

        Grid(3, 1, 3);
        DungeonEdge& high = Edge({0, 0}, {2, 0}, 0);
        Dungeon::EdgeConnector third(layout, *placer);
        third.Prepare(*placer);
        third.rooms[1].doorHeights = {1};  // above level 0 plus the door type's height step 0
        EXPECT_FALSE(third.ConnectEdge(high));
    }

    TEST_F(Connector, CommitDrawsOnlyForPathsThatMayBranch)
    {
        struct Case
        {
            std::uint32_t factor;
            std::uint32_t percent;
            int draws;
        };
        // Factor 0: no draw. Factor 50 with 0 %: the one draw, which can never be below 0.
        for (const Case c : {Case{0, 100, 0}, Case{50, 0, 1}})
        {
            Grid(3, 2, 3);
            DungeonEdge& edge = Edge({0, 0}, {2, 0}, 0);
            edge.branchingFactor = c.factor;
            edge.branchingPercent = c.percent;
            Dungeon::EdgeConnector connector(layout, *placer);
            connector.Prepare(*placer);
            ASSERT_TRUE(connector.ConnectEdge(edge));
            const std::uint32_t seed = 4321;
            Utility::RandomState = seed;
            for (int i = 0; i < c.draws; ++i)
                Utility::RandomBelow(100);
            const std::uint32_t after = Utility::RandomState;
            Utility::RandomState = seed;
            connector.Commit(edge);
            EXPECT_EQ(Utility::RandomState, after) << "factor " << c.factor;
            EXPECT_TRUE(connector.paths.empty());
            EXPECT_FALSE(layout->rooms[4].accessible) << "the block below the path did not join";
        }
    }
}
