// The area generator: attempts, reseeding, the topology pick, Reset, sizing and the graph-copy
// rules (golden chest, labyrinth) with the draws they consume.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fixtures/log/captured_log.h"
#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/generator.h"
#include "tile_map/tile_map.h"
#include "terrain_content.h"

using namespace Terrain::Generation;
using Terrain::Generation::Dungeon::DungeonEdge;
using Terrain::Generation::Dungeon::DungeonGraph;
using Terrain::Generation::Dungeon::DungeonNode;
using TerrainTest::ScopedContent;
using TerrainTest::Text;

namespace GeneratorTests
{
    using Fixtures::CapturedLog;

    // Restores the shared random state that the generator seeds.
    class RandomGuard
    {
    public:
        // Copying the state in the constructor and writing it back in the destructor means a test
        // that stops early at a failed ASSERT, or is unwound by an exception, still leaves the
        // next test the state it would have had.
        RandomGuard() : saved_(Utility::RandomState) {}
        ~RandomGuard() { Utility::RandomState = saved_; }

    private:
        std::uint32_t saved_;
    };

    // What the fake dungeon stage saw at the start of one attempt.
    struct AttemptRecord
    {
        // Copied from the generation data, so it shows the seed the driver published for this
        // attempt, while stateAtStage is the live random state once the driver's own draws are
        // done.
        std::uint32_t attemptSeed = 0;
        std::uint32_t stateAtStage = 0;
        std::wstring path;
        // The pending flag as the stage sees it, which is the result of this attempt's
        // golden-chest roll.
        bool goldenChest = false;
        std::int32_t areaLevel = 0;
    };

    // A generator whose topology stage draws twice and fails a set number of times; the checks and
    // object stages after it are left out.
    class FakeGenerator : public Generator
    {
    public:
        using Generator::Generator;

        // Counts the calls and then does the real work, so the tests can tell both how often
        // Generate cleans up and what the base Reset clears.
        void Reset() override
        {
            ++resets;
            Generator::Reset();
        }

        std::vector<AttemptRecord> attempts;
        // Attempts 1 up to this number throw. Zero lets the first attempt succeed, and a number
        // above the retry limit makes the whole run fail.
        int failures = 0;
        int resets = 0;
        int finished = 0;
        // Makes the stage throw an exception that is not a terrain failure, to check that Generate
        // lets it out without retrying.
        bool throwOther = false;

    protected:
        void GenerateDungeon(const std::wstring& path) override
        {
            // Recorded before the stage draws anything, so stateAtStage can be compared with the
            // state ExpectedAttempts predicts at the same point.
            attempts.push_back({GetData().attemptSeed, Utility::RandomState, path, IsGoldenChestPending(), GetData().areaLevel});
            // These two draws move the state on, so the next attempt starts from a different seed.
            // ExpectedAttempts repeats them with the same bounds; a change here has to be made
            // there as well.
            Utility::RandomBelow(1000);
            Utility::RandomBelow(77);
            // The graph, the placement and the hash are written before any throw, so a failed
            // attempt leaves something behind for Reset to remove.
            graphs_.push_back({1, 1, path, {}});
            GetData().placements.push_back({0, 0, true});
            doodadHash_ = 99;
            if (throwOther)
                throw Resource::Exception(L"file.dgr") << L"Malformed";
            // The current attempt is already in the list, so the first one counts as 1: with
            // failures at 4, attempts 1 to 4 throw and the fifth returns.
            if (static_cast<int>(attempts.size()) <= failures)
            {
                // Even attempts throw the critical error and odd ones the plain failure, so a run
                // of several failures covers both kinds. The numbered text tells which attempt an
                // exception or log line came from.
                if (attempts.size() % 2 == 0)
                    throw CriticalTerrainGenerationError() << L"Broken " << attempts.size();
                throw TerrainGenerationFailure() << L"Mismatching ground types at " << Utility::Point{1, 2};
            }
        }
        void FinishAttempt() override { ++finished; }
    };

    // The id and level are fixed because the tests compare them in messages and attempt records.
    // Callers keep the result in a local variable, as GenerationData holds only a pointer to it.
    AreaDescription Area(std::vector<std::wstring> topologies, std::uint32_t goldenChest = 0)
    {
        AreaDescription area;
        area.id = L"Area_1";
        area.level = 7;
        area.goldenChestPercent = goldenChest;
        area.topologies = std::move(topologies);
        return area;
    }

