// The sample dungeon decorated for fixed seeds: the corner materials, the random decals and the
// critters are our own snapshots (a change in any draw, its order or its rounding shows here),
// and a second run from the same seed gives the same.

#include "sample_dungeon.h"

#include "platform/device/null_device.h"
#include "terrain/scene/minimap_tile_pack.h"
#include "terrain/scene/tile_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include <squish.h>

namespace
{
    // One line per corner row, one letter per corner material.
    std::string CornerDump(const Terrain::ClientArea& area)
    {
        static const std::map<std::wstring, char> letters{{L"", '.'},     {L"grass", 'g'}, {L"grass_dark", 'G'}, {L"dirt", 'd'},
                                                          {L"stone", 's'}, {L"edge", 'e'},  {L"pebbles", 'p'}};
        std::string out;
        for (std::int32_t y = 0; y <= std::int32_t(area.GetHeight()); ++y)
        {
            for (std::int32_t x = 0; x <= std::int32_t(area.GetWidth()); ++x)
            {
                const auto found = letters.find(SampleDungeon::CornerMaterialName(area, x, y));
                out += found == letters.end() ? '?' : found->second;
            }
            out += '\n';
        }
        return out;
    }

    std::string Line(const char* format, auto... values)
    {
        char text[160];
        std::snprintf(text, sizeof(text), format, values...);
        return text;
    }

    struct Decoration
    {
        std::string corners;
        std::vector<std::string> decals;
        std::vector<std::string> critters;
        SampleDungeon::RoomDecalStage rooms;
    };

    Decoration Decorate(std::uint32_t seed)
    {
        SampleDungeon::World world;
        Decoration out;
        out.rooms = SampleDungeon::GenerateAndDecorate(world, seed);
        out.corners = CornerDump(world.area);
        for (const Terrain::Decal* decal : SampleDungeon::FiledDecals(world.area))
            out.decals.push_back(Line("%.3f %.3f %.6f %d %.0f", decal->x, decal->y, decal->angle, int(decal->mirrored), decal->size));
        for (const Game::GameObject* critter : world.Objects())
        {
            const std::wstring& type = critter->GetTypePath();
            if (!type.starts_with(Fixtures::SampleCritterTypeFolder))
                continue;
            const auto& positioned = critter->GetPositioned();
            const Utility::FloatPoint at = positioned.GetWorldPoint();
            out.critters.push_back(Line("%s %.3f %.3f %.6f", Utility::ToNarrowString(type.substr(type.rfind(L'/') + 1)).c_str(), at.x, at.y,
                                        positioned.GetRotation()));
        }
        // Objects come out of the registry in its own order: list them by where they stand.
        std::sort(out.critters.begin(), out.critters.end());
        return out;
    }

    std::uint32_t Hash(const std::string& text)
    {
        std::uint32_t h = 2166136261u;
        for (const char c : text)
            h = (h ^ std::uint8_t(c)) * 16777619u;
        return h;
    }

    std::string Joined(const std::vector<std::string>& lines)
    {
        std::string out;
        for (const std::string& line : lines)
            out += line + "\n";
        return out;
    }

    struct Pinned
    {
        std::uint32_t seed;
        std::uint32_t cornerHash;
        std::size_t decals;
        std::uint32_t decalHash;
        std::size_t critters;
        std::uint32_t critterHash;
    };
}

TEST(SampleDecoration, FixedSeedsGivePinnedMaterialsDecalsAndCritters)
{
    SampleDungeon::Content content;
    const std::uint32_t saved = Utility::RandomState;
    const std::vector<Pinned> pinned{
        {1u, 3116763675u, 36u, 379522342u, 20u, 3728500757u},
        {4242u, 3958186439u, 42u, 3897545257u, 29u, 3929946674u},
    };
    for (const Pinned& p : pinned)
    {
        const Decoration first = Decorate(p.seed);
        const Decoration again = Decorate(p.seed);
        EXPECT_EQ(first.corners, again.corners) << "seed " << p.seed;
        EXPECT_EQ(first.decals, again.decals) << "seed " << p.seed;
        EXPECT_EQ(first.critters, again.critters) << "seed " << p.seed;

        // The hall's two stains are filed in every hall, and filing them draws nothing.
        EXPECT_GT(first.rooms.decalsFiled, 0u) << "seed " << p.seed;
        EXPECT_EQ(first.rooms.decalsFiled % 2, 0u) << "seed " << p.seed;
        EXPECT_EQ(first.rooms.stateAfter, first.rooms.stateBefore) << "seed " << p.seed;

        // Every corner of the area has a material of the sample list.
        EXPECT_EQ(first.corners.find_first_of(".?"), std::string::npos) << first.corners;

        const std::string decals = Joined(first.decals), critters = Joined(first.critters);
        EXPECT_EQ(Hash(first.corners), p.cornerHash) << "seed " << p.seed << " corners:\n" << first.corners;
        EXPECT_EQ(first.decals.size(), p.decals) << "seed " << p.seed;
        EXPECT_EQ(Hash(decals), p.decalHash) << "seed " << p.seed << " decals:\n" << decals;
        EXPECT_EQ(first.critters.size(), p.critters) << "seed " << p.seed;
        EXPECT_EQ(Hash(critters), p.critterHash) << "seed " << p.seed << " critters:\n" << critters;
    }
    Utility::RandomState = saved;
}

