// The room tiliser's stages worked by hand: plain room tiles queued for the fill, overlap entries
// combined and resolved, door groups turned into door tiles with their draws, the outer edge ring
// and its band, corner ground types, and the ground fill that a failed connection suppresses.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "utility/random.h"
#include "terrain/generation/dungeon/room_layout.h"
#include "terrain/generation/dungeon/room_tiliser.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/resource_getters.h"
#include "terrain/generation/room.h"
#include "terrain/generation/terrain_settings.h"
#include "terrain/sample_terrain.h"
#include "terrain/terrain_files.h"
#include "tile_map/tile_map.h"
#include "dungeon_case_support.h"
#include "terrain_content.h"

using namespace Terrain::Generation;
using Terrain::GroundTypeHandle;
using Terrain::TileKey;
using Terrain::Generation::Dungeon::OverlapEntry;
using TerrainTest::MessageOf;
using TerrainTest::RandomGuard;
using TerrainTest::SeedWhere;
using TerrainTest::Text;

namespace
{
    const std::wstring Set = L"Metadata/Terrain/Sample/";
    const std::wstring Tiles = L"Art/Tiles/Sample/";
    const std::wstring Door = L"Metadata/Terrain/Dungeon/rooms.et";

    Fixtures::PackEntry TileEntry(const std::wstring& path, const std::wstring& tag, std::int32_t w, std::int32_t h, std::array<std::wstring, 4> grounds,
                                  const std::vector<std::pair<int, std::uint32_t>>& edges, const std::wstring& edge)
    {
        Fixtures::TileFile tile;
        tile.tag = tag;
        tile.name = path;
        tile.width = w;
        tile.height = h;
        tile.groundTypes = std::move(grounds);
        for (const auto& [side, offset] : edges)
        {
            tile.edgeTypes[static_cast<std::size_t>(side)] = edge;
            tile.firstOffsets[static_cast<std::size_t>(side)] = offset;
        }
        for (std::int32_t i = 0; i < w * h; ++i)
        {
            Fixtures::TilePieceRecord piece;
            piece.name = path + L"." + std::to_wstring(i) + L".tgm";
            piece.flags = 4 | 8;
            tile.pieces.push_back(piece);
        }
        return {path, Fixtures::WriteTileFile(tile)};
    }

    std::vector<Fixtures::PackEntry> Files()
    {
        const std::wstring grass = Set + L"grass.gt";
        const std::wstring dirt = Set + L"dirt.gt";
        std::vector<Fixtures::PackEntry> files = Fixtures::SampleTerrainFiles();
        // A door three cells wide beside the sample's one-cell door, both opening upwards.
        files.push_back(TileEntry(L"t/door3.tdt", L"door", 3, 1, {grass, grass, grass, grass}, {{0, 1}}, Door));
        files.push_back(Text(L"t/doors.tsf", L"\"" + Tiles + L"door.tdt\"\r\n\"t/door3.tdt\"\r\n"));
        // A tagged floor tile with an edge along its bottom side, dirt below it.
        files.push_back(TileEntry(L"t/ledge.tdt", L"floor", 1, 1, {grass, grass, dirt, dirt}, {{2, 1}}, Set + L"path.et"));
        // A ring edge three tiles wide: straight pieces (left to right) and corners (right to bottom).
        files.push_back(Text(L"t/ring3.et", L"Ring3 " + grass + L" " + grass + L" 0 3 0\r\n"));
        files.push_back(TileEntry(L"t/ring3_straight.tdt", L"", 3, 3, {grass, grass, grass, grass}, {{1, 4}, {3, 4}}, L"t/ring3.et"));
        files.push_back(TileEntry(L"t/ring3_corner.tdt", L"", 3, 3, {grass, grass, grass, grass}, {{1, 4}, {2, 4}}, L"t/ring3.et"));
        files.push_back(Text(L"t/ring3.tsf", L"\"t/ring3_straight.tdt\"\r\n\"t/ring3_corner.tdt\"\r\n"));
        // The same tiles, each weighted 0 ("none" is no number, so 0 too).
        files.push_back(Text(L"t/ring3_unweighted.tsf", L"0 \"t/ring3_straight.tdt\"\r\nnone \"t/ring3_corner.tdt\"\r\n"));
        files.push_back(Text(L"t/doors_unweighted.tsf", L"0 \"" + Tiles + L"door.tdt\"\r\n0 \"t/door3.tdt\"\r\n"));
        // A one-unit room whose dictionary names only its ground type.
        files.push_back(Text(L"t/single.arm", TerrainTest::RoomText({grass}, 1, 1, L"", 1, {0, 0, 0, 0}, TerrainTest::PlainRoomTile(1))));
        // An edge whose crossing point the neighbours set (first optional flag) and which may be
        // moved to the middle of a side (second flag). The tile set has it only in the middle
        // (offset 1) of a right or of a left side, weight 2 each; a left side crossed at 2 is a
        // tile of its own outside the set.
        // Plain grass lying one level up: every record's base height is 1.
        files.push_back(Text(L"t/raised.arm", TerrainTest::RoomText({grass}, 1, 1, L"", 1, {0, 0, 0, 0},
                                                                    L"k 1 1 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 0 0\r\n")));
        files.push_back(Text(L"t/centred.et", L"Centred wildcard wildcard 0 1 0 1 1\r\n"));
        files.push_back(TileEntry(L"t/right1.tdt", L"", 1, 1, {grass, grass, grass, grass}, {{1, 1}}, L"t/centred.et"));
        files.push_back(TileEntry(L"t/left1.tdt", L"", 1, 1, {grass, grass, grass, grass}, {{3, 1}}, L"t/centred.et"));
        files.push_back(TileEntry(L"t/left2.tdt", L"", 1, 1, {grass, grass, grass, grass}, {{3, 2}}, L"t/centred.et"));
        files.push_back(Text(L"t/centred.tsf", L"2 \"t/right1.tdt\" I\r\n2 \"t/left1.tdt\" I\r\n"));
        // A one-unit room of grass with the centred edge on the right side of tiles (2, 1) and
        // (0, 2) and on the left side of tile (1, 2), each written crossing at 0.
        files.push_back(Text(L"t/centring.arm", TerrainTest::RoomText({{L"t/centred.et", grass}, 1, 1, L"", 2, {}, {0, 0, 0, 0},
                                                                       [](std::uint32_t x, std::uint32_t y) -> std::wstring {
                                                                           const std::wstring rest = L" 2 2 2 2 0 0 0 0 0 0\r\n";
                                                                           if ((x == 2 && y == 1) || (x == 0 && y == 2))
                                                                               return L"k 1 1 0 1 0 0 3 3 0 3 3 3 3 3" + rest;
                                                                           if (x == 1 && y == 2)
                                                                               return L"k 1 1 0 0 0 1 3 3 3 3 3 3 0 3" + rest;
                                                                           return TerrainTest::PlainRoomTile(2);
                                                                       }})));
        return files;
    }

