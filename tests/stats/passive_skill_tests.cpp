/*
 * Puts small data packs together in memory, loads the passive skill graph from them, and checks
 * the graph, the allocation state built on it and the phrases that name a stat's source. The table
 * rows of GraphData and the file records of TestGraph describe the same passives and are joined by
 * graph id, so a change to one must be matched in the other and in the expected counts.
 * PassiveSkillTest holds the pack and the manager; PassiveAllocationTest adds an allocation and a
 * recording listener. The pack must be in place before a graph is loaded by path, while raw bytes
 * can go straight to the constructor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <iterator>

#include "data/character_tables.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "resource/replaced_names.h"
#include "stats/passive_skill_allocation.h"
#include "stats/passive_skill_graph.h"
#include "stats/sorted_stat_lookup.h"
#include "stats/stat_source_describer.h"
#include "stats_test_support.h"
#include "tests/fixtures/data/table_writer.h"
#include "tests/fixtures/pack/pack_builder.h"
#include "tests/fixtures/stats/sample_stats_content.h"
#include "utility/string_conversion.h"

using namespace Stats::Testing;
using Skills::PassiveSkillAllocation;
using Skills::PassiveSkillGraph;

namespace
{
    using Data::Testing::List;
    using Data::Testing::Ref;

    // Passives by graph id: 100 the start of class 0 (Scion), 200 the start of class 1 (Marauder),
    // a chain 1 - 2 - ... - 12 from 100 with a branch 3 - 20, 300 next to 200 only, 40 in no group.
    // The root connects to both starts.
    constexpr std::uint32_t kChain = 12;

    // The table side only: the graph file is left out, so each test decides where it lies, or that
    // it is absent. Row order matters, because nodes take their indices from it. ROOT stands
    // between the two starts, so their indices 1 and 2 prove that its row uses up no index.
    Data::Testing::DataFiles GraphData()
    {
        Data::Testing::DataFiles files = StatsTest::StatsDataFiles({}, {{1, L"maximum_life"}, {2, L"fire_resistance"}, {3, L"maximum_mana"}});
        Data::Testing::TableWriter rows(Data::PassiveSkills_Row::kLayout);
        // Returns the row, so a caller can chain the fields that only some passives have.
        auto add = [&](const std::wstring& id, std::uint32_t graphId) {
            return rows.AddRow().Set(L"Id", Data::Testing::FieldValue{id}).Set(L"PassiveNumber", graphId).Set(L"Name", Data::Testing::FieldValue{L"Passive " + id});
        };
        // The reference names a row of the Characters table, not a class number. Row 1 goes with
        // class 0 and row 0 with class 1, which the allocation tests rely on when they expect
        // class 0 to begin at 100.
        add(L"start0", 100).Set(L"Characters", List{Ref{1}});
        add(L"ROOT", 7777);
        add(L"start1", 200).Set(L"Characters", List{Ref{0}});
        for (std::uint32_t i = 1; i <= kChain; ++i)
            add(L"chain" + std::to_wstring(i), i);
        // References count rows from 0 and stat numbers from 1, so Ref{0} is read back as stat 1
        // and Ref{2} as stat 3.
        add(L"branch", 20).Set(L"Stats", List{Ref{0}, Ref{1}, Ref{2}}).Set(L"Stat1Value", 25).Set(L"Stat2Value", 0).Set(L"Stat3Value", 1234);
        add(L"far", 300);
        add(L"orphan", 40);
        files[Data::PassiveSkills_Row::kLayout.Path()] = rows.Write();
        return files;
    }

    // Writes each connection at one end only, so the other end knows it as an incoming edge. The
    // edges are 2 from the root, 1 from each start, 11 along the chain and 1 to the branch: 16 in
    // all once the unknown 999 is dropped.
    GraphFile TestGraph()
    {
        GraphFile file;
        file.rootConnections = {100, 200};
        // A node is its graph id, orbit, position on that orbit and connections. Both starts
        // connect to nodes placed in the other group, so ids must be resolved across the whole
        // file and not group by group.
        GraphGroupRecord starts{1.5f, -2.0f, {{100, 0, 0, {1}}, {200, 0, 0, {300}}}};
        GraphGroupRecord chain{10.0f, 0.0f, {}};
        for (std::uint32_t i = 1; i <= kChain; ++i)
        {
            GraphNodeRecord node{i, 2, i, {}};
            // The last node gets no successor: 13 has no row in the table.
            if (i < kChain)
                node.connections.push_back(i + 1);
            if (i == 3)
                node.connections.push_back(20);
            if (i == 1)
                node.connections.push_back(999); // no passive has it: dropped
            chain.nodes.push_back(node);
        }
        // Orbit 3 is used by these two alone, which gives the group exactly two used orbits, 2 and
        // 3.
        chain.nodes.push_back({20, 3, 0, {}});
        chain.nodes.push_back({300, 3, 1, {}});
        file.groups = {starts, chain};
        return file;
    }

    class PassiveSkillTest : public ::testing::Test
    {
    protected:
        PassiveSkillTest() { Use(WriteGraphFile(TestGraph())); }

        // Swaps in a pack whose graph file holds the given bytes. An empty vector gives a file of
        // no length, which is not the same as a missing file.
        void Use(const std::vector<std::uint8_t>& graph)
        {
            Data::Testing::DataFiles files = GraphData();
            files[kSamplePassiveSkillGraphPath] = graph;
            files[L"Metadata/passive_skill_stat_descriptions.txt"] = Fixtures::Utf16Text(SampleStatDescriptionsText());
            // The old pack is destroyed before the new one is built. Assignment alone would build
            // the new one first and leave both alive for a moment.
            pack_.reset();
            pack_ = std::make_unique<Data::Testing::DataPack>(files);
        }
        std::unique_ptr<PassiveSkillGraph> Load() { return std::make_unique<PassiveSkillGraph>(kSamplePassiveSkillGraphPath, manager_); }
        // The bytes go to the constructor directly, so the pack needs no graph.psg and the name
        // merely marks the message. Only Resource::Exception becomes text; an exception of another
        // type escapes and fails the test.
        std::wstring LoadError(const std::vector<std::uint8_t>& bytes)
        {
            try
            {
                PassiveSkillGraph graph(L"graph.psg", manager_, bytes);
            }
            catch (const Resource::Exception& error)
            {
                return error.Name() + L": " + error.Message();
            }
            return L"(loaded)";
        }
        // The root is written as 0, a number no row of GraphData has, because there is no passive
        // to take a number from.
        std::vector<std::uint32_t> Ids(const std::vector<Skills::PassiveSkillNode*>& nodes)
        {
            std::vector<std::uint32_t> ids;
            for (const auto* node : nodes)
                ids.push_back(node->IsRoot() ? 0u : static_cast<std::uint32_t>(node->GetPassive()->PassiveNumber()));
            return ids;
        }

        // Declared before the pack, so it is destroyed after it.
        Resource::Manager manager_;
        std::unique_ptr<Data::Testing::DataPack> pack_;
    };

    TEST_F(PassiveSkillTest, GraphJoinsTheTableWithTheFile)
    {
        auto graph = Load();
        // One node per row except "ROOT", plus the root.
        EXPECT_EQ(graph->GetNodeCount(), 2u + kChain + 3u + 1u);
        Skills::PassiveSkillNode& root = graph->GetRoot();
        EXPECT_TRUE(root.IsRoot());
        EXPECT_EQ(root.GetIndex(), 0);
        // The number of the ROOT row finds nothing: the root is reached through GetRoot, not by
        // graph id.
        EXPECT_EQ(graph->FindNodeByGraphId(7777), nullptr);
        EXPECT_EQ(Ids({root.GetOutgoing()[0]->to, root.GetOutgoing()[1]->to}), (std::vector<std::uint32_t>{100, 200}));
        // Indices in table order, "ROOT" skipped.
        EXPECT_EQ(graph->FindNodeByGraphId(100)->GetIndex(), 1);
        EXPECT_EQ(graph->FindNodeByGraphId(200)->GetIndex(), 2);

        Skills::PassiveSkillNode* first = graph->FindNodeByGraphId(1);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetOutgoing().size(), 1u); // 999 dropped
        // The file writes 100 - 1 at node 100, so node 1 sees it only as an incoming edge.
        EXPECT_EQ(first->GetIncoming().size(), 1u);
        EXPECT_EQ(first->GetIncoming()[0]->from, graph->FindNodeByGraphId(100));
        EXPECT_EQ(first->GetOrbit(), 2u);
        EXPECT_EQ(first->GetOrbitPosition(), 1u);
        ASSERT_TRUE(first->GetGroup());
        EXPECT_EQ(first->GetGroup()->x, 10.0f);
        EXPECT_TRUE(first->GetGroup()->orbitUsed[2]);
        EXPECT_TRUE(first->GetGroup()->orbitUsed[3]);
        // Orbit use is kept per group: the two starts are on orbit 0, but in the other group.
        EXPECT_FALSE(first->GetGroup()->orbitUsed[0]);
        EXPECT_EQ(graph->GetGroups().size(), 2u);
        EXPECT_EQ(graph->GetPositionsPerOrbit(), (std::vector<std::uint32_t>{1, 6, 12, 12, 40}));
        // Each connection is one edge, numbered in creation order.
        EXPECT_EQ(graph->GetEdges().size(), 2u + 2u + (kChain - 1) + 1u);
        for (std::size_t i = 0; i < graph->GetEdges().size(); ++i)
            EXPECT_EQ(graph->GetEdges()[i]->index, static_cast<std::int32_t>(i));

        // A row that the file never places still becomes a node. Its orbit reads 0, the same as
        // for a start node, so the missing group is what tells the two apart.
        Skills::PassiveSkillNode* orphan = graph->FindNodeByGraphId(40);
        ASSERT_NE(orphan, nullptr);
        EXPECT_FALSE(orphan->GetGroup());
        EXPECT_EQ(orphan->GetOrbit(), 0u);
        EXPECT_TRUE(orphan->GetIncoming().empty());
    }

    TEST_F(PassiveSkillTest, BrokenFilesFailWholeWithTheirMessage)
    {
        EXPECT_EQ(LoadError({}), L"graph.psg: Passive skill graph file is too small");
        GraphFile old = TestGraph();
        old.version = 1;
        EXPECT_EQ(LoadError(WriteGraphFile(old)), L"graph.psg: Expected version 2 but found version 1");
        GraphFile unknown = TestGraph();
        // Where an unknown id stands decides what happens: 999 as a connection is dropped, but 999
        // placed in a group fails the whole load.
        unknown.groups[0].nodes.push_back({999, 0, 0, {}});
        EXPECT_EQ(LoadError(WriteGraphFile(unknown)), L"graph.psg: Encountered unknown skill in the passive skill graph");
        // Every cut of a good file fails the same way, never reading past its end.
        const std::vector<std::uint8_t> good = WriteGraphFile(TestGraph());
        // Starts at 1 because an empty file has a message of its own. ASSERT_EQ stops at the first
        // wrong length and prints it, where EXPECT_EQ could repeat the failure for nearly every
        // cut.
        for (std::size_t length = 1; length < good.size(); ++length)
            ASSERT_EQ(LoadError({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)}),
                      L"graph.psg: Failed to load the passive skill graph (missing expected data)")
                << length;
        // A count far larger than the data that follows is caught the same way.
        std::vector<std::uint8_t> huge = good;
        // The count is a little-endian 32-bit number starting at byte 7, so 2 turns into
        // 0xFF000002, more than four billion connections. The load has to notice that the bytes
        // run out.
        huge[7 + 3] = 0xFF; // the high byte of the root connection count (after version, count and 5 orbits)
        EXPECT_EQ(LoadError(huge), L"graph.psg: Failed to load the passive skill graph (missing expected data)");
        EXPECT_EQ(LoadError(good), L"(loaded)");

        // The sample path now holds an empty file, but the path asked for below is not in the pack
        // at all, so the message is about opening and not about size.
        Use({});
        try
        {
            PassiveSkillGraph graph(L"Metadata/Missing.psg", manager_);
            ADD_FAILURE() << "loaded a missing file";
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Message(), L"Passive skill graph file could not be opened");
        }
    }

    TEST_F(PassiveSkillTest, TheSharedGraphIsLoadedOnceAndAMissingFileTriesItsReplacement)
    {
        // Loaded once per manager: every getter holds the same graph.
        const Skills::PassiveSkillGraphHandle first = Skills::GetPassiveSkillGraph(manager_);
        EXPECT_EQ(Skills::GetPassiveSkillGraph(manager_).Get(), first.Get());

        // The file under another name only: missing, with the constructor's message, unless the
        // replacement table names the new place.
        Data::Testing::DataFiles files = GraphData();
        files[L"Metadata/PassiveSkillGraph2.psg"] = WriteGraphFile(TestGraph());
        files[L"Metadata/passive_skill_stat_descriptions.txt"] = Fixtures::Utf16Text(SampleStatDescriptionsText());
        pack_.reset();
        pack_ = std::make_unique<Data::Testing::DataPack>(files);
        // manager_ already holds a graph and would hand that one out, so the file lookup is tried
        // again through a fresh manager.
        Resource::Manager other;
        try
        {
            Skills::GetPassiveSkillGraph(other);
            ADD_FAILURE() << "loaded without a file";
        }
        catch (const Skills::PassiveSkillGraphMissing& error)
        {
            EXPECT_EQ(error.Message(), L"Passive skill graph file could not be opened");
        }
        // The replacement functions take no manager, so a name set here would stay in force for
        // the tests that run later in the same process. It must be cleared again below.
        Resource::SetReplacementTableActive(true);
        Resource::SetReplacedName(PassiveSkillGraph::kPath, L"Metadata/PassiveSkillGraph2.psg");
        Skills::PassiveSkillGraphHandle replaced;
        // EXPECT_NO_THROW keeps an exception from jumping over the two resets, and the handle is
        // asserted only after them because ASSERT_TRUE leaves the test at once. The manager is the
        // one that failed above, so a failed load must not be remembered.
        EXPECT_NO_THROW(replaced = Skills::GetPassiveSkillGraph(other));
        Resource::SetReplacedName(PassiveSkillGraph::kPath, L"");
        Resource::SetReplacementTableActive(false);
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->Path(), L"Metadata/PassiveSkillGraph2.psg");
        EXPECT_NE(replaced->FindNodeByGraphId(1), nullptr);
    }

    TEST_F(PassiveSkillTest, CollectReachableGoesDepthFirstThroughNodesThatPass)
    {
        auto graph = Load();
        // Passed in empty; the call itself sizes it to one flag per node, as the last check shows.
        std::vector<bool> visited;
        std::vector<Skills::PassiveSkillNode*> output;
        const std::set<std::uint32_t> accepted{100, 1, 2, 3, 20};
        graph->CollectReachable(visited, output, graph->GetRoot(), [&](const Skills::PassiveSkillNode& node) {
            // The root has to be let through first, since it has no passive whose number could be
            // read. 200 and 4 are neighbours of accepted nodes but fail the test and stay out of
            // the output.
            return node.IsRoot() || accepted.contains(static_cast<std::uint32_t>(node.GetPassive()->PassiveNumber()));
        });
        // The root first; the most recently pushed neighbour next (3's branch 20 before 4, which fails).
        EXPECT_EQ(Ids(output), (std::vector<std::uint32_t>{0, 100, 1, 2, 3, 20}));
        EXPECT_EQ(visited.size(), graph->GetNodeCount());
    }

    // Node 20 has the values 25, 0 and 1234. The 0 leaves neither a pair nor a line. The lookup
    // keeps 1234 as it is; only the description text turns it into 12.34.
    TEST_F(PassiveSkillTest, NodeStatsAndDescriptionLines)
    {
        auto graph = Load();
        Stats::SortedStatLookup lookup;
        PassiveSkillGraph::AddNodeStats(*graph->FindNodeByGraphId(20), lookup);
        EXPECT_EQ(lookup.Pairs(), (std::vector<Stats::StatPair>{{1, 25}, {3, 1234}}));
        Stats::SortedStatLookup none;
        PassiveSkillGraph::AddNodeStats(*graph->FindNodeByGraphId(2), none);
        EXPECT_TRUE(none.Pairs().empty());
        EXPECT_EQ(graph->FindNodeByGraphId(20)->GetDescriptionLines(),
                  (std::vector<std::wstring>{L"+25 to maximum Life", L"+12.34 to maximum Mana"}));
        EXPECT_TRUE(graph->FindNodeByGraphId(2)->GetDescriptionLines().empty());
    }

    TEST_F(PassiveSkillTest, SampleContentGraphLoadsWithTheSampleTables)
    {
        std::ifstream file(std::string(KESTRUNE_SOURCE_DIR) + "/content/Metadata/PassiveSkillGraph.psg", std::ios::binary);
        ASSERT_TRUE(file) << "run write_stats_content <source>/content";
        // The extra parentheses around the first argument are needed: without them the line would
        // declare a function instead of a vector.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, WriteGraphFile(SamplePassiveSkillGraph()));

        // The client reads the graph against the content's own table: every passive the graph
        // places or connects must carry that number there, or the player's passive state is lost.
        std::ifstream table(std::string(KESTRUNE_SOURCE_DIR) + "/content/tables/PassiveSkills.tsv");
        ASSERT_TRUE(table);
        std::string line;
        std::getline(table, line);  // the table's name
        std::getline(table, line);
        // Splits a line at tabs and keeps empty cells, so positions match the header: "a", tab,
        // tab, "b" gives three cells, the middle one empty. Carriage returns are dropped,
        // otherwise the last column's name would not compare equal in a file with Windows line
        // ends.
        auto columns = [](const std::string& text) {
            std::vector<std::string> out(1);
            for (char c : text)
                if (c == '\t')
                    out.emplace_back();
                else if (c != '\r')
                    out.back() += c;
            return out;
        };
        const std::vector<std::string> header = columns(line);
        const auto id = std::find(header.begin(), header.end(), "Id") - header.begin();
        const auto number = std::find(header.begin(), header.end(), "PassiveNumber") - header.begin();
        // std::find returns the end for a missing column, which would make the index equal to the
        // header's size.
        ASSERT_LT(std::size_t(number), header.size());
        std::set<std::uint32_t> numbers;
        Data::Testing::TableWriter rows(Data::PassiveSkills_Row::kLayout);
        while (std::getline(table, line))
        {
            const std::vector<std::string> row = columns(line);
            // Rows too short to hold a number are passed over; an empty line, for one, splits into
            // a single empty cell.
            if (row.size() <= std::size_t(number))
                continue;
            rows.AddRow().Set(L"Id", Data::Testing::FieldValue{Utility::ToWideString(row[std::size_t(id)])}).Set(L"PassiveNumber", static_cast<std::uint32_t>(std::stoul(row[std::size_t(number)])));
            // The ROOT row goes into the table but not into this set: it gets no node under its
            // number, so a graph that named that number would not find it.
            if (row[std::size_t(id)] != "ROOT")
                numbers.insert(std::uint32_t(std::stoul(row[std::size_t(number)])));
        }
        const GraphFile sample = SamplePassiveSkillGraph();
        for (const std::uint32_t target : sample.rootConnections)
            EXPECT_TRUE(numbers.count(target)) << "the root connects to " << target << ", which the content's table does not number";
        for (const auto& group : sample.groups)
            for (const auto& node : group.nodes)
                EXPECT_TRUE(numbers.count(node.graphId)) << "the graph places " << node.graphId << ", which the content's table does not number";

        // Loaded against a table of the content's rows: 40 passives and the root, seven starts on it.
        Data::Testing::DataFiles files = GraphData();
        // Replaces the hand-made passives of GraphData by the content's rows; the other tables
        // stay. The graph is then read from the bytes, so its name need not exist in the pack.
        files[Data::PassiveSkills_Row::kLayout.Path()] = rows.Write();
        pack_.reset();
        pack_ = std::make_unique<Data::Testing::DataPack>(files);
        PassiveSkillGraph graph(L"sample.psg", manager_, bytes);
        EXPECT_EQ(graph.GetNodeCount(), 41u);
        EXPECT_EQ(graph.GetRoot().GetOutgoing().size(), 7u);
        EXPECT_EQ(graph.GetGroups().size(), 8u);
    }

    // Writes the calls down as text in the order they come. The number in brackets is the
    // allocated count at the moment of the call, which proves that the allocation already includes
    // the new passive when it tells its listeners.
    struct Events : Skills::PassiveSkillAllocationListener
    {
        void OnPassiveAllocated(PassiveSkillAllocation& allocation, const Data::RowReference& passive) override
        {
            heard.push_back(L"+" + std::to_wstring(passive.Get<Data::PassiveSkills_Row>()->PassiveNumber()) + L" (" +
                            std::to_wstring(allocation.GetAllocated().size()) + L")");
        }
        void OnPassiveRemoved(PassiveSkillAllocation&, const Data::RowReference& passive) override
        {
            heard.push_back(L"-" + std::to_wstring(passive.Get<Data::PassiveSkills_Row>()->PassiveNumber()));
        }
        void OnChanged(PassiveSkillAllocation&) override { heard.push_back(L"changed"); }
        std::vector<std::wstring> heard;
    };

    class PassiveAllocationTest : public PassiveSkillTest
    {
    protected:
        // The base fixture has already built its pack when this runs, so the sample path can be
        // loaded.
        PassiveAllocationTest() : allocation(Skills::PassiveSkillGraphHandle::Load(kSamplePassiveSkillGraphPath)) {}
        // The allocation knows the listener by reference, and events, declared last, is destroyed
        // first. It is therefore taken off here, also in tests that never added it.
        ~PassiveAllocationTest() override { allocation.RemoveListener(events); }
        Data::RowReference Row(std::uint32_t id) { return allocation.GetGraph().FindRowByGraphId(id); }
        // The ids 1 to last, a run that is joined to the start at 100 without gaps.
        std::vector<std::uint16_t> Chain(std::uint16_t last)
        {
            std::vector<std::uint16_t> ids;
            for (std::uint16_t i = 1; i <= last; ++i)
                ids.push_back(i);
            return ids;
        }

        PassiveSkillAllocation allocation;
        Events events;
    };

    // The message is a big-endian count, that many little-endian ids, two big-endian 16-bit
    // numbers and two single bytes: 14 bytes here. 0x0102 shows a mixed-up byte order, as it would
    // come out as 0x0201.
    TEST_F(PassiveAllocationTest, MessageReadsBigEndianCountsAndLittleEndianIds)
    {
        StatsTest::StreamPair pair;
        const auto bytes = StatsTest::Bytes().u16(3).le16(1).le16(2).le16(0x0102).u16(7).u16(10).u8(2).u8(1).data;
        // All but the last byte: a message that is not complete yet must give false instead of
        // raising.
        pair.Feed({bytes.begin(), bytes.end() - 1});
        Skills::PassiveSkillsMessage message;
        EXPECT_FALSE(message.Read(*pair.stream));
        // The failed read has moved the stream on, so it is set back to the count before the last
        // byte arrives.
        pair.stream->Rewind();
        pair.Feed({bytes.back()});
        ASSERT_TRUE(message.Read(*pair.stream));
        EXPECT_EQ(message.allocated, (std::vector<std::uint16_t>{1, 2, 0x0102}));
        EXPECT_EQ(message.respecPoints, 7);
        EXPECT_EQ(message.pointBase, 10);
        EXPECT_EQ(message.bonusPoints, 2);
        EXPECT_EQ(message.characterClass, 1);
    }

    TEST_F(PassiveAllocationTest, ServerStateIsAppliedThenChecked)
    {
        allocation.AddListener(events);
        // Unknown ids (999) are ignored; listeners see the state as it is after each step.
        allocation.ApplyServerState(10, 0, {1, 2, 999}, 2, 3);
        EXPECT_EQ(events.heard, (std::vector<std::wstring>{L"+1 (1)", L"+2 (2)", L"changed"}));
        EXPECT_EQ(allocation.GetAllocated(), (std::vector<std::uint16_t>{1, 2}));
        // Points left are base plus bonus minus 1 minus the allocated count: 10 + 2 - 1 - 2 = 9.
        // The ignored 999 costs nothing.
        EXPECT_EQ(allocation.GetPointsLeft(), 9);

        // The same state again changes nothing and tells nobody.
        events.heard.clear();
        allocation.ApplyServerState(10, 0, {1, 2, 999}, 2, 3);
        EXPECT_TRUE(events.heard.empty());
        // Passives changed, points not: no OnChanged.
        allocation.ApplyServerState(10, 0, {1, 2, 3}, 2, 3);
        EXPECT_EQ(events.heard, (std::vector<std::wstring>{L"+3 (3)"}));

        // 11 allocated fit a base of 10 and 2 bonus points; 12 do not.
        events.heard.clear();
        allocation.ApplyServerState(10, 0, Chain(11), 2, 3);
        EXPECT_TRUE(allocation.IsValid());
        EXPECT_THROW(allocation.ApplyServerState(10, 0, Chain(12), 2, 3), Skills::InvalidCharacter);
        // Told before the raise, and the new state kept.
        EXPECT_EQ(events.heard.back(), L"+12 (12)");
        EXPECT_EQ(allocation.GetAllocated().size(), 12u);
        // EXPECT_THROW looks at the type only, so checking the text takes a catch of its own.
        try
        {
            allocation.ApplyServerState(10, 0, Chain(12), 2, 3);
        }
        catch (const Skills::InvalidCharacter& error)
        {
            EXPECT_STREQ(error.what(), "Character invalid");
        }
    }

    TEST_F(PassiveAllocationTest, BudgetWrapsUnsignedAndConnectivityDecides)
    {
        // Base and bonus 0: the budget is 2^32 - 1, so only the tree is checked.
        allocation.ApplyServerState(0, 0, {1}, 0, 0);
        EXPECT_TRUE(allocation.IsValid());
        EXPECT_THROW(allocation.ApplyServerState(0, 0, {2}, 0, 0), Skills::InvalidCharacter); // not joined to the start
        // Class 1 starts at 200: the chain from 100 is not its tree.
        EXPECT_THROW(allocation.ApplyServerState(0, 1, {1}, 0, 0), Skills::InvalidCharacter);
        allocation.ApplyServerState(0, 1, {300}, 0, 0);
        EXPECT_TRUE(allocation.IsValid());
    }

    TEST_F(PassiveAllocationTest, AllocateAndRefundChecks)
    {
        // Gives 20 - 1 - 4 = 15 points left, so the answers below depend on the tree and not on
        // the budget.
        allocation.ApplyServerState(20, 0, {1, 2, 3, 20}, 0, 0);
        EXPECT_TRUE(allocation.CanAllocate(Row(4)));    // next to allocated 3
        EXPECT_FALSE(allocation.CanAllocate(Row(5)));   // next to nothing allocated
        EXPECT_FALSE(allocation.CanAllocate(Row(300))); // next to another class's start only
        EXPECT_FALSE(allocation.CanAllocate(Row(100))); // a start node
        EXPECT_FALSE(allocation.CanAllocate(Row(3)));   // already allocated
        // The own start counts as taken although the list of allocated ids does not hold it.
        EXPECT_TRUE(allocation.IsAllocatedOrOwnStart(Row(100)));
        EXPECT_FALSE(allocation.IsAllocatedOrOwnStart(Row(200)));

        EXPECT_TRUE(allocation.CanRefund(Row(20)));  // a leaf
        EXPECT_FALSE(allocation.CanRefund(Row(3)));  // joins 2 and 20
        // Without 1 nothing would join 2, 3 and 20 to the start.
        EXPECT_FALSE(allocation.CanRefund(Row(1)));
        EXPECT_FALSE(allocation.CanRefund(Row(4)));  // not allocated

        // No points left: nothing more may be allocated.
        allocation.ApplyServerState(5, 0, {1, 2, 3, 20}, 0, 0);
        EXPECT_EQ(allocation.GetPointsLeft(), 0);
        EXPECT_FALSE(allocation.CanAllocate(Row(4)));
        // Class 1 may take 300 next to its start.
        allocation.ApplyServerState(5, 1, {}, 0, 0);
        EXPECT_TRUE(allocation.CanAllocate(Row(300)));
        EXPECT_FALSE(allocation.CanAllocate(Row(1)));
    }
}

namespace
{
    // Knows buff 5 only and answers null for the rest. The pointer is to a member, so it is valid
    // as long as this object is.
    struct Buffs : Skills::BuffNameSource
    {
        const std::wstring* FindBuffName(std::int32_t id) const override { return id == 5 ? &frenzy : nullptr; }
        std::wstring frenzy = L"Frenzy";
    };

    TEST_F(PassiveSkillTest, StatSourcePhrases)
    {
        Buffs buffs;
        // Takes the address of buffs, which is declared first and so outlives the describer.
        Skills::StatSourceDescriber describer(Skills::PassiveSkillGraphHandle::Load(kSamplePassiveSkillGraphPath), &buffs);
        struct Case
        {
            std::int32_t kind, value;
            const wchar_t* phrase;
        };
        // Each case is a kind, a value whose meaning depends on the kind, and the exact phrase,
        // odd wording included. For kind 1, the values 0 and 11 lie on either side of known slots
        // and share the general phrase. For kind 3 the value is a graph id: 20 finds the row named
        // "Passive branch". Kinds 6, 14 and 15 give an empty phrase.
        const Case cases[] = {
            {0, 0, L"your base stats"},
            {1, 0, L"an item in you are carrying"},
            {1, 3, L"the Off-hand Weapon you are wielding"},
            {1, 1, L"the Body Armour you are wearing"},
            {1, 10, L"the Belt you are wearing"},
            {2, 5, L"the Frenzy buff"},
            {2, 6, L"the <unknown buff> buff"},
            {3, 20, L"your Passive branch passive skill"},
            {3, 12345, L"your <unknown skill> passive skill"},
            {4, 0, L"you being a monster"},
            {5, 9, L"current counters"},
            {6, 0, L""},
            {14, 1, L""},
            {15, 0, L""},
            {1, 11, L"an item in you are carrying"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(describer.Describe({c.kind, c.value}), c.phrase) << c.kind << " " << c.value;
    }
}
