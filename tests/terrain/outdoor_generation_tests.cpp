// The sample outdoor area generated end to end through the area generator's ".tgr" entry: the same
// tiles and doodads on every run, pinned by golden hashes of our own; a finished map passes edge
// validation and keeps no locked corner. A failing golden case writes its tile grid as
// "outdoor-<seed>-Actual.png" so that a person can see what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"
#include "terrain/generation/generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/room.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_map_validation.h"
#include "terrain/sample_terrain.h"
#include "tile_map/tile_map.h"
#include "terrain_content.h"
#include "tile_grid_image.h"

#include "../game/game_test_support.h"
#include "tests/fixtures/log/captured_log.h"

using namespace Terrain::Generation;

namespace
{
    class OutdoorRecordingMap : public Terrain::TileMap
    {
    public:
        OutdoorRecordingMap() : TileMap(nullptr) { SetQuiet(true); }
        Game::GameObject* SpawnDoodad(const Terrain::DoodadRecord& record, bool) override
        {
            doodads.push_back({record.subTileX, record.subTileY});
            return nullptr;
        }
        std::vector<Utility::Point> doodads;
    };

    using Fixtures::CapturedLog;

    struct Outcome
    {
        std::uint32_t tileHash = 0;
        std::uint32_t doodadHash = 0;
        std::uint32_t attempts = 0;
        // The shared random state once generation has ended.
        std::uint32_t randomState = 0;
        // The seed of the attempt that succeeded.
        std::uint32_t attemptSeed = 0;
    };

