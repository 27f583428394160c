/*
 * Checks how minimap tile pictures are measured, packed into a texture, stored in pack files and
 * found again. The first tests work on bare entries without a device and pin down the packing
 * rules. The fixture then supplies a pack file with a DXT1 texture, box-only meshes and a null
 * device, and its tests follow a picture from file to cache and into a newly built texture. The
 * device must be announced to the manager before packs are loaded, and the tiles must be
 * registered globally so that pack records can resolve to them.
 */
#include "terrain/tile_mesh_bytes.h"

#include "../renderer/dds_writer.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "renderer/minimap_view.h"
#include "terrain/scene/minimap_tile_pack.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>

namespace
{
    using Client::MinimapTileEntry;

    // An entry without a tile, enough for the packing rules. The first argument counts columns of
    // 40 pixels, while the height is in pixel rows.
    MinimapTileEntry Picture(std::uint32_t columns, std::uint32_t height, float originX = 0.0f, float originY = 0.0f)
    {
        MinimapTileEntry e;
        e.width = columns, e.height = height, e.originX = originX, e.originY = originY;
        return e;
    }

    // One record of a pack file, in the order it is written. The position x, y is where the
    // picture's origin lies in the texture, so its left edge is x - originX and its top is y -
    // originY.
    struct PackRecord
    {
        std::wstring tile;
        std::int32_t rotation;
        std::uint32_t height, width;
        float originX, originY, x, y;
    };

    // Builds the bytes of a pack file: texture name offset at 0, record count at 4, records of 32
    // bytes from 8, then the name table with its length in front. Offsets and length count 16-bit
    // units, not bytes. With one record the table's length is at 8 + 32 = 40, which the reader
    // test patches.
    std::vector<std::uint8_t> PackFile(const std::wstring& texture, const std::vector<PackRecord>& records)
    {
        using namespace TileMeshBytes;
        std::vector<std::uint8_t> out;
        std::vector<std::uint16_t> names;
        const auto intern = [&](const std::wstring& text) {
            const auto at = std::uint32_t(names.size());
            for (char16_t c : Utility::ToUtf16(text))
                names.push_back(std::uint16_t(c));
            // The closing zero ends the name and counts towards the next offset: after "t.dds" the
            // next name starts at 6.
            names.push_back(0);
            return at;
        };
        U32(out, intern(texture));
        U32(out, std::uint32_t(records.size()));
        for (const PackRecord& r : records)
        {
            U32(out, intern(r.tile));
            U32(out, std::uint32_t(r.rotation));
            U32(out, r.height);
            U32(out, r.width);
            F32(out, r.originX), F32(out, r.originY), F32(out, r.x), F32(out, r.y);
        }
        U32(out, std::uint32_t(names.size()));
        for (std::uint16_t c : names)
            U16(out, c);
        return out;
    }

