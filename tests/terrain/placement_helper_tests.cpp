// The placement helpers on hand-made cases: doors between placed rooms, edge sides of graph
// nodes, edge groups and void lines, and edge offsets between neighbouring tiles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "utility/geometry.h"
#include "utility/random.h"
#include "terrain/generation/doors.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/dungeon/edge_groups.h"
#include "terrain/generation/edge_offsets.h"
#include "terrain/generation/edge_sides.h"
#include "terrain/generation/resource_getters.h"
#include "terrain/sample_terrain.h"
#include "tile_map/tile_map.h"
#include "terrain_content.h"
#include "terrain_test_support.h"

using namespace Terrain::Generation;
using Terrain::Generation::Dungeon::DungeonEdge;
using Terrain::Generation::Dungeon::DungeonGraph;
using Terrain::Generation::Dungeon::DungeonNode;
using TerrainTest::MessageOf;
using TerrainTest::ScopedContent;
using TerrainTest::Text;

namespace PlacementHelperTests
{
    // Tests that seed the global Utility::RandomState hold one of these, so the state they found
    // is put back when the scope ends, also when a failed ASSERT leaves the test early. Later
    // tests then don't depend on the seeds set here.
    class RandomGuard
    {
    public:
        RandomGuard() : saved_(Utility::RandomState) {}
        ~RandomGuard() { Utility::RandomState = saved_; }

    private:
        std::uint32_t saved_;
    };

    // Builds a room instance with one blank exit per unit of its perimeter, so any perimeter index
    // is valid in exits: a 3 x 1 block has 2 * (3 + 1) = 8 of them, 0 to 7. With the default room
    // handle the block stands for a reserved place rather than a loaded room.
    RoomInstance Block(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, RoomHandle room = {})
    {
        RoomInstance block;
        block.room = std::move(room);
        block.x = x;
        block.y = y;
        block.width = w;
        block.height = h;
        block.exits.assign(static_cast<std::size_t>(2 * (w + h)), RoomExit{});
        return block;
    }

    // ---------------------------------------------------------------- doors

