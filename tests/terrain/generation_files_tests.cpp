// The files of a terrain set: edge types, terrain settings, rooms, room sets, doodad sets, ground
// fill tiles and edge combinations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "utility/random.h"
#include "utility/string_conversion.h"
#include "resource/exception.h"
#include "terrain/generation/doodad_set.h"
#include "tile_map/edge_type.h"
#include "terrain/generation/ground_fill_tiles.h"
#include "terrain/generation/room.h"
#include "terrain/generation/room_set.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/terrain_settings.h"
#include "terrain_content.h"

using namespace Terrain::Generation;
using TerrainTest::MessageOf;
using TerrainTest::ScopedContent;
using TerrainTest::Text;

namespace GenerationFilesTests
{
    // ---------------------------------------------------------------- edge types

    std::vector<Fixtures::PackEntry> EdgeFiles()
    {
        // The two moss files share a ground name but differ in the first letter of their path. The
        // reading table uses both, because a trailing path is taken as the extra ground type when
        // it begins with m, while g/moss.gt in the same place is read as a flag and gives neither.
        return {Text(L"g/grass.gt", L"grass"), Text(L"m/moss.gt", L"moss"), Text(L"g/moss.gt", L"moss")};
    }

    // Each row becomes the whole text of e.et and is checked against six fields of the loaded edge
    // type. Rows that differ by a last blank or line break are deliberate pairs: "0 1 0 1" at the
    // very end of the file loses its flag, and the same text followed by \r\n keeps it. Tidying
    // the white space of a row therefore changes what it covers.
    TEST(EdgeTypes, ReadingTable)
    {
        const struct
        {
            const wchar_t* text;
            // The two StoneWall rows expect different answers. The type counts as a wall when the
            // file stops after its two ground types, and not when the numbers 0 3 1 follow, so the
            // name alone does not settle it.
            bool wall;
            // The flags are read in this order after the three numbers, with the extra ground type
            // last. In "0 1 0 0 1\r\n" the first flag is 0 and the second is 1, so just optional2
            // is expected.
            bool optional1, optional2, extra;
            // These stand in the reverse of the file's order: the first number after the ground
            // types is the height step and the second the edge size. "2 1 0" gives a step of 2 and
            // a size of 1, and "0 3 1" a step of 0 and a size of 3. Without numbers the size is 1
            // and the step 0.
            std::uint32_t edgeSize, heightStep;
        } cases[] = {
            {L"StoneWall wildcard wildcard", true, false, false, false, 1, 0},
            {L"StoneWall \"g/grass.gt\" wildcard 0 3 1", false, false, false, false, 3, 0},
            {L"Path g/grass.gt g/grass.gt 2 1 0 1 0 m/moss.gt\r\n", false, true, false, true, 1, 2},
            // Each step goes on only while the stream is still good: a token that ends the file,
            // with no blank or line break after it, is dropped.
            {L"Path g/grass.gt g/grass.gt 0 1 0 m/moss.gt ", false, false, false, true, 1, 0},
            {L"Path g/grass.gt g/grass.gt 0 1 0 m/moss.gt", false, false, false, false, 1, 0},
            {L"Path g/grass.gt g/grass.gt 0 1 0 1 0 m/moss.gt", false, true, false, false, 1, 0},
            {L"Path g/grass.gt g/grass.gt 0 1 0 1 0 m/moss.gt\r\n", false, true, false, true, 1, 0},
            {L"Path g/grass.gt g/grass.gt 0 1 0 0 1", false, false, false, false, 1, 0},
            {L"Path g/grass.gt g/grass.gt 0 1 0 0 1\r\n", false, false, true, false, 1, 0},
            {L"Path g/grass.gt g/grass.gt 0 1 0 1", false, false, false, false, 1, 0},
            {L"Path g/grass.gt g/grass.gt 0 1 0 1\r\n", false, true, false, false, 1, 0},
            // A path not beginning with m is taken for a flag, and nothing follows it.
            {L"Path g/grass.gt g/grass.gt 0 1 0 g/moss.gt\r\n", false, false, false, false, 1, 0},
            {L"Path g/grass.gt g/grass.gt 0 1 0 1 0 ", false, true, false, false, 1, 0},
        };
        for (const auto& c : cases)
        {
            std::vector<Fixtures::PackEntry> files = EdgeFiles();
            files.push_back(Text(L"e.et", c.text));
            // The rows share the path e.et, so the content is set up anew inside the loop; one
            // content for the whole table could hold just one text under that path.
            ScopedContent content(files);
            const EdgeTypeHandle e = GetEdgeType(L"e.et");
            // The row's text goes with each expectation as its message, since a failure inside the
            // loop would otherwise not tell which row it came from.
            const std::string what = Utility::ToNarrowString(c.text);
            EXPECT_EQ(e->isWall, c.wall) << what;
            EXPECT_EQ(e->optionalFlag1, c.optional1) << what;
            EXPECT_EQ(e->optionalFlag2, c.optional2) << what;
            // Only the presence of the extra ground type is compared, not which file it came from.
            EXPECT_EQ(static_cast<bool>(e->extraGroundType), c.extra) << what;
            EXPECT_EQ(e->edgeSize, c.edgeSize) << what;
            EXPECT_EQ(e->heightStep, c.heightStep) << what;
        }
    }

    TEST(EdgeTypes, QuotedAndBareGroundTypesAreOne)
    {
        ScopedContent content({Text(L"g/grass.gt", L"grass"), Text(L"e.et", L"E \"g/grass.gt\" g/grass.gt")});
        const EdgeTypeHandle e = GetEdgeType(L"e.et");
        // This has to come before the comparison: if neither path had been resolved, the two
        // handles would both be empty and could still compare equal.
        EXPECT_TRUE(e->GetFirstGroundType());
        EXPECT_EQ(e->GetFirstGroundType(), e->GetSecondGroundType());
    }

    // The last four rows concern virtual edge types, which name two inner edge types, each
    // followed by a number. Naming e.et directly is refused with the position of the inner edge, 1
    // or 2. The row with one number fewer after the inner types fails as unreadable data, and the
    // last row reaches e.et again by way of c.et.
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
            // p.et is a plain inner edge type that is valid in both positions. c.et is itself
            // virtual with e.et as its first inner edge, so the last row closes the loop e.et,
            // c.et, e.et that the loader has to detect instead of following it without end.
            ScopedContent content({Text(L"e.et", c.text), Text(L"p.et", L"P wildcard wildcard"),
                                   Text(L"c.et", L"C wildcard wildcard 0 1 0 virtual e.et 0 p.et 0 0 0")});
            // MessageOf gives the text "(no exception)" when nothing is thrown, so a row that
            // loads by mistake fails this comparison like a wrong message does.
            EXPECT_EQ(MessageOf([] { GetEdgeType(L"e.et"); }), c.message) << Utility::ToNarrowString(c.text);
        }
    }

    // Two questions about edge types: whether turning one round makes a difference, and whether
    // two of them may meet. The virtual types are built from plain, sided and stepped ones, and
    // the number after each inner path tells whether that inner edge is flipped.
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
        // Two different ground types are enough to tell the sides apart. plain.et has the wildcard
        // on both sides and no height step, so nothing distinguishes its sides.
        EXPECT_TRUE(e(L"sided.et")->HasDistinctSides());
        // Both sides are wildcards here, so the difference comes from the height step of 1 alone.
        EXPECT_TRUE(e(L"stepped.et")->HasDistinctSides());
        EXPECT_TRUE(e(L"same.et")->HasDistinctSides()) << "the same sided type twice, flipped alike";
        // With one copy of the sided type flipped and the other not, turning the pair round gives
        // the same pair again, so the two sides cannot be told apart.
        EXPECT_FALSE(e(L"flipped.et")->HasDistinctSides()) << "the same sided type twice, flipped differently";
        EXPECT_FALSE(e(L"plains.et")->HasDistinctSides());
        // Two different inner types make the sides distinct, even though one of them, plain.et,
        // has no distinct sides itself.
        EXPECT_TRUE(e(L"mixed.et")->HasDistinctSides());
        EXPECT_FALSE(e(L"same.et")->isWall);

        // The empty handle stands for having no edge. Two of them match each other, and an empty
        // one does not match the virtual mixed.et.
        const EdgeTypeHandle none;
        const struct
        {
            // A virtual type matches a plain one that is among its inner types, and two virtual
            // types match when they share an inner type. mixed.et holds plain and sided, so it
            // matches both, and it matches other.et through sided.et. plains.et holds plain.et
            // twice and shares nothing with other.et, which holds stepped and sided.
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
            // Matching has to be symmetric, so each pair is asked both ways round against the same
            // expected answer.
            EXPECT_EQ(EdgeType::Matches(cases[i].b, cases[i].a), cases[i].matches) << i << " swapped";
        }
    }

    // ---------------------------------------------------------------- terrain settings

    TEST(TerrainSettingsFiles, DefaultsAndTheDirectoryRule)
    {
        // The first file holds nothing but its version and so shows the defaults. The second gives
        // RoomSet twice and skips Environment2, and its paths come in three shapes: a bare name, a
        // path with slashes and a path with a backslash.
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
        // The directory keeps its closing slash, so a bare file name can be put straight after it
        // to make a full path.
        EXPECT_EQ(caves->directory, L"Metadata/Terrain/Caves/");

        const TerrainSettingsHandle mines = GetTerrainSettings(L"Metadata/Terrain/Mines/master.tsi");
        EXPECT_EQ(mines->RoomSet, L"Metadata/Terrain/Mines/again.rs") << "the last one wins";
        // A path that already holds a directory is taken as written and not placed under the
        // settings file's own directory, unlike the bare "again.rs" above.
        EXPECT_EQ(mines->FillTiles, L"Metadata/Terrain/Shared/x.gft");
        // A backslash counts as a directory separator too: this path is left alone and its
        // separator is not rewritten.
        EXPECT_EQ(mines->TileSet, L"a\\b.tsf");
        // The directory rule does not reach this field. "bare" has no separator, just like
        // "again.rs", and yet stays as it is.
        EXPECT_EQ(mines->Reskin, L"bare");
        // The numbers are 4 and 6, and the second overwrites the first. In version 3 one number is
        // read, which is why the same text fails in the error table with 6 as an unknown data
        // type.
        EXPECT_EQ(mines->RoomUnitSize, 6u) << "version 2 reads two numbers into the one field";
        EXPECT_EQ(mines->StoreyHeight, 20u);
        EXPECT_FALSE(mines->overrideSpawnsDungeon);
        EXPECT_TRUE(mines->overrideSpawnsOutdoor);
        // Zone numbers start at 1, so Environment1 is element 0. The skipped zone 2 leaves an
        // empty element, which keeps zone 3 at index 2.
        EXPECT_EQ(mines->environmentZones, (std::vector<std::wstring>{L"one", L"", L"three"}));
        const TerrainSettingsHandle again = GetTerrainSettings(L"Metadata/Terrain/Mines/master.tsi");
        EXPECT_EQ(again, mines);
        // The two references are the two handles held here, mines and again. The second load gave
        // the first one's resource, and the cache behind it adds nothing to the count.
        EXPECT_EQ(mines->ReferenceCount(), 2);
    }

    // The settings are keywords followed by values, so a surplus value is reported as an unknown
    // keyword. Keywords are compared with their case, as roomset shows, and file names need their
    // quotes, as RoomSet a.rs shows. Zone 3 with nothing before it names zone 1, the first one
    // that is absent.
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

