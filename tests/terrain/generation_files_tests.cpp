// The files of a terrain set: edge types, terrain settings, rooms, room sets, doodad sets, ground
// fill tiles and edge combinations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "utility/random.h"
#include "utility/string_conversion.h"
#include "resource/exception.h"
#include "terrain/generation/doodad_set.h"
#include "terrain/generation/edge_type.h"
#include "terrain/generation/ground_fill_tiles.h"
#include "terrain/generation/room.h"
#include "terrain/generation/room_set.h"
#include "terrain/generation/terrain_generation_error.h"
#include "terrain/generation/terrain_settings.h"
#include "terrain_content.h"

using namespace Terrain::Generation;
using TerrainTest::ScopedContent;
using TerrainTest::Text;

namespace
{
    std::wstring MessageOf(const std::function<void()>& f)
    {
        try
        {
            f();
        }
        catch (const Resource::Exception& e)
        {
            return e.Message();
        }
        return L"(no exception)";
    }

    // ---------------------------------------------------------------- edge types

    std::vector<Fixtures::PackEntry> EdgeFiles()
    {
        return {Text(L"g/grass.gt", L"grass"), Text(L"m/moss.gt", L"moss"), Text(L"g/moss.gt", L"moss")};
    }

    TEST(EdgeTypes, ReadingTable)
    {
        const struct
        {
            const wchar_t* text;
            bool wall;
            bool optional1, optional2, extra;
            std::uint32_t edgeSize, heightStep;
        } cases[] = {
            {L"StoneWall wildcard wildcard", true, false, false, false, 1, 0},
            {L"StoneWall \"g/grass.gt\" wildcard 0 3 1", false, false, false, false, 3, 0},
            {L"Path g/grass.gt g/grass.gt 2 1 0 1 0 m/moss.gt\r\n", false, true, false, true, 1, 2},
            {L"Path g/grass.gt g/grass.gt 0 1 0 m/moss.gt ", false, false, false, true, 1, 0},
            // The path is taken only while the stream is good: ending the file, it is dropped.
            {L"Path g/grass.gt g/grass.gt 0 1 0 m/moss.gt", false, false, false, false, 1, 0},
            // A path not beginning with m is taken for a flag, and nothing follows it.
            {L"Path g/grass.gt g/grass.gt 0 1 0 g/moss.gt", false, false, false, false, 1, 0},
            {L"Path g/grass.gt g/grass.gt 0 1 0 1 0 ", false, true, false, false, 1, 0},
        };
        for (const auto& c : cases)
        {
            std::vector<Fixtures::PackEntry> files = EdgeFiles();
            files.push_back(Text(L"e.et", c.text));
            ScopedContent content(files);
            const EdgeTypeHandle e = GetEdgeType(L"e.et");
            const std::string what = Utility::ToNarrowString(c.text);
            EXPECT_EQ(e->isWall, c.wall) << what;
            EXPECT_EQ(e->optionalFlag1, c.optional1) << what;
            EXPECT_EQ(e->optionalFlag2, c.optional2) << what;
            EXPECT_EQ(static_cast<bool>(e->extraGroundType), c.extra) << what;
            EXPECT_EQ(e->edgeSize, c.edgeSize) << what;
            EXPECT_EQ(e->heightStep, c.heightStep) << what;
        }
    }

    TEST(EdgeTypes, QuotedAndBareGroundTypesAreOne)
    {
        ScopedContent content({Text(L"g/grass.gt", L"grass"), Text(L"e.et", L"E \"g/grass.gt\" g/grass.gt")});
        const EdgeTypeHandle e = GetEdgeType(L"e.et");
        EXPECT_TRUE(e->GetFirstGroundType());
        EXPECT_EQ(e->GetFirstGroundType(), e->GetSecondGroundType());
    }