    TEST(Doors, PerimeterCellsAndFacingIndices)
    {
        // Indices run clockwise from the top left, with y growing downwards, and name the cell
        // just outside the wall. For 2 x 1, 0 and 1 lie above, 2 to the right, 3 and 4 below from
        // right to left, and 5 to the left.
        const std::vector<Utility::Point> expected{{0, -1}, {1, -1}, {2, 0}, {1, 1}, {0, 1}, {-1, 0}};
        for (std::int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(PerimeterCell(i, {0, 0}, 2, 1), expected[static_cast<std::size_t>(i)]) << i;

        // Every index of A's wall and the index FacingPerimeterIndex gives for B name the same
        // pair of units across the wall, on all four sides.
        const RoomInstance a = Block(2, 2, 2, 3);
        // A covers x 2 to 3 and y 2 to 4. The four blocks touch it from above, below, the left and
        // the right in turn. The second overlaps A's bottom wall at x = 3 alone, so walls that are
        // partly shared are covered too.
        for (const RoomInstance& b : {Block(1, 0, 4, 2), Block(3, 5, 2, 1), Block(0, 1, 2, 5), Block(4, 3, 1, 1)})
        {
            const std::vector<std::int32_t> wall = DoorCandidates(a, b, {}, false);
            // Without this check an empty wall would skip the loop below and the case would pass
            // with nothing compared.
            ASSERT_FALSE(wall.empty());
            for (const std::int32_t i : wall)
            {
                const std::int32_t j = FacingPerimeterIndex(a, b, i);
                const Utility::Point outsideA = PerimeterCell(i, {a.x, a.y}, a.width, a.height);
                const Utility::Point outsideB = PerimeterCell(j, {b.x, b.y}, b.width, b.height);
                // The cell outside A must lie in B and the cell outside B must lie in A. Together
                // with the distance of 1 checked below, this means the two indices describe the
                // same piece of wall seen from its two sides.
                EXPECT_TRUE(outsideA.x >= b.x && outsideA.x < b.x + b.width && outsideA.y >= b.y && outsideA.y < b.y + b.height) << i;
                EXPECT_TRUE(outsideB.x >= a.x && outsideB.x < a.x + a.width && outsideB.y >= a.y && outsideB.y < a.y + a.height) << j;
                EXPECT_EQ(std::abs(outsideA.x - outsideB.x) + std::abs(outsideA.y - outsideB.y), 1) << "face to face";
            }
        }
    }

    TEST(Doors, CandidatesOpeningAndChirality)
    {
        RandomGuard guard;
        // The door type has the same ground on both sides, while the sided one has stone against
        // wildcard. That difference is what the chirality checks at the end of the test rest on.
        ScopedContent content({Text(L"e/door.et", L"Door wildcard wildcard"), Text(L"e/sided.et", L"Sided g/stone.gt wildcard"),
                               Text(L"g/stone.gt", L"stone")});
        const EdgeTypeHandle door = GetEdgeType(L"e/door.et");
        const EdgeTypeHandle sided = GetEdgeType(L"e/sided.et");
        ScopedContent sample(Fixtures::SampleTerrainFiles());
        // A real room handle makes the two blocks below count as placed rooms, whose exits must
        // already carry the door type. Blocks without a room are handled differently further down.
        const RoomHandle room = GetRoomFile(L"Metadata/Terrain/Sample/Rooms/shrine.arm");

        // Two rooms on a wall of three; only the middle carries the door on both sides.
        RoomInstance a = Block(0, 0, 3, 1, room);
        RoomInstance b = Block(0, 1, 3, 1, room);
        // On a 3 x 1 block the bottom cells are 4, 5 and 6 from right to left, so A's 5 is at x =
        // 1. B lies directly below, and its top index 1 is also at x = 1, so these two exits face
        // each other.
        a.exits[5].edgeType = door;
        b.exits[1].edgeType = door;
        // A's 6 is at x = 0 and faces B's index 0, which has no door type. A match on one side is
        // not enough, so 6 must be absent from the candidates.
        a.exits[6].edgeType = door;  // only on A's side
        EXPECT_EQ(DoorCandidates(a, b, door, false), std::vector<std::int32_t>{5});
        EXPECT_TRUE(DoorCandidates(a, Block(5, 5, 1, 1), door, false).empty()) << "not touching";

        // Reserved blocks take a door anywhere on the wall: one shuffle, then one draw per further
        // candidate whatever the percentage.
        for (const std::uint32_t percent : {100u, 0u})
        {
            // Fresh blocks for each percentage, since OpenDoors writes edge types into the exits
            // and doors from the previous round would spoil the counts.
            RoomInstance x = Block(0, 0, 3, 1);
            RoomInstance y = Block(0, 1, 3, 1);
            Utility::RandomState = 321;
            // These are x's bottom cells from left to right, the ones that y's top indices 0, 1
            // and 2 face. The starting order matters: the same shuffle applied to another order
            // would predict other doors.
            std::vector<std::int32_t> order{6, 5, 4};
            ShuffleInPlace(order);
            // The first candidate after the shuffle opens without a draw, so two touching blocks
            // get a door even at 0 percent.
            std::vector<bool> open{true};
            for (int i = 0; i < 2; ++i)
                open.push_back(Utility::RandomBelow(100) < percent);
            const std::uint32_t after = Utility::RandomState;

            // Rewinds to the seed used for the prediction, so that OpenDoors consumes the same
            // numbers. Equal final states then show that it drew as often as expected.
            Utility::RandomState = 321;
            OpenDoors(y, x, percent, door, false);
            EXPECT_EQ(Utility::RandomState, after);
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_EQ(x.exits[static_cast<std::size_t>(order[i])].edgeType == door, open[i]) << percent << " " << i;
            // The doors are counted on y as well, because opening one must mark the exits on both
            // sides of the wall: three at 100 percent, one at 0.
            std::size_t opened = 0;
            for (const RoomExit& exit : y.exits)
                opened += exit.edgeType == door ? 1 : 0;
            EXPECT_EQ(opened, percent == 100 ? 3u : 1u);
        }

        // Chirality: kept on a distinct-sided edge type, A the opposite of B.
        RoomInstance x = Block(0, 0, 1, 1);
        RoomInstance y = Block(1, 0, 1, 1);
        // On a 1 x 1 block the indices are 0 top, 1 right, 2 bottom and 3 left. Index 1 of x
        // therefore faces index 3 of y, and the chirality passed in ends up on y while x gets its
        // opposite.
        OpenDoorPair(x, y, 1, sided, true);
        EXPECT_FALSE(x.exits[1].chirality);
        EXPECT_TRUE(y.exits[3].chirality);
        EXPECT_TRUE(y.exits[3].edgeType == sided);
        // Opens the same pair again, so y's exit still holds true from the call before. The check
        // shows that the flag is cleared and not merely left unset.
        OpenDoorPair(x, y, 1, door, true);
        EXPECT_FALSE(y.exits[3].chirality) << "an edge type without distinct sides keeps no chirality";

        // This block shares no wall with x, so there is no candidate, and OpenDoors throws instead
        // of returning with nothing opened.
        RoomInstance far = Block(9, 9, 1, 1);
        EXPECT_EQ(MessageOf([&] { OpenDoors(far, x, 50, door, false); }), L"Could not open doors!?");
    }

    // ---------------------------------------------------------------- edge sides

    // A node at the origin linked to nodes in the given directions (null: empty slot).
    struct Star
    {
        DungeonGraph graph;
        GraphNode* centre = nullptr;

        explicit Star(const std::array<const Utility::Point*, 4>& directions)
        {
            graph.nodes.push_back(std::make_unique<DungeonNode>());
            centre = graph.nodes.back().get();
            for (std::size_t i = 0; i < 4; ++i)
            {
                // The slot keeps its null link, so slot numbers stay equal to positions in the
                // directions array and results can be compared index by index.
                if (directions[i] == nullptr)
                    continue;
                graph.nodes.push_back(std::make_unique<DungeonNode>());
                GraphNode* other = graph.nodes.back().get();
                other->x = directions[i]->x;
                other->y = directions[i]->y;
                graph.edges.push_back(std::make_unique<DungeonEdge>());
                GraphEdge* edge = graph.edges.back().get();
                edge->first = centre;
                edge->second = other;
                centre->links[i] = edge;
                // The far node knows the edge as well, in its own slot 0 whatever slot the centre
                // uses.
                other->links[0] = edge;
            }
        }
    };

    TEST(EdgeSides, WorkedCases)
    {
        // Named variables are needed because the cases store pointers to these points, and Star
        // reads through them inside the loop.
        const Utility::Point right{5, 0}, down{0, 3}, downLeft{-4, 4}, upRight{3, -3}, east{1, 0};
        struct Case
        {
            std::array<const Utility::Point*, 4> links;
            SideAssignment sides;
            bool result;
        };
        // Sides are 0 top, 1 right, 2 bottom, 3 left, and 4 for an empty slot. In the first case
        // down takes the bottom, which leaves the left for the diagonal. In the second an exact
        // diagonal between top and right goes to the top. In the third, four equal directions must
        // still spread over four different sides.
        for (const Case& c : std::vector<Case>{
                 {{&right, &down, &downLeft, nullptr}, {1, 2, 3, 4}, true},
                 {{&upRight, nullptr, nullptr, nullptr}, {0, 4, 4, 4}, true},
                 {{&east, &east, &east, &east}, {3, 2, 0, 1}, true},
             })
        {
            Star star(c.links);
            SideAssignment sides{};
            EXPECT_EQ(AssignEdgeSides(*star.centre, sides), c.result);
            EXPECT_EQ(sides, c.sides);
        }
        // At rotation 0 mirroring turns side s into 3 - s, so 0, 1 and 2 become 3, 2 and 1. The 4
        // of an empty slot is kept.
        EXPECT_EQ(MirrorSides({0, 1, 4, 2}, 0), (SideAssignment{3, 2, 4, 1}));
        // Rotation adds to the side modulo 4, so 3 wraps to 0, and again 4 is kept.
        EXPECT_EQ(RotateSides({3, 0, 4, 1}, 1), (SideAssignment{0, 1, 4, 2}));
        // Counts beyond 3 work modulo 4: 254 leaves 2, a half turn, so 0, 1 and 3 become 2, 3 and
        // 1.
        EXPECT_EQ(RotateSides({0, 1, 4, 3}, 254), (SideAssignment{2, 3, 4, 1}));
        // Turns a list of sides by link into a list of links by side. Links 0, 1 and 3 are on
        // sides 1, 2 and 3, so the result holds 0, 1 and 3 at those places and 4 at side 0, which
        // no link uses.
        EXPECT_EQ(InvertSides({1, 2, 4, 3}), (SideAssignment{4, 0, 1, 3}));
        Star one({&right, nullptr, nullptr, nullptr});
        // The link points straight at side 1, so the angle there is 0. Moving it to side 2 costs a
        // quarter turn, pi / 2.
        EXPECT_FLOAT_EQ(SideAngleSum({1, 4, 4, 4}, *one.centre), 0.0f);
        EXPECT_NEAR(SideAngleSum({2, 4, 4, 4}, *one.centre), 1.5707964f, 1e-6f);
    }

    TEST(EdgeSides, EveryConfigurationOfUpToFourLinksEnds)
    {
        // Nine directions, a zero vector among them, in every slot or none: 10^4 configurations.
        const std::vector<Utility::Point> directions{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {2, -1}};
        std::size_t resolved = 0;
        for (std::size_t code = 0; code < 10000; ++code)
        {
            std::array<const Utility::Point*, 4> links{};
            std::size_t rest = code;
            // The decimal digits of code pick the directions, lowest digit first, and 9 means an
            // empty slot. Code 9912 puts (1, 1) in slot 0 and (1, 0) in slot 1 and leaves slots 2
            // and 3 empty.
            for (std::size_t i = 0; i < 4; ++i, rest /= 10)
                links[i] = rest % 10 == 9 ? nullptr : &directions[rest % 10];
            Star star(links);
            SideAssignment sides{};
            // A configuration may be given up as unresolved, in which case its sides are not
            // examined. It still has to return, which the loop over all codes tests by finishing.
            if (!AssignEdgeSides(*star.centre, sides))
                continue;
            ++resolved;
            std::set<std::int32_t> taken;
            for (std::size_t i = 0; i < 4; ++i)
            {
                if (links[i] == nullptr)
                {
                    EXPECT_EQ(sides[i], 4) << code;
                    continue;
                }
                // ASSERT stops the test at a side outside 0 to 3. The insertion into the set then
                // fails if an earlier link of the same node already has that side.
                ASSERT_GE(sides[i], 0) << code;
                ASSERT_LE(sides[i], 3) << code;
                EXPECT_TRUE(taken.insert(sides[i]).second) << "two links on one side, configuration " << code;
            }
        }
        // Guards against an AssignEdgeSides that refuses nearly everything: more than half of the
        // 10000 configurations must be resolved for the checks above to mean much.
        EXPECT_GT(resolved, 5000u);
    }

    TEST(EdgeSides, KeysFitUnderTheFirstTransformOrFail)
    {
        ScopedContent content({Text(L"e/path.et", L"Path wildcard wildcard"), Text(L"e/wall.et", L"Wall wildcard wildcard")});
        const Utility::Point right{5, 0};
        Star star({&right, nullptr, nullptr, nullptr});
        star.centre->links[0]->edgeType = GetEdgeType(L"e/path.et");
        Terrain::TileKey key;
        key.width = key.height = 1;
        // The key has the path on side 2 while the link sits on side 1, so the sides don't fit as
        // they are. One quarter turn moves 1 to 2, and FitSidesToKey writes that back into sides.
        key.edgeTypes[2] = GetEdgeType(L"e/path.et");
        SideAssignment sides{1, 4, 4, 4};
        EXPECT_FALSE(SidesFitKey(sides, key, *star.centre, false));
        FitSidesToKey(*star.centre, sides, key);
        EXPECT_EQ(sides, (SideAssignment{2, 4, 4, 4})) << "a quarter turn";
        // Now no side of the key carries the link's path type, so no turn or mirror can help. The
        // node is moved to (7, 8) to show that the message names its position.
        key.edgeTypes[2] = GetEdgeType(L"e/wall.et");
        star.centre->x = 7;
        star.centre->y = 8;
        EXPECT_EQ(MessageOf([&] { FitSidesToKey(*star.centre, sides, key); }), L"Edge to side doesn't work for node at (7, 8)");
    }

    // ---------------------------------------------------------------- edge groups and void lines

    TEST(EdgeGroups, OrderShuffleAndVoidEdges)
    {
        RandomGuard guard;
        ScopedContent content({Text(L"Metadata/Terrain/Dungeon/rooms.et", L"Rooms wildcard wildcard"), Text(L"e/a.et", L"A wildcard wildcard"),
                               Text(L"e/b.et", L"B wildcard wildcard 2")});
        std::vector<std::unique_ptr<DungeonEdge>> edges;
        // Edges are held by unique pointers, so the pointers returned here stay valid as the
        // vector grows, and the groups can be compared by identity.
        const auto make = [&](const wchar_t* type, bool impenetrable, std::uint32_t impenetrability, bool isVoid) {
            edges.push_back(std::make_unique<DungeonEdge>());
            edges.back()->edgeType = GetEdgeType(type);
            edges.back()->isImpenetrable = impenetrable;
            edges.back()->impenetrability = impenetrability;
            edges.back()->isVoid = isVoid;
            return edges.back().get();
        };
        Dungeon::EdgeGroups groups;
        // The three low edges share all ranking values and the edge type, so they must land in one
        // group, in the order added, although other edges come between them. The step edge has the
        // same impenetrability of 2 but a type with a height step, which puts it in a group of its
        // own.
        DungeonEdge* low = make(L"e/a.et", false, 2, false);
        DungeonEdge* high = make(L"e/a.et", false, 5, false);
        DungeonEdge* hard = make(L"e/a.et", true, 0, false);
        DungeonEdge* step = make(L"e/b.et", false, 2, false);
        DungeonEdge* low2 = make(L"e/a.et", false, 2, false);
        DungeonEdge* low3 = make(L"e/a.et", false, 2, false);
        DungeonEdge* door = make(L"Metadata/Terrain/Dungeon/rooms.et", false, 0, false);
        // Its type is the ordinary one, so it is the void flag alone that keeps this edge out of
        // the other groups.
        DungeonEdge* gap = make(L"e/a.et", false, 0, true);
        for (const auto& edge : edges)
            Dungeon::AddEdgeToGroup(groups, *edge);

        EXPECT_EQ(groups.voidEdges, std::vector<DungeonEdge*>{gap});
        ASSERT_EQ(groups.doorGroups.size(), 1u);
        EXPECT_EQ(groups.doorGroups.begin()->second, std::vector<DungeonEdge*>{door});
        std::vector<std::vector<DungeonEdge*>> order;
        for (const auto& [key, members] : groups.otherGroups)
            order.push_back(members);
        // Impenetrable first, then 5 before 2, then the larger height step.
        EXPECT_EQ(order, (std::vector<std::vector<DungeonEdge*>>{{hard}, {high}, {step}, {low, low2, low3}}));

        Utility::RandomState = 88;
        // The prediction starts from the order in which the edges were added, which is the group's
        // order before the shuffle.
        std::vector<DungeonEdge*> expected{low, low2, low3};
        ShuffleInPlace(expected);
        const std::uint32_t after = Utility::RandomState;
        Utility::RandomState = 88;
        Dungeon::ShuffleEdgeGroups(groups);
        EXPECT_EQ(Utility::RandomState, after) << "only the group of three draws";
        // The group of three ranks last, with the lower impenetrability and no height step, so it
        // is found at rbegin.
        EXPECT_EQ(groups.otherGroups.rbegin()->second, expected);
    }

    TEST(EdgeGroups, VoidLinesAreFourConnected)
    {
        struct Case
        {
            Utility::Point from, to;
            std::set<std::pair<std::int32_t, std::int32_t>> cells;
        };
        // A line changes one coordinate per step and so covers |dx| + |dy| + 1 cells, for example
        // 3 + 1 + 1 = 5 from (0, 0) to (3, 1). Drawing it backwards is a case of its own: it takes
        // the corner at (2, 0) instead of (1, 1), so the direction matters. Equal ends give one
        // cell.
        for (const Case& c : std::vector<Case>{
                 {{0, 0}, {3, 1}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {3, 1}}},
                 {{0, 0}, {0, 2}, {{0, 0}, {0, 1}, {0, 2}}},
                 {{2, 2}, {2, 2}, {{2, 2}}},
                 {{3, 1}, {0, 0}, {{3, 1}, {2, 1}, {2, 0}, {1, 0}, {0, 0}}},
                 {{1, 0}, {2, 4}, {{1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {2, 4}}},
             })
        {
            // A new layout for each case, so that voids from an earlier line cannot be counted
            // again.
            RoomLayout layout(L"t", 5, 5, 5, 1);
            Dungeon::SetVoidLine(c.from.x, c.from.y, c.to.x, c.to.y, layout);
            std::set<std::pair<std::int32_t, std::int32_t>> voids;
            for (std::int32_t y = 0; y < 5; ++y)
                for (std::int32_t x = 0; x < 5; ++x)
                    if (layout.Cell(x, y) == 1)
                        voids.insert({x, y});
            EXPECT_EQ(voids, c.cells) << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y;
        }
    }

    // ---------------------------------------------------------------- edge offsets

    std::vector<Fixtures::PackEntry> OffsetFiles()
    {
        // Crossings set by the neighbours (first flag) and movable to the middle (second flag).
        return {Text(L"e/road.et", L"Road wildcard wildcard 0 1 0 1 1\r\n"), Text(L"e/fixed.et", L"Fixed wildcard wildcard")};
    }

    TEST(EdgeOffsets, HashedCrossingsAgreeBetweenNeighbours)
    {
        ScopedContent content(OffsetFiles());
        Terrain::TileMap map(nullptr);
        map.Resize(12, 12);
        // A tile in the margin, left of the view, is not a neighbour.
        map.PlaceTile(0, 4, TerrainTest::MakeTile(1, 1), 0, 0);
        TileGridView view(map, 1, 1, 10, 10);
        for (const Utility::Point p : {Utility::Point{0, 3}, Utility::Point{4, 4}, Utility::Point{7, 2}})
        {
            Terrain::TileKey left;
            left.width = left.height = 1;
            left.edgeTypes[1] = GetEdgeType(L"e/road.et");
            left.edgeTypes[3] = GetEdgeType(L"e/road.et");
            // A side of length 1 has offsets 0 to 2, so 9 cannot come from a computation and shows
            // which entries were left untouched.
            left.firstEdgeOffsets = {9, 9, 9, 9};
            // Copied before anything is computed, so right still holds the 9s and must find its
            // crossing without help from left.
            Terrain::TileKey right = left;
            ComputeEdgeOffsets(view, left, p);
            ComputeEdgeOffsets(view, right, {p.x + 1, p.y});
            EXPECT_EQ(left.firstEdgeOffsets[1], Utility::HashEdgePoint(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y), 1, 1));
            // The two tiles count along their shared side in opposite directions, so offset o on
            // one is 2 - o on the other: 0 meets 2, and 1 meets 1. With no tile placed in the
            // view, both must derive this from the same hash, taken at the left tile's cell.
            EXPECT_EQ(right.firstEdgeOffsets[3], 2 - left.firstEdgeOffsets[1]) << p.x << "," << p.y;
            EXPECT_EQ(left.firstEdgeOffsets[0], 9u) << "a side without an edge keeps its offset";
        }
        // An edge type that does not take its crossing from the neighbours keeps its offsets.
        Terrain::TileKey fixed;
        fixed.width = fixed.height = 1;
        fixed.edgeTypes[1] = GetEdgeType(L"e/fixed.et");
        fixed.firstEdgeOffsets = {9, 7, 9, 9};
        ComputeEdgeOffsets(view, fixed, {2, 2});
        EXPECT_EQ(fixed.firstEdgeOffsets[1], 7u);
    }

