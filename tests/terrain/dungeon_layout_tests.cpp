// Dungeon layouts from the sample graph: a deterministic room layout for a seed, the connector's
// renumbering on Close, special rooms swapped in, and failures reported through the context.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "utility/random.h"
#include "utility/string_conversion.h"
#include "terrain/generation/dungeon/edge_connector.h"
#include "terrain/generation/dungeon/layout_sequence.h"
#include "terrain/generation/dungeon/node_placer.h"
#include "terrain/generation/dungeon/room_tiliser.h"
#include "terrain/generation/resource_getters.h"
#include "terrain/sample_terrain.h"
#include "tile_map/tile_map.h"
#include "terrain_content.h"

using namespace Terrain::Generation;
using Terrain::Generation::Dungeon::DungeonGraph;

namespace
{
    class SampleLayout : public testing::Test
    {
    protected:
        SampleLayout()
            : content_(Fixtures::SampleTerrainFiles()),
              settings(GetTerrainSettings(Fixtures::SampleTerrainSettings)),
              rooms(GetRoomSet(settings->RoomSet)),
              source(GetDungeonGraph(Fixtures::SampleDungeonGraph))
        {
            graph.CopyFrom(source->graph);
        }
        ~SampleLayout() override { Utility::RandomState = saved_; }

        std::shared_ptr<RoomLayout> Layout(std::uint32_t seed, Dungeon::DungeonContext*& out)
        {
            Utility::RandomState = seed;
            context_ = std::make_unique<Dungeon::DungeonContext>(graph, *settings, rooms, 100, L"sample", Utility::Point{2, 2});
            out = context_.get();
            return Dungeon::GenerateLayout(*context_);
        }

