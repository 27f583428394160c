// Topology graph files, their deep copies and the graph edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "utility/random.h"
#include "utility/string_conversion.h"
#include "file/file_exceptions.h"
#include "resource/exception.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain_content.h"

using namespace Terrain::Generation;
using TerrainTest::MessageOf;
using Terrain::Generation::Dungeon::DungeonEdge;
using Terrain::Generation::Dungeon::DungeonGraph;
using Terrain::Generation::Dungeon::DungeonNode;
using Terrain::Generation::Outdoor::OutdoorEdge;
using Terrain::Generation::Outdoor::OutdoorGraph;
using Terrain::Generation::Outdoor::OutdoorNode;
using TerrainTest::ScopedContent;
using TerrainTest::Text;

namespace
{
    // Packs the graph text under test together with the two edge types and two ground types that
    // the graph texts name, so that the references in them resolve. The caller hands the result to
    // a ScopedContent.
    std::vector<Fixtures::PackEntry> GraphFiles(const std::wstring& path, const std::wstring& text)
    {
        return {Text(path, text), Text(L"e/path.et", L"Path wildcard wildcard"), Text(L"e/wall.et", L"Wall wildcard wildcard"),
                Text(L"g/grass.gt", L"grass"), Text(L"g/rock.gt", L"rock")};
    }

    // Two nodes joined by one edge with one internal point; the third node has no links.
    std::wstring DungeonText(std::uint32_t version)
    {
        // The header holds size 12 by 8, resolution 120 by 80, then counts of three nodes and one
        // edge. The counts must match the node and edge lines below, because the lines carry no
        // marks of their own.
        std::wstring t = L"version " + std::to_wstring(version) + L"\r\nSize: 12 8\r\nResolution: 120 80\r\nMasterFile: \"Metadata/Terrain/Caves/master.tsi\"\r\n"
                         L"Nodes: 3\r\nEdges: 1\r\n";
        // Ground types come as top, default and bottom. The middle one is left empty on purpose,
        // to show that an empty path is accepted and gives no ground type.
        if (version >= 9)
            t += L"\"g/grass.gt\" \"\" \"g/rock.gt\"\r\n";
        t += L"Default%: 10 20 30\r\n";
        // Read in order: position 5,6; one link, to edge 0; the type; the orientation; two
        // descriptions; exist percent 90; height 1; and V for void. The number before each list
        // says how many entries follow, so changing it shifts the meaning of everything after it.
        t += L"5 6 1 0 \"start\" R270 2 \"unique2\" \"goldenchest\" 90 1 V\r\n";
        t += L"50 60 1 0 \"\" FR90 0 100 0 N\r\n";
        t += L"7 7 0 \"end\" X 0 100 -2 N\r\n";
        // Edge ends 0 and 1, then one internal point at 20,30, then exist percent 75.
        t += L"0 1 1 20 30 75 ";
        // Chirality sits between the exist percent and the edge type from version 15 on.
        if (version >= 15)
            t += L"1 ";
        t += L"\"e/path.et\" 3 ";
        // Branching percent follows the branching factor 3 from version 16 on. Older texts go
        // straight on to the extra door percent 5.
        if (version >= 16)
            t += L"40 ";
        t += L"5 6 7 I N 0\r\n";
        return t;
    }