    TEST(EdgeOffsets, PlacedNeighboursAndCentring)
    {
        ScopedContent content(OffsetFiles());
        Terrain::TileMap map(nullptr);
        map.Resize(8, 8);
        TileGridView view(map, 0, 0, 8, 8);
        // A neighbour to the right whose left side crosses in its first third.
        Terrain::TileDataHandle neighbour = TerrainTest::MakeTile(1, 1);
        neighbour->key.edgeTypes[3] = GetEdgeType(L"e/road.et");
        // Seen from the tile at (2, 3) this becomes 2 - 0 = 2. The placed neighbour's value is
        // used here in place of the hash.
        neighbour->key.firstEdgeOffsets[3] = 0;
        map.PlaceTile(3, 3, neighbour, 0, 0);
        Terrain::TileKey key;
        key.width = key.height = 1;
        key.edgeTypes[1] = GetEdgeType(L"e/road.et");
        ComputeEdgeOffsets(view, key, {2, 3});
        EXPECT_EQ(key.firstEdgeOffsets[1], 2u) << "the mirrored third";
        // Turned half round, the neighbour's right side faces us.
        Terrain::TileDataHandle turned = TerrainTest::MakeTile(1, 1);
        turned->key.edgeTypes[1] = GetEdgeType(L"e/road.et");
        turned->key.firstEdgeOffsets[1] = 1;
        // Orientation 2 brings data side 1 to the placed left side. Its offset 1 is the middle
        // third, so mirroring leaves it at 2 - 1 = 1.
        map.PlaceTile(3, 5, turned, 2, 0);
        EXPECT_EQ(ConnectToNeighbour(view, {3, 5}, {2, 5}, 1, 1), 1u);

        // Nothing was placed at (6, 6), and asking to connect to an empty cell throws.
        EXPECT_EQ(MessageOf([&] { ConnectToNeighbour(view, {6, 6}, {5, 6}, 1, 1); }), L"Neighbour does not exist");
        // A 2 x 1 neighbour above whose crossing lies beside our tile and has no second offset.
        Terrain::TileDataHandle wide = TerrainTest::MakeTile(2, 1);
        wide->key.edgeTypes[2] = GetEdgeType(L"e/road.et");
        // The bottom side of a 2 x 1 tile has offsets 0 to 5, counted from the right. Offset 3 is
        // therefore under the cell at x = 1, while our tile sits below x = 2, and 6 = 3 x 2 means
        // that there is no second crossing.
        wide->key.firstEdgeOffsets[2] = 3;
        wide->key.secondEdgeOffsets[2] = 6;
        map.PlaceTile(1, 0, wide, 0, 0);
        EXPECT_EQ(MessageOf([&] { ConnectToNeighbour(view, {2, 0}, {2, 1}, 0, 1); }), L"Could not connect edge tiles");

        // Centring a 2 x 1 key: side 0 to 3, side 1 to 1; a side without an edge is left alone.
        Terrain::TileKey wideKey;
        wideKey.width = 2;
        wideKey.height = 1;
        wideKey.edgeTypes[0] = GetEdgeType(L"e/road.et");
        wideKey.edgeTypes[1] = GetEdgeType(L"e/road.et");
        // This type lacks the flag that allows moving to the middle, so side 2 keeps its 0
        // although it has an edge.
        wideKey.edgeTypes[2] = GetEdgeType(L"e/fixed.et");
        wideKey.firstEdgeOffsets = {0, 2, 0, 0};
        std::array<bool, 4> changed{};
        EXPECT_TRUE(CentreEdgeOffsets(wideKey, changed));
        // The middle is half of three times the side's length, rounded down: 6 / 2 = 3 for the
        // side of length 2 and 3 / 2 = 1 for the side of length 1.
        EXPECT_EQ(wideKey.firstEdgeOffsets, (std::array<std::uint32_t, 4>{3, 1, 0, 0}));
        EXPECT_EQ(changed, (std::array<bool, 4>{true, true, false, false}));
        // Cleared so that the second call starts with fresh flags. It finds the offsets already at
        // 3 and 1 and reports no change.
        changed = {};
        EXPECT_FALSE(CentreEdgeOffsets(wideKey, changed)) << "already centred";
    }
}