    std::size_t LockedCorners(const Terrain::TileMap& map)
    {
        std::size_t locked = 0;
        for (std::uint32_t y = 0; y <= map.GetHeight(); ++y)
            for (std::uint32_t x = 0; x <= map.GetWidth(); ++x)
                locked += map.GetCorner(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)).locked ? 1 : 0;
        return locked;
    }

    // The sample content and the doodad object type, for the length of a test.
    class OutdoorArea : public testing::Test
    {
    protected:
        OutdoorArea() : content_(Fixtures::SampleTerrainFiles())
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/MiscellaneousObjects/Doodad", L"");
            env_.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"");
        }
        ~OutdoorArea() override { Utility::RandomState = saved_; }

        static Outcome Generate(std::uint32_t seed, OutdoorRecordingMap& map, GenerationData& data)
        {
            area_.id = L"Meadow";
            area_.topologies = {Fixtures::SampleOutdoorGraph};
            data.seed = seed;
            data.worldArea = &area_;
            Generator generator(map, data, 0, false);
            generator.Generate();
            return {map.ComputeTileHash(), generator.GetDoodadHash(), generator.GetAttempts(), Utility::RandomState, data.attemptSeed};
        }
        static Outcome Generate(std::uint32_t seed)
        {
            OutdoorRecordingMap map;
            GenerationData data;
            return Generate(seed, map, data);
        }

        GameTest::TypeEnvironment env_;
        TerrainTest::ScopedContent content_;
        std::uint32_t saved_ = Utility::RandomState;
        static inline AreaDescription area_;
    };

    TEST_F(OutdoorArea, GeneratesThroughTheTgrEntryAndTheFinishedMapValidates)
    {
        OutdoorRecordingMap map;
        GenerationData data;
        const Outcome outcome = Generate(3, map, data);
        // 24 x 24 cells at 100 % (a multiple of 3), with the outer buffer of 2 on every side.
        EXPECT_EQ(map.GetWidth(), 28u);
        EXPECT_EQ(map.GetHeight(), 28u);
        ASSERT_EQ(data.placements.size(), 1u);
        EXPECT_FALSE(data.placements[0].isDungeon);
        EXPECT_EQ((Utility::Point{data.placements[0].x, data.placements[0].y}), (Utility::Point{2, 2}));
        ASSERT_EQ(data.outdoorGraphs.size(), 1u);
        EXPECT_TRUE(data.roomLayouts.empty());
        const Outdoor::OutdoorGraph& graph = *data.outdoorGraphs.front();
        EXPECT_EQ(graph.width, 24u);

        // The finished map passes edge validation again, every corner is unlocked, the map is left
        // strict, and every cell, margin included, holds a tile.
        EXPECT_EQ(TerrainTest::MessageOf([&] { ValidateTileMap(map); }), L"(no exception)");
        EXPECT_EQ(LockedCorners(map), 0u);
        EXPECT_TRUE(map.IsStrict());
        std::map<std::wstring, int> tiles;
        for (std::uint32_t y = 0; y < map.GetHeight(); ++y)
            for (std::uint32_t x = 0; x < map.GetWidth(); ++x)
            {
                const Terrain::TileMap::Cell& cell = map.GetCell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                ASSERT_NE(cell.piece, nullptr) << "cell (" << x << ", " << y << ")";
                const std::wstring& path = cell.tile->Path();
                ++tiles[path.substr(path.rfind(L'/') + 1)];
            }
        EXPECT_GT(tiles[L"outcliff_straight.tdt"], 0);
        EXPECT_GT(tiles[L"road_end.tdt"], 0) << "the camp's keyed cell";
        EXPECT_GT(tiles[L"well.tdt"], 0);
        EXPECT_GT(tiles[L"rock.tdt"], 0);
        EXPECT_GT(tiles[L"grass.tdt"], 0);
        EXPECT_GT(tiles[L"scree_straight.tdt"], 0);

        // The scree trail, a chain of two virtual edges, was split into four screes side by side; with
        // the line of scree near the bottom that makes five, and no virtual edge is left.
        std::size_t screes = 0;
        for (const auto& edge : graph.edges)
        {
            EXPECT_FALSE(edge->edgeType->isVirtual);
            screes += edge->edgeType->name == L"SampleScree" ? 1 : 0;
        }
        EXPECT_EQ(screes, 5u);
        // The line's two dead ends on the border were moved off the area: one left of it (x = -1),
        // one below it (y = 24 x 23); the graph is in map sub-tiles, shifted by 23 x 2.
        std::size_t offArea = 0;
        for (const auto& node : graph.nodes)
            offArea += node->x == 46 - 1 || node->y == 46 + 24 * 23 ? 1 : 0;
        EXPECT_GE(offArea, 2u);
        // Heights: the camp's room was placed at its node's level 1, and every well, whose tile stands
        // one level above its rim, was lowered to meet the cells around it.
        bool raisedCamp = false;
        for (const Outdoor::PlacedRoom& room : graph.placedRooms)
            raisedCamp = raisedCamp || (room.node != nullptr && room.node->type == L"camp" && room.heightLevel == 1);
        EXPECT_TRUE(raisedCamp);
        std::size_t wells = 0;
        for (std::int32_t y = 1; y + 1 < static_cast<std::int32_t>(map.GetHeight()); ++y)
            for (std::int32_t x = 1; x + 1 < static_cast<std::int32_t>(map.GetWidth()); ++x)
                if (map.GetCell(x, y).tile->Path() == L"Art/Tiles/Sample/well.tdt")
                {
                    ++wells;
                    for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
                        EXPECT_EQ(map.GetCell(x + dx, y + dy).heightLevel, map.GetCell(x, y).heightLevel + 1) << "beside the well at (" << x << ", " << y << ")";
                    EXPECT_EQ(map.GetCorner(x, y).height, map.GetCorner(x - 1, y).height) << "the well's rim meets the ground";
                }
        EXPECT_GE(wells, 2u);

        // The camp is a node room; the graph's nodes are in map sub-tiles (shifted by 23 x 2).
        bool camp = false;
        for (const Outdoor::PlacedRoom& room : graph.placedRooms)
            camp = camp || (room.node != nullptr && room.node->type == L"camp" && room.room->Path() == L"Metadata/Terrain/Sample/Rooms/camp.arm");
        EXPECT_TRUE(camp);
        for (const auto& node : graph.nodes)
        {
            if (node->type == L"camp")
            {
                EXPECT_GE(std::min(node->x, node->y), 46 + 23 * 2) << "inside the cliff ring, shifted into the map";
            }
        }
        EXPECT_NE(outcome.doodadHash, 0u);
        EXPECT_FALSE(map.doodads.empty());

        // Validation sees a fault in this map: a road turned on its cell no longer meets its
        // neighbours.
        for (std::uint32_t y = 0; y < map.GetHeight(); ++y)
            for (std::uint32_t x = 0; x < map.GetWidth(); ++x)
            {
                const Terrain::TileMap::Cell& cell = map.GetCell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                if (cell.tile->Path() == L"Art/Tiles/Sample/road_end.tdt")
                {
                    const Terrain::TileDataHandle tile = cell.tile;
                    map.SetStrict(false);
                    map.PlaceTile(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), tile, (cell.rotation + 2) & 3, cell.heightLevel);
                    EXPECT_NE(TerrainTest::MessageOf([&] { ValidateTileMap(map); }).find(L"Invalid TileMap: Mismatched edges at "), std::wstring::npos);
                    return;
                }
            }
        ADD_FAILURE() << "no road end found";
    }

    struct Golden
    {
        std::uint32_t seed;
        std::uint32_t tileHash;
        std::uint32_t doodadHash;
        std::uint32_t attempts;
        std::uint32_t randomState;
    };

    TEST_F(OutdoorArea, GoldenSeeds)
    {
        // Our own snapshots, the same in the sanitized and the Release builds: a change in any draw,
        // order or rounding of outdoor generation shows here.
        const Golden golden[] = {
            {22u, 4203690351u, 2286993008u, 2u, 2043055886u},
            {5u, 4009874771u, 3064183477u, 3u, 1433498217u},
            {8u, 2736974591u, 1537731600u, 1u, 1769106860u},
            {12345u, 3577651631u, 468946466u, 1u, 1014379522u},
            {0xDEADBEEFu, 652334571u, 1412437751u, 4u, 621167036u},
        };
        for (const Golden& g : golden)
        {
            OutdoorRecordingMap map;
            GenerationData data;
            const Outcome outcome = Generate(g.seed, map, data);
            const bool same =
                outcome.tileHash == g.tileHash && outcome.doodadHash == g.doodadHash && outcome.attempts == g.attempts && outcome.randomState == g.randomState;
            EXPECT_TRUE(same) << "seed " << g.seed << ": tile hash " << outcome.tileHash << "u, doodad hash " << outcome.doodadHash << "u, attempts "
                              << outcome.attempts << "u, random state " << outcome.randomState << "u";
            if (!same)
            {
                const std::string name = "outdoor-" + std::to_string(g.seed) + "-Actual.png";
                EXPECT_TRUE(TerrainTest::WriteTileGridImage(map, map.doodads, name)) << "could not write " << name;
            }
            // Generating again gives the same.
            const Outcome again = Generate(g.seed);
            EXPECT_EQ(again.tileHash, outcome.tileHash);
            EXPECT_EQ(again.randomState, outcome.randomState);
        }
    }

    TEST_F(OutdoorArea, ARetriedSeedEndsAsItsSecondAttemptSeedGeneratesAlone)
    {
        // Seed 22's first attempt fails: its road to the third well lost its roll, and that well,
        // typed but without links, finds no tile. The second attempt starts from the state the
        // failure left; generating that state as a seed alone gives the same area in one attempt.
        OutdoorRecordingMap map;
        map.SetQuiet(false);
        GenerationData data;
        CapturedLog log;
        const Outcome retried = Generate(22, map, data);
        ASSERT_EQ(retried.attempts, 2u);
        std::vector<std::wstring> failures;
        for (const std::wstring& line : log.Messages())
            if (line.find(L"Terrain Generation") != std::wstring::npos)
                failures.push_back(line);
        ASSERT_EQ(failures.size(), retried.attempts - 1);
        EXPECT_NE(failures.front().find(L"Could not tilise special node at "), std::wstring::npos) << Utility::ToNarrowString(failures.front());
        EXPECT_NE(failures.front().find(L" with type \"well\""), std::wstring::npos);

        const Outcome alone = Generate(retried.attemptSeed);
        EXPECT_EQ(alone.attempts, 1u);
        EXPECT_EQ(alone.tileHash, retried.tileHash);
        EXPECT_EQ(alone.doodadHash, retried.doodadHash);
        EXPECT_EQ(alone.randomState, retried.randomState);
    }

    // Over a thousand seeds no seed fails all its attempts, an attempt throws nothing but the two
    // terrain failures, and a finished map passes edge validation again and keeps no locked corner.
    // The seeds are cut into eight shards that CTest runs side by side; each is labelled long. Each
    // shard prints how many seeds took how many attempts.
    class OutdoorThousandSeeds : public OutdoorArea, public testing::WithParamInterface<std::uint32_t>
    {
    };

    constexpr std::uint32_t kSeedShards = 8;

    TEST_P(OutdoorThousandSeeds, Invariants)
    {
        std::map<std::uint32_t, std::uint32_t> seedsByAttempts;
        for (std::uint32_t seed = 1 + GetParam(); seed <= 1000; seed += kSeedShards)
        {
            OutdoorRecordingMap map;
            GenerationData data;
            try
            {
                const Outcome outcome = Generate(seed * 2654435761u, map, data);
                ++seedsByAttempts[outcome.attempts];
            }
            catch (const TerrainGenerationFailure& e)
            {
                ADD_FAILURE() << "seed " << seed << " failed all its attempts: " << e.what();
                continue;
            }
            catch (const CriticalTerrainGenerationError& e)
            {
                ADD_FAILURE() << "seed " << seed << " failed all its attempts: " << e.what();
                continue;
            }
            catch (const std::exception& e)
            {
                ADD_FAILURE() << "seed " << seed << " threw " << e.what();
                continue;
            }
            EXPECT_EQ(TerrainTest::MessageOf([&] { ValidateTileMap(map); }), L"(no exception)") << "seed " << seed;
            EXPECT_EQ(LockedCorners(map), 0u) << "seed " << seed;
        }
        std::ostringstream report;
        for (const auto& [attempts, seeds] : seedsByAttempts)
            report << ' ' << seeds << " x " << attempts;
        std::printf("Shard %u: seeds x attempts:%s\n", GetParam(), report.str().c_str());
        RecordProperty("SeedsByAttempts", report.str());
    }

    INSTANTIATE_TEST_SUITE_P(OutdoorArea, OutdoorThousandSeeds, testing::Range<std::uint32_t>(0, kSeedShards));
}