    // A DXT1 texture of 160 x 64 whose pixels vary from block to block.
    std::vector<std::uint8_t> SourceTexture(std::vector<std::uint8_t>& rgba)
    {
        const int w = 160, h = 64;
        rgba.assign(std::size_t(w * h * 4), 255);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                std::uint8_t* p = &rgba[std::size_t((y * w + x) * 4)];
                // Two ramps and a checkerboard of 8-pixel squares make a rectangle taken from the
                // wrong place show up as a colour difference.
                p[0] = std::uint8_t(x * 255 / w), p[1] = std::uint8_t(y * 255 / h), p[2] = std::uint8_t((x / 8 + y / 8) % 2 * 200);
            }
        std::vector<std::uint8_t> out = DdsWriter::Header(Platform::PixelFormat::Dxt1, w, h, 1);
        const std::size_t at = out.size();
        // DXT1 takes 8 bytes per 4 x 4 block, here 40 x 16 blocks or 5120 bytes. The write
        // position is kept as an index because resize can move the buffer.
        out.resize(at + std::size_t(squish::GetStorageRequirements(w, h, squish::kDxt1)));
        squish::CompressImage(rgba.data(), w, h, out.data() + at, squish::kDxt1);
        return out;
    }

    // Filled while the fixture's pack member is constructed, so its size is valid in the test
    // body. It has to be defined before the fixture uses it.
    std::vector<std::uint8_t> sourcePixels;

    // A tile mesh of nothing but its box (min x, max x, min y, max y, min z, max z; up is -z).
    std::vector<std::uint8_t> BoxOnlyMesh(std::array<float, 6> box)
    {
        TileMeshBytes::Mesh m;
        m.box = box;
        return TileMeshBytes::Write(m);
    }

    class MinimapPackTest : public testing::Test
    {
    protected:
        // The device is announced first, so that packs loaded later can create their textures.
        // Both tiles are registered under the paths the pack records name, which lets the loaded
        // placements point to these very objects; gone.tdt is left unregistered.
        void SetUp() override
        {
            reader = pack.Open();
            File::CurrentPack = reader.get();
            manager.OnDeviceCreated(device);
            a = Tile(L"Art/Tiles/a/one.tdt");
            b = Tile(L"Art/Tiles/a/two.tdt");
        }
        // The manager is told that the device is gone while the device and the pack still exist,
        // since both outlive this call.
        void TearDown() override
        {
            manager.OnDeviceDestroyed();
            File::CurrentPack = nullptr;
        }

        // Creates a tile of w x h cells and registers it globally under its path, so that a lookup
        // by that path finds it without a tile file.
        Terrain::TileDataHandle Tile(const std::wstring& path, std::int32_t w = 1, std::int32_t h = 1)
        {
            auto* tile = new Terrain::TileData(path, Resource::Manager::GetGlobal(), w, h);
            Resource::Manager::GetGlobal().Register(*tile);
            return Terrain::TileDataHandle(tile);
        }

        Fixtures::TestPack pack{{
            // A flat 1 x 1 tile's picture: 1 column, 32 rows, origin (20, 32).
            {L"Minimap/Art_Tiles_a.mtp", PackFile(L"Minimap/a.dds", {{L"Art/Tiles/a/one.tdt", 0, 32, 1, 20, 32, 60, 48},    // left 40, top 16
                                                                      {L"Art/Tiles/a/two.tdt", 1, 32, 1, 20, 32, 138, 64},  // left 118, top 32
                                                                      {L"Art/Tiles/a/gone.tdt", 0, 8, 1, 0, 0, 0, 0}})},
            {L"Minimap/a.dds", SourceTexture(sourcePixels)},
            {L"Tiles/flat.tgm", BoxOnlyMesh({0, 250, 0, 250, 0, 0})},
            {L"Tiles/raised.tgm", BoxOnlyMesh({0, 250, 0, 250, -100, 0})},
            {L"Tiles/sunk.tgm", BoxOnlyMesh({0, 250, 0, 250, 0, 50})},
        }};
        std::unique_ptr<File::PackFile> reader;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        Resource::DeviceResourceManager manager;
        Terrain::TileDataHandle a, b;
    };
}

