/*
 * Writes small DDS and PNG files into a fresh folder, loads them through the texture loaders on a
 * null device, and checks sizes, level counts and pixels. The first tests cover the loaders:
 * skipped levels, made levels, refused files. Later ones follow a texture resource through its
 * manager, where the order of device events decides when its texture exists, and through the table
 * of replacement names. The last compares textures made from kept PNG decodings with freshly
 * decoded ones. Texture quality, the keeping of PNGs and the replacement table belong to the
 * process, so they are put back after use.
 */
#include "dds_writer.h"
#include "platform/device/null_device.h"
#include "file/file_exceptions.h"
#include "renderer/call_wrappers.h"
#include "renderer/d3d_error.h"
#include "resource/replaced_names.h"
#include "renderer/texture_resource.h"
#include "test_folder.h"
#include "textures/kept_pngs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include <squish.h>

using namespace Resource;
using Platform::PixelFormat;

namespace
{
    class TextureLoadingTest : public testing::Test
    {
    protected:
        // Both settings outlive a test, so they are put back here; this also runs when a fatal
        // check has ended the test early.
        void TearDown() override
        {
            SetTextureQuality(0);
            Fixtures::KeepDecodedPngs(false);
        }

        std::wstring Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
        {
            const std::filesystem::path path = folder.Path() / name;
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete before its path is returned.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            return path.wstring();
        }

        // Reads the first pixel of a level, lowest byte first: the bytes 10 00 00 FF give
        // 0xFF000010. This holds for formats of four bytes a pixel, so the compressed textures
        // below are decoded instead.
        std::uint32_t PixelAt(const Platform::BaseTexture& texture, std::uint32_t face, std::uint32_t level)
        {
            const auto& bytes = texture.Image(face, level).bytes;
            return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
        }

        // Declared before the device, so the folder is removed after the device is gone.
        TestFolder folder;
        Platform::NullDevice device{{8, 8, PixelFormat::X8R8G8B8, true}};
    };
}

TEST_F(TextureLoadingTest, TextureQualitySkipsTopMipLevels)
{
    // Level n of this chain has the base colour plus n, so the top pixel tells which level became
    // the first. The sizes are 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    const std::wstring path = Write("chain.dds", DdsWriter::Chain(16, 8, 5, 0xFF000010u));
    struct Case
    {
        int quality;
        std::uint32_t width, levels, topColour;
    };
    // Quality 2 skips two levels: the width is 16 >> 2 = 4, 5 - 2 = 3 levels remain, and the
    // colour ends in 12. Quality 34 is 32 + 2 and has to act like 2. Quality 9 asks for more than
    // the chain has and stops at its last level, whose colour ends in 14.
    const Case cases[] = {{0, 16, 5, 0xFF000010u}, {2, 4, 3, 0xFF000012u}, {34, 4, 3, 0xFF000012u}, {9, 1, 1, 0xFF000014u}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.quality);
        SetTextureQuality(c.quality);
        const auto texture = LoadTexture2DForQuality(device, path);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->GetWidth(), c.width);
        EXPECT_EQ(texture->GetLevelCount(), c.levels);
        EXPECT_EQ(PixelAt(*texture, 0, 0), c.topColour);
    }
    // The plain loader never skips.
    SetTextureQuality(2);
    EXPECT_EQ(LoadTexture2D(device, path)->GetWidth(), 16u);
    EXPECT_EQ(LoadTexture2D(device, L""), nullptr) << "an empty name loads nothing";
}

TEST_F(TextureLoadingTest, CubeAndVolumeTextures)
{
    // Six faces of three levels. The face number is added in the second byte of the colour and the
    // level in the lowest, so a mixed-up face or level shows in the pixel.
    const auto cube = LoadCubeTexture(device, Write("cube.dds", DdsWriter::Chain(4, 4, 3, 0xFF000000u, 6)));
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->GetLevelCount(), 3u);
    EXPECT_EQ(PixelAt(*cube, 5, 2), 0xFF000502u) << "face 5, level 2";
    const auto volume = LoadVolumeTexture(device, Write("volume.dds", DdsWriter::Chain(4, 4, 2, 0xFF000000u, 1, 4)));
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->GetDepth(), 4u);
    // Depth halves along with width and height, so level 1 is 2 x 2 x 2 pixels of four bytes.
    EXPECT_EQ(volume->Image(0, 1).bytes.size(), 2u * 2u * 2u * 4u);
    EXPECT_EQ(PixelAt(*volume, 0, 1), 0xFF000001u);
}

