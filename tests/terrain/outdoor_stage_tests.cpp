// The outdoor generation stages, each on a small hand-made graph whose expected result is worked out
// by hand in the comments. Every draw is part of the area the server generates, so the tests pin
// the count of draws as well as the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "utility/random.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/outdoor/outdoor_generator.h"
#include "terrain/generation/outdoor/corner_ground_types.h"
#include "terrain/generation/outdoor/corner_rounder.h"
#include "terrain/generation/outdoor/edge_chain_cursor.h"
#include "terrain/generation/outdoor/edge_tiles.h"
#include "terrain/generation/outdoor/height_fix_ups.h"
#include "terrain/generation/outdoor/logical_link.h"
#include "terrain/generation/outdoor/node_room.h"
#include "terrain/generation/fill_request.h"
#include "terrain/generation/generator.h"
#include "terrain/generation/resource_getters.h"
#include "terrain/generation/outdoor/node_tile_placement.h"
#include "terrain/generation/outdoor/node_tile_rect.h"
#include "terrain/generation/outdoor/node_tiliser.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/outdoor/road_builder.h"
#include "terrain/generation/outdoor/road_grid.h"
#include "terrain/generation/outdoor/road_path.h"
#include "terrain/generation/outdoor/routing_grid.h"
#include "terrain/generation/outdoor/tileless_nodes.h"
#include "terrain/generation/outdoor/virtual_edges.h"
#include "terrain/generation/outdoor/voronoi_diagram.h"
#include "terrain/generation/outdoor/voronoi_regions.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "terrain/generation/tile_map_validation.h"
#include "tile_map/tile_map.h"
#include "terrain/sample_terrain.h"
#include "terrain/terrain_files.h"
#include "tile_map/tile_object_list.h"
#include "dungeon_case_support.h"
#include "terrain_content.h"
#include "terrain_test_support.h"

using namespace Terrain::Generation;
using namespace Terrain::Generation::Outdoor;
using TerrainTest::MessageOf;
using TerrainTest::ScopedContent;
using TerrainTest::Text;
using Utility::Point;

namespace
{
    // The random state after the given draws from seed.
    template <typename Draws>
    std::uint32_t StateAfter(std::uint32_t seed, Draws draws)
    {
        const std::uint32_t saved = Utility::RandomState;
        Utility::RandomState = seed;
        draws();
        const std::uint32_t state = Utility::RandomState;
        Utility::RandomState = saved;
        return state;
    }

    OutdoorNode* AddNode(OutdoorGraph& graph, Point p) { return static_cast<OutdoorNode*>(AddNodeAt(p, graph)); }

    OutdoorEdge* Connect(OutdoorGraph& graph, GraphNode* a, GraphNode* b, const EdgeTypeHandle& type, std::vector<Point> points = {})
    {
        auto owned = graph.MakeEdge();
        auto* edge = static_cast<OutdoorEdge*>(owned.get());
        edge->edgeType = type;
        edge->points = std::move(points);
        ConnectEdge(a, b, graph, std::move(owned));
        return edge;
    }

    // A generator over a graph, with a tile map as large as the graph and no margin.
    struct Rig
    {
        explicit Rig(std::uint32_t width, std::uint32_t height) : map(nullptr), view(map, 0, 0, width, height)
        {
            graph.width = width;
            graph.height = height;
            map.Resize(width, height);
        }
        OutdoorGraph graph;
        Terrain::TileMap map;
        TileGridView view;
        TileSet tileSet;
        OutdoorGenerator generator{graph, view, tileSet, {}, {}};
    };

    TEST(OutdoorDriver, AGraphOfZeroSizeStopsBeforeAnyDraw)
    {
        for (const auto& [width, height] : {std::pair{0u, 5u}, std::pair{5u, 0u}})
        {
            Rig rig(4, 4);
            AddNode(rig.graph, {1, 1});
            rig.graph.width = width;
            rig.graph.height = height;
            const std::uint32_t before = Utility::RandomState = 123;
            EXPECT_EQ(MessageOf([&] { rig.generator.Generate(); }), L"Graph has zero size!");
            EXPECT_EQ(Utility::RandomState, before);
            EXPECT_EQ(rig.graph.nodes.front()->x, 1);
        }
    }

    TEST(OutdoorDriver, FillRoomsAreRecordedInTheGraph)
    {
        // The fill request's one room callback is the generator's own: a fill room it reports joins
        // the placed rooms with no node.
        Rig rig(4, 4);
        ASSERT_EQ(rig.generator.fill.request.roomCallbacks.size(), 1u);
        EXPECT_EQ(&rig.generator.fill.request.view, &rig.view);
        rig.generator.fill.request.roomCallbacks.front()(RoomHandle{}, {2, 3}, 5, 7);
        ASSERT_EQ(rig.graph.placedRooms.size(), 1u);
        const PlacedRoom& room = rig.graph.placedRooms.front();
        EXPECT_EQ((std::array<std::int32_t, 4>{room.x, room.y, room.rotation, room.heightLevel}), (std::array<std::int32_t, 4>{2, 3, 5, 7}));
        EXPECT_EQ(room.node, nullptr);
    }

    TEST(OutdoorDriver, CompactLinkSlotsKeepsTheOrderOfTheFilledSlots)
    {
        GraphEdge a;
        GraphEdge b;
        GraphEdge c;
        GraphEdge d;
        const struct
        {
            std::array<GraphEdge*, 4> before, after;
        } cases[] = {
            {{nullptr, &a, nullptr, &b}, {&a, &b, nullptr, nullptr}},
            {{&a, &b, &c, &d}, {&a, &b, &c, &d}},
            {{nullptr, nullptr, nullptr, &c}, {&c, nullptr, nullptr, nullptr}},
            {{&d, nullptr, &c, nullptr}, {&d, &c, nullptr, nullptr}},
            {{}, {}},
        };
        for (const auto& c : cases)
        {
            GraphNode node;
            node.links = c.before;
            CompactLinkSlots(node);
            EXPECT_EQ(node.links, c.after);
        }
    }

    // Edge type files allow sizes 1 and 3; "e/big.et" is given size 4 in memory, as the worked
    // examples of the size check use it.
    struct EdgeTypeContent
    {
        EdgeTypeContent()
            : content({Text(L"e/road.et", L"Road wildcard wildcard\r\n"), Text(L"e/big.et", L"Big wildcard wildcard 0 3 0\r\n"),
                       Text(L"e/wide.et", L"Wide wildcard wildcard 0 3 0\r\n"),
                       Text(L"e/virt.et", L"Virt wildcard wildcard 0 1 0 virtual e/road.et 0 e/wide.et 0 0 0\r\n")})
        {
            big = GetEdgeType(L"e/big.et");
            big->edgeSize = 4;
        }
        ScopedContent content;
        EdgeTypeHandle big;
    };

    TEST(OutdoorGraphPreparation, SizeCheckPruningAndScaling)
    {
        EdgeTypeContent content;
        // 12 x 8 with a largest edge size of 4: both sides are multiples of it.
        Rig rig(12, 8);
        rig.graph.resolutionX = 120;
        rig.graph.resolutionY = 80;
        OutdoorNode* a = AddNode(rig.graph, {60, 40});
        OutdoorNode* b = AddNode(rig.graph, {119, 0});
        Connect(rig.graph, a, b, GetEdgeType(L"e/road.et"), {{30, 20}});
        Connect(rig.graph, b, a, GetEdgeType(L"e/big.et"));
        // One RandomBelow(100) per node, then one per edge; all exist at 100 %, so nothing goes.
        const std::uint32_t expected = StateAfter(77, [] {
            for (int i = 0; i < 4; ++i)
                Utility::RandomBelow(100);
        });
        Utility::RandomState = 77;
        PrepareGraph(rig.generator);
        EXPECT_EQ(Utility::RandomState, expected);
        ASSERT_EQ(rig.graph.nodes.size(), 2u);
        ASSERT_EQ(rig.graph.edges.size(), 2u);
        // x = 12 * 60 * 23 / 120 = 138, y = 8 * 40 * 23 / 80 = 92; (119, 0): 12 * 119 * 23 / 120 = 273.7 -> 273.
        EXPECT_EQ((Point{a->x, a->y}), (Point{138, 92}));
        EXPECT_EQ((Point{b->x, b->y}), (Point{273, 0}));
        // (30, 20): 12 * 30 * 23 / 120 = 69, 8 * 20 * 23 / 80 = 46.
        EXPECT_EQ(rig.graph.edges[0]->points, (std::vector<Point>{{69, 46}}));
        EXPECT_EQ(rig.graph.resolutionX, 276u);
        EXPECT_EQ(rig.graph.resolutionY, 184u);
    }

    TEST(OutdoorGraphPreparation, SizeNotAMultipleOfTheLargestEdgeFailsBeforeAnyDraw)
    {
        EdgeTypeContent content;
        // 12 x 10 with an edge of size 4: 10 mod 4 = 2. The road of size 1 does not lower the largest.
        Rig rig(12, 10);
        OutdoorNode* a = AddNode(rig.graph, {1, 1});
        OutdoorNode* b = AddNode(rig.graph, {2, 2});
        Connect(rig.graph, a, b, GetEdgeType(L"e/big.et"));
        Connect(rig.graph, b, a, GetEdgeType(L"e/road.et"));
        Utility::RandomState = 5;
        EXPECT_EQ(MessageOf([&] { PrepareGraph(rig.generator); }), L"Bad graph size. Its dimensions should be multiples of the maximum edge size.");
        EXPECT_EQ(Utility::RandomState, 5u);
        EXPECT_EQ(a->x, 1) << "nothing is scaled";
    }

    TEST(OutdoorGraphPreparation, NodesAndEdgesArePrunedByTheirRolls)
    {
        EdgeTypeContent content;
        // Seeded so that the rolls are known: the node with exist percent 0 always goes, taking its
        // edge without internal points with it; the edge with exist percent 0 always goes.
        Rig rig(3, 3);
        rig.graph.resolutionX = rig.graph.resolutionY = 3;
        OutdoorNode* a = AddNode(rig.graph, {0, 0});
        OutdoorNode* b = AddNode(rig.graph, {1, 1});
        OutdoorNode* c = AddNode(rig.graph, {2, 2});
        c->existPercent = 0;
        Connect(rig.graph, a, b, GetEdgeType(L"e/road.et"))->existPercent = 0;
        Connect(rig.graph, b, c, GetEdgeType(L"e/road.et"));
        Connect(rig.graph, a, b, GetEdgeType(L"e/wide.et"));
        Utility::RandomState = 1234;
        PrepareGraph(rig.generator);
        // Six draws: one per node, then one per edge, whatever their exist percents.
        EXPECT_EQ(Utility::RandomState, StateAfter(1234, [] {
                      for (int i = 0; i < 6; ++i)
                          Utility::RandomBelow(100);
                  }));
        ASSERT_EQ(rig.graph.nodes.size(), 2u);
        ASSERT_EQ(rig.graph.edges.size(), 1u);
        EXPECT_EQ(rig.graph.edges[0]->edgeType, GetEdgeType(L"e/wide.et"));
        // Scaled: 3 * 1 * 23 / 3 = 23.
        EXPECT_EQ((Point{b->x, b->y}), (Point{23, 23}));
    }

    TEST(OutdoorGraphPreparation, UniqueGroupsKeepOneShuffledMember)
    {
        EdgeTypeContent content;
        // Nodes in order: P (no group), U1 "unique", U2 {"accessible", "unique"} (group 0: the first
        // description that begins with "unique" counts), U3 "unique" and V "unique 2" (group 2,
        // leading blank skipped), X "uniqueness" (no number: no group). All exist at 100 %, so the six
        // rolls keep every node. Group 0 = (U1, U2, U3), group 1 empty, group 2 = (V) alone.
        // Shuffling group 0: i = 0 with three left draws RandomBits(2) until below 3 (the seed is
        // picked so that the first draw is 3 and is drawn again, then 2): swap 0 and 2 gives
        // (U3, U2, U1); i = 1 with two left draws RandomBits(1) = 1: swap 1 and 2 gives (U3, U1, U2);
        // the last member draws nothing. U1 and U2 are retired (no links: removed); V, alone in
        // its group, draws nothing and stays.
        const std::uint32_t seed = TerrainTest::SeedWhere([] {
            for (int i = 0; i < 6; ++i)
                Utility::RandomBelow(100);
            return Utility::RandomBits(2) == 3 && Utility::RandomBits(2) == 2 && Utility::RandomBits(1) == 1;
        });
        ASSERT_NE(seed, 0u);
        Rig rig(3, 3);
        rig.graph.resolutionX = rig.graph.resolutionY = 3;
        const auto add = [&](std::vector<std::wstring> descriptions) {
            OutdoorNode* node = AddNode(rig.graph, {1, 1});
            node->descriptions = std::move(descriptions);
            return node;
        };
        OutdoorNode* p = add({});
        add({L"unique"});
        add({L"accessible", L"unique"});
        OutdoorNode* u3 = add({L"unique"});
        OutdoorNode* v = add({L"unique 2"});
        OutdoorNode* x = add({L"uniqueness"});
        Utility::RandomState = seed;
        PruneGraph(rig.graph);
        EXPECT_EQ(Utility::RandomState, StateAfter(seed, [] {
                      for (int i = 0; i < 6; ++i)
                          Utility::RandomBelow(100);
                      Utility::RandomBits(2);
                      Utility::RandomBits(2);
                      Utility::RandomBits(1);
                  }));
        std::vector<GraphNode*> kept;
        for (const auto& node : rig.graph.nodes)
            kept.push_back(node.get());
        EXPECT_EQ(kept, (std::vector<GraphNode*>{p, u3, v, x}));
    }

    TEST(OutdoorGraphPreparation, LargestLinkSize)
    {
        EdgeTypeContent content;
        GraphEdge road;
        road.edgeType = GetEdgeType(L"e/road.et");
        GraphEdge big;
        big.edgeType = GetEdgeType(L"e/big.et");
        GraphEdge wide;
        wide.edgeType = GetEdgeType(L"e/wide.et");
        EXPECT_EQ(LargestLinkSize({&big, nullptr, &road, &wide}, 0), 4u);
        EXPECT_EQ(LargestLinkSize({&big, nullptr, &road, &wide}, 1), 3u);
        EXPECT_EQ(LargestLinkSize({&big, nullptr, &road, nullptr}, 2), 1u);
        EXPECT_EQ(LargestLinkSize({}, 0), 0u);
    }

    // Voronoi diagrams, worked by hand. Every coordinate below is a short binary fraction, exact in
    // single precision.
    TEST(VoronoiDiagrams, TwoSitesGiveTheirBisectorTwice)
    {
        // The bisector x = 0.5 never gets an end vertex: both of its half-edges stay in the beach
        // line and each is clipped to the box, giving two records and four border vertices.
        const float x[] = {0.25f, 0.75f};
        const float y[] = {0.5f, 0.5f};
        VoronoiDiagram diagram;
        ASSERT_TRUE(diagram.Generate(x, y, 2));
        const VoronoiDiagram::Edge bisector{0.5f, 0.0f, 0.5f, 1.0f, 0, 1};
        EXPECT_EQ(diagram.GetEdges(), (std::vector<VoronoiDiagram::Edge>{bisector, bisector}));
        EXPECT_EQ(diagram.GetVertices(), (std::vector<Utility::FloatPoint>{{0.5f, 0.0f}, {0.5f, 1.0f}, {0.5f, 0.0f}, {0.5f, 1.0f}}));
    }

    TEST(VoronoiDiagrams, ThreeSitesMeetAtOneVertex)
    {
        // A (0.5, 0.25), B (0.25, 0.75), C (0.75, 0.75): sorted A, B, C. Bisectors
        // A-B: -0.5 x + y = 0.3125, A-C: 0.5 x + y = 0.8125, B-C: x = 0.5; they meet at
        // V = (0.5, 0.5625), radius 0.3125, so its circle event (ystar 0.875) comes after both sites.
        // V takes id 0. The sweep ends with the beach line A-B (left), B-C (left), A-C (right), clipped in
        // that order: A-B from x = 0 (new border vertex 1 at (0, 0.3125)) to V; B-C from V down to
        // y = 1 (vertex 2); A-C from V to x = 1 (vertex 3 at (1, 0.3125)). Read newest first.
        const float x[] = {0.5f, 0.25f, 0.75f};
        const float y[] = {0.25f, 0.75f, 0.75f};
        VoronoiDiagram diagram;
        ASSERT_TRUE(diagram.Generate(x, y, 3));
        EXPECT_EQ(diagram.GetEdges(), (std::vector<VoronoiDiagram::Edge>{{0.5f, 0.5625f, 1.0f, 0.3125f, 0, 2},
                                                                          {0.5f, 0.5625f, 0.5f, 1.0f, 1, 2},
                                                                          {0.0f, 0.3125f, 0.5f, 0.5625f, 0, 1}}));
        // V has degree 3, each border vertex degree 1: all four are listed, in id order.
        EXPECT_EQ(diagram.GetVertices(), (std::vector<Utility::FloatPoint>{{0.5f, 0.5625f}, {0.0f, 0.3125f}, {0.5f, 1.0f}, {1.0f, 0.3125f}}));
    }

    TEST(VoronoiDiagrams, FourSitesMeetAtTwoVertices)
    {
        // Given in the order D (0.625, 0.75), B (0.375, 0.5), A (0.5, 0.25), C (0.625, 0.5), so the
        // records carry input indices D 0, B 1, A 2, C 3; swept as A, B, C, D.
        // Site B: bisector e1 = A|B, -0.5 x + y = 0.15625; the beach line A e1L B e1R A.
        // Site C (hash slot 3, the right sentinel; walking left, C is right of e1R): e2 = A|C,
        // 0.5 x + y = 0.65625, meets e1 at V1 (0.5, 0.40625), radius 0.15625: event at 0.5625,
        // before D. Circle event V1 (id 0): e1 ends on its right side, e2 on its left; e3 = B|C,
        // x = 0.5, ends at V1. Beach line A e1L B e3L C e2R A.
        // Site D (slot 3; right of e3L by the slow test): e4 = C|D, y = 0.625, meets e3 at
        // V2 (0.5, 0.625), its event at 0.625 + sqrt(0.03125); e4R and e2R diverge. Circle event V2
        // (id 1): e3 gets both ends and is clipped first (record V1-V2, no new vertex); e4 ends on
        // its left side at V2; e5 = B|D, x + y = 1.125, starts at V2 (its right end).
        // The sweep ends with e1L e5L e4R e2R, clipped in that order: e1 from (0, 0.15625) (id 2)
        // to V1; e5 (a = 1, b >= 0, so its ends are taken in reverse) from V2 to (0.125, 1) (id 3);
        // e4 from V2 to (1, 0.625) (id 4); e2 from V1 to (1, 0.15625) (id 5). Read newest first.
        const float x[] = {0.625f, 0.375f, 0.5f, 0.625f};
        const float y[] = {0.75f, 0.5f, 0.25f, 0.5f};
        VoronoiDiagram diagram;
        ASSERT_TRUE(diagram.Generate(x, y, 4));
        EXPECT_EQ(diagram.GetEdges(), (std::vector<VoronoiDiagram::Edge>{{0.5f, 0.40625f, 1.0f, 0.15625f, 2, 3},
                                                                          {0.5f, 0.625f, 1.0f, 0.625f, 3, 0},
                                                                          {0.5f, 0.625f, 0.125f, 1.0f, 1, 0},
                                                                          {0.0f, 0.15625f, 0.5f, 0.40625f, 2, 1},
                                                                          {0.5f, 0.40625f, 0.5f, 0.625f, 1, 3}}));
        // V1 and V2 have degree 3, the four border vertices degree 1: all six, in id order.
        EXPECT_EQ(diagram.GetVertices(),
                  (std::vector<Utility::FloatPoint>{{0.5f, 0.40625f}, {0.5f, 0.625f}, {0.0f, 0.15625f}, {0.125f, 1.0f}, {1.0f, 0.625f}, {1.0f, 0.15625f}}));
    }