TEST(MinimapPacking, SizesColumnsAndLevelRuns)
{
    {
        // No entries still give a usable size, the smallest one of 64 x 64.
        Client::MinimapTilePack empty(std::span<const MinimapTileEntry>{});
        EXPECT_EQ(empty.width, 64u);
        EXPECT_EQ(empty.height, 64u);
    }
    struct Case
    {
        std::vector<MinimapTileEntry> entries;
        std::uint32_t width, height;
    };
    // A column is 40 pixels wide, so the width must hold 40 times the column count: 64 / 40 gives
    // 1, 128 / 40 gives 3 and 2048 / 40 gives 51. Two columns of 10 rows need 80 pixels and yield
    // 128 x 128, not 128 x 64. One row more than 128 doubles the height alone.
    const Case cases[] = {
        {{Picture(1, 60)}, 64, 64},
        {{Picture(2, 10)}, 128, 128} /* 64 pixels hold one column */,
        {{Picture(3, 128)}, 128, 128},
        {{Picture(3, 129)}, 128, 256},
        {{Picture(51, 4)}, 2048, 2048} /* 2048 pixels hold 51 columns */,
    };
    for (const Case& c : cases)
    {
        const Client::MinimapTilePack pack(c.entries);
        EXPECT_EQ(pack.width, c.width);
        EXPECT_EQ(pack.height, c.height);
    }
    // 52 columns would need 2080 pixels, more than the 2048 that hold 51.
    EXPECT_THROW(Client::MinimapTilePack(std::vector<MinimapTileEntry>{Picture(52, 4)}), std::runtime_error);
    try
    {
        // Here the height is what cannot fit, as one column is narrow enough. ADD_FAILURE keeps a
        // constructor that returns normally from passing unnoticed.
        Client::MinimapTilePack(std::vector<MinimapTileEntry>{Picture(1, 4097)});
        ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Can not pack minimap tiles");
    }

    // Two pictures of 2 columns, 50 and 30 high: both in column 0, at rows 0 and 50.
    const Client::MinimapTilePack stacked(std::vector<MinimapTileEntry>{Picture(2, 50, 5, 7), Picture(2, 30)});
    ASSERT_EQ(stacked.placements.size(), 2u);
    // A placement stores the origin's position, not the corner's: the picture sits at 0, 0 and its
    // origin 5, 7 is added.
    EXPECT_EQ(stacked.placements[0].x, 5.0f);
    EXPECT_EQ(stacked.placements[0].y, 7.0f);
    EXPECT_EQ(stacked.placements[1].x, 0.0f);
    EXPECT_EQ(stacked.placements[1].y, 50.0f);

    // A run that is not level is skipped: after a 1-column picture 100 high in column 0 of
    // 128 x 128, a 2-column picture 20 high goes to columns 1 and 2.
    Client::MinimapTilePack manual;
    // The 20 rows would also fit into the 28 left in column 0, so it is the level rule, not lack
    // of room, that moves the second picture.
    manual.Pack(std::vector<MinimapTileEntry>{Picture(1, 100), Picture(2, 20)});
    EXPECT_EQ(manual.placements[1].x, 40.0f) << "columns 0 (28 free) and 1 (128 free) are not level";
    EXPECT_EQ(manual.placements[1].y, 0.0f);

    // Free rows per column. The arguments are the start, the run length, the end and the rows
    // needed, and the end pointer means nothing was found. A run of 0 matches at once, even for 99
    // rows; 3 columns do not fit in the last 2. For 2 columns and 20 rows, 10 and 50 are not level
    // but 50 and 50 are, giving index 1; 60 rows fit nowhere.
    const std::uint32_t columns[] = {10, 50, 50, 5};
    EXPECT_EQ(Client::FindMinimapColumnRun(columns, 0, columns + 4, 99), columns);
    EXPECT_EQ(Client::FindMinimapColumnRun(columns + 2, 3, columns + 4, 1), columns + 4);
    EXPECT_EQ(Client::FindMinimapColumnRun(columns, 2, columns + 4, 20), columns + 1);
    EXPECT_EQ(Client::FindMinimapColumnRun(columns, 2, columns + 4, 60), columns + 4);
}

TEST(MinimapPacking, PathsAndImageKeys)
{
    // The file name is dropped and the folders are joined with underscores, so the tiles of one
    // folder share a pack.
    EXPECT_EQ(Client::MinimapPackPath(L"a/b/c/t.tdt"), L"Minimap/a_b_c.mtp");
    // Orientations 0 to 3 are plain rotations. From 4 on the picture is mirrored and the rotation
    // runs backwards as 7 - o, so 5 gives rotation 2.
    const std::pair<int, bool> keys[] = {{0, false}, {1, false}, {2, false}, {3, false}, {3, true}, {2, true}, {1, true}, {0, true}};
    for (int o = 0; o < 8; ++o)
    {
        const auto key = Client::MinimapImageFor(o);
        EXPECT_EQ(key.rotation, keys[o].first) << o;
        EXPECT_EQ(key.mirrored, keys[o].second) << o;
    }
}

