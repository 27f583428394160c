/*
 * Checks how ground type text files, .tgt placeholder tiles and binary .tdt tiles turn into
 * resources, and which message or exception malformed input yields. The loading tests build their
 * files in memory, make them current through a ScopedContent and then ask GetGroundType or
 * GetTileData for a path, so the scope has to outlive those calls. FullTile describes a richly
 * filled tile that is loaded whole, cut at chosen lengths and given a missing ground type, with
 * BaseFiles supplying the types it refers to. Resources are cached by path, and leaving a scope
 * collects the unused ones, which is why names such as t.tdt can be used again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <cwchar>
#include <stdexcept>

#include "utility/string_conversion.h"

#include "file/file_exceptions.h"
#include "resource/exception.h"
#include "tile_map/edge_type.h"
#include "tile_map/ground_type.h"
#include "tile_map/tile_data.h"
#include "terrain/terrain_files.h"
#include "terrain_content.h"

using TerrainTest::ScopedContent;
using TerrainTest::Text;

namespace TileDataTests
{
    // Runs f and returns the message of the Resource::Exception it throws (empty when none).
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
        // Unlike the helper of the same name in TerrainTest, this one returns an empty string when
        // nothing is thrown, so a comparison with any expected message then fails. Exceptions of
        // other types pass through to the caller.
        return {};
    }

    const wchar_t* const Grass = L"Metadata/Terrain/grass.gt";
    const wchar_t* const Rock = L"Metadata/Terrain/rock.gt";
    const wchar_t* const Path = L"Metadata/Terrain/path.et";

    std::vector<Fixtures::PackEntry> BaseFiles()
    {
        // The space at the end of the rock text matters: without it the last flag would end the
        // file and be dropped. The edge text spells out the path of grass.gt, so it has to change
        // together with the Grass constant.
        return {Text(Grass, L"grass 1 1 0 1 0 \"Grass\""), Text(Rock, L"rock 0 1 1 0 1 "), Text(Path, L"path \"Metadata/Terrain/grass.gt\" wildcard 0 1 0")};
    }

    // ---------------------------------------------------------------- ground types

    TEST(GroundTypes, FlagsAndKindsFromTheFile)
    {
        struct Case
        {
            const wchar_t* text;
            std::array<bool, 5> flags;
            std::int32_t kind;
        };
        // The "bare" case shows the values a ground type starts with: four flags on, the fifth
        // off, kind 0. Reading then replaces them from left to right and stops at the first bad
        // one: "odd" takes 0 0, fails on 2, and keeps the defaults for the remaining flags and for
        // the kind, even though a valid "Grass" follows. A kind needs both quotes and a known
        // word, otherwise it stays 0 without an error.
        const Case cases[] = {
            {L"grass 1 1 0 1 0 \"Grass\"", {true, true, false, true, false}, 6},
            {L"bare", {true, true, true, true, false}, 0},
            {L"odd 0 0 2 0 1 \"Grass\"", {false, false, true, true, false}, 0},  // a bad flag keeps it and the rest
            {L"unquoted 0 0 0 0 0 Grass", {false, false, false, false, false}, 0},
            {L"unknown 0 0 0 0 0 \"Lava\" ", {false, false, false, false, false}, 0},
            {L"open 0 0 0 0 0 \"Metal", {false, false, false, false, false}, 0},  // no closing quote
            {L"roof 1 1 1 1 1 \"HideRoof\"", {true, true, true, true, true}, 1},
            // The last flag ends the file: the stream is not good after it, so it is not kept.
            {L"short 0 0 0 0 1", {false, false, false, false, false}, 0},
        };
        for (const Case& c : cases)
        {
            // Each round uses the same path, so the previous ground type must leave the cache
            // first, or the getter would return it again. The handle is declared after the scope
            // and therefore released before the scope's destructor collects garbage.
            ScopedContent content({Text(L"g.gt", c.text)});
            const Terrain::GroundTypeHandle g = Terrain::GetGroundType(L"g.gt");
            EXPECT_EQ(g->flags, c.flags) << Utility::ToNarrowString(c.text);
            EXPECT_EQ(g->kind, c.kind) << Utility::ToNarrowString(c.text);
        }
    }

    TEST(GroundTypes, NameErrorsAndSharing)
    {
        ScopedContent content({Text(L"empty.gt", L"  \r\n "), Text(L"a.gt", L"same"), Text(L"b.gt", L"same")});
        // Whitespace and line ends alone do not make a name, so this file exists but fails to
        // parse. A path absent from the pack raises File::FileNotFound instead.
        EXPECT_EQ(MessageOf([] { Terrain::GetGroundType(L"empty.gt"); }), L"Unable to read ground type name");
        EXPECT_THROW(Terrain::GetGroundType(L"missing.gt"), File::FileNotFound);
        const Terrain::GroundTypeHandle a = Terrain::GetGroundType(L"a.gt");
        EXPECT_EQ(Terrain::GetGroundType(L"a.gt"), a) << "one resource per path";
        EXPECT_FALSE(Terrain::GetGroundType(L"b.gt") == a) << "same name, another file: another ground type";
    }

    TEST(GroundTypes, ConflictRule)
    {
        ScopedContent content({Text(L"plain.gt", L"plain 1 1 1 0 0"), Text(L"other.gt", L"other 1 1 1 0 0"), Text(L"wild.gt", L"wild 1 1 1 1 0"),
                               Text(L"wild2.gt", L"wild2 1 1 1 1 0"), Text(L"closed.gt", L"closed 0 1 1 1 0")});
        // An empty handle stands for a corner or side without a ground type.
        const Terrain::GroundTypeHandle none;
        const auto plain = Terrain::GetGroundType(L"plain.gt");
        const auto other = Terrain::GetGroundType(L"other.gt");
        const auto wild = Terrain::GetGroundType(L"wild.gt");
        const auto wild2 = Terrain::GetGroundType(L"wild2.gt");
        // The fourth flag makes a wildcard; apart from their names it is all that separates
        // plain.gt from wild.gt. A wildcard agrees with no type at all and with another wildcard,
        // yet conflicts with an ordinary type. An ordinary type agrees only with itself.
        const struct
        {
            const Terrain::GroundTypeHandle& a;
            const Terrain::GroundTypeHandle& b;
            bool conflict;
        } cases[] = {
            {none, none, false}, {plain, plain, false}, {none, plain, true},  {plain, none, true},
            {none, wild, false}, {wild, wild2, false},  {plain, other, true}, {plain, wild, true},
        };
        for (std::size_t i = 0; i < std::size(cases); ++i)
        {
            EXPECT_EQ(Terrain::GroundTypesConflict(cases[i].a, cases[i].b), cases[i].conflict) << "case " << i;
            // The rule has to be symmetric, so callers may pass the two sides in either order.
            EXPECT_EQ(Terrain::GroundTypesConflict(cases[i].b, cases[i].a), cases[i].conflict) << "case " << i << " swapped";
        }
        // No ground type counts as having the flag, so a caller that tests for closed ground does
        // not need a separate check for an empty handle.
        EXPECT_TRUE(Terrain::GroundTypeHasFlag0(none));
        EXPECT_TRUE(Terrain::GroundTypeHasFlag0(plain));
        EXPECT_FALSE(Terrain::GroundTypeHasFlag0(Terrain::GetGroundType(L"closed.gt")));
    }

    // ---------------------------------------------------------------- .tgt tiles

    TEST(PlaceholderTiles, SingleFileMakesOneFlatCell)
    {
        // The placeholder is an empty file: its name alone is enough to build the tile.
        ScopedContent content({{L"Tiles/floor.tgt", ""}});
        const Terrain::TileDataHandle tile = Terrain::GetTileData(L"Tiles/floor.tgt");
        ASSERT_EQ(tile->pieces.size(), 1u);
        EXPECT_EQ(tile->width, 1);
        EXPECT_EQ(tile->pieces[0].name, L"Tiles/floor.tgt");
        EXPECT_EQ(tile->pieces[0].flags, 7);
        EXPECT_EQ(tile->pieces[0].pathing[480], 0x55);
        // The object list path is the tile's path with another extension. The pack holds no such
        // file, and the tile still loads, merely without a list.
        EXPECT_EQ(tile->GetObjectListPath(), L"Tiles/floor.tmd");
        EXPECT_TRUE(tile->name.empty());
        EXPECT_EQ(tile->key.firstEdgeOffsets, (std::array<std::uint32_t, 4>{3, 3, 3, 3})) << "no edges";
        EXPECT_FALSE(tile->objectList);
    }

    TEST(PlaceholderTiles, RowsAreNumberedFromTheBottom)
    {
        // The tile is requested as floor.tgt, which is not in the pack; the loader finds the
        // numbered files from that name. The width of 2 comes from c2r1 and the height of 2 from
        // c1r2.
        ScopedContent content({{L"Tiles/floor_c1r1.tgt", ""}, {L"Tiles/floor_c2r1.tgt", ""}, {L"Tiles/floor_c1r2.tgt", ""}});
        const Terrain::TileDataHandle tile = Terrain::GetTileData(L"Tiles/floor.tgt");
        ASSERT_EQ(tile->width, 2);
        ASSERT_EQ(tile->height, 2);
        // Columns count from 1 at the left, and the row number is the height minus y: y = 0 gives
        // r2 and y = 1 gives r1.
        EXPECT_EQ(tile->GetPiece(0, 0).name, L"Tiles/floor_c1r2.tgt");
        EXPECT_EQ(tile->GetPiece(0, 1).name, L"Tiles/floor_c1r1.tgt");
        EXPECT_EQ(tile->GetPiece(1, 1).name, L"Tiles/floor_c2r1.tgt");
        EXPECT_EQ(tile->GetPiece(1, 0).name, L"Tiles/floor_c2r2.tgt") << "named although the file does not exist";
        EXPECT_EQ(tile->GetObjectListPath(), L"Tiles/floor.tmd");
        // No edges again: three thirds for each of two cells make 6 on every side.
        EXPECT_EQ(tile->key.firstEdgeOffsets, (std::array<std::uint32_t, 4>{6, 6, 6, 6}));
        // Two cells each way have three corners each way, so 3 x 3 = 9.
        EXPECT_EQ(tile->cornerGroundTypes.size(), 9u);
    }

    TEST(PlaceholderTiles, NoPlaceholderAtAllIsAMissingFile)
    {
        // Another placeholder in the same folder does not stand in for the requested one.
        ScopedContent content({{L"Tiles/other.tgt", ""}});
        EXPECT_THROW(Terrain::GetTileData(L"Tiles/floor.tgt"), File::FileNotFound);
    }

    // ---------------------------------------------------------------- .tdt tiles

    Fixtures::TileFile FullTile()
    {
        // The truncation test computes its cut positions from this tile's size, and another test
        // counts back from its end, so a change to the pieces, the corners or the sound record
        // also moves those numbers.
        Fixtures::TileFile t;
        t.tag = L"door";
        t.name = L"corridor";
        t.width = 2;
        t.height = 1;
        t.edgeTypes[1] = Path;
        t.groundTypes = {Grass, Rock, L"", Grass};
        t.cornerBytes = {1, 2, 3, 4};
        t.firstOffsets[1] = 1;
        t.secondOffsets[1] = 0;  // a plain edge: the second becomes none
        t.pieces.resize(2);
        t.pieces[0].name = L"Art/Tiles/corridor_c1.tgm";
        t.pieces[0].heights[5] = -3;
        t.pieces[0].pathing[7] = 0x21;
        t.pieces[0].cornerBytes = {9, 8, 7, 6};
        // Bit 8, which switches the object list off, is not set here. The tile still loads from a
        // pack without corridor.tmd.
        t.pieces[0].flags = 4 | 16;
        t.pieces[1].name = L"Art/Tiles/corridor_c2.tgm";
        // A 2 x 1 tile has 3 x 2 corners, stored row by row, so the first three entries are the
        // top row. An empty string means no ground type.
        t.cornerGroundTypes = {Grass, L"", Rock, L"", Grass, L""};
        t.cornerHeights = {0, 1, -2, 3, 4, 5};
        t.sound = Fixtures::TileSoundRecord{L"Audio/drip.ogg", {1, 2, 0.5f, 0.25f, 0.75f, 1.5f}};
        return t;
    }

    TEST(BinaryTiles, EveryFieldLoads)
    {
        std::vector<Fixtures::PackEntry> files = BaseFiles();
        files.emplace_back(L"Art/Tiles/corridor.tdt", Fixtures::WriteTileFile(FullTile()));
        ScopedContent content(files);
        const Terrain::TileDataHandle tile = Terrain::GetTileData(L"Art/Tiles/corridor.tdt");
        EXPECT_EQ(tile->tag, L"door");
        EXPECT_EQ(tile->name, L"corridor");
        EXPECT_EQ(tile->width, 2);
        EXPECT_EQ(tile->height, 1);
        const Terrain::TileKey& key = tile->key;
        EXPECT_FALSE(key.edgeTypes[0]);
        ASSERT_TRUE(key.edgeTypes[1]);
        EXPECT_EQ(key.edgeTypes[1]->Path(), Path);
        EXPECT_EQ(key.groundTypes[0]->Path(), Grass);
        EXPECT_EQ(key.groundTypes[1]->Path(), Rock);
        EXPECT_FALSE(key.groundTypes[2]);
        EXPECT_EQ(key.cornerBytes, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
        // Sides without an edge hold their length in thirds, 6 along the width and 3 along the
        // height. Side 1 keeps the 1 from the file as its first offset, while its second offset of
        // 0 is replaced by 3.
        EXPECT_EQ(key.firstEdgeOffsets, (std::array<std::uint32_t, 4>{6, 1, 6, 3}));
        EXPECT_EQ(key.secondEdgeOffsets, (std::array<std::uint32_t, 4>{6, 3, 6, 3}));
        EXPECT_EQ(tile->GetPiece(0, 0).name, L"Art/Tiles/corridor_c1.tgm");
        EXPECT_EQ(tile->GetPiece(0, 0).heights[5], -3);
        EXPECT_EQ(tile->GetPiece(0, 0).pathing[7], 0x21);
        EXPECT_EQ(tile->GetPiece(0, 0).cornerBytes, (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
        EXPECT_EQ(tile->GetPiece(1, 0).name, L"Art/Tiles/corridor_c2.tgm");
        EXPECT_EQ(tile->GetCornerGroundType(0, 0)->Path(), Grass);
        EXPECT_FALSE(tile->GetCornerGroundType(1, 0)) << "all bits set: none, and no failure";
        EXPECT_EQ(tile->GetCornerGroundType(2, 0)->Path(), Rock);
        EXPECT_EQ(tile->cornerHeights, (std::vector<std::int32_t>{0, 1, -2, 3, 4, 5}));
        ASSERT_TRUE(tile->soundEmitter);
        EXPECT_EQ(tile->soundEmitter->soundName, L"Audio/drip.ogg");
        // The delay and the pitch are the second and the last of the six numbers in the sound
        // record, so these two checks catch a shifted read.
        EXPECT_EQ(tile->soundEmitter->maximumDelay, 2.0f);
        EXPECT_EQ(tile->soundEmitter->maximumPitch, 1.5f);
        EXPECT_EQ(tile->GetObjectListPath(), L"Art/Tiles/corridor.tmd");
    }

    TEST(BinaryTiles, ObjectListUnlessTheFirstPieceSaysNone)
    {
        for (const bool noList : {false, true})
        {
            Fixtures::TileFile t;
            t.pieces.resize(1);
            t.pieces[0].name = L"Art/Tiles/lamp.tgm";
            // The .tmd file is in the pack in both rounds, so a missing list can only come from
            // flag 8 and not from a missing file.
            t.pieces[0].flags = noList ? 8 : 0;
            ScopedContent content({{L"Art/Tiles/lamp.tdt", Fixtures::WriteTileFile(t)},
                                   {L"Art/Tiles/lamp.tmd", Fixtures::WriteTileObjectList(3, {{10, 20, 0, 0, L"torch", L"torch.fmt", L"Metadata/Doodad"}})},
                                   {L"Art/Tiles/torch.ao", ""}});
            const Terrain::TileDataHandle tile = Terrain::GetTileData(L"Art/Tiles/lamp.tdt");
            ASSERT_EQ(tile->objectList.has_value(), !noList);
            if (!noList)
            {
                ASSERT_EQ(tile->objectList->size(), 1u);
                // The list entry carries no folder and no .ao name; the loaded path combines the
                // tile's own folder with the name torch.
                EXPECT_EQ((*tile->objectList)[0].animatedObjectType->Path(), L"Art/Tiles/torch.ao") << "found beside the tile";
                // This path is kept as text: the pack has no file for it, and loading succeeds all
                // the same.
                EXPECT_EQ((*tile->objectList)[0].objectTypePath, L"Metadata/Doodad");
            }
        }
    }

    TEST(BinaryTiles, FormatErrors)
    {
        Fixtures::TileFile version2;
        version2.version = 2;
        Fixtures::TileFile mismatch;
        // The size stays at 1 x 1, so a count of 2 contradicts it.
        mismatch.pieceCount = 2;
        Fixtures::TileFile badSize;
        badSize.width = 0;
        badSize.pieces.resize(1);
        Fixtures::TileFile badName;
        badName.pieces.resize(1);
        std::vector<std::uint8_t> badNameBytes = Fixtures::WriteTileFile(badName);
        // The name index sits right after the string table.
        const std::size_t nameAt = 8 + 2 * (badNameBytes[4] | (badNameBytes[5] << 8));
        // This is the low byte of a little-endian index, so 0xF0 turns the name into string 240.
        badNameBytes[nameAt] = 0xF0;

        std::vector<std::uint8_t> oldText = Fixtures::Utf16Text(L"version 2\r\n");
        const struct
        {
            const char* what;
            std::vector<std::uint8_t> bytes;
            const wchar_t* message;
        } cases[] = {
            {"version 2", Fixtures::WriteTileFile(version2), L"Error: Expected binary version 3"},
            {"empty", {}, L"Error: Expected binary version 3"},
            {"piece count", Fixtures::WriteTileFile(mismatch), L"The piece count 2 does not match the tile size 1 x 1"},
            {"zero width", Fixtures::WriteTileFile(badSize), L"Bad tile size 0 x 1 in the tile key"},
            {"name index", badNameBytes, L"The tile name names string 240 outside the string table of "},
        };
        for (const auto& c : cases)
        {
            ScopedContent content({{L"t.tdt", c.bytes}});
            const std::wstring message = MessageOf([] { Terrain::GetTileData(L"t.tdt"); });
            // Only the beginning is compared, because the name index message goes on with the size
            // of the table.
            EXPECT_EQ(message.substr(0, std::wcslen(c.message)), c.message) << c.what;
        }

        ScopedContent content({{L"old.tdt", oldText}});
        try
        {
            Terrain::GetTileData(L"old.tdt");
            ADD_FAILURE() << "an old text tile loaded";
        }
        catch (const Resource::Exception&)
        {
            ADD_FAILURE() << "the old format is a plain runtime error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Old format .tdt detected");
        }
    }

    TEST(BinaryTiles, TruncatedFilesNameTheField)
    {
        const std::vector<std::uint8_t> whole = Fixtures::WriteTileFile(FullTile());
        const std::size_t tableEnd = 8 + 2 * (whole[4] | (whole[5] << 8));
        // Counted from the end of the string table, the piece count ends at 84. Two pieces of 1499
        // bytes follow, then 24 bytes of corner ground types, 24 bytes of corner heights and the
        // sound record. Each length falls inside the named field: 88 + 2998 + 10, for example, is
        // 14 bytes into the corner ground types.
        const struct
        {
            std::size_t length;
            const wchar_t* field;
        } cases[] = {
            {6, L"string table length"},
            {10, L"string table"},
            {tableEnd + 2, L"name"},
            {tableEnd + 40, L"tile key"},
            {tableEnd + 82, L"piece count"},
            {tableEnd + 88 + 1000, L"pieces"},
            {tableEnd + 88 + 2 * 1499 + 10, L"corner ground types"},
            {tableEnd + 84 + 2 * 1499 + 24 + 10, L"corner heights"},
            {whole.size() - 1, L"sound emitter"},
        };
        for (const auto& c : cases)
        {
            // The types the tile refers to are in the pack, so the cut is the only reason for the
            // failure.
            std::vector<Fixtures::PackEntry> files = BaseFiles();
            files.emplace_back(L"cut.tdt", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length)));
            ScopedContent content(files);
            const std::wstring message = MessageOf([] { Terrain::GetTileData(L"cut.tdt"); });
            // The fixed text before the field has 21 characters and " at " has 4, which makes 25.
            // Including " at " tells "string table" from "string table length", and the position
            // after it is left out of the comparison.
            EXPECT_EQ(message.substr(0, 25 + std::wcslen(c.field)), std::wstring(L"File ends inside the ") + c.field + L" at ")
                << c.length;
        }
    }

    TEST(BinaryTiles, MissingTypesFailOnlyAfterTheWholeRead)
    {
        Fixtures::TileFile t = FullTile();
        // The path is well formed but has no file in the pack. The failure surfaces as a
        // Resource::Exception with one general message, not as File::FileNotFound.
        t.groundTypes[2] = L"Metadata/Terrain/missing.gt";
        const std::vector<std::uint8_t> whole = Fixtures::WriteTileFile(t);
        {
            std::vector<Fixtures::PackEntry> files = BaseFiles();
            files.emplace_back(L"t.tdt", whole);
            ScopedContent content(files);
            EXPECT_EQ(MessageOf([] { Terrain::GetTileData(L"t.tdt"); }), L"Failed to load edge/ground types");
        }
        {
            // The same tile cut inside its corner heights: the read itself fails first.
            std::vector<Fixtures::PackEntry> files = BaseFiles();
            // The sound record takes the last 28 bytes. Going back 10 more leaves 14 of the 24
            // bytes of corner heights. The types come earlier in the file, so reporting them at
            // once would hide the message about the heights.
            const std::size_t cut = whole.size() - 28 - 10;
            files.emplace_back(L"t.tdt", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
            ScopedContent content(files);
            // The expected text is 36 characters long with its closing space, so the position that
            // follows is not compared.
            EXPECT_EQ(MessageOf([] { Terrain::GetTileData(L"t.tdt"); }).substr(0, 36), L"File ends inside the corner heights ");
        }
        {
            // An edge type that fails to load counts the same way.
            Fixtures::TileFile e;
            e.edgeTypes[0] = L"Metadata/Terrain/none.et";
            ScopedContent content({{L"e.tdt", Fixtures::WriteTileFile(e)}});
            EXPECT_EQ(MessageOf([] { Terrain::GetTileData(L"e.tdt"); }), L"Failed to load edge/ground types");
        }
    }
}