    // The draws the driver should make: per attempt the topology draw, then from the same seed the
    // golden-chest roll and the stage's two draws.
    struct Expected
    {
        std::uint32_t seed;
        std::uint32_t stage;
        std::size_t topology;
        bool golden;
    };
    // Works out the draws independently of the generator, as a model to compare with. Its own
    // guard puts the state back on return, so calling it before or after Generate disturbs
    // nothing.
    std::vector<Expected> ExpectedAttempts(std::uint32_t seed, std::size_t count, std::size_t topologies, std::uint32_t goldenChest, bool drawTopology)
    {
        RandomGuard guard;
        std::vector<Expected> out;
        Utility::RandomState = seed;
        for (std::size_t i = 0; i < count; ++i)
        {
            Expected e{};
            // On the first pass this is the given seed; on later passes it is the state that the
            // previous attempt's last draw left.
            e.seed = Utility::RandomState;
            // With a fixed topology nothing is drawn and the index stays 0 as a filler, so callers
            // passing false should not compare it.
            e.topology = drawTopology ? Utility::RandomBelow(static_cast<std::uint32_t>(topologies)) : 0;
            // Going back to the seed means the topology draw does not shift the later ones: the
            // chest roll starts from the same state whether or not a topology was drawn.
            Utility::RandomState = e.seed;
            // The roll gives 0 to 99, so 0 percent can never succeed and 100 percent always does.
            // The draw is made even at 0 percent and counts towards the stage state.
            e.golden = Utility::RandomBelow(100) < goldenChest;
            e.stage = Utility::RandomState;
            Utility::RandomBelow(1000);
            Utility::RandomBelow(77);
            out.push_back(e);
        }
        return out;
    }

    TEST(Generator, RetriesReseedWithThePostFailureStateAndReplayTheTopologyDraw)
    {
        RandomGuard guard;
        const AreaDescription area = Area({L"t/a.dgr", L"t/b.dgr", L"t/c.dgr"}, 50);
        Terrain::TileMap map(nullptr);
        GenerationData data;
        data.seed = 0xC0FFEEu;
        // The area is declared before the data and the generator, so it outlives both users of
        // this pointer.
        data.worldArea = &area;
        FakeGenerator generator(map, data, 0, false);
        generator.failures = 4;
        CapturedLog log;
        generator.Generate();

        // Five attempts are four failures and one success. The seed is read after the run, so this
        // also relies on Generate leaving data.seed unchanged and reporting each attempt's seed in
        // attemptSeed instead.
        const auto expected = ExpectedAttempts(data.seed, 5, 3, 50, true);
        // Stops the test here on a wrong count, since the loop below indexes both lists up to 4.
        ASSERT_EQ(generator.attempts.size(), 5u);
        const wchar_t* names[] = {L"t/a.dgr", L"t/b.dgr", L"t/c.dgr"};
        for (std::size_t i = 0; i < 5; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(generator.attempts[i].attemptSeed, expected[i].seed);
            EXPECT_EQ(generator.attempts[i].stateAtStage, expected[i].stage);
            EXPECT_EQ(generator.attempts[i].path, names[expected[i].topology]);
            EXPECT_EQ(generator.attempts[i].goldenChest, expected[i].golden);
            EXPECT_EQ(generator.attempts[i].areaLevel, 7);
        }
        // One reset for each failed attempt and none after the success, whose outputs have to
        // survive.
        EXPECT_EQ(generator.resets, 4);
        EXPECT_EQ(generator.finished, 1);
        EXPECT_EQ(data.attemptSeed, expected[4].seed);
        // The drawn index is written back to the data. The loop above still expects a draw for
        // every attempt, so a written-back index must not be taken for one the caller fixed.
        EXPECT_EQ(*data.topology, expected[4].topology);
        // The successful attempt's outputs stay; a failed one's are gone.
        EXPECT_EQ(generator.GetGraphs().size(), 1u);
        // Each attempt adds one placement, so without the resets there would be five here.
        EXPECT_EQ(data.placements.size(), 1u);

        // The failures' texts are logged, in order, between the seed lines.
        std::vector<std::wstring> info;
        for (const auto& [level, message] : log.lines)
            info.push_back(message);
        ASSERT_GE(info.size(), 4u);
        EXPECT_EQ(info[0], L"Generating terrain...");
        EXPECT_EQ(info[1], L"Seed: " + std::to_wstring(expected[0].seed) + L", File: '" + names[expected[0].topology] + L"'");
        EXPECT_EQ(info[2], L"\"Terrain Generation Failure\": Mismatching ground types at (1, 2)");
        // Entry 3 is the second attempt's seed line, which puts its failure at entry 4. Being
        // even, that attempt throws the critical kind, whose name appears in the quoted prefix.
        EXPECT_EQ(info[4], L"\"Critical Terrain Generation Error\": Broken 2");
        EXPECT_EQ(info.back(), L"Terrain generation complete.");
    }

