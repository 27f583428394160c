// The minimap renderer: draw slots, exploring, the state file and what reading it survives, the
// tile geometry from the atlas (mirrored pictures, multi-cell tiles), the index size, the markers,
// the visibility stream through device loss, and the render states it leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "hud_test_support.h"
#include "terrain/scene/minimap_tile_pack.h"
#include "test_folder.h"
#include "ui/ingame/hud/minimap.h"

namespace
{
    using Client::Minimap;
    using Client::MinimapGrid;
    namespace fs = std::filesystem;

    // A grid of hand-placed tiles; a tile is any address, its picture the atlas entry under it.
    struct TestGrid final : MinimapGrid
    {
        // The cell count is multiplied as size_t so that it cannot wrap in 32 bits. Cells that no
        // Place call covers keep the defaults of Cell.
        TestGrid(std::uint32_t w, std::uint32_t h) : width(w), height(h), cells(std::size_t(w) * h) {}
        std::uint32_t GetWidth() const override { return width; }
        std::uint32_t GetHeight() const override { return height; }
        // Rows lie one after another, so cell (x, y) is at y * width + x. Callers must keep x and
        // y inside the grid.
        Cell GetCell(std::uint32_t x, std::uint32_t y) const override { return cells[std::size_t(y) * width + x]; }
        void Place(const void* tile, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t orientation, std::int32_t level = 0)
        {
            for (std::int32_t j = y; j < y + h; ++j)
                for (std::int32_t i = x; i < x + w; ++i)
                {
                    Cell& cell = cells[std::size_t(j) * width + std::size_t(i)];
                    cell.tile = tile;
                    cell.orientation = orientation;
                    // Each covered cell records the tile's first cell, not its own position.
                    // Place(tile, 1, 1, 2, 2, 0) gives (1,1), (2,1), (1,2) and (2,2) the origin
                    // (1,1), which lets the renderer treat them as one tile.
                    cell.originX = x, cell.originY = y;
                    cell.height = level;
                }
        }
        std::uint32_t width, height;
        std::vector<Cell> cells;
    };