namespace GenerationFilesTests
{
    // ---------------------------------------------------------------- room files

    // A room file's text, field by field; the defaults make a valid 2 x 1 room of one unit.
    struct RoomText
    {
        // The version decides which fields Build writes. Set it before calling KRecord from a
        // test, since that method looks at the version at the moment of the call and a record made
        // earlier would keep the shape of the old one.
        std::uint32_t version = 22;
        // Room files refer to these entries by numbers that start at 1, with 0 for none. So 1 is
        // rooms.et, 2 is g/stone.gt and 3 is pillar, and reordering the list changes the meaning
        // of the exits, corners and features written below.
        std::vector<std::wstring> dictionary{L"rooms.et", L"g/stone.gt", L"pillar"};
        std::wstring sizes = L"1 1";
        // The quotes are part of the value, because Build writes it out unchanged. That lets a
        // test choose the whole token.
        std::wstring roomType = L"\"normal\"";
        std::wstring keyTile;  // empty: a 2 x 1 k record with stone corners
        // One string for each exit position: a dictionary index, a height and, from version 21 on
        // an edge with distinct sides, a chirality. A room of x by y units has 2 x (x + y)
        // positions, hence four for 1 x 1; a test that changes the sizes has to change this list
        // as well.
        std::vector<std::wstring> exits{L"1 0", L"0 0", L"0 0", L"0 0"};
        std::wstring spawns;  // empty: every list empty
        std::vector<std::wstring> tiles;  // empty: two plain stone cells
        std::wstring doodads = L"0";
        std::wstring decals = L"0";
        std::wstring specialTiles = L"0";
        // Comes last in the file. A grid of w x h cells has (w - 1) x (h - 1) inner corners, which
        // is 0 for the default 2 x 1 room, so there is nothing to write unless a test makes the
        // room larger.
        std::wstring innerCorners;

        // The caller gives 23 numbers: width and height, four edge indices, four pairs of edge
        // offsets, four corner grounds, four corner heights and a feature. From version 19 the
        // record has one more number, added here so that the same text can be used for both
        // shapes.
        std::wstring KRecord(const std::wstring& sizeAndRest) const
        {
            return L"k " + sizeAndRest + (version >= 19 ? L" 0" : L"");
        }