    TEST(Generator, AFixedTopologyIsNotDrawnAndTheFirstAttemptStartsFromTheSeed)
    {
        RandomGuard guard;
        const AreaDescription area = Area({L"t/a.dgr", L"t/b.dgr"});
        Terrain::TileMap map(nullptr);
        GenerationData data;
        data.seed = 12345;
        data.worldArea = &area;
        // Fixes the second of the two files, so both attempts should load t/b.dgr whatever the
        // seed is.
        data.topology = 1;
        FakeGenerator generator(map, data, 0, false);
        generator.failures = 1;
        generator.Generate();
        // Passing false leaves out the topology draw but keeps the chest roll, which the driver
        // makes even though this area's chance is 0.
        const auto expected = ExpectedAttempts(data.seed, 2, 2, 0, false);
        ASSERT_EQ(generator.attempts.size(), 2u);
        EXPECT_EQ(generator.attempts[0].stateAtStage, expected[0].stage);
        EXPECT_EQ(generator.attempts[1].attemptSeed, expected[1].seed);
        EXPECT_EQ(generator.attempts[1].path, L"t/b.dgr");
        // The failed first attempt and its reset must not clear or replace the caller's choice.
        EXPECT_EQ(data.topology, 1u);
    }

    TEST(Generator, ThirtyFailuresRethrowTheLastAndOtherErrorsLeaveAtOnce)
    {
        RandomGuard guard;
        const AreaDescription area = Area({L"t/only.dgr"});
        {
            Terrain::TileMap map(nullptr);
            GenerationData data;
            data.seed = 5;
            data.worldArea = &area;
            FakeGenerator generator(map, data, 0, false);
            // Far above the limit of 30 attempts, so the run ends by using up its retries and
            // never by succeeding.
            generator.failures = 1000;
            CapturedLog log;
            try
            {
                generator.Generate();
                ADD_FAILURE() << "no exception";
            }
            catch (const CriticalTerrainGenerationError& e)
            {
                // Attempt 30 is even, so the last failure is the critical kind. The number shows
                // that the last exception is rethrown, not the first.
                EXPECT_EQ(e.Message(), L"Broken 30");
            }
            EXPECT_EQ(generator.attempts.size(), 30u);
            // The last failure is cleaned up too, so there are as many resets as attempts, not one
            // fewer.
            EXPECT_EQ(generator.resets, 30);
            ASSERT_FALSE(log.lines.empty());
            EXPECT_EQ(log.lines.back().first, Utility::LogLevel::Crit);
            // The log names the file without its directory, and the seed is that of the last
            // attempt, which stays in the data after the failure.
            EXPECT_EQ(log.lines.back().second, L"Failed to generate level  Area_1 only.dgr " + std::to_wstring(data.attemptSeed));
        }
        {
            Terrain::TileMap map(nullptr);
            GenerationData data;
            data.worldArea = &area;
            FakeGenerator generator(map, data, 0, false);
            generator.throwOther = true;
            EXPECT_THROW(generator.Generate(), Resource::Exception);
            EXPECT_EQ(generator.attempts.size(), 1u);
            EXPECT_EQ(generator.resets, 0) << "a malformed file is not retried";
        }
    }