    class Tiliser : public testing::Test
    {
    protected:
        Tiliser() : content_(Files()), settings(GetTerrainSettings(Fixtures::SampleTerrainSettings)) {}

        // A map with a margin of 2 around a view of the layout's size in tiles.
        void MakeMap(std::uint32_t unitsX, std::uint32_t unitsY)
        {
            layout = RoomLayout(L"t", unitsX, unitsY, 5, 1);
            const std::uint32_t w = 1 + 4 * unitsX;
            const std::uint32_t h = 1 + 4 * unitsY;
            map.Resize(w + 4, h + 4);
            map.SetStrict(false);
            view = std::make_unique<TileGridView>(map, 2, 2, w, h);
            context = std::make_unique<Dungeon::RoomTiliserContext>(*settings, tiles, *view, GroundTypeHandle{}, GroundTypeHandle{}, GroundTypeHandle{});
            tiliser = std::make_unique<Dungeon::RoomTiliser>(*context, layout);
        }

        const Terrain::TileMap::Cell& At(std::int32_t x, std::int32_t y) const { return map.GetCell(x + 2, y + 2); }

        RandomGuard random_;
        TerrainTest::ScopedContent content_;
        TerrainSettingsHandle settings;
        TileSet tiles;
        Terrain::TileMap map{nullptr};
        RoomLayout layout;
        std::unique_ptr<TileGridView> view;
        std::unique_ptr<Dungeon::RoomTiliserContext> context;
        std::unique_ptr<Dungeon::RoomTiliser> tiliser;
    };

    TEST_F(Tiliser, PlainRoomTilesAreQueuedForTheFillWithoutADraw)
    {
        // The sample hall: 5 x 5 plain tiles, grass but for dirt in the middle (record 12), placed
        // at unit (1, 0) at height level 2.
        MakeMap(2, 1);
        const RoomHandle hall = GetRoomFile(Set + L"Rooms/hall.arm");
        layout.PlaceRoom({hall, 0, 1, 1}, {1, 0}, 2, {}, {}, true, false);
        Utility::RandomState = 77;
        tiliser->TileRoom(layout.rooms[0]);
        EXPECT_EQ(Utility::RandomState, 77u) << "no lookup, no draw";
        ASSERT_EQ(context->fillCells.size(), 25u);
        for (std::size_t i = 0; i < 25; ++i)
        {
            const Dungeon::FillCellRecord& cell = context->fillCells[i];
            const std::int32_t t = static_cast<std::int32_t>(i % 5);
            const std::int32_t row = static_cast<std::int32_t>(i / 5);
            EXPECT_EQ(cell.x, 4 + t) << i;
            EXPECT_EQ(cell.y, row) << i;
            EXPECT_EQ(cell.groundType.Get(), GetGroundType(Set + (i == 12 ? L"dirt.gt" : L"grass.gt")).Get()) << i;
            EXPECT_TRUE(cell.accessible);
            EXPECT_EQ(cell.heightLevel, 2);
            EXPECT_EQ(At(4 + t, row).piece, nullptr) << "nothing placed";
        }
        for (std::int32_t y = 0; y <= 5; ++y)
            for (std::int32_t x = 4; x <= 9; ++x)
                EXPECT_EQ(map.GetCorner(x + 2, y + 2).height, 2) << x << "," << y;
        EXPECT_EQ(map.GetCorner(3 + 2, 2).height, 0) << "the corner left of the room's box is not the room's";
        EXPECT_TRUE(view->raised);
    }