TEST_F(MinimapPackTest, PackFilesReadTheirTilesAndFollowTheDevice)
{
    const auto pack = Client::GetMinimapTilePack(L"Minimap/Art_Tiles_a.mtp", manager);
    EXPECT_EQ(pack->pack.textureFileName, L"Minimap/a.dds");
    // The record whose tile is missing keeps its place, so indices still match the file.
    ASSERT_EQ(pack->pack.placements.size(), 3u);
    EXPECT_EQ(pack->pack.placements[0].tile.Get(), a.Get());
    EXPECT_FALSE(pack->pack.placements[2].tile) << "a missing tile file leaves the placement without a tile";
    ASSERT_TRUE(pack->pack.texture);
    // System memory keeps the texture's bytes readable, which the build test needs to decode them.
    EXPECT_EQ(pack->pack.texture->GetPool(), Platform::Pool::SystemMemory);
    const auto again = Client::GetMinimapTilePack(L"Minimap/Art_Tiles_a.mtp", manager);
    EXPECT_EQ(again.Get(), pack.Get());
    const auto texture = pack->pack.texture;
    // The return value tells whether the event was handled. A change of texture quality and an
    // unlisted value are declined, while a reset is accepted and leaves the texture alone.
    EXPECT_FALSE(Client::MinimapTilePackResource::OnDeviceEvent(Resource::DeviceEvent::DependsOnTextureQuality, *pack.Get(), &device));
    EXPECT_FALSE(Client::MinimapTilePackResource::OnDeviceEvent(Resource::DeviceEvent(5), *pack.Get(), &device));
    EXPECT_TRUE(Client::MinimapTilePackResource::OnDeviceEvent(Resource::DeviceEvent::Reset, *pack.Get(), &device));
    EXPECT_EQ(pack->pack.texture, texture) << "a reset keeps the texture";
    // Losing the device drops the texture but not the placements, and the next device brings the
    // texture back. The local copy taken above does not keep the pack's own reference set.
    manager.OnDeviceDestroyed();
    EXPECT_FALSE(pack->pack.texture);
    manager.OnDeviceCreated(device);
    EXPECT_TRUE(pack->pack.texture);

    Client::MinimapTileCache cache(manager);
    // The cache derives the pack's path from the tile's folder and returns a pointer into the
    // shared pack, not a copy. That pointer depends on the pack staying loaded.
    EXPECT_EQ(cache.Find(b, 1).placement, &pack->pack.placements[1]);
    EXPECT_FALSE(cache.Find(b, 0).pack) << "no picture of that rotation";
    EXPECT_FALSE(cache.Find(Tile(L"Art/Other/x.tdt"), 0).pack) << "no pack for the folder";
}