    TEST(EdgeTypes, Errors)
    {
        const struct
        {
            const wchar_t* text;
            const wchar_t* message;
        } cases[] = {
            {L"E", L"Unexpected end of file when expecting filename of ground type or \"wildcard\"."},
            {L"E wildcard", L"Unexpected end of file when expecting filename of ground type or \"wildcard\"."},
            {L"E wildcard wildcard 0 2", L"Bad edge size"},
            {L"E wildcard wildcard 0 1 0 virtual e.et 0 p.et 0 0 0", L"Inner split edge 1 is the same edge as the parent"},
            {L"E wildcard wildcard 0 1 0 virtual p.et 0 e.et 0 0 0", L"Inner split edge 2 is the same edge as the parent"},
            {L"E wildcard wildcard 0 1 0 virtual p.et 0 p.et 0 0", L"Unable to load virtual terrain edge type data."},
            {L"E wildcard wildcard 0 1 0 virtual c.et 0 p.et 0 0 0", L"Inner split edge 1 leads back to e.et through other virtual edge types"},
        };
        for (const auto& c : cases)
        {
            ScopedContent content({Text(L"e.et", c.text), Text(L"p.et", L"P wildcard wildcard"),
                                   Text(L"c.et", L"C wildcard wildcard 0 1 0 virtual e.et 0 p.et 0 0 0")});
            EXPECT_EQ(MessageOf([] { GetEdgeType(L"e.et"); }), c.message) << Utility::ToNarrowString(c.text);
        }
    }

    TEST(EdgeTypes, DistinctSidesAndMatching)
    {
        ScopedContent content({
            Text(L"g/a.gt", L"a"),
            Text(L"g/b.gt", L"b"),
            Text(L"plain.et", L"Plain wildcard wildcard"),
            Text(L"sided.et", L"Sided g/a.gt g/b.gt"),
            Text(L"stepped.et", L"Stepped wildcard wildcard 1 1 0"),
            Text(L"same.et", L"Same wildcard wildcard 0 1 0 virtual sided.et 1 sided.et 1 0 0"),
            Text(L"flipped.et", L"Flipped wildcard wildcard 0 1 0 virtual sided.et 0 sided.et 1 0 0"),
            Text(L"plains.et", L"Plains wildcard wildcard 0 1 0 virtual plain.et 0 plain.et 0 0 0"),
            Text(L"mixed.et", L"Mixed wildcard wildcard 0 1 0 virtual plain.et 0 sided.et 0 0 0"),
            Text(L"other.et", L"Other wildcard wildcard 0 1 0 virtual stepped.et 0 sided.et 0 0 0"),
        });
        auto e = [](const wchar_t* path) { return GetEdgeType(path); };
        EXPECT_FALSE(e(L"plain.et")->HasDistinctSides());
        EXPECT_TRUE(e(L"sided.et")->HasDistinctSides());
        EXPECT_TRUE(e(L"stepped.et")->HasDistinctSides());
        EXPECT_TRUE(e(L"same.et")->HasDistinctSides()) << "the same sided type twice, flipped alike";
        EXPECT_FALSE(e(L"flipped.et")->HasDistinctSides()) << "the same sided type twice, flipped differently";
        EXPECT_FALSE(e(L"plains.et")->HasDistinctSides());
        EXPECT_TRUE(e(L"mixed.et")->HasDistinctSides());
        EXPECT_FALSE(e(L"same.et")->isWall);

        const EdgeTypeHandle none;
        const struct
        {
            EdgeTypeHandle a, b;
            bool matches;
        } cases[] = {
            {e(L"plain.et"), e(L"plain.et"), true},  {e(L"plain.et"), e(L"sided.et"), false}, {none, none, true},
            {e(L"mixed.et"), e(L"plain.et"), true},  {e(L"sided.et"), e(L"mixed.et"), true},  {e(L"mixed.et"), e(L"stepped.et"), false},
            {e(L"mixed.et"), e(L"other.et"), true},  {e(L"plains.et"), e(L"other.et"), false}, {e(L"mixed.et"), none, false},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            EXPECT_EQ(EdgeType::Matches(cases[i].a, cases[i].b), cases[i].matches) << i;
            EXPECT_EQ(EdgeType::Matches(cases[i].b, cases[i].a), cases[i].matches) << i << " swapped";
        }
    }

    // ---------------------------------------------------------------- terrain settings