TEST_F(TextureLoadingTest, PngFilesGetAWholeChain)
{
    Platform::Image image;
    image.width = 4;
    image.height = 2;
    // With one colour throughout, averaging gives that colour again, so the last level must match
    // the first exactly. The levels are 4 x 2, 2 x 1 and 1 x 1.
    image.pixels.assign(8, 0xFF204080u);
    const std::filesystem::path path = folder.Path() / "image.png";
    ASSERT_TRUE(Platform::SavePng(path.string(), image));
    const auto texture = LoadTexture2D(device, path.wstring());
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(PixelAt(*texture, 0, 0), 0xFF204080u);
    EXPECT_EQ(PixelAt(*texture, 0, 2), 0xFF204080u);
}

// Each smaller level of a PNG is the rounded mean of 2 x 2 blocks of the level above; a level of
// odd size drops its last row or column, and a side of one pixel averages with itself.
TEST_F(TextureLoadingTest, PngLevelsAreBoxFilteredAtEverySize)
{
    struct Case
    {
        std::uint32_t width, height;
    };
    // The sizes cover odd sides and sides of one pixel. 5 x 3 goes to 2 x 1 and then 1 x 1, while
    // 6 x 1 passes through 3 x 1.
    for (const Case c : {Case{5, 3}, Case{1, 4}, Case{6, 1}, Case{7, 7}})
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Platform::Image image;
        image.width = c.width;
        image.height = c.height;
        // Channels that differ across every block, with sums that round both ways.
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x)
                image.pixels.push_back(0xFF000000u | (x * 37 + y * 11) << 16 | (x * 5 + y * 29 + 1) << 8 | (x * y * 13 + 3));
        const std::filesystem::path path = folder.Path() / "levels.png";
        ASSERT_TRUE(Platform::SavePng(path.string(), image));
        const auto texture = LoadTexture2D(device, path.wstring());
        ASSERT_TRUE(texture);

        // The reference picture, which starts as the source pixels. After a level has matched, its
        // expected pixels become the source of the next one.
        std::vector<std::uint32_t> above = image.pixels;
        std::uint32_t aboveWidth = c.width, aboveHeight = c.height;
        for (std::uint32_t level = 0; level < texture->GetLevelCount(); ++level)
        {
            const auto& mip = texture->Image(0, level);
            // Level 0 has to be the picture itself; the smaller levels replace this copy with
            // averages.
            std::vector<std::uint32_t> expected = above;
            if (level > 0)
            {
                expected.clear();
                for (std::uint32_t y = 0; y < mip.height; ++y)
                    for (std::uint32_t x = 0; x < mip.width; ++x)
                    {
                        // For a width of 5 the two pixels below read columns 0, 1 and 2, 3, and
                        // column 4 is left out. For a width of 1 the minimum turns column 1 into
                        // 0, so the single column is counted twice and the divisor can stay 4.
                        const std::uint32_t xs[2] = {2 * x, std::min(2 * x + 1, aboveWidth - 1)};
                        const std::uint32_t ys[2] = {2 * y, std::min(2 * y + 1, aboveHeight - 1)};
                        std::uint32_t pixel = 0;
                        // Each channel is summed on its own, so that no carry runs into the next
                        // one.
                        for (int shift = 0; shift < 32; shift += 8)
                        {
                            unsigned sum = 0;
                            for (std::uint32_t sy : ys)
                                for (std::uint32_t sx : xs)
                                    sum += (above[sy * aboveWidth + sx] >> shift) & 0xFF;
                            // Adding 2 before the division rounds to the nearest value, with
                            // halves going up: a sum of 9 gives 11 / 4 = 2 and a sum of 10 gives
                            // 12 / 4 = 3. The largest sum, 1020, gives 255, so the result fits its
                            // byte.
                            pixel |= ((sum + 2) / 4) << shift;
                        }
                        expected.push_back(pixel);
                    }
            }
            // Also shows that the rows are stored without padding, which the plain index i * 4
            // below relies on.
            ASSERT_EQ(mip.bytes.size(), expected.size() * 4) << "level " << level;
            for (std::size_t i = 0; i < expected.size(); ++i)
            {
                const std::uint8_t* p = mip.bytes.data() + i * 4;
                ASSERT_EQ(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24, expected[i])
                    << "level " << level << ", pixel " << i;
            }
            above = expected;
            aboveWidth = mip.width;
            aboveHeight = mip.height;
        }
        // Holds the size of the last level after the loop, so a chain that stops early fails here.
        EXPECT_EQ(aboveWidth * aboveHeight, 1u) << "the chain ends at one pixel";
    }
}