    TEST(Generator, InputErrorsAndUnknownExtensions)
    {
        RandomGuard guard;
        Terrain::TileMap map(nullptr);
        GenerationData data;
        // No world area has been set at this point, so the lookup fails and the message has no id
        // to show.
        FakeGenerator none(map, data, 0, false);
        EXPECT_EQ(TerrainTest::MessageOf([&] { none.Generate(); }), L"Terrain generation failed: World Area '' does not exist");

        const AreaDescription empty = Area({});
        data.worldArea = &empty;
        FakeGenerator noTopology(map, data, 0, false);
        EXPECT_EQ(TerrainTest::MessageOf([&] { noTopology.Generate(); }), L"No topologies have been specified for this area");

        // The extension is exact and case-sensitive; the failure is retried like any other.
        const AreaDescription capitals = Area({L"t/a.DGR"});
        data.worldArea = &capitals;
        FakeGenerator generator(map, data, 0, false);
        // Quiet has to be set before the run, because its 30 failures would otherwise put seed and
        // failure lines in the capture.
        map.SetQuiet(true);
        CapturedLog log;
        EXPECT_EQ(TerrainTest::MessageOf([&] { generator.Generate(); }), L"Unknown file extension. Cannot load t/a.DGR.");
        EXPECT_EQ(generator.resets, 30);
        // The extension is checked before a stage is chosen, so the dungeon stage is never entered
        // although 30 attempts were made and reset.
        EXPECT_TRUE(generator.attempts.empty());
        EXPECT_TRUE(log.lines.empty()) << "a quiet map logs nothing";

        // A topology index past the list.
        const AreaDescription one = Area({L"t/a.dgr"});
        data.worldArea = &one;
        // The list has one entry, so 0 is the only valid index.
        data.topology = 3;
        FakeGenerator past(map, data, 0, false);
        EXPECT_THROW(past.Generate(), std::range_error);
    }

    TEST(Generator, ResetUndoesTheAttemptsOutputs)
    {
        RandomGuard guard;
        const AreaDescription area = Area({L"t/a.dgr"});
        Terrain::TileMap map(nullptr);
        GenerationData data;
        data.worldArea = &area;
        FakeGenerator generator(map, data, 0, false);
        generator.Generate();
        // The fake stage makes no room layout and does not size the map, so the test adds a layout
        // and a pathing value by hand to give Reset those to clear as well.
        data.roomLayouts.push_back(std::make_shared<RoomLayout>());
        map.Resize(2, 2);
        map.BuildPathing();
        map.SetPathingValue({1, 1}, 0, 9);
        // Checking for non-zero values first matters: without it, the zeros expected after Reset
        // could pass even if nothing had ever been set.
        ASSERT_EQ(map.GetPathingValue({1, 1}, 0), 9);
        ASSERT_EQ(generator.GetDoodadHash(), 99u);
        generator.Reset();
        EXPECT_TRUE(generator.GetGraphs().empty());
        EXPECT_TRUE(data.placements.empty());
        EXPECT_TRUE(data.roomLayouts.empty());
        EXPECT_EQ(generator.GetDoodadHash(), 0u);
        EXPECT_EQ(map.GetPathingValue({1, 1}, 0), 0);
    }

    TEST(Generator, SizingAndTheLogLines)
    {
        // The increase applies to the area, so each side grows by its square root. An increase of
        // 21 gives 1.21 times the cells and 1.1 times the side, hence 110; an increase of 300
        // gives four times the cells and twice the side, hence 200.
        EXPECT_EQ(SizePercentFor(0), 100u);
        EXPECT_EQ(SizePercentFor(21), 110u);
        EXPECT_EQ(SizePercentFor(300), 200u);

        RandomGuard guard;
        const AreaDescription area = Area({L"t/a.dgr"});
        // Each row pairs a size increase and a labyrinth flag with the exact opening lines. The
        // labyrinth line comes before the size line.
        for (const auto& [increase, labyrinth, lines] : std::vector<std::tuple<std::uint32_t, bool, std::vector<std::wstring>>>{
                 {21, true, {L"Generating terrain...", L"Map is Labyrinthine", L"Map is 21% larger"}},
                 {0, false, {L"Generating terrain..."}}})
        {
            Terrain::TileMap map(nullptr);
            GenerationData data;
            data.worldArea = &area;
            FakeGenerator generator(map, data, increase, labyrinth);
            CapturedLog log;
            generator.Generate();
            ASSERT_GE(log.lines.size(), lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i)
                EXPECT_EQ(log.lines[i].second, lines[i]);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The seed line must follow directly, which also shows that the plain case logs
            // neither of the optional lines.
            EXPECT_EQ(log.lines[lines.size()].second.rfind(L"Seed: ", 0), 0u);
        }
    }