    std::vector<std::uint8_t> ReadAll(const fs::path& path)
    {
        // A file that cannot be opened gives an empty vector, because the stream's iterator is at
        // its end from the start.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The values are in draw slot order, not in rows: in a 2 x 2 grid element 0 belongs to cell
    // (1,1).
    std::vector<float> ExploredOf(const Minimap& map) { return map.GetExplored(); }

    // Supplies a map with a made-up atlas and a device to draw on. A test sets atlasBuilder first
    // and then calls Ready, which runs the device callbacks; Quad and the buffer getters are of
    // use only after that. Tests of the state file need no device and work in the temporary
    // folder.
    struct MinimapRendererTest : HudTest::HudFixture
    {
        // An atlas of 128 x 64 with one picture per (tile, key) given: 1 column, 60 high, anchor
        // (10, 50), texture anchor x 50 + 40 k.
        Client::MinimapAtlasBuilder Atlas(std::vector<std::pair<const void*, std::int32_t>> pictures)
        {
            // The pictures are captured by value because the builder runs later, when Atlas has
            // returned and its argument is gone.
            return [this, pictures](const MinimapGrid&, Platform::GraphicsDevice& d) {
                auto atlas = std::make_shared<Client::MinimapAtlas>();
                atlas->pack = std::make_shared<Client::MinimapTilePack>();
                atlas->pack->width = 128;
                atlas->pack->height = 64;
                // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which this
                // lambda cannot do.
                EXPECT_EQ(d.CreateTexture(128, 64, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, atlas->pack->texture), Platform::kOk);
                // The vector gets its final size before the loop, since the entries keep pointers
                // to its elements and a later resize could move them.
                atlas->pack->placements.resize(pictures.size());
                for (std::size_t k = 0; k < pictures.size(); ++k)
                {
                    Client::MinimapTilePlacement& p = atlas->pack->placements[k];
                    p.rotation = pictures[k].second;
                    p.width = 1;
                    p.height = 60;
                    p.originX = 10.0f;
                    p.originY = 50.0f;
                    // With the anchor 10 from the left and a column 40 wide, picture 0 covers x 40
                    // to 80 of the texture and picture 1 covers 80 to 120.
                    p.x = 50.0f + 40.0f * float(k);
                    p.y = 50.0f;
                    atlas->entries[pictures[k]] = &p;
                }
                return atlas;
            };
        }
        void Ready(Minimap& map)
        {
            map.markerTexturePath = L"Art/buff.dds";
            map.OnDeviceCreated(device);
            map.OnDeviceReset(1280, 800, device);
        }
        void DrawInScene(Minimap& map)
        {
            // A failing ASSERT leaves this helper alone; the calling test runs on.
            ASSERT_EQ(device.BeginScene(), Platform::kOk);
            map.Draw({}, 0.0f, 0.0f, 1.0f, {});
            device.EndScene();
        }
        static const Client::MinimapVertex* Quad(const Minimap& map, std::uint32_t x, std::uint32_t y)
        {
            // A cell has four vertices at its draw slot times 4. Vertex 0 is the top left, vertex
            // 1 lies on the right edge and vertex 2 on the bottom edge. The pointer reaches into
            // the tile buffer, so it must not be used after the buffer is released.
            return reinterpret_cast<const Client::MinimapVertex*>(map.GetTileBuffer()->Data()) + std::size_t(map.GetDrawSlot(x, y)) * 4;
        }

        TestFolder folder;
        // Only the address matters, as the key of the tile in the grid and the atlas.
        const int tileA = 0;
    };

    TEST_F(MinimapRendererTest, DrawSlotsRunOverTheDiagonalsFromTheFarCornerAndSlotZeroStartsExplored)
    {
        Minimap map(2, 2);
        // Slots go by falling x + y, and within one diagonal the larger x comes first, so (1,0)
        // precedes (0,1).
        EXPECT_EQ(map.GetDrawSlot(1, 1), 0u);
        EXPECT_EQ(map.GetDrawSlot(1, 0), 1u);
        EXPECT_EQ(map.GetDrawSlot(0, 1), 2u);
        EXPECT_EQ(map.GetDrawSlot(0, 0), 3u);
        EXPECT_EQ(ExploredOf(map), (std::vector<float>{1, 0, 0, 0}));
        EXPECT_EQ(map.GetReveal(1, 1), 1.0f);

        Minimap wide(3, 2);
        std::vector<std::uint32_t> slots;
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 3; ++x)
                slots.push_back(wide.GetDrawSlot(x, y));
        // Listed by rows: the diagonal with sum 2 holds (2,0) in slot 1 and (1,1) in slot 2, and
        // (0,0) comes last in slot 5.
        EXPECT_EQ(slots, (std::vector<std::uint32_t>{5, 3, 1, 4, 2, 0}));

        Minimap one(1, 1);
        EXPECT_EQ(ExploredOf(one), (std::vector<float>{1}));
        Minimap none(0, 0);
        // An empty grid has no slot to mark, so the call must leave the changed flag alone.
        none.MarkExplored(0, 0);
        EXPECT_FALSE(none.HasChanged());
    }