TEST_F(MinimapPackTest, ReaderRefusesWhatRunsPastTheFile)
{
    // 68 bytes: 8 of header, one record of 32, the table length at 40 and 12 units of names from
    // 44.
    const auto good = PackFile(L"t.dds", {{L"x.tdt", 0, 1, 1, 0, 0, 0, 0}});
    const auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)); };
    // Overwrites four bytes in a copy, lowest byte first, and leaves the good file untouched for
    // the next case.
    const auto patched = [&](std::size_t at, std::uint32_t v) {
        auto b = good;
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
        return b;
    };
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // The large counts matter for 32-bit sums: 0x10000000 records of 32 bytes wrap to 0, and 44 +
    // 2 * 0x7FFFFFFF wraps to 42, so a wrapped size would look small enough. The offsets 500 and
    // 77 lie beyond the 12 units of the table. Cutting 2 bytes removes one unit that the length
    // still counts.
    const Case cases[] = {
        {"empty", {}, "File is truncated"},
        {"count past the end", patched(4, 0x10000000u), "Placement records run past the end of the file"},
        {"name table past the end", patched(40, 0x7FFFFFFFu), "Name table runs past the end of the file"},
        {"texture offset outside", patched(0, 500), "Name offset outside the name table"},
        {"tile offset outside", patched(8, 77), "Name offset outside the name table"},
        {"cut in the names", cut(good.size() - 2), "Name table runs past the end of the file"},
        {"empty texture name", PackFile(L"", {}), "The pack names no texture"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        try
        {
            Client::ReadMinimapTilePack(L"p.mtp", c.bytes, {});
            ADD_FAILURE() << "read";
        }
        catch (const Resource::Exception& e)
        {
            // Looks for the text inside the message, which leaves room for more detail around it.
            EXPECT_NE(Utility::ToNarrowString(e.Message()).find(c.message), std::string::npos) << Utility::ToNarrowString(e.Message());
        }
    }
    // The unchanged bytes must still read, which shows that the patched and cut cases fail because
    // of their change.
    EXPECT_EQ(Client::ReadMinimapTilePack(L"p.mtp", good, {}).placements.size(), 1u);
}

TEST_F(MinimapPackTest, TheBuiltPackHoldsEachPictureRectangleForRectangle)
{
    // The pack holds b in rotation 1 alone, so the third request is left out of the result without
    // failing the build.
    const std::vector<Client::MinimapTileRequest> requests = {{a, 0}, {b, 1}, {b, 0}};
    const auto built = Client::BuildMinimapTilePack(requests, device, manager);
    ASSERT_EQ(built->placements.size(), 2u) << "b has no picture in rotation 0";
    ASSERT_TRUE(built->texture);
    EXPECT_EQ(built->texture->GetFormat(), Platform::PixelFormat::Dxt1);
    std::vector<std::uint8_t> rgba(std::size_t(built->width) * built->height * 4);
    squish::DecompressImage(rgba.data(), int(built->width), int(built->height), built->texture->Image(0, 0).bytes.data(), squish::kDxt1);
    std::vector<std::uint8_t> source(sourcePixels.size());
    {
        // What the source texture holds after its own DXT1 round trip.
        const auto pack = Client::GetMinimapTilePack(L"Minimap/Art_Tiles_a.mtp", manager);
        // Comparing with the decoded texture instead of sourcePixels leaves out the loss of the
        // first encoding, so the difference measured below comes from the build.
        squish::DecompressImage(source.data(), 160, 64, pack->pack.texture->Image(0, 0).bytes.data(), squish::kDxt1);
    }
    const auto pictureAt = [&](const Client::MinimapTilePlacement& p) { return std::pair{p.Left(), p.Top()}; };
    for (const auto& placement : built->placements)
    {
        // The rectangle of a starts at 40, 16, both multiples of 4, so whole DXT1 blocks can be
        // copied. That of b starts at 118, two pixels into a block, and has to be encoded again.
        const bool aligned = placement.tile.Get() == a.Get();
        const std::int32_t sx = aligned ? 40 : 118, sy = aligned ? 16 : 32;
        const auto [dx, dy] = pictureAt(placement);
        int worst = 0;
        for (std::uint32_t y = 0; y < placement.height; ++y)
            for (std::uint32_t x = 0; x < placement.width * 40; ++x)
                for (int k = 0; k < 3; ++k)
                {
                    // The two images have different row lengths, built->width here and 160 in the
                    // source. Alpha is not compared.
                    const int got = rgba[(std::size_t(dy + std::int32_t(y)) * built->width + std::size_t(dx + std::int32_t(x))) * 4 + std::size_t(k)];
                    const int want = source[(std::size_t(sy + std::int32_t(y)) * 160 + std::size_t(sx + std::int32_t(x))) * 4 + std::size_t(k)];
                    worst = std::max(worst, std::abs(got - want));
                }
        if (aligned)
            EXPECT_EQ(worst, 0) << "on 4 x 4 blocks: copied exactly";
        else
            EXPECT_LE(worst, 48) << "re-encoded within DXT1's error";
    }
}