namespace PlacementHelperTests
{
    // Offsets are unsigned 32-bit: a mirrored neighbour's side without a crossing (3 x its length)
    // becomes 2^32 - 1, whose third lies nowhere along the side, so the second offset decides. In
    // signed arithmetic it became -1 and the crossing seemed to lie at the side's start.
    TEST(EdgeOffsets, AMirroredSideWithoutACrossingIsNoCrossing)
    {
        ScopedContent content(OffsetFiles());
        // The first offset is no crossing in both rounds, so the second one decides: 1 is a real
        // crossing in the middle, while 3 is again none and leaves nothing to connect to.
        for (const std::uint32_t second : {1u, 3u})
        {
            SCOPED_TRACE(second);
            Terrain::TileMap map(nullptr);
            map.Resize(2, 1);
            TileGridView view(map, 0, 0, 2, 1);
            // Mirrored (orientation 4), the neighbour's data side 1 faces us across its placed left side.
            Terrain::TileDataHandle neighbour = TerrainTest::MakeTile(1, 1);
            neighbour->key.edgeTypes[1] = GetEdgeType(L"e/road.et");
            // Mirroring computes 3 - 1 - 3, which wraps round to 2^32 - 1 in unsigned arithmetic
            // and so cannot be taken for one of the thirds 0 to 2.
            neighbour->key.firstEdgeOffsets[1] = 3;
            neighbour->key.secondEdgeOffsets[1] = second;
            map.PlaceTile(1, 0, neighbour, 4, 0);
            if (second == 3)
                EXPECT_EQ(MessageOf([&] { ConnectToNeighbour(view, {1, 0}, {0, 0}, 1, 1); }), L"Could not connect edge tiles");
            else
                EXPECT_EQ(ConnectToNeighbour(view, {1, 0}, {0, 0}, 1, 1), 1u) << "from the mirrored second offset, 3 - 1 - 1";
        }
    }

    // Groups of equal rank are ordered by their edge types' names in UTF-16 code units: a name
    // beginning with a character beyond U+FFFF (a surrogate, 0xD83D) sorts before one beginning
    // with U+FF21, though its code point is the larger.
    TEST(EdgeGroups, NamesAreOrderedByUtf16CodeUnits)
    {
        const Dungeon::EdgeGroupOrder order;
        // The other ranking fields are equal in all three keys, so the name alone decides. Where
        // wchar_t has 32 bits, comparing the wide strings directly would give the opposite order,
        // 0x1F600 after 0xFF21.
        const Dungeon::EdgeGroupKey astral{false, 0, 0, L"\U0001F600.et"};
        const Dungeon::EdgeGroupKey wide{false, 0, 0, L"\uFF21.et"};
        EXPECT_TRUE(order(astral, wide));
        // Checked in both directions, because an ordered container needs a strict order: if one
        // key comes before the other, the reverse must be false.
        EXPECT_FALSE(order(wide, astral));
        const Dungeon::EdgeGroupKey plain{false, 0, 0, L"a.et"};
        EXPECT_TRUE(order(plain, wide));
    }
}