    TEST_F(Tiliser, OverlapEntriesCombineAndKeepAZeroCornerOffset)
    {
        MakeMap(2, 1);
        const GroundTypeHandle grass = GetGroundType(Set + L"grass.gt");
        const EdgeTypeHandle path = GetEdgeType(Set + L"path.et");
        const auto key = [&](std::uint8_t height, const EdgeTypeHandle& top, std::uint32_t topOffset) {
            TileKey k;
            k.width = k.height = 1;
            k.groundTypes = {grass, grass, grass, grass};
            k.cornerBytes = {height, height, height, height};
            k.firstEdgeOffsets = {3, 3, 3, 3};
            k.secondEdgeOffsets = {3, 3, 3, 3};
            k.edgeTypes[0] = top;
            k.firstEdgeOffsets[0] = topOffset;
            return k;
        };
        // The right border of one room (fx 2, sides 0x0f with the accessible bit), then the left
        // border of its neighbour (fx 1, sides 0x16) two levels higher.
        tiliser->AddOverlapTile(key(4, path, 1), {4, 2}, 2, 0, 0, true, {});
        tiliser->AddOverlapTile(key(1, path, 2), {4, 2}, 1, 0, 2, false, {});
        ASSERT_EQ(tiliser->overlapMap.size(), 1u);
        const OverlapEntry& entry = tiliser->overlapMap.begin()->second;
        // The new sides hold the top-right and bottom-right corners: 1 + 2 - 0 = 3 there, 4 at the
        // others; the smallest, 3, moves into the height level.
        EXPECT_EQ(entry.key.cornerBytes, (std::array<std::uint8_t, 4>{1, 0, 0, 1}));
        EXPECT_EQ(entry.heightLevel, 3);
        EXPECT_EQ(entry.sides, 0x1f);
        // Both rooms had a path on the top side: combined to the wide path; the first offsets
        // differed (1, 2), so the first becomes (3 * 1) >> 1.
        ASSERT_TRUE(entry.key.edgeTypes[0]);
        EXPECT_EQ(entry.key.edgeTypes[0]->Path(), Set + L"wide.et");
        EXPECT_EQ(entry.key.firstEdgeOffsets[0], 1u);
        EXPECT_EQ(entry.key.secondEdgeOffsets[0], 3u);

        // A pair the combination file does not list removes the edge; without a combiner the
        // combination is an error.
        const TileKey combined = tiliser->CombineTileKeys(key(0, GetEdgeType(Set + L"cliff.et"), 1), 0, 0x1e, key(0, path, 1), 0, 0x1e, {4, 2});
        EXPECT_FALSE(combined.edgeTypes[0]);
        EXPECT_EQ(combined.firstEdgeOffsets[0], 3u);
        EXPECT_EQ(combined.secondEdgeOffsets[0], 3u);
        context->edgeTypeCombiner = {};
        EXPECT_EQ(MessageOf([&] { tiliser->CombineTileKeys(key(0, path, 1), 0, 0x1e, key(0, path, 1), 0, 0x1e, {4, 2}); }),
                  L"No EdgeTypeCombiner specified");
    }

    TEST_F(Tiliser, AnOverlapEntryThatCombinesToPlainClearsThePlacedTileAndIsFilled)
    {
        MakeMap(2, 1);
        const GroundTypeHandle grass = GetGroundType(Set + L"grass.gt");
        // A room placed a tagged ledge (edge along its bottom, dirt below); the neighbour below
        // enters its top border there (sides 0x1a): grass at its own (bottom) corners, no edge on
        // its sides, but a path on top and dirt above, so that the entry alone is not plain.
        map.PlaceTile(6 + 2, 4 + 2, Terrain::GetTileData(L"t/ledge.tdt"), 0, 0);
        ASSERT_NE(At(6, 4).piece, nullptr);
        OverlapEntry entry;
        entry.key.width = entry.key.height = 1;
        const GroundTypeHandle dirt = GetGroundType(Set + L"dirt.gt");
        entry.key.groundTypes = {dirt, dirt, grass, grass};
        entry.key.firstEdgeOffsets = entry.key.secondEdgeOffsets = {3, 3, 3, 3};
        entry.key.edgeTypes[0] = GetEdgeType(Set + L"path.et");
        entry.key.firstEdgeOffsets[0] = 1;
        entry.sides = 0x1a;
        tiliser->overlapMap.emplace(std::make_pair(6, 4), entry);
        Utility::RandomState = 5;
        tiliser->ResolveOverlapTiles();
        EXPECT_EQ(Utility::RandomState, 5u);
        EXPECT_EQ(At(6, 4).piece, nullptr) << "the ledge is cleared";
        ASSERT_EQ(context->fillCells.size(), 1u);
        EXPECT_EQ(context->fillCells[0].x, 6);
        EXPECT_EQ(context->fillCells[0].y, 4);
        EXPECT_EQ(context->fillCells[0].groundType.Get(), grass.Get());
        EXPECT_FALSE(context->fillCells[0].accessible);
    }