// A DDS of one level gets a whole chain as the loaders make it, box filtered, compressed ones
// through their decoded pixels; the as-stored loader keeps the file's one level.
TEST_F(TextureLoadingTest, DdsFilesWithoutMipLevelsGetAWholeChain)
{
    // 4 x 2, columns alternating between two colours: every smaller level is their average.
    std::vector<std::uint8_t> plain = DdsWriter::Header(PixelFormat::A8R8G8B8, 4, 2, 1);
    // Four pixels make a row, so an odd i is an odd column. Every 2 x 2 block then holds two
    // pixels of either colour, and the mean is exact: 20 and 40 give 30, 40 and 60 give 50, 60 and
    // 80 give 70, which makes 0xFF305070.
    for (int i = 0; i < 8; ++i)
    {
        const std::uint32_t colour = i % 2 ? 0xFF204060u : 0xFF406080u;
        // Writes the colour lowest byte first, the order in which PixelAt reads it back.
        for (int b = 0; b < 4; ++b)
            plain.push_back(std::uint8_t(colour >> (8 * b)));
    }
    const std::wstring plainPath = Write("one-level.dds", plain);
    const auto texture = LoadTexture2D(device, plainPath);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(PixelAt(*texture, 0, 1), 0xFF305070u);
    EXPECT_EQ(PixelAt(*texture, 0, 2), 0xFF305070u);
    SetTextureQuality(2);
    EXPECT_EQ(LoadTexture2DForQuality(device, plainPath)->GetLevelCount(), 3u) << "nothing to skip in one level";

    // 8 x 8 DXT1 of solid red (5:6:5 0xF800): each level's blocks decode to red again.
    std::vector<std::uint8_t> dxt = DdsWriter::Header(PixelFormat::Dxt1, 8, 8, 1);
    // DXT1 takes 8 bytes for 4 x 4 pixels, so 8 x 8 needs four blocks. Each has the colour 0xF800
    // twice, low byte first, and then zero indices, which pick the first colour for all 16 pixels.
    for (int block = 0; block < 4; ++block)
        dxt.insert(dxt.end(), {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    const auto compressed = LoadTexture2D(device, Write("one-level-dxt.dds", dxt));
    ASSERT_TRUE(compressed);
    ASSERT_EQ(compressed->GetLevelCount(), 4u);
    for (std::uint32_t level = 1; level < 4; ++level)
    {
        const auto& bytes = compressed->Image(0, level).bytes;
        // The levels of 4 x 4, 2 x 2 and 1 x 1 pixels each take one whole block, so one decoding
        // buffer serves them all.
        ASSERT_EQ(bytes.size(), 8u);
        std::uint8_t rgba[16 * 4];
        squish::DecompressImage(rgba, 4, 4, bytes.data(), squish::kDxt1);
        // squish writes its pixels as red, green, blue, alpha. The top left pixel is the one
        // checked because it is part of the picture even in the 1 x 1 level.
        EXPECT_EQ(rgba[0], 0xFF) << "level " << level;
        EXPECT_EQ(rgba[1], 0x00);
        EXPECT_EQ(rgba[2], 0x00);
    }

    // The same file got three levels from LoadTexture2D above, so the difference comes from the
    // loader and not from the file.
    const auto stored = Renderer::CreateTextureFromFile(plainPath, device, Platform::Pool::Managed, false);
    EXPECT_EQ(stored->GetLevelCount(), 1u);
}

// Each file is damaged in its own way, and the loader has to refuse them all with the same error,
// carrying the path that was asked for.
TEST_F(TextureLoadingTest, HostileFilesGiveTheLoadersError)
{
    std::vector<std::uint8_t> truncated = DdsWriter::Chain(16, 16, 1, 0);
    truncated.resize(truncated.size() - 1);
    std::vector<std::uint8_t> pastTheFile = DdsWriter::Chain(16, 16, 2, 0);
    // The level count lies at offset 28, behind the four magic bytes and six fields of four bytes.
    // Five levels are possible for 16 x 16, so only the length of the file gives this one away.
    DdsWriter::Put32(pastTheFile, 28, 5);  // claims five levels, holds two
    std::vector<std::uint8_t> tooLong = DdsWriter::Chain(4, 4, 3, 0);
    DdsWriter::Put32(tooLong, 28, 9);  // longer than a 4 x 4 chain can be
    // A header without pixels. The size it claims, 0x7FFFFFFF squared times four bytes, would wrap
    // to 4 if it were worked out in 32 bits.
    std::vector<std::uint8_t> absurd = DdsWriter::Header(PixelFormat::A8R8G8B8, 0x7FFFFFFF, 0x7FFFFFFF, 1);
    std::vector<std::uint8_t> header = DdsWriter::Chain(4, 4, 1, 0);
    // Ends inside the header, which takes 128 bytes together with the magic.
    header.resize(60);
    // A valid PNG signature and the start of an IHDR chunk that announces 13 bytes but has three.
    std::vector<std::uint8_t> badPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3};
    const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
        {"truncated.dds", truncated}, {"past.dds", pastTheFile}, {"long.dds", tooLong}, {"absurd.dds", absurd},
        {"header.dds", header},       {"bad.png", badPng},       {"text.dds", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const auto& [name, bytes] : files)
    {
        SCOPED_TRACE(name);
        const std::wstring path = Write(name, bytes);
        try
        {
            LoadTexture2DForQuality(device, path);
            // Reached only when no error was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "loaded";
        }
        catch (const D3DError& error)
        {
            EXPECT_EQ(error.Name(), path);
            // The place named in the message is part of what is checked, so changing that text in
            // the loader breaks this test. The cube loader below has its own number, 79.
            EXPECT_NE(error.Message().find(L"In source code file: Resource\\TextureResource at line 37,\n"), std::wstring::npos);
            EXPECT_NE(error.Message().find(L"Error: D3DXERR_INVALIDDATA"), std::wstring::npos);
        }
    }
    try
    {
        LoadCubeTexture(device, Write("flat.dds", DdsWriter::Chain(4, 4, 1, 0)));
        ADD_FAILURE() << "a flat texture loaded as a cube";
    }
    catch (const D3DError& error)
    {
        EXPECT_NE(error.Message().find(L"at line 79,"), std::wstring::npos);
    }
}

// Walks one resource through the device events by hand. The quality is read when the file is
// loaded, so the new setting takes effect through ReloadAll: the width goes from 8 to 4.
TEST_F(TextureLoadingTest, TextureResourcesFollowTheDeviceAndReloadForQuality)
{
    const std::wstring path = Write("resource.dds", DdsWriter::Chain(8, 8, 4, 0xFF000000u));
    DeviceResourceManager manager;
    // The test owns this resource: the manager is told of it here, and at the end it is removed
    // from the manager before it is deleted, so the manager keeps no pointer to freed memory.
    auto* texture = new TextureResource(manager, path);
    manager.AddTexture(*texture);
    EXPECT_EQ(texture->GetTexture(), nullptr) << "no device yet";
    manager.OnDeviceCreated(device);
    ASSERT_TRUE(texture->GetTexture());
    EXPECT_EQ(texture->GetTexture()->GetWidth(), 8u);
    manager.OnDeviceReset(device);
    SetTextureQuality(1);
    manager.ReloadAll();
    ASSERT_TRUE(texture->GetTexture());
    EXPECT_EQ(texture->GetTexture()->GetWidth(), 4u) << "recreated from its file";
    manager.OnDeviceLost();
    manager.OnDeviceDestroyed();
    EXPECT_EQ(texture->GetTexture(), nullptr);
    manager.Remove(*texture);
    delete texture;
}

namespace
{
    // Leaves the process-wide replacement table as it found it.
    struct ReplacementTable
    {
        ReplacementTable() { SetReplacementTableActive(true); }
        // Clears the recorded names first and then turns the table off, so a later test that turns
        // it on does not find them.
        ~ReplacementTable()
        {
            for (const auto& name : names)
                SetReplacedName(name, L"");
            SetReplacementTableActive(false);
        }
        // Tests add names through this method, because a name set directly would not be recorded
        // and would stay in the table.
        void Replace(const std::wstring& oldPath, const std::wstring& newPath)
        {
            SetReplacedName(oldPath, newPath);
            names.push_back(oldPath);
        }
        std::vector<std::wstring> names;
    };
}

TEST_F(TextureLoadingTest, GetOrLoadSharesTexturesAndBringsThemToTheDeviceState)
{
    const std::wstring path = Write("shared.dds", DdsWriter::Chain(8, 8, 1, 0xFF000000u));
    DeviceResourceManager manager;
    // The manager has seen both events before the first load, so a texture loaded now has to catch
    // up with them at once. That is why it lands in group 2.
    manager.OnDeviceCreated(device);
    manager.OnDeviceReset(device);
    {
        auto first = Handle<TextureResource>::Load(path, manager);
        auto second = Handle<TextureResource>::Load(path, manager);
        ASSERT_TRUE(first);
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_EQ(first->ReferenceCount(), 2);
        ASSERT_TRUE(first->GetTexture()) << "loaded at once on a reset device";
        EXPECT_EQ(manager.GroupOf(*first), 2);
    }
    // A manager that does not follow the device cannot hold textures.
    Manager plain;
    EXPECT_THROW(Handle<TextureResource>::Load(path, plain), Exception);
    manager.CollectGarbage(0);
    manager.OnDeviceLost();
    manager.OnDeviceDestroyed();
}

// Goes through three states in turn: table inactive, table active without a matching name, and
// table active with one. The first two end in FileNotFound, the third in the texture of the
// replacement file.
TEST_F(TextureLoadingTest, AMissingTextureIsReplacedOnlyWhenTheTableNamesAReplacement)
{
    const std::wstring missing = (folder.Path() / "gone.dds").wstring();
    const std::wstring alsoMissing = (folder.Path() / "lost.dds").wstring();
    const std::wstring present = Write("present.dds", DdsWriter::Chain(4, 4, 1, 0xFF112233u));
    DeviceResourceManager manager;
    manager.OnDeviceCreated(device);

    // Table inactive: the missing file's error passes on and nothing stays behind.
    EXPECT_THROW(Handle<TextureResource>::Load(missing, manager), File::FileNotFound);
    // The failed load must leave no entry under the name and no member in the group. Otherwise a
    // later request could find a resource that has no texture.
    EXPECT_EQ(manager.Find(missing), nullptr);
    EXPECT_EQ(manager.GroupSize(1), 0u);
    EXPECT_FALSE(TextureResource::LoadReplacement(missing, manager).first);
    {
        // Declared before the handles in this block, so they are released first and the table is
        // cleared after them.
        ReplacementTable table;
        EXPECT_FALSE(TextureResource::LoadReplacement(missing, manager).first) << "active, but no replacement named";
        EXPECT_THROW(Handle<TextureResource>::Load(missing, manager), File::FileNotFound);
        table.Replace(missing, present);
        table.Replace(alsoMissing, present);
        // LoadReplacement returns a flag and the resource. The flag is checked first, since the
        // resource is of use only when a replacement was found.
        auto [replaced, resource] = TextureResource::LoadReplacement(missing, manager);
        ASSERT_TRUE(replaced);
        EXPECT_EQ(resource->FileName(), present);

        auto texture = Handle<TextureResource>::Load(missing, manager);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->FileName(), present) << "cached under the replacement's name";
        ASSERT_TRUE(texture->GetTexture());
        EXPECT_EQ(PixelAt(*texture->GetTexture(), 0, 0), 0xFF112233u);
        // No entry exists under the missing name even after the load succeeded. The replacement's
        // path is the one key, and this is how the second missing name arrives at the same
        // texture.
        EXPECT_EQ(manager.Find(missing), nullptr);
        auto other = Handle<TextureResource>::Load(alsoMissing, manager);
        EXPECT_EQ(other.Get(), texture.Get()) << "two missing names with one replacement share it";
    }
    manager.CollectGarbage(0);
    manager.OnDeviceDestroyed();
}