    TEST(Generator, GoldenChestWarningNamesTheAreaTwice)
    {
        RandomGuard guard;
        // At 100 percent the roll always succeeds. The fake stage never places the chest, so it is
        // still pending when the attempt ends, and that is what triggers the warning.
        const AreaDescription area = Area({L"t/a.dgr"}, 100);
        Terrain::TileMap map(nullptr);
        GenerationData data;
        data.seed = 77;
        data.worldArea = &area;
        FakeGenerator generator(map, data, 0, false);
        CapturedLog log;
        generator.Generate();
        // Without this flag the test would pass when no warning was logged at all, because the
        // loop would have nothing to compare.
        bool warned = false;
        for (const auto& [level, message] : log.lines)
            if (level == Utility::LogLevel::Warn)
            {
                warned = true;
                // The first attempt succeeds, so the seed at the end of the text is the starting
                // seed, 77.
                EXPECT_EQ(message, L"Failed to spawn golden chest in area Area_1 Area_1 a.dgr 77");
            }
        EXPECT_TRUE(warned);
    }

    TEST(Generator, FixedLayoutSettingsComeFromTheFileNamesFirstWord)
    {
        // The directory is dropped and the name is cut at its first underscore: x/a_b_c.arl gives
        // a, and the x plays no part in the result.
        EXPECT_EQ(FixedLayoutSettingsPath(L"Metadata/Terrain/x/a_b_c.arl"), L"Metadata/Terrain/a/master.tsi");
        EXPECT_EQ(FixedLayoutSettingsPath(L"a_b_c.arl"), L"Metadata/Terrain/a/master.tsi");
        // With no underscore there is nothing to cut at, so the whole file name is used, extension
        // included.
        EXPECT_EQ(FixedLayoutSettingsPath(L"dir/plain.arl"), L"Metadata/Terrain/plain.arl/master.tsi");
    }

    // Golden chest and labyrinth rule on graph copies.

    DungeonNode& AddNode(DungeonGraph& graph, std::vector<std::wstring> descriptions)
    {
        auto node = std::make_unique<DungeonNode>();
        node->descriptions = std::move(descriptions);
        // Neither 0 nor 100, the two values the chest rule writes, so a node that still has 50 was
        // not touched.
        node->existPercent = 50;
        graph.nodes.push_back(std::move(node));
        // The vector owns the node through a pointer, so this reference stays valid when later
        // calls make the vector grow.
        return static_cast<DungeonNode&>(*graph.nodes.back());
    }

    TEST(GoldenChest, ShufflesEveryChestNodeAndThePendingChestTakesTheFirst)
    {
        RandomGuard guard;
        for (const bool pending : {true, false})
        {
            SCOPED_TRACE(pending);
            DungeonGraph graph;
            AddNode(graph, {L"start"});
            // The tag sits last, alone and first in the three lists, so the rule has to find it at
            // any position. Braced initialisers run left to right, which fixes the order in which
            // the nodes enter the graph.
            DungeonNode* chests[3] = {&AddNode(graph, {L"x", L"goldenchest"}), &AddNode(graph, {L"goldenchest"}), &AddNode(graph, {L"goldenchest", L"y"})};

            Utility::RandomState = 4242;
            // Replays the shuffle by hand: slot 0 swaps with one of three, slot 1 with one of the
            // remaining two. If a is 2 and b is 1, the order goes from first, second, third to
            // third, second, first and then to third, first, second.
            std::vector<DungeonNode*> order(chests, chests + 3);
            const std::uint32_t a = Utility::RandomBelow(3);
            std::swap(order[0], order[a]);
            const std::uint32_t b = Utility::RandomBelow(2);
            std::swap(order[1], order[1 + b]);
            const std::uint32_t after = Utility::RandomState;

            // Back to the same seed, so PlaceGoldenChest makes the draws that were just replayed.
            Utility::RandomState = 4242;
            bool flag = pending;
            Generator::PlaceGoldenChest(graph, flag);
            // This holds for both values of pending: the nodes are shuffled even when no chest is
            // waiting, so the number of draws does not depend on the earlier roll.
            EXPECT_EQ(Utility::RandomState, after) << "bounds 3 and 2, none for the last";
            // A waiting chest is used up by the first graph that has a place for it, so a later
            // graph cannot place it again.
            EXPECT_FALSE(flag);
            for (std::size_t i = 0; i < 3; ++i)
            {
                const bool winner = pending && i == 0;
                EXPECT_EQ(order[i]->existPercent, winner ? 100u : 0u) << i;
                // Every tag goes, including x and y. The winner is left with the single tag
                // accessible and the others with none.
                EXPECT_EQ(order[i]->descriptions, winner ? std::vector<std::wstring>{L"accessible"} : std::vector<std::wstring>{}) << i;
            }
            EXPECT_EQ(graph.nodes[0]->existPercent, 50u);
        }

        // One chest node: no draw; no chest node: the flag stays for a later graph.
        DungeonGraph one;
        AddNode(one, {L"goldenchest"});
        Utility::RandomState = 99;
        bool flag = false;
        Generator::PlaceGoldenChest(one, flag);
        EXPECT_EQ(Utility::RandomState, 99u);
        // No chest was pending, so even the only candidate is switched off.
        EXPECT_EQ(one.nodes[0]->existPercent, 0u);
        DungeonGraph plain;
        // The extra letter checks that the tag is matched whole and not as a prefix.
        AddNode(plain, {L"goldenchests"});
        flag = true;
        Generator::PlaceGoldenChest(plain, flag);
        EXPECT_TRUE(flag);
    }