    TEST(GraphFiles, DungeonGraphsAcrossVersions)
    {
        // Each version is one where the text changes: 8 has none of the optional fields, 9 adds
        // the ground types, 15 the chirality and 16 the branching percent. 8 and 16 are also the
        // two ends of the accepted range, since the Errors test expects 7 and 17 to be refused.
        for (const std::uint32_t version : {8u, 9u, 15u, 16u})
        {
            SCOPED_TRACE(testing::Message() << "version " << version);
            ScopedContent content(GraphFiles(L"a.dgr", DungeonText(version)));
            const DungeonGraphHandle resource = GetDungeonGraph(L"a.dgr");
            const DungeonGraph& g = resource->graph;
            EXPECT_EQ(g.version, version);
            EXPECT_EQ(g.width, 12u);
            EXPECT_EQ(g.resolutionY, 80u);
            EXPECT_EQ(g.masterFile, L"Metadata/Terrain/Caves/master.tsi");
            EXPECT_EQ(static_cast<bool>(g.topGroundType), version >= 9);
            EXPECT_FALSE(g.defaultGroundType) << "an empty path is no ground type";
            EXPECT_EQ(static_cast<bool>(g.bottomGroundType), version >= 9);
            EXPECT_EQ(g.defaultBranchingPercent, 10u);
            EXPECT_EQ(g.defaultExtraDoorPercent, 20u);
            EXPECT_EQ(g.defaultFuzzyPercent, 30u);
            ASSERT_EQ(g.nodes.size(), 3u);
            ASSERT_EQ(g.edges.size(), 1u);
            const auto& start = static_cast<const DungeonNode&>(*g.nodes[0]);
            // The orientation word is stored as a number: R270 gives 3 here and FR90 gives 5
            // below, while a word that is not known gives 8 instead of an error.
            EXPECT_EQ(start.orientation, 3);
            EXPECT_EQ(start.descriptions, (std::vector<std::wstring>{L"unique2", L"goldenchest"}));
            EXPECT_EQ(start.existPercent, 90u);
            EXPECT_EQ(start.isVoid, 1);
            // The file stores links as edge indices. After loading they are pointers into the
            // graph's own edge list, so index 0 must have become the address of the first edge.
            EXPECT_EQ(start.links[0], g.edges[0].get());
            EXPECT_EQ(g.nodes[1]->orientation, 5);
            EXPECT_TRUE(g.nodes[1]->type.empty()) << "an empty quoted type is valid";
            EXPECT_EQ(g.nodes[2]->orientation, 8) << "an unknown orientation word";
            EXPECT_EQ(g.nodes[2]->height, -2);
            const auto& edge = static_cast<const DungeonEdge&>(*g.edges[0]);
            EXPECT_EQ(edge.first, g.nodes[0].get());
            EXPECT_EQ(edge.second, g.nodes[1].get());
            EXPECT_EQ(edge.points, (std::vector<Utility::Point>{{20, 30}}));
            EXPECT_EQ(edge.existPercent, 75u);
            // A file older than version 15 has no chirality, and the field then reads 0.
            EXPECT_EQ(edge.chirality, version >= 15 ? 1 : 0);
            EXPECT_EQ(edge.edgeType->Path(), L"e/path.et");
            EXPECT_EQ(edge.branchingFactor, 3u);
            // Before version 16 the percent is not in the file and 100 stands in for it. The 10
            // from the Default% line is not used for this.
            EXPECT_EQ(edge.branchingPercent, version >= 16 ? 40u : 100u);
            EXPECT_EQ(edge.extraDoorPercent, 5u);
            EXPECT_EQ(edge.impenetrability, 7u);
            EXPECT_TRUE(edge.isImpenetrable);
            EXPECT_FALSE(edge.isVoid);
            EXPECT_FALSE(edge.isAccessible);
        }
    }

    // Builds an outdoor graph of two nodes and one edge, with spaces where the dungeon text has
    // line breaks. The sideToken is written for versions below 15; from 15 on it is ignored,
    // because the chirality number takes its place.
    std::wstring OutdoorText(std::uint32_t version, const std::wstring& sideToken = L"L")
    {
        std::wstring t = L"version " + std::to_wstring(version) + L" Size: 4 4 Resolution: 100 100 MasterFile: \"m.tsi\" Nodes: 2 Edges: 1 ";
        if (version >= 9)
            t += L"\"\" \"\" \"\" ";
        // UseMacro is present from version 10 to 13, and version 11 alone adds Expansion after it.
        // The reader has to consume both, or the node fields that follow would be read out of
        // step.
        if (version >= 10 && version <= 13)
            t += L"UseMacro: 1 ";
        if (version == 11)
            t += L"Expansion: 5 ";
        // The last two numbers of an outdoor node are its x and y constraints. Node a has 1 and 0,
        // node b has 0 and 1, so a swapped pair would show up.
        t += L"0 0 1 0 \"a\" I 0 100 0 1 0 ";
        t += L"10 10 1 0 \"b\" I 0 100 0 0 1 ";
        // Ends 0 and 1, no internal points, exist percent 100.
        t += L"0 1 0 100 ";
        if (version >= 15)
            t += L"1 ";
        t += L"\"e/path.et\" 2 3 ";
        if (version < 15)
            t += sideToken;
        return t + L" ";
    }

