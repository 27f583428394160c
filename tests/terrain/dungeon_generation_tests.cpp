// Dungeon and fixed-layout areas of the sample content generated end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/random.h"
#include "terrain/generation/generator.h"
#include "terrain/generation/resource_getters.h"
#include "terrain/sample_terrain.h"
#include "terrain/tile_map.h"
#include "terrain_content.h"

#include "../game/game_test_support.h"

using namespace Terrain::Generation;

namespace
{
    class QuietMap : public Terrain::TileMap
    {
    public:
        QuietMap() : TileMap(nullptr) {}
        Game::GameObject* SpawnDoodad(const Terrain::DoodadRecord&, bool) override
        {
            ++doodads;
            return nullptr;
        }
        int doodads = 0;
    };

    TEST(DungeonGeneration, Probe)
    {
        GameTest::TypeEnvironment env;
        Game::GetGameObjectRegister()->Insert(L"Metadata/MiscellaneousObjects/Doodad", L"");
        env.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"");
        TerrainTest::ScopedContent content(Fixtures::SampleTerrainFiles());
        AreaDescription area;
        area.id = L"Sample";
        area.topologies = {Fixtures::SampleDungeonGraph};
        QuietMap map;
        GenerationData data;
        data.seed = 1;
        data.worldArea = &area;
        Generator generator(map, data, 0, false);
        try { generator.Generate(); } catch (const std::exception& e) { std::printf("EXC %s\n", e.what()); }
        std::printf("map %u x %u hash %u doodad %u\n", map.GetWidth(), map.GetHeight(), map.ComputeTileHash(), generator.GetDoodadHash());
    }
}
#include "terrain/generation/dungeon/layout_sequence.h"
#include "terrain/generation/dungeon/node_placer.h"
namespace
{
    TEST(DungeonGeneration, ProbeRooms)
    {
        TerrainTest::ScopedContent content(Fixtures::SampleTerrainFiles());
        const TerrainSettingsHandle settings = GetTerrainSettings(Fixtures::SampleTerrainSettings);
        const RoomSetHandle rooms = GetRoomSet(settings->RoomSet);
        const DungeonGraphHandle graph = GetDungeonGraph(Fixtures::SampleDungeonGraph);
        for (const auto& node : graph->graph.nodes)
        {
            std::vector<RoomExit> required;
            for (const GraphEdge* link : node->links)
                if (link)
                {
                    RoomExit e; e.SetEdgeType(link->edgeType, (link->first == node.get()) != (link->chirality != 0)); e.height = std::max(link->first->height, link->second->height) - node->height;
                    required.push_back(e);
                    std::printf("link %ls h %d chir %d distinct %d\n", link->edgeType ? link->edgeType->Path().c_str() : L"-", e.height, e.chirality, link->edgeType ? link->edgeType->HasDistinctSides() : -1);
                }
            std::printf("node %ls type %ls candidates %zu\n", node->descriptions.empty() ? L"" : node->descriptions[0].c_str(), node->type.c_str(), rooms->FindRoomsWithExits(node->type, required).size());
        }
    }
}
namespace
{
    TEST(DungeonGeneration, ProbeLayout)
    {
        TerrainTest::ScopedContent content(Fixtures::SampleTerrainFiles());
        const TerrainSettingsHandle settings = GetTerrainSettings(Fixtures::SampleTerrainSettings);
        const RoomSetHandle rooms = GetRoomSet(settings->RoomSet);
        const DungeonGraphHandle source = GetDungeonGraph(Fixtures::SampleDungeonGraph);
        Dungeon::DungeonGraph graph;
        graph.CopyFrom(source->graph);
        Utility::RandomState = 5;
        Dungeon::DungeonContext context(graph, *settings, rooms, 100, L"x", {2, 2});
        auto layout = Dungeon::GenerateLayout(context);
        std::printf("failed %d %ls\n", context.failed, context.failureMessage.c_str());
        for (const auto& [edge, sizes] : rooms->sizesByEdge)
        {
            std::printf("sizes for %ls:", edge ? edge->Path().c_str() : L"-");
            for (const auto& s : sizes.entries)
                std::printf(" %dx%d w%d", s.width, s.height, s.weight);
            std::printf("\n");
        }
        std::printf("graph edge type %p sizes key %p\n", (const void*)graph.edges[0]->edgeType.Get(), rooms->sizesByEdge.empty() ? nullptr : (const void*)rooms->sizesByEdge.begin()->first);
        for (std::uint32_t y = 0; y < layout->height; ++y)
        {
            for (std::uint32_t x = 0; x < layout->width; ++x)
                std::printf("%3d", layout->Cell(x, y));
            std::printf("\n");
        }
        for (std::size_t i = 0; i < layout->rooms.size(); ++i)
        {
            const RoomInstance& r = layout->rooms[i];
            std::printf("room %zu at %d,%d %dx%d %ls o%d exits:", i + 2, r.x, r.y, r.width, r.height, r.room ? r.room->Path().c_str() : L"-", r.orientation);
            for (const RoomExit& e : r.exits)
                std::printf(" %d", e.edgeType ? 1 : 0);
            std::printf("\n");
        }
    }
}