// The minimap picture of a sample tile is measured from the tile's own mesh: the sample tiles are
// flat 1 x 1 cells, one 40-pixel column wide and 32 rows high in every turn. The sample minimap pack
// holds a picture of that measure for every tile and turn, and the atlas built over all of them
// shows each tile's diamond in its colour, clear around it.
TEST(SampleDecoration, EverySampleTileHasAMinimapPictureOfItsMeasure)
{
    SampleDungeon::Content content;
    Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
    ::Resource::DeviceResourceManager manager;
    manager.OnDeviceCreated(device);
    {
        const Terrain::TileDataHandle grass = Terrain::GetTileData(L"Art/Tiles/Sample/grass.tdt");
        ASSERT_EQ(grass->pieces.size(), 1u);
        const auto mesh = Terrain::GetTileMesh(grass->pieces[0].name, manager);
        ASSERT_EQ(mesh->Bounds().maxX, 250.0f) << "the mesh was read";

        std::vector<Client::MinimapTileRequest> requests;
        std::vector<Terrain::TileDataHandle> tiles;
        for (const Fixtures::PackEntry& file : Fixtures::SampleTerrainFiles())
            if (file.path.ends_with(L".tdt"))
                tiles.push_back(Terrain::GetTileData(file.path));
        ASSERT_EQ(tiles.size(), 20u);
        Client::MinimapTileCache cache(manager);
        for (const Terrain::TileDataHandle& tile : tiles)
            for (const std::int32_t rotation : {0, 1, 2, 3})
            {
                SCOPED_TRACE(Utility::ToNarrowString(tile->Path()) + " turn " + std::to_string(rotation));
                EXPECT_EQ(Client::MinimapPackPath(tile->Path()), Fixtures::SampleMinimapPack);
                const Client::MinimapTileEntry entry = Client::MakeMinimapTileEntry(tile, rotation, manager);
                EXPECT_EQ(entry.width, Fixtures::SampleMinimapPicture.columns);
                EXPECT_EQ(entry.height, Fixtures::SampleMinimapPicture.height);
                EXPECT_EQ(entry.originX, Fixtures::SampleMinimapPicture.anchorX);
                EXPECT_EQ(entry.originY, Fixtures::SampleMinimapPicture.anchorY);
                const Client::MinimapTileRef found = cache.Find(tile, rotation);
                ASSERT_NE(found.placement, nullptr) << "a picture in the sample pack";
                EXPECT_EQ(found.placement->width, entry.width);
                EXPECT_EQ(found.placement->height, entry.height);
                EXPECT_EQ(found.placement->originX, entry.originX);
                EXPECT_EQ(found.placement->originY, entry.originY);
                requests.push_back({tile, rotation});
            }

        const auto atlas = Client::BuildMinimapTilePack(requests, device, manager);
        ASSERT_EQ(atlas->placements.size(), requests.size());
        ASSERT_TRUE(atlas->texture);
        std::vector<std::uint8_t> rgba(std::size_t(atlas->width) * atlas->height * 4);
        squish::DecompressImage(rgba.data(), int(atlas->width), int(atlas->height), atlas->texture->Image(0, 0).bytes.data(), squish::kDxt1);
        const auto texel = [&](std::int32_t x, std::int32_t y) { return &rgba[(std::size_t(y) * atlas->width + std::size_t(x)) * 4]; };
        std::set<std::uint32_t> colours;
        for (const Client::MinimapTilePlacement& p : atlas->placements)
        {
            // The diamond's middle opaque, in a colour of the sample's grounds; its corners clear.
            const std::uint8_t* middle = texel(p.Left() + 20, p.Top() + 16);
            EXPECT_EQ(middle[3], 255);
            colours.insert(std::uint32_t(middle[0]) << 16 | std::uint32_t(middle[1]) << 8 | middle[2]);
            EXPECT_EQ(texel(p.Left() + 1, p.Top() + 1)[3], 0);
            EXPECT_EQ(texel(p.Left() + 38, p.Top() + 30)[3], 0);
        }
        // Grass, dirt, stone, pebbles and the dark of walls tell the grounds apart.
        EXPECT_EQ(colours.size(), 5u);
    }
    manager.OnDeviceDestroyed();
}