    TEST(GoldenChest, LabyrinthRuleEditsOnlyAccessibleEdges)
    {
        DungeonGraph graph;
        for (const bool accessible : {true, false})
        {
            auto edge = std::make_unique<DungeonEdge>();
            edge->isAccessible = accessible;
            // Four different values, so a rule that wrote to the wrong field, or changed the
            // closed edge, would show up in the comparison.
            edge->fuzzyPercent = 1;
            edge->branchingPercent = 2;
            edge->branchingFactor = 3;
            edge->extraDoorPercent = 4;
            graph.edges.push_back(std::move(edge));
        }
        RandomGuard guard;
        Utility::RandomState = 3;
        Generator::MakeLabyrinthine(graph);
        // The rule is a plain edit and draws nothing, so applying it does not shift the random
        // sequence for the stages that follow.
        EXPECT_EQ(Utility::RandomState, 3u);
        const auto& open = static_cast<const DungeonEdge&>(*graph.edges[0]);
        const auto& closed = static_cast<const DungeonEdge&>(*graph.edges[1]);
        EXPECT_EQ(std::vector<std::uint32_t>({open.fuzzyPercent, open.branchingPercent, open.branchingFactor, open.extraDoorPercent}),
                  std::vector<std::uint32_t>({70, 100, 70, 100}));
        EXPECT_EQ(std::vector<std::uint32_t>({closed.fuzzyPercent, closed.branchingPercent, closed.branchingFactor, closed.extraDoorPercent}),
                  std::vector<std::uint32_t>({1, 2, 3, 4}));
    }

    // The dungeon entry up to the layout: sizing, placement and the map's size.
    class SizingGenerator : public Generator
    {
    public:
        using Generator::Generator;
        // The graph's width in units after scaling, then the x and y at which the layout is to
        // start.
        std::vector<std::tuple<std::uint32_t, std::int32_t, std::int32_t>> layouts;

    protected:
        // Replaces only the layout step. The base class still reads the graph and master files,
        // scales the graph and sizes the map, and those are the results under test.
        void GenerateDungeonLayout(DungeonGraph& graph, const std::wstring&, std::int32_t x, std::int32_t y) override
        {
            layouts.emplace_back(graph.width, x, y);
        }
        void FinishAttempt() override {}
    };

    TEST(Generator, DungeonSizingScalesTheGraphAndAddsTheOuterBuffer)
    {
        RandomGuard guard;
        // Supplies the files by path in place of real content. It is declared before the generator
        // so that they stay available for the whole run.
        ScopedContent content({Text(L"t/d.dgr", L"version 16\r\nSize: 10 6\r\nResolution: 10 6\r\nMasterFile: \"m/master.tsi\"\r\nNodes: 0\r\nEdges: 0\r\n"
                                                L"\"\" \"\" \"\"\r\nDefault%: 0 0 0\r\n"),
                               Text(L"m/master.tsi", L"version 3\r\nRoomUnitSize 5\r\nRoomOverlap 1\r\nOuterBufferSize 3\r\nReskin \"cave\"\r\n"),
                               Text(L"t/x.dgr", L"version 16\r\nSize: 10 6\r\nResolution: 10 6\r\nMasterFile: \"\"\r\nNodes: 0\r\nEdges: 0\r\n"
                                                L"\"\" \"\" \"\"\r\nDefault%: 0 0 0\r\n")});
        AreaDescription area = Area({L"t/d.dgr"});
        area.skipPostProcessing = true;
        Terrain::TileMap map(nullptr);
        GenerationData data;
        data.worldArea = &area;
        SizingGenerator generator(map, data, 21, false);
        generator.Generate();
        ASSERT_EQ(generator.layouts.size(), 1u);
        // An increase of 21 gives 110 percent, so 10 units become 11. The layout starts at 3, 3
        // because the outer buffer of 3 comes first on both axes.
        EXPECT_EQ(generator.layouts[0], std::make_tuple(11u, 3, 3));
        // Units of 5 tiles that overlap by 1 advance 4 tiles each, plus one closing tile: 1 + 4 *
        // 11 = 45. The height of 6 units scales to 6.6 and is cut to 6, which gives 25.
        EXPECT_EQ(generator.GetGraphs()[0].width, 45);
        EXPECT_EQ(generator.GetGraphs()[0].height, 1 + 4 * 6);
        // The buffer is added on both sides: 45 + 2 * 3 = 51 here, and 25 + 2 * 3 = 31 for the
        // height.
        EXPECT_EQ(map.GetWidth(), 51u);
        EXPECT_EQ(map.GetHeight(), 31u);
        EXPECT_EQ(map.GetName(), L"cave");
        EXPECT_EQ(data.outerBuffer, 3);

        const AreaDescription noMaster = Area({L"t/x.dgr"});
        data.worldArea = &noMaster;
        SizingGenerator failing(map, data, 0, false);
        map.SetQuiet(true);
        EXPECT_EQ(TerrainTest::MessageOf([&] { failing.Generate(); }), L"No master file specified by t/x.dgr");
    }
}