    TEST(VoronoiDiagrams, DegenerateInputs)
    {
        VoronoiDiagram diagram;
        EXPECT_TRUE(diagram.Generate(nullptr, nullptr, 0));
        EXPECT_TRUE(diagram.GetEdges().empty());
        // Sites closer than 0.001 give no edge between them, and so no vertex.
        const float x[] = {0.5f, 0.5005f};
        const float y[] = {0.5f, 0.5f};
        EXPECT_TRUE(diagram.Generate(x, y, 2));
        EXPECT_TRUE(diagram.GetEdges().empty());
        EXPECT_TRUE(diagram.GetVertices().empty());
        // A bisector on the box border (sites mirrored about x = 1) is not output.
        const float bx[] = {0.75f, 1.25f};
        EXPECT_TRUE(diagram.Generate(bx, y, 2));
        EXPECT_TRUE(diagram.GetEdges().empty());
        // One site, and sites on one horizontal line (deltay 0), run without fault.
        EXPECT_TRUE(diagram.Generate(x, y, 1));
        EXPECT_TRUE(diagram.GetEdges().empty());
        const float lx[] = {0.1f, 0.3f, 0.5f, 0.7f};
        const float ly[] = {0.5f, 0.5f, 0.5f, 0.5f};
        EXPECT_TRUE(diagram.Generate(lx, ly, 4));
        EXPECT_EQ(diagram.GetEdges().size(), 6u) << "three bisectors, each left in the beach line with both halves";
    }

    // The region graph of the three sites above, scaled onto a 4 x 4 graph of resolution 92:
    // A (46, 23), B (23, 69), C (69, 69). Grid mapping floor(91 u + 0.5): V -> n0 (46, 51),
    // (0, 0.3125) -> n1 (0, 28), (0.5, 1) -> n2 (46, 91), (1, 0.3125) -> n3 (91, 28).
    struct ThreeSiteRegions : Rig
    {
        ThreeSiteRegions() : Rig(4, 4)
        {
            graph.resolutionX = graph.resolutionY = 92;
            a = AddNode(graph, {46, 23});
            b = AddNode(graph, {23, 69});
            c = AddNode(graph, {69, 69});
        }
        OutdoorNode* a;
        OutdoorNode* b;
        OutdoorNode* c;
    };

    std::vector<Point> Positions(const Graph& graph)
    {
        std::vector<Point> result;
        for (const auto& node : graph.nodes)
            result.push_back({node->x, node->y});
        return result;
    }

    // The region graph's edges as indices of their end nodes.
    std::vector<std::pair<std::size_t, std::size_t>> EdgeEnds(const Graph& graph)
    {
        std::vector<std::pair<std::size_t, std::size_t>> result;
        for (const auto& edge : graph.edges)
            result.emplace_back(graph.IndexOf(edge->first), graph.IndexOf(edge->second));
        return result;
    }

    TEST(VoronoiRegionGraph, ThreeSitesWithCornerSitesAndClosedSides)
    {
        ThreeSiteRegions rig;
        const std::uint32_t state = Utility::RandomState;
        VoronoiRegions regions(rig.generator);
        EXPECT_EQ(Utility::RandomState, state) << "building the regions draws nothing";
        const Graph& g = *regions.regionGraph;
        // Vertices in diagram order, then the four corners.
        EXPECT_EQ(Positions(g), (std::vector<Point>{{46, 51}, {0, 28}, {46, 91}, {91, 28}, {0, 0}, {0, 91}, {91, 0}, {91, 91}}));
        // Diagram edges newest first: E0 n0-n3 (A|C), E1 n0-n2 (B|C), E2 n1-n0 (A|B). Sides sorted:
        // left n4 n1 n5, right n6 n3 n7, top n4 n6, bottom n5 n2 n7; closed in the order left, right,
        // top, bottom: E3 n4-n1, E4 n1-n5, E5 n6-n3, E6 n3-n7, E7 n4-n6, E8 n5-n2, E9 n2-n7.
        EXPECT_EQ(EdgeEnds(g), (std::vector<std::pair<std::size_t, std::size_t>>{
                                   {0, 3}, {0, 2}, {1, 0}, {4, 1}, {1, 5}, {6, 3}, {3, 7}, {4, 6}, {5, 2}, {2, 7}}));
        const auto e = [&](std::size_t i) { return g.edges[i].get(); };
        // Corner sites: n4 gets A (cross((46, 23), (46, -5)) = -1288, the left side's first call wants
        // a negative), n5 gets B (1357 > 0), n6 gets A, n7 gets C; the top corners have no single-link
        // neighbour. Closing the sides then gives each border edge to the region it bounds:
        // E3 and E5 and E7 to A (E7 through the two corners' shared site), E4 and E8 to B, E6 and E9 to C.
        EXPECT_EQ(regions.regionEdges.at({46, 23}), (std::vector<GraphEdge*>{e(0), e(2), e(3), e(5), e(7)}));
        EXPECT_EQ(regions.regionEdges.at({23, 69}), (std::vector<GraphEdge*>{e(1), e(2), e(4), e(8)}));
        EXPECT_EQ(regions.regionEdges.at({69, 69}), (std::vector<GraphEdge*>{e(0), e(1), e(6), e(9)}));
        EXPECT_EQ(regions.regionEdges.size(), 3u);
        EXPECT_EQ(regions.edgeSites.at(e(0)), (std::pair<Point, Point>{{46, 23}, {69, 69}}));
        EXPECT_EQ(regions.edgeSites.at(e(1)), (std::pair<Point, Point>{{23, 69}, {69, 69}}));
        EXPECT_EQ(regions.edgeSites.at(e(2)), (std::pair<Point, Point>{{46, 23}, {23, 69}}));
        EXPECT_EQ(regions.edgeSites.size(), 3u) << "border edges separate no two sites";
    }

    TEST(VoronoiRegionGraph, NearestNodeTiesAndAnEmptyGraph)
    {
        ThreeSiteRegions rig;
        VoronoiRegions regions(rig.generator);
        const Graph& g = *regions.regionGraph;
        // (46, 71) is 20 from both n0 (46, 51) and n2 (46, 91): the first in node order wins.
        EXPECT_EQ(regions.FindNearestNode({46, 71}), g.nodes[0].get());
        // An exact match wins; a later exact match replaces an earlier one.
        GraphNode* twin = regions.AddRegionNode({46, 91});
        EXPECT_EQ(regions.FindNearestNode({46, 91}), twin);
        EXPECT_TRUE(regions.HasNodeAt({91, 91}));
        EXPECT_FALSE(regions.HasNodeAt({91, 90}));

        Rig empty(4, 4);
        VoronoiRegions none(empty.generator);
        EXPECT_EQ(none.regionGraph, nullptr);
        EXPECT_TRUE(none.regionEdges.empty());
        none.Perturb();
    }

    TEST(VoronoiPerturbation, OneCrossingStaysOutOfTheEdgeAndSlidesOneTenth)
    {
        ThreeSiteRegions rig;
        // B (23, 69) to C (69, 69), neighbours across E1 (n0 (46, 51) - n2 (46, 91)). B's region list
        // sorted by (first x, first y, second x, second y): E4 (0,28,0,91), E2 (0,28,46,51),
        // E8 (0,91,46,91), E1 (46,51,46,91). Only E1 meets the segment: den = 46 * 40 = 1840,
        // t = 920 / 1840 = 0.5, s = 828 / 1840; the point (23 + 23 + 0.5, 69 + 0.5) -> (46, 69).
        // Its next site is C, the segment's end: one crossing, kept out of the edge as a spare.
        OutdoorEdge* edge = Connect(rig.graph, rig.b, rig.c, {});
        VoronoiRegions regions(rig.generator);
        GraphEdge* e1 = regions.regionGraph->edges[1].get();
        regions.InsertCrossings(*edge);
        EXPECT_TRUE(edge->points.empty());
        EXPECT_EQ(regions.spareCrossings, (std::vector<Point>{{46, 69}}));
        ASSERT_EQ(regions.crossingsByEdge.at(e1).size(), 1u);
        EXPECT_TRUE(regions.passSegmentsBySite.empty());
        GraphEdge* e2 = regions.regionGraph->edges[2].get();
        GraphEdge* e4 = regions.regionGraph->edges[4].get();
        EXPECT_EQ(regions.regionEdges.at({23, 69}).front(), e4) << "the walk sorts the region's list in place";
        EXPECT_EQ(regions.regionEdges.at({23, 69})[1], e2);

        // Sliding: lo n0 (46, 51), hi n2 (46, 91); the crossing moves to one tenth of the way from
        // lo to hi: (46, floor(51 + 40 * 0.1 + 0.5)) = (46, 55), with one draw below 1024.
        Utility::RandomState = 99;
        regions.SlideCrossings(e1);
        EXPECT_EQ(regions.spareCrossings, (std::vector<Point>{{46, 55}}));
        EXPECT_EQ(Utility::RandomState, StateAfter(99, [] { Utility::RandomBelow(1024); }));
        Utility::RandomState = 99;
        regions.SlideCrossings(e2);
        EXPECT_EQ(Utility::RandomState, 99u) << "an edge without crossings draws nothing";
    }

    TEST(VoronoiPerturbation, ASiteInTheOuterRingMovesTowardTheBorder)
    {
        ThreeSiteRegions rig;
        // B (23, 69) lies in tile column 1, row 3 = height - 1: the first of its region's segments on
        // y = 91 is a border segment, E8 n5 (0, 91) - n2 (46, 91), which takes the whole weight 1,
        // so the pick draws nothing. Then u and v below 1024, folded when u + v > 1, and the offset is
        // floor((46 - 23) * 0.8 v + (0 - 23) * 0.8 u + 0.5), floor(22 * 0.8 v + 22 * 0.8 u + 0.5).
        VoronoiRegions regions(rig.generator);
        for (const std::uint32_t seed : {1u, 2u, 3u, 40000u})
        {
            float u = 0.0f;
            float v = 0.0f;
            const std::uint32_t after = StateAfter(seed, [&] {
                u = static_cast<float>(Utility::RandomBelow(1024)) / 1024.0f;
                v = static_cast<float>(Utility::RandomBelow(1024)) / 1024.0f;
            });
            if (u + v > 1.0f)
            {
                u = 1.0f - u;
                v = 1.0f - v;
            }
            const Point expected{static_cast<std::int32_t>(std::floor(23.0f * 0.8f * v + -23.0f * 0.8f * u + 0.5f)),
                                 static_cast<std::int32_t>(std::floor(22.0f * 0.8f * v + 22.0f * 0.8f * u + 0.5f))};
            Utility::RandomState = seed;
            EXPECT_EQ(regions.RandomOffsetInRegion({23, 69}), expected) << seed;
            EXPECT_EQ(Utility::RandomState, after);
        }
        // A point that is no site has an empty region: no offset and no draw.
        Utility::RandomState = 7;
        EXPECT_EQ(regions.RandomOffsetInRegion({1, 1}), (Point{0, 0}));
        EXPECT_EQ(Utility::RandomState, 7u);
    }

