#include "pack/pack_builder.h"
#include "tile_map/edge_type.h"
#include "terrain/scene/corner_materials.h"
#include "utility/random.h"

#include <gtest/gtest.h>

namespace
{
    namespace Corners = Terrain::Generation;

    // The number of RandomBelow(n) draws between two generator states.
    std::uint32_t StateAfter(std::uint32_t state, std::initializer_list<std::uint32_t> draws)
    {
        const std::uint32_t saved = Utility::RandomState;
        Utility::RandomState = state;
        for (std::uint32_t n : draws)
            Utility::RandomBelow(n);
        const std::uint32_t after = Utility::RandomState;
        Utility::RandomState = saved;
        return after;
    }

    class CornerMaterialTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            reader = pack.Open();
            File::CurrentPack = reader.get();
            Utility::RandomState = 99;
        }
        void TearDown() override { File::CurrentPack = nullptr; }

        Corners::MaterialHandle Material(const wchar_t* path) { return Materials::GetMaterial(path, Resource::GetDeviceResourceManager()); }
        const Materials::Material* CornerAt(const Terrain::ClientArea& area, std::int32_t x, std::int32_t y)
        {
            return area.cornerMaterials[std::size_t(x + y * std::int32_t(area.GetWidth() + 1))].Get();
        }

        Fixtures::TestPack pack{{
            {L"Art/a.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/b.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/s.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/water.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/bank.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"mud/water.gt", Fixtures::Utf16Text(L"Water 1 1 1 1 0\r\n")},
            {L"e/stream.et", Fixtures::Utf16Text(L"Stream wildcard wildcard 0 1 0 mud/water.gt\r\n")},
            {L"Lists/one.ml", Fixtures::Utf16Text(L"version 5 1 0 \"Art/a.mat\"\r\n"
                                                  L"\"Water\" 1 0 \"Art/water.mat\"\r\n"
                                                  L"\"StreamEdge\" 1 0 \"Art/bank.mat\"\r\n")},
            {L"Lists/two.ml", Fixtures::Utf16Text(L"version 5 1 0 \"Art/b.mat\"\r\n"
                                                  L"\"StreamEdge\" 2 0 \"Art/bank.mat\"\r\n\"Art/a.mat\"\r\n1 1 0\r\n")},
        }};
        std::unique_ptr<File::PackFile> reader;
        Resource::Manager tiles;
    };
}

TEST_F(CornerMaterialTest, CornerDrawsFollowTheRecord)
{
    Terrain::ClientArea area(nullptr);
    area.Resize(4, 1);
    const auto a = Material(L"Art/a.mat"), b = Material(L"Art/b.mat"), s = Material(L"Art/s.mat");

    // One mix material, no sprinkles: set without a draw.
    Corners::GroundTypeMaterials single;
    single.mixMaterials = {a};
    single.mixDoodadLayers = {{}};
    const std::uint32_t before = Utility::RandomState;
    Corners::AssignCornerMaterial(0, 0, area, single);
    EXPECT_EQ(Utility::RandomState, before);
    EXPECT_EQ(CornerAt(area, 0, 0), a.Get());

    // Weights 1 and 1, increment 10, both neighbours holding a: one draw below 22, 21 of them a.
    Corners::GroundTypeMaterials mix;
    mix.mixMaterials = {a, b};
    mix.mixDoodadLayers = {{}, {}};
    mix.mixWeights = {1, 1};
    mix.weightIncrement = 10;
    for (std::uint32_t seed = 1; seed < 40; ++seed)
    {
        Utility::RandomState = seed;
        const std::uint32_t d = Utility::RandomBelow(22);
        Utility::RandomState = seed;
        EXPECT_EQ(Corners::ChooseMixMaterial(mix, a.Get(), a.Get()), d < 21 ? 0u : 1u);
        EXPECT_EQ(Utility::RandomState, StateAfter(seed, {22}));
    }
    // Without matching neighbours the draw is below 2.
    Utility::RandomState = 5;
    Corners::ChooseMixMaterial(mix, nullptr, nullptr);
    EXPECT_EQ(Utility::RandomState, StateAfter(5, {2}));

    // Density 0 never sprinkles but draws once; with adjacency off, no two neighbours sprinkle.
    Corners::GroundTypeMaterials sprinkled = single;
    sprinkled.sprinkleMaterials = {s};
    sprinkled.sprinkleDoodadLayers = {{}};
    sprinkled.sprinkleDensity = 0;
    Utility::RandomState = 7;
    Corners::AssignCornerMaterial(1, 0, area, sprinkled);
    EXPECT_EQ(Utility::RandomState, StateAfter(7, {100}));
    EXPECT_EQ(CornerAt(area, 1, 0), a.Get());
    sprinkled.sprinkleDensity = 100;
    for (std::int32_t x = 0; x <= 4; ++x)
        Corners::AssignCornerMaterial(x, 0, area, sprinkled);
    for (std::int32_t x = 0; x <= 4; ++x)
        EXPECT_EQ(CornerAt(area, x, 0), x % 2 == 0 ? s.Get() : a.Get()) << x;
    EXPECT_FALSE(Corners::IsSprinkleAllowed(sprinkled.sprinkleMaterials, 2, 1, area)) << "the upper corner holds a sprinkle";
    sprinkled.sprinkleAdjacency = true;
    Corners::AssignCornerMaterial(1, 0, area, sprinkled);
    EXPECT_EQ(CornerAt(area, 1, 0), s.Get()) << "adjacency allowed";
}