namespace GeneratorTests
{
    // A graph file with no nodes or edges in which only the size in units varies, so any error
    // comes from the size or from the master file's settings.
    std::wstring SizedGraph(std::uint32_t width, std::uint32_t height)
    {
        return L"version 16\r\nSize: " + std::to_wstring(width) + L" " + std::to_wstring(height) + L"\r\nResolution: 10 6\r\nMasterFile: \"m/master.tsi\"\r\n"
               L"Nodes: 0\r\nEdges: 0\r\n\"\" \"\" \"\"\r\nDefault%: 0 0 0\r\n";
    }

    // Sizes from content are the server's 32-bit sums. Values that would overflow them, or size an
    // area far past any real one, end the attempt with a critical error before the map is sized.
    TEST(Generator, ContentSizesAreBoundedBeforeAnythingIsAllocated)
    {
        RandomGuard guard;
        struct Case
        {
            std::wstring graph;
            // Lines added to the master file after its version. As the expected messages show, a
            // unit size of 5 and an overlap of 1 apply where these lines leave them out.
            const wchar_t* settings;
            const wchar_t* message;
        };
        // The first four rows fail on the layout: a product past 32 bits, an overlap that would
        // read as -1 in signed 32 bits, an overlap of 7 that makes a 5-tile unit step backwards,
        // and 2000 units, which would span 1 + 4 * 2000 = 8001 tiles. The last two pass that check
        // and fail on the whole area.
        for (const Case& c : std::vector<Case>{
                 {SizedGraph(10, 6), L"RoomUnitSize 2147483647\r\nRoomOverlap 0\r\n", L"Layout of 10 units of 2147483647 tiles overlapping by 0 is out of range in t/d.dgr"},
                 {SizedGraph(10, 6), L"RoomUnitSize 5\r\nRoomOverlap 4294967295\r\n", L"Layout of 10 units of 5 tiles overlapping by 4294967295 is out of range in t/d.dgr"},
                 {SizedGraph(10, 6), L"RoomUnitSize 5\r\nRoomOverlap 7\r\n", L"Layout of 10 units of 5 tiles overlapping by 7 is out of range in t/d.dgr"},
                 {SizedGraph(2000, 6), L"", L"Layout of 2000 units of 5 tiles overlapping by 1 is out of range in t/d.dgr"},
                 {SizedGraph(10, 6), L"OuterBufferSize 2147483647\r\n", L"Area of 4294967335 x 4294967319 cells is too large in t/d.dgr"},
                 {SizedGraph(1000, 1000), L"", L"Area of 4001 x 4001 cells is too large in t/d.dgr"}})
        {
            SCOPED_TRACE(Utility::ToNarrowString(c.settings));
            ScopedContent content({Text(L"t/d.dgr", c.graph), Text(L"m/master.tsi", std::wstring(L"version 3\r\n") + c.settings)});
            AreaDescription area = Area({L"t/d.dgr"});
            area.skipPostProcessing = true;
            Terrain::TileMap map(nullptr);
            map.SetQuiet(true);
            GenerationData data;
            data.worldArea = &area;
            SizingGenerator generator(map, data, 0, false);
            // The area sums in the messages are wider than 32 bits: 41 + 2 * 2147483647 is
            // 4294967335, which would wrap to a harmless-looking 39. In the last row 1 + 4 * 1000
            // = 4001 a side is accepted as a layout but not as an area.
            EXPECT_EQ(TerrainTest::MessageOf([&] { generator.Generate(); }), c.message);
            EXPECT_EQ(generator.GetAttempts(), Generator::MaxAttempts) << "retried like any terrain failure";
            EXPECT_TRUE(generator.layouts.empty());
            EXPECT_EQ(map.GetWidth(), 0u);
        }
    }