TEST_F(TextureLoadingTest, CreateTextureFromFileKeepsTheFilesLevelsAndThePool)
{
    // Three levels where 8 x 8 has room for four, so a loader that completed the chain would be
    // noticed.
    const std::wstring chain = Write("chain3.dds", DdsWriter::Chain(8, 8, 3, 0xFF000000u));
    auto texture = Renderer::CreateTextureFromFile(chain, device, Platform::Pool::SystemMemory, true);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(texture->GetPool(), Platform::Pool::SystemMemory);

    Platform::Image image;
    image.width = 4;
    image.height = 2;
    image.pixels.assign(8, 0xFF00FF00u);
    const std::filesystem::path png = folder.Path() / "one.png";
    ASSERT_TRUE(Platform::SavePng(png.string(), image));
    // A 4 x 2 PNG gets three levels from LoadTexture2D, but one here.
    texture = Renderer::CreateTextureFromFile(png.wstring(), device, Platform::Pool::Managed, false);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetLevelCount(), 1u) << "no levels are made for a file that has one";
    EXPECT_EQ(PixelAt(*texture, 0, 0), 0xFF00FF00u);

    try
    {
        Renderer::CreateTextureFromFile(Write("junk.dds", {'D', 'D', 'S', ' ', 1, 2}), device, Platform::Pool::Managed, false);
        ADD_FAILURE() << "no error";
    }
    catch (const std::runtime_error& error)
    {
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(std::string(error.what()).rfind("Unable to create texture. D3DXERR_INVALIDDATA ", 0), 0u) << error.what();
    }
    // A missing file has its own exception type, which lets callers tell it from a file with bad
    // data.
    EXPECT_THROW(Renderer::CreateTextureFromFile((folder.Path() / "none.dds").wstring(), device, Platform::Pool::Managed, false),
                 File::FileNotFound);
}