    TEST_F(Tiliser, TilesFoundOnlyWithCentredOffsetsCorrectTheirNeighboursAfterTheRoom)
    {
        tiles.Load(L"t/centred.tsf");
        MakeMap(1, 1);
        const Terrain::TileDataHandle right1 = Terrain::GetTileData(L"t/right1.tdt");
        const Terrain::TileDataHandle left1 = Terrain::GetTileData(L"t/left1.tdt");
        // A tile already at (3, 1), level 3, whose left side the edge crosses at 2; its top-right
        // corner is dirt, which a grass tile may cover only with the strict check off.
        map.PlaceTile(3 + 2, 1 + 2, Terrain::GetTileData(L"t/left2.tdt"), 0, 3);
        map.SetCornerGroundType(4 + 2, 1 + 2, GetGroundType(Set + L"dirt.gt"), true);
        map.SetStrict(true);
        layout.PlaceRoom({GetRoomFile(L"t/centring.arm"), 0, 1, 1}, {0, 0}, 0, {}, {}, false, false);

        // Row by row:
        // - (0, 2) lies on the room's left border: an overlap entry, its right side crossing at 0.
        // - (2, 1): its right side meets the placed tile, which the edge crosses at 2 on its left
        //   side, counted upwards: (1 + 1 - 1) * 3 - 2 - 1 = 0 on our right side, counted
        //   downwards. No tile crosses there, with or without corner heights; centred to
        //   (3 * 1) >> 1 = 1 it is found untagged: a draw, and a correction of the right side.
        // - (1, 2): its left neighbour holds no tile, so the offset is hashed:
        //   ((3 * 4259 + 2 * 1979 + 1 * 823) mod 13) mod 3 = 2. Centred to 1: a draw, and a
        //   correction of the left side.
        // After the room: the neighbour right of (2, 1) must be crossed at f = 3 * 1 - 1 - 1 = 1 on
        // its left side: its key changed so, it is drawn again from the untagged list and placed
        // at its own level 3. The neighbour left of (1, 2) is the overlap entry, whose right side
        // becomes f = 1 without a draw.
        const std::uint32_t seed = 808;
        Utility::RandomState = seed;
        for (int draw = 0; draw < 3; ++draw)
            Utility::RandomBelow(2);
        const std::uint32_t after = Utility::RandomState;
        Utility::RandomState = seed;
        tiliser->TileRoom(layout.rooms[0]);
        EXPECT_EQ(Utility::RandomState, after) << "three draws";
        EXPECT_EQ(At(2, 1).tile.Get(), right1.Get());
        EXPECT_EQ(At(2, 1).heightLevel, 0);
        EXPECT_EQ(At(1, 2).tile.Get(), left1.Get());
        EXPECT_EQ(At(3, 1).tile.Get(), left1.Get()) << "the neighbour is replaced";
        EXPECT_EQ(At(3, 1).heightLevel, 3) << "at the level its cell held";
        EXPECT_TRUE(map.IsStrict()) << "the strict check is back on";
        ASSERT_EQ(tiliser->overlapMap.size(), 1u);
        const auto& [at, entry] = *tiliser->overlapMap.begin();
        EXPECT_EQ(at, std::make_pair(0, 2));
        EXPECT_EQ(entry.key.firstEdgeOffsets[1], 1u);
        EXPECT_EQ(At(0, 2).piece, nullptr) << "an overlap entry is not placed by the room";
    }