// Pictures are measured from the tiles' meshes through the minimap's view: 32 rows per flat cell
// diagonal, heights raising the far corner's row and the near corner's depth adding rows.
TEST_F(MinimapPackTest, EntryMetricsComeFromTheTileMeshes)
{
    // World units per pixel: the diagonal of a 250-unit cell, 353.55, comes to 40 pixels, which is
    // one column.
    EXPECT_FLOAT_EQ(Renderer::MinimapPixelScale, 8.8388357f);
    // Makes a tile and names the mesh of its pieces in order, one piece per cell, so a 2 x 1 tile
    // takes two names.
    const auto tile = [&](const wchar_t* path, std::int32_t w, std::int32_t h, std::vector<const wchar_t*> meshes) {
        auto handle = Tile(path, w, h);
        for (std::size_t i = 0; i < meshes.size(); ++i)
            handle->pieces[i].name = meshes[i];
        return handle;
    };
    struct Case
    {
        const char* what;
        Terrain::TileDataHandle tile;
        std::int32_t rotation;
        std::uint32_t columns, height;
        float originX, originY;
    };
    // A flat tile of w x h cells spans (w + h) * 20 pixels by (w + h) * 16 rows: 2 x 1 gives 60
    // pixels, rounded up to 2 columns, and 48 rows. The origin is the near corner, 20 pixels from
    // the left for 2 x 1 and 40 once turned to 1 x 2. In the last case 48 + 6.79 puts it at row
    // 55, and the part below it brings the height to 58.
    const Case cases[] = {
        {"flat 1 x 1", tile(L"Tiles/m/flat.tdt", 1, 1, {L"Tiles/flat.tgm"}), 0, 1, 32, 20, 32},
        {"no mesh read: flat", tile(L"Tiles/m/none.tdt", 1, 1, {L""}), 3, 1, 32, 20, 32},
        {"2 x 1", tile(L"Tiles/m/wide.tdt", 2, 1, {L"Tiles/flat.tgm", L"Tiles/flat.tgm"}), 0, 2, 48, 20, 48},
        {"2 x 1 turned: 1 x 2", tile(L"Tiles/m/wide2.tdt", 2, 1, {L"Tiles/flat.tgm", L"Tiles/flat.tgm"}), 1, 2, 48, 40, 48},
        // Far corner 100 units up: 282.84 + 60 projected, 38.79 pixels, row 39.
        {"raised", tile(L"Tiles/m/raised.tdt", 1, 1, {L"Tiles/raised.tgm"}), 0, 1, 39, 20, 39},
        // The lowest of one cell and the highest of the other: the near corner 50 below drops 3.39 pixels.
        {"raised and sunk", tile(L"Tiles/m/both.tdt", 2, 1, {L"Tiles/raised.tgm", L"Tiles/sunk.tgm"}), 0, 2, 58, 20, 55},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Client::MinimapTileEntry entry = Client::MakeMinimapTileEntry(c.tile, c.rotation, manager);
        EXPECT_EQ(entry.tile.Get(), c.tile.Get());
        EXPECT_EQ(entry.rotation, c.rotation);
        EXPECT_EQ(entry.width, c.columns);
        EXPECT_EQ(entry.height, c.height);
        // Exact comparison works because the expected origins are whole pixels.
        EXPECT_EQ(entry.originX, c.originX);
        EXPECT_EQ(entry.originY, c.originY);
    }
}
