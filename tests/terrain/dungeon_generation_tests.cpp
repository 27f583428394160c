// Dungeon and fixed-layout areas of the sample content generated end to end: the same tiles and
// doodads on every run, pinned by golden hashes of our own; a failing case writes its tile grid
// as "<case>-Actual.png" so that a person can see what changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"
#include "resource/manager.h"
#include "terrain/generation/generator.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/room.h"
#include "terrain/generation/tile_map_validation.h"
#include "terrain/generation/walkable_area.h"
#include "terrain/sample_terrain.h"
#include "tile_map/tile_map.h"
#include "terrain_content.h"
#include "tile_grid_image.h"

#include "../game/game_test_support.h"
#include "tests/fixtures/log/captured_log.h"

using namespace Terrain::Generation;

namespace DungeonGenerationTests
{
    class DungeonRecordingMap : public Terrain::TileMap
    {
    public:
        DungeonRecordingMap() : TileMap(nullptr) {}
        Game::GameObject* SpawnDoodad(const Terrain::DoodadRecord& record, bool) override
        {
            doodads.push_back({record.subTileX, record.subTileY});
            return nullptr;
        }
        std::vector<Utility::Point> doodads;
    };

    struct Outcome
    {
        std::uint32_t tileHash = 0;
        std::uint32_t doodadHash = 0;
        std::uint32_t attempts = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // The sample content and the doodad object type, for the length of a test.
    class SampleArea : public testing::Test
    {
    protected:
        SampleArea() : content_(Fixtures::SampleTerrainFiles())
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/MiscellaneousObjects/Doodad", L"");
            env_.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"");
        }
        ~SampleArea() override { Utility::RandomState = saved_; }

        Outcome Generate(const std::wstring& topology, std::uint32_t seed, bool quiet = true, DungeonRecordingMap* keep = nullptr)
        {
            AreaDescription area;
            area.id = L"SampleArea";
            area.topologies = {topology};
            DungeonRecordingMap local;
            DungeonRecordingMap& map = keep != nullptr ? *keep : local;
            map.SetQuiet(quiet);
            GenerationData data;
            data.seed = seed;
            data.worldArea = &area;
            Generator generator(map, data, 0, false);
            generator.Generate();
            return {map.ComputeTileHash(), generator.GetDoodadHash(), generator.GetAttempts(), map.GetWidth(), map.GetHeight()};
        }