    // The area size increase is the server's stat: one beyond reason fails at once, before any
    // attempt, instead of asking for a map of tens of thousands of cells a side.
    TEST(Generator, TheSizeIncreaseStatIsBounded)
    {
        RandomGuard guard;
        const AreaDescription area = Area({L"t/a.dgr"});
        // The first value past the limit and the largest the type can hold. Adding 100 to the
        // latter in 32 bits would wrap to 99, so the bound has to be checked before that sum.
        for (const std::uint32_t increase : {Generator::MaxSizeIncreasePercent + 1, 0xFFFFFFFFu})
        {
            Terrain::TileMap map(nullptr);
            map.SetQuiet(true);
            GenerationData data;
            data.worldArea = &area;
            FakeGenerator generator(map, data, increase, false);
            EXPECT_EQ(TerrainTest::MessageOf([&] { generator.Generate(); }),
                      L"Area size increase of " + std::to_wstring(increase) + L"% is out of range for area Area_1");
            EXPECT_TRUE(generator.attempts.empty());
        }
        Terrain::TileMap map(nullptr);
        map.SetQuiet(true);
        GenerationData data;
        data.worldArea = &area;
        FakeGenerator largest(map, data, Generator::MaxSizeIncreasePercent, false);
        largest.Generate();
        // The limit itself is accepted. The side percentage is a square root cut to a whole
        // number, so even the largest increase allowed makes a side only about ten times as long.
        EXPECT_EQ(largest.GetSizePercent(), 1004u);
    }

    // A dungeon attempt that tags cells with a room's spawn ids, then fails.
    class TaggingGenerator : public Generator
    {
    public:
        using Generator::Generator;

    protected:
        void GenerateDungeon(const std::wstring& path) override
        {
            graphs_.push_back({2, 2, path, {}});
            GetData().placements.push_back({0, 0, true});
            auto layout = std::make_shared<RoomLayout>(L"tagged", 1, 1, 5, 1);
            // The room has to exist before the address of its spawn ids is taken below, and no
            // room may be added afterwards, since a growing vector could move the list.
            layout->rooms.emplace_back();
            layout->rooms[0].spawnIds = {L"Metadata/Monsters/Boss"};
            // The local pointer is gone once the throw unwinds, so this entry is what keeps the
            // layout, and the list the tag points to, alive until Reset.
            GetData().roomLayouts.push_back(layout);
            GetTileMap().Resize(2, 2);
            GetTileMap().SetCellTag(1, 1, &layout->rooms[0].spawnIds);
            throw CriticalTerrainGenerationError() << L"No room for the boss";
        }
        void FinishAttempt() override {}
    };

    // The cell tags point into the spawn ids of the attempt's layouts: Reset releases those, so it
    // clears the tags too, and after the last failure nothing is left pointing at freed lists.
    TEST(Generator, ResetClearsTheCellTagsWithTheLayouts)
    {
        RandomGuard guard;
        const AreaDescription area = Area({L"t/a.dgr"});
        // Declared before the data, so the map outlives the layouts its tags point into.
        Terrain::TileMap map(nullptr);
        map.SetQuiet(true);
        GenerationData data;
        data.worldArea = &area;
        TaggingGenerator generator(map, data, 0, false);
        // Every attempt tags a cell and fails, so the run ends only when the retries are used up,
        // and the last attempt must be cleaned like the earlier ones.
        EXPECT_EQ(TerrainTest::MessageOf([&] { generator.Generate(); }), L"No room for the boss");
        EXPECT_TRUE(data.roomLayouts.empty());
        // Looks at all four cells, although only 1, 1 was tagged.
        for (std::int32_t y = 0; y < 2; ++y)
            for (std::int32_t x = 0; x < 2; ++x)
                EXPECT_EQ(map.GetCellTag(x, y), nullptr) << x << "," << y;
    }
}