        // Cells row by row, then each room: number, position, size, room file, orientation, exits.
        static std::string Dump(const RoomLayout& layout)
        {
            std::ostringstream out;
            for (std::uint32_t y = 0; y < layout.height; ++y)
            {
                for (std::uint32_t x = 0; x < layout.width; ++x)
                    out << layout.Cell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)) << (x + 1 < layout.width ? " " : "");
                out << "\n";
            }
            for (std::size_t i = 0; i < layout.rooms.size(); ++i)
            {
                const RoomInstance& r = layout.rooms[i];
                std::string name = r.room ? std::string(r.room->Path().begin() + static_cast<std::ptrdiff_t>(r.room->Path().rfind(L'/') + 1), r.room->Path().end())
                                          : std::string("-");
                out << i + 2 << " " << r.x << "," << r.y << " " << r.width << "x" << r.height << " " << name << " o" << r.orientation << " ";
                for (const RoomExit& e : r.exits)
                    out << (e.edgeType ? 'D' : '.');
                out << "\n";
            }
            return out.str();
        }

        TerrainTest::ScopedContent content_;
        TerrainSettingsHandle settings;
        RoomSetHandle rooms;
        DungeonGraphHandle source;
        DungeonGraph graph;
        std::unique_ptr<Dungeon::DungeonContext> context_;
        std::uint32_t saved_ = Utility::RandomState;
    };

    TEST_F(SampleLayout, ASeedGivesOneLayoutWithItsSpecialRoom)
    {
        Dungeon::DungeonContext* context = nullptr;
        const std::string first = Dump(*Layout(5, context));
        ASSERT_FALSE(context->failed) << Utility::ToNarrowString(context->failureMessage);
        graph.CopyFrom(source->graph);
        EXPECT_EQ(Dump(*Layout(5, context)), first) << "the same seed gives the same layout";
        // Our own snapshot of seed 5: the three nodes' corridors (2-4), the blocks the connector
        // kept, renumbered, with rooms fitted to their doors, and the shrine swapped in at 7.
        const std::string expected =
            "0 0 0 0 0 0 0 0 0 0 0 0\n"
            "0 0 9 10 11 12 0 0 0 0 0 0\n"
            "0 0 2 0 0 15 0 0 0 0 0 0\n"
            "0 0 2 0 0 14 13 8 7 0 0 0\n"
            "0 0 0 0 0 0 3 3 6 5 0 0\n"
            "0 0 0 0 0 0 0 0 0 4 4 0\n"
            "0 0 0 0 0 0 0 0 0 0 0 0\n"
            "0 0 0 0 0 0 0 0 0 0 0 0\n"
            "2 2,2 1x2 corridor.arm o7 D....D\n"
            "3 6,4 2x1 corridor.arm o0 D....D\n"
            "4 9,5 2x1 corridor.arm o0 D....D\n"
            "5 9,4 1x1 junction.arm o1 DDDD\n"
            "6 8,4 1x1 junction.arm o3 DDDD\n"
            "7 8,3 1x1 shrine.arm o0 DDDD\n"
            "8 7,3 1x1 hall.arm o7 .D.D\n"
            "9 2,1 1x1 junction.arm o3 DDDD\n"
            "10 3,1 1x1 hall.arm o3 .D.D\n"
            "11 4,1 1x1 hall.arm o1 .D.D\n"
            "12 5,1 1x1 junction.arm o3 DDDD\n"
            "13 6,3 1x1 junction.arm o2 DDDD\n"
            "14 5,3 1x1 junction.arm o2 DDDD\n"
            "15 5,2 1x1 hall.arm o4 D.D.\n";
        EXPECT_EQ(first, expected);
        EXPECT_NE(first.find("shrine.arm"), std::string::npos) << "the special room is swapped in";
    }

    TEST_F(SampleLayout, CloseKeepsUsedBlocksReplacingUnusedOnesFromTheEnd)
    {
        // Eight blocks, rooms 2 to 9, in a row; 4 and 7 unused.
        RoomLayout layout(L"row", 8, 1, 5, 1);
        for (std::int32_t x = 0; x < 8; ++x)
            layout.PlaceRoom({{}, 0, 1, 1}, {x, 0}, 0, {}, {}, false, false);
        auto shared = std::make_shared<RoomLayout>(layout);
        Dungeon::NodePlacer placer(*shared, *rooms, graph, 100, {0, 0});
        Dungeon::EdgeConnector connector(shared, placer);
        for (std::size_t i = 0; i < connector.rooms.size(); ++i)
            connector.rooms[i].used = i != 2 && i != 5;
        connector.Close();
        std::vector<std::int32_t> formerNumbers;
        for (const RoomInstance& room : shared->rooms)
            formerNumbers.push_back(room.x + 2);
        EXPECT_EQ(formerNumbers, (std::vector<std::int32_t>{2, 3, 9, 5, 6, 8}));
        // The cells carry the new numbers; the unused blocks' cells are empty.
        EXPECT_EQ(shared->cells, (std::vector<std::int32_t>{2, 3, 0, 5, 6, 0, 7, 4}));
        EXPECT_EQ(connector.rooms.size(), 6u);
    }

    TEST_F(SampleLayout, FailuresAreKeptInTheContext)
    {
        Dungeon::DungeonContext* context = nullptr;
        // A node of a type the room set does not have: the stage's error ends the sequence.
        graph.nodes[1]->type = L"nothing";
        auto layout = Layout(5, context);
        EXPECT_TRUE(context->failed);
        EXPECT_TRUE(layout->connectionFailed);
        EXPECT_EQ(context->failureMessage, L"No suitable match found for room at position (6, 4) with type \"nothing\".");

        // A room at (1, 1) opens its doors onto the border that the outer edge voids: its edge
        // cannot be connected; the special rooms are still placed.
        graph.CopyFrom(source->graph);
        graph.nodes[0]->x = 1;
        graph.nodes[0]->y = 1;
        layout = Layout(5, context);
        EXPECT_TRUE(context->failed);
        EXPECT_TRUE(layout->connectionFailed);
        EXPECT_EQ(context->failureMessage, L"Failed to connect edge (1, 1)(6, 4) of type DungeonDoor");
    }
}

namespace
{
    TEST_F(SampleLayout, TiliserExitCellsDoorGroupsAndKeySizes)
    {
        TileSet tiles;
        Terrain::TileMap map(nullptr);
        map.Resize(20, 12);
        TileGridView view(map, 2, 2, 17, 9);
        Dungeon::RoomTiliserContext context(*settings, tiles, view, {}, {}, {});
        RoomLayout layout(L"t", 4, 2, 5, 1);
        Dungeon::RoomTiliser tiliser(context, layout);

        // A 2 x 1 unit room with both top exits open: three cells around the middle of each.
        RoomInstance room;
        room.width = 2;
        room.height = 1;
        room.exits.resize(6);
        room.exits[0].edgeType = GetEdgeType(L"Metadata/Terrain/Dungeon/rooms.et");
        room.exits[1].edgeType = room.exits[0].edgeType;
        EXPECT_EQ(tiliser.ExitCells(room), (std::set<std::pair<std::int32_t, std::int32_t>>{{1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}, {7, 0}}));
        room.x = 1;
        EXPECT_EQ(tiliser.ExitCells(room).count({5, 0}), 1u) << "moved by the room's origin in tiles";

        // A cell becomes a door cell only when a second room reports it; a neighbour joins its group.
        tiliser.ReportDoorCell({3, 3});
        EXPECT_TRUE(tiliser.doorGroups.empty());
        tiliser.ReportDoorCell({3, 3});
        tiliser.ReportDoorCell({4, 3});
        tiliser.ReportDoorCell({4, 3});
        ASSERT_EQ(tiliser.doorGroups.size(), 1u);
        EXPECT_EQ(tiliser.doorGroups[0], (std::vector<Utility::Point>{{3, 3}, {4, 3}}));

        Terrain::TileKey small;
        small.width = small.height = 1;
        Terrain::TileKey large;
        large.width = 2;
        large.height = 1;
        EXPECT_EQ(TerrainTest::MessageOf([&] { tiliser.CombineTileKeys(small, 0, 0x1e, large, 0, 0x1e, {3, 4}); }),
                  L"Cannot combine tile keys of different sizes at (5, 6)");
    }
}