    TEST(GraphFiles, OutdoorGraphsAcrossVersions)
    {
        // Version 11 has both macro fields, 12 has UseMacro alone, 14 has neither, and 15 has the
        // chirality number. In the versions below 15 the side letter becomes the chirality: L
        // gives 0 and R gives 1.
        const struct
        {
            std::uint32_t version;
            const wchar_t* side;
            std::int32_t chirality;
        } cases[] = {{11, L"R", 1}, {12, L"L", 0}, {14, L"L", 0}, {14, L"R", 1}, {15, L"", 1}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "version " << c.version);
            ScopedContent content(GraphFiles(L"a.tgr", OutdoorText(c.version, c.side)));
            const OutdoorGraphHandle resource = GetOutdoorGraph(L"a.tgr");
            const OutdoorGraph& g = resource->graph;
            ASSERT_EQ(g.nodes.size(), 2u);
            const auto& a = static_cast<const OutdoorNode&>(*g.nodes[0]);
            EXPECT_TRUE(a.xConstraint);
            EXPECT_FALSE(a.yConstraint);
            // No field of the file sets the logical links, so they must still hold -1, the value
            // for no link.
            EXPECT_EQ(a.logicalLinks, (std::array<std::int32_t, 2>{-1, -1}));
            const auto& e = static_cast<const OutdoorEdge&>(*g.edges[0]);
            EXPECT_EQ(e.minWidth, 2u);
            EXPECT_EQ(e.maxWidth, 3u);
            EXPECT_EQ(e.chirality, c.chirality);
        }
    }

    TEST(GraphFiles, Errors)
    {
        // Replaces the first match and leaves the text as it is when there is none. A fragment
        // that no longer matches the generated text therefore yields a valid graph, and its case
        // fails for want of the expected message. Keep the fragments in step with DungeonText and
        // OutdoorText.
        auto replace = [](std::wstring text, const std::wstring& from, const std::wstring& to) {
            const std::size_t at = text.find(from);
            return at == std::wstring::npos ? text : text.replace(at, from.size(), to);
        };
        // Version 16 carries every optional dungeon field, so one base text serves all the dungeon
        // cases made by replacement.
        const std::wstring d = DungeonText(16);
        // Each case breaks one spot and expects the message of the first check that trips. With "2
        // 20 30 75 x", for instance, two points are announced, so 75 is taken as the second
        // point's x, and reading its y fails on the letter. With edge ends "0 0", node 1 still
        // lists edge 0, and that is reported before the count of listings per edge.
        const struct
        {
            const wchar_t* path;
            std::wstring text;
            const wchar_t* message;
        } cases[] = {
            {L"a.dgr", L"Version 16", L"Unversioned file"},
            {L"a.dgr", L"version x", L"No version number found"},
            {L"a.dgr", L"version 7", L"Old/bad version number. Expected: 16, Actual: 7"},
            {L"a.dgr", L"version 17", L"Old/bad version number. Expected: 16, Actual: 17"},
            {L"a.dgr", replace(d, L"Size:", L"Size"), L"Expected: 'Size:'"},
            {L"a.dgr", replace(d, L"12 8", L"12 x"), L"Could not read height"},
            {L"a.dgr", replace(d, L"120 80", L"-"), L"Could not read x resolution"},
            {L"a.dgr", replace(d, L"\"Metadata", L"Metadata"), L"Could not read master file path"},
            {L"a.dgr", replace(d, L"Nodes: 3", L"Nodes: x"), L"Could not read number of nodes"},
            {L"a.dgr", replace(d, L"Edges: 1", L"Edge: 1"), L"Expected: 'Edges:'"},
            {L"a.dgr", replace(d, L"\"g/rock.gt\"", L"g/rock.gt"), L"Could not read bottom ground type"},
            {L"a.dgr", replace(d, L"Default%: 10 20 30", L"Default%: 10 20 x"), L"Could not read default fuzzy percent"},
            {L"a.dgr", replace(d, L"5 6 1 0 \"start\"", L"5 x"), L"Could not read node's y position"},
            {L"a.dgr", replace(d, L"5 6 1 0 \"start\"", L"5 6 5 0 \"start\""), L"Node's number of edges 5 is more than 4"},
            {L"a.dgr", replace(d, L"5 6 1 0 \"start\"", L"5 6 1 0 start"), L"Could not read node's type"},
            {L"a.dgr", replace(d, L"2 \"unique2\"", L"3 \"unique2\""), L"Could not read node's description"},
            {L"a.dgr", replace(d, L"90 1 V", L"90 1 W"), L"Invalid voidness value read"},
            {L"a.dgr", replace(d, L"5 6 1 0 \"start\"", L"5 6 1 4 \"start\""), L"Node's edge index 4 is not below the number of edges 1"},
            {L"a.dgr", replace(d, L"0 1 1 20 30", L"0 9 1 20 30"), L"Edge's node index 9 is not below the number of nodes 3"},
            // "-1" reads as the largest index, which must not wrap round to a valid one.
            {L"a.dgr", replace(d, L"0 1 1 20 30", L"-1 1 1 20 30"), L"Edge's node index 4294967295 is not below the number of nodes 3"},
            {L"a.dgr", replace(d, L"0 1 1 20 30", L"0 4294967295 1 20 30"), L"Edge's node index 4294967295 is not below the number of nodes 3"},
            {L"a.dgr", replace(d, L"5 6 1 0 \"start\"", L"5 6 1 -1 \"start\""), L"Node's edge index 4294967295 is not below the number of edges 1"},
            {L"a.tgr", replace(OutdoorText(16), L"0 1 0 100 ", L"0 -1 0 100 "), L"Edge's node index 4294967295 is not below the number of nodes 2"},
            // Links and edge ends must agree, or removing an edge leaves a slot pointing at it.
            {L"a.dgr", replace(d, L"7 7 0 \"end\"", L"7 7 1 0 \"end\""), L"Node 2 lists edge 0, which does not end at it"},
            {L"a.dgr", replace(d, L"50 60 1 0 \"\"", L"50 60 0 \"\""), L"Edge 0 is not listed once by each of its nodes"},
            {L"a.dgr", replace(d, L"5 6 1 0 \"start\"", L"5 6 2 0 0 \"start\""), L"Edge 0 is not listed once by each of its nodes"},
            {L"a.dgr", replace(d, L"0 1 1 20 30", L"0 0 1 20 30"), L"Node 1 lists edge 0, which does not end at it"},
            {L"a.dgr", replace(d, L"1 20 30 75", L"2 20 30 75 x"), L"Could not read edge's internal point y"},
            {L"a.dgr", replace(d, L"75 1 ", L"75 2 "), L"Could not read edge's chirality"},
            {L"a.dgr", replace(d, L"\"e/path.et\"", L"\"\""), L"Edge has no edge type"},
            {L"a.dgr", replace(d, L"I N 0", L"X N 0"), L"Invalid impenetrable value read"},
            {L"a.dgr", replace(d, L"I N 0", L"I X 0"), L"Invalid void value read"},
            {L"a.dgr", replace(d, L"I N 0", L"I N"), L"Could not read edge accessibility"},
            {L"a.dgr", replace(d, L"3 40 5", L"3 x"), L"Could not read edge's branching %"},
            {L"a.tgr", replace(OutdoorText(12), L"UseMacro:", L"Macro:"), L"Expected: \"UseMacro:\""},
            {L"a.tgr", replace(OutdoorText(11), L"Expansion: 5", L"Expansion: x"), L"Could not read expansion amount"},
            {L"a.tgr", replace(OutdoorText(15), L"100 0 1 0 ", L"100 0 2 0 "), L"Could not read x constraint"},
            {L"a.tgr", replace(OutdoorText(15), L"2 3 ", L"2 x "), L"Could not read edge's max width"},
            {L"a.tgr", OutdoorText(14, L""), L"Could not read edge's ground-type side"},
        };
        for (const auto& c : cases)
        {
            ScopedContent content(GraphFiles(c.path, c.text));
            // Held as a std::wstring so that the comparison below looks at the characters.
            // Comparing the two wide literals directly would compare their addresses.
            const std::wstring path = c.path;
            const std::wstring message = MessageOf([&] {
                if (path == L"a.dgr")
                    GetDungeonGraph(path);
                else
                    GetOutdoorGraph(path);
            });
            // The case's text is printed on failure, since many cases share a path and several
            // share a message.
            EXPECT_EQ(message, c.message) << Utility::ToNarrowString(c.text);
        }
        // With nothing in the content, the lookup itself fails, and that must surface as
        // FileNotFound rather than as one of the parse messages above.
        ScopedContent none({});
        EXPECT_THROW(GetDungeonGraph(L"missing.dgr"), File::FileNotFound);
    }

    // ---------------------------------------------------------------- building graphs in code

    class GraphEdits : public testing::Test
    {
    protected:
        // Declared ahead of the two handles because members are built in declaration order: the
        // edge type files have to be in place before GetEdgeType looks for them. Destruction runs
        // the other way, so the handles go first. The graph entry is a filler that no test here
        // loads.
        ScopedContent content{GraphFiles(L"unused", L"")};
        Terrain::EdgeTypeHandle path = GetEdgeType(L"e/path.et");
        Terrain::EdgeTypeHandle wall = GetEdgeType(L"e/wall.et");

        // Adds a node and returns a plain pointer to it. The graph keeps ownership, so the pointer
        // must not be followed once an edit has removed the node. An exist percent of 100 passes
        // each roll and 0 fails each one.
        static GraphNode* Node(Graph& g, std::int32_t x, std::int32_t y, std::uint32_t exist = 100, std::wstring description = L"")
        {
            GraphNode* node = AddNodeAt({x, y}, g);
            node->existPercent = exist;
            if (!description.empty())
                node->descriptions.push_back(description);
            return node;
        }
        // Joins a to b, with the points listed in the direction from a to b. A node that is
        // already full makes ConnectEdge throw, and the caller then gets no pointer.
        GraphEdge* Edge(Graph& g, GraphNode* a, GraphNode* b, std::vector<Utility::Point> points = {}, bool isWall = false, std::uint32_t exist = 100)
        {
            // The graph makes the edge itself, so the same helper serves outdoor and dungeon
            // graphs.
            std::unique_ptr<GraphEdge> edge = g.MakeEdge();
            edge->points = std::move(points);
            edge->edgeType = isWall ? wall : path;
            edge->existPercent = exist;
            // Taken before the move, because edge is null once ownership has passed to
            // ConnectEdge.
            GraphEdge* raw = edge.get();
            ConnectEdge(a, b, g, std::move(edge));
            return raw;
        }

        // Every link names an edge of the graph that ends at the node, as often as it ends there,
        // and every edge end is a node of the graph.
        static void ExpectConsistent(const Graph& g)
        {
            for (const auto& node : g.nodes)
                for (const GraphEdge* link : node->links)
                    if (link != nullptr)
                    {
                        // IndexOf answers with the list's size for a pointer it does not find.
                        // This check must come before the next one, which reads through the link:
                        // if the edge has been removed, following the pointer would be undefined
                        // behaviour, and the ASSERT leaves the function first.
                        ASSERT_LT(g.IndexOf(link), g.edges.size()) << "a link to an edge that is gone";
                        ASSERT_TRUE(link->first == node.get() || link->second == node.get()) << "a link to an edge that does not end here";
                    }
            for (const auto& edge : g.edges)
                for (const GraphNode* end : {edge->first, edge->second})
                {
                    ASSERT_NE(end, nullptr);
                    ASSERT_LT(g.IndexOf(end), g.nodes.size()) << "an edge ending at a node that is gone";
                    // An edge whose two ends are the same node counts 2 here and must fill two of
                    // that node's slots. An ordinary edge counts 1 at each end.
                    const auto ends = (edge->first == end ? 1 : 0) + (edge->second == end ? 1 : 0);
                    ASSERT_EQ(std::count(end->links.begin(), end->links.end(), edge.get()), ends) << "an edge missing from its node's links";
                }
        }
    };

    // The edge joined first, R, must survive and keep its direction while S is absorbed into it.
    // The x coordinates rise from F at 0 to A at 20, so a point lost, doubled or out of order
    // shows in the final list.
    TEST_F(GraphEdits, MergingKeepsEveryPointInPolylineOrder)
    {
        // F -S- N -R- A, in each combination of which end of R and S the node is.
        for (const bool nodeIsRFirst : {true, false})
            for (const bool nodeIsSFirst : {true, false})
            {
                SCOPED_TRACE(testing::Message() << "R first " << nodeIsRFirst << ", S first " << nodeIsSFirst);
                OutdoorGraph g;
                GraphNode* f = Node(g, 0, 0);
                GraphNode* n = Node(g, 10, 0);
                GraphNode* a = Node(g, 20, 0);
                // Both lists run outwards from the node. They are reversed below whenever the node
                // is the second end, because an edge stores its points from first to second.
                const std::vector<Utility::Point> rFromNode{{13, 0}, {16, 0}};
                const std::vector<Utility::Point> sFromNode{{7, 0}, {5, 0}, {2, 0}};
                auto reversed = [](std::vector<Utility::Point> p) {
                    std::reverse(p.begin(), p.end());
                    return p;
                };
                // R has to be connected before S, as the check below expects the merge to return
                // R.
                GraphEdge* r = nodeIsRFirst ? Edge(g, n, a, rFromNode) : Edge(g, a, n, reversed(rFromNode));
                nodeIsSFirst ? Edge(g, n, f, sFromNode) : Edge(g, f, n, reversed(sFromNode));
                const auto [merged, index] = MergeEdgesAtNode(g, n);
                ASSERT_EQ(merged, r);
                ASSERT_EQ(g.edges.size(), 1u);
                ASSERT_EQ(g.nodes.size(), 2u);
                // Walk the merged polyline from F's side: F, S's points, N, R's points, A.
                std::vector<Utility::Point> line{{merged->first->x, merged->first->y}};
                line.insert(line.end(), merged->points.begin(), merged->points.end());
                line.push_back({merged->second->x, merged->second->y});
                // The merged edge runs the way R did. When R went from A to the node, the line
                // starts at x 20 and has to be turned round before comparing.
                if (line.front().x != 0)
                    std::reverse(line.begin(), line.end());
                EXPECT_EQ(line, (std::vector<Utility::Point>{{0, 0}, {2, 0}, {5, 0}, {7, 0}, {10, 0}, {13, 0}, {16, 0}, {20, 0}}));
                // The index counts along the whole polyline with the first end as 0, so the
                // matching entry of points is one lower.
                EXPECT_EQ(merged->points[static_cast<std::size_t>(index - 1)], (Utility::Point{10, 0})) << "the index is the old node's point";
                // With the node first in R, the line from F is 0, 2, 5, 7, 10, which puts the old
                // node at 4. Otherwise it runs from A as 20, 16, 13, 10 and the node is at 3.
                EXPECT_EQ(index, nodeIsRFirst ? 4 : 3);
                ExpectConsistent(g);
            }
    }

    TEST_F(GraphEdits, ConnectingRefusesAFullNode)
    {
        DungeonGraph g;
        GraphNode* hub = Node(g, 0, 0);
        // Four edges fill all four link slots of the hub.
        for (std::int32_t i = 0; i < 4; ++i)
            Edge(g, hub, Node(g, i, 1));
        GraphNode* extra = Node(g, 9, 9);
        // The free node is passed first and the full one second, so a version that wrote the first
        // link before checking the second end would leave a stray link in extra.
        EXPECT_EQ(MessageOf([&] { Edge(g, extra, hub); }), L"Too many edges for this node");
        EXPECT_EQ(g.edges.size(), 4u);
        EXPECT_EQ(extra->LinkCount(), 0) << "nothing changed";
        ExpectConsistent(g);
    }

    TEST_F(GraphEdits, RemovingAndRetiringNodes)
    {
        DungeonGraph g;
        GraphNode* a = Node(g, 0, 0);
        GraphNode* b = Node(g, 10, 0);
        GraphNode* c = Node(g, 20, 0);
        GraphNode* d = Node(g, 10, 10);
        // Edges a to b and d to b have no internal points, so nothing of them can outlive b. The
        // edge from b to c has two, and 14,0 is the one nearer to b.
        Edge(g, a, b);
        GraphEdge* kept = Edge(g, b, c, {{14, 0}, {17, 0}});
        Edge(g, d, b, {}, true);
        // b has three links: removing it takes the edge without points with it and moves the end of
        // the one with points to a new node at its nearest point.
        RemoveNode(g, b);
        ExpectConsistent(g);
        ASSERT_EQ(g.edges.size(), 1u);
        EXPECT_EQ(g.edges[0].get(), kept);
        // The point at 14,0 has become the new end node, so it must no longer be in the edge's
        // points as well.
        EXPECT_EQ(kept->first->x, 14);
        EXPECT_EQ(kept->points, (std::vector<Utility::Point>{{17, 0}}));
        EXPECT_EQ(a->LinkCount(), 0);
        EXPECT_EQ(g.nodes.size(), 4u) << "a, c, d and the new node";

        // Retiring a typed node of two different edge types keeps it, untyped.
        DungeonGraph h;
        GraphNode* x = Node(h, 0, 0);
        GraphNode* y = Node(h, 5, 0);
        GraphNode* z = Node(h, 9, 0);
        Edge(h, x, y);
        // The second edge is a wall while the first is a path, so the two cannot simply be joined
        // into one edge at y.
        Edge(h, y, z, {}, true);
        y->type = L"room";
        y->descriptions = {L"unique"};
        y->orientation = 2;
        RetireNode(h, y);
        EXPECT_EQ(h.nodes.size(), 3u);
        EXPECT_TRUE(y->type.empty());
        EXPECT_TRUE(y->descriptions.empty());
        // 8 is the same value that an unknown orientation word gives on loading, here meaning that
        // the node has none.
        EXPECT_EQ(y->orientation, 8);
        // The same node untyped goes, with both its point-less edges.
        RetireNode(h, y);
        EXPECT_EQ(h.nodes.size(), 2u);
        EXPECT_TRUE(h.edges.empty());
        ExpectConsistent(h);
    }

    // Pruning must use up random numbers in a fixed order, because everything generated later from
    // the same state depends on it. The test repeats the expected draws by hand and compares the
    // state left behind.
    TEST_F(GraphEdits, PruningDrawsInOrder)
    {
        DungeonGraph g;
        GraphNode* n0 = Node(g, 0, 0, 100);
        GraphNode* n1 = Node(g, 1, 0, 100, L"unique1");
        GraphNode* n2 = Node(g, 2, 0, 100, L"unique1x");  // reading the number stops at the letter
        // "unique1x" still reads as group 1, so n2 competes with n1 for the one place in that
        // group.
        GraphNode* gone = Node(g, 3, 0, 0, L"unique1");
        // A plain "unique" has no number. The node still takes its own exist roll, which makes the
        // fifth of the node rolls below.
        Node(g, 4, 0, 100, L"unique");  // a group of one: nothing drawn, nothing lost
        Edge(g, n0, n1, {}, false, 100);
        GraphEdge* flaky = Edge(g, n1, n2, {}, false, 0);
        EXPECT_EQ(GetUniqueGroup(*n2), 1);
        EXPECT_EQ(GetUniqueGroup(*n0), -1);

        const std::uint32_t seed = 2024;
        // The same draws by hand: five node rolls, one shuffle of two, two edge rolls.
        Utility::RandomState = seed;
        // Nodes at 100 or 0 percent draw as well, although their outcome is certain. The node
        // called gone fails its roll, which is why the shuffle after it is of two members and not
        // three.
        for (int i = 0; i < 5; ++i)
            Utility::RandomBelow(100);
        // The draw repeats until it is below the group size of 2, leaving k as 0 or 1. It is kept
        // to predict which of n1 and n2 wins.
        std::uint32_t k = 0;
        do
            k = Utility::RandomBits(1);
        while (k >= 2);
        // One roll for each edge. Whichever of n1 and n2 loses, at least one edge ends at it, and
        // that edge's roll is still counted.
        Utility::RandomBelow(100);
        Utility::RandomBelow(100);
        const std::uint32_t expectedState = Utility::RandomState;

        Utility::RandomState = seed;
        PruneGraph(g);
        // Equal states mean that pruning made the same draws in number and kind. One roll skipped
        // for a certain outcome would break this.
        EXPECT_EQ(Utility::RandomState, expectedState);
        ExpectConsistent(g);
        EXPECT_EQ(g.IndexOf(gone), g.nodes.size()) << "exist percent 0 always fails its roll";
        EXPECT_EQ(g.IndexOf(flaky), g.edges.size());
        // The shuffle swaps the two members when it draws 1; the first after it survives.
        const GraphNode* survivor = k == 1 ? n2 : n1;
        const GraphNode* loser = k == 1 ? n1 : n2;
        EXPECT_LT(g.IndexOf(survivor), g.nodes.size());
        EXPECT_EQ(g.IndexOf(loser), g.nodes.size());
    }

    TEST_F(GraphEdits, CopiesAreDeepAndSplitsGiveEachLinkItsNode)
    {
        OutdoorGraph source;
        source.width = 8;
        source.masterFile = L"m.tsi";
        source.topGroundType = Terrain::GetGroundType(L"g/grass.gt");
        GraphNode* a = Node(source, 0, 0);
        GraphNode* b = Node(source, 10, 0);
        GraphNode* c = Node(source, 10, 10);
        Edge(source, a, b, {{5, 1}});
        Edge(source, c, b);
        // Leaves gaps and swaps the order: slot 1 holds the edge from c and slot 3 the edge from
        // a. The braces are evaluated in full before the assignment, so reading the old links
        // inside them is fine. A copy that packed the links together would fail the slot checks
        // below.
        b->links = {nullptr, b->links[1], nullptr, b->links[0]};  // slot order of its own
        // Values other than the initial -1, so that a copy which forgot them would be noticed.
        static_cast<OutdoorNode*>(b)->logicalLinks = {3, 4};

        OutdoorGraph copy;
        OutdoorGraph::CopyFrom(copy, source);
        ExpectConsistent(copy);
        ASSERT_EQ(copy.nodes.size(), 3u);
        EXPECT_EQ(copy.masterFile, L"m.tsi");
        // The ground type handle is shared with the source, unlike the nodes and edges, which must
        // be new objects.
        EXPECT_EQ(copy.topGroundType, source.topGroundType);
        for (std::size_t i = 0; i < 3; ++i)
        {
            EXPECT_NE(copy.nodes[i].get(), source.nodes[i].get());
            // A slot must be filled in the copy exactly where it is filled in the source; an empty
            // slot gives the list size on both sides. A link still pointing at a source edge would
            // not be found in the copy, and the two sides would differ.
            for (std::size_t s = 0; s < 4; ++s)
                EXPECT_EQ(copy.IndexOf(copy.nodes[i]->links[s]) == copy.edges.size(), source.IndexOf(source.nodes[i]->links[s]) == source.edges.size());
        }
        EXPECT_EQ(copy.nodes[1]->links[3], copy.edges[0].get()) << "slots keep their order";
        EXPECT_EQ(static_cast<OutdoorNode&>(*copy.nodes[1]).logicalLinks, (std::array<std::int32_t, 2>{3, 4}));
        EXPECT_EQ(copy.edges[0]->points, (std::vector<Utility::Point>{{5, 1}}));
        EXPECT_EQ(copy.edges[0]->first, copy.nodes[0].get());

        DungeonGraph dungeonSource;
        GraphNode* p = Node(dungeonSource, 1, 1);
        Edge(dungeonSource, p, Node(dungeonSource, 2, 2));
        // isVoid belongs to DungeonNode, so finding it in the copy shows that the derived part was
        // copied and not just the common node.
        static_cast<DungeonNode*>(p)->isVoid = 1;
        DungeonGraph dungeonCopy;
        dungeonCopy.CopyFrom(dungeonSource);
        ExpectConsistent(dungeonCopy);
        EXPECT_EQ(static_cast<DungeonNode&>(*dungeonCopy.nodes[0]).isVoid, 1);
        EXPECT_NE(dungeonCopy.edges[0].get(), dungeonSource.edges[0].get());

        // Splitting the copy's b: slot 1 keeps b (moved to point 1), slot 3 gets a new node.
        auto* split = static_cast<OutdoorNode*>(copy.nodes[1].get());
        // Set before the split so that the new node can be seen to take over the height.
        split->height = 2;
        // The points are matched to link slots by position. Slots 0 and 2 are empty, so their
        // points go unused; the edge in slot 1 stays with this node at 11,1 and the edge in slot 3
        // goes to a new one at 12,2.
        OutdoorGraph::SplitNodeAtLinks({Utility::Point{0, 0}, {11, 1}, {0, 0}, {12, 2}}, copy, split);
        ExpectConsistent(copy);
        ASSERT_EQ(copy.nodes.size(), 4u);
        EXPECT_EQ(split->x, 11);
        EXPECT_EQ(split->LinkCount(), 1);
        auto* fresh = static_cast<OutdoorNode*>(copy.nodes[3].get());
        EXPECT_EQ(fresh->x, 12);
        EXPECT_EQ(fresh->height, 2);
        EXPECT_TRUE(fresh->tiled);
        EXPECT_TRUE(split->tiled);
        // The edge from a sat in slot 3 of the old node and takes slot 0 of the new one.
        EXPECT_EQ(fresh->links[0], copy.edges[0].get());
    }

    // Random edits on random graphs: whatever the order, links and edge ends stay consistent.
    TEST_F(GraphEdits, RandomEditsKeepGraphsConsistent)
    {
        // A fixed seed, so that a failing round can be run again.
        std::mt19937 random(1234);
        // The remainder needs n above zero. The callers see to that: a round starts with at least
        // three nodes, the step loop stops when none are left, and the edge case checks for an
        // empty list.
        auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
        for (int round = 0; round < 60; ++round)
        {
            OutdoorGraph g;
            const std::uint32_t nodeCount = 3 + below(8);
            for (std::uint32_t i = 0; i < nodeCount; ++i)
                Node(g, static_cast<std::int32_t>(below(50)), static_cast<std::int32_t>(below(50)), below(2) ? 100 : below(100),
                     below(3) == 0 ? L"unique" + std::to_wstring(below(3)) : L"");
            // Twice as many edges as nodes have as many ends as there are link slots in total, so
            // attempts on full nodes come up. Both ends may also be the same node, which covers
            // loops.
            for (std::uint32_t i = 0; i < nodeCount * 2; ++i)
            {
                GraphNode* a = g.nodes[below(static_cast<std::uint32_t>(g.nodes.size()))].get();
                GraphNode* b = g.nodes[below(static_cast<std::uint32_t>(g.nodes.size()))].get();
                std::vector<Utility::Point> points(below(3), Utility::Point{static_cast<std::int32_t>(below(50)), 1});
                // A full node refuses the edge by throwing, which is expected here. The
                // consistency check after the loop also shows that such a refusal left no
                // half-made link behind.
                try
                {
                    Edge(g, a, b, points, below(2) == 0, below(2) ? 100 : below(100));
                }
                catch (const CriticalTerrainGenerationError&)
                {
                }
            }
            ExpectConsistent(g);
            for (int step = 0; step < 12 && !g.nodes.empty(); ++step)
            {
                // Picked afresh at each step, since the edit before may have removed the earlier
                // node.
                GraphNode* node = g.nodes[below(static_cast<std::uint32_t>(g.nodes.size()))].get();
                switch (below(6))
                {
                case 0:
                    RetireNode(g, node);
                    break;
                case 1:
                    RemoveNode(g, node);
                    break;
                case 2:
                    // Called on nodes with any number of links, not just the two of the merging
                    // test, so it has to leave the graph consistent whether or not there is
                    // something to merge.
                    MergeEdgesAtNode(g, node);
                    break;
                case 3:
                    if (!g.edges.empty())
                        RemoveEdge(g, g.edges[below(static_cast<std::uint32_t>(g.edges.size()))].get());
                    break;
                case 4:
                    // PruneGraph draws from this shared state. Seeding it from the local generator
                    // keeps the round repeatable whatever ran before.
                    Utility::RandomState = random();
                    PruneGraph(g);
                    break;
                default:
                {
                    // The copy lives in its own block and is gone by the check after the switch,
                    // so that check also shows that the source does not depend on it.
                    OutdoorGraph copy;
                    OutdoorGraph::CopyFrom(copy, g);
                    ExpectConsistent(copy);
                    ASSERT_EQ(copy.nodes.size(), g.nodes.size());
                    ASSERT_EQ(copy.edges.size(), g.edges.size());
                    break;
                }
                }
                ExpectConsistent(g);
                // A failed ASSERT inside ExpectConsistent ends just that function. Without this
                // return, the next edit would go on to work with links already known to be broken.
                if (HasFatalFailure())
                    return;
            }
        }
    }
}