TEST_F(CornerMaterialTest, RegionsStreamEdgesAndTheGroundHandedToInstances)
{
    Terrain::ClientArea area(nullptr);
    area.Resize(4, 3);
    // A one-cell stream tile at (0, 0) turned once, and a 2 x 1 tile with the same edge at (1, 2).
    auto* stream = new Terrain::TileData(L"Tiles/stream.tdt", tiles, 1, 1);
    tiles.Register(*stream);
    stream->key.edgeTypes[2] = Corners::GetEdgeType(L"e/stream.et");
    stream->pieces[0].cornerBytes = {1, 1, 0, 2};
    auto* wide = new Terrain::TileData(L"Tiles/wide.tdt", tiles, 2, 1);
    tiles.Register(*wide);
    wide->key.edgeTypes[0] = Corners::GetEdgeType(L"e/stream.et");
    area.PlaceTile(0, 0, Terrain::TileDataHandle(stream), 1, 0);
    area.PlaceTile(1, 2, Terrain::TileDataHandle(wide), 0, 0);
    EXPECT_EQ(Corners::GetTileEdgeGroundType(*stream)->name, L"Water");

    // Region 1 covers cells (2, 0)-(3, 1): corners x 2-4, y 0-2 belong to it.
    const std::vector<Corners::DecorationRegion> regions = {{0, 0, 4, 3, L"Lists/one.ml", L"", L""}, {2, 0, 2, 2, L"Lists/two.ml", L"", L""}};
    EXPECT_TRUE(Corners::IsCornerOwnedByRegion(regions, 0, 1, 2));
    EXPECT_FALSE(Corners::IsCornerOwnedByRegion(regions, 0, 2, 2));
    Corners::AssignCornerMaterials(area, regions);
    const auto a = Material(L"Art/a.mat"), b = Material(L"Art/b.mat"), bank = Material(L"Art/bank.mat"), water = Material(L"Art/water.mat");
    EXPECT_EQ(CornerAt(area, 2, 2), b.Get()) << "assigned by the later region only";
    EXPECT_EQ(CornerAt(area, 1, 3), a.Get());
    EXPECT_EQ(CornerAt(area, 4, 0), b.Get());

    // The stream cell: override from the edge's ground, and every corner whose byte (seen through
    // orientation 1: bytes 3, 0, 1, 2) is not 1 takes the StreamEdge material.
    EXPECT_EQ(area.cellOverrideMaterials[0].Get(), water.Get());
    EXPECT_EQ(CornerAt(area, 0, 0), bank.Get()) << "byte 2";
    EXPECT_EQ(CornerAt(area, 1, 0), a.Get()) << "byte 1";
    EXPECT_EQ(CornerAt(area, 1, 1), a.Get()) << "byte 1";
    EXPECT_EQ(CornerAt(area, 0, 1), bank.Get()) << "byte 0";
    // The 2 x 1 tile is never a stream edge.
    EXPECT_FALSE(area.cellOverrideMaterials[std::size_t(1 + 2 * 4)]);

    // What a cell hands its instance: an empty cell gives offsets 3 and corner bytes 0.
    const auto empty = Corners::GroundInputsOf(area, 3, 2);
    EXPECT_EQ(empty.edgeOffsets, (std::array<std::uint8_t, 4>{3, 3, 3, 3}));
    EXPECT_EQ(empty.cornerBytes, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(empty.corners[2].Get(), CornerAt(area, 4, 3));
    const auto streamCell = Corners::GroundInputsOf(area, 0, 0);
    EXPECT_EQ(streamCell.cornerBytes, (std::array<std::uint8_t, 4>{2, 1, 1, 0}));
    EXPECT_EQ(streamCell.override.Get(), water.Get());
    EXPECT_EQ(streamCell.columnF, 0.0f);
}

TEST_F(CornerMaterialTest, AStreamEdgeRecordWithTwoMixMaterialsChangesNoCorner)
{
    Terrain::ClientArea area(nullptr);
    area.Resize(1, 1);
    auto* stream = new Terrain::TileData(L"Tiles/stream2.tdt", tiles, 1, 1);
    tiles.Register(*stream);
    stream->key.edgeTypes[0] = Corners::GetEdgeType(L"e/stream.et");
    area.PlaceTile(0, 0, Terrain::TileDataHandle(stream), 0, 0);
    Corners::AssignCornerMaterials(area, {{0, 0, 1, 1, L"Lists/two.ml", L"", L""}});
    const auto b = Material(L"Art/b.mat");
    for (std::int32_t c = 0; c < 4; ++c)
        EXPECT_EQ(CornerAt(area, c & 1, c >> 1), b.Get());
    // Lists/two.ml has no "Water": its default record's mix gives the override.
    EXPECT_EQ(area.cellOverrideMaterials[0].Get(), b.Get());
}

// A region without a materials list fails with that said, not with an "Error opening file: " of
// no name (the generator's overload names the terrain settings file, as the sample areas show).
TEST_F(CornerMaterialTest, ARegionWithoutAMaterialsListSaysSo)
{
    Terrain::ClientArea area(nullptr);
    area.Resize(1, 1);
    try
    {
        Corners::AssignCornerMaterials(area, {{0, 0, 1, 1, L"", L"", L""}});
        ADD_FAILURE() << "no error";
    }
    catch (const std::exception& error)
    {
        EXPECT_STREQ(error.what(), "\"MaterialsList\": Region 0 of the area names no materials list");
    }
}
