// The sample terrain set: every file loads, and content/ holds exactly what the writer writes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "utility/string_conversion.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/resource_getters.h"
#include "terrain/sample_terrain.h"
#include "terrain_content.h"

using namespace Terrain::Generation;

namespace
{
    TEST(SampleTerrain, EveryFileOfTheSetLoads)
    {
        // The scope serves the writer's files from memory, so this test reads what the writer
        // produces now and not what lies in the content folder. It has to stay alive while the
        // getters run, because its destructor puts the previous pack back.
        TerrainTest::ScopedContent content(Fixtures::SampleTerrainFiles());
        const TerrainSettingsHandle settings = GetTerrainSettings(Fixtures::SampleTerrainSettings);
        EXPECT_EQ(settings->RoomSet, L"Metadata/Terrain/Sample/sample.rs");
        EXPECT_EQ(settings->StoreyHeight, 16u);

        // From here most paths come out of the loaded settings, so a setting that names a file
        // outside the set shows up as a failed load. The size is asserted first because the next
        // line indexes entry 1.
        const RoomSetHandle rooms = GetRoomSet(settings->RoomSet);
        ASSERT_EQ(rooms->specialRooms.size(), 3u) << "special 1, then the unnumbered list";
        EXPECT_EQ(rooms->specialRooms[1].size(), 1u);
        EXPECT_EQ(rooms->roomsByType.at(L"normal").size(), 2u * 8 + 2u * 8) << "two rooms, each filed under two door exits";

        const GroundFillTilesHandle fill = GetGroundFillTiles(settings->FillTiles);
        EXPECT_EQ(fill->GetFirstTile({}).fileName, L"Art/Tiles/Sample/grass.tdt");
        EXPECT_EQ(fill->GetFirstTile(GetGroundType(L"Metadata/Terrain/Sample/dirt.gt")).fileName, L"Art/Tiles/Sample/dirt.tdt");
        // The combination table is also asked about equal edges: path combined with itself gives
        // wide, not path.
        EXPECT_EQ(GetEdgeTypeCombiner(settings->EdgeCombination)->Combine(L"Metadata/Terrain/Sample/path.et", L"Metadata/Terrain/Sample/path.et"),
                  L"Metadata/Terrain/Sample/wide.et");
        EXPECT_EQ(GetDoodadSet(settings->Doodads)->thresholds.at(L"grass"), 0);
        EXPECT_EQ(GetEdgeType(settings->OuterEdgeType)->name, L"RingWall");
        EXPECT_TRUE(GetEdgeType(L"Metadata/Terrain/Sample/cliff.et")->isWall);

        TileSet tiles;
        tiles.Load(settings->TileSet);
        EXPECT_EQ(tiles.allSizes.size(), 1u);
        EXPECT_FALSE(tiles.sizesByTag.at(L"door").empty());

        const DungeonGraphHandle graph = GetDungeonGraph(Fixtures::SampleDungeonGraph);
        EXPECT_EQ(graph->graph.nodes.size(), 3u);
        EXPECT_EQ(graph->graph.masterFile, Fixtures::SampleTerrainSettings);

        const RoomLayout layout = Dungeon::ReadRoomLayoutFile(Fixtures::SampleFixedLayout);
        EXPECT_EQ(layout.width, 4u);
        EXPECT_EQ(layout.height, 3u);
        EXPECT_EQ(layout.rooms[0].spawnIds.size(), 0u);
    }

    TEST(SampleTerrain, ContentFolderHoldsTheWritersFiles)
    {
        // This test reads the disk, so it opens no ScopedContent. A missing file ends it at once
        // through ASSERT, while a differing one is recorded by EXPECT and the loop goes on, so one
        // run can list several changed files.
        for (const Fixtures::PackEntry& file : Fixtures::SampleTerrainFiles())
        {
            const std::string path = std::string(KESTRUNE_CONTENT_DIR) + "/" + Utility::ToNarrowString(file.path);
            std::ifstream in(path, std::ios::binary);
            ASSERT_TRUE(in) << path << " is missing: run kestrune_terrain_content";
            // Binary mode and stream buffer iterators deliver the bytes untouched, with no newline
            // translation and no skipped whitespace. The extra parentheses keep the line from
            // being parsed as a function declaration.
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(bytes, file.bytes) << path << " differs from the writer's: run kestrune_terrain_content";
        }
    }

    // The client generates the sample world areas from their topologies: each one the sample tables
    // name must be a graph or layout of the sample set, which the golden generation cases cover.
    TEST(SampleTerrain, TheSampleTablesNameOnlyTopologiesOfTheSet)
    {
        const std::string tablePath = std::string(KESTRUNE_CONTENT_DIR) + "/tables/Topologies.tsv";
        std::ifstream in(tablePath);
        ASSERT_TRUE(in) << tablePath;
        std::set<std::string> written;
        for (const Fixtures::PackEntry& file : Fixtures::SampleTerrainFiles())
            written.insert(Utility::ToNarrowString(file.path));
        std::string line;
        std::getline(in, line);
        // The second read overwrites the first, since the column names stand on the table's second
        // line. The prefix check below guards the cell positions that the loop relies on.
        std::getline(in, line);
        ASSERT_EQ(line.rfind("Id\tPath", 0), 0u) << "the columns moved: " << line;
        std::set<std::string> named;
        while (std::getline(in, line))
        {
            std::istringstream cells(line);
            std::string id, path;
            // A row without a second cell, such as a blank line, is skipped and names no topology.
            if (!std::getline(cells, id, '\t') || !std::getline(cells, path, '\t'))
                continue;
            EXPECT_TRUE(written.count(path)) << id << " names " << path << ", which the sample set does not hold";
            named.insert(path);
        }
        // Comparing whole sets works both ways: an entry that no row names fails just as an extra
        // one does. Several rows may name the same path, which counts once.
        EXPECT_EQ(named, (std::set<std::string>{Utility::ToNarrowString(Fixtures::SampleDungeonGraph), Utility::ToNarrowString(Fixtures::SampleFixedLayout),
                                                 Utility::ToNarrowString(Fixtures::SampleOutdoorGraph)}))
            << "the three generation entries are reachable from the sample areas";
    }
}