        GameTest::TypeEnvironment env_;
        TerrainTest::ScopedContent content_;
        std::uint32_t saved_ = Utility::RandomState;
    };

    using Fixtures::CapturedLog;

    struct Golden
    {
        const wchar_t* topology;
        std::uint32_t seed;
        std::uint32_t tileHash;
        std::uint32_t doodadHash;
        std::uint32_t attempts;
    };

    TEST_F(SampleArea, GoldenHashesForAHandfulOfSeeds)
    {
        // Our own snapshots: a change in any draw, order or rounding of generation shows here.
        const std::vector<Golden> golden{
            {Fixtures::SampleDungeonGraph, 1u, 1046713892u, 1941693098u, 1u},
            {Fixtures::SampleDungeonGraph, 2u, 2053511614u, 1525635598u, 1u},
            {Fixtures::SampleDungeonGraph, 12345u, 2970599600u, 338164412u, 1u},
            {Fixtures::SampleDungeonGraph, 0xDEADBEEFu, 198766674u, 2733126665u, 1u},
            {Fixtures::SampleDungeonGraph, 4242u, 2757917002u, 1511286742u, 1u},
            {Fixtures::SampleFixedLayout, 1u, 572674121u, 3488004388u, 1u},
            {Fixtures::SampleFixedLayout, 2u, 971046671u, 1114753889u, 1u},
            {Fixtures::SampleFixedLayout, 12345u, 3936561393u, 1855680082u, 1u},
            {Fixtures::SampleFixedLayout, 0xDEADBEEFu, 1467773197u, 267964709u, 1u},
        };
        for (const Golden& g : golden)
        {
            DungeonRecordingMap map;
            const Outcome outcome = Generate(g.topology, g.seed, true, &map);
            const bool same = outcome.tileHash == g.tileHash && outcome.doodadHash == g.doodadHash && outcome.attempts == g.attempts;
            EXPECT_TRUE(same) << Utility::ToNarrowString(g.topology) << " seed " << g.seed << ": tile hash " << outcome.tileHash << ", doodad hash "
                              << outcome.doodadHash << ", attempts " << outcome.attempts;
            if (!same)
            {
                const bool fixed = std::wstring(g.topology) == Fixtures::SampleFixedLayout;
                const std::string name = std::string(fixed ? "fixed" : "dungeon") + "-" + std::to_string(g.seed) + "-Actual.png";
                EXPECT_TRUE(TerrainTest::WriteTileGridImage(map, map.doodads, name)) << "could not write " << name;
            }
        }
    }

    TEST_F(SampleArea, RunsAgreeAndAQuietMapLogsNothing)
    {
        for (const wchar_t* topology : {Fixtures::SampleDungeonGraph, Fixtures::SampleFixedLayout})
        {
            const Outcome first = Generate(topology, 31337, false);
            CapturedLog log;
            const Outcome quiet = Generate(topology, 31337, true);
            EXPECT_TRUE(log.lines.empty()) << log.lines.size() << " lines";
            EXPECT_EQ(first.tileHash, quiet.tileHash);
            EXPECT_EQ(first.doodadHash, quiet.doodadHash);
            EXPECT_NE(first.tileHash, 0u);
        }
        // The dungeon entry never touches the strict flag: an attempt keeps what the map had.
        for (const bool strict : {false, true})
        {
            DungeonRecordingMap dungeon;
            dungeon.SetStrict(strict);
            Generate(Fixtures::SampleDungeonGraph, 5, true, &dungeon);
            EXPECT_EQ(dungeon.IsStrict(), strict);
        }

        // A fixed layout is tiled at (0, 0) while the map carries the outer buffer on every side,
        // and it leaves the map not strict. The harbour keeps no buffer, so a layout of the sample
        // set, whose settings keep one, shows it.
        const std::wstring buffered = L"Metadata/Terrain/Sample/Sample_rooms.arl";
        std::vector<Fixtures::PackEntry> files = Fixtures::SampleTerrainFiles();
        files.push_back(TerrainTest::Text(buffered, L"version 1\r\n1\r\n\"Metadata/Terrain/Sample/Rooms/hall.arm\" 0 0 0 I 1 0\r\n"));
        TerrainTest::ScopedContent withBuffer(files);
        DungeonRecordingMap map;
        Generate(buffered, 5, true, &map);
        EXPECT_EQ(map.GetWidth(), 9u);
        EXPECT_FALSE(map.IsStrict());
        EXPECT_NE(map.GetCell(0, 0).piece, nullptr);
        EXPECT_EQ(map.GetCell(static_cast<std::int32_t>(map.GetWidth()) - 1, static_cast<std::int32_t>(map.GetHeight()) - 1).piece, nullptr);

        // The picture a failing golden case leaves behind can be written.
        const std::filesystem::path picture = std::filesystem::temp_directory_path() / ("kestrune-grid-" + std::to_string(::getpid()) + ".png");
        ASSERT_TRUE(TerrainTest::WriteTileGridImage(map, map.doodads, picture.string()));
        EXPECT_GT(std::filesystem::file_size(picture), 100u);
        std::filesystem::remove(picture);
        EXPECT_FALSE(TerrainTest::WriteTileGridImage(map, map.doodads, "/nonexistent-folder/x.png"));
    }

    TEST_F(SampleArea, TheHarbourIsTiledWholeWithItsRoomDoodadsOnItsRooms)
    {
        // Every cell of the harbour holds a tile: an untiled cell is drawn as a hole in the ground.
        for (const std::uint32_t seed : {1u, 42u, 12345u})
        {
            DungeonRecordingMap map;
            Generate(Fixtures::SampleFixedLayout, seed, true, &map);
            ASSERT_EQ(map.GetWidth(), 17u);
            ASSERT_EQ(map.GetHeight(), 13u);
            std::vector<Utility::Point> holes;
            for (std::int32_t y = 0; y < 13; ++y)
                for (std::int32_t x = 0; x < 17; ++x)
                    if (map.GetCell(x, y).piece == nullptr)
                        holes.push_back({x, y});
            EXPECT_TRUE(holes.empty()) << "seed " << seed << ": " << holes.size() << " untiled cells, the first at (" << holes.front().x << ", "
                                       << holes.front().y << ")";
            for (const Utility::Point& d : map.doodads)
                EXPECT_TRUE(d.x >= 0 && d.y >= 0 && d.x < 17 * 23 && d.y < 13 * 23) << "seed " << seed << ": a doodad off the map at " << d.x << ", " << d.y;
        }
    }

    TEST_F(SampleArea, RoomsComeFromTheSharedCache)
    {
        // Generation keeps no cache of its own: the rooms a layout places are the very resources
        // the process-wide cache hands out for their paths.
        const RoomHandle hall = GetRoomFile(L"Metadata/Terrain/Sample/Rooms/hall.arm");
        AreaDescription area;
        area.id = L"SampleArea";
        area.topologies = {Fixtures::SampleFixedLayout};
        DungeonRecordingMap map;
        map.SetQuiet(true);
        GenerationData data;
        data.seed = 5;
        data.worldArea = &area;
        Generator generator(map, data, 0, false);
        generator.Generate();
        ASSERT_FALSE(data.roomLayouts.empty());
        bool shared = false;
        data.roomLayouts.front()->ForEachRoomInstance([&](const RoomInstance& room) { shared = shared || room.room.Get() == hall.Get(); });
        EXPECT_TRUE(shared);
        EXPECT_GT(hall->ReferenceCount(), 1);
    }

    TEST_F(SampleArea, ARetriedAttemptGeneratesWhatItsSeedGenerates)
    {
        // An area whose first topology cannot load: the attempts that draw it fail, and the
        // attempt that succeeds must match a fresh generation from its own seed.
        AreaDescription area;
        area.id = L"Retry";
        area.topologies = {L"Metadata/Terrain/Sample/broken.xyz", Fixtures::SampleDungeonGraph};
        std::uint32_t seed = 0;
        for (std::uint32_t s = 1; s < 100; ++s)
        {
            Utility::RandomState = s;
            if (Utility::RandomBelow(2) == 0)
            {
                seed = s;
                break;
            }
        }
        ASSERT_NE(seed, 0u);
        DungeonRecordingMap map;
        map.SetQuiet(true);
        GenerationData data;
        data.seed = seed;
        data.worldArea = &area;
        Generator generator(map, data, 0, false);
        generator.Generate();
        EXPECT_GT(generator.GetAttempts(), 1u);
        EXPECT_EQ(*data.topology, 1u);
        const Outcome fresh = Generate(Fixtures::SampleDungeonGraph, data.attemptSeed);
        EXPECT_EQ(map.ComputeTileHash(), fresh.tileHash);
        EXPECT_EQ(generator.GetDoodadHash(), fresh.doodadHash);
    }

    // A generator that notes the strict flag at the start of each dungeon attempt.
    class StrictWatchingGenerator : public Generator
    {
    public:
        using Generator::Generator;
        std::vector<bool> strictAtStart;

    protected:
        void GenerateDungeon(const std::wstring& path) override
        {
            strictAtStart.push_back(GetTileMap().IsStrict());
            Generator::GenerateDungeon(path);
        }
    };

    // The tiliser fills cells with the strict check off and puts it back only when the fill ends:
    // an attempt that fails inside leaves it off, and the dungeon's next attempt runs that way, as
    // the server's does.
    TEST_F(SampleArea, AnAttemptAfterAFailureInsideTheFillRunsWithTheFlagItLeft)
    {
        // A fill tile set with no tiles: the tiliser's cell fill fails on its first cell.
        std::vector<Fixtures::PackEntry> files = Fixtures::SampleTerrainFiles();
        for (Fixtures::PackEntry& file : files)
            if (file.path == L"Metadata/Terrain/Sample/sample.gft")
                file.bytes = Fixtures::Utf16Text(L"version 2\r\n\"default\"\r\n");
        TerrainTest::ScopedContent broken(files);
        AreaDescription area;
        area.id = L"NoFill";
        area.topologies = {Fixtures::SampleDungeonGraph};
        DungeonRecordingMap map;
        map.SetQuiet(true);
        ASSERT_TRUE(map.IsStrict());
        GenerationData data;
        data.seed = 5;
        data.worldArea = &area;
        StrictWatchingGenerator generator(map, data, 0, false);
        EXPECT_NE(TerrainTest::MessageOf([&] { generator.Generate(); }), L"(no exception)");
        ASSERT_EQ(generator.strictAtStart.size(), Generator::MaxAttempts);
        EXPECT_TRUE(generator.strictAtStart[0]);
        for (std::size_t i = 1; i < generator.strictAtStart.size(); ++i)
            EXPECT_FALSE(generator.strictAtStart[i]) << "attempt " << i + 1;
    }

    // Over a thousand seeds every sample dungeon passes edge validation and the walkable check,
    // generation throws nothing but the terrain failures, and no seed fails all its attempts
    // (none does today). The seeds are cut into eight shards that CTest runs side by side; each is
    // labelled long.
    class ThousandSeeds : public SampleArea, public testing::WithParamInterface<std::uint32_t>
    {
    };

    constexpr std::uint32_t kSeedShards = 8;

    TEST_P(ThousandSeeds, Invariants)
    {
        std::uint32_t failures = 0;
        for (std::uint32_t seed = 1 + GetParam(); seed <= 1000; seed += kSeedShards)
        {
            DungeonRecordingMap map;
            try
            {
                Generate(Fixtures::SampleDungeonGraph, seed * 2654435761u, true, &map);
            }
            catch (const TerrainGenerationFailure&)
            {
                ++failures;
                continue;
            }
            catch (const CriticalTerrainGenerationError&)
            {
                ++failures;
                continue;
            }
            catch (const std::exception& e)
            {
                ADD_FAILURE() << "seed " << seed << " threw " << e.what();
                continue;
            }
            EXPECT_EQ(TerrainTest::MessageOf([&] { ValidateTileMap(map); }), L"(no exception)") << "seed " << seed;
            TileGridView whole(map, 0, 0, map.GetWidth(), map.GetHeight());
            EXPECT_EQ(TerrainTest::MessageOf([&] { CheckWalkableArea(whole); }), L"(no exception)") << "seed " << seed;
        }
        EXPECT_EQ(failures, 0u) << "of shard " << GetParam() << "'s seeds failed all 30 attempts";
    }

    INSTANTIATE_TEST_SUITE_P(SampleArea, ThousandSeeds, testing::Range<std::uint32_t>(0, kSeedShards));
}