namespace
{
    // A sub-graph node's width and height are unsigned decimal numbers read by the shared rules:
    // leading blanks, a sign (a minus modulo 2^32), and text after the digits.
    TEST_F(SampleLayout, SubGraphSizesReadAsUnsignedNumbers)
    {
        RoomLayout layout(L"sizes", 12, 8, 5, 1);
        Dungeon::NodePlacer placer(layout, *rooms, graph, 100, {0, 0});
        struct Case
        {
            const wchar_t* width;
            const wchar_t* height;
            const wchar_t* result;  // "w x h", or the message
        };
        for (const Case& c : std::vector<Case>{{L"3", L"2", L"3x2"},
                                               {L" 3", L"+2", L"3x2"},
                                               {L"3 units", L"2x", L"3x2"},
                                               {L"-1", L"2", L"Room is too big to place: (42949671, 2) > (12, 8)"},
                                               {L"x", L"2", L"Could not parse special graph node"},
                                               {L"", L"2", L"Could not parse special graph node"},
                                               {L"3", L"99999999999", L"Could not parse special graph node"}})
        {
            Dungeon::DungeonNode node;
            node.type = L"graph";
            node.descriptions = {Fixtures::SampleDungeonGraph, c.width, c.height};
            Utility::Point position{1, 1};
            std::wstring result;
            try
            {
                const RoomTemplate chosen = placer.ChooseRoom(node, position);
                result = std::to_wstring(chosen.width) + L"x" + std::to_wstring(chosen.height);
            }
            catch (const Resource::Exception& e)
            {
                result = e.Message();
            }
            EXPECT_EQ(result, c.result) << "\"" << Utility::ToNarrowString(c.width) << "\" \"" << Utility::ToNarrowString(c.height) << "\"";
        }
    }

    // The graphs of a sub-graph directory are sorted by UTF-16 code units before the draw: a name
    // beginning beyond U+FFFF (a surrogate pair) comes before one beginning with U+FF10.
    TEST_F(SampleLayout, SubGraphDirectoriesAreSortedByUtf16CodeUnits)
    {
        std::vector<Fixtures::PackEntry> files = Fixtures::SampleTerrainFiles();
        std::vector<std::uint8_t> graphBytes;
        for (const Fixtures::PackEntry& file : files)
            if (file.path == Fixtures::SampleDungeonGraph)
                graphBytes = file.bytes;
        files.push_back({L"Sub/\uFF10.dgr", graphBytes});
        files.push_back({L"Sub/\U0001F600.dgr", graphBytes});
        files.push_back({L"Sub/notes.txt", graphBytes});
        TerrainTest::ScopedContent withDirectory(files);
        const TerrainSettingsHandle localSettings = GetTerrainSettings(Fixtures::SampleTerrainSettings);
        const RoomSetHandle localRooms = GetRoomSet(localSettings->RoomSet);
        RoomLayout layout(L"sub", 12, 8, 5, 1);
        Dungeon::NodePlacer placer(layout, *localRooms, graph, 100, {0, 0});
        for (const std::uint32_t pick : {0u, 1u})
        {
            std::uint32_t seed = 1;
            for (;; ++seed)
            {
                Utility::RandomState = seed;
                if (Utility::RandomBelow(2) == pick)
                    break;
            }
            Dungeon::DungeonNode node;
            node.type = L"graph";
            node.descriptions = {L"Sub", L"1", L"1"};
            Utility::Point position{0, 0};
            Utility::RandomState = seed;
            placer.ChooseRoom(node, position);
            const std::wstring expected = pick == 0 ? L"\U0001F600.dgr" : L"\uFF10.dgr";
            EXPECT_GE(node.descriptions[0].size(), expected.size());
            EXPECT_EQ(node.descriptions[0].substr(node.descriptions[0].size() - expected.size()), expected) << pick;
        }
    }
}