        // Writes the fields in the order in which the loader reads them. Strings are joined
        // without any check, so a test can put a malformed value into one field and keep the rest
        // of the file valid.
        std::wstring Build() const
        {
            std::wstring t = L"version " + std::to_wstring(version) + L"\r\n" + std::to_wstring(dictionary.size());
            for (const std::wstring& d : dictionary)
                t += L" \"" + d + L"\"";
            // The reference room size 5 5 comes first, then the room overlap from version 22, the
            // sizes, the type, the uniqueness flag 0 and, from version 16, the random monster flag
            // 1.
            t += L"\r\n5 5" + std::wstring(version >= 22 ? L" 1" : L"") + L" " + sizes + L" " + roomType + L" 0" +
                 (version >= 16 ? L" 1" : L"") + L"\r\n";
            t += (keyTile.empty() ? KRecord(L"2 1 0 0 0 0 0 0 0 0 0 0 0 0 2 2 2 2 0 0 0 0 0") : keyTile) + L"\r\n";
            for (const std::wstring& e : exits)
                t += e + L" ";
            t += L"\r\n";
            // Files before version 20 have nine spawn lists and later ones ten. A zero too many or
            // too few would be read as part of the tiles that follow.
            if (spawns.empty())
                t += version >= 20 ? L"0 0 0 0 0 0 0 0 0 0" : L"0 0 0 0 0 0 0 0 0";
            else
                t += spawns;
            t += L"\r\n";
            // Two one-cell records, to agree with the default key record of 2 x 1 cells. A test
            // that enlarges the key has to supply width x height cells itself.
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

    // Builds a room file as text, puts it beside the edge and ground types it may refer to and
    // loads it as r.arm. Tests change just the fields they are about and take the rest from
    // RoomText.
    class RoomFiles : public testing::Test
    {
    protected:
        RoomFiles()
        {
            // Doodads refer to object types, so these are registered before any room is loaded.
            // Metadata/Rock is named by its path in files from version 13 on, while the number 1
            // in older files stands for Metadata/Chests/Chest.
            env.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"");
            env.AddType(L"Metadata/Chests/Chest", L"");
            env.AddType(L"Metadata/Chests/Chest", L"", L"nothing", L"otc");
            env.AddType(L"Metadata/Rock", L"");
            env.AddType(L"Metadata/Rock", L"", L"nothing", L"otc");
        }

        std::vector<Fixtures::PackEntry> Files(const RoomText& room) const
        {
            // The room has to stay the first entry, because the error test replaces files[0] with
            // its own text.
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

    // One room is written in the shape of each version and then read back, so the conditions in
    // the body mirror the branches of the format. What an older version lacks has to come out as a
    // default: an overlap of 1, a scale of 1 and no chirality.
    TEST_F(RoomFiles, EveryVersionWhereTheFormatBranches)
    {
        // The format changes at 13 and then at each version from 14 to 22. The list holds both
        // sides of each of those steps from 17 on, while the changes at 14, 15 and 16 all lie
        // between its entries 13 and 16.
        for (const std::uint32_t version : {11u, 13u, 16u, 17u, 18u, 19u, 20u, 21u, 22u})
        {
            SCOPED_TRACE(testing::Message() << "version " << version);
            RoomText text;
            text.version = version;
            // sided.et has a ground type on just one side, so its sides are distinct. The loader
            // reads a chirality for such an edge only; with the default rooms.et the third number
            // of the exit would not belong to it.
            text.dictionary = {L"sided.et", L"g/stone.gt", L"pillar"};
            // Exits: a door on the first position (chirality 1 where the version has it).
            text.exits = {version == 11 ? L"2 0" : (version >= 21 ? L"1 3 1" : L"1 3"), L"0 0", L"0 0", L"0 0"};
            // Old files keep chests and gold together in their second list, here three entries,
            // and loading moves one of the chests to slot 10. New files store that slot as the
            // third list, so both texts end up with one entry in slot 10, while slot 2 holds two
            // entries from the old text and one from the new.
            if (version < 20)
                text.spawns = L"1 4 5 0.5 \"boss\" 3 1 1 0 \"Large Chest\" 2 2 0 \"Small Chest\" 3 3 0 \"Gold\" 0 0 0 0 0 0 0";
            else
                text.spawns = L"1 4 5 0.5 \"boss\" 1 2 2 0 \"\" 1 1 1 0 \"\" 0 0 0 0 0 0 0";
            // The numbers are a count of 1, the position 7, 8 and the angle 1.5. The quaternion
            // that follows from version 17 stands beside the angle and takes its place in the
            // result.
            std::wstring doodad = L"1 7 8 1.5 ";
            if (version >= 17)
                doodad += L"0.1 0.2 0.3 0.4 ";
            // A flip flag, a flag saying that a fixed height follows, and the height. When the
            // second flag is 0 the height is left out of the file, which is how the shorter
            // doodads in the error table are written.
            doodad += L"1 1 12.5 ";
            if (version >= 14)
                doodad += L"2 ";
            doodad += L"\"Art/rock.ao\" ";
            doodad += version >= 13 ? L"\"Metadata/Rock\"" : L"1";
            text.doodads = doodad;
            text.decals = std::wstring(L"1 1 2 0.5 ") + (version >= 18 ? L"1 " : L"") + L"3 \"atlas.tga\" \"moss\"";
            // The count of 1 is followed by two names, and from version 15 the room ends up with
            // two special tiles.
            text.specialTiles = L"1 \"a\" \"b\"";
            ScopedContent content(Files(text));
            const RoomHandle room = GetRoomFile(L"r.arm");
            EXPECT_EQ(room->unitRoomOverlap, 1u);
            EXPECT_EQ(room->randomMonsters, version >= 16);
            ASSERT_EQ(room->exits.exits.size(), 4u);
            const RoomExit& door = room->exits.exits[0];
            ASSERT_TRUE(door.edgeType);
            // In version 11 the exit's first number is a door type and not a dictionary index: 2
            // gives the dungeon's default edge type, although entry 2 of the dictionary is a
            // ground type.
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
            // Without a quaternion in the file, one is made from the angle as a turn about the z
            // axis. That takes the sine and cosine of half the angle, so 1.5 gives 0.75.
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
            // The room takes its edge type from its door here, as the key record has no edge on
            // any side.
            EXPECT_EQ(room->edgeType, door.edgeType);
        }
    }

    TEST_F(RoomFiles, VersionTwentyTwoOverlapSpecialNumbersAndTiles)
    {
        RoomText text;
        text.sizes = L"1 1";
        // The number at the end of the type is split off: the room is marked special with the
        // number 3 and is left without an ordinary room type.
        text.roomType = L"\"special3\"";
        text.dictionary = {L"split.et", L"g/stone.gt", L"pillar", L"g/open.gt"};
        // Edge index 1, split.et, lies on the first side with the offsets 7 and 2. The corners are
        // all ground 2, the heights are 5 7 5 6, and feature 3 is the pillar.
        text.keyTile = text.KRecord(L"2 2 1 0 0 0 7 2 0 0 0 0 0 0 2 2 2 2 5 7 5 6 3");
        // No exit has an edge type, so the room's edge type can come only from a side of the key
        // record.
        text.exits = {L"0 0", L"0 0", L"0 0", L"0 0"};
        // The four kinds of short cell record, one for each cell of the 2 x 2 room: o and n set a
        // flag, f is followed by a feature index, and s is a plain cell.
        text.tiles = {L"o", L"n", L"f 3", L"s"};
        text.innerCorners = L"4 9 9";
        ScopedContent content(Files(text));
        const RoomHandle room = GetRoomFile(L"r.arm");
        EXPECT_TRUE(room->isSpecial);
        EXPECT_EQ(room->specialNumber, 3u);
        EXPECT_TRUE(room->roomType.empty());
        // Corner heights are kept relative to the lowest one: 5 7 5 6 less 5 gives 0 2 0 1.
        EXPECT_EQ(room->key.cornerBytes, (std::array<std::uint8_t, 4>{0, 2, 0, 1}));
        EXPECT_EQ(room->key.firstEdgeOffsets[0], 2u) << "a virtual edge's offsets in ascending order";
        EXPECT_EQ(room->key.secondEdgeOffsets[0], 7u);
        // A side without an edge gets an offset just past its end, 3 for each cell of its length.
        // This side is 2 cells long, so the offset is 6.
        EXPECT_EQ(room->key.firstEdgeOffsets[1], 6u) << "no edge: both none";
        EXPECT_TRUE(room->tiles[0].flagO);
        EXPECT_TRUE(room->tiles[1].flagN);
        EXPECT_EQ(room->Name(room->tiles[2].feature), L"pillar");
        EXPECT_EQ(room->edgeType->Path(), L"split.et") << "the first side edge type";
        // One inner corner (1, 1); the extra values have no place and are ignored.
        ASSERT_EQ(room->innerCornerGroundTypes.size(), 1u);
        EXPECT_EQ(room->GetInnerCornerGroundType(1, 1)->Path(), L"g/open.gt");
        EXPECT_FALSE(room->GetInnerCornerGroundType(0, 1));
        EXPECT_FALSE(room->GetInnerCornerGroundType(2, 1));
    }

    TEST_F(RoomFiles, CellsReferToTheKeysOfTheirRecords)
    {
        RoomText text;
        text.dictionary = {L"rooms.et", L"g/stone.gt", L"pillar", L"g/open.gt"};
        text.keyTile = text.KRecord(L"2 2 0 0 0 0 0 0 0 0 0 0 0 0 2 2 2 2 0 0 0 0 0");
        // Cells 1 and 3 have k records of their own, the others have none. The record of cell 3 is
        // 2 cells wide, which shows that a cell's key may have a size other than 1 x 1.
        text.tiles = {L"s", text.KRecord(L"1 1 1 0 0 0 4 1 0 0 0 0 0 0 2 4 2 2 3 1 2 5 3"), L"f 3",
                      text.KRecord(L"2 1 0 0 0 0 0 0 0 0 0 0 0 0 4 4 4 4 0 0 0 0 0")};
        ScopedContent content(Files(text));
        const RoomHandle room = GetRoomFile(L"r.arm");
        ASSERT_EQ(room->tiles.size(), 4u);
        EXPECT_EQ(room->tileKeys.size(), 2u) << "one key per k record; plain cells share the plain key";

        const Terrain::TileKey plain = room->GetTileKey(room->tiles[0]);
        EXPECT_EQ(plain.width, 1);
        EXPECT_FALSE(plain.groundTypes[0]);
        EXPECT_EQ(plain.firstEdgeOffsets, (std::array<std::uint32_t, 4>{3, 3, 3, 3}));
        EXPECT_EQ(room->Name(room->tiles[2].feature), L"pillar");
        // This cell has a feature but no key record, so it refers to key 0, the plain key that is
        // not counted among the two entries of tileKeys.
        EXPECT_EQ(room->tiles[2].key, 0u);

        const RoomTileKey& edged = room->KeyOf(room->tiles[1]);
        // The record's heights are 3 1 2 5. The lowest, 1, becomes the base height, and the corner
        // bytes are what remains above it: 2 0 1 4.
        EXPECT_EQ(edged.baseHeight, 1);
        EXPECT_EQ(edged.cornerBytes, (std::array<std::uint8_t, 4>{2, 0, 1, 4}));
        EXPECT_EQ(room->Name(room->tiles[1].feature), L"pillar");
        const Terrain::TileKey edgedKey = room->GetTileKey(room->tiles[1]);
        EXPECT_EQ(edgedKey.edgeTypes[0]->Path(), L"rooms.et");
        EXPECT_EQ(edgedKey.firstEdgeOffsets[0], 4u);
        // The record gives the offsets 4 and 1. A plain edge type uses the first as it stands,
        // with no sorting, and the second is replaced by the value for none, 3 x 1 cell.
        EXPECT_EQ(edgedKey.secondEdgeOffsets[0], 3u) << "a plain edge type has no second offset";
        EXPECT_EQ(edgedKey.groundTypes[1]->Path(), L"g/open.gt");
        EXPECT_EQ(edgedKey.groundTypes[0]->Path(), L"g/stone.gt");

        const Terrain::TileKey wide = room->GetTileKey(room->tiles[3]);
        EXPECT_EQ(wide.width, 2);
        EXPECT_EQ(wide.groundTypes[3]->Path(), L"g/open.gt");
        // The first and third sides are 2 cells long and the others 1 cell, so the values for no
        // edge are 6, 3, 6, 3.
        EXPECT_EQ(wide.firstEdgeOffsets, (std::array<std::uint32_t, 4>{6, 3, 6, 3})) << "no edge: 3 x the side's length";
    }

    // Key records are mostly single digits; numbers of other shapes anywhere in a record (several
    // digits, signs, extra blanks, line breaks) read the same.
    TEST_F(RoomFiles, KeyRecordsOfAnyNumberShape)
    {
        // The three texts have to give the same key. The first has a two-digit and a negative
        // number, the second also a line break and a double blank, and the third a plus sign. The
        // third also has its offsets already in ascending order, 2 12 instead of 12 2, which must
        // make no difference for a virtual edge.
        for (const std::wstring& record : {std::wstring(L"2 2 1 0 0 0 12 2 0 0 0 0 0 0 2 2 2 2 -1 10 5 6 3"),
                                           std::wstring(L"2 2 1 0 0 0 12 2 0 0 0 0 0 0 2 2 2 2 -1 10 5\r\n6  3"),
                                           std::wstring(L"2 2 1 +0 0 0 2 12 0 0 0 0 0 0 2 2 2 2 -1 10 5 6 3")})
        {
            SCOPED_TRACE(Utility::ToNarrowString(record));
            RoomText text;
            text.dictionary = {L"split.et", L"g/stone.gt", L"pillar", L"g/open.gt"};
            text.keyTile = text.KRecord(record);
            text.exits = {L"0 0", L"0 0", L"0 0", L"0 0"};
            text.tiles = {L"s", L"s", L"s", L"s"};
            ScopedContent content(Files(text));
            const RoomHandle room = GetRoomFile(L"r.arm");
            EXPECT_EQ(room->key.width, 2);
            EXPECT_EQ(room->key.edgeTypes[0]->Path(), L"split.et");
            EXPECT_EQ(room->key.firstEdgeOffsets[0], 2u) << "a virtual edge's offsets in ascending order";
            EXPECT_EQ(room->key.secondEdgeOffsets[0], 12u);
            EXPECT_EQ(room->key.groundTypes[3]->Path(), L"g/stone.gt");
            // The lowest height is -1, so subtracting it raises the others: -1 10 5 6 becomes 0 11
            // 6 7.
            EXPECT_EQ(room->key.cornerBytes, (std::array<std::uint8_t, 4>{0, 11, 6, 7}));
            EXPECT_EQ(room->tiles.size(), 4u);
        }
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
        // The room has neither a type nor an exit or side with an edge, and so it counts as plain
        // and has no edge type.
        EXPECT_TRUE(room->isPlain);
        EXPECT_FALSE(room->edgeType);
        // A room one cell high has no inner corners. Asking for one has to give an empty handle
        // and not reach into the empty list.
        EXPECT_TRUE(room->innerCornerGroundTypes.empty());
        EXPECT_FALSE(room->GetInnerCornerGroundType(1, 0));
        // Cell 0 of the room is where each orientation puts it in a 2 x 1 (or 1 x 2) footprint.
        const struct
        {
            // Odd orientations make the footprint 1 x 2, and those from 4 on are mirrored. Cell 0,
            // the open one, therefore lies at (0, 0) in orientation 0, at (1, 0) in 2 and 4, and
            // at (0, 1) in 3 and 5. The last row asks for a place outside the footprint, which is
            // not open.
            std::int32_t orientation, x, y;
            bool open;
        } cases[] = {{0, 0, 0, true}, {0, 1, 0, false}, {2, 1, 0, true}, {1, 0, 0, true}, {1, 0, 1, false},
                     {3, 0, 1, true}, {4, 1, 0, true}, {5, 0, 1, true},  {7, 0, 0, true}, {0, 5, 0, false}};
        for (const auto& c : cases)
            EXPECT_EQ(room->IsOpenTileAt(c.orientation, c.x, c.y), c.open) << c.orientation << " (" << c.x << ", " << c.y << ")";
    }

    TEST_F(RoomFiles, Errors)
    {
        // Starts from a valid room and lets the caller spoil one field, so the error can come only
        // from that field. It suits fields late in the file; the early ones are covered by the
        // literal rows, whose text breaks off where the error is expected.
        auto with = [](std::function<void(RoomText&)> change) {
            RoomText t;
            change(t);
            return t.Build();
        };
        const struct
        {
            // Owns its text, unlike the other tables here. Some rows come from a string that the
            // lambda returns, and a pointer into it would dangle once the row is built.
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
            {L"version 21 0 5 5 1 1 \"normal\" 0 0 k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 10 x", L"Bad tile data (k method: heights)"},
            {L"version 21 0 5 5 1 1 \"normal\" 0 0 k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", L"Bad tile data (k method: features)"},
            {L"version 21 0 5 5 1 1 \"normal\" 0 0 k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", L"Bad tile data (k method: corner)"},
            {L"version 21 0 5 5 1 1 \"normal\" 0 0 k 5000 1 x", L"Bad tile size 5000 x 1"},
            {L"version 21 0 5 5 1 1 \"normal\" 0 0 k 1 1 9 0 0 0 x", L"Dictionary index 9 outside the dictionary of 0"},
            {L"version 21 0 5 5 1 1 \"normal\" 0 0 f x", L"Bad tile data (f method)"},
            {with([](RoomText& t) { t.exits = {L"1 x"}; }), L"Cannot read height of exit data"},
            {with([](RoomText& t) { t.exits = {L"x"}; }), L"Cannot read door type index of exit data"},
            {with([](RoomText& t) {
                 // An edge type with distinct sides is needed here, otherwise no chirality is read
                 // and the x would be reported by whatever comes next.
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
                 // Object types are given by number only before version 13. Version 12 also has no
                 // quaternion and no scale, which is why this doodad is shorter than those in the
                 // rows above.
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
            // Replaces the valid room with the row's text and keeps the edge and ground types, so
            // a missing file cannot hide the error that the row expects.
            files[0] = Text(L"r.arm", c.text);
            ScopedContent content(files);
            EXPECT_EQ(MessageOf([] { GetRoomFile(L"r.arm"); }), c.message) << Utility::ToNarrowString(c.text);
        }
    }
}

namespace GenerationFilesTests
{
    // ---------------------------------------------------------------- room sets

    // A room of sizeX x sizeY units whose exits are given by dictionary index (1 = e.et, 0 none);
    // its tile grid is sizeX x sizeY plain stone cells.
    std::wstring RoomOf(std::uint32_t x, std::uint32_t y, const std::vector<int>& exits, const wchar_t* type = L"normal", bool unique = false,
                        const wchar_t* corner = L"2")
    {
        // The dictionary comes first, so that 1 is e.et and 2 is g/stone.gt. After it stand the
        // reference size 5 5, the overlap 1, the sizes, the type, the uniqueness flag and a random
        // monster flag of 0.
        std::wstring t = L"version 22 2 \"e.et\" \"g/stone.gt\" 5 5 1 " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" \"" + type + L"\" " +
                         (unique ? L"1" : L"0") + L" 0\r\n";
        const std::wstring c(corner);
        // One ground index serves all four corners, which gives the room a single ground type
        // round its edge. Finding plain rooms by ground type relies on that.
        t += L"k " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" 0 0 0 0 0 0 0 0 0 0 0 0 " + c + L" " + c + L" " + c + L" " + c + L" 0 0 0 0 0 0\r\n";
        // The caller has to pass 2 x (x + y) exits: 4 for a room of 1 x 1, 6 for 1 x 2 and 10 for
        // 2 x 3. With another number the spawn lists that follow would be read at the wrong place.
        for (const int e : exits)
            t += std::to_wstring(e) + L" 0 ";
        t += L"\r\n0 0 0 0 0 0 0 0 0 0\r\n";
        for (std::uint32_t i = 0; i < x * y; ++i)
            t += L"s ";
        t += L"\r\n0 0 0";
        return t;
    }

    class RoomSets : public testing::Test
    {
    protected:
        // The set under test comes in as text, while the rooms it may name are the same for the
        // whole class. They differ in one respect at a time: the number of exits with an edge, the
        // size, the uniqueness and the type.
        std::vector<Fixtures::PackEntry> Files(const std::wstring& set) const
        {
            return {Text(L"set.rs", set),
                    Text(L"e.et", L"E wildcard wildcard"),
                    Text(L"Metadata/Terrain/Dungeon/rooms.et", L"DefaultRooms wildcard wildcard"),
                    Text(L"g/stone.gt", L"stone 0 1 1 0 0"),
                    Text(L"three.arm", RoomOf(1, 1, {1, 1, 0, 1})),
                    Text(L"wide.arm", RoomOf(2, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0})),
                    Text(L"unique.arm", RoomOf(1, 1, {1, 0, 0, 0}, L"normal", true)),
                    Text(L"two.arm", RoomOf(1, 1, {1, 0, 1, 0})),
                    Text(L"plain.arm", RoomOf(1, 2, {0, 0, 0, 0, 0, 0}, L"")),
                    Text(L"s0.arm", RoomOf(1, 1, {0, 0, 0, 0}, L"special0")),
                    Text(L"s2.arm", RoomOf(1, 1, {0, 0, 0, 0}, L"special2")),
                    Text(L"s.arm", RoomOf(1, 1, {0, 0, 0, 0}, L"special"))};
        }
    };

    TEST_F(RoomSets, FilingUnderEveryExitAndSizeOrder)
    {
        // Shows the forms of a line: a weight and a name, an empty line, which is skipped, and a
        // name alone, which has the weight 1.
        ScopedContent content(Files(L"version 2\r\n3 \"three.arm\"\r\n\r\n\"wide.arm\"\r\n5 \"unique.arm\"\r\n"));
        const RoomSetHandle set = GetRoomSet(L"set.rs");
        // Three exits of e.et: three filings of eight orientations each.
        const std::vector<RoomChoice>& normal = set->roomsByType.at(L"normal");
        // three.arm is filed once for each of its three exits with an edge, the other two rooms
        // once each. Every filing has eight orientations, so there are 24 + 8 + 8 = 40 choices.
        ASSERT_EQ(normal.size(), 3u * 8 + 8 + 8);
        EXPECT_EQ(std::count(set->roomPaths.begin(), set->roomPaths.end(), L"three.arm"), 3);
        for (std::int32_t o = 0; o < 8; ++o)
            EXPECT_EQ(normal[static_cast<std::size_t>(o)].orientation, o);
        // The first 24 choices belong to three.arm, so the wide room of 2 x 3 units begins at 24.
        EXPECT_EQ(normal[24].width, 2);
        EXPECT_EQ(normal[25].width, 3) << "odd orientations exchange the sizes";

        // The map's key is the address of the edge type, not its path. The lookup works because
        // loading e.et again gives the same resource that the set holds.
        const WeightedList<RoomSize>& sizes = set->sizesByEdge.at(GetEdgeType(L"e.et").Get());
        ASSERT_EQ(sizes.entries.size(), 3u);
        // (1, 1): three filings of weight 3 and the unique room's 5, which adds weight but does not
        // make a size qualify on its own; then (2, 3) and (3, 2) with the wide room's weight 1.
        EXPECT_EQ(sizes.entries[0].width, 1);
        EXPECT_EQ(sizes.entries[0].weight, 3 * 3 + 5);
        EXPECT_EQ(sizes.entries[1].width, 2);
        EXPECT_EQ(sizes.entries[1].height, 3);
        EXPECT_EQ(sizes.entries[2].width, 3);
        EXPECT_EQ(sizes.entries[2].weight, 1);
        // The size (1, 1) has 14, and the wide room adds 1 for each of its two ways round, (2, 3)
        // and (3, 2).
        EXPECT_EQ(sizes.totalWeight, 14 + 2);
        // The unique room is in no exit index.
        const auto& bySize = set->roomsByEdgeAndSize.at(GetEdgeType(L"e.et").Get());
        // three.arm and the unique room are both 1 x 1 with an exit of e.et, so a unique room that
        // had been indexed would turn up under this size.
        for (const RoomExitChoice& record : bySize.at(RoomSet::MakeSizeKey(1, 1)))
            EXPECT_EQ(record.room->Path(), L"three.arm");
    }

    TEST_F(RoomSets, FindersKeepInsertionOrderAndWeights)
    {
        // two.arm has e.et at its top and bottom and is filed twice for that. plain.arm has no
        // exits with an edge and can be found only through its ground type and size.
        ScopedContent content(Files(L"version 2\r\n2 \"two.arm\"\r\n7 \"plain.arm\"\r\n"));
        const RoomSetHandle set = GetRoomSet(L"set.rs");
        const EdgeTypeHandle e = GetEdgeType(L"e.et");
        // Exits of a 1 x 1 room: top and bottom carry e.et. Orientations 0, 2, 4 and 6 keep them
        // there; each filing (the room is filed twice) gives its four.
        RoomExits required;
        required.sizeX = required.sizeY = 1;
        required.exits.resize(4);
        // Just the first position asks for an edge type; the other three stay empty and leave the
        // room free to have an exit there.
        required.exits[0].edgeType = e;
        const WeightedList<RoomOrientations> found = set->FindRoomsForExits(e, required);
        ASSERT_EQ(found.entries.size(), 1u) << "consecutive records of one room form one entry";
        EXPECT_EQ(found.entries[0].orientations, (std::vector<std::int32_t>{0, 2, 4, 6, 0, 2, 4, 6}));
        EXPECT_EQ(found.entries[0].weight, 21 * 2) << "two of four exits match: (2 x 10 + 1) x w";
        // The second filing adds its orientations to the entry but no weight: the single entry of
        // 21 x 2 = 42 is also the total.
        EXPECT_EQ(found.totalWeight, 42);

        const std::vector<RoomChoice> sides = set->FindRooms(L"normal", {e, {}, e, {}});
        // The sides asked for are e.et at top and bottom and nothing at the left and right. Four
        // of the eight orientations satisfy that, and the two filings make eight choices.
        ASSERT_EQ(sides.size(), 8u);
        EXPECT_EQ(sides[0].orientation, 0);
        EXPECT_EQ(sides[1].orientation, 2);
        EXPECT_EQ(sides[4].orientation, 0) << "the second filing follows the first";
        EXPECT_TRUE(set->FindRooms(L"nothing", {e, {}, e, {}}).empty());
        RoomExit door;
        door.edgeType = e;
        // Here it matters how many exits of the type a room has and not where they are, so all
        // eight orientations of both filings qualify, 16 in all. Three doors are more than the
        // room has, and nothing is found.
        EXPECT_EQ(set->FindRoomsWithExits(L"normal", {door, door}).size(), 16u);
        EXPECT_TRUE(set->FindRoomsWithExits(L"normal", {door, door, door}).empty());

        // The plain 1 x 2 room: orientations 0, 2, 4, 6 under (1, 2), the odd ones under (2, 1).
        const Terrain::GroundTypeHandle stone = Terrain::GetGroundType(L"g/stone.gt");
        const WeightedList<RoomOrientations>& tall = set->FindPlainRooms(stone, 1, 2);
        ASSERT_EQ(tall.entries.size(), 1u);
        EXPECT_EQ(tall.entries[0].orientations, (std::vector<std::int32_t>{0, 2, 4, 6}));
        // A plain room counts with its bare weight of 7, however many orientations its entry
        // holds.
        EXPECT_EQ(tall.totalWeight, 7);
        EXPECT_EQ(set->FindPlainRooms(stone, 2, 1).entries[0].orientations, (std::vector<std::int32_t>{1, 3, 5, 7}));
        // The finder returns a reference, so a size without rooms has to lead to an empty list
        // that exists and not to a failure.
        EXPECT_TRUE(set->FindPlainRooms(stone, 2, 2).entries.empty());
        // The room is counted under both of its sizes, 7 for (1, 2) and 7 for (2, 1).
        EXPECT_EQ(set->plainSizesByGround.at(stone.Get()).totalWeight, 14);
    }

    TEST_F(RoomSets, ExitRotation)
    {
        ScopedContent content(Files(L"version 2\r\n"));
        const EdgeTypeHandle e = GetEdgeType(L"e.et");
        RoomExits exits;
        exits.sizeX = 2;
        exits.sizeY = 1;
        // A room of 2 x 1 units has 2 x (2 + 1) = 6 exit positions.
        exits.exits.resize(6);
        // The heights serve as labels: each exit carries its old position, so the turned list
        // shows directly where each one came from.
        for (std::size_t i = 0; i < 6; ++i)
            exits.exits[i].height = static_cast<std::int32_t>(i);
        // Start s = T1 x X + T2 x Y: exit j goes to (s + j) mod 6, or (6 + s - j - 1) mod 6 mirrored.
        const struct
        {
            std::int32_t orientation;
            // For orientation 1 the start is 1, so exit 0 moves to position 1 and exit 5 wraps
            // round to position 0. For orientation 4, which is mirrored, the start is 2: exit 0
            // goes to (6 + 2 - 0 - 1) mod 6 = 1 and exit 1 to 0.
            std::array<std::int32_t, 6> heights;  // heights by new position
        } cases[] = {
            {0, {0, 1, 2, 3, 4, 5}}, {1, {5, 0, 1, 2, 3, 4}}, {2, {3, 4, 5, 0, 1, 2}},
            {4, {1, 0, 5, 4, 3, 2}}, {7, {5, 4, 3, 2, 1, 0}},
        };
        for (const auto& c : cases)
        {
            const RoomExits turned = RotateExits(exits, c.orientation);
            for (std::size_t i = 0; i < 6; ++i)
                EXPECT_EQ(turned.exits[i].height, c.heights[i]) << c.orientation << " position " << i;
            EXPECT_EQ(turned.sizeX, (c.orientation & 1) ? 1u : 2u);
        }
    }

    TEST_F(RoomSets, SpecialRoomsAndBadRooms)
    {
        {
            // The rooms are listed out of order on purpose: their places have to follow from the
            // numbers in their types and not from the lines of the file.
            ScopedContent content(Files(L"version 2\r\n\"s2.arm\"\r\n\"s.arm\"\r\n\"s0.arm\"\r\n"));
            const RoomSetHandle set = GetRoomSet(L"set.rs");
            // The highest number is 2, which makes the slots 0, 1 and 2, and the unnumbered rooms
            // take one more after them. Slot 1 stays empty since no room has that number.
            ASSERT_EQ(set->specialRooms.size(), 4u);
            EXPECT_EQ(set->specialRooms[0][0]->Path(), L"s0.arm");
            EXPECT_TRUE(set->specialRooms[1].empty());
            EXPECT_EQ(set->specialRooms[2][0]->Path(), L"s2.arm");
            EXPECT_EQ(set->specialRooms[3][0]->Path(), L"s.arm") << "the unnumbered come last";
            EXPECT_TRUE(set->roomsByType.empty());
        }
        // The set does not stop at the first bad room. It goes on and gathers one line for each
        // failure, so the third row names both the missing and the broken file in a single
        // message.
        const struct
        {
            const wchar_t* text;
            const wchar_t* message;
        } cases[] = {
            {L"versio 2", L"Bad start of file"},
            {L"version 3", L"Invalid version number"},
            {L"version 2\r\n\"missing.arm\"\r\n1 \"broken.arm\"\r\n",
             L"Bad rooms in .rs file: \nCould not load room \"missing.arm\", reason: Error opening file: missing.arm\n"
             L"Could not load room \"broken.arm\", reason: \"broken.arm\": Bad start of file\n"},
            {L"version 2\r\nx \"two.arm\"\r\n", L"Bad rooms in .rs file: \nCould not read room line \"x \"two.arm\"\"\n"},
        };
        for (const auto& c : cases)
        {
            std::vector<Fixtures::PackEntry> files = Files(c.text);
            // This text does not begin with a version, so the file is found but refused, which
            // gives a different reason from that of the missing file beside it.
            files.push_back(Text(L"broken.arm", L"nothing"));
            ScopedContent content(files);
            EXPECT_EQ(MessageOf([] { GetRoomSet(L"set.rs"); }), c.message) << Utility::ToNarrowString(c.text);
        }
    }

    // ---------------------------------------------------------------- doodad sets

    const wchar_t* const DoodadText = L"version 3\r\n0.5 \r\nDefault\r\n2 \"Art/rock.ao\" 1.5\r\nAll \"Art/pebble.ao\"\r\n"
                                      L"\"grass, moss\" 1.0\r\n3 \"Art/tuft.ao\"\r\n1 \"Art/flower.ao\" 2\r\n"
                                      L"\"sand\" All\r\n4 \"Art/shell.ao\"\r\n"
                                      L"\"mud\" thick\r\n1 \"Art/puddle.ao\"\r\n";

    // A section sorts its entries by what starts them: those with a weight go to the weighted
    // lists and those marked All to separate lists. The word All in a section's header sends its
    // weighted entries to the corner lists instead.
    TEST(DoodadSets, SectionsDensitiesAndThresholds)
    {
        ScopedContent content({Text(L"d.txt", DoodadText), Text(L"g/grass.gt", L"grass"), Text(L"g/sand.gt", L"sand"), Text(L"g/rock.gt", L"rock")});
        const DoodadSetHandle set = GetDoodadSet(L"d.txt");
        EXPECT_EQ(set->defaultList.entries.size(), 1u);
        EXPECT_EQ(set->defaultList.entries[0].parameter, 1.5f);
        EXPECT_FALSE(set->defaultList.entries[0].parameterMissing);
        ASSERT_EQ(set->defaultAllList.size(), 1u);
        EXPECT_TRUE(set->defaultAllList[0].parameterMissing) << "no number after the name";
        EXPECT_EQ(set->maxDensity, 1.0f);
        // Thresholds are out of 1024 and grow as the density falls: (1 - 0.5) x 1024 = 512, and a
        // density of 1.0 gives 0.
        EXPECT_EQ(set->defaultThreshold, 512);
        EXPECT_EQ(set->thresholds.at(L"grass"), 0);
        EXPECT_EQ(set->thresholds.at(L"moss"), 0) << "every name of the header";
        EXPECT_EQ(set->thresholds.at(L"mud"), 512) << "a tag that is no number takes the default density";
        // The whole list of the section is given to both names in its header, so moss has the
        // weights 3 + 1 just as grass has.
        EXPECT_EQ(set->densityLists.at(L"moss").totalWeight, 4);
        EXPECT_EQ(set->cornerLists.at(L"sand").entries[0].fileName, L"Art/shell.ao");
        // A corner section makes no density list, so the two ways of picking a doodad do not see
        // each other's entries.
        EXPECT_FALSE(set->densityLists.contains(L"sand"));
        EXPECT_TRUE(set->firstLineFlag);

        // A full-density section always draws its doodad: one draw below 1024, one for the choice.
        const Terrain::GroundTypeHandle grass = Terrain::GetGroundType(L"g/grass.gt");
        Utility::RandomState = 12345;
        const DoodadEntry& picked = set->PickDoodad(grass);
        // The expected state is stepped here with the generator's own formula, apart from the
        // library, so the test fixes both how many numbers are drawn and which ones.
        std::uint32_t expected = 12345;
        auto step = [&] { expected = expected * 0x41C64E6Du + 0x3039u; };
        step();  // the threshold draw (10 bits: one step)
        step();  // the choice below a total of 4 (2 bits: one step, accepted)
        // A draw takes its bits from the state's upper half, and two bits cover the total of 4.
        // Values 0 to 2 fall to the first entry with its weight of 3, and 3 to the second.
        const std::uint32_t choice = (expected >> 16) & 3;
        EXPECT_EQ(picked.fileName, choice < 3 ? L"Art/tuft.ao" : L"Art/flower.ao");
        EXPECT_EQ(Utility::RandomState, expected);

        // Corner lists: nothing drawn for a key without a list.
        Utility::RandomState = 99;
        EXPECT_TRUE(set->PickCornerDoodad(Terrain::GetGroundType(L"g/rock.gt")).fileName.empty());
        EXPECT_TRUE(set->PickCornerDoodad({}).fileName.empty()) << "no \"Default\" corner list";
        EXPECT_EQ(Utility::RandomState, 99u);
        EXPECT_EQ(set->PickCornerDoodad(Terrain::GetGroundType(L"g/sand.gt")).fileName, L"Art/shell.ao");

        // No handle and an empty default list: nothing drawn.
        ScopedContent bare({Text(L"e.txt", L"version 3\r\n0.5\r\nDefault\r\n")});
        const DoodadSetHandle empty = GetDoodadSet(L"e.txt");
        // Set again because the sand pick above is free to draw, and its state is not checked.
        Utility::RandomState = 99;
        EXPECT_TRUE(empty->PickDoodad({}).fileName.empty());
        EXPECT_EQ(Utility::RandomState, 99u);
    }

    // "The weighted entries go to densityLists[first name]": a name that an earlier section gave
    // keeps that section's entries and gains the later ones after them (the total with them); the
    // other names of the header get a copy of the whole list, and the last density counts.
    TEST(DoodadSets, ARepeatedNameAppendsToItsLists)
    {
        // grass appears with the densities 1.0 and 0.5, sand twice as a corner section, and moss
        // just once, in the header it shares with grass. The second grass section is what tells
        // adding to a list from replacing it.
        ScopedContent content({Text(L"d.txt", L"version 3\r\n0.5\r\nDefault\r\n"
                                              L"\"grass\" 1.0\r\n3 \"Art/tuft.ao\"\r\nAll \"Art/stem.ao\"\r\n"
                                              L"\"sand\" All\r\n4 \"Art/shell.ao\"\r\n"
                                              L"\"grass, moss\" 0.5\r\n1 \"Art/flower.ao\"\r\nAll \"Art/leaf.ao\"\r\n"
                                              L"\"sand\" All\r\n2 \"Art/crab.ao\"\r\n")});
        const DoodadSetHandle set = GetDoodadSet(L"d.txt");
        const auto names = [](const DoodadWeightedList& list) {
            std::vector<std::wstring> out;
            for (const DoodadEntry& e : list.entries)
                out.push_back(e.fileName);
            return out;
        };
        // moss gets tuft.ao as well, although the section that names moss holds only flower.ao:
        // the copy is taken from the list of grass after the new entry has been added.
        const std::vector<std::wstring> both{L"Art/tuft.ao", L"Art/flower.ao"};
        EXPECT_EQ(names(set->densityLists.at(L"grass")), both);
        EXPECT_EQ(set->densityLists.at(L"grass").totalWeight, 4);
        EXPECT_EQ(names(set->densityLists.at(L"moss")), both);
        EXPECT_EQ(set->allLists.at(L"grass").size(), 2u);
        EXPECT_EQ(set->allLists.at(L"moss").size(), 2u);
        EXPECT_EQ(names(set->cornerLists.at(L"sand")), (std::vector<std::wstring>{L"Art/shell.ao", L"Art/crab.ao"}));
        // The total has to grow with the list, 4 + 2, since picks are drawn below it; a total left
        // at 4 would put the second entry out of reach.
        EXPECT_EQ(set->cornerLists.at(L"sand").totalWeight, 6);
        EXPECT_EQ(set->thresholds.at(L"grass"), 512) << "a name recorded twice keeps the last value";
    }

    // The number in a message is the entry's position in its section, counted from 0. Lines have
    // to end in \r\n, for with \n alone the word Default is not recognised. An empty line before a
    // header makes the header count as the next entry, so the error names weight 1 of the default
    // section.
    TEST(DoodadSets, Errors)
    {
        const struct
        {
            const wchar_t* text;
            const wchar_t* message;
        } cases[] = {
            {L"versio 3", L"Error: Expected: \"version\""},
            {L"version 2", L"Error: Wrong version number; expected: 3, actual: 2"},
            {L"version 3 x", L"Error: could not read default doodad density"},
            {L"version 3\n0.5\nDefault\n1 \"a\"\n", L"Error: Expected: \"Default\""},
            {L"version 3\r\n0.5\r\nDefault\r\n1 \"a\"\r\n\r\n\"grass\" 1\r\n", L"Error: could not read default ground doodad weight 1"},
            {L"version 3\r\n0.5\r\nDefault\r\nx \"a\"\r\n", L"Error: could not read default ground doodad weight 0"},
            {L"version 3\r\n0.5\r\nDefault\r\n1 a\r\n", L"Error: could not read default ground doodad filename 0"},
            {L"version 3\r\n0.5\r\nDefault\r\n1 \"a\r\n", L"Error: could not read default ground doodad filename 0"},
            {L"version 3\r\n0.5\r\nDefault\r\n\"grass\" 1\r\n2 \"b\"\r\nx \"c\"\r\n", L"Error: could not read grass doodad weight 1"},
        };
        for (const auto& c : cases)
        {
            ScopedContent content({Text(L"d.txt", c.text)});
            EXPECT_EQ(MessageOf([] { GetDoodadSet(L"d.txt"); }), c.message) << Utility::ToNarrowString(c.text);
        }
    }

    // A placement points into the size list: the list must outlive every placement that does,
    // whatever collections run meanwhile.
    TEST(DoodadPlacements, SizeStaysValidAfterTheListIsCollected)
    {
        ::Resource::Manager manager;
        ::Resource::Handle<DoodadSizeList> list = ::Resource::Handle<DoodadSizeList>::Load(DoodadSizeList::Path, manager);
        list->sizes.emplace(L"Art/rock.ao", DoodadSizeEntry{});
        // Plain pointers hold no reference. They let the test recognise the list and its entry
        // later without keeping either alive.
        const DoodadSizeList* const held = list.Get();
        const DoodadSizeEntry* const entry = held->Find(L"Art/rock.ao");
        ASSERT_NE(entry, nullptr);

        std::vector<DoodadPlacement> placements;
        placements.emplace_back(false, 1, 2, 0.0f, 1.0f, L"Art/rock.ao", Game::GameObjectTypeHandle(), list);
        // Nothing is recorded under this name, so the placement finds no size. The extra number
        // selects the constructor that sets a fixed height.
        placements.emplace_back(true, 3, 4, 0.5f, 2.0f, L"Art/log.ao", Game::GameObjectTypeHandle(), 1.5f, list);
        // A copy has to hold the list by itself, because its size points into the same list and it
        // may outlive the placement it was made from.
        std::optional<DoodadPlacement> copied(placements[0]);
        // The test's own handle has to go before the collection. Otherwise it would keep the list
        // alive and the placements' references would not be put to the test.
        list.Release();
        ::Resource::Manager::NextGeneration();
        ::Resource::Manager::CollectGarbage(0);

        // Still registered, so not destroyed: the sizes point at live entries.
        EXPECT_EQ(manager.Find(DoodadSizeList::Path), held);
        EXPECT_EQ(placements[0].size, entry);
        EXPECT_EQ(copied->size, entry);
        EXPECT_EQ(placements[1].size, nullptr);
        // A placement without a size keeps no handle either, so it does not hold on to a list it
        // has no pointer into.
        EXPECT_FALSE(placements[1].sizeList);
        EXPECT_TRUE(placements[1].hasFixedHeight);

        // Once the last placement goes, the list is collected like any other resource.
        placements.clear();
        // The copy is a holder too. With just the vector cleared, the list would survive the
        // collection and the last expectation would fail.
        copied.reset();
        ::Resource::Manager::NextGeneration();
        ::Resource::Manager::CollectGarbage(0);
        EXPECT_EQ(manager.Find(DoodadSizeList::Path), nullptr);
    }

    // ---------------------------------------------------------------- fill tiles and combinations

    TEST(GroundFillTileFiles, CountedAndFreeForms)
    {
        // The counted form gives the number of lists, then a name and a number of entries for
        // each, with a chirality in between for an edge type. The free form has no counts, and a
        // list runs until the next quoted name. sand is left empty there and mud has just a room,
        // to separate the two kinds of failure.
        ScopedContent content({
            Text(L"e.et", L"E wildcard wildcard"),
            Text(L"g/grass.gt", L"grass"),
            Text(L"g/sand.gt", L"sand"),
            Text(L"g/mud.gt", L"mud"),
            Text(L"counted.gft", L"version 1 3 \"default\" 2 4 \"a.tdt\" 1 \"room.arm\" \"grass\" 0 \"e.et\" 1 1 1 \"edge.tdt\""),
            Text(L"free.gft", L"version 2\r\n\"grass\"\r\n3 \"g1.tdt\" R90\r\n1 \"g2.tdt\" Sideways\r\n\"sand\"\r\n\"mud\"\r\n2 \"room.arm\"\r\n"
                              L"\"e.et\" 0\r\n5 \"e0.tdt\"\r\n"),
        });
        const GroundFillTilesHandle counted = GetGroundFillTiles(L"counted.gft");
        EXPECT_EQ(counted->defaultFillList.entries.size(), 2u);
        EXPECT_EQ(counted->defaultTileList.entries.size(), 1u) << "rooms go only to the list of all entries";
        // 8 means that no orientation was given and one is to be chosen when the piece is placed.
        EXPECT_EQ(counted->defaultFillList.entries[0].orientation, 8);
        EXPECT_EQ(counted->GetFirstTile({}).fileName, L"a.tdt");
        const Terrain::GroundTypeHandle grass = Terrain::GetGroundType(L"g/grass.gt");
        EXPECT_EQ(MessageOf([&] { counted->GetFirstTile(grass); }), L"No fill tiles found for ground type grass")
            << "the counted form keeps an empty list";
        EXPECT_EQ(counted->fillEdges.size(), 1u);
        // An edge fill list is identified by its edge type together with a chirality. This one was
        // written for chirality 1, so asking for chirality 0 of the same edge below finds nothing.
        EXPECT_EQ(counted->fillEdges[0].second, 1u);
        const EdgeTypeHandle e = GetEdgeType(L"e.et");
        Utility::RandomState = 7;
        EXPECT_EQ(counted->PickEdgeFill(e, 1).fileName, L"edge.tdt");
        EXPECT_EQ(Utility::RandomState, 7u) << "a total of 1 draws nothing";
        EXPECT_TRUE(counted->PickEdgeFill(e, 0).fileName.empty());
        EXPECT_TRUE(counted->PickEdgeFill({}, 1).fileName.empty());

        const GroundFillTilesHandle free = GetGroundFillTiles(L"free.gft");
        const FillList& grassList = free->groundFillLists.at(L"grass");
        ASSERT_EQ(grassList.entries.size(), 2u);
        // R90 is stored as orientation 1. The unknown word in the next entry is no error and
        // leaves that entry at 8, as though nothing had been written.
        EXPECT_EQ(grassList.entries[0].orientation, 1);
        EXPECT_EQ(grassList.entries[1].orientation, 8) << "an unknown word";
        EXPECT_EQ(free->GetFirstTile(grass).fileName, L"g1.tdt");
        EXPECT_FALSE(free->groundFillLists.contains(L"sand")) << "the free form drops empty lists";
        EXPECT_EQ(MessageOf([&] { free->GetFirstTile(Terrain::GetGroundType(L"g/sand.gt")); }),
                  L"No fill tiles found for ground type sand") << "falls back to the (empty) default list";
        EXPECT_EQ(MessageOf([&] { free->GetFirstTile({}); }), L"No fill tiles found for default ground type");
        // mud has an entry, so there is no falling back to the default list; but the entry is a
        // room, and the first tile has to be a tile.
        EXPECT_EQ(MessageOf([&] { free->GetFirstTile(Terrain::GetGroundType(L"g/mud.gt")); }), L"First fill item for ground type mud is not a tile");
        EXPECT_TRUE(free->groundFillLists.contains(L"mud"));
        // The list of tiles is absent while the list of entries exists, so code that looks up
        // tiles has to allow for a ground type found in one map and not in the other.
        EXPECT_FALSE(free->groundTileLists.contains(L"mud"));
        // The key is the chirality, an underscore and the path of the edge type.
        EXPECT_EQ(free->edgeFillLists.at(L"0_e.et").entries[0].orientation, 8);
    }

    // The two numbers in a message are the list and the entry within it, from 0: "1 0" is the
    // first entry of the second list, here default after an empty grass. A file without a default
    // list is refused even when its other lists are complete.
    TEST(GroundFillTileFiles, Errors)
    {
        const struct
        {
            const wchar_t* text;
            const wchar_t* message;
        } cases[] = {
            {L"", L"Could not read version_string"},
            {L"versio 1", L"Expected: 'version'"},
            {L"version x", L"Could not read version_number"},
            {L"version 3", L"Wrong version detected. Expected: 2, actual: 3"},
            {L"version 1", L"Could not read num_weighted_lists"},
            {L"version 1 1 grass", L"Could not read string ground_type 0"},
            {L"version 1 1 \"e.et\" x", L"Could not read chirality"},
            {L"version 1 1 \"grass\" 1 x", L"Could not read tile_weight 0 0"},
            {L"version 1 2 \"grass\" 0 \"default\" 1 1 a.tdt", L"Could not read string tile_filename 1 0"},
            {L"version 1 1 \"grass\" 1 1 \"a.tdt\"", L"Did not load any default fill tiles!"},
            {L"version 2 \"grass\" 1 \"a.tdt\" FI\r\nR90 \"b.tdt\"", L"Could not read weight"},
            {L"version 2 \"grass\" 1 \"a.tdt", L"Could not read string tile"},
        };
        for (const auto& c : cases)
        {
            ScopedContent content({Text(L"f.gft", c.text), Text(L"e.et", L"E wildcard wildcard")});
            EXPECT_EQ(MessageOf([] { GetGroundFillTiles(L"f.gft"); }), c.message) << Utility::ToNarrowString(c.text);
        }
        ScopedContent content({});
        EXPECT_EQ(MessageOf([] { GetGroundFillTiles(L""); }), L"No .gft file specified");
    }

    TEST(EdgeCombinationFiles, PairsInBothOrders)
    {
        // The second line gives the pair of the first the other way round and with another result.
        // One of the paths contains a blank, which the quotes have to keep together, and the
        // closing word end is accepted.
        ScopedContent content({Text(L"c.ecf", L"version 1\r\n\"a.et\" \"b c.et\" \"c.et\"\r\n\"b c.et\" \"a.et\" \"d.et\"\r\n\"x.et\" \"x.et\" \"y.et\"\r\nend"),
                               Text(L"empty.ecf", L"version 1")});
        const EdgeTypeCombinerHandle c = GetEdgeTypeCombiner(L"c.ecf");
        EXPECT_EQ(c->Combine(L"a.et", L"b c.et"), L"d.et") << "a later line for the pair in either order wins";
        EXPECT_EQ(c->Combine(L"b c.et", L"a.et"), L"d.et");
        EXPECT_EQ(c->Combine(L"x.et", L"x.et"), L"y.et");
        EXPECT_EQ(c->Combine(L"a.et", L"a.et"), L"");
        // A file with nothing after its version is valid and simply combines nothing.
        EXPECT_TRUE(GetEdgeTypeCombiner(L"empty.ecf")->combinations.empty());

        const struct
        {
            const wchar_t* text;
            const wchar_t* message;
        } cases[] = {
            {L"version 2", L"Invalid version number"},
            {L"Version 1", L"Bad start of file"},
            {L"version 1 \"a\" b", L"Could not read second input filename in ECF"},
            {L"version 1 \"a\" \"b\"", L"Could not read output filename in ECF"},
            {L"version 1 \"a\" \"b\" \"c", L"Could not read output filename in ECF"},
        };
        for (const auto& e : cases)
        {
            ScopedContent broken({Text(L"b.ecf", e.text)});
            EXPECT_EQ(MessageOf([] { GetEdgeTypeCombiner(L"b.ecf"); }), e.message) << Utility::ToNarrowString(e.text);
        }
    }
}

#include "terrain/generation/resource_getters.h"
#include "file/file_exceptions.h"
#include "resource/replaced_names.h"

namespace GenerationFilesTests
{
    // A memo gives the resource the cache holds under the path; a failed lookup is not kept, so a
    // file that appears later is found, and an inner memo serves while it lives.
    TEST(ResourceGetters, RoomLookupMemoKeepsOnlyWhatWasFound)
    {
        ScopedContent content({Text(L"g.gt", L"g"), Text(L"e.et", L"E g.gt wildcard")});
        // No memo is active at the start, so the later checks show the effect of the objects made
        // here and not of something left over.
        EXPECT_EQ(RoomLookupMemo::Active(), nullptr);
        {
            RoomLookupMemo memo;
            // Creating a memo is enough to make it the active one; nothing has to be registered by
            // hand.
            EXPECT_EQ(RoomLookupMemo::Active(), &memo);
            const Terrain::GroundTypeHandle g = memo.Ground(L"g.gt");
            EXPECT_EQ(g, Terrain::GetGroundType(L"g.gt"));
            EXPECT_EQ(memo.Ground(L"g.gt"), g);
            EXPECT_EQ(memo.Edge(L"e.et"), GetEdgeType(L"e.et"));
            EXPECT_THROW(memo.Edge(L"missing.et"), File::FileNotFound);
            EXPECT_THROW(memo.Edge(L"missing.et"), File::FileNotFound) << "a failure is looked up again";
            {
                RoomLookupMemo inner;
                // A nested memo takes over as the active one. When it is destroyed the outer one
                // becomes active again, so memos have to end in the reverse order of their making,
                // as scopes ensure.
                EXPECT_EQ(RoomLookupMemo::Active(), &inner);
                EXPECT_EQ(inner.Ground(L"g.gt"), g);
            }
            EXPECT_EQ(RoomLookupMemo::Active(), &memo);
        }
        EXPECT_EQ(RoomLookupMemo::Active(), nullptr);
    }

    TEST(ResourceGetters, OneResourcePerPathAndMissingFiles)
    {
        ScopedContent content({Text(L"Metadata/Terrain/impassable_ground.gt", L"impassable 0 0 0 0 0"), Text(L"g.gt", L"g")});
        const Terrain::GroundTypeHandle impassable = Outdoor::GetImpassableGroundType();
        EXPECT_EQ(impassable->name, L"impassable");
        // Both namespaces offer this getter, so the calls are written with their full names. They
        // have to lead to one resource, or comparing ground types by handle would fail between
        // stages that use different getters.
        const Terrain::GroundTypeHandle g = Terrain::Generation::GetGroundType(L"g.gt");
        EXPECT_EQ(Terrain::GetGroundType(L"g.gt"), g);
        EXPECT_THROW(GetGroundFillTiles(L"missing.gft"), File::FileNotFound);
        EXPECT_THROW(GetRoomSet(L"missing.rs"), File::FileNotFound);
        EXPECT_THROW(GetOutdoorGraph(L"missing.tgr"), File::FileNotFound);
        // A failed load registers nothing: the next call reads again and fails again.
        EXPECT_THROW(GetRoomSet(L"missing.rs"), File::FileNotFound);
    }

    // Every getter of a generation file (and the tile and ground-type getters the stages share)
    // takes a missing file from the name that replaced it, but only while the replacement table is
    // active, as the client never makes it; inactive, or without a replacement, the missing file is
    // the error, and the error hook hears of the first failure either way.
    TEST(ResourceGetters, AMissingFileComesFromItsReplacementOnlyWhileTheTableIsActive)
    {
        // Two nodes joined by one edge, in each graph kind.
        const wchar_t* const KeptDungeonGraph = L"version 16\r\nSize: 12 8\r\nResolution: 120 80\r\nMasterFile: \"m.tsi\"\r\nNodes: 3\r\nEdges: 1\r\n"
                                                L"\"g/grass.gt\" \"\" \"g/rock.gt\"\r\nDefault%: 10 20 30\r\n5 6 1 0 \"start\" R270 2 \"unique2\" \"goldenchest\" 90 1 V\r\n"
                                                L"50 60 1 0 \"\" FR90 0 100 0 N\r\n7 7 0 \"end\" X 0 100 -2 N\r\n0 1 1 20 30 75 1 \"e/path.et\" 3 40 5 6 7 I N 0\r\n";
        const wchar_t* const KeptOutdoorGraph = L"version 16 Size: 4 4 Resolution: 100 100 MasterFile: \"m.tsi\" Nodes: 2 Edges: 1 \"\" \"\" \"\" "
                                                L"0 0 1 0 \"a\" I 0 100 0 1 0 10 10 1 0 \"b\" I 0 100 0 0 1 0 1 0 100 1 \"e/path.et\" 2 3  ";
        using Load = std::function<std::wstring(std::wstring_view)>;
        const struct
        {
            const wchar_t* missing;
            const wchar_t* present;
            // Loads a resource and returns the path it is registered under. The result thus tells
            // whether the replacement itself was loaded, since the missing name does not appear in
            // its path.
            Load load;
        } cases[] = {
            {L"gone.tsi", L"kept.tsi", [](std::wstring_view p) { return GetTerrainSettings(p)->Path(); }},
            {L"gone.arm", L"kept.arm", [](std::wstring_view p) { return GetRoomFile(p)->Path(); }},
            {L"gone.dgr", L"kept.dgr", [](std::wstring_view p) { return GetDungeonGraph(p)->Path(); }},
            {L"gone.tgr", L"kept.tgr", [](std::wstring_view p) { return GetOutdoorGraph(p)->Path(); }},
            {L"gone.rs", L"kept.rs", [](std::wstring_view p) { return GetRoomSet(p)->Path(); }},
            {L"gone.txt", L"kept.txt", [](std::wstring_view p) { return GetDoodadSet(p)->Path(); }},
            {L"gone.gft", L"kept.gft", [](std::wstring_view p) { return GetGroundFillTiles(p)->Path(); }},
            {L"gone.ecf", L"kept.ecf", [](std::wstring_view p) { return GetEdgeTypeCombiner(p)->Path(); }},
            {L"gone.et", L"kept.et", [](std::wstring_view p) { return GetEdgeType(p)->Path(); }},
            {L"gone.gt", L"kept.gt", [](std::wstring_view p) { return GetGroundType(p)->Path(); }},
            {L"Tiles/gone.tgt", L"Tiles/kept.tgt", [](std::wstring_view p) { return Terrain::GetTileData(p)->Path(); }},
        };
        // Holds the kept files and what they refer to in turn, such as the dungeon's rooms.et for
        // the room set. None of the missing names is here, so each case begins with a failed
        // lookup.
        ScopedContent content({Text(L"kept.tsi", L"version 3"), Text(L"kept.arm", RoomOf(1, 1, {0, 0, 0, 0})), Text(L"kept.dgr", KeptDungeonGraph),
                               Text(L"kept.tgr", KeptOutdoorGraph), Text(L"kept.rs", L"version 2\r\n"), Text(L"Metadata/Terrain/Dungeon/rooms.et", L"DefaultRooms wildcard wildcard"),
                               Text(L"kept.txt", L"version 3\r\n1\r\nDefault\r\n1 \"Art/a.ao\"\r\n"), Text(L"kept.gft", L"version 2\r\n\"default\"\r\n"),
                               Text(L"kept.ecf", L"version 1"), Text(L"kept.et", L"E wildcard wildcard"), Text(L"kept.gt", L"g"), {L"Tiles/kept.tgt", ""},
                               Text(L"e.et", L"E wildcard wildcard"), Text(L"g/stone.gt", L"stone 0 1 1 0 0"), Text(L"e/path.et", L"Path wildcard wildcard"),
                               Text(L"g/grass.gt", L"grass"), Text(L"g/rock.gt", L"rock")});
        int reported = 0;
        Resource::SetErrorReportHook([&reported](const std::exception&) { ++reported; });
        // The hook, the table and the names are shared state outside this test, so they are put
        // back in a destructor, which also runs when the test is left early. The object is
        // declared after the counter and is destroyed before it, so the hook is gone before the
        // counter it refers to.
        struct Restore
        {
            const decltype(cases)& all;
            ~Restore()
            {
                Resource::SetErrorReportHook(nullptr);
                Resource::SetReplacementTableActive(false);
                for (const auto& c : all)
                    Resource::SetReplacedName(c.missing, L"");
            }
        } restore{cases};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(Utility::ToNarrowString(c.missing));
            // With the table active but no name entered, the missing file is still an error. This
            // has to be tried before the replacement is named below.
            Resource::SetReplacementTableActive(true);
            EXPECT_THROW(c.load(c.missing), File::FileNotFound) << "no replacement named";
            Resource::SetReplacedName(c.missing, c.present);
            // The name stays entered while the table is off, which shows that the entry alone has
            // no effect.
            Resource::SetReplacementTableActive(false);
            reported = 0;
            EXPECT_THROW(c.load(c.missing), File::FileNotFound) << "the table inactive";
            EXPECT_EQ(reported, 1);
            Resource::SetReplacementTableActive(true);
            reported = 0;
            try
            {
                EXPECT_EQ(c.load(c.missing), c.present);
            }
            catch (const std::exception& error)
            {
                // A failed load is recorded as a failure of this row and the loop goes on, so the
                // getters after it are still tried.
                ADD_FAILURE() << "the replacement did not load: " << error.what();
            }
            // The counter was reset just before the load, so the 1 is the report of the missing
            // file; loading the replacement adds none.
            EXPECT_EQ(reported, 1) << "the missing file is still reported";
        }
    }
}