    TEST(VoronoiPerturbation, AnInnerSiteDrawsItsSegmentByArea)
    {
        ThreeSiteRegions rig;
        // A (46, 23) lies in column 2, row 1: no border segment. Its region E0, E2, E3, E5, E7 weighs
        // |cross(p1 - A, p2 - A)| / 2: E0 (0,28)x(45,5) = -1260 -> 630; E2 (-46,5)x(0,28) -> 644;
        // E3 (-46,-23)x(-46,5) -> 644; E5 (45,-23)x(45,5) -> 630; E7 (-46,-23)x(45,-23) = 2093 -> 1046.
        // Total 3594: one RandomBelow(3594), then u and v.
        VoronoiRegions regions(rig.generator);
        const std::vector<std::pair<Point, Point>> segments{{{46, 51}, {91, 28}}, {{0, 28}, {46, 51}}, {{0, 0}, {0, 28}}, {{91, 0}, {91, 28}}, {{0, 0}, {91, 0}}};
        const std::uint32_t weights[] = {630, 644, 644, 630, 1046};
        for (const std::uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u})
        {
            std::uint32_t r = 0;
            float u = 0.0f;
            float v = 0.0f;
            const std::uint32_t after = StateAfter(seed, [&] {
                r = Utility::RandomBelow(3594);
                u = static_cast<float>(Utility::RandomBelow(1024)) / 1024.0f;
                v = static_cast<float>(Utility::RandomBelow(1024)) / 1024.0f;
            });
            std::size_t i = 0;
            while (r >= weights[i])
                r -= weights[i++];
            if (u + v > 1.0f)
            {
                u = 1.0f - u;
                v = 1.0f - v;
            }
            const auto [p1, p2] = segments[i];
            const auto offset = [&](std::int32_t a1, std::int32_t a2, std::int32_t c) {
                return static_cast<std::int32_t>(std::floor(static_cast<float>(a2 - c) * 0.8f * v + static_cast<float>(a1 - c) * 0.8f * u + 0.5f));
            };
            Utility::RandomState = seed;
            EXPECT_EQ(regions.RandomOffsetInRegion({46, 23}), (Point{offset(p1.x, p2.x, 46), offset(p1.y, p2.y, 23)})) << seed;
            EXPECT_EQ(Utility::RandomState, after);
        }
    }

    TEST(VoronoiPerturbation, AConstrainedNodeDrawsButStays)
    {
        ThreeSiteRegions rig;
        rig.a->xConstraint = rig.a->yConstraint = true;
        rig.b->xConstraint = true;
        VoronoiRegions regions(rig.generator);
        Utility::RandomState = 5;
        regions.OffsetNode(*rig.a);
        EXPECT_EQ((Point{rig.a->x, rig.a->y}), (Point{46, 23}));
        EXPECT_NE(Utility::RandomState, 5u);
        const std::uint32_t state = Utility::RandomState;
        const Point offset = regions.RandomOffsetInRegion({23, 69});
        Utility::RandomState = state;
        regions.OffsetNode(*rig.b);
        EXPECT_EQ((Point{rig.b->x, rig.b->y}), (Point{23, 69 + offset.y})) << "only the free coordinate moves";
    }

    // A 2 x 2 cell tile at cells (2, 2): [46, 92) x [46, 92), its node at (69, 69). Half sizes 23, so
    // the partial forces are down(py) = (230 - py) 23 / 161, up(py) = (py + 92) (-23) / 161,
    // left(px) = -23 (px + 92) / 161, right(px) = (230 - px) 23 / 161, truncated.
    TEST(NodeTileRelaxation, TheForceInEachOfItsNineCases)
    {
        const NodeTileRect rect{46, 46, 92, 92, {69, 69}};
        const struct
        {
            Point point, force;
            const char* why;
        } cases[] = {
            // Above left: 6^2 + 6^2 <= 19044; dx = dy = -7, left = up = -3036 / 161 = -18,
            // g = 252, e = 98: 252 * -7 / 98 = -18.
            {{40, 40}, {-18, -18}, "above left"},
            {{-60, -60}, {0, 0}, "above left, beyond six cells"},
            {{69, 40}, {0, -18}, "above: (0, up)"},
            {{69, -93}, {0, 0}, "above, more than six cells"},
            // Above right: 7^2 + 9^2 = 130; dx = 9, dy = -7, right(100) = 2990 / 161 = 18, up = -18,
            // g = 162 + 126 = 288, e = 130: (2592 / 130, -2016 / 130) = (19, -15).
            {{100, 40}, {19, -15}, "above right"},
            // Below left: dx = -7, dy = 9, left = -18, down(100) = 18, g = 288: (-15, 19).
            {{40, 100}, {-15, 19}, "below left"},
            {{69, 100}, {0, 18}, "below: (0, down)"},
            {{69, 231}, {0, 0}, "below, more than six cells"},
            // Below right, 100 and 100 from the corner: 20000 >= 19044, pushed. dx = dy = 101,
            // right = down = 38 * 23 / 161 = 5, g = 1010, e = 20402: 102010 / 20402 = 5.
            {{192, 192}, {5, 5}, "below right, far: pushed"},
            {{142, 142}, {0, 0}, "below right, near: 5000 < 19044, not pushed"},
            {{40, 69}, {-18, 0}, "left: (left, 0)"},
            {{-93, 69}, {0, 0}, "left, more than six cells"},
            {{100, 69}, {18, 0}, "right: (right, 0)"},
            // Inside, (80, 60): above the node, so o = (46 - 60) - vert(46) with
            // vert(46) = (-9 * 23 * 138 / -23) / 161 = 1242 / 161 = 7: o = -21; right of it, so
            // t = (92 - 80) + horz(92), horz(92) = (11 * 23 * 138 / 23) / 161 = 9: t = 21.
            // r = (11, -9), p = 231 + 189 = 420, e = 202: (4620 / 202, -3780 / 202) = (22, -18).
            {{80, 60}, {22, -18}, "inside"},
            // On the node: r = (1, 0), o = 23 + 0, t = 23 + 0, p = 23, e = 1: pushed along x.
            {{69, 69}, {23, 0}, "inside, on the node"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(rect.ForceOn(c.point), c.force) << c.why;

        // Border force on an 8 x 8 area (184 sub-tiles): forces on (183, 69) = (6, 0),
        // (0, 69) = (-13, 0), (69, 0) = (0, -13), (69, 183) = (0, 6); minus their sum.
        EXPECT_EQ(rect.BorderForce(184, 184), (Point{7, 7}));
    }

    std::vector<std::int32_t> Costs(const RoutingGrid& grid)
    {
        std::vector<std::int32_t> result;
        for (const RoutingCell& cell : grid.cells)
            result.push_back(cell.cost);
        return result;
    }

    TEST(OutdoorRouting, CostsAreDrawnInRowOrderWithABorderSurcharge)
    {
        const struct
        {
            std::uint32_t width, height;
            std::vector<std::int32_t> surcharge;
        } cases[] = {
            // 3 x 3: the row loop charges rows 0 and 2 once, the column loop (0, 1) and (2, 1).
            {3, 3, {1024, 1024, 1024, 1024, 0, 1024, 1024, 1024, 1024}},
            // One row: the row loop charges it as row 0 and again as row H - 1.
            {4, 1, {2048, 2048, 2048, 2048}},
            // One column: the row loop charges the two end cells, the column loop the middle twice.
            {1, 3, {1024, 2048, 1024}},
        };
        for (const auto& c : cases)
        {
            Rig rig(c.width, c.height);
            RoutingGrid grid(rig.generator);
            std::vector<std::int32_t> expected;
            const std::uint32_t after = StateAfter(31, [&] {
                for (std::size_t i = 0; i < c.surcharge.size(); ++i)
                    expected.push_back(static_cast<std::int32_t>(Utility::RandomBelow(1024)) + c.surcharge[i]);
            });
            Utility::RandomState = 31;
            grid.InitialiseCosts();
            EXPECT_EQ(Costs(grid), expected) << c.width << " x " << c.height;
            EXPECT_EQ(Utility::RandomState, after);
        }
    }

    TEST(OutdoorRouting, StrokesAndTheirPenalties)
    {
        Rig rig(5, 5);
        RoutingGrid grid(rig.generator);
        // Width 3 across a flat line at (2, 2): penalties 2000 * 3 / 3, 2000 * 2 / 3, 2000 / 3 at
        // y -/+ 1, 2, 3 (the third falls off the grid); the centre gets only usage.
        grid.StampCell({2, 2}, 1, 3, false);
        EXPECT_EQ(Costs(grid), (std::vector<std::int32_t>{0, 0, 1333, 0, 0, 0, 0, 2000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2000, 0, 0, 0, 0, 1333, 0, 0}));
        EXPECT_EQ(grid.cells[12].usage, 1);
        // Steep: the penalties go across in x; -1 takes them back.
        grid.StampCell({2, 2}, -1, 3, false);
        grid.StampCell({0, 4}, 1, 1, true);
        EXPECT_EQ(grid.cells[21].cost, 2000);
        EXPECT_EQ(grid.cells[20].usage, 1);

        // The line (0, 0) - (4, 2): dx = 4, dy = 2, error starts at -2: cells (0, 0), (1, 0), (2, 1),
        // (3, 1), (4, 2); the same from either end.
        for (const auto& [from, to] : {std::pair<Point, Point>{{0, 0}, {4, 2}}, {{4, 2}, {0, 0}}})
        {
            Rig line(5, 5);
            RoutingGrid g(line.generator);
            g.StampSegment(from, to, 1, 0);
            std::vector<std::int32_t> usage;
            for (const RoutingCell& cell : g.cells)
                usage.push_back(cell.usage);
            EXPECT_EQ(usage, (std::vector<std::int32_t>{1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        }
    }

    TEST(OutdoorRouting, SearchBreaksTiesByCellIndex)
    {
        // 3 x 3, every cost 0: a first reached cell gets g = 100, h = 100 x its distance to (2, 2).
        // (0, 0) opens (1, 0) and (0, 1), both 400: index 1 goes first and opens (2, 0) and (1, 1) at
        // 300; index 2 goes first, opens (2, 1) at 200, which opens the goal (2, 2) at 100.
        // The route runs along the top row: the goal's parents are (2, 1), (2, 0), (1, 0), (0, 0).
        Rig rig(3, 3);
        RoutingGrid grid(rig.generator);
        ASSERT_TRUE(grid.FindRoute({0, 0}, {2, 2}));
        std::vector<std::int32_t> path;
        for (std::int32_t at = 8; at != 0; at = grid.nodes[static_cast<std::size_t>(at)].parent - 1)
            path.push_back(at);
        EXPECT_EQ(path, (std::vector<std::int32_t>{8, 5, 2, 1}));
        EXPECT_FALSE(grid.nodes[8].closed) << "the goal is never closed";

        // A cell in use or under a tile is never entered, the goal cell always.
        Rig row(3, 1);
        RoutingGrid line(row.generator);
        line.cells[1].usage = 1;
        EXPECT_FALSE(line.FindRoute({0, 0}, {2, 0}));
        line.cells[1].usage = 0;
        line.cells[2].blocked = true;
        line.cells[2].usage = 3;
        EXPECT_TRUE(line.FindRoute({0, 0}, {2, 0}));
        EXPECT_EQ(MessageOf([&] { line.FindRoute({3, 0}, {0, 0}); }), L"Initial A* node is out-of-bounds!");
    }

    TEST(OutdoorRouting, AnEdgeIsRoutedWithAJitteredPointEverySixthCell)
    {
        EdgeTypeContent content;
        // A 9 x 1 area, an edge from cell 0 to cell 8. Nine cost draws; the search runs from cell 8
        // back to cell 0, and tracing from cell 0 the sixth cell is (6, 0): it draws y below
        // min(23, 23 - 0) and then x below min(23, 207 - 138) and adds (138 + x, y). The seventh
        // cell adds nothing, and neither node's position is a point.
        Rig rig(9, 1);
        OutdoorNode* a = AddNode(rig.graph, {10, 10});
        OutdoorNode* b = AddNode(rig.graph, {194, 10});
        OutdoorEdge* edge = Connect(rig.graph, a, b, GetEdgeType(L"e/road.et"), {});
        Point jitter;
        const std::uint32_t after = StateAfter(8, [&] {
            for (int i = 0; i < 9; ++i)
                Utility::RandomBelow(1024);
            jitter.y = static_cast<std::int32_t>(Utility::RandomBelow(23));
            jitter.x = 138 + static_cast<std::int32_t>(Utility::RandomBelow(23));
        });
        Utility::RandomState = 8;
        RoutingGrid grid(rig.generator);
        grid.PermuteOutdoorEdges();
        EXPECT_EQ(edge->points, (std::vector<Point>{jitter}));
        EXPECT_EQ(Utility::RandomState, after);
    }

    TEST(OutdoorRouting, AnEdgeThatCannotBeRoutedFailsThePass)
    {
        EdgeTypeContent content;
        // A tile on the middle cell of a 3 x 1 area cuts the only way. The middle waypoint, in the
        // last cell, cannot be reached and is passed over; then the second node cannot be reached
        // either, in the first pass and in the retry.
        Rig rig(3, 1);
        OutdoorNode* a = AddNode(rig.graph, {10, 10});
        OutdoorNode* b = AddNode(rig.graph, {62, 10});
        OutdoorEdge* edge = Connect(rig.graph, a, b, GetEdgeType(L"e/road.et"), {{60, 12}});
        RoutingGrid grid(rig.generator);
        const Terrain::TilePiece piece{};
        Terrain::TileMap::Cell& middle = rig.map.GetCell(1, 0);
        middle.piece = &piece;
        EXPECT_EQ(MessageOf([&] { grid.PermuteOutdoorEdges(); }), L"Could not permute OutdoorEdges: (10, 10)-(62, 10)");
        EXPECT_EQ(edge->points, (std::vector<Point>{{60, 12}})) << "a failed edge keeps its points";
        middle.piece = nullptr;
    }

    // A node with one edge out to a far node of its own.
    OutdoorNode* LoneEnd(OutdoorGraph& graph, Point at, Point far)
    {
        OutdoorNode* node = AddNode(graph, at);
        Connect(graph, node, AddNode(graph, far), {});
        return node;
    }

    TEST(OutdoorLogicalLinks, BothNodesSplitGiveTwoPairsAndMerge)
    {
        // first N1 (10, 10), second N2 (20, 20); N1's twin T1 stands on N2's spot and N2's twin T2
        // on N1's. Candidates N1, N2, T1, T2: (0, 3) and (1, 2) share positions, so the pairs are
        // (N1, T2) and (N2, T1). Each pair drops the node with one link (the first of the pair):
        // N1's edge moves to T2, N2's to T1; N1 and N2 are retired and removed.
        Rig rig(4, 4);
        OutdoorNode* n1 = LoneEnd(rig.graph, {10, 10}, {0, 50});
        OutdoorNode* n2 = LoneEnd(rig.graph, {20, 20}, {50, 0});
        OutdoorNode* t1 = LoneEnd(rig.graph, {20, 20}, {60, 60});
        OutdoorNode* t2 = LoneEnd(rig.graph, {10, 10}, {0, 60});
        GraphEdge* n1Edge = n1->links[0];
        GraphEdge* n2Edge = n2->links[0];
        n1->logicalLinks = {0, -1};
        n2->logicalLinks = {0, -1};
        rig.generator.logicalLinks.push_back({n1, n2, nullptr, nullptr});
        RegisterLogicalLink(rig.generator, n1, t1, 0);
        RegisterLogicalLink(rig.generator, n2, t2, 0);
        EXPECT_EQ(MessageOf([&] { RegisterLogicalLink(rig.generator, n2, t1, 0); }), L"Too many logical links");
        EXPECT_EQ(MessageOf([&] { RegisterLogicalLink(rig.generator, t1, t2, 0); }), L"Bad logical link");
        const auto pairs = FindNodePairs(rig.generator.logicalLinks[0]);
        EXPECT_EQ(pairs, (std::vector<std::pair<OutdoorNode*, OutdoorNode*>>{{n1, t2}, {n2, t1}}));

        std::vector<OutdoorNode*> plain{n1};
        Utility::RandomState = 3;
        ResolveLogicalLinks(rig.generator, plain);
        EXPECT_EQ(Utility::RandomState, 3u);
        EXPECT_EQ(n1Edge->first, t2);
        EXPECT_EQ(n2Edge->first, t1);
        EXPECT_EQ(t1->LinkCount(), 2);
        EXPECT_EQ(rig.graph.nodes.size(), 6u) << "the two merged-away nodes are removed";
        EXPECT_TRUE(plain.empty()) << "a removed node leaves the list; no node has more than two links";
        EXPECT_TRUE(rig.generator.logicalLinks.empty());
        for (const auto& node : rig.graph.nodes)
            EXPECT_EQ(static_cast<OutdoorNode&>(*node).logicalLinks, (std::array<std::int32_t, 2>{-1, -1}));
    }

    TEST(OutdoorLogicalLinks, AnImpureLinkMergesIntoTheNearerSplitNode)
    {
        // first P (0, 0) was split into Q (30, 0); second S (10, 40) has two links, so the nearer of
        // P (1700) and Q (2000) by squared distance is chosen: P's edge moves to S, S moves onto
        // P's spot and P is retired. S now has three links and joins the plain nodes.
        Rig rig(4, 4);
        OutdoorNode* p = LoneEnd(rig.graph, {0, 0}, {0, 80});
        OutdoorNode* q = LoneEnd(rig.graph, {30, 0}, {80, 0});
        OutdoorNode* s = LoneEnd(rig.graph, {10, 40}, {90, 90});
        Connect(rig.graph, s, AddNode(rig.graph, {10, 90}), {});
        s->hasVirtualLink = true;
        GraphEdge* pEdge = p->links[0];
        rig.generator.logicalLinks.push_back({p, s, q, nullptr});
        EXPECT_TRUE(FindNodePairs(rig.generator.logicalLinks[0]).empty());
        std::vector<OutdoorNode*> plain;
        ResolveLogicalLinks(rig.generator, plain);
        EXPECT_EQ(pEdge->first, s);
        EXPECT_EQ((Point{s->x, s->y}), (Point{0, 0}));
        EXPECT_FALSE(s->hasVirtualLink);
        EXPECT_EQ(plain, (std::vector<OutdoorNode*>{s}));
        EXPECT_EQ(q->LinkCount(), 1) << "the other split node keeps its edge";
    }

    TEST(OutdoorLogicalLinks, Refusals)
    {
        Rig rig(4, 4);
        OutdoorNode* a = LoneEnd(rig.graph, {0, 0}, {0, 80});
        OutdoorNode* b = LoneEnd(rig.graph, {30, 0}, {80, 0});
        OutdoorNode* c = LoneEnd(rig.graph, {50, 0}, {80, 80});
        std::vector<OutdoorNode*> retired;
        const struct
        {
            LogicalLink link;
            const wchar_t* message;
        } cases[] = {
            {{a, b, nullptr, nullptr}, L"No split node(2) found during impure virtual link resolution"},
            {{a, nullptr, nullptr, nullptr}, L"Bad logical link. Cannot find node pairs"},
            {{a, b, a, nullptr}, L"Bad logical link. Cannot find node pairs"},
        };
        for (const auto& k : cases)
        {
            rig.generator.logicalLinks = {k.link};
            std::vector<OutdoorNode*> plain;
            EXPECT_EQ(MessageOf([&] { ResolveLogicalLinks(rig.generator, plain); }), k.message);
        }
        EXPECT_EQ(MessageOf([&] { ResolveImpureLink({a, b, c, a}, retired); }), L"Unexpected split node(2) found during impure virtual link resolution");
        // An unsplit node of three links is left alone.
        Connect(rig.graph, b, AddNode(rig.graph, {1, 1}), {});
        Connect(rig.graph, b, AddNode(rig.graph, {2, 2}), {});
        ResolveImpureLink({b, a, nullptr, c}, retired);
        EXPECT_TRUE(retired.empty());
    }

    // Ground types with chosen flags: open (first), floods (second), mixes (fourth).
    Terrain::GroundTypeHandle GroundWith(const wchar_t* name, bool open, bool floods, bool mixes)
    {
        auto* ground = new Terrain::GroundType(TerrainTest::UniquePath(std::wstring(L"Memory/") + name, L".gt"), Resource::Manager::GetGlobal(), name,
                                               {open, floods, true, mixes, false});
        Resource::Manager::GetGlobal().Register(*ground);
        return Terrain::GroundTypeHandle(ground);
    }

    Terrain::TileDataHandle TileWithCorners(std::int32_t w, std::int32_t h, const Terrain::GroundTypeHandle& ground)
    {
        Terrain::TileDataHandle tile = TerrainTest::MakeTile(w, h);
        tile->cornerGroundTypes.assign(static_cast<std::size_t>((w + 1) * (h + 1)), ground);
        return tile;
    }

    TEST(OutdoorCornerGroundTypes, AFloodStopsAtSetCornersAndKeepsItsDirection)
    {
        // A 3 x 1 view; a 1 x 1 tile of a flooding ground at cell (0, 0); corner (3, 0) already rock.
        // From the tile's right side the flood enters (2, 0) going right, turns down to (2, 1) and on
        // to (3, 1); (3, 0) is set and stops it, the tile's own corners likewise.
        Rig rig(3, 1);
        rig.map.SetStrict(false);
        const auto flood = GroundWith(L"Flood", true, true, false);
        const auto rock = GroundWith(L"Rock", true, false, false);
        rig.map.PlaceTile(0, 0, TileWithCorners(1, 1, flood), 0, 0);
        rig.map.SetCornerGroundType(3, 0, rock, false);
        FloodCornerGroundTypes(rig.generator);
        for (const Point c : {Point{2, 0}, Point{2, 1}, Point{3, 1}, Point{0, 0}, Point{1, 1}})
            EXPECT_EQ(rig.map.GetCornerGroundType(c.x, c.y), flood) << c.x << "," << c.y;
        EXPECT_EQ(rig.map.GetCornerGroundType(3, 0), rock);

        // A ground type without the second flag never floods.
        Rig dry(3, 1);
        dry.map.PlaceTile(0, 0, TileWithCorners(1, 1, rock), 0, 0);
        FloodCornerGroundTypes(dry.generator);
        EXPECT_FALSE(dry.map.GetCorner(2, 0).set);
    }

    TEST(OutdoorCornerGroundTypes, AnEdgeStopsTheFlood)
    {
        EdgeTypeContent content;
        // A 1 x 1 view whose tile has no corner ground types (its corners are set but empty, which
        // a mixing flood passes). Going down from (0, 0) runs along the tile's left side: with an edge
        // there (offset 1 lies in cell 0), EdgeInTheWay stops it at once; without, it goes round all
        // four corners: (0, 1), then (1, 1), (1, 0), (0, 0).
        for (const bool edge : {true, false})
        {
            Rig rig(1, 1);
            auto tile = TerrainTest::MakeTile(1, 1);
            if (edge)
            {
                tile->key.edgeTypes[3] = GetEdgeType(L"e/road.et");
                tile->key.firstEdgeOffsets[3] = 1;
            }
            rig.map.PlaceTile(0, 0, tile, 0, 0);
            const auto mud = GroundWith(L"Mud", true, true, true);
            FloodGroundType(rig.view, {0, 0}, mud, 2);
            for (const Point c : {Point{0, 1}, Point{1, 1}, Point{1, 0}, Point{0, 0}})
                EXPECT_EQ(rig.map.GetCornerGroundType(c.x, c.y), edge ? Terrain::GroundTypeHandle{} : mud) << edge << " " << c.x << "," << c.y;
        }
    }

    TEST(OutdoorCornerGroundTypes, DefaultsAndTheLockedCorner)
    {
        // A 2 x 2 view inside a 4 x 4 map (margin 1). Corner view (1, 1) = map (2, 2) stands at
        // height 5, set without a ground type and locked; the view is raised and the graph's top
        // ground type is a peak that does not mix: ApplyGroundTypeAtHeight refuses it there.
        const auto peak = GroundWith(L"Peak", true, false, false);
        const auto grass = GroundWith(L"Grass", true, false, false);
        {
            Terrain::TileMap map(nullptr);
            map.Resize(4, 4);
            map.SetStrict(false);
            TileGridView view(map, 1, 1, 2, 2);
            OutdoorGraph graph;
            TileSet tileSet;
            OutdoorGenerator generator(graph, view, tileSet, {}, {});
            graph.topGroundType = peak;
            graph.defaultGroundType = grass;
            view.raised = true;
            map.SetCornerHeight(2, 2, 5);
            map.SetCornerGroundType(2, 2, {}, true);
            map.LockSetCorners(true);
            EXPECT_EQ(MessageOf([&] { FillDefaultCornerGroundTypes(generator); }), L"Mismatching ground types at (2, 2)");
            // Unlocked, the peak goes on the highest corner and the default on every other one of the view.
            map.LockSetCorners(false);
            FillDefaultCornerGroundTypes(generator);
            EXPECT_EQ(map.GetCornerGroundType(2, 2), peak);
            EXPECT_EQ(map.GetCornerGroundType(1, 1), grass);
            EXPECT_EQ(map.GetCornerGroundType(3, 3), grass);
            EXPECT_FALSE(map.GetCorner(0, 0).set) << "outside the view";
            // The default at a locked corner set empty is refused by the corner setter.
            map.SetCornerGroundType(1, 2, {}, true);
            map.LockSetCorners(true);
            view.raised = false;
            EXPECT_EQ(MessageOf([&] { FillDefaultCornerGroundTypes(generator); }), L"Mismatching ground types at (1, 2)");
        }
        {
            // Not raised: top and bottom are ignored, only the default fills.
            Rig rig(2, 2);
            rig.graph.topGroundType = peak;
            rig.graph.defaultGroundType = grass;
            rig.map.SetCornerHeight(1, 1, 5);
            FillDefaultCornerGroundTypes(rig.generator);
            EXPECT_EQ(rig.map.GetCornerGroundType(1, 1), grass);
        }
    }

    TEST(OutdoorHeights, MidHeightAndTheOrderOfJoinedNeighbours)
    {
        EXPECT_EQ(HeightFixUps::MidHeight({3, 8}), 6);
        EXPECT_EQ(HeightFixUps::MidHeight({-3, 2}), 0);
        EXPECT_EQ(HeightFixUps::MidHeight({}), 0);
        EXPECT_EQ(HeightFixUps::MidHeight({4}), 4);

        // A 1 x 1 tile at (4, 8) whose top corners are not joining (stone without the first flag):
        // joined on its left to a tile with origin (3, 1), on its right to one with origin (5, 2),
        // below to one with origin (3, 9). Handed on by x, then y: (3, 1), (3, 9), (5, 2).
        Rig rig(10, 10);
        rig.map.SetStrict(false);
        const auto stone = GroundWith(L"Stone", false, false, false);
        auto middle = TerrainTest::MakeTile(1, 1);
        middle->cornerGroundTypes = {stone, stone, {}, {}};
        rig.map.PlaceTile(3, 1, TerrainTest::MakeTile(1, 8), 0, 0);
        rig.map.PlaceTile(5, 2, TerrainTest::MakeTile(1, 7), 0, 0);
        rig.map.PlaceTile(3, 9, TerrainTest::MakeTile(2, 1), 0, 0);
        rig.map.PlaceTile(4, 8, middle, 0, 0);
        HeightFixUps fixUps(rig.view);
        std::vector<Point> order;
        fixUps.ForEachJoinedNeighbour({4, 8}, [&](Point p) { order.push_back(p); });
        EXPECT_EQ(order, (std::vector<Point>{{3, 1}, {3, 9}, {5, 2}}));
    }

    TEST(OutdoorHeights, TilesMeetAtTheirCornersAndTheLowestStandsAtZero)
    {
        // A 3 x 1 view: flat tile A at (0, 0), tile B at (1, 0) whose own corners are all 2, cell
        // (2, 0) empty. A is fixed first at 0. B's left corners are fixed at 0, so B's level is
        // 0 - 2 = -2 (the view is now raised) and its corners 0. The empty cell takes its fixed
        // joining corners' 0. Then the lowest level -2 is shifted out: A stands at 2, B at 0, and
        // every corner at 2. No corner is left for the fill.
        Rig rig(3, 1);
        auto raisedTile = TerrainTest::MakeTile(1, 1);
        raisedTile->cornerHeights.assign(4, 2);
        rig.map.PlaceTile(0, 0, TerrainTest::MakeTile(1, 1), 0, 0);
        rig.map.PlaceTile(1, 0, raisedTile, 0, 0);
        rig.view.ResetEmptyCellOrigins();
        HeightFixUps fixUps(rig.view);
        fixUps.Run();
        EXPECT_EQ(rig.map.GetCell(0, 0).heightLevel, 2);
        EXPECT_EQ(rig.map.GetCell(1, 0).heightLevel, 0);
        for (std::int32_t y = 0; y <= 1; ++y)
            for (std::int32_t x = 0; x <= 3; ++x)
                EXPECT_EQ(rig.map.GetCorner(x, y).height, 2) << x << "," << y;
        EXPECT_TRUE(rig.view.raised);

        // B's own corners differ on its left side (0 at the top, 1 below): the two fixed corners
        // offer 0 and -1.
        Terrain::TileMap map(nullptr);
        map.Resize(5, 3);
        TileGridView view(map, 1, 1, 3, 1);
        auto skewed = TerrainTest::MakeTile(1, 1);
        skewed->cornerHeights = {0, 0, 1, 0};
        map.PlaceTile(1, 1, TerrainTest::MakeTile(1, 1), 0, 0);
        map.PlaceTile(2, 1, skewed, 0, 0);
        HeightFixUps mismatched(view);
        EXPECT_EQ(MessageOf([&] { mismatched.Run(); }), L"Mismatched heights found during height fix-ups at (2, 1)");
    }

    TEST(OutdoorHeights, UnraisedAreasAreNotShiftedAndCornersFillFromTheirNeighbours)
    {
        // Everything at 0: the empty cell next to the tile is fixed like a 1 x 1 tile at 0 (its
        // corner (2, 0) drops from 7 to 0) and hands the flood on to every empty cell, so corner
        // (3, 2) drops from 9 to 0 too; the view stays unraised, so there is no shift.
        Rig flat(3, 2);
        flat.map.PlaceTile(0, 0, TerrainTest::MakeTile(1, 1), 0, 0);
        flat.map.SetCornerHeight(2, 0, 7);
        flat.map.SetCornerHeight(3, 2, 9);
        flat.view.ResetEmptyCellOrigins();
        HeightFixUps unraised(flat.view);
        unraised.Run();
        EXPECT_FALSE(flat.view.raised);
        EXPECT_EQ(flat.map.GetCorner(2, 0).height, 0);
        EXPECT_EQ(flat.map.GetCorner(3, 2).height, 0);

        // FillCorners alone: corners fixed at 4 and 8 around an unfixed one take their mid height;
        // a corner whose only neighbour was filled in the same pass waits for the next pass.
        Rig rig(3, 1);
        HeightFixUps fixUps(rig.view);
        rig.map.PlaceTile(0, 0, TerrainTest::MakeTile(1, 1), 0, 0);
        fixUps.ApplyTileHeight({0, 0}, 4);
        fixUps.FillCorners();
        // Pass 1: (2, 0) and (2, 1) from (1, *) at 4; pass 2: (3, 0) and (3, 1) from them.
        EXPECT_EQ(rig.map.GetCorner(3, 0).height, 4);
        EXPECT_EQ(rig.map.GetCorner(3, 1).height, 4);
        EXPECT_TRUE(fixUps.IsCornerFixed({3, 1}));
    }

    TEST(OutdoorCornerRounding, ArcsLeaveTheNodeAlongTheRequiredAxis)
    {
        // A (100, 100) must be left along (1, 0); Q (200, 270). ArcRadius: m = (-85)(-170) - (-50)(100)
        // = 19450, o = 170, r = (19450 * 3 / 170) / 2 = 343 / 2 = 171; C = (100, 271).
        // theta = angle((100, -1), (0, -171)), a little under 90 degrees; phi = 59.5 > 30 degrees.
        // Row (1, 0), Q below and right of C: s = -pi/2, k = +1, e = theta - 1.570795 < 0: the one point
        // at s + 45 degrees, (floor(0.7071 * 171 + 100.5), floor(-0.7071 * 171 + 271.5)) = (221, 150).
        Rig rig(20, 20);
        OutdoorNode* a = AddNode(rig.graph, {100, 100});
        OutdoorNode* b = AddNode(rig.graph, {200, 270});
        OutdoorEdge* edge = Connect(rig.graph, a, b, {});
        edge->endDirections = {1, 0, 0, 0};
        EXPECT_EQ(ArcRadius({1, 0}, {200, 270}, {100, 100}), 171);
        CornerRounder rounder(rig.generator);
        rounder.startArcEdges = {edge};
        EXPECT_TRUE(rounder.AddArcs());
        EXPECT_EQ(edge->points, (std::vector<Point>{{221, 150}}));

        // Exactly perpendicular (Q (200, 272), r = 172, C = (100, 272)): theta = acosf(0) is above the
        // float constant 1.570795 by 1.3e-6, so e > 0 and the walk emits a second point at s + 90
        // degrees, (272, 272), besides (222, 150).
        b->y = 272;
        edge->points.clear();
        rounder.AddArcs();
        EXPECT_EQ(edge->points, (std::vector<Point>{{222, 150}, {272, 272}}));

        // Leaving 14 degrees off the axis, or along it, adds nothing.
        for (const Point q : {Point{300, 150}, Point{300, 100}})
        {
            b->x = q.x;
            b->y = q.y;
            edge->points.clear();
            EXPECT_FALSE(rounder.AddArcs());
            EXPECT_TRUE(edge->points.empty());
        }

        // The end arc is appended in reverse, so that it ends at the second node: the same geometry
        // seen from the other end (A (200, 270) left along (-1, 0) towards Q (100, 100)).
        Rig other(20, 20);
        OutdoorNode* q = AddNode(other.graph, {100, 100});
        OutdoorNode* end = AddNode(other.graph, {200, 270});
        OutdoorEdge* back = Connect(other.graph, q, end, {});
        back->endDirections = {0, 0, -1, 0};
        CornerRounder endRounder(other.generator);
        endRounder.endArcEdges = {back};
        EXPECT_TRUE(endRounder.AddArcs());
        EXPECT_EQ(back->points.size(), 1u);
    }

    TEST(OutdoorCornerRounding, FilletsAlongAChain)
    {
        // Three collinear points: t = 0, nothing changes.
        {
            Rig rig(10, 10);
            OutdoorEdge* edge = Connect(rig.graph, AddNode(rig.graph, {0, 0}), AddNode(rig.graph, {100, 0}), {}, {{50, 0}});
            edge->maxWidth = 10;
            CornerRounder rounder(rig.generator);
            EXPECT_FALSE(rounder.SmoothAll());
            EXPECT_EQ(edge->points, (std::vector<Point>{{50, 0}}));
        }
        // A right angle (0, 0) - (100, 0) - (100, 100), maximum width 20: w2 = 900, a = b = 100,
        // num = den = 20000, t = 900, c = 30: T0 (70, 0), T2 (100, 30), 1800 apart: the corner
        // becomes T0, T2. Walking on from P0: (0,0)-(70,0)-(100,30) gives a = 70, b = 42, t = 146,
        // c = 12: T0 (58, 0), T2 (78, 8). (0,0)-(58,0)-(78,8) is flatter than the limit (-116000 <=
        // -92568), as is (58,0)-(78,8)-(100,30) (-61600 <= -49476). (78,8)-(100,30)-(100,100):
        // a = 31, b = 70, t = 151, c = 12: T0 (92, 22), T2 (100, 42). The two corners after it are
        // flat enough, and the second node is a dead end.
        {
            Rig rig(10, 10);
            OutdoorEdge* edge = Connect(rig.graph, AddNode(rig.graph, {0, 0}), AddNode(rig.graph, {100, 100}), {}, {{100, 0}});
            edge->maxWidth = 20;
            CornerRounder rounder(rig.generator);
            EXPECT_TRUE(rounder.SmoothAll());
            EXPECT_EQ(edge->points, (std::vector<Point>{{58, 0}, {78, 8}, {92, 22}, {100, 42}}));
        }
        // Legs too short for the fillet (a = b = 7, c = 29): the internal corner point is erased.
        {
            Rig rig(10, 10);
            OutdoorEdge* edge = Connect(rig.graph, AddNode(rig.graph, {0, 0}), AddNode(rig.graph, {10, 0}), {}, {{5, 5}});
            edge->maxWidth = 20;
            CornerRounder rounder(rig.generator);
            EXPECT_TRUE(rounder.SmoothAll());
            EXPECT_TRUE(edge->points.empty());
        }
        // At a two-link node with no internal points on either edge, the node moves to the
        // midpoint of its neighbours: (0, 0) - N (5, 5) - (10, 0) collapses N to (5, 0).
        {
            Rig rig(10, 10);
            OutdoorNode* n = AddNode(rig.graph, {5, 5});
            OutdoorEdge* first = Connect(rig.graph, AddNode(rig.graph, {0, 0}), n, {});
            OutdoorEdge* second = Connect(rig.graph, n, AddNode(rig.graph, {10, 0}), {});
            first->maxWidth = second->maxWidth = 20;
            RoundCorners(rig.generator, false);
            EXPECT_EQ((Point{n->x, n->y}), (Point{5, 0}));
        }
    }

    std::vector<std::int32_t> Wear(const RoadGrid& grid)
    {
        std::vector<std::int32_t> result;
        for (const RoadCell& cell : grid.cells)
            result.push_back(cell.wear);
        return result;
    }

    TEST(OutdoorRoads, WearStrokes)
    {
        EdgeTypeContent content;
        // A 5 x 1 area; an edge of size 1 from (0, 5) over (30, 5) to (68, 5): blocks 0, 1 and 2 are
        // each touched once, also where the two segments meet in block 1: +80 each.
        Rig rig(5, 1);
        OutdoorEdge* edge = Connect(rig.graph, AddNode(rig.graph, {0, 5}), AddNode(rig.graph, {68, 5}), GetEdgeType(L"e/road.et"), {{30, 5}});
        RoadGrid grid(rig.view);
        grid.AddWearStroke(*edge);
        EXPECT_EQ(Wear(grid), (std::vector<std::int32_t>{80, 80, 80, 0, 0}));
        grid.cells[3].wear = 79;
        // Ease takes 60 from cells above 79 only; soften 20 from cells above 19 only.
        grid.EaseWearStroke(*edge);
        EXPECT_EQ(Wear(grid), (std::vector<std::int32_t>{20, 20, 20, 79, 0}));
        grid.SoftenWearStroke({0, 5}, {114, 5}, 1);
        EXPECT_EQ(Wear(grid), (std::vector<std::int32_t>{0, 0, 0, 59, 0}));
        grid.SoftenWearStroke({0, 5}, {114, 5}, 1);
        EXPECT_EQ(Wear(grid), (std::vector<std::int32_t>{0, 0, 0, 39, 0}));
        // A steep stroke walks down a column; points off the area are ignored.
        Rig column(1, 3);
        RoadGrid down(column.view);
        down.SoftenWearStroke({5, -40}, {5, 68}, 1);
        down.cells = {RoadCell{25}, RoadCell{25}, RoadCell{5}};
        down.SoftenWearStroke({5, -40}, {5, 68}, 1);
        EXPECT_EQ(Wear(down), (std::vector<std::int32_t>{5, 5, 5}));
    }

    TEST(OutdoorRoads, TheSearchChainsBlocksAndReservesThem)
    {
        // A 5 x 1 area, blocks of 1, no noise: from the candidate in block 0 to the goal in block 4.
        // The chain runs from the goal back to the start; every block gets wear 80 and is blocked.
        // Two draws below 16384 are made once the candidates are seeded.
        Rig rig(5, 1);
        RoadGrid grid(rig.view);
        std::vector<Point> path;
        grid.BeginSearch(path, 1, {0, 0}, {4, 0}, false);
        const Point candidates[] = {{5, 5}};
        const std::uint32_t after = StateAfter(21, [] {
            Utility::RandomBelow(16384);
            Utility::RandomBelow(16384);
        });
        Utility::RandomState = 21;
        ASSERT_TRUE(grid.FindRoad({97, 5}, std::begin(candidates), std::end(candidates)));
        EXPECT_EQ(Utility::RandomState, after);
        EXPECT_EQ(path, (std::vector<Point>{{4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}));
        EXPECT_EQ(Wear(grid), (std::vector<std::int32_t>{80, 80, 80, 80, 80}));
        EXPECT_TRUE(grid.IsBlockBlocked(2));
        EXPECT_EQ(grid.BlockCost(2), 81u);

        // Now every block is blocked: only the goal may be entered, so the search fails and the
        // path stays as it was (draws made all the same).
        std::vector<Point> second;
        grid.BeginSearch(second, 1, {0, 0}, {4, 0}, false);
        Utility::RandomState = 21;
        EXPECT_FALSE(grid.FindRoad({97, 5}, std::begin(candidates), std::end(candidates)));
        EXPECT_TRUE(second.empty());
        EXPECT_EQ(Utility::RandomState, after);

        // Start and goal in one block: traced at once, without draws.
        Utility::RandomState = 21;
        std::vector<Point> same;
        grid.BeginSearch(same, 1, {2, 0}, {2, 0}, false);
        const Point here[] = {{50, 5}};
        EXPECT_TRUE(grid.FindRoad({52, 5}, std::begin(here), std::end(here)));
        EXPECT_EQ(same, (std::vector<Point>{{2, 0}}));
        EXPECT_EQ(Utility::RandomState, 21u);
    }

    TEST(OutdoorRoads, ATileOnTheWayIsNeverEntered)
    {
        // A tile on block 2 of the row: the grid blocks it from the start, and its tile-map cell is
        // not empty, so no search passes.
        Rig rig(5, 1);
        rig.map.PlaceTile(2, 0, TerrainTest::MakeTile(1, 1), 0, 0);
        RoadGrid grid(rig.view);
        EXPECT_TRUE(grid.cells[2].blocked);
        std::vector<Point> path;
        grid.BeginSearch(path, 1, {0, 0}, {4, 0}, false);
        const Point candidates[] = {{5, 5}};
        EXPECT_FALSE(grid.FindRoad({97, 5}, std::begin(candidates), std::end(candidates)));
        EXPECT_TRUE(path.empty());
    }

    TEST(OutdoorEdgeChains, TheCursorWalksThroughTwoLinkNodes)
    {
        // A (0) -e1-> B (two links) <-e2- C (three links: e2, e3, e4); e1 has no internal points,
        // e2 has one, (5, 5).
        Rig rig(4, 4);
        OutdoorNode* a = AddNode(rig.graph, {0, 0});
        OutdoorNode* b = AddNode(rig.graph, {10, 0});
        OutdoorNode* c = AddNode(rig.graph, {20, 0});
        OutdoorEdge* e1 = Connect(rig.graph, a, b, {});
        OutdoorEdge* e2 = Connect(rig.graph, c, b, {}, {{5, 5}});
        Connect(rig.graph, c, AddNode(rig.graph, {30, 0}), {});
        Connect(rig.graph, c, AddNode(rig.graph, {30, 10}), {});
        EdgeChainCursor cursor{a, nullptr, e1, false, true, 0};
        // Index 0 -> 1 (B, the end of e1); then into e2, walked in reverse from its index 1 (the
        // internal point next to B, so that B is not visited twice); then index 0 (C); C has three
        // links: the walk ends there.
        EXPECT_TRUE(cursor.Step());
        EXPECT_EQ(cursor.index, 1);
        EXPECT_TRUE(cursor.Step());
        EXPECT_EQ(cursor.edge, e2);
        EXPECT_TRUE(cursor.reversed);
        EXPECT_EQ(cursor.index, 1);
        EXPECT_TRUE(e1->visited) << "the edge left is marked";
        EXPECT_TRUE(cursor.Step());
        EXPECT_EQ(cursor.index, 0);
        EXPECT_FALSE(cursor.Step());
        EXPECT_EQ(cursor.node, c);

        // The stop node ends the walk even with two links.
        EdgeChainCursor stopped{a, b, e1, false, false, 1};
        EXPECT_FALSE(stopped.Step());

        // A circular chain with set visited ends when it comes back to its first edge.
        Rig loop(4, 4);
        OutdoorNode* p = AddNode(loop.graph, {0, 0});
        OutdoorNode* q = AddNode(loop.graph, {10, 0});
        OutdoorEdge* top = Connect(loop.graph, p, q, {});
        Connect(loop.graph, q, p, {});
        EdgeChainCursor round{p, nullptr, top, false, true, 1};
        // From q into the second edge (at its end, p, since it has no internal points), then through
        // p back into the first edge, which is visited.
        EXPECT_TRUE(round.Step()) << "into the second edge";
        EXPECT_FALSE(round.Step()) << "back at the visited first edge";
        EXPECT_EQ(round.edge, top);
    }

    TEST(OutdoorTilelessNodes, TwoVirtualLinksSplitIntoTwoLogicallyLinkedNodes)
    {
        EdgeTypeContent content;
        Rig rig(10, 10);
        OutdoorNode* n = AddNode(rig.graph, {100, 100});
        OutdoorEdge* right = Connect(rig.graph, n, AddNode(rig.graph, {200, 100}), GetEdgeType(L"e/virt.et"));
        OutdoorEdge* down = Connect(rig.graph, n, AddNode(rig.graph, {100, 200}), GetEdgeType(L"e/virt.et"));
        Utility::RandomState = 4;
        HandleTilelessVirtualNode(rig.generator, *n);
        EXPECT_EQ(Utility::RandomState, 4u) << "two links draw nothing";
        // The second link's end moves to a new node on the same spot; pairs (0, 1) and (1, 0).
        auto* twin = static_cast<OutdoorNode*>(down->first);
        ASSERT_NE(twin, n);
        EXPECT_EQ(right->first, n);
        EXPECT_EQ((Point{twin->x, twin->y}), (Point{100, 100}));
        ASSERT_EQ(rig.generator.logicalLinks.size(), 2u);
        EXPECT_EQ(rig.generator.logicalLinks[0].first, n);
        EXPECT_EQ(rig.generator.logicalLinks[0].second, twin);
        EXPECT_EQ(rig.generator.logicalLinks[1].first, twin);
        EXPECT_EQ(rig.generator.logicalLinks[1].second, n);
        EXPECT_EQ(n->logicalLinks, (std::array<std::int32_t, 2>{0, 1}));
        EXPECT_EQ(twin->logicalLinks, (std::array<std::int32_t, 2>{0, 1}));
        // A third logical link is one too many for either node.
        EXPECT_EQ(MessageOf([&] { AddLogicalLinkIndex(2, *n); }), L"Too many logical links for node at (100, 100)");
    }

    TEST(OutdoorTilelessNodes, ThreeVirtualLinksDrawOneWidthPerPair)
    {
        EdgeTypeContent content;
        // Links right, down and left, all virtual with widths 10 .. 20: one RandomBelow(11) per
        // adjacent pair, three in all; each end gets two virtual end points, one from each pair it
        // belongs to.
        Rig rig(10, 10);
        OutdoorNode* n = AddNode(rig.graph, {100, 100});
        std::vector<OutdoorEdge*> edges;
        for (const Point far : {Point{200, 100}, Point{100, 200}, Point{0, 100}})
        {
            edges.push_back(Connect(rig.graph, n, AddNode(rig.graph, far), GetEdgeType(L"e/virt.et")));
            edges.back()->minWidth = 10;
            edges.back()->maxWidth = 20;
        }
        const std::uint32_t after = StateAfter(6, [] {
            for (int i = 0; i < 3; ++i)
                Utility::RandomBelow(11);
        });
        Utility::RandomState = 6;
        HandleTilelessVirtualNode(rig.generator, *n);
        EXPECT_EQ(Utility::RandomState, after);
        for (const OutdoorEdge* edge : edges)
        {
            EXPECT_TRUE(edge->offMap[0]);
            EXPECT_NE(edge->virtualPoints[0], -1);
            EXPECT_NE(edge->virtualPoints[2], -1);
        }
        EXPECT_EQ(rig.generator.logicalLinks.size(), 3u);
        EXPECT_EQ(rig.graph.nodes.size(), 6u) << "split into one node per link";
    }

    TEST(OutdoorTilelessNodes, PointsAndRefusals)
    {
        EdgeTypeContent content;
        // Towards (10, 0) from (0, 0): width 5 is half the way; 20 is capped at 0.9 of it.
        EXPECT_EQ(PointTowards({0, 0}, {10, 0}, 5), (Point{5, 0}));
        EXPECT_EQ(PointTowards({0, 0}, {10, 0}, 20), (Point{9, 0}));
        EXPECT_EQ(MessageOf([] { PointTowards({3, 3}, {3, 3}, 5); }).rfind(L"Zero length", 0), 0u);

        Rig rig(10, 10);
        OutdoorNode* n = AddNode(rig.graph, {100, 100});
        OutdoorEdge* plain = Connect(rig.graph, n, AddNode(rig.graph, {200, 100}), GetEdgeType(L"e/road.et"));
        EXPECT_EQ(MessageOf([&] { HandleTilelessVirtualNode(rig.generator, *n); }), L"Unexpected number of edges on tile-less virtual node at (100, 100)");
        Connect(rig.graph, n, AddNode(rig.graph, {100, 200}), GetEdgeType(L"e/virt.et"));
        EXPECT_EQ(MessageOf([&] { HandleTilelessVirtualNode(rig.generator, *n); }), L"Trying to handle inappropriate tile-less virtual node at (100, 100)");
        OutdoorNode lone;
        EXPECT_EQ(MessageOf([&] { CreateLogicalLinks(rig.generator, lone); }), L"Trying to create inappropriate logical link!");

        // Virtual end points of one end: the first, then the second (oriented), then no more.
        StoreVirtualEndPoint(*plain, 0, {110, 90});
        EXPECT_EQ(MessageOf([&] { StoreVirtualEndPoint(*plain, 0, {110, 90}); }), L"Virtual-End-Points are identical!");
        // N (100, 100), Q (200, 100): side(P) = cross(N - Q, P - Q) = (-100)(P.y - 100). The first
        // point (110, 90) gives +1000, the second (110, 110) -1000: exactly one negative, and it is
        // not the first, so the pair stays.
        StoreVirtualEndPoint(*plain, 0, {110, 110});
        EXPECT_EQ((std::array<std::int32_t, 4>{plain->virtualPoints[0], plain->virtualPoints[1], plain->virtualPoints[2], plain->virtualPoints[3]}),
                  (std::array<std::int32_t, 4>{110, 90, 110, 110}));
        EXPECT_EQ(MessageOf([&] { StoreVirtualEndPoint(*plain, 0, {120, 100}); }), L"Corrupt V-End points!");

        // Trimming: from the first node, the last point within the radius and all before it go.
        OutdoorEdge* trimmed = Connect(rig.graph, AddNode(rig.graph, {0, 0}), AddNode(rig.graph, {200, 0}), {}, {{5, 0}, {30, 0}, {8, 0}, {100, 0}});
        TrimPointsNearNode(*trimmed, static_cast<OutdoorNode&>(*trimmed->first), 10);
        EXPECT_EQ(trimmed->points, (std::vector<Point>{{100, 0}}));
        // From the second node, the first point within the radius and all after it go.
        OutdoorEdge* back = Connect(rig.graph, AddNode(rig.graph, {0, 0}), AddNode(rig.graph, {100, 0}), {}, {{50, 0}, {95, 0}, {60, 0}});
        TrimPointsNearNode(*back, static_cast<OutdoorNode&>(*back->second), 10);
        EXPECT_EQ(back->points, (std::vector<Point>{{50, 0}}));
    }

    TEST(OutdoorVirtualEdges, AnEdgeAlreadySplitOrWithItsEndsDoneIsRefused)
    {
        EdgeTypeContent content;
        // A virtual edge A -> B between two nodes of two links each (no off-map ends, no draw),
        // marked as if an earlier pass had split it, or had done its virtual ends.
        const struct
        {
            bool split, endsDone;
            const wchar_t* message;
        } cases[] = {{true, false, L"Edge already split"}, {false, true, L"Corrupt v-end points"}};
        for (const auto& c : cases)
        {
            Rig rig(8, 8);
            OutdoorNode* a = AddNode(rig.graph, {50, 50});
            OutdoorNode* b = AddNode(rig.graph, {130, 50});
            OutdoorEdge* edge = Connect(rig.graph, a, b, GetEdgeType(L"e/virt.et"));
            Connect(rig.graph, a, AddNode(rig.graph, {50, 130}), GetEdgeType(L"e/road.et"));
            Connect(rig.graph, b, AddNode(rig.graph, {130, 130}), GetEdgeType(L"e/road.et"));
            edge->split = c.split;
            edge->vEndDone = c.endsDone;
            std::vector<OutdoorNode*> plain;
            Utility::RandomState = 3;
            EXPECT_EQ(MessageOf([&] { SplitVirtualEdges(rig.generator, plain); }), c.message);
            EXPECT_EQ(Utility::RandomState, 3u);
        }
    }

    TEST(OutdoorVirtualEdges, AChainBetweenTwoBorderEndsSplitsIntoTwoParallelEdges)
    {
        EdgeTypeContent content;
        // A 4 x 4 area; A (0, 46) on the left border, B (91, 46) on the right, one virtual edge A-B of
        // width 5 (minimum = maximum, so RandomBelow(1) draws nothing) through (46, 46).
        // Border points: A (column 0): P1 (0, 41), P2 (0, 51); B (column 3): P1 (91, 51), P2 (91, 41).
        // The chain starts at A (its end is off the map): M at P2 (0, 51), A moves to P1 (0, 41).
        // Edge types: the virtual type has distinct sides (its parts differ), chirality 0 and near
        // end 0: the edge takes the first part (road), its twin the second (wide). The far end B moves
        // to its P2 (91, 41) and the twin ends at a new node at P1 (91, 51). The internal point: M
        // = mid((0, 41), (0, 51)) = (0, 46), target the middle of B's border points (91, 46): the
        // fallback offset (0, -5) gives (46, 41) for the edge and (46, 51) for the twin.
        Rig rig(4, 4);
        OutdoorNode* a = AddNode(rig.graph, {0, 46});
        OutdoorNode* b = AddNode(rig.graph, {91, 46});
        OutdoorEdge* edge = Connect(rig.graph, a, b, GetEdgeType(L"e/virt.et"), {{46, 46}});
        edge->minWidth = edge->maxWidth = 5;
        std::vector<OutdoorNode*> plain{b};
        Utility::RandomState = 17;
        SplitVirtualEdges(rig.generator, plain);
        EXPECT_EQ(Utility::RandomState, 17u);
        ASSERT_EQ(rig.graph.edges.size(), 2u);
        ASSERT_EQ(rig.graph.nodes.size(), 4u);
        auto* twin = static_cast<OutdoorEdge*>(rig.graph.edges[1].get());
        EXPECT_EQ((Point{a->x, a->y}), (Point{0, 41}));
        EXPECT_EQ((Point{b->x, b->y}), (Point{91, 41}));
        EXPECT_EQ(edge->points, (std::vector<Point>{{46, 41}}));
        EXPECT_EQ((Point{twin->first->x, twin->first->y}), (Point{0, 51}));
        EXPECT_EQ((Point{twin->second->x, twin->second->y}), (Point{91, 51}));
        EXPECT_EQ(twin->points, (std::vector<Point>{{46, 51}}));
        EXPECT_EQ(edge->edgeType, GetEdgeType(L"e/road.et"));
        EXPECT_EQ(twin->edgeType, GetEdgeType(L"e/wide.et"));
        EXPECT_TRUE(edge->split && twin->split && edge->vEndDone);
        EXPECT_EQ(b->LinkCount(), 1) << "the twin left B for its own end node";
        EXPECT_EQ(plain, (std::vector<OutdoorNode*>{b, static_cast<OutdoorNode*>(twin->second)})) << "B's twin joins B's list";
        EXPECT_FALSE(b->hasVirtualLink) << "on the border";
    }

    TEST(OutdoorVirtualEdges, AChainEndingAtALogicallyLinkedNodeIsSplitAndMerged)
    {
        EdgeTypeContent content;
        // An 8 x 8 area. A (0, 50) on the left border -e1 (virtual, width 5)-> N (100, 50), whose end
        // points were stored by node tilisation: (100, 55) and (100, 45). N was split from X, on the
        // same spot, which keeps the road down to C (100, 150); logical link 0 is {N, X}.
        // Splitting: A's border points are (0, 45) and (0, 55) (RandomBelow(1) draws nothing). The
        // chain starts at A: its split node M stands at (0, 55), A moves to (0, 45); e1 takes the
        // first part (road), its twin T the second (wide). The far end N is off the map by its stored
        // points: N moves to the second, (100, 45), and T ends at a new node Z on the first,
        // (100, 55); Z takes N's logical link and registers as its twin: link 0 = {N, X, Z, -}.
        // Resolving: N (100, 45), X (100, 50), Z (100, 55) share no spot, so the link is impure with
        // P = N, Q = Z, S = X. X has one link, whose next point is C: C lies 95 from the segment X-Z
        // and 100 from X-N; 9025 is not above 10000, so Q is chosen: T moves from Z to X, X moves onto
        // Z's spot and Z is retired and removed.
        Rig rig(8, 8);
        OutdoorNode* a = AddNode(rig.graph, {0, 50});
        OutdoorNode* n = AddNode(rig.graph, {100, 50});
        OutdoorNode* x = AddNode(rig.graph, {100, 50});
        OutdoorNode* c = AddNode(rig.graph, {100, 150});
        OutdoorEdge* e1 = Connect(rig.graph, a, n, GetEdgeType(L"e/virt.et"));
        e1->minWidth = e1->maxWidth = 5;
        e1->offMap[1] = true;
        e1->virtualPoints = {-1, -1, -1, -1, 100, 55, 100, 45};
        OutdoorEdge* road = Connect(rig.graph, x, c, GetEdgeType(L"e/road.et"));
        n->logicalLinks = {0, -1};
        x->logicalLinks = {0, -1};
        rig.generator.logicalLinks = {{n, x, nullptr, nullptr}};
        std::vector<OutdoorNode*> plain;
        Utility::RandomState = 21;
        SplitVirtualEdges(rig.generator, plain);
        EXPECT_EQ(Utility::RandomState, 21u);
        ASSERT_EQ(rig.graph.edges.size(), 3u);
        auto* twin = static_cast<OutdoorEdge*>(rig.graph.edges[2].get());
        auto* m = static_cast<OutdoorNode*>(twin->first);
        auto* z = static_cast<OutdoorNode*>(twin->second);
        EXPECT_EQ((std::array<Point, 4>{Point{a->x, a->y}, Point{n->x, n->y}, Point{m->x, m->y}, Point{z->x, z->y}}),
                  (std::array<Point, 4>{Point{0, 45}, Point{100, 45}, Point{0, 55}, Point{100, 55}}));
        EXPECT_EQ(e1->edgeType, GetEdgeType(L"e/road.et"));
        EXPECT_EQ(twin->edgeType, GetEdgeType(L"e/wide.et"));
        const LogicalLink& link = rig.generator.logicalLinks[0];
        EXPECT_EQ((std::array<OutdoorNode*, 4>{link.first, link.second, link.firstTwin, link.secondTwin}), (std::array<OutdoorNode*, 4>{n, x, z, nullptr}));
        EXPECT_EQ(z->logicalLinks, (std::array<std::int32_t, 2>{0, -1}));

        ResolveLogicalLinks(rig.generator, plain);
        EXPECT_EQ(Utility::RandomState, 21u);
        EXPECT_EQ(twin->second, x);
        EXPECT_EQ((Point{x->x, x->y}), (Point{100, 55}));
        EXPECT_EQ(x->LinkCount(), 2);
        EXPECT_EQ(road->first, x);
        EXPECT_EQ(e1->second, n);
        EXPECT_EQ(rig.graph.nodes.size(), 5u) << "Z is removed";
        EXPECT_TRUE(rig.generator.logicalLinks.empty());
        EXPECT_TRUE(plain.empty());
    }

    TEST(OutdoorVirtualEdges, WidthsAreDrawnPerEndAndPerInternalPoint)
    {
        EdgeTypeContent content;
        // Widths 4 .. 6: one RandomBelow(3) per border end, then one per internal point.
        Rig rig(4, 4);
        OutdoorNode* a = AddNode(rig.graph, {0, 46});
        OutdoorNode* b = AddNode(rig.graph, {91, 46});
        OutdoorEdge* edge = Connect(rig.graph, a, b, GetEdgeType(L"e/virt.et"), {{30, 46}, {60, 46}});
        edge->minWidth = 4;
        edge->maxWidth = 6;
        std::vector<OutdoorNode*> plain;
        const std::uint32_t after = StateAfter(17, [] {
            for (int i = 0; i < 4; ++i)
                Utility::RandomBelow(3);
        });
        Utility::RandomState = 17;
        SplitVirtualEdges(rig.generator, plain);
        EXPECT_EQ(Utility::RandomState, after);

        // A zero width fails at its first draw.
        Rig zero(4, 4);
        OutdoorEdge* flat = Connect(zero.graph, AddNode(zero.graph, {0, 46}), AddNode(zero.graph, {91, 46}), GetEdgeType(L"e/virt.et"));
        flat->minWidth = flat->maxWidth = 0;
        EXPECT_EQ(MessageOf([&] { SplitVirtualEdges(zero.generator, plain); }), L"Virtual edge off map has zero width!");
        // ComputeVirtualPoints refuses equal points and a zero width.
        EXPECT_EQ(MessageOf([&] { ComputeVirtualPoints(zero.generator, {1, 1}, {1, 1}, {5, 5}, 3); }), L"Virtual points are the same!");
        EXPECT_EQ(MessageOf([&] { ComputeVirtualPoints(zero.generator, {1, 1}, {2, 2}, {5, 5}, 0); }), L"Virtual edge has zero width!");
        // A plain edge cannot be split.
        Rig plainRig(4, 4);
        OutdoorNode* start = AddNode(plainRig.graph, {30, 30});
        OutdoorEdge* road = Connect(plainRig.graph, start, AddNode(plainRig.graph, {60, 30}), GetEdgeType(L"e/road.et"));
        EXPECT_EQ(MessageOf([&] { SplitEdgeChain(plainRig.generator, road, start, plain); }), L"Trying to split non-virtual edge!");
    }

    // A 1 x 1 room whose only cell is plain ground.
    const wchar_t* const PlainRoom = L"version 22\r\n0\r\n5 5 1\r\n1 1\r\n\"\" 0 0\r\n"
                                     L"k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n"
                                     L"0 0 0 0 0 0 0 0\r\n0 0 0 0 0 0 0 0 0 0\r\nn\r\n0\r\n0\r\n0\r\n";

    TEST(OutdoorNodeRooms, APlainRoomStampsNoTileButIsRecorded)
    {
        ScopedContent content({Text(L"r/plain.arm", PlainRoom)});
        Rig rig(4, 4);
        const RoomHandle room = GetRoomFile(L"r/plain.arm");
        OutdoorNode* node = AddNode(rig.graph, {30, 30});
        node->height = 3;
        EXPECT_EQ(MessageOf([&] { StampNodeRoom(rig.view, rig.tileSet, rig.graph, 1, 1, room, 0, nullptr); }), L"Came-from node is null!");
        EXPECT_TRUE(rig.graph.placedRooms.empty());
        Utility::RandomState = 12;
        rig.map.SetStrict(false);
        StampNodeRoom(rig.view, rig.tileSet, rig.graph, 1, 2, room, 2, node);
        EXPECT_EQ(Utility::RandomState, 12u) << "no keyed cell, no draw";
        EXPECT_EQ(rig.map.GetCell(1, 2).piece, nullptr);
        EXPECT_TRUE(rig.map.IsStrict()) << "the strict flag is set on afterwards";
        ASSERT_EQ(rig.graph.placedRooms.size(), 1u);
        const PlacedRoom& placed = rig.graph.placedRooms[0];
        EXPECT_EQ((Point{placed.x, placed.y}), (Point{1, 2}));
        EXPECT_EQ(placed.rotation, 2);
        EXPECT_EQ(placed.node, node);
        EXPECT_EQ(placed.heightLevel, 3);
        // Rotation 2 puts a 2 x 2 room's cell (0, 0) on (x + 1, y + 1).
        EXPECT_EQ(RotateRoomCell(2, 0, 0, 2, 2), (Point{1, 1}));
    }

    // 1 x 1 tiles with the tag and ground type given, entered at rotation 0 only.
    Fixtures::PackEntry TaggedTile(const std::wstring& path, const std::wstring& tag, const std::wstring& ground)
    {
        Fixtures::TileFile tile;
        tile.tag = tag;
        tile.name = path;
        tile.groundTypes = {ground, ground, ground, ground};
        tile.cornerGroundTypes = {ground, ground, ground, ground};
        return {path, Fixtures::WriteTileFile(tile)};
    }

    TEST(OutdoorNodeRooms, KeyedCellsDrawInColumnOrderAndAConflictLeavesTheFlagCleared)
    {
        // A 2 x 2 room of grass: (0, 0) plain, (1, 0) feature "a", (0, 1) feature "b", (1, 1)
        // feature "c". Each of "a" and "b" has two tiles (one entry each, total 2: one draw); "c"
        // has none, so its cell stays empty without a draw. Column-major order of the unrotated room
        // visits (0, 1) before (1, 0): the first draw picks b's tile, the second a's. The seed draws
        // 0 then 1: b1 at (0, 1) and a2 at (1, 0) (row order would give a1 and b2).
        ScopedContent content({Text(L"g/g.gt", L"g 1 1 1 0 0\r\n"), Text(L"g/h.gt", L"h 1 1 1 0 0\r\n"), TaggedTile(L"t/a1.tdt", L"a", L"g/g.gt"),
                               TaggedTile(L"t/a2.tdt", L"a", L"g/g.gt"), TaggedTile(L"t/b1.tdt", L"b", L"g/g.gt"), TaggedTile(L"t/b2.tdt", L"b", L"g/g.gt"),
                               Text(L"t/set.tsf", L"\"t/a1.tdt\" I\r\n\"t/a2.tdt\" I\r\n\"t/b1.tdt\" I\r\n\"t/b2.tdt\" I\r\n"),
                               Text(L"r/room.arm", L"version 22\r\n4 \"g/g.gt\" \"a\" \"b\" \"c\"\r\n5 5 1\r\n1 1\r\n\"\" 0 0\r\n"
                                                   L"k 2 2 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 0 0 0 0 0 0\r\n0 0 0 0 0 0 0 0\r\n0 0 0 0 0 0 0 0 0 0\r\n"
                                                   L"k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 0 0 0 0 0 0\r\n"
                                                   L"k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 0 0 0 0 2 0\r\n"
                                                   L"k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 0 0 0 0 3 0\r\n"
                                                   L"k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 0 0 0 0 4 0\r\n0\r\n0\r\n0\r\n")});
        Rig rig(4, 4);
        rig.tileSet.Load(L"t/set.tsf");
        const RoomHandle room = GetRoomFile(L"r/room.arm");
        OutdoorNode* node = AddNode(rig.graph, {30, 30});
        const std::uint32_t seed = TerrainTest::SeedWhere([] { return Utility::RandomBelow(2) == 0 && Utility::RandomBelow(2) == 1; });
        ASSERT_NE(seed, 0u);
        Utility::RandomState = seed;
        StampNodeRoom(rig.view, rig.tileSet, rig.graph, 1, 1, room, 0, node);
        EXPECT_EQ(Utility::RandomState, StateAfter(seed, [] {
                      Utility::RandomBelow(2);
                      Utility::RandomBelow(2);
                  }));
        const auto tileAt = [&](std::int32_t x, std::int32_t y) {
            const Terrain::TileMap::Cell& cell = rig.map.GetCell(x, y);
            return cell.piece == nullptr ? std::wstring(L"-") : cell.tile->Path();
        };
        EXPECT_EQ(tileAt(1, 1), L"-");
        EXPECT_EQ(tileAt(2, 1), L"t/a2.tdt");
        EXPECT_EQ(tileAt(1, 2), L"t/b1.tdt");
        EXPECT_EQ(tileAt(2, 2), L"-") << "a feature without tiles";
        EXPECT_TRUE(rig.map.IsStrict());
        ASSERT_EQ(rig.graph.placedRooms.size(), 1u);

        // A corner that the stamp must write is locked with another ground type: the tile map's
        // refusal propagates out of the stamp, the room is not recorded, and the strict flag,
        // cleared for the stamping, stays cleared.
        rig.map.SetCornerGroundType(3, 2, GetGroundType(L"g/h.gt"), true);
        rig.map.LockSetCorners(true);
        EXPECT_EQ(MessageOf([&] { StampNodeRoom(rig.view, rig.tileSet, rig.graph, 1, 1, room, 0, node); }), L"Mismatching ground types at (3, 2)");
        EXPECT_FALSE(rig.map.IsStrict());
        EXPECT_EQ(rig.graph.placedRooms.size(), 1u);
    }

    TEST(OutdoorEdgeTiles, ASpawnerTileDrawnWithRotationSixIsPlacedWithTwo)
    {
        // An edge type named "WildcardEdge" (centred) lets a spawner tile carry the edge. The one
        // tile of the set has the edge on its left and right sides and is listed for FR180
        // (rotation 6) only; mirrored and turned, its edges stay left and right at the middle. The
        // straight path (0, 0), (1, 0), (2, 0) asks for that key at (1, 0): one entry, no draw, and
        // the spawner tile goes down unmirrored, with rotation 6 mod 4 = 2.
        Fixtures::TileFile file;
        file.tag = L"";
        file.name = L"spawn";
        file.edgeTypes = {L"", L"e/wild.et", L"", L"e/wild.et"};
        file.firstOffsets = {Fixtures::NoOffset, 1, Fixtures::NoOffset, 1};
        ScopedContent content({Text(L"e/wild.et", L"WildcardEdge wildcard wildcard 0 1 1\r\n"), {L"t/spawn.tdt", Fixtures::WriteTileFile(file)},
                               Text(L"t/set.tsf", L"\"t/spawn.tdt\" FR180\r\n"),
                               {L"t/spawn.tmd", Fixtures::WriteTileObjectList(3, {{1, 1, 0, 0, L"MonsterSpawner", L"x.fmt", L"Metadata/Spawner"}})},
                               {L"t/x.ao", ""}});
        const Terrain::TileDataHandle spawner = Terrain::GetTileData(L"t/spawn.tdt");
        spawner->objectList = Terrain::ReadTileObjectList(L"t/spawn.tmd", L"t/", L"");
        ASSERT_TRUE(IsSpawnerTile(spawner));
        Rig rig(3, 1);
        rig.tileSet.Load(L"t/set.tsf");
        OutdoorEdge* edge = Connect(rig.graph, AddNode(rig.graph, {10, 10}), AddNode(rig.graph, {56, 10}), GetEdgeType(L"e/wild.et"));
        PathInfo path;
        path.edge = edge;
        path.cellPath = {{0, 0}, {1, 0}, {2, 0}};
        EdgeCellList cells;
        Utility::RandomState = 77;
        PlacePath(rig.view, rig.tileSet, nullptr, cells, path);
        EXPECT_EQ(Utility::RandomState, 77u);
        ASSERT_NE(rig.map.GetCell(1, 0).piece, nullptr);
        EXPECT_EQ(rig.map.GetCell(1, 0).tile.Get(), spawner.Get());
        EXPECT_EQ(rig.map.GetCell(1, 0).rotation, 2);
    }

    TEST(OutdoorEdgeTiles, APathThatTurnsBackOrLeavesTheMapEndsTheAttempt)
    {
        // The sample road on a 4 x 1 area. (1, 0) between (0, 0) and (0, 0) again enters and leaves
        // by its left side; (-1, 0) between (-2, 0) and (0, 0) is a straight piece, found in the
        // tile set, but its cell lies off the map, so no tile lands there.
        TerrainTest::ScopedContent content(Fixtures::SampleTerrainFiles());
        const struct
        {
            std::vector<Point> cells;
            const wchar_t* message;
        } cases[] = {
            {{{0, 0}, {1, 0}, {0, 0}}, L"Edge tilization failure: side indices are equal!?"},
            {{{-2, 0}, {-1, 0}, {0, 0}}, L"Could not place tile!"},
        };
        for (const auto& c : cases)
        {
            Rig rig(4, 1);
            rig.tileSet.Load(L"Metadata/Terrain/Sample/outdoor.tsf");
            PathInfo path;
            path.edge = Connect(rig.graph, AddNode(rig.graph, {10, 10}), AddNode(rig.graph, {56, 10}), GetEdgeType(L"Metadata/Terrain/Sample/road.et"));
            path.cellPath = c.cells;
            EdgeCellList cells;
            EXPECT_EQ(MessageOf([&] { PlacePath(rig.view, rig.tileSet, nullptr, cells, path); }), c.message);
        }
    }

    TEST(NodeTileRelaxation, ABatchIsPushedApartAndFollowsItsNodes)
    {
        EdgeTypeContent content;
        // An 8 x 8 area (184 sub-tiles). Node N (69, 69) with a road to F (160, 69) on its right side;
        // its 2 x 2 tile at cells (2, 2) with a right margin of 1: rectangle [46, 115) x [46, 92).
        // First step: N takes the border force of its own rectangle: forces on (183, 69) = (13, 0),
        // (0, 69) = (-18, 0), (80, 0) = (0, -13), (80, 183) = (0, 6); minus their sum: (5, 7).
        // F (right of the rectangle): right(160) = 93 * 34 / 172 = 18. The placement follows N's
        // new cell (3, 3): (3 - 1, 3 - 1) = (2, 2).
        Rig rig(8, 8);
        rig.graph.resolutionX = rig.graph.resolutionY = 184;
        OutdoorNode* n = AddNode(rig.graph, {69, 69});
        OutdoorNode* f = AddNode(rig.graph, {160, 69});
        Connect(rig.graph, n, f, GetEdgeType(L"e/road.et"));
        NodeTilePlacement placement;
        placement.key.width = placement.key.height = 2;
        placement.key.edgeTypes[1] = GetEdgeType(L"e/road.et");
        placement.x = placement.y = 2;
        placement.node = n;
        placement.sides = {1, 4, 4, 4};
        std::vector<NodeTilePlacement> batch{placement};
        RelaxPlacements(rig.generator, batch, true);
        EXPECT_EQ((Point{n->x, n->y}), (Point{74, 76}));
        EXPECT_EQ((Point{f->x, f->y}), (Point{178, 69}));
        EXPECT_EQ((Point{batch[0].x, batch[0].y}), (Point{2, 2}));
        // In the second step dead ends neither push themselves nor move.
        RelaxPlacements(rig.generator, batch, false);
        EXPECT_EQ((Point{n->x, n->y}), (Point{74, 76}));
        EXPECT_EQ((Point{f->x, f->y}), (Point{178, 69}));
    }

    TEST(NodeTilePlacement, PlacedAtTheNodeOrOnTheSpiralAndTheNodeSplitAtItsEdgePoints)
    {
        EdgeTypeContent content;
        // A 1 x 1 tile with a road on its right side (first offset 1: the middle third of the cell):
        // placed at (2, 2), the link leaves along (1, 0) from the edge point (22, 11) of the tile,
        // that is (68, 57), where the node now stands.
        Rig rig(4, 4);
        auto tile = TerrainTest::MakeTile(1, 1);
        tile->key.edgeTypes[1] = GetEdgeType(L"e/road.et");
        tile->key.firstEdgeOffsets[1] = 1;
        OutdoorNode* n = AddNode(rig.graph, {50, 50});
        OutdoorEdge* road = Connect(rig.graph, n, AddNode(rig.graph, {90, 50}), GetEdgeType(L"e/road.et"), {{52, 52}, {80, 50}});
        NodeTilePlacement p;
        p.resource = tile->Path();
        p.key = tile->key;
        p.x = p.y = 2;
        p.node = n;
        p.sides = {1, 4, 4, 4};
        PlaceNodeTile(rig.generator, p);
        EXPECT_EQ(rig.map.GetCell(2, 2).tile, tile);
        EXPECT_EQ((Point{n->x, n->y}), (Point{68, 57}));
        EXPECT_TRUE(n->tiled);
        EXPECT_EQ((std::array<std::int32_t, 2>{road->endDirections[0], road->endDirections[1]}), (std::array<std::int32_t, 2>{1, 0}));
        EXPECT_EQ(road->points, (std::vector<Point>{{80, 50}})) << "the leading point inside the tile is trimmed";

        // (2, 2) and the cell right of it taken: the first spiral's first probe, one cell up, fits.
        OutdoorNode* m = AddNode(rig.graph, {50, 50});
        Connect(rig.graph, m, AddNode(rig.graph, {90, 20}), GetEdgeType(L"e/road.et"));
        NodeTilePlacement q = p;
        q.node = m;
        PlaceNodeTile(rig.generator, q);
        EXPECT_EQ((Point{q.x, q.y}), (Point{2, 1}));

        // A full map leaves no spot.
        Rig full(2, 1);
        full.map.PlaceTile(0, 0, TerrainTest::MakeTile(2, 1), 0, 0);
        OutdoorNode* lost = AddNode(full.graph, {10, 10});
        NodeTilePlacement r;
        r.resource = tile->Path();
        r.key = TerrainTest::MakeTile(1, 1)->key;
        r.node = lost;
        EXPECT_EQ(MessageOf([&] { PlaceNodeTile(full.generator, r); }), L"Overlapping node tiles at (0, 0)");
    }

    TEST(OutdoorEdgeTiles, LayingOrderSidesAndOffsets)
    {
        // n tiled-end edges draw n - 1 numbers (the last RandomBelow(1) draws nothing); split edges
        // then move to the front, each group in its shuffled order.
        Rig rig(4, 4);
        std::vector<OutdoorEdge*> edges;
        for (int i = 0; i < 4; ++i)
            edges.push_back(Connect(rig.graph, AddNode(rig.graph, {i, 0}), AddNode(rig.graph, {i, 1}), {}));
        edges[1]->split = edges[3]->split = true;
        std::vector<EdgeStart> order;
        for (OutdoorEdge* e : edges)
            order.emplace_back(e, 0);
        std::vector<EdgeStart> expected = order;
        const std::uint32_t after = StateAfter(9, [&] {
            for (std::size_t i = 0; i < 4; ++i)
            {
                const std::size_t j = i + Utility::RandomBelow(static_cast<std::uint32_t>(4 - i));
                std::swap(expected[i], expected[j]);
            }
        });
        std::vector<EdgeStart> split;
        std::vector<EdgeStart> whole;
        for (const EdgeStart& e : expected)
            (e.first->split ? split : whole).push_back(e);
        split.insert(split.end(), whole.begin(), whole.end());
        Utility::RandomState = 9;
        OrderTiledEndEdges(order);
        EXPECT_EQ(order, split);
        EXPECT_EQ(Utility::RandomState, after);
        EXPECT_EQ(Utility::RandomState, StateAfter(9, [] {
                      Utility::RandomBelow(4);
                      Utility::RandomBelow(3);
                      Utility::RandomBelow(2);
                  }));

        // Side offsets: 1, 4, 7 for size 3 (bound 11.5), 0, 1, 2 for size 1 (bound 3.8333); sides 2
        // and 3 count the other way.
        const struct
        {
            std::int32_t side;
            Utility::FloatPoint d;
            std::int32_t size, offset;
        } offsets[] = {
            {0, {-12.0f, 0.0f}, 3, 1}, {0, {11.5f, 0.0f}, 3, 4}, {0, {11.6f, 0.0f}, 3, 7}, {1, {0.0f, -11.5f}, 3, 4},
            {2, {-12.0f, 0.0f}, 3, 7}, {3, {0.0f, 12.0f}, 3, 1}, {0, {-3.9f, 0.0f}, 1, 0}, {1, {0.0f, 3.8f}, 1, 1},
            {1, {0.0f, 3.9f}, 1, 2},   {2, {3.9f, 0.0f}, 1, 0},
        };
        for (const auto& c : offsets)
            EXPECT_EQ(SideOffset(c.side, c.d, c.size), c.offset) << c.side << " " << c.d.x << "," << c.d.y << " size " << c.size;

        // Sides between blocks of 1; blocks that do not touch are refused.
        EXPECT_EQ(FindSide(rig.view, {1, 1}, {2, 1}, 1), 1);
        EXPECT_EQ(FindSide(rig.view, {1, 1}, {1, 2}, 1), 2);
        EXPECT_EQ(FindSide(rig.view, {1, 1}, {1, 0}, 1), 0);
        EXPECT_EQ(FindSide(rig.view, {1, 1}, {0, 1}, 1), 3);
        EXPECT_EQ(MessageOf([&] { FindSide(rig.view, {0, 0}, {2, 2}, 1); }), L"Cannot find side: tiles are not adjacent (0, 0) & (2, 2)");
    }

    TEST(OutdoorEdgeTiles, SmoothedOffsetsOfAStraightPath)
    {
        // Twelve blocks of 1 in a row: points (x + 0.5) 23. Inside the path the ten-point window is
        // evenly spaced and symmetric about the step, so the offset is 0. The first step's window is
        // 11.5 five times, then 34.5, 57.5, 80.5, 103.5: the curve at one half is
        // 11.5 + 23 (126 + 2 * 84 + 3 * 36 + 4 * 9 + 5) / 512 = 31.400390625, less the step's middle 23.
        std::vector<Point> path;
        for (std::int32_t x = 0; x < 12; ++x)
            path.push_back({x, 3});
        const auto offsets = SmoothOffsets(path, 1, false);
        ASSERT_EQ(offsets.size(), 11u);
        EXPECT_EQ(offsets[5], (Utility::FloatPoint{0.0f, 0.0f}));
        EXPECT_EQ(offsets[0], (Utility::FloatPoint{8.400390625f, 0.0f}));
        EXPECT_EQ(offsets[10], (Utility::FloatPoint{-8.400390625f, 0.0f}));
        EXPECT_EQ(SmoothOffsets(path, 1, true).size(), 12u) << "a loop has a step per entry";
    }

    TEST(OutdoorNodeTilisation, NodesAreSortedIntoListsAndRefusedWithoutTiles)
    {
        EdgeTypeContent content;
        // A 6 x 6 area. S: typed (special). D: no links, described. B: a dead end in column 0 (a
        // border dead end: plain). V: a dead end inside on a virtual edge (virtual). T: two links
        // of the same type (no list). P: three plain links (plain).
        Rig rig(6, 6);
        const EdgeTypeHandle road = GetEdgeType(L"e/road.et");
        OutdoorNode* s = AddNode(rig.graph, {60, 60});
        s->type = L"Shrine";
        OutdoorNode* d = AddNode(rig.graph, {100, 100});
        d->descriptions = {L"signpost"};
        OutdoorNode* p = AddNode(rig.graph, {69, 69});
        OutdoorNode* b = AddNode(rig.graph, {10, 69});
        Connect(rig.graph, b, p, road);
        OutdoorNode* t = AddNode(rig.graph, {69, 100});
        Connect(rig.graph, p, t, road);
        Connect(rig.graph, t, AddNode(rig.graph, {80, 92}), road);
        OutdoorNode* v = AddNode(rig.graph, {69, 40});
        Connect(rig.graph, p, v, GetEdgeType(L"e/virt.et"));
        NodeTiliser tiliser(rig.generator);
        EXPECT_EQ(tiliser.specialNodes, (std::vector<OutdoorNode*>{s}));
        EXPECT_EQ(tiliser.describedNodes, (std::vector<OutdoorNode*>{d}));
        EXPECT_EQ(tiliser.plainNodes, (std::vector<OutdoorNode*>{b})) << "P has a virtual link";
        EXPECT_EQ(tiliser.virtualNodes, (std::vector<OutdoorNode*>{p, v}));
        EXPECT_TRUE(p->hasVirtualLink);
        EXPECT_TRUE(tiliser.IsBorderDeadEnd(*b));
        EXPECT_FALSE(tiliser.IsBorderDeadEnd(*v)) << "row 1 lies beyond the road's size of 1 from the border";

        // An empty tile set: the special node has no tile.
        EXPECT_EQ(MessageOf([&] { tiliser.TileFirst(); }), L"Could not tilise special node at (60, 60) with type \"Shrine\"");
        tiliser.specialNodes.clear();
        Utility::RandomState = 2;
        tiliser.TileFirst();
        EXPECT_EQ(tiliser.pendingNodes, (std::vector<OutdoorNode*>{p, v})) << "virtual nodes without a tile wait";
        EXPECT_EQ(Utility::RandomState, 2u) << "no candidate, no draw";

        // The border dead end moves off the map along its border, its link told to leave along +x.
        auto* bEdge = static_cast<OutdoorEdge*>(b->links[0]);
        tiliser.TileSecond();
        EXPECT_EQ((Point{b->x, b->y}), (Point{-1, 69}));
        EXPECT_EQ(bEdge->endDirections[0], 1);
        EXPECT_TRUE(b->tiled);
        tiliser.plainNodes = {p};
        EXPECT_EQ(MessageOf([&] { tiliser.TileSecond(); }), L"Failed to place non-virtual node at (69, 69)");
        tiliser.TileLast();
        EXPECT_EQ(rig.map.GetCell(4, 4).piece, nullptr) << "a described node without a tile is left alone";
    }

    TEST(OutdoorRoads, ACoarsePathDropsItsLoopAndIsLaidBlockByBlock)
    {
        EdgeTypeContent content;
        // A 6 x 1 area; a road from A (10, 10) over (40, 10), (70, 10), (100, 10), (72, 14) to the
        // dead end B (130, 10). The first two points are kept as they are; from the third on each
        // point's block key is recorded: (70, 10) -> (3, 0), (100, 10) -> (4, 0); (72, 14) comes
        // back to (3, 0), so (100, 10) and its key are dropped and (72, 14) is not kept. The walk
        // ends at B: coarse points A, (40, 10), (70, 10), B, three forward segments.
        Rig rig(6, 1);
        OutdoorNode* a = AddNode(rig.graph, {10, 10});
        OutdoorNode* b = AddNode(rig.graph, {130, 10});
        OutdoorEdge* edge = Connect(rig.graph, a, b, GetEdgeType(L"e/road.et"), {{40, 10}, {70, 10}, {100, 10}, {72, 14}});
        PathInfo path = BuildPathInfo(*edge, 0, b, 6, 1);
        EXPECT_EQ(path.coarsePoints, (std::vector<Point>{{10, 10}, {40, 10}, {70, 10}, {130, 10}}));
        EXPECT_EQ(path.segmentBits, (std::vector<bool>{false, false, false}));
        EXPECT_EQ(path.loop, 0);
        EXPECT_TRUE(edge->visited);
        EXPECT_EQ(path.entryBlock, (Point{-1, -1}));

        // Laying: the start block (0, 0), then one search from the candidate (70, 10) in block 3
        // back to the goal block 1 (no noise for a road: step cost (1 + 1) x 100): its chain 1, 2, 3
        // is appended and reserved (wear 80); segment 2 is then softened (block 3 loses 20) and is
        // the last segment, and B's block (5, 0) closes the path. Two draws below 16384.
        RoadGrid grid(rig.view);
        const std::uint32_t after = StateAfter(40, [] {
            Utility::RandomBelow(16384);
            Utility::RandomBelow(16384);
        });
        Utility::RandomState = 40;
        ASSERT_TRUE(LayPath(grid, path));
        EXPECT_EQ(path.cellPath, (std::vector<Point>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}}));
        EXPECT_EQ(Utility::RandomState, after);
        EXPECT_EQ(Wear(grid), (std::vector<std::int32_t>{0, 80, 80, 60, 0, 0}));

        // A path of fewer than two points cannot be laid.
        PathInfo empty;
        empty.edge = edge;
        EXPECT_FALSE(LayPath(grid, empty));
        // First and last point one sub-tile apart: nothing to lay.
        Rig near(6, 1);
        OutdoorNode* c = AddNode(near.graph, {10, 10});
        OutdoorEdge* stub = Connect(near.graph, c, AddNode(near.graph, {11, 10}), GetEdgeType(L"e/road.et"));
        EXPECT_TRUE(BuildPathInfo(*stub, 0, nullptr, 6, 1).coarsePoints.empty());
    }

    TEST(OutdoorRoads, ShortPathsBetweenTheirEnds)
    {
        EdgeTypeContent content;
        // A 6 x 1 area, a road from A (10, 10) in block 0 to B (130, 10) in block 5 with the given
        // internal points; the coarse points are A, the points, B.
        // - No point between the ends: nothing to search from. The path is laid as its two end
        //   blocks, without a draw (it used to fail, so every such edge ended its attempt).
        // - One point C in block 2: the only candidate range is empty, and the search still compares
        //   the point after it (B, block 5) with the goal C (block 2), draws its two weights, finds
        //   no seed and fails; the path fails with it.
        // - One point C (120, 5) in B's block: that comparison succeeds at once, before any draw; the
        //   trace appends C's block and the end block, being the same, is not appended again.
        const std::uint32_t twoDraws = StateAfter(40, [] {
            Utility::RandomBelow(16384);
            Utility::RandomBelow(16384);
        });
        const struct
        {
            std::vector<Point> points;
            bool laid;
            std::vector<Point> cells;
            std::uint32_t stateAfter;
        } cases[] = {
            {{}, true, {{0, 0}, {5, 0}}, 40u},
            {{{50, 10}}, false, {}, twoDraws},
            {{{120, 5}}, true, {{0, 0}, {5, 0}}, 40u},
        };
        for (const auto& c : cases)
        {
            Rig rig(6, 1);
            OutdoorNode* a = AddNode(rig.graph, {10, 10});
            OutdoorNode* b = AddNode(rig.graph, {130, 10});
            OutdoorEdge* edge = Connect(rig.graph, a, b, GetEdgeType(L"e/road.et"), c.points);
            PathInfo path = BuildPathInfo(*edge, 0, b, 6, 1);
            ASSERT_EQ(path.coarsePoints.size(), c.points.size() + 2);
            RoadGrid grid(rig.view);
            Utility::RandomState = 40;
            EXPECT_EQ(LayPath(grid, path), c.laid) << c.points.size() << " points";
            EXPECT_EQ(path.cellPath, c.cells);
            EXPECT_EQ(Utility::RandomState, c.stateAfter);
        }
    }

    // Arbitrary site sets, duplicates and lines among them: the sweep keeps every output inside the
    // unit square and every site index valid, and the sanitizers see no fault.
    TEST(VoronoiDiagrams, ArbitrarySitesStayInsideTheBox)
    {
        std::mt19937 random(7);
        VoronoiDiagram diagram;
        for (int round = 0; round < 300; ++round)
        {
            const auto n = static_cast<std::size_t>(random() % 40);
            std::vector<float> x(n);
            std::vector<float> y(n);
            for (std::size_t i = 0; i < n; ++i)
            {
                // Coarse grids give duplicates and collinear runs.
                const std::uint32_t grid = round % 3 == 0 ? 4u : 1024u;
                x[i] = static_cast<float>(random() % (grid + 1)) / static_cast<float>(grid);
                y[i] = static_cast<float>(random() % (grid + 1)) / static_cast<float>(grid);
            }
            ASSERT_TRUE(diagram.Generate(x.data(), y.data(), n));
            for (const VoronoiDiagram::Edge& e : diagram.GetEdges())
            {
                for (const float v : {e.x1, e.y1, e.x2, e.y2})
                    ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << round;
                ASSERT_LT(static_cast<std::size_t>(e.site1), n);
                ASSERT_LT(static_cast<std::size_t>(e.site2), n);
            }
            for (const Utility::FloatPoint& v : diagram.GetVertices())
                ASSERT_TRUE(v.x >= -0.001f && v.x <= 1.001f && v.y >= -0.001f && v.y <= 1.001f) << round;
        }
    }

    // Random small graphs through the regions and the perturbation: they either succeed or end the
    // attempt with one of the two terrain errors, never a fault; positions stay inside the area.
    TEST(VoronoiPerturbation, RandomGraphsEndCleanly)
    {
        std::mt19937 random(11);
        int succeeded = 0;
        for (int round = 0; round < 150; ++round)
        {
            const auto w = static_cast<std::uint32_t>(4 + random() % 5);
            const auto h = static_cast<std::uint32_t>(4 + random() % 5);
            Rig rig(w, h);
            rig.graph.resolutionX = w * 23;
            rig.graph.resolutionY = h * 23;
            const auto inside = [&](std::uint32_t size) { return static_cast<std::int32_t>(1 + random() % (size * 23 - 2)); };
            const int nodes = 2 + static_cast<int>(random() % 6);
            for (int i = 0; i < nodes; ++i)
                AddNode(rig.graph, {inside(w), inside(h)});
            for (int i = 0; i < nodes; ++i)
            {
                GraphNode* a = rig.graph.nodes[random() % rig.graph.nodes.size()].get();
                GraphNode* b = rig.graph.nodes[random() % rig.graph.nodes.size()].get();
                if (a == b || a->FirstEmptySlot() < 0 || b->FirstEmptySlot() < 0)
                    continue;
                std::vector<Point> points;
                for (std::uint32_t k = random() % 3; k > 0; --k)
                    points.push_back({inside(w), inside(h)});
                Connect(rig.graph, a, b, {}, points);
            }
            try
            {
                VoronoiRegions regions(rig.generator);
                regions.Perturb();
                ++succeeded;
            }
            catch (const CriticalTerrainGenerationError&)
            {
            }
            catch (const TerrainGenerationFailure&)
            {
            }
        }
        RecordProperty("succeeded", succeeded);
        EXPECT_GT(succeeded, 0);
    }

    TEST(OutdoorEdgeTiles, KeysOfAStraightAndATurningPath)
    {
        // A bank edge type: grass on its first side, rock on its second, height step 2, size 1.
        ScopedContent content({Text(L"g/grass.gt", L"grass"), Text(L"g/rock.gt", L"rock"), Text(L"e/bank.et", L"Bank g/grass.gt g/rock.gt 2 1 0\r\n")});
        const auto grass = Terrain::GetGroundType(L"g/grass.gt");
        const auto rock = Terrain::GetGroundType(L"g/rock.gt");
        {
            // Straight, (0, 0) (1, 0) (2, 0): entry 1 enters by side 3, leaves by side 1. The smoothed
            // displacements (+-5.84, 0) have no y part: both offsets are the middle third, 1. Corners:
            // side 3 (flag 0, chirality 0) gives corner 3 grass and corner 0 rock (byte 2); side 1
            // (flag 1) is swapped: corner 2 grass, corner 1 rock (byte 2). No corner is missing.
            Rig rig(3, 1);
            OutdoorEdge* edge = Connect(rig.graph, AddNode(rig.graph, {10, 10}), AddNode(rig.graph, {60, 10}), GetEdgeType(L"e/bank.et"));
            PathInfo path;
            path.edge = edge;
            path.cellPath = {{0, 0}, {1, 0}, {2, 0}};
            const Terrain::TileKey key = MakeEdgeTileKey(rig.view, path, 1, SmoothOffsets(path.cellPath, 1, false));
            EXPECT_EQ(key.edgeTypes, (std::array<EdgeTypeHandle, 4>{EdgeTypeHandle{}, GetEdgeType(L"e/bank.et"), EdgeTypeHandle{}, GetEdgeType(L"e/bank.et")}));
            EXPECT_EQ(key.firstEdgeOffsets, (std::array<std::uint32_t, 4>{3, 1, 3, 1}));
            EXPECT_EQ(key.groundTypes, (std::array<Terrain::GroundTypeHandle, 4>{{rock, rock, grass, grass}}));
            EXPECT_EQ(key.cornerBytes, (std::array<std::uint8_t, 4>{2, 2, 0, 0}));
            EXPECT_EQ(key.width, 1);
            // No tile in the tile set for it.
            TileSet empty;
            EdgeCellList cells;
            EXPECT_EQ(MessageOf([&] { PlacePath(rig.view, empty, nullptr, cells, path); }), L"Could not find matching edge tiles");
        }
        {
            // Turning, (0, 1) (1, 1) (1, 0): in by side 3, out by side 0. D[0] = (0, -5.84): side 3
            // reads y below -3.83, offset 2; D[1] = (-5.84, 0): side 0 reads x below -3.83, offset 0.
            // Side 3 gives corner 3 grass, corner 0 rock; side 0 (swapped) corner 1 grass, corner 0
            // rock. The missing corner of (3, 0) is 2, copied from corner 3: grass, byte 0.
            Rig rig(2, 2);
            OutdoorEdge* edge = Connect(rig.graph, AddNode(rig.graph, {10, 30}), AddNode(rig.graph, {30, 10}), GetEdgeType(L"e/bank.et"));
            PathInfo path;
            path.edge = edge;
            path.cellPath = {{0, 1}, {1, 1}, {1, 0}};
            const Terrain::TileKey key = MakeEdgeTileKey(rig.view, path, 1, SmoothOffsets(path.cellPath, 1, false));
            EXPECT_EQ(key.firstEdgeOffsets, (std::array<std::uint32_t, 4>{0, 3, 3, 2}));
            EXPECT_EQ(key.groundTypes, (std::array<Terrain::GroundTypeHandle, 4>{{rock, grass, grass, grass}}));
            EXPECT_EQ(key.cornerBytes, (std::array<std::uint8_t, 4>{2, 0, 0, 0}));
            // Entries that do not touch are refused.
            path.cellPath = {{0, 1}, {1, 1}, {3, 3}};
            EXPECT_EQ(MessageOf([&] { MakeEdgeTileKey(rig.view, path, 1, {}); }), L"Cannot find side: tiles are not adjacent (1, 1) & (3, 3)");
        }
    }

    std::vector<bool> Blocked(const RoadGrid& grid)
    {
        std::vector<bool> result;
        for (const RoadCell& cell : grid.cells)
            result.push_back(cell.blocked);
        return result;
    }

    TEST(OutdoorRoadBuilder, SetUpSortsTheEdgesAndReservesTheBlocksAtTiledEnds)
    {
        EdgeTypeContent content;
        // A 6 x 1 area. e1 runs from the tiled A (10, 10) to B (130, 10) with the end direction
        // (23, 0) at A, so (33, 10) becomes its first point; its stroke adds 80 to blocks 0 .. 5 and
        // the block of (33, 10), 1, is reserved (+80, blocked). e4 runs from G (90, 10) to A, tiled
        // at its second node only, without points: its stroke adds 80 to blocks 3, 2, 1, 0 and G's
        // block 3 is reserved. e2 (D to F) and e3 (E to D) lie outside the area and stroke nothing:
        // e2's first node D has two links, so it starts at its second; e3's first node E has one.
        Rig rig(6, 1);
        OutdoorNode* a = AddNode(rig.graph, {10, 10});
        a->tiled = true;
        OutdoorNode* b = AddNode(rig.graph, {130, 10});
        OutdoorNode* d = AddNode(rig.graph, {-100, -100});
        OutdoorNode* e = AddNode(rig.graph, {-200, -100});
        OutdoorNode* f = AddNode(rig.graph, {-100, -200});
        OutdoorNode* g = AddNode(rig.graph, {90, 10});
        OutdoorEdge* e1 = Connect(rig.graph, a, b, GetEdgeType(L"e/road.et"));
        e1->endDirections = {23, 0, 0, 0};
        OutdoorEdge* e2 = Connect(rig.graph, d, f, GetEdgeType(L"e/road.et"));
        OutdoorEdge* e3 = Connect(rig.graph, e, d, GetEdgeType(L"e/road.et"));
        OutdoorEdge* e4 = Connect(rig.graph, g, a, GetEdgeType(L"e/road.et"));
        const std::uint32_t before = Utility::RandomState = 5;
        RoadBuilder builder(rig.generator);
        EXPECT_EQ(Utility::RandomState, before);
        EXPECT_EQ(e1->points, (std::vector<Point>{{33, 10}}));
        EXPECT_EQ(builder.tiledEndEdges, (std::vector<EdgeStart>{{e1, 0}, {e4, 1}}));
        EXPECT_EQ(builder.freeEdges, (std::vector<EdgeStart>{{e2, 1}, {e3, 0}}));
        EXPECT_EQ(Wear(builder.grid), (std::vector<std::int32_t>{160, 240, 160, 240, 80, 80}));
        EXPECT_EQ(Blocked(builder.grid), (std::vector<bool>{false, true, false, true, false, false}));
    }

    TEST(OutdoorRoadBuilder, AFreeEdgeIsLaidAndItsTilesPlacedLast)
    {
        EdgeTypeContent content;
        // The road of the coarse-path case, now through the builder. Set-up stroke, blocks visited
        // 0 1 | 2 3 | 4 | 3 | 4 5: wear 80 80 80 160 160 80. Laying eases the same walk (-60 per
        // visit above 79): 20 20 20 40 40 20; softens segment 1 (blocks 1 2 3, -20): 20 0 0 20 40 20;
        // the search reserves 1, 2, 3 (+80): 20 80 80 100 40 20; segment 2 is softened (blocks 3 4 5):
        // 20 80 80 80 20 0. The laid path then gets +80 on its inner entries (1, 2, 3). Neither end
        // lies strictly inside the graph, so no node position joins the points. Two draws.
        Rig rig(6, 1);
        OutdoorNode* a = AddNode(rig.graph, {10, 10});
        OutdoorNode* b = AddNode(rig.graph, {130, 10});
        OutdoorEdge* edge = Connect(rig.graph, a, b, GetEdgeType(L"e/road.et"), {{40, 10}, {70, 10}, {100, 10}, {72, 14}});
        RoadBuilder builder(rig.generator);
        EXPECT_EQ(Wear(builder.grid), (std::vector<std::int32_t>{80, 80, 80, 160, 160, 80}));
        ASSERT_EQ(builder.freeEdges, (std::vector<EdgeStart>{{edge, 0}}));
        const std::uint32_t after = StateAfter(40, [] {
            Utility::RandomBelow(16384);
            Utility::RandomBelow(16384);
        });
        Utility::RandomState = 40;
        builder.ProcessEdge(*edge, 0);
        EXPECT_EQ(Utility::RandomState, after);
        ASSERT_EQ(builder.laidPaths.size(), 1u);
        EXPECT_TRUE(builder.failedPaths.empty());
        EXPECT_EQ(builder.laidPaths.front().cellPath, (std::vector<Point>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}}));
        EXPECT_EQ(Wear(builder.grid), (std::vector<std::int32_t>{20, 160, 160, 160, 20, 0}));
        EXPECT_EQ(edge->points.size(), 4u);
        // A visited edge is not walked again.
        builder.ProcessEdge(*edge, 1);
        EXPECT_EQ(builder.laidPaths.size(), 1u);

        // Run on a fresh builder: no tiled-end edge (no shuffle draw), the free edge is laid and its
        // tiles are asked for last; this tile set has none.
        Rig again(6, 1);
        OutdoorEdge* road = Connect(again.graph, AddNode(again.graph, {10, 10}), AddNode(again.graph, {130, 10}), GetEdgeType(L"e/road.et"),
                                    {{40, 10}, {70, 10}, {100, 10}, {72, 14}});
        RoadBuilder run(again.generator);
        Utility::RandomState = 40;
        EXPECT_EQ(MessageOf([&] { run.Run(); }), L"Could not find matching edge tiles");
        EXPECT_TRUE(road->visited);
        EXPECT_EQ(run.laidPaths.size(), 1u);
    }

    TEST(OutdoorRoadBuilder, EndsOnTouchingTilesLayNothing)
    {
        EdgeTypeContent content;
        // A 4 x 1 area, 1 x 1 tiles at cells 1 and 2 (1 + 1 = 2: they touch). A (30, 10) and
        // B (50, 10) snap to them; the walk's only step lands on B: nothing to lay, no draw, the
        // edge is left unvisited.
        Rig rig(4, 1);
        rig.map.PlaceTile(1, 0, TerrainTest::MakeTile(1, 1), 0, 0);
        rig.map.PlaceTile(2, 0, TerrainTest::MakeTile(1, 1), 0, 0);
        OutdoorEdge* edge = Connect(rig.graph, AddNode(rig.graph, {30, 10}), AddNode(rig.graph, {50, 10}), GetEdgeType(L"e/road.et"));
        RoadBuilder builder(rig.generator);
        const std::uint32_t before = Utility::RandomState = 9;
        builder.ProcessEdge(*edge, 0);
        EXPECT_EQ(Utility::RandomState, before);
        EXPECT_FALSE(edge->visited);
        EXPECT_TRUE(builder.laidPaths.empty());
        EXPECT_TRUE(builder.failedPaths.empty());

        // The walk starts on the first point and does not examine it: a lone point in block 3
        // still lays nothing. A second point there, reached by a step, breaks the third test and
        // the chain is walked into a path.
        for (const bool twoPoints : {false, true})
        {
            Rig bent(4, 1);
            bent.map.PlaceTile(1, 0, TerrainTest::MakeTile(1, 1), 0, 0);
            bent.map.PlaceTile(2, 0, TerrainTest::MakeTile(1, 1), 0, 0);
            std::vector<Point> points{{80, 10}};
            if (twoPoints)
                points.push_back({81, 10});
            OutdoorEdge* out = Connect(bent.graph, AddNode(bent.graph, {30, 10}), AddNode(bent.graph, {50, 10}), GetEdgeType(L"e/road.et"), points);
            RoadBuilder other(bent.generator);
            other.ProcessEdge(*out, 0);
            EXPECT_EQ(out->visited, twoPoints);
            EXPECT_EQ(other.laidPaths.size() + other.failedPaths.size(), twoPoints ? 1u : 0u);
        }
    }

    // Exposes the outdoor entry of the area generator.
    class OutdoorEntry : public Generator
    {
    public:
        using Generator::Generator;
        using Generator::GenerateOutdoor;
        using Generator::graphs_;
    };

    TEST(OutdoorDriver, TheAreaGeneratorProcessesAnOutdoorGraph)
    {
        // An outdoor graph without a master file reaches the outdoor processing, which names it.
        ScopedContent content({Text(L"t/a.tgr", L"version 15 Size: 10 7 Resolution: 100 100 MasterFile: \"\" Nodes: 0 Edges: 0 \"\" \"\" \"\" ")});
        Terrain::TileMap map(nullptr);
        GenerationData data;
        OutdoorEntry generator(map, data, 0, false);
        EXPECT_EQ(MessageOf([&] { generator.GenerateOutdoor(L"t/a.tgr"); }), L"No master file specified by t/a.tgr");
        ASSERT_EQ(generator.graphs_.size(), 1u);
        ASSERT_EQ(data.placements.size(), 1u);
        EXPECT_FALSE(data.placements[0].isDungeon);
        EXPECT_TRUE(data.outdoorGraphs.empty());
    }

    TEST(OutdoorDriver, OutdoorSizesAreScaledAndRoundedToMultiplesOfThree)
    {
        // An area increase of 21 % gives sides of sqrt(100 x 121) = 110 %.
        // 10 x 13 at 110 %: 11 (11 mod 3 = 2, up to 12) and 14 (14 mod 3 = 2, up to 15); 9 at 100 %
        // stays 9, and 10 at 100 % rounds down to 9. The area sits at (B, B) with B = 3. The storey
        // height is the process-wide default, so later tests see it unchanged. Later
        // stages may fail on this empty graph; the sizes are fixed before them.
        const struct
        {
            std::uint32_t increase;
            const wchar_t* size;
            std::int32_t width, height;
        } cases[] = {{21, L"10 13", 12, 15}, {0, L"9 9", 9, 9}, {0, L"10 9", 9, 9}};
        for (const auto& c : cases)
        {
            ScopedContent content({Text(L"t/a.tgr", std::wstring(L"version 15 Size: ") + c.size + L" Resolution: 100 100 MasterFile: \"m/master.tsi\" Nodes: 0 Edges: 0 \"\" \"\" \"\" "),
                                   Text(L"m/master.tsi", L"version 3\r\nRoomUnitSize 5\r\nRoomOverlap 1\r\nOuterBufferSize 3\r\nStoreyHeight 16\r\nReskin \"cave\"\r\n")});
            Terrain::TileMap map(nullptr);
            GenerationData data;
            OutdoorEntry generator(map, data, c.increase, false);
            try
            {
                generator.GenerateOutdoor(L"t/a.tgr");
            }
            catch (const Resource::Exception&)
            {
            }
            ASSERT_EQ(generator.graphs_.size(), 1u);
            EXPECT_EQ(generator.graphs_[0].width, c.width) << c.size;
            EXPECT_EQ(generator.graphs_[0].height, c.height) << c.size;
            EXPECT_EQ((std::array<std::int32_t, 3>{data.placements[0].x, data.placements[0].y, data.outerBuffer}), (std::array<std::int32_t, 3>{3, 3, 3}));
        }
    }

    TEST(OutdoorRoadBuilder, AFailedPathIsRetriedOnceAndThenEndsTheAttempt)
    {
        EdgeTypeContent content;
        // A 6 x 1 area with a tile at cell 2; the road from A (10, 10) over (40, 10), (70, 10),
        // (100, 10) to B (130, 10) must cross it. Laying: the search from (70, 10) (block 3) back to
        // (40, 10) (block 1) never enters the tile's block; it fails, backs up past its one
        // recorded step and the path fails (two draws). The path joins the failed paths with a wear
        // stroke. Run's retry pass clears the laid paths' flags (there are none), lays it again
        // (two more draws), fails, and ends the attempt naming the edge's two nodes.
        Rig rig(6, 1);
        rig.map.PlaceTile(2, 0, TerrainTest::MakeTile(1, 1), 0, 0);
        Connect(rig.graph, AddNode(rig.graph, {10, 10}), AddNode(rig.graph, {130, 10}), GetEdgeType(L"e/road.et"), {{40, 10}, {70, 10}, {100, 10}});
        RoadBuilder builder(rig.generator);
        ASSERT_EQ(builder.freeEdges.size(), 1u);
        Utility::RandomState = 40;
        std::wstring message;
        try
        {
            builder.Run();
        }
        catch (const TerrainGenerationFailure& e)
        {
            message = e.Message();
        }
        EXPECT_EQ(message, L"Could not tilise edge (10, 10)(130, 10)");
        EXPECT_EQ(Utility::RandomState, StateAfter(40, [] {
                      for (int i = 0; i < 4; ++i)
                          Utility::RandomBelow(16384);
                  }));
        EXPECT_TRUE(builder.laidPaths.empty());
    }

    TEST(OutdoorRoadBuilder, ALoopIsLaidInTwoHalvesAndPlacedWhole)
    {
        // The sample outdoor tile set and its road (grass on both sides, centred, no noise). A 6 x 6
        // area; four nodes at the centres of cells (1, 1), (4, 1), (4, 4), (1, 4), joined in a ring
        // A -> B -> C -> D -> A without points. Walking from A the chain comes back to A: coarse
        // points A, B, C, D, A (the first two kept as they are, the rest by block), a loop. B is the
        // far node of the first edge; its other link B -> C carries the second half. With h = 5 / 2
        // = 2 the first half is A, B, C and the second C, D, A, both loops.
        // First half: the search from B (block (4, 1)) back to A lays A, (2, 1), (3, 1), B; the
        // next, from C back to B, adds (4, 2), (4, 3), C. The second half likewise C, (3, 4), (2, 4),
        // D, (1, 3), (1, 2), A. Joined without the second half's ends: twelve cells around the
        // ring, the last not equal to the first. Placed as a loop: twelve tiles, the corners turns.
        TerrainTest::ScopedContent content(Fixtures::SampleTerrainFiles());
        Rig rig(6, 6);
        rig.tileSet.Load(L"Metadata/Terrain/Sample/outdoor.tsf");
        const EdgeTypeHandle road = GetEdgeType(L"Metadata/Terrain/Sample/road.et");
        OutdoorNode* a = AddNode(rig.graph, {34, 34});
        OutdoorNode* b = AddNode(rig.graph, {103, 34});
        OutdoorNode* c = AddNode(rig.graph, {103, 103});
        OutdoorNode* d = AddNode(rig.graph, {34, 103});
        OutdoorEdge* first = Connect(rig.graph, a, b, road);
        Connect(rig.graph, b, c, road);
        Connect(rig.graph, c, d, road);
        Connect(rig.graph, d, a, road);
        RoadBuilder builder(rig.generator);
        Utility::RandomState = 40;
        builder.ProcessEdge(*first, 0);
        EXPECT_TRUE(builder.laidPaths.empty()) << "a loop is placed at once, not kept";
        EXPECT_TRUE(builder.failedPaths.empty());
        const std::vector<Point> ring{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {3, 4}, {2, 4}, {1, 4}, {1, 3}, {1, 2}};
        for (std::int32_t y = 0; y < 6; ++y)
            for (std::int32_t x = 0; x < 6; ++x)
            {
                const bool onRing = std::find(ring.begin(), ring.end(), Point{x, y}) != ring.end();
                const Terrain::TileMap::Cell& cell = rig.map.GetCell(x, y);
                ASSERT_EQ(cell.piece != nullptr, onRing) << x << ", " << y;
                if (!onRing)
                    continue;
                const bool corner = (x == 1 || x == 4) && (y == 1 || y == 4);
                EXPECT_EQ(cell.tile->Path(), corner ? L"Art/Tiles/Sample/road_turn.tdt" : L"Art/Tiles/Sample/road_straight.tdt") << x << ", " << y;
            }
        // The ring's tiles meet each other: the validation of the map finds nothing.
        EXPECT_EQ(MessageOf([&] { ValidateTileMap(rig.map); }), L"(no exception)");

        // The same ring with a wall of tiles down column 2: the first half finds no way from B back
        // to A, and the loop ends the attempt, named by its start.
        Rig walled(6, 6);
        walled.tileSet.Load(L"Metadata/Terrain/Sample/outdoor.tsf");
        for (std::int32_t y = 0; y < 6; ++y)
            walled.map.PlaceTile(2, y, TerrainTest::MakeTile(1, 1), 0, 0);
        OutdoorNode* wa = AddNode(walled.graph, {34, 34});
        OutdoorNode* wb = AddNode(walled.graph, {103, 34});
        OutdoorNode* wc = AddNode(walled.graph, {103, 103});
        OutdoorNode* wd = AddNode(walled.graph, {34, 103});
        OutdoorEdge* blocked = Connect(walled.graph, wa, wb, road);
        Connect(walled.graph, wb, wc, road);
        Connect(walled.graph, wc, wd, road);
        Connect(walled.graph, wd, wa, road);
        RoadBuilder stopped(walled.generator);
        std::wstring message;
        try
        {
            stopped.ProcessEdge(*blocked, 0);
        }
        catch (const TerrainGenerationFailure& e)
        {
            message = e.Message();
        }
        EXPECT_EQ(message, L"Could not tilise loop edge starting at (34, 34)");
    }

    TEST(OutdoorRoadBuilder, ALoopWhoseFarNodeHasNoOtherLinkCannotBeSplit)
    {
        EdgeTypeContent content;
        // An edge from A back to A: the chain ends where it began, a loop. Its far node is A, whose
        // only links are this edge, so there is no second edge to carry the other half.
        Rig rig(6, 6);
        OutdoorNode* a = AddNode(rig.graph, {10, 10});
        OutdoorEdge* edge = Connect(rig.graph, a, a, GetEdgeType(L"e/road.et"), {{60, 10}, {100, 60}, {40, 100}});
        RoadBuilder builder(rig.generator);
        EXPECT_EQ(MessageOf([&] { builder.ProcessEdge(*edge, 0); }), L"Could not split PathInfo for loop edge");
    }

    // The refusals of edge splitting, each on a small crafted chain. Every case calls the step that
    // raises the text; what it needs is built in the case's set-up.
    TEST(OutdoorVirtualEdges, SplittingRefusals)
    {
        EdgeTypeContent content;
        const EdgeTypeHandle virt = GetEdgeType(L"e/virt.et");
        const EdgeTypeHandle road = GetEdgeType(L"e/road.et");
        // A virtual edge A (50, 50) -> B (130, 50) of widths 4 .. 6 in an 8 x 8 area; B goes on to
        // C (200, 50) by road so that the chain ends at B.
        struct Chain
        {
            explicit Chain(const EdgeTypeHandle& virt, const EdgeTypeHandle& road) : rig(8, 8)
            {
                a = AddNode(rig.graph, {50, 50});
                b = AddNode(rig.graph, {130, 50});
                edge = Connect(rig.graph, a, b, virt);
                edge->minWidth = 4;
                edge->maxWidth = 6;
                Connect(rig.graph, b, AddNode(rig.graph, {200, 50}), road);
            }
            Rig rig;
            OutdoorNode* a;
            OutdoorNode* b;
            OutdoorEdge* edge;
        };
        const struct
        {
            const char* name;
            std::function<void(Chain&)> setUp;
            const wchar_t* message;
        } cases[] = {
            // The near end is marked as off the map but holds no border points.
            {"near end off the map without points", [](Chain& c) { c.edge->offMap[0] = true; }, L"Cannot split edge: corrupt V-end points"},
            // The chain starts at A's border points and runs to B, marked off the map without points.
            {"far end off the map without points",
             [](Chain& c) {
                 c.edge->offMap = {true, true};
                 c.edge->virtualPoints = {45, 0, 55, 0, -1, -1, -1, -1};
             },
             L"Cannot split edge: corrupt V-end points"},
            // The start node is on neither end of the edge.
            {"start off the edge", [](Chain& c) { c.a = AddNode(c.rig.graph, {10, 10}); }, L"Cannot split edge: edge loop does not loop"},
            // A's other link ends at (-1, -1), the mark of an unset point, so the previous point is unset.
            {"previous point unset", [](Chain& c) { Connect(c.rig.graph, c.a, AddNode(c.rig.graph, {-1, -1}), {}); },
             L"Cannot split edge: previous point is invalid"},
            // Widths 0 .. 0 on the only edge at A: the pair's width is 0.
            {"zero width", [](Chain& c) { c.edge->minWidth = c.edge->maxWidth = 0; }, L"Cannot split edge: edge has zero width"},
            // An empty view: every virtual point is clamped to x = -1. (A's road up to (50, 0) gives
            // the corner its first leg.)
            {"empty view",
             [](Chain& c) {
                 Connect(c.rig.graph, c.a, AddNode(c.rig.graph, {50, 0}), GetEdgeType(L"e/road.et"));
                 c.rig.view.width = 0;
             },
             L"Cannot split edge: bad virtual points encountered"},
        };
        for (const auto& k : cases)
        {
            Chain chain(virt, road);
            k.setUp(chain);
            std::vector<OutdoorNode*> plain;
            EXPECT_EQ(MessageOf([&] { SplitEdgeChain(chain.rig.generator, chain.edge, chain.a, plain); }), k.message) << k.name;
        }

        // The internal-point splitter: edge and twin must agree, a final split needs its point, a
        // width must not be 0 and an empty view gives no valid point.
        Rig rig(8, 8);
        OutdoorEdge* x = Connect(rig.graph, AddNode(rig.graph, {50, 50}), AddNode(rig.graph, {130, 50}), virt, {{90, 60}});
        x->minWidth = x->maxWidth = 5;
        OutdoorEdge twin;
        twin.Assign(*x);
        twin.first = AddNode(rig.graph, {50, 40});
        twin.second = AddNode(rig.graph, {130, 40});
        twin.points.push_back({100, 40});
        EXPECT_EQ(MessageOf([&] { SplitInternalPoints({-1, -1}, rig.generator, *x, twin, 0, false); }), L"Could not split internal nodes!")
            << "point counts differ";
        twin.points.pop_back();
        twin.maxWidth = 6;
        EXPECT_EQ(MessageOf([&] { SplitInternalPoints({-1, -1}, rig.generator, *x, twin, 0, false); }), L"Could not split internal nodes!") << "widths differ";
        twin.maxWidth = 5;
        EXPECT_EQ(MessageOf([&] { SplitInternalPoints({-1, -1}, rig.generator, *x, twin, 0, true); }), L"Could not split internal nodes!")
            << "a final split with no split point and no border points at the far end";
        // With a split point the same final split is made: one draw, the point moved off the line.
        Utility::RandomState = 9;
        SplitInternalPoints({130, 45}, rig.generator, *x, twin, 0, true);
        EXPECT_EQ(Utility::RandomState, 9u) << "RandomBelow(1) draws nothing";
        EXPECT_NE(x->points.front(), twin.points.front());
        x->minWidth = x->maxWidth = twin.minWidth = twin.maxWidth = 0;
        EXPECT_EQ(MessageOf([&] { SplitInternalPoints({130, 45}, rig.generator, *x, twin, 0, true); }), L"Virtual edge in internal node splitter has zero width");
        x->minWidth = x->maxWidth = twin.minWidth = twin.maxWidth = 5;
        rig.view.width = 0;
        EXPECT_EQ(MessageOf([&] { SplitInternalPoints({130, 45}, rig.generator, *x, twin, 0, true); }), L"Bad virtual points found in internal node splitter");
    }

    TEST(OutdoorLogicalLinks, ImpureLinksThatCannotBeResolved)
    {
        Rig rig(4, 4);
        OutdoorNode* p = LoneEnd(rig.graph, {0, 0}, {0, 80});
        OutdoorNode* q = LoneEnd(rig.graph, {30, 0}, {80, 0});
        OutdoorNode* bare = AddNode(rig.graph, {10, 40});
        std::vector<OutdoorNode*> retired;
        // The split side lacks its original node.
        EXPECT_EQ(MessageOf([&] { ResolveImpureLink({nullptr, bare, q, nullptr}, retired); }),
                  L"Could not create split node during impure virtual link resolution");
        // The unsplit node has no edge at all, reached through the whole resolution.
        rig.generator.logicalLinks = {{p, bare, q, nullptr}};
        std::vector<OutdoorNode*> plain;
        EXPECT_EQ(MessageOf([&] { ResolveLogicalLinks(rig.generator, plain); }), L"Could not find non-virtual edge during impure virtual link resolution");

        // S (10, 40) with two links is nearer to P (0, 0) than to Q (30, 0)... and is P itself: the
        // edges moved from the chosen node come back to it, so it keeps them.
        OutdoorNode* s = LoneEnd(rig.graph, {10, 40}, {90, 90});
        Connect(rig.graph, s, AddNode(rig.graph, {10, 90}), {});
        EXPECT_EQ(MessageOf([&] { ResolveImpureLink({s, s, q, nullptr}, retired); }), L"Reconnecting node still has edges");
        EXPECT_EQ(s->LinkCount(), 2);
        EXPECT_TRUE(retired.empty());

        // P (0, 0) is nearer to S (0, 10) than Q (30, 0) is, but P's three edges do not fit into S's
        // two free slots.
        Rig full(4, 4);
        OutdoorNode* fp = LoneEnd(full.graph, {0, 0}, {0, 80});
        Connect(full.graph, fp, AddNode(full.graph, {50, 50}), {});
        Connect(full.graph, fp, AddNode(full.graph, {60, 60}), {});
        OutdoorNode* fq = LoneEnd(full.graph, {30, 0}, {80, 0});
        OutdoorNode* fs = LoneEnd(full.graph, {0, 10}, {90, 90});
        Connect(full.graph, fs, AddNode(full.graph, {0, 90}), {});
        EXPECT_EQ(MessageOf([&] { ResolveImpureLink({fp, fs, fq, nullptr}, retired); }), L"Too many edges for this node");
    }

    TEST(OutdoorTilelessNodes, AdjacentVirtualLinksOfDifferentTypesAreRefused)
    {
        ScopedContent content({Text(L"e/road.et", L"Road wildcard wildcard\r\n"), Text(L"e/wide.et", L"Wide wildcard wildcard 0 3 0\r\n"),
                               Text(L"e/virt.et", L"Virt wildcard wildcard 0 1 0 virtual e/road.et 0 e/wide.et 0 0 0\r\n"),
                               Text(L"e/other.et", L"Other wildcard wildcard 0 1 0 virtual e/wide.et 0 e/road.et 0 0 0\r\n")});
        // Links right (virt), down (other) and left (road): the first pair, right and down, are both
        // virtual but of two types. The width of the first is drawn before the refusal.
        Rig rig(10, 10);
        OutdoorNode* n = AddNode(rig.graph, {100, 100});
        OutdoorEdge* right = Connect(rig.graph, n, AddNode(rig.graph, {200, 100}), GetEdgeType(L"e/virt.et"));
        right->minWidth = 10;
        right->maxWidth = 20;
        Connect(rig.graph, n, AddNode(rig.graph, {100, 200}), GetEdgeType(L"e/other.et"));
        Connect(rig.graph, n, AddNode(rig.graph, {0, 100}), GetEdgeType(L"e/road.et"));
        const std::uint32_t after = StateAfter(6, [] { Utility::RandomBelow(11); });
        Utility::RandomState = 6;
        EXPECT_EQ(MessageOf([&] { HandleTilelessVirtualNode(rig.generator, *n); }), L"Mismatched edge-types while handling tile-less virtual node at (100, 100)");
        EXPECT_EQ(Utility::RandomState, after);
    }

    TEST(OutdoorCornerRounding, AWalkIntoALinkThatDoesNotNameItsNodeFails)
    {
        // A (0, 0) -E-> F (100, 0); F's second slot holds X, an edge from B to C (300, 300) that does
        // not name F, so F looks like a node of two links. With B at (200, 0) the corner A-F-B is
        // straight (t = 0) and the walk steps on into X at F; with B on F's spot the corner is
        // degenerate and collapses into X at F.
        const struct
        {
            Point b;
            const wchar_t* message;
        } cases[] = {
            {{200, 0}, L"Error rounding corner: mismatching edge ends"},
            {{100, 0}, L"Error rounding corners: 'edge' and 'other edge' do not connect"},
        };
        for (const auto& k : cases)
        {
            Rig rig(20, 20);
            OutdoorNode* a = AddNode(rig.graph, {0, 0});
            OutdoorNode* f = AddNode(rig.graph, {100, 0});
            Connect(rig.graph, a, f, {});
            OutdoorEdge* x = Connect(rig.graph, AddNode(rig.graph, k.b), AddNode(rig.graph, {300, 300}), {});
            f->links[1] = x;
            EXPECT_EQ(MessageOf([&] { RoundCorners(rig.generator, false); }), k.message);
        }
    }

    TEST(VoronoiRegionGraph, ADiagramWithNoListedVertexOrARegionWithNoBorderFails)
    {
        // Seven sites on a circle of radius 1100 around S (500000, 500000), at a resolution of
        // 1,000,000: 0.0011 from S but only about 0.00095 from their neighbours, closer than the
        // diagram's 0.001. The edges between neighbours are not output, so the seven vertices around S
        // each keep two edges and none is listed: the diagram has seven edges and no vertex.
        Rig rig(4, 4);
        rig.graph.resolutionX = rig.graph.resolutionY = 1000000;
        AddNode(rig.graph, {500000, 500000});
        for (const Point p : {Point{501100, 500000}, Point{500686, 500860}, Point{499755, 501072}, Point{499009, 500477}, Point{499009, 499523},
                              Point{499755, 498928}, Point{500686, 499140}})
            AddNode(rig.graph, p);
        std::vector<float> u;
        std::vector<float> v;
        for (const auto& node : rig.graph.nodes)
        {
            u.push_back(static_cast<float>(node->x / 1e6));
            v.push_back(static_cast<float>(node->y / 1e6));
        }
        VoronoiDiagram diagram;
        ASSERT_TRUE(diagram.Generate(u.data(), v.data(), u.size()));
        EXPECT_EQ(diagram.GetEdges().size(), 7u);
        EXPECT_TRUE(diagram.GetVertices().empty());
        for (const VoronoiDiagram::Edge& edge : diagram.GetEdges())
            EXPECT_TRUE(edge.site1 == 0 || edge.site2 == 0) << "every edge bounds S's region";
        EXPECT_EQ(MessageOf([&] { VoronoiRegions regions(rig.generator); }), L"Voronoi creation failed!?");

        // Two points 500 apart at that resolution: no diagram edge between them, so their regions
        // have no border and the walk along the edge that joins them has nowhere to go.
        Rig close(4, 4);
        close.graph.resolutionX = close.graph.resolutionY = 1000000;
        Connect(close.graph, AddNode(close.graph, {500000, 500000}), AddNode(close.graph, {500500, 500000}), {});
        VoronoiRegions regions(close.generator);
        EXPECT_TRUE(regions.regionEdges.empty());
        EXPECT_EQ(MessageOf([&] { regions.Perturb(); }), L"Voronoi region is empty!?");
    }
}