    TEST_F(Tiliser, NeighbourCorrectionSkipsTheOutsideAndLeavesAgreeingTilesAndRefusesWhatItCannotMend)
    {
        tiles.Load(L"t/centred.tsf");
        MakeMap(1, 1);
        const Terrain::TileDataHandle right1 = Terrain::GetTileData(L"t/right1.tdt");
        const Terrain::TileDataHandle left1 = Terrain::GetTileData(L"t/left1.tdt");
        const GroundTypeHandle grass = GetGroundType(Set + L"grass.gt");
        // A 1 x 1 key crossed in the middle of every side: the neighbour must cross its facing
        // side at f = 3 * 1 - 1 - 1 = 1.
        TileKey key;
        key.width = key.height = 1;
        key.groundTypes = {grass, grass, grass, grass};
        key.edgeTypes.fill(GetEdgeType(L"t/centred.et"));
        key.firstEdgeOffsets = {1, 1, 1, 1};
        key.secondEdgeOffsets = {3, 3, 3, 3};
        const std::array<bool, 4> top{true, false, false, false};
        const std::array<bool, 4> right{false, true, false, false};
        const std::array<bool, 4> bottom{false, false, true, false};

        Utility::RandomState = 9;
        // Neighbours outside the 5 x 5 view are not looked at, even where nothing could be found.
        EXPECT_NO_THROW(tiliser->AutoCorrectNeighbours({2, 0}, key, top));
        EXPECT_NO_THROW(tiliser->AutoCorrectNeighbours({4, 2}, key, right));
        // A neighbour already crossed at f keeps its tile and costs no draw.
        map.PlaceTile(3 + 2, 2 + 2, left1, 0, 0);
        tiliser->AutoCorrectNeighbours({2, 2}, key, right);
        EXPECT_EQ(At(3, 2).tile.Get(), left1.Get());
        EXPECT_EQ(Utility::RandomState, 9u);

        // A neighbour whose altered key has no tile (the right-crossed tile with its bare left
        // side set to 1) is cleared and named at its tile-map cell.
        map.ClearTile(3 + 2, 2 + 2);
        map.PlaceTile(3 + 2, 2 + 2, right1, 0, 0);
        EXPECT_EQ(MessageOf([&] { tiliser->AutoCorrectNeighbours({2, 2}, key, right); }), L"Could not find matching neighbour overlap tile at (5, 4)");
        EXPECT_EQ(At(3, 2).piece, nullptr);

        // No tile below: an overlap entry must stand there, of the key's size.
        EXPECT_EQ(MessageOf([&] { tiliser->AutoCorrectNeighbours({2, 2}, key, bottom); }), L"Failed to find neighbouring auto correcting tile");
        OverlapEntry tall;
        tall.key = key;
        tall.key.height = 2;
        tiliser->overlapMap.emplace(std::make_pair(2, 3), tall);
        EXPECT_EQ(MessageOf([&] { tiliser->AutoCorrectNeighbours({2, 2}, key, bottom); }), L"Neighbouring auto-correcting tile is the wrong size");
    }

    TEST_F(Tiliser, RoomsWhoseTilesLieBeyondAnyMapAreRefusedAndHeightsWrap)
    {
        // A room's size and origin in tiles are its units times unitSize - overlap, from the room
        // file and the layout: out of reach, they are refused before any tile is looked at.
        MakeMap(1, 1);
        const RoomHandle corridor = GetRoomFile(Set + L"Rooms/corridor.arm");  // 2 x 1 units
        const std::wstring path = corridor->Path();
        struct Case
        {
            std::int32_t unitSize, overlap;
            Utility::Point at;
            std::wstring message;
        };
        const std::vector<Case> cases{
            // 2 units of 2^30 tiles: 2^31.
            {1 << 30, 0, {0, 0}, L"Room " + path + L" of 2 x 1 units at (0, 0) lies beyond any tile map, in units of 1073741824 tiles overlapping by 0"},
            // Unit 2^29 at 4 tiles a unit: 2^31.
            {5, 1, {1 << 29, 0}, L"Room " + path + L" of 2 x 1 units at (536870912, 0) lies beyond any tile map, in units of 5 tiles overlapping by 1"},
            {5, 1, {0, -(1 << 29)}, L"Room " + path + L" of 2 x 1 units at (0, -536870912) lies beyond any tile map, in units of 5 tiles overlapping by 1"},
            // A unit smaller than its overlap counts backwards: 2^31 - 1 - 2^31 = -1 tile a unit.
            {0x7fffffff, std::numeric_limits<std::int32_t>::min(), {0, 0},
             L"Room " + path + L" of 2 x 1 units at (0, 0) lies beyond any tile map, in units of 2147483647 tiles overlapping by -2147483648"},
        };
        for (const Case& c : cases)
        {
            layout.unitSize = c.unitSize;
            layout.overlap = c.overlap;
            tiliser = std::make_unique<Dungeon::RoomTiliser>(*context, layout);
            RoomInstance room;
            room.room = corridor;
            room.orientation = 0;
            room.x = c.at.x;
            room.y = c.at.y;
            room.width = 2;
            room.height = 1;
            room.exits.resize(6);
            room.exits[0].edgeType = GetEdgeType(Door);
            Utility::RandomState = 3;
            EXPECT_EQ(MessageOf([&] { tiliser->TileRoom(room); }), c.message);
            if (c.overlap != 0)
            {
                EXPECT_EQ(MessageOf([&] { tiliser->ExitCells(room); }), c.message) << "exit cells are counted only with an overlap";
            }
            EXPECT_TRUE(context->fillCells.empty());
            EXPECT_EQ(Utility::RandomState, 3u);
        }

        // A height level and a base height from files add as 32-bit values wrap.
        MakeMap(1, 1);
        layout.PlaceRoom({GetRoomFile(L"t/raised.arm"), 0, 1, 1}, {0, 0}, std::numeric_limits<std::int32_t>::max(), {}, {}, false, false);
        tiliser->TileRoom(layout.rooms[0]);
        ASSERT_EQ(context->fillCells.size(), 25u);
        for (const Dungeon::FillCellRecord& cell : context->fillCells)
            EXPECT_EQ(cell.heightLevel, std::numeric_limits<std::int32_t>::min());
    }