    TEST_F(MinimapRendererTest, AMultiCellTileIsDrawnOnceAtItsOriginAndAnyOfItsCellsRevealsIt)
    {
        auto grid = std::make_shared<TestGrid>(4, 4);
        grid->Place(&tileA, 1, 1, 2, 2, 0);
        Minimap map(grid, {});
        map.atlasBuilder = Atlas({{&tileA, 0}});
        Ready(map);

        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
            {
                const Client::MinimapVertex* q = Quad(map, x, y);
                // Cells without a picture of their own still have a quad, squeezed to zero width.
                // That keeps slot times 4 valid as an index for each cell.
                const bool drawn = q[1].x != q[0].x;
                EXPECT_EQ(drawn, x == 1 && y == 1) << x << "," << y;
            }

        EXPECT_EQ(map.GetReveal(1, 1), 0.0f);
        // The marked cell is the tile's far corner, not its origin, so the reveal has to go
        // through the shared origin to reach the other three.
        map.MarkExplored(2, 2);
        EXPECT_TRUE(map.HasChanged());
        for (auto [x, y] : {std::pair{1u, 1u}, {2u, 1u}, {1u, 2u}, {2u, 2u}})
            EXPECT_EQ(map.GetReveal(x, y), 1.0f) << x << "," << y;
        EXPECT_EQ(map.GetReveal(0, 0), 0.0f);
        map.MarkExplored(99, 0);

        // The draw uploads the explored values, four per quad, once.
        DrawInScene(map);
        EXPECT_FALSE(map.HasChanged());
        const float* visibility = reinterpret_cast<const float*>(map.GetVisibilityBuffer()->Data());
        // In a 4 x 4 grid (1,1) has slot 11, so its values are floats 44 to 47, one per vertex.
        const std::uint32_t slot = map.GetDrawSlot(1, 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(visibility[slot * 4 + k], 1.0f);
        EXPECT_EQ(visibility[map.GetDrawSlot(0, 0) * 4], 0.0f);
    }

    TEST_F(MinimapRendererTest, MirroredOrientationsUseTheOppositeKeyWithTheAnchorOnTheOtherSide)
    {
        auto grid = std::make_shared<TestGrid>(2, 1);
        grid->Place(&tileA, 0, 0, 1, 1, 2);
        grid->Place(&tileA, 1, 0, 1, 1, 5);
        Minimap map(grid, {});
        // The atlas holds key 2 alone. Orientation 2 finds it directly, orientation 5 has to find
        // the same picture and mirror it.
        map.atlasBuilder = Atlas({{&tileA, 2}});
        Ready(map);

        const float s = Minimap::kPixelScale;
        const auto [px, py] = map.Project(1.0f, 0.0f, 0.0f);
        const Client::MinimapVertex* mirrored = Quad(map, 1, 0);
        // Left edge -(40 - 10), right edge 10; the u coordinates swap.
        EXPECT_FLOAT_EQ(mirrored[0].x, px - 30.0f * s);
        EXPECT_FLOAT_EQ(mirrored[1].x, px + 10.0f * s);
        // Vertex y runs against the projected y, hence the minus sign. The anchor is 50 below the
        // top of a picture 60 high, which leaves 10 below it.
        EXPECT_FLOAT_EQ(mirrored[0].y, -py - 50.0f * s);
        EXPECT_FLOAT_EQ(mirrored[2].y, -py + 10.0f * s);
        // The picture starts at texture x 50 - 10 = 40 and ends at 80. Mirrored, the left vertex
        // takes 80 and the right one 40.
        EXPECT_FLOAT_EQ(mirrored[0].u, 80.0f / 128.0f);
        EXPECT_FLOAT_EQ(mirrored[1].u, 40.0f / 128.0f);
        EXPECT_FLOAT_EQ(mirrored[0].v, 0.0f);
        EXPECT_FLOAT_EQ(mirrored[2].v, 60.0f / 64.0f);

        const auto [qx, qy] = map.Project(0.0f, 0.0f, 0.0f);
        const Client::MinimapVertex* plain = Quad(map, 0, 0);
        EXPECT_FLOAT_EQ(plain[0].x, qx - 10.0f * s);
        EXPECT_FLOAT_EQ(plain[1].x, qx + 30.0f * s);
        EXPECT_FLOAT_EQ(plain[0].u, 40.0f / 128.0f);
        EXPECT_FLOAT_EQ(plain[1].u, 80.0f / 128.0f);
        EXPECT_FLOAT_EQ(plain[0].y, -qy - 50.0f * s) << "the same picture, not mirrored";
    }

    TEST_F(MinimapRendererTest, IndicesAreSixteenBitUpTo63CellsAndMarkerFramesCutTheStrip)
    {
        // 9 x 7 is 63 cells and 8 x 8 is 64, the two sides of the switch. At six indices per cell
        // the buffers take 63 * 6 * 2 = 756 and 64 * 6 * 4 = 1536 bytes.
        for (auto [w, h, format] : {std::tuple{9u, 7u, Platform::PixelFormat::Index16}, {8u, 8u, Platform::PixelFormat::Index32}})
        {
            Minimap map(w, h);
            map.atlasBuilder = Atlas({});
            Ready(map);
            EXPECT_EQ(map.GetIndexBuffer()->GetFormat(), format) << w * h << " cells";
            EXPECT_EQ(map.GetIndexBuffer()->GetLength(), w * h * 6 * (format == Platform::PixelFormat::Index16 ? 2u : 4u));
        }

        Minimap map(1, 1);
        // The strip has five frames, each 0.2 of its width, so frame 4 starts at 0.8. Frame
        // numbers outside 0 to 4 are clamped: 9 reads as 4 and -1 as 0.
        for (auto [frame, u0] : {std::pair{0, 0.0f}, {4, 0.8f}, {9, 0.8f}, {-1, 0.0f}})
        {
            const auto quad = map.MarkerQuad({0.0f, 0.0f, 0.0f, frame});
            EXPECT_FLOAT_EQ(quad[0].u, u0) << frame;
            EXPECT_FLOAT_EQ(quad[1].u, u0 + 0.2f) << frame;
            EXPECT_FLOAT_EQ(quad[1].x - quad[0].x, 104.0f);
            EXPECT_FLOAT_EQ(quad[2].y - quad[1].y, 80.0f);
        }
    }

    TEST_F(MinimapRendererTest, DrawingSetsItsStatesAndPutsThemBackAlsoWhenItFails)
    {
        Minimap map(3, 3);
        map.atlasBuilder = Atlas({});
        Ready(map);
        // These are set by hand so that the comparison below is with the caller's values and not
        // just with the device's defaults.
        device.SetRenderState(Platform::kRsZEnable, 1);
        device.SetRenderState(Platform::kRsAlphaBlendEnable, 0);
        device.SetRenderState(Platform::kRsSrcBlend, Platform::kBlendOne);
        auto states = [&] {
            std::vector<std::uint32_t> values;
            for (std::uint32_t state : {Platform::kRsAlphaBlendEnable, Platform::kRsZEnable, Platform::kRsAlphaTestEnable, Platform::kRsAlphaFunc,
                                        Platform::kRsAlphaRef, Platform::kRsSrcBlend, Platform::kRsDestBlend, Platform::kRsBlendOp})
            {
                std::uint32_t value = 0;
                device.GetRenderState(state, value);
                values.push_back(value);
            }
            return values;
        };
        const auto before = states();
        std::vector<std::uint32_t> during;
        map.onDraw = [] {};
        device.draws.clear();
        ASSERT_EQ(device.BeginScene(), Platform::kOk);
        map.Draw({}, 0.0f, 0.0f, 1.0f, {{0.0f, 0.0f, 0.0f, 0}, {250.0f, 0.0f, 0.0f, 4}});
        EXPECT_EQ(device.draws.size(), 3u) << "the map in one draw, then one per marker";
        EXPECT_EQ(states(), before);

        // A failing draw leaves the same states behind.
        void* data = nullptr;
        // Holding the index buffer locked is what makes the next Draw throw. It is unlocked again
        // before the scene ends.
        ASSERT_EQ(map.GetIndexBuffer()->Lock(0, 0, &data, 0), Platform::kOk);
        map.MarkExplored(0, 0);
        EXPECT_THROW(map.Draw({}, 0.0f, 0.0f, 1.0f, {}), std::runtime_error);
        map.GetIndexBuffer()->Unlock();
        EXPECT_EQ(states(), before);
        device.EndScene();
    }

    TEST_F(MinimapRendererTest, ExploredTilesOutliveDeviceLossAndAComingBack)
    {
        Minimap map(2, 2);
        map.atlasBuilder = Atlas({});
        Ready(map);
        map.MarkExplored(0, 0);
        DrawInScene(map);
        map.OnDeviceLost();
        EXPECT_EQ(map.GetVisibilityBuffer(), nullptr);
        // The reset creates an empty stream, so the map must count as changed although nothing new
        // was explored; otherwise the next draw would skip the upload.
        map.OnDeviceReset(1280, 800, device);
        EXPECT_TRUE(map.HasChanged()) << "the new stream is filled at the next draw";
        DrawInScene(map);
        const float* visibility = reinterpret_cast<const float*>(map.GetVisibilityBuffer()->Data());
        // Cell (0,0) has slot 3, so this is float 15, the last one of the stream.
        EXPECT_EQ(visibility[map.GetDrawSlot(0, 0) * 4 + 3], 1.0f);
        EXPECT_EQ(visibility[map.GetDrawSlot(1, 1) * 4], 1.0f);
        EXPECT_EQ(visibility[map.GetDrawSlot(1, 0) * 4], 0.0f);

        map.OnDeviceDestroyed();
        EXPECT_FALSE(map.HasDeviceObjects());
        map.Draw({}, 0.0f, 0.0f, 1.0f, {});
        // Two draws in a scene came before, and the one without a device is still counted as the
        // third.
        EXPECT_EQ(map.draws, 3u) << "without a device only the call is kept";
        Ready(map);
        EXPECT_TRUE(map.HasDeviceObjects());
    }

    TEST_F(MinimapRendererTest, StateFileKeepsOneBitPerSlotPerArea)
    {
        const fs::path first = folder.Path() / "My Games" / "Kestrune" / "Minimap" / "first";
        const fs::path other = folder.Path() / "My Games" / "Kestrune" / "Minimap" / "other";
        fs::create_directories(other.parent_path());
        WriteAll(other, {0xAB});
        {
            // The block ends the map's life before the file is read, as its destructor writes the
            // state.
            Minimap map(10, 10, first.wstring());
            for (auto [x, y] : {std::pair{0u, 0u}, {9u, 0u}, {3u, 4u}})
                map.MarkExplored(x, y);
        }
        const auto bytes = ReadAll(first);
        // One hundred cells need 100 bits, which is 12.5 bytes, rounded up to 13.
        ASSERT_EQ(bytes.size(), 13u);
        Minimap again(10, 10, first.wstring());
        for (std::uint32_t y = 0; y < 10; ++y)
            for (std::uint32_t x = 0; x < 10; ++x)
            {
                // The first three cells were marked; (9,9) is slot 0, which starts explored.
                const bool expected = (x == 0 && y == 0) || (x == 9 && y == 0) || (x == 3 && y == 4) || (x == 9 && y == 9);
                EXPECT_EQ(again.GetReveal(x, y), expected ? 1.0f : 0.0f) << x << "," << y;
            }
        EXPECT_TRUE(again.HasChanged()) << "a whole file is uploaded";
        EXPECT_EQ(ReadAll(other), (std::vector<std::uint8_t>{0xAB})) << "another area's file is untouched";
        EXPECT_FALSE(fs::exists(first.string() + ".tmp"));
    }

    TEST_F(MinimapRendererTest, StateFilesThatAreShortLongOrNotFilesReadSafely)
    {
        const fs::path path = folder.Path() / "state";
        // Short: the bits it holds apply, and set bits never clear the start slot.
        WriteAll(path, {0x06});
        {
            Minimap map(4, 4, path.wstring());
            // 0x06 has bits 1 and 2 set, counted from the lowest, so slots 1 and 2 are explored.
            // Bit 0 is clear, yet slot 0 stays at 1. Sixteen cells would need two bytes, and such
            // a short file does not mark the map as changed.
            EXPECT_EQ(ExploredOf(map), (std::vector<float>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
            EXPECT_FALSE(map.HasChanged());
        }
        // Long: only the grid's bytes are read; the file is rewritten at its own length.
        WriteAll(path, std::vector<std::uint8_t>(100, 0xFF));
        {
            // Four cells fit in one byte, so 99 of the 100 bytes are ignored. The destructor at
            // the end of the block then writes a file of one byte.
            Minimap map(2, 2, path.wstring());
            EXPECT_EQ(ExploredOf(map), (std::vector<float>{1, 1, 1, 1}));
        }
        EXPECT_EQ(ReadAll(path).size(), 1u);

        // A FIFO, a directory: read as missing without waiting.
        const fs::path fifo = folder.Path() / "fifo";
        // Opening a FIFO for reading normally waits for a writer, and there is none here, so a
        // plain open would hang the test.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_EQ(ExploredOf(Minimap(2, 1, fifo.wstring())), (std::vector<float>{1, 0}));
        const fs::path directory = folder.Path() / "directory";
        fs::create_directories(directory);
        {
            Minimap map(2, 1, directory.wstring());
            EXPECT_EQ(ExploredOf(map), (std::vector<float>{1, 0}));
            EXPECT_FALSE(map.Save()) << "a directory is not replaced";
        }
        EXPECT_TRUE(fs::is_directory(directory));

        // A link at the path is replaced, not followed.
        const fs::path target = folder.Path() / "target";
        WriteAll(target, {0x00, 0x00});
        const fs::path link = folder.Path() / "link";
        fs::create_symlink(target, link);
        {
            Minimap map(2, 1, link.wstring());
        }
        EXPECT_EQ(ReadAll(target), (std::vector<std::uint8_t>{0x00, 0x00}));
        EXPECT_FALSE(fs::is_symlink(link));
        // Two cells take one byte, and only slot 0 is explored, which gives 0x01. The target keeps
        // its two zero bytes, so the write did not pass through the link.
        EXPECT_EQ(ReadAll(link), (std::vector<std::uint8_t>{0x01}));

        // A folder that cannot be written: nothing is written and nothing breaks.
        const fs::path locked = folder.Path() / "locked";
        fs::create_directories(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        // A user such as root can write in spite of the permission bits. The check is skipped
        // then, because Save would succeed.
        if (::access(locked.c_str(), W_OK) != 0)
        {
            Minimap map(2, 1, (locked / "state").wstring());
            EXPECT_FALSE(map.Save());
        }
        fs::permissions(locked, fs::perms::owner_all);
        // Save and the destructor have both run by now in the locked case, and neither may leave
        // its temporary file behind.
        EXPECT_FALSE(fs::exists(locked / "state.tmp"));
    }
}