    TEST(TerrainSettingsFiles, DefaultsAndTheDirectoryRule)
    {
        ScopedContent content({Text(L"Metadata/Terrain/Caves/master.tsi", L"version 3"),
                               Text(L"Metadata/Terrain/Mines/master.tsi",
                                    L"version 2\r\nRoomSet \"mines.rs\"\r\nFillTiles \"Metadata/Terrain/Shared/x.gft\"\r\nTileSet \"a\\b.tsf\"\r\n"
                                    L"Reskin \"bare\" RoomUnitSize 4 6 StoreyHeight 20 OverrideSpawns \"Outdoor\" Environment1 \"one\" "
                                    L"Environment3 \"three\" RoomSet \"again.rs\"")});
        const TerrainSettingsHandle caves = GetTerrainSettings(L"Metadata/Terrain/Caves/master.tsi");
        EXPECT_EQ(caves->RoomUnitSize, 5u);
        EXPECT_EQ(caves->RoomOverlap, 1u);
        EXPECT_EQ(caves->StoreyHeight, 0u);
        EXPECT_EQ(caves->OuterBufferSize, 0u);
        EXPECT_TRUE(caves->RoomSet.empty());
        EXPECT_TRUE(caves->environmentZones.empty());
        EXPECT_EQ(caves->directory, L"Metadata/Terrain/Caves/");

        const TerrainSettingsHandle mines = GetTerrainSettings(L"Metadata/Terrain/Mines/master.tsi");
        EXPECT_EQ(mines->RoomSet, L"Metadata/Terrain/Mines/again.rs") << "the last one wins";
        EXPECT_EQ(mines->FillTiles, L"Metadata/Terrain/Shared/x.gft");
        EXPECT_EQ(mines->TileSet, L"a\\b.tsf");
        EXPECT_EQ(mines->Reskin, L"bare");
        EXPECT_EQ(mines->RoomUnitSize, 6u) << "version 2 reads two numbers into the one field";
        EXPECT_EQ(mines->StoreyHeight, 20u);
        EXPECT_FALSE(mines->overrideSpawnsDungeon);
        EXPECT_TRUE(mines->overrideSpawnsOutdoor);
        EXPECT_EQ(mines->environmentZones, (std::vector<std::wstring>{L"one", L"", L"three"}));
        const TerrainSettingsHandle again = GetTerrainSettings(L"Metadata/Terrain/Mines/master.tsi");
        EXPECT_EQ(again, mines);
        EXPECT_EQ(mines->ReferenceCount(), 2);
    }

    TEST(TerrainSettingsFiles, Errors)
    {
        const struct
        {
            const wchar_t* text;
            const wchar_t* message;
        } cases[] = {
            {L"versio 3", L"Error: expected \"version\""},
            {L"", L"Error: expected \"version\""},
            {L"version 4", L"Error: Wrong version found. Expected: [2-3]"},
            {L"version x", L"Error: Wrong version found. Expected: [2-3]"},
            {L"version 3 RoomUnitSize 4 6", L"Error: unknown data type: \"6\""},
            {L"version 2 RoomUnitSize 4", L"Error: could not read data for \"RoomUnitSizeY\""},
            {L"version 2 RoomUnitSize x", L"Error: could not read data for \"RoomUnitSizeX\""},
            {L"version 3 roomset \"a\"", L"Error: unknown data type: \"roomset\""},
            {L"version 3 OverrideSpawns \"Both\"", L"Error: expected \"Dungeon\" or \"Outdoor\" after OverrideSpawns."},
            {L"version 3 Environment3 \"x\"", L"Error: environment zone 1 wasn't specified"},
            {L"version 3 Environment0 \"x\"", L"Error: cannot use environment zone 0"},
            {L"version 3 EnvironmentX \"x\"", L"Error: unknown data type: \"EnvironmentX\""},
            {L"version 3 Environment99999999999 \"x\"", L"Error: unknown data type: \"Environment99999999999\""},
            {L"version 3 Reskin \"open", L"Error: could not read data for \"Reskin\""},
            {L"version 3 RoomSet a.rs", L"Error: could not read data for \"RoomSet\""},
            {L"version 3 StoreyHeight -", L"Error: could not read data for \"StoreyHeight\""},
        };
        for (const auto& c : cases)
        {
            ScopedContent content({Text(L"s/master.tsi", c.text)});
            EXPECT_EQ(MessageOf([] { GetTerrainSettings(L"s/master.tsi"); }), c.message) << Utility::ToNarrowString(c.text);
        }
    }
}