    TEST_F(Tiliser, ADoorGroupOfFiveDrawsItsOffsetOnlyForAWideDoor)
    {
        tiles.Load(L"t/doors.tsf");
        const Terrain::TileDataHandle door = Terrain::GetTileData(Tiles + L"door.tdt");
        const Terrain::TileDataHandle door3 = Terrain::GetTileData(L"t/door3.tdt");
        const Terrain::TileDataHandle grass = Terrain::GetTileData(Tiles + L"grass.tdt");
        // Sizes in set order: (1, 1) then (3, 1); both fit the 5 x 1 door space.
        for (const std::uint32_t wanted : {1u, 0u})
        {
            SCOPED_TRACE(wanted == 1 ? "three wide" : "one wide");
            MakeMap(4, 2);
            // Five cells in a row, each reported by two rooms: one horizontal group (the first x,
            // 1, is not a multiple of 4). The start cell holds the rooms' one-cell door piece, the
            // others floor; all at height level 2.
            for (int pass = 0; pass < 2; ++pass)
                for (std::int32_t x = 1; x <= 5; ++x)
                    tiliser->ReportDoorCell({x, 3});
            ASSERT_EQ(tiliser->doorGroups.size(), 1u);
            map.PlaceTile(1 + 2, 3 + 2, door, 0, 2);
            for (std::int32_t x = 2; x <= 5; ++x)
                map.PlaceTile(x + 2, 3 + 2, grass, 0, 2);

            const std::uint32_t seed = SeedWhere([&] { return Utility::RandomBelow(2) == wanted; });
            ASSERT_NE(seed, 0u);
            // The draws the stage must make: the size, the tile, then the offset along the group
            // for a door longer than 1, which a 1-wide door does not draw (it sits at cell 5 / 2).
            Utility::RandomBelow(2);
            const std::int32_t w = wanted == 1 ? 3 : 1;
            TileKey key(door->key, 0);
            key.width = w;
            key.height = 1;
            for (std::size_t s = 0; s < 4; ++s)
            {
                const std::uint32_t length = (s & 1) == 0 ? static_cast<std::uint32_t>(w) : 1u;
                key.secondEdgeOffsets[s] = 3 * length;
                if (key.firstEdgeOffsets[s] == 3)
                    key.firstEdgeOffsets[s] = 3 * length;
            }
            const WeightedList<TileChoice>* list = tiles.FindTiles(L"door", key);
            ASSERT_NE(list, nullptr);
            const TileChoice choice = list->PickRandom();
            const std::int32_t j = w == 1 ? 2 : static_cast<std::int32_t>(Utility::RandomBelow(3));
            const std::uint32_t after = Utility::RandomState;

            Utility::RandomState = seed;
            tiliser->PlaceDoors();
            EXPECT_EQ(Utility::RandomState, after);
            for (std::int32_t x = 1 + j; x < 1 + j + w; ++x)
            {
                EXPECT_EQ(At(x, 3).tile.Get(), (w == 3 ? door3 : door).Get()) << "cell " << x;
                EXPECT_EQ(At(x, 3).heightLevel, 2) << "at the level the cell had";
            }
            EXPECT_EQ(At(1 + j, 3).rotation, choice.rotation);
            if (w == 1)
            {
                EXPECT_EQ(At(2, 3).tile.Get(), grass.Get()) << "the one-wide door is not at the group's start";
            }
        }
    }