// A kept PNG gives, for the same bytes, the texture its decoding gives: every level's pixels and
// versions, a chain after a single level was kept, never the pixels of other bytes, and never what
// another texture of the same bytes was written; a file libpng refuses is refused every time.
TEST_F(TextureLoadingTest, KeptPngsGiveWhatDecodingGives)
{
    // Makes a 6 x 5 picture and returns the bytes of its file. The chosen pixel gets blue 0xAA, a
    // value the others cannot have, since i * 3 ends at 87.
    auto png = [this](const std::string& name, std::uint32_t changed) {
        Platform::Image image;
        image.width = 6;
        image.height = 5;
        for (std::uint32_t i = 0; i < 30; ++i)
            image.pixels.push_back(0xFF000000u | (i * 37) << 16 | (i * 11 + 5) << 8 | (i == changed ? 0xAAu : i * 3));
        const std::filesystem::path path = folder.Path() / name;
        // A check that is not fatal, because the fatal ones need a function without a return
        // value. For the same reason the callers of the next lambda test the texture it returns.
        EXPECT_TRUE(Platform::SavePng(path.string(), image));
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    // Two pictures of the same size, one pixel apart.
    const std::vector<std::uint8_t> a = png("a.png", 29), b = png("b.png", 28);
    auto load = [this](const std::vector<std::uint8_t>& bytes, bool chain) {
        std::shared_ptr<Platform::Texture> texture;
        const Platform::HResult result = chain ? CreateTextureFromMemory(device, bytes, 0, texture)
                                               : CreateTextureFromMemoryAsStored(device, bytes, Platform::Pool::Managed, texture);
        EXPECT_EQ(result, Platform::kOk);
        return texture;
    };
    auto expectSame = [](const Platform::Texture& made, const Platform::Texture& decoded) {
        // Fatal for this lambda alone: it returns before the loop could read a level that one of
        // the textures lacks.
        ASSERT_EQ(made.GetLevelCount(), decoded.GetLevelCount());
        EXPECT_EQ(made.Version(), decoded.Version());
        for (std::uint32_t level = 0; level < made.GetLevelCount(); ++level)
        {
            EXPECT_TRUE(std::ranges::equal(made.Image(0, level).bytes, decoded.Image(0, level).bytes)) << "level " << level;
            EXPECT_EQ(made.Image(0, level).version, decoded.Image(0, level).version) << "level " << level;
        }
    };
    // Loaded before keeping is switched on, so these come from real decoding and serve as the
    // reference for the rest of the test.
    const auto decodedA = load(a, true), decodedB = load(b, true), storedA = load(a, false);
    ASSERT_TRUE(decodedA && decodedB && storedA);
    // Compares level 0 on purpose. Both changed pixels lie in the fifth row, which the halving of
    // an odd height drops, so the smaller levels of the two are equal.
    ASSERT_FALSE(std::ranges::equal(decodedA->Image(0, 0).bytes, decodedB->Image(0, 0).bytes));

    Fixtures::KeepDecodedPngs(true);
    struct Case
    {
        const std::vector<std::uint8_t>* bytes;
        bool chain;
        const Platform::Texture* decoded;
    };
    // The order matters. The stored load of a comes first, so the chain after it cannot make do
    // with the one level kept; the repeat asks for what is kept by then. After b, the stored load
    // of a must again give one level, although a whole chain of it has been made.
    for (const Case& c : {Case{&a, false, storedA.get()}, Case{&a, true, decodedA.get()}, Case{&a, true, decodedA.get()},
                          Case{&b, true, decodedB.get()}, Case{&a, false, storedA.get()}, Case{&b, true, decodedB.get()}})
    {
        SCOPED_TRACE(testing::Message() << (c.bytes == &a ? "a" : "b") << (c.chain ? ", chain" : ", stored"));
        const auto texture = load(*c.bytes, c.chain);
        ASSERT_TRUE(texture);
        expectSame(*texture, *c.decoded);
    }
    // Textures of the same bytes read the kept levels in place; one written through its locks reads
    // what was written, and leaves the others, and those made after it, as decoded.
    const auto written = load(a, true), unwritten = load(a, true);
    ASSERT_TRUE(written && unwritten);
    // Equal addresses show that neither texture has a copy of its own yet. as_const keeps these
    // reads from counting as access for writing.
    EXPECT_EQ(std::as_const(*written).Image(0, 0).bytes.data(), std::as_const(*unwritten).Image(0, 0).bytes.data()) << "shared";
    for (std::uint32_t level = 0; level < written->GetLevelCount(); ++level)
    {
        Platform::LockedRect rect;
        ASSERT_EQ(written->LockRect(level, rect, nullptr, 0), Platform::kOk);
        // Fills the level in one go by its byte count, which fits because its rows follow each
        // other without gaps.
        std::memset(rect.bits, 0x5A, written->Image(0, level).bytes.size());
        ASSERT_EQ(written->UnlockRect(level), Platform::kOk);
        EXPECT_TRUE(std::ranges::all_of(std::as_const(*written).Image(0, level).bytes, [](std::uint8_t b) { return b == 0x5A; }))
            << "level " << level;
    }
    // The texture made before the writing and the one made after it both have to match the
    // decoding, versions included. The first would fail if the write had reached shared pixels,
    // the second if it had reached the kept ones.
    expectSame(*unwritten, *decodedA);
    const auto later = load(a, true);
    ASSERT_TRUE(later);
    expectSame(*later, *decodedA);

    // The closing chunk of a PNG takes 12 bytes, so a cut of 20 reaches into the chunk before it.
    const std::vector<std::uint8_t> cut(a.begin(), a.end() - 20);
    // The second attempt shows that the first refusal left nothing behind that could be handed out
    // as a picture.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::shared_ptr<Platform::Texture> texture;
        EXPECT_EQ(CreateTextureFromMemory(device, cut, 0, texture), Platform::kInvalidData) << attempt;
        EXPECT_FALSE(texture);
    }
}