#include "../game/game_test_support.h"

namespace
{
    // ---------------------------------------------------------------- room files

    // A room file's text, field by field; the defaults make a valid 2 x 1 room of one unit.
    struct RoomText
    {
        std::uint32_t version = 22;
        std::vector<std::wstring> dictionary{L"rooms.et", L"g/stone.gt", L"pillar"};
        std::wstring sizes = L"1 1";
        std::wstring roomType = L"\"normal\"";
        std::wstring keyTile;  // empty: a 2 x 1 k record with stone corners
        std::vector<std::wstring> exits{L"1 0", L"0 0", L"0 0", L"0 0"};
        std::wstring spawns;  // empty: every list empty
        std::vector<std::wstring> tiles;  // empty: two plain stone cells
        std::wstring doodads = L"0";
        std::wstring decals = L"0";
        std::wstring specialTiles = L"0";
        std::wstring innerCorners;

        std::wstring KRecord(const std::wstring& sizeAndRest) const
        {
            return L"k " + sizeAndRest + (version >= 19 ? L" 0" : L"");
        }

        std::wstring Build() const
        {
            std::wstring t = L"version " + std::to_wstring(version) + L"\r\n" + std::to_wstring(dictionary.size());
            for (const std::wstring& d : dictionary)
                t += L" \"" + d + L"\"";
            t += L"\r\n5 5" + std::wstring(version >= 22 ? L" 1" : L"") + L" " + sizes + L" " + roomType + L" 0" +
                 (version >= 16 ? L" 1" : L"") + L"\r\n";
            t += (keyTile.empty() ? KRecord(L"2 1 0 0 0 0 0 0 0 0 0 0 0 0 2 2 2 2 0 0 0 0 0") : keyTile) + L"\r\n";
            for (const std::wstring& e : exits)
                t += e + L" ";
            t += L"\r\n";
            if (spawns.empty())
                t += version >= 20 ? L"0 0 0 0 0 0 0 0 0 0" : L"0 0 0 0 0 0 0 0 0";
            else
                t += spawns;
            t += L"\r\n";
            if (tiles.empty())
                t += KRecord(L"1 1 0 0 0 0 0 0 0 0 0 0 0 0 2 2 2 2 0 0 0 0 0") + L" " + KRecord(L"1 1 0 0 0 0 0 0 0 0 0 0 0 0 2 2 2 2 0 0 0 0 0");
            for (const std::wstring& tile : tiles)
                t += tile + L" ";
            t += L"\r\n" + doodads + L"\r\n" + decals + L"\r\n";
            if (version >= 15)
                t += specialTiles + L"\r\n";
            t += innerCorners;
            return t;
        }
    };

    class RoomFiles : public testing::Test
    {
    protected:
        RoomFiles()
        {
            env.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"");
            env.AddType(L"Metadata/Chests/Chest", L"");
            env.AddType(L"Metadata/Chests/Chest", L"", L"nothing", L"otc");
            env.AddType(L"Metadata/Rock", L"");
            env.AddType(L"Metadata/Rock", L"", L"nothing", L"otc");
        }

        std::vector<Fixtures::PackEntry> Files(const RoomText& room) const
        {
            return {Text(L"r.arm", room.Build()),
                    Text(L"rooms.et", L"Rooms wildcard wildcard"),
                    Text(L"Metadata/Terrain/Dungeon/rooms.et", L"DefaultRooms wildcard wildcard"),
                    Text(L"sided.et", L"Sided g/stone.gt wildcard"),
                    Text(L"split.et", L"Split wildcard wildcard 0 1 0 virtual rooms.et 0 sided.et 0 0 0"),
                    Text(L"g/stone.gt", L"stone 0 1 1 0 0"),
                    Text(L"g/open.gt", L"open 1 1 1 0 0"),
                    Text(L"g/moss.gt", L"moss 0 1 1 0 0")};
        }