    TEST_F(Tiliser, OuterEdgeOfWidthOneRunsAlongTheBorderAndSkipsTakenPlacesWithoutADraw)
    {
        // RoomUnitSize 5, edge size 1: s = 3 mod 1 = 0; a 17 x 13 view has no band on any side.
        tiles.Load(Set + L"sample.tsf");
        MakeMap(4, 3);
        ASSERT_TRUE(context->outerEdgeType);
        ASSERT_EQ(context->outerEdgeType->edgeSize, 1u);
        const Terrain::TileDataHandle grass = Terrain::GetTileData(Tiles + L"grass.tdt");
        map.PlaceTile(5 + 2, 0 + 2, grass, 0, 0);  // a room tile where the top strip would go

        // Replay: per strip one draw per free place (15 along the top less the taken one, 11 down
        // the right, 15 along the bottom, 11 up the left), then the four corners.
        const GroundTypeHandle g = GetGroundType(Set + L"grass.gt");
        const EdgeTypeHandle e = context->outerEdgeType;
        TileKey key;
        key.width = key.height = 1;
        key.edgeTypes[1] = key.edgeTypes[3] = e;
        key.groundTypes = {g, g, g, g};
        key.firstEdgeOffsets = {3, 1, 3, 1};
        key.secondEdgeOffsets = {3, 3, 3, 3};
        const std::uint32_t seed = 4242;
        Utility::RandomState = seed;
        const int places[4] = {14, 11, 15, 11};
        for (int strip = 0; strip < 4; ++strip)
        {
            if (strip > 0)
                key = TileKey(key, 1);
            const WeightedList<TileChoice>* list = tiles.FindTiles(L"", key);
            ASSERT_NE(list, nullptr) << "strip " << strip;
            EXPECT_GE(list->totalWeight, 2) << "a place drawn for would show";
            for (int i = 0; i < places[strip]; ++i)
                list->PickRandom();
        }
        key.groundTypes = {g, g, g, g};
        key.firstEdgeOffsets = {3, 1, 1, 3};
        key.edgeTypes = {EdgeTypeHandle{}, e, e, EdgeTypeHandle{}};
        for (int corner = 0; corner < 4; ++corner)
        {
            if (corner > 0)
                key = TileKey(key, 1);
            const WeightedList<TileChoice>* list = tiles.FindTiles(L"", key);
            ASSERT_NE(list, nullptr) << "corner " << corner;
            list->PickRandom();
        }
        const std::uint32_t after = Utility::RandomState;

        Utility::RandomState = seed;
        tiliser->BuildOuterEdge();
        EXPECT_EQ(Utility::RandomState, after);
        const Terrain::TileDataHandle straight = Terrain::GetTileData(Tiles + L"ring_straight.tdt");
        const Terrain::TileDataHandle corner = Terrain::GetTileData(Tiles + L"ring_corner.tdt");
        EXPECT_EQ(At(1, 0).tile.Get(), straight.Get()) << "the top strip starts at column 1 of row 0";
        EXPECT_EQ(At(5, 0).tile.Get(), grass.Get()) << "the taken place keeps its tile";
        EXPECT_EQ(At(16, 6).tile.Get(), straight.Get()) << "the right strip at column W - s - b = 16";
        EXPECT_EQ(At(8, 12).tile.Get(), straight.Get());
        EXPECT_EQ(At(0, 6).tile.Get(), straight.Get());
        for (const Utility::Point p : {Utility::Point{0, 0}, Utility::Point{16, 0}, Utility::Point{16, 12}, Utility::Point{0, 12}})
            EXPECT_EQ(At(p.x, p.y).tile.Get(), corner.Get()) << p.x << "," << p.y;
        EXPECT_EQ(At(8, 6).piece, nullptr) << "the inside is left alone";
        EXPECT_TRUE(context->fillCells.empty()) << "no band beyond the ring";
    }

    TEST_F(Tiliser, OuterEdgeOfWidthThreeStandsOneIn)
    {
        // RoomUnitSize 5, edge size 3: s = (5 - 3 - 1) mod 3 = 1. On a 17 x 13 view the right
        // strip is at xR = 17 - 1 - 3 = 13 and the bottom at yB = 13 - 1 - 3 = 9;
        // sR = (3 + (1 - 17) mod 3) mod 3 = 2 and sB = (3 + (1 - 13) mod 3) mod 3 = 0.
        tiles.Load(L"t/ring3.tsf");
        MakeMap(4, 3);
        context->outerEdgeType = GetEdgeType(L"t/ring3.et");
        tiliser->BuildOuterEdge();
        const Terrain::TileDataHandle straight = Terrain::GetTileData(L"t/ring3_straight.tdt");
        const Terrain::TileDataHandle corner = Terrain::GetTileData(L"t/ring3_corner.tdt");
        // Top strip at row 1 from column 1 in steps of 3 (k = 1, 4, 7, 10, 13); the corner at
        // (1, 1) is stamped over its first piece.
        EXPECT_EQ(At(1, 1).tile.Get(), corner.Get());
        for (const std::int32_t x : {4, 7, 10})
        {
            EXPECT_EQ(At(x, 1).tile.Get(), straight.Get()) << "column " << x;
            EXPECT_EQ(At(x, 0).piece, nullptr) << "row 0 stays for the band";
        }
        EXPECT_EQ(At(0, 4).piece, nullptr);
        EXPECT_EQ(At(1, 4).tile.Get(), straight.Get()) << "left strip at column 1";
        EXPECT_EQ(At(13, 4).tile.Get(), straight.Get()) << "right strip at column 13";
        EXPECT_EQ(At(4, 9).tile.Get(), straight.Get()) << "bottom strip at row 9";
        EXPECT_EQ(At(13, 9).tile.Get(), corner.Get()) << "bottom-right corner at (xR, yB)";
        // The band: per row the s = 1 cell on the left and the sR = 2 cells on the right (from the
        // border inwards), then per column 1 .. 14 the s = 1 cell on top and none at the bottom.
        const std::vector<Dungeon::FillCellRecord>& band = context->fillCells;
        ASSERT_EQ(band.size(), 13u * 3 + 14);
        const auto at = [&](std::size_t i) { return Utility::Point{band[i].x, band[i].y}; };
        EXPECT_EQ(at(0), Utility::Point(0, 0));
        EXPECT_EQ(at(1), Utility::Point(16, 0));
        EXPECT_EQ(at(2), Utility::Point(15, 0));
        EXPECT_EQ(at(3), Utility::Point(0, 1));
        EXPECT_EQ(at(38), Utility::Point(15, 12));
        EXPECT_EQ(at(39), Utility::Point(1, 0));
        EXPECT_EQ(at(52), Utility::Point(14, 0));
        for (const Dungeon::FillCellRecord& cell : band)
        {
            EXPECT_EQ(cell.groundType.Get(), GetGroundType(Set + L"grass.gt").Get());
            EXPECT_TRUE(cell.accessible) << "grass has its third flag set";
            EXPECT_EQ(cell.heightLevel, 0);
        }
    }