        GameTest::TypeEnvironment env;
    };

    TEST_F(RoomFiles, EveryVersionWhereTheFormatBranches)
    {
        for (const std::uint32_t version : {11u, 13u, 16u, 17u, 18u, 19u, 20u, 21u, 22u})
        {
            SCOPED_TRACE(testing::Message() << "version " << version);
            RoomText text;
            text.version = version;
            text.dictionary = {L"sided.et", L"g/stone.gt", L"pillar"};
            // Exits: a door on the first position (chirality 1 where the version has it).
            text.exits = {version == 11 ? L"2 0" : (version >= 21 ? L"1 3 1" : L"1 3"), L"0 0", L"0 0", L"0 0"};
            if (version < 20)
                text.spawns = L"1 4 5 0.5 \"boss\" 3 1 1 0 \"Large Chest\" 2 2 0 \"Small Chest\" 3 3 0 \"Gold\" 0 0 0 0 0 0 0";
            else
                text.spawns = L"1 4 5 0.5 \"boss\" 1 2 2 0 \"\" 1 1 1 0 \"\" 0 0 0 0 0 0 0";
            std::wstring doodad = L"1 7 8 1.5 ";
            if (version >= 17)
                doodad += L"0.1 0.2 0.3 0.4 ";
            doodad += L"1 1 12.5 ";
            if (version >= 14)
                doodad += L"2 ";
            doodad += L"\"Art/rock.ao\" ";
            doodad += version >= 13 ? L"\"Metadata/Rock\"" : L"1";
            text.doodads = doodad;
            text.decals = std::wstring(L"1 1 2 0.5 ") + (version >= 18 ? L"1 " : L"") + L"3 \"atlas.tga\" \"moss\"";
            text.specialTiles = L"1 \"a\" \"b\"";
            ScopedContent content(Files(text));
            const RoomHandle room = GetRoomFile(L"r.arm");
            EXPECT_EQ(room->unitRoomOverlap, 1u);
            EXPECT_EQ(room->randomMonsters, version >= 16);
            ASSERT_EQ(room->exits.exits.size(), 4u);
            const RoomExit& door = room->exits.exits[0];
            ASSERT_TRUE(door.edgeType);
            EXPECT_EQ(door.edgeType->Path(), version == 11 ? L"Metadata/Terrain/Dungeon/rooms.et" : L"sided.et");
            EXPECT_EQ(door.height, version == 11 ? 0 : 3);
            EXPECT_EQ(door.chirality, version >= 21);
            EXPECT_EQ(room->spawnLists[0].size(), 1u);
            EXPECT_EQ(room->spawnLists[0][0].id, L"boss");
            EXPECT_EQ(room->spawnLists[0][0].direction, 0.5f);
            EXPECT_EQ(room->spawnLists[9].size(), 1u) << "slot 10";
            EXPECT_EQ(room->spawnLists[1].size(), version < 20 ? 2u : 1u) << "slot 2";
            if (version < 20)
            {
                EXPECT_EQ(room->spawnLists[9][0].id, L"");
                EXPECT_EQ(room->spawnLists[1][0].id, L"");
                EXPECT_EQ(room->spawnLists[1][1].id, L"Gold");
            }
            ASSERT_EQ(room->doodads.size(), 1u);
            const DoodadPlacement& d = room->doodads[0];
            EXPECT_EQ(d.x, 7);
            EXPECT_TRUE(d.flip);
            EXPECT_TRUE(d.hasFixedHeight);
            EXPECT_EQ(d.fixedHeight, 12.5f);
            EXPECT_EQ(d.scale, version >= 14 ? 2.0f : 1.0f);
            EXPECT_EQ(d.objectType->Path(), version >= 13 ? L"Metadata/Rock" : L"Metadata/Chests/Chest");
            if (version >= 17)
                EXPECT_EQ(d.quaternion, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
            else
                EXPECT_EQ(d.quaternion, (std::array<float, 4>{0.0f, 0.0f, std::sin(0.75f), std::cos(0.75f)}));
            EXPECT_FALSE(d.size) << "the doodad size list is never filled";
            ASSERT_EQ(room->decals.size(), 1u);
            EXPECT_EQ(room->decals[0].flipped, version >= 18);
            EXPECT_EQ(room->decals[0].size, 3.0f);
            EXPECT_EQ(room->decals[0].group, L"moss");
            EXPECT_EQ(room->specialTiles.size(), version >= 15 ? 2u : 0u);
            EXPECT_EQ(room->key.width, 2);
            EXPECT_EQ(room->tiles.size(), 2u);
            EXPECT_EQ(room->edgeType, door.edgeType);
        }
    }

    TEST_F(RoomFiles, VersionTwentyTwoOverlapSpecialNumbersAndTiles)
    {
        RoomText text;
        text.sizes = L"1 1";
        text.roomType = L"\"special3\"";
        text.dictionary = {L"split.et", L"g/stone.gt", L"pillar", L"g/open.gt"};
        text.keyTile = text.KRecord(L"2 2 1 0 0 0 7 2 0 0 0 0 0 0 2 2 2 2 5 7 5 6 3");
        text.exits = {L"0 0", L"0 0", L"0 0", L"0 0"};
        text.tiles = {L"o", L"n", L"f 3", L"s"};
        text.innerCorners = L"4 9 9";
        ScopedContent content(Files(text));
        const RoomHandle room = GetRoomFile(L"r.arm");
        EXPECT_TRUE(room->isSpecial);
        EXPECT_EQ(room->specialNumber, 3u);
        EXPECT_TRUE(room->roomType.empty());
        EXPECT_EQ(room->key.cornerBytes, (std::array<std::uint8_t, 4>{0, 2, 0, 1}));
        EXPECT_EQ(room->key.firstEdgeOffsets[0], 2u) << "a virtual edge's offsets in ascending order";
        EXPECT_EQ(room->key.secondEdgeOffsets[0], 7u);
        EXPECT_EQ(room->key.firstEdgeOffsets[1], 6u) << "no edge: both none";
        EXPECT_TRUE(room->tiles[0].flagO);
        EXPECT_TRUE(room->tiles[1].flagN);
        EXPECT_EQ(room->tiles[2].feature, L"pillar");
        EXPECT_EQ(room->edgeType->Path(), L"split.et") << "the first side edge type";
        // One inner corner (1, 1); the extra values have no place and are ignored.
        ASSERT_EQ(room->innerCornerGroundTypes.size(), 1u);
        EXPECT_EQ(room->GetInnerCornerGroundType(1, 1)->Path(), L"g/open.gt");
        EXPECT_FALSE(room->GetInnerCornerGroundType(0, 1));
        EXPECT_FALSE(room->GetInnerCornerGroundType(2, 1));
    }

    TEST_F(RoomFiles, PlainRoomsAndOpenTiles)
    {
        RoomText text;
        text.dictionary = {L"rooms.et", L"g/stone.gt", L"pillar", L"g/open.gt"};
        text.roomType = L"\"\"";
        text.exits = {L"0 0", L"0 0", L"0 0", L"0 0"};
        // A 2 x 1 room: cell 0 stone all round (open ground needs a ground without flag 0), cell 1
        // mixed corners.
        text.tiles = {text.KRecord(L"1 1 0 0 0 0 0 0 0 0 0 0 0 0 2 2 2 2 0 0 0 0 0"), text.KRecord(L"1 1 0 0 0 0 0 0 0 0 0 0 0 0 2 2 4 2 0 0 0 0 0")};
        ScopedContent content(Files(text));
        const RoomHandle room = GetRoomFile(L"r.arm");
        EXPECT_TRUE(room->isPlain);
        EXPECT_FALSE(room->edgeType);
        EXPECT_TRUE(room->innerCornerGroundTypes.empty());
        EXPECT_FALSE(room->GetInnerCornerGroundType(1, 0));
        // Cell 0 of the room is where each orientation puts it in a 2 x 1 (or 1 x 2) footprint.
        const struct
        {
            std::int32_t orientation, x, y;
            bool open;
        } cases[] = {{0, 0, 0, true}, {0, 1, 0, false}, {2, 1, 0, true}, {1, 0, 0, true}, {1, 0, 1, false},
                     {3, 0, 1, true}, {4, 1, 0, true}, {5, 0, 1, true},  {7, 0, 0, true}, {0, 5, 0, false}};
        for (const auto& c : cases)
            EXPECT_EQ(room->IsOpenTileAt(c.orientation, c.x, c.y), c.open) << c.orientation << " (" << c.x << ", " << c.y << ")";
    }

    TEST_F(RoomFiles, Errors)
    {
        auto with = [](std::function<void(RoomText&)> change) {
            RoomText t;
            change(t);
            return t.Build();
        };
        const struct
        {
            std::wstring text;
            const wchar_t* message;
        } cases[] = {
            {L"versio 22", L"Bad start of file"},
            {L"version 23", L"Invalid version number. Expected: [11-22]  Actual: 23"},
            {L"version 10", L"Invalid version number. Expected: [11-22]  Actual: 10"},
            {L"version 22 x", L"No dictionary size found"},
            {L"version 22 2 \"a\" b", L"Cannot read in dictionary"},
            {L"version 22 0 5", L"No reference room size Y found"},
            {L"version 22 0 5 5", L"No unit room overlap found"},
            {L"version 21 0 5 5 1", L"No room size Y found"},
            {L"version 21 0 5 5 1 1 normal", L"Cannot read in room type"},
            {L"version 21 0 5 5 1 1 \"normal\" 2", L"Cannot read in uniqueness"},
            {L"version 21 0 5 5 1 1 \"normal\" 0", L"Cannot read in random monster flag"},
            {L"version 21 0 5 5 1 1 \"normal\" 0 0", L"Could not read tile"},
            {L"version 21 0 5 5 1 1 \"normal\" 0 0 k 1 x", L"Could not read y size"},
            {L"version 21 0 5 5 1 1 \"normal\" 0 0 k 1 1 0 0 0", L"Bad tile data (k method: edges)"},
            {L"version 21 0 5 5 1 1 \"normal\" 0 0 f x", L"Bad tile data (f method)"},
            {with([](RoomText& t) { t.exits = {L"1 x"}; }), L"Cannot read height of exit data"},
            {with([](RoomText& t) { t.exits = {L"x"}; }), L"Cannot read door type index of exit data"},
            {with([](RoomText& t) {
                 t.dictionary = {L"sided.et", L"g/stone.gt", L"pillar"};
                 t.exits = {L"1 0 x"};
             }),
             L"Cannot read chirality of exit data"},
            {with([](RoomText& t) { t.exits = {L"9 0", L"0 0", L"0 0", L"0 0"}; }), L"Dictionary index 9 outside the dictionary of 3"},
            {with([](RoomText& t) { t.spawns = L"1 0 0 0 boss"; }), L"Cannot read spawn id"},
            {with([](RoomText& t) { t.spawns = L"1 0 0 x"; }), L"Cannot read spawn direction"},
            {with([](RoomText& t) { t.doodads = L"1 0 0 0 0 0 0 x"; }), L"Could not read doodad quaterion.w"},
            {with([](RoomText& t) { t.doodads = L"1 0 0 0 0 0 0 1 2"; }), L"Could not read doodad flip"},
            {with([](RoomText& t) { t.doodads = L"1 0 0 0 0 0 0 1 0 1 x"; }), L"Could not read doodad fixed height"},
            {with([](RoomText& t) { t.doodads = L"1 0 0 0 0 0 0 1 0 0 1 \"a\" b"; }), L"Could not read doodad object type"},
            {with([](RoomText& t) {
                 t.version = 12;
                 t.doodads = L"1 0 0 0 0 0 \"a\" 8";
             }),
             L"Unknown doodad type (.ot enum) 8"},
            {with([](RoomText& t) { t.decals = L"1 0 0 0 0 1 \"a\""; }), L"Could not read decal group"},
            {with([](RoomText& t) { t.specialTiles = L"1 \"a\""; }), L"Could not read special tile 1"},
            {with([](RoomText& t) { t.keyTile = t.KRecord(L"0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"); }), L"Bad room size 0 x 1 in tiles"},
        };
        for (const auto& c : cases)
        {
            std::vector<Fixtures::PackEntry> files = Files(RoomText{});
            files[0] = Text(L"r.arm", c.text);
            ScopedContent content(files);
            EXPECT_EQ(MessageOf([] { GetRoomFile(L"r.arm"); }), c.message) << Utility::ToNarrowString(c.text);
        }
    }
}