    // A list whose tiles all weigh 0 is no list: the stage fails as when nothing fits, and no null
    // tile is stamped.
    TEST_F(Tiliser, TileListsOfWeightZeroFailAsMissingTiles)
    {
        tiles.Load(L"t/ring3_unweighted.tsf");
        MakeMap(4, 3);
        context->outerEdgeType = GetEdgeType(L"t/ring3.et");
        EXPECT_EQ(MessageOf([&] { tiliser->BuildOuterEdge(); }), L"No tiles found to create outer edge");
        for (std::uint32_t y = 0; y < map.GetHeight(); ++y)
            for (std::uint32_t x = 0; x < map.GetWidth(); ++x)
                EXPECT_EQ(map.GetCell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)).piece, nullptr) << x << "," << y;

        tiles.Load(L"t/doors_unweighted.tsf");
        MakeMap(4, 2);
        for (int pass = 0; pass < 2; ++pass)
            for (std::int32_t x = 1; x <= 5; ++x)
                tiliser->ReportDoorCell({x, 3});
        map.PlaceTile(1 + 2, 3 + 2, Terrain::GetTileData(Tiles + L"door.tdt"), 0, 0);
        EXPECT_EQ(MessageOf([&] { tiliser->PlaceDoors(); }), L"No doors tiles found in tile list");
    }

    TEST_F(Tiliser, CornersWithoutGroundGetTopBottomTheRoomsOwnOrTheDefault)
    {
        MakeMap(2, 1);
        const GroundTypeHandle rock = GetGroundType(Set + L"rock.gt");
        const GroundTypeHandle dirt = GetGroundType(Set + L"dirt.gt");
        const GroundTypeHandle grass = GetGroundType(Set + L"grass.gt");
        const GroundTypeHandle low = GetGroundType(L"Metadata/Terrain/impassable_ground.gt");
        context->topGroundType = rock;
        context->bottomGroundType = low;
        context->defaultGroundType = dirt;
        // A room whose dictionary holds only its ground type at unit 0, the three-name hall at 1.
        layout.PlaceRoom({GetRoomFile(L"t/single.arm"), 0, 1, 1}, {0, 0}, 0, {}, {}, false, false);
        layout.PlaceRoom({GetRoomFile(Set + L"Rooms/hall.arm"), 0, 1, 1}, {1, 0}, 0, {}, {}, false, false);
        map.SetCornerHeight(0 + 2, 0 + 2, 5);   // the highest corner of the map
        map.SetCornerHeight(2 + 2, 5 + 2, -1);  // the lowest
        map.SetCornerHeight(7 + 2, 5 + 2, -1);
        map.SetCornerGroundType(3 + 2, 3 + 2, rock, true);  // set already: kept
        tiliser->FillMissingCornerGroundTypes();
        const auto ground = [&](std::int32_t x, std::int32_t y) { return map.GetCorner(x + 2, y + 2).groundType.Get(); };
        EXPECT_EQ(ground(0, 0), rock.Get()) << "top ground wins over the room's own";
        EXPECT_EQ(ground(2, 5), low.Get()) << "bottom ground wins over the room's own";
        EXPECT_EQ(ground(1, 1), grass.Get()) << "the single-name room's own ground";
        EXPECT_EQ(ground(4, 4), grass.Get()) << "the first room's box takes the shared column";
        EXPECT_EQ(ground(7, 5), low.Get());
        EXPECT_EQ(ground(8, 2), dirt.Get()) << "the hall's dictionary has three names: the default";
        EXPECT_EQ(ground(3, 3), rock.Get());
        EXPECT_FALSE(map.GetCorner(10 + 2, 0 + 2).groundType) << "beyond both boxes";
    }

    TEST_F(Tiliser, AFailedConnectionSuppressesTheGroundFill)
    {
        tiles.Load(Set + L"sample.tsf");
        for (const bool failed : {true, false})
        {
            MakeMap(1, 1);
            layout.PlaceRoom({GetRoomFile(Set + L"Rooms/hall.arm"), 0, 1, 1}, {0, 0}, 0, {}, {}, true, false);
            layout.connectionFailed = failed;
            Dungeon::RoomTiliser::Run(*context, layout, Set + L"sample.gft");
            EXPECT_NE(At(0, 0).piece, nullptr) << "the ring is drawn either way";
            for (std::int32_t y = 1; y <= 3; ++y)
                for (std::int32_t x = 1; x <= 3; ++x)
                    EXPECT_EQ(At(x, y).piece != nullptr, !failed) << x << "," << y << (failed ? " failed" : " connected");
            EXPECT_TRUE(layout.extraRooms.empty());
        }
    }
}
