// Conformance of the GL device on Mesa's software rasteriser, headless: large solid quads drawn
// through each path, read back and compared per channel with a small tolerance.

#include "gl_test_support.h"
#include "golden_image.h"

#include "platform/device/line.h"
#include "platform/device/null_device.h"
#include "platform/device/sprite.h"
#include "platform/shader/effect.h"
#include "platform/shader/shader_compiler.h"
#include "platform/window/sdl/window_backend.h"
#include "shader_sources.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <cstring>

using namespace Platform;
using namespace GlTest;

TEST_F(GlDeviceTest, ClearAndReadBack)
{
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer | kClearStencil, 0xFF336699, 1.0f, 0), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    ASSERT_EQ(image.width, kSize);
    // Opposite corners are read, so a clear that reached just part of the target would be noticed.
    EXPECT_COLOUR(image.At(0, 0), 0xFF336699u);
    EXPECT_COLOUR(image.At(kSize - 1, kSize - 1), 0xFF336699u);
}

TEST_F(GlDeviceTest, PreTransformedDiffuseQuadsCoverExactlyTheirPixels)
{
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse), kOk);
    // The two quads share the edge at x = 32, and the second spans rows 16 to 47. The samples
    // below sit on both sides of these edges: (31, 63) is the last pixel of the first quad, (32,
    // 16) the first of the second and (63, 47) its last, so right and bottom edges are exclusive.
    DrawQuad(*device, 0, 0, 32, 64, 0.5f, 0xFFFF0000u);
    DrawQuad(*device, 32, 16, 64, 48, 0.5f, 0xFF00FF00u);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(0, 0), 0xFFFF0000u);
    EXPECT_COLOUR(image.At(31, 63), 0xFFFF0000u);
    EXPECT_COLOUR(image.At(32, 15), 0xFF000000u) << "row 15 lies above the second quad";
    EXPECT_COLOUR(image.At(32, 16), 0xFF00FF00u) << "the top row is row 0";
    EXPECT_COLOUR(image.At(63, 47), 0xFF00FF00u);
    EXPECT_COLOUR(image.At(63, 48), 0xFF000000u);
    EXPECT_EQ(device->CheckBackendState(), "");
}

TEST_F(GlDeviceTest, PreTransformedTexturedQuadSamplesTexelsInPlace)
{
    // 2 x 2 texels: red, green / blue, white; the top-left texel lands top left.
    auto texture = MakeTexture(*device, PixelFormat::A8R8G8B8, 2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu});
    ASSERT_TRUE(texture);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetTexture(0, texture), kOk);
    // Argument 1 is the texture by default in Direct3D 9, so selecting it shows the texel without
    // the diffuse colour.
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopSelectArg1), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1), kOk);
    DrawQuad(*device, 0, 0, kSize, kSize, 0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // A texel covers 32 x 32 pixels; the samples at 5 and 50 lie well away from the boundary
    // between texels.
    EXPECT_COLOUR(image.At(5, 5), 0xFFFF0000u);
    EXPECT_COLOUR(image.At(50, 5), 0xFF00FF00u);
    EXPECT_COLOUR(image.At(5, 50), 0xFF0000FFu);
    EXPECT_COLOUR(image.At(50, 50), 0xFFFFFFFFu);

    // Modulate with the diffuse colour (the sprite path).
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopModulate), kOk);
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourArg2, kTaDiffuse), kOk);
    DrawQuad(*device, 0, 0, kSize, kSize, 0.5f, 0xFF808080u);
    ASSERT_EQ(device->EndScene(), kOk);
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // White times 0x80 gives 0x80 in all three colour channels, while the red texel keeps red
    // alone: 0xFF x 0x80 / 255 = 0x80.
    EXPECT_COLOUR(image.At(50, 50), 0xFF808080u);
    EXPECT_COLOUR(image.At(5, 5), 0xFF800000u);
}

// A texture goes to the backend again after a lock that may have written it, never after a lock
// only read through: a texture read on the processor every frame would be uploaded every frame.
TEST_F(GlDeviceTest, ATextureIsUploadedAgainOnlyAfterALockThatMayHaveWrittenIt)
{
    auto texture = MakeTexture(*device, PixelFormat::A8R8G8B8, 1, 1, {0xFFFF0000u});
    ASSERT_TRUE(texture);
    ASSERT_EQ(device->SetTexture(0, texture), kOk);
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopSelectArg1), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1), kOk);
    // Returns how many backend calls one draw took, as the difference of the device's running
    // counter; an upload shows up as extra calls. The checks inside are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    const auto callsOfADraw = [&] {
        const std::uint64_t before = device->GetStatistics().backendCalls;
        EXPECT_EQ(device->BeginScene(), kOk);
        DrawQuad(*device, 0, 0, kSize, kSize, 0.5f, 0xFFFFFFFFu);
        EXPECT_EQ(device->EndScene(), kOk);
        return device->GetStatistics().backendCalls - before;
    };
    // The first draw also pays for the first upload and the first setting of states, so its count
    // is dropped. The second one, with nothing changed, is the baseline.
    callsOfADraw();
    const std::uint64_t unchanged = callsOfADraw();

    LockedRect rect;
    ASSERT_EQ(texture->LockRect(0, rect, nullptr, kLockReadOnly), kOk);
    EXPECT_EQ(*static_cast<const std::uint32_t*>(rect.bits), 0xFFFF0000u);
    ASSERT_EQ(texture->UnlockRect(0), kOk);
    EXPECT_EQ(callsOfADraw(), unchanged) << "read, not written: nothing to upload";

    // Without the read-only flag the lock counts as a write, which is what makes the next draw
    // upload.
    ASSERT_EQ(texture->LockRect(0, rect, nullptr, 0), kOk);
    *static_cast<std::uint32_t*>(rect.bits) = 0xFF00FF00u;
    ASSERT_EQ(texture->UnlockRect(0), kOk);
    EXPECT_GT(callsOfADraw(), unchanged) << "written: uploaded again";
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // The count alone would not show what was uploaded; the green pixel shows that the new texel
    // arrived.
    EXPECT_COLOUR(image.At(5, 5), 0xFF00FF00u);
}

namespace
{
    // One row of the format table: a single texel as stored in memory and the ARGB colour it must
    // give on screen.
    struct FormatCase
    {
        const char* name;
        PixelFormat format;
        // Bytes of one texel (for DXT the solid colour to compress, as RGBA bytes).
        std::vector<std::uint8_t> texel;
        // The colour after sampling, with the channels the format lacks already filled in.
        std::uint32_t expected;
    };

    // Builds a level of one colour. Plain formats repeat the texel's bytes with no padding between
    // rows; block formats compress a solid RGBA square with squish, which is why their texel is
    // always given as RGBA.
    std::vector<std::uint8_t> FillLevel(PixelFormat format, std::uint32_t side, const std::vector<std::uint8_t>& texel)
    {
        if (IsCompressed(format))
        {
            std::vector<std::uint8_t> rgba;
            for (std::uint32_t i = 0; i < side * side; ++i)
                rgba.insert(rgba.end(), texel.begin(), texel.end());
            const int flags = format == PixelFormat::Dxt1 ? squish::kDxt1 : format == PixelFormat::Dxt3 ? squish::kDxt3 : squish::kDxt5;
            // For a side of 8 this is four blocks: 32 bytes in DXT1, 64 in DXT3 and DXT5.
            std::vector<std::uint8_t> blocks(std::size_t(squish::GetStorageRequirements(int(side), int(side), flags)));
            squish::CompressImage(rgba.data(), int(side), int(side), blocks.data(), flags);
            return blocks;
        }
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t i = 0; i < side * side; ++i)
            bytes.insert(bytes.end(), texel.begin(), texel.end());
        return bytes;
    }

    // Copies the values as they lie in memory, four bytes apiece; on a little-endian machine 0.5
    // becomes 00 00 00 3F.
    std::vector<std::uint8_t> FloatBytes(std::initializer_list<float> values)
    {
        std::vector<std::uint8_t> bytes(values.size() * 4);
        std::memcpy(bytes.data(), values.begin(), bytes.size());
        return bytes;
    }
}

TEST_F(GlDeviceTest, EveryTextureFormatSamplesItsChannels)
{
    // Texel bytes are listed in memory order, so 30 60 90 FF in A8R8G8B8 is blue, green, red,
    // alpha and reads as 0xFF906030, while A8B8G8R8 exchanges red and blue. Missing colour
    // channels read as one in the R and RG formats, so R32F at 0.5 gives 0x80 in red and 0xFF in
    // green and blue. In G16R16 the first two bytes are red: 0x8000 becomes 0x80.
    const FormatCase cases[] = {
        {"A8R8G8B8", PixelFormat::A8R8G8B8, {0x30, 0x60, 0x90, 0xFF}, 0xFF906030u},
        {"X8R8G8B8 reads opaque", PixelFormat::X8R8G8B8, {0x30, 0x60, 0x90, 0x00}, 0xFF906030u},
        {"A8B8G8R8", PixelFormat::A8B8G8R8, {0x30, 0x60, 0x90, 0xFF}, 0xFF306090u},
        {"A8 has no colour", PixelFormat::A8, {0xFF}, 0xFF000000u},
        {"L8", PixelFormat::L8, {0x40}, 0xFF404040u},
        {"R32F", PixelFormat::R32F, FloatBytes({0.5f}), 0xFF80FFFFu},
        {"G32R32F", PixelFormat::G32R32F, FloatBytes({0.25f, 0.75f}), 0xFF40BFFFu},
        {"G16R16", PixelFormat::G16R16, {0x00, 0x80, 0xFF, 0xFF}, 0xFF80FFFFu},
        // Colours exact in five and six bits, so that compression keeps them.
        {"DXT1", PixelFormat::Dxt1, {0xFF, 0x00, 0x00, 0xFF}, 0xFFFF0000u},
        {"DXT3", PixelFormat::Dxt3, {0x00, 0xFF, 0x00, 0xFF}, 0xFF00FF00u},
        {"DXT5", PixelFormat::Dxt5, {0x00, 0x00, 0xFF, 0xFF}, 0xFF0000FFu},
    };
    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Texture> texture;
        ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, c.format, Pool::Managed, texture), kOk);
        const std::vector<std::uint8_t> bytes = FillLevel(c.format, 8, c.texel);
        // The sizes must agree before the single memcpy below: it relies on rows without padding
        // and must not run past the locked level.
        ASSERT_EQ(bytes.size(), texture->Image(0, 0).bytes.size());
        LockedRect rect;
        ASSERT_EQ(texture->LockRect(0, rect, nullptr, 0), kOk);
        std::memcpy(rect.bits, bytes.data(), bytes.size());
        ASSERT_EQ(texture->UnlockRect(0), kOk);

        // Starting from black keeps the previous format's pixels from being taken for this one's
        // if a draw has no effect.
        ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->SetTexture(0, texture), kOk);
        ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopSelectArg1), kOk);
        ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1), kOk);
        DrawQuad(*device, 0, 0, kSize, kSize, 0.5f, 0xFFFFFFFFu);
        ASSERT_EQ(device->EndScene(), kOk);
        Image image;
        ASSERT_EQ(device->ReadBackBuffer(image), kOk);
        EXPECT_COLOUR(image.At(20, 20), c.expected);
    }
}

TEST_F(GlDeviceTest, DxtBlocksDecodeInPlace)
{
    // 8 x 8 texels whose left half is red and right half blue, compressed with DXT1.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const bool left = x < 4, top = y < 4;
            // Green is added in the lower half, so the four 4 x 4 blocks are red and blue above,
            // yellow and cyan below. Each block is a single colour, so compression keeps it, and a
            // block that lands in the wrong place shows.
            rgba.insert(rgba.end(), {std::uint8_t(left ? 0xFF : 0), std::uint8_t(top ? 0 : 0xFF), std::uint8_t(left ? 0 : 0xFF), 0xFF});
        }
    // Four DXT1 blocks of 8 bytes.
    std::vector<std::uint8_t> blocks(32);
    squish::CompressImage(rgba.data(), 8, 8, blocks.data(), squish::kDxt1);
    std::shared_ptr<Texture> texture;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, PixelFormat::Dxt1, Pool::Managed, texture), kOk);
    LockedRect rect;
    ASSERT_EQ(texture->LockRect(0, rect, nullptr, 0), kOk);
    std::memcpy(rect.bits, blocks.data(), blocks.size());
    ASSERT_EQ(texture->UnlockRect(0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetTexture(0, texture), kOk);
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopSelectArg1), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1), kOk);
    DrawQuad(*device, 0, 0, kSize, kSize, 0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // One texel covers 8 x 8 pixels here, so pixel 8 is texel 1 and pixel 56 is texel 7; the four
    // samples hit the four blocks.
    EXPECT_COLOUR(image.At(8, 8), 0xFFFF0000u);
    EXPECT_COLOUR(image.At(56, 8), 0xFF0000FFu);
    EXPECT_COLOUR(image.At(8, 56), 0xFFFFFF00u);
    EXPECT_COLOUR(image.At(56, 56), 0xFF00FFFFu);
    // The memory copy decodes the same.
    Image decoded;
    ASSERT_EQ(device->ReadSurface(texture->GetSurfaceLevel(0), decoded), kOk);
    // Texel (7, 0) lies in the top right block and (0, 7) in the bottom left one, so exchanged
    // rows and columns would show.
    EXPECT_COLOUR(decoded.At(7, 0), 0xFF0000FFu);
    EXPECT_COLOUR(decoded.At(0, 7), 0xFFFFFF00u);
}

TEST_F(GlDeviceTest, SrgbSamplingAndWritesConvertOnlyWhenAsked)
{
    auto texture = MakeTexture(*device, PixelFormat::A8R8G8B8, 1, 1, {0xFF808080u});
    ASSERT_TRUE(texture);
    struct Case
    {
        // The two flags are independent: one decodes the texel when it is sampled, the other
        // encodes the result when it is written.
        std::uint32_t srgbTexture, srgbWrite, expected;
    };
    // 0x80 is 0.2159 in linear light, written as 55; linear 0.502 is 188 in sRGB.
    const Case cases[] = {{0, 0, 0xFF808080u}, {1, 0, 0xFF373737u}, {1, 1, 0xFF808080u}, {0, 1, 0xFFBCBCBCu}};
    // The four rows are all combinations of the flags. With both on, decoding and encoding cancel
    // out and 0x80 must come back as it does with both off.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "sRGB texture " << c.srgbTexture << ", sRGB write " << c.srgbWrite);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->SetTexture(0, texture), kOk);
        // Sampler and render states stay on the device between rounds, so both flags are set in
        // every round, including the zeros.
        ASSERT_EQ(device->SetSamplerState(0, kSampSrgbTexture, c.srgbTexture), kOk);
        ASSERT_EQ(device->SetRenderState(kRsSrgbWriteEnable, c.srgbWrite), kOk);
        ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopSelectArg1), kOk);
        ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1), kOk);
        DrawQuad(*device, 0, 0, kSize, kSize, 0.5f, 0xFFFFFFFFu);
        ASSERT_EQ(device->EndScene(), kOk);
        Image image;
        ASSERT_EQ(device->ReadBackBuffer(image), kOk);
        EXPECT_COLOUR(image.At(10, 10), c.expected);
        EXPECT_EQ(device->CheckBackendState(), "");
    }
}

TEST_F(GlDeviceTest, AlphaBlendingWithTheFactorsTheInterfaceUses)
{
    struct Case
    {
        const char* name;
        // Source and destination factors, the blend operation and the colour that must be read
        // back.
        std::uint32_t source, destination, op, expected;
    };
    // Blue background, half-transparent red drawn over it.
    const Case cases[] = {
        {"source alpha, inverse source alpha", kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, 0xFF80007Fu},
        {"one, one", kBlendOne, kBlendOne, kBlendOpAdd, 0xFFFF00FFu},
        {"one, inverse source alpha (premultiplied)", kBlendOne, kBlendInvSrcAlpha, kBlendOpAdd, 0xFFFF007Fu},
        {"zero, source colour", kBlendZero, kBlendSrcColour, kBlendOpAdd, 0xFF000000u},
        {"reverse subtract", kBlendOne, kBlendOne, kBlendOpRevSubtract, 0xFF0000FFu},
        {"max", kBlendOne, kBlendOne, kBlendOpMax, 0xFFFF00FFu},
    };
    // The source is 0x80FF0000 and the target 0xFF0000FF. With source alpha and its inverse, red
    // is 255 x 128 / 255 = 0x80 and blue 255 x 127 / 255 = 0x7F. With zero and source colour, the
    // blue target is multiplied by the source's blue of 0, which leaves black.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(device->Clear(kClearTarget, 0xFF0000FF, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->SetRenderState(kRsAlphaBlendEnable, 1), kOk);
        ASSERT_EQ(device->SetRenderState(kRsSrcBlend, c.source), kOk);
        ASSERT_EQ(device->SetRenderState(kRsDestBlend, c.destination), kOk);
        ASSERT_EQ(device->SetRenderState(kRsBlendOp, c.op), kOk);
        ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse), kOk);
        DrawQuad(*device, 0, 0, kSize, kSize, 0.5f, 0x80FF0000u);
        ASSERT_EQ(device->EndScene(), kOk);
        Image image;
        ASSERT_EQ(device->ReadBackBuffer(image), kOk);
        // Reverse subtraction takes the source from the target: blue stays 0xFF - 0 and red, 0 -
        // 0xFF, is clamped to 0. Maximum ignores the factors and keeps the larger value of each
        // channel.
        EXPECT_COLOUR(image.At(10, 10), c.expected);
        EXPECT_EQ(device->CheckBackendState(), "");
    }
}

TEST_F(GlDeviceTest, WithSrgbWritesTheBlenderWorksOnTheStoredValues)
{
    // The source is encoded before it is blended; what lies in the target is taken as it is
    // stored, not turned back into linear light first. Over a stored 0x80:
    struct Case
    {
        const char* name;
        // The source colour is in linear light, since writes are encoded; the expected one is the
        // value as stored.
        std::uint32_t source, sourceBlend, expected;
    };
    const Case cases[] = {
        // 0xB4 of black (premultiplied) lets 75/255 of the stored value through: 0x80 -> 0x26
        // (blended in linear light it would be 0x48).
        {"dimmer", 0xB4000000u, kBlendOne, 0xFF262626u},
        // A 0x33 tint whose green is linear 14 (encoded 66): 0.8 x 128 + 0.2 x 66 in green, 0.8 x
        // 128 elsewhere (in linear light: 0x747774).
        {"placement tint", 0x33000E00u, kBlendSrcAlpha, 0xFF667466u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // In the second round sRGB writes are still on from the first, and the clear must store
        // 0x80 as given all the same.
        ASSERT_EQ(device->Clear(kClearTarget, 0xFF808080, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->SetRenderState(kRsSrgbWriteEnable, 1), kOk);
        ASSERT_EQ(device->SetRenderState(kRsAlphaBlendEnable, 1), kOk);
        ASSERT_EQ(device->SetRenderState(kRsSrcBlend, c.sourceBlend), kOk);
        ASSERT_EQ(device->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha), kOk);
        ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse), kOk);
        // Only the left half is covered. The right half shows that turning on encoded writes
        // leaves pixels alone that are already in the target.
        DrawQuad(*device, 0, 0, kSize / 2, kSize, 0.5f, c.source);
        ASSERT_EQ(device->EndScene(), kOk);
        Image image;
        ASSERT_EQ(device->ReadBackBuffer(image), kOk);
        EXPECT_COLOUR(image.At(10, 10), c.expected);
        EXPECT_COLOUR(image.At(kSize - 10, 10), 0xFF808080u) << "beside the quad the stored value stays";
        EXPECT_EQ(device->CheckBackendState(), "");
    }
}

TEST_F(GlDeviceTest, AlphaTestDiscardsByTheReference)
{
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetRenderState(kRsAlphaTestEnable, 1), kOk);
    ASSERT_EQ(device->SetRenderState(kRsAlphaRef, 0x80), kOk);
    // A pixel is kept when its alpha compares true against the reference, here alpha >= 0x80;
    // equality must pass, which the second quad with exactly 0x80 tests.
    ASSERT_EQ(device->SetRenderState(kRsAlphaFunc, kCmpGreaterEqual), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse), kOk);
    DrawQuad(*device, 0, 0, 32, kSize, 0.5f, 0x7FFFFFFFu);
    DrawQuad(*device, 32, 0, kSize, kSize, 0.5f, 0x80FFFFFFu);
    // The function changes between draws of one scene, so it must take effect for the third quad
    // without touching the first two.
    ASSERT_EQ(device->SetRenderState(kRsAlphaFunc, kCmpLess), kOk);
    DrawQuad(*device, 0, 32, kSize, kSize, 0.5f, 0x7F00FF00u);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(10, 10), 0xFF000000u) << "0x7F fails greater-or-equal 0x80";
    // Read above row 32, because the third quad covers the lower half across the whole width.
    EXPECT_COLOUR(image.At(40, 10), 0xFFFFFFFFu);
    EXPECT_COLOUR(image.At(10, 40), 0xFF00FF00u) << "0x7F passes less than 0x80";
}

TEST_F(GlDeviceTest, DepthTestAndDepthWrites)
{
    struct Case
    {
        const char* name;
        // Test and write switches are separate states: the first decides whether stored depth can
        // reject a pixel, the second whether a drawn pixel leaves its depth behind.
        std::uint32_t zEnable, zWrite, expected;
    };
    // A near red quad first, then a far green one.
    const Case cases[] = {
        {"depth test hides the far quad", 1, 1, 0xFFFF0000u},
        {"without the test the later quad wins", 0, 1, 0xFF00FF00u},
        {"without depth writes the near quad leaves no depth", 1, 0, 0xFF00FF00u},
    };
    // Under the default less-or-equal comparison 0.8 fails against a stored 0.2, so red stays.
    // With depth off nothing is compared. With writes off the buffer keeps the cleared 1.0, and
    // 0.8 passes against that.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Depth is cleared in every round; the 0.2 left by the first one would otherwise reject
        // the far quad in the third.
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->SetRenderState(kRsZEnable, c.zEnable), kOk);
        ASSERT_EQ(device->SetRenderState(kRsZWriteEnable, c.zWrite), kOk);
        ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse), kOk);
        DrawQuad(*device, 0, 0, kSize, kSize, 0.2f, 0xFFFF0000u);
        DrawQuad(*device, 0, 0, kSize, kSize, 0.8f, 0xFF00FF00u);
        ASSERT_EQ(device->EndScene(), kOk);
        Image image;
        ASSERT_EQ(device->ReadBackBuffer(image), kOk);
        EXPECT_COLOUR(image.At(30, 30), c.expected);
    }
}

TEST_F(GlDeviceTest, ScissorRectangleLimitsDrawing)
{
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    // Left, top, right and bottom, with right and bottom exclusive: columns 8 to 39 and rows 16 to
    // 47 may be drawn.
    ASSERT_EQ(device->SetScissorRect({8, 16, 40, 48}), kOk);
    ASSERT_EQ(device->SetRenderState(kRsScissorTestEnable, 1), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse), kOk);
    DrawQuad(*device, 0, 0, kSize, kSize, 0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // The first two samples are opposite corners inside the rectangle; the other four lie one
    // pixel outside its left, top, right and bottom edges.
    EXPECT_COLOUR(image.At(8, 16), 0xFFFFFFFFu);
    EXPECT_COLOUR(image.At(39, 47), 0xFFFFFFFFu);
    EXPECT_COLOUR(image.At(7, 20), 0xFF000000u);
    EXPECT_COLOUR(image.At(20, 15), 0xFF000000u);
    EXPECT_COLOUR(image.At(40, 20), 0xFF000000u);
    EXPECT_COLOUR(image.At(20, 48), 0xFF000000u);
}

TEST_F(GlDeviceTest, CullModesFollowTheScreenWinding)
{
    struct Case
    {
        const char* name;
        std::uint32_t cull;
        bool clockwise;
        bool drawn;
    };
    // The cull mode names the winding that is thrown away, judged on screen with y pointing down.
    // GL counts rows from the bottom, and a vertical flip on the way there reverses the winding,
    // so a device that flips without making up for it would fail these cases.
    const Case cases[] = {
        {"default culls counter-clockwise: clockwise drawn", kCullCounterClockwise, true, true},
        {"default culls counter-clockwise", kCullCounterClockwise, false, false},
        {"clockwise culled", kCullClockwise, true, false},
        {"counter-clockwise kept", kCullClockwise, false, true},
        {"none keeps both", kCullNone, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->SetRenderState(kRsCullMode, c.cull), kOk);
        ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse), kOk);
        // On screen (y down): top left, top right, bottom left is clockwise.
        Vertex triangle[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {64, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {0, 64, 0.5f, 1, 0xFFFFFFFFu, 0, 0}};
        // Exchanging two corners reverses the winding but keeps the same area, so pixel (10, 10)
        // lies inside the triangle either way.
        if (!c.clockwise)
            std::swap(triangle[1], triangle[2]);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle, sizeof(Vertex)), kOk);
        ASSERT_EQ(device->EndScene(), kOk);
        Image image;
        ASSERT_EQ(device->ReadBackBuffer(image), kOk);
        EXPECT_COLOUR(image.At(10, 10), c.drawn ? 0xFFFFFFFFu : 0xFF000000u);
    }
}

TEST_F(GlDeviceTest, RenderToTextureThenSampleAndStretchRect)
{
    std::shared_ptr<Texture> target;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, kUsageRenderTarget, PixelFormat::A8R8G8B8, Pool::Default, target), kOk);
    const auto level = target->GetSurfaceLevel(0);
    std::shared_ptr<Surface> back;
    // The back buffer's surface is kept so that it can be made the target again after the texture
    // has been drawn into.
    ASSERT_EQ(device->GetRenderTarget(0, back), kOk);

    ASSERT_EQ(device->SetRenderTarget(0, level), kOk);
    std::shared_ptr<Surface> depth;
    // The texture gets a depth surface of its own size, which the combined colour and depth clear
    // below writes to.
    ASSERT_EQ(device->CreateDepthStencilSurface(32, 32, PixelFormat::D24S8, 0, depth), kOk);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), kOk);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF0000FF, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse), kOk);
    DrawQuad(*device, 0, 0, 32, 16, 0.5f, 0xFFFF0000u);  // top half red
    ASSERT_EQ(device->EndScene(), kOk);
    Image rendered;
    // The surface is read back directly before it is sampled, so a wrong picture can be put down
    // to the rendering or to the sampling.
    ASSERT_EQ(device->ReadSurface(level, rendered), kOk);
    // GL counts rows from the bottom, so rendering into a texture is where a vertical flip can
    // creep in. Red must be on top here, after sampling and after copying.
    EXPECT_COLOUR(rendered.At(5, 5), 0xFFFF0000u);
    EXPECT_COLOUR(rendered.At(5, 25), 0xFF0000FFu);

    // Back to the back buffer: sample the target, then copy it into the right half.
    ASSERT_EQ(device->SetRenderTarget(0, back), kOk);
    std::shared_ptr<Surface> mainDepth = device->GetBackBuffer() ? depth : nullptr;
    // The 32 x 32 depth surface is too small for the 64 x 64 back buffer and must be taken off
    // before drawing there.
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetTexture(0, target), kOk);
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopSelectArg1), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1), kOk);
    DrawQuad(*device, 0, 0, 32, 64, 0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(device->EndScene(), kOk);
    const Rect right{32, 0, 64, 64};
    // A null source rectangle means the whole surface. Its 32 rows are stretched over 64, so pixel
    // row 10 shows row 5 of the target and row 50 shows row 25, one in each colour.
    ASSERT_EQ(device->StretchRect(level, nullptr, back, &right, TextureFilterType::Point), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(10, 10), 0xFFFF0000u) << "sampled: the target's top row is on top";
    EXPECT_COLOUR(image.At(10, 50), 0xFF0000FFu);
    EXPECT_COLOUR(image.At(40, 10), 0xFFFF0000u) << "copied: the same";
    EXPECT_COLOUR(image.At(40, 50), 0xFF0000FFu);
    GoldenImage::Expect("RenderToTextureThenStretchRect", image, 0, true);
}

TEST_F(GlDeviceTest, IndexedDrawsFromBuffersWithBaseVertex)
{
    std::shared_ptr<VertexBuffer> vertices;
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(Vertex), kUsageWriteOnly, 0, Pool::Managed, vertices), kOk);
    void* data = nullptr;
    // In Direct3D an offset and size of 0 lock the whole buffer.
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), kOk);
    Vertex* v = static_cast<Vertex*>(data);
    // Two quads: the first (vertices 0-3) red on the left, the second (4-7) green on the right.
    const float quads[2][4] = {{0, 0, 32, 64}, {32, 0, 64, 64}};
    const std::uint32_t colours[2] = {0xFFFF0000u, 0xFF00FF00u};
    for (int q = 0; q < 2; ++q)
    {
        const auto& r = quads[q];
        // Corners go in the order top left, top right, bottom left, bottom right; the index list
        // below depends on it.
        v[q * 4 + 0] = {r[0], r[1], 0.5f, 1, colours[q], 0, 0};
        v[q * 4 + 1] = {r[2], r[1], 0.5f, 1, colours[q], 1, 0};
        v[q * 4 + 2] = {r[0], r[3], 0.5f, 1, colours[q], 0, 1};
        v[q * 4 + 3] = {r[2], r[3], 0.5f, 1, colours[q], 1, 1};
    }
    ASSERT_EQ(vertices->Unlock(), kOk);
    std::shared_ptr<IndexBuffer> indices;
    ASSERT_EQ(device->CreateIndexBuffer(12, kUsageWriteOnly, PixelFormat::Index16, Pool::Managed, indices), kOk);
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), kOk);
    // Two triangles that share the edge between corners 1 and 2. Both run clockwise on screen, so
    // the default culling keeps them.
    const std::uint16_t quadIndices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, quadIndices, sizeof quadIndices);
    ASSERT_EQ(indices->Unlock(), kOk);

    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1), kOk);
    ASSERT_EQ(device->SetStreamSource(0, vertices, 0, sizeof(Vertex)), kOk);
    ASSERT_EQ(device->SetIndices(indices), kOk);
    // Selecting argument 2, the diffuse colour, keeps the texture out of the result although the
    // vertices carry coordinates.
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopSelectArg2), kOk);
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourArg2, kTaDiffuse), kOk);
    // The base vertex 4 is added to each index after it is read, so indices 0 to 3 fetch vertices
    // 4 to 7, the green quad. A device that ignored it would draw the red one on the left.
    ASSERT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 4, 0, 4, 0, 2), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(10, 10), 0xFF000000u) << "the first quad was not drawn";
    EXPECT_COLOUR(image.At(50, 10), 0xFF00FF00u);

    // Rewriting the buffer reaches the next draw.
    ASSERT_EQ(vertices->Lock(4 * sizeof(Vertex), 4 * sizeof(Vertex), &data, 0), kOk);
    for (int i = 0; i < 4; ++i)
        static_cast<Vertex*>(data)[i].colour = 0xFFFFFF00u;
    ASSERT_EQ(vertices->Unlock(), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    // Buffers, vertex format and stage states are still set from the first draw; just the buffer's
    // contents differ.
    ASSERT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 4, 0, 4, 0, 2), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(50, 10), 0xFFFFFF00u);
}

TEST_F(GlDeviceTest, TheNullDeviceRecordsTheSameCommands)
{
    // One script, both devices: what reaches each backend is the same sequence.
    auto script = [](GraphicsDevice& d, std::vector<CommandRecord>& log) {
        // The log is a pointer into the caller's vector, so the script takes it off the device
        // again before it returns.
        d.SetCommandLog(&log);
        d.Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
        d.BeginScene();
        d.SetFVF(kFvfXyzRhw | kFvfDiffuse);
        d.SetRenderState(kRsAlphaBlendEnable, 1);
        d.SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        d.SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        DrawQuad(d, 0, 0, 32, 32, 0.5f, 0x80FF0000u);
        d.SetRenderState(kRsZEnable, 0);
        d.SetScissorRect({0, 0, 16, 16});
        d.SetRenderState(kRsScissorTestEnable, 1);
        DrawQuad(d, 0, 0, 64, 64, 0.5f, 0xFF00FF00u);
        d.EndScene();
        d.SetCommandLog(nullptr);
    };
    std::vector<CommandRecord> gl, null;
    script(*device, gl);
    // The reference has the same size and format as the GL device, so that a difference in the
    // logs comes from the commands and not from the setup.
    NullDevice reference({kSize, kSize, PixelFormat::X8R8G8B8, true});
    script(reference, null);
    // Three records match the clear and the two draws; the state changes and scene calls do not
    // add records of their own.
    ASSERT_EQ(gl.size(), 3u);
    EXPECT_EQ(gl, null);
    EXPECT_EQ(device->CheckBackendState(), "");
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // At (8, 8) the second quad lies inside the scissor rectangle and, with alpha 0xFF, replaces
    // what was there although blending is still on. At (20, 20) the scissor keeps it out, so the
    // first quad shows: 0xFF x 0x80 / 255 over black is 0x80. At (40, 40) neither quad draws.
    EXPECT_COLOUR(image.At(8, 8), 0xFF00FF00u);
    EXPECT_COLOUR(image.At(20, 20), 0xFF800000u);
    EXPECT_COLOUR(image.At(40, 40), 0xFF000000u);
}

namespace
{
    // Two shaders built from one source, each with its own constant table, since the same
    // parameter name may sit in different registers of the two stages.
    struct ShaderPair
    {
        std::shared_ptr<Shader> vertex, pixel;
        ConstantTable vertexConstants, pixelConstants;
    };

    // Expects the entry points VsMain and PsMain in the source. As it returns a value it can use
    // just EXPECT, which does not stop the test, so callers check both shaders before they use
    // them.
    ShaderPair BuildShaders(GraphicsDevice& device, const char* source, const char* vertexProfile, const char* pixelProfile)
    {
        ShaderPair pair;
        CompiledShader vs, ps;
        std::string errors;
        EXPECT_EQ(CompileShader(source, "VsMain", vertexProfile, vs, errors), kOk) << errors;
        EXPECT_EQ(CompileShader(source, "PsMain", pixelProfile, ps, errors), kOk) << errors;
        EXPECT_EQ(device.CreateVertexShader(vs.code, pair.vertex), kOk);
        EXPECT_EQ(device.CreatePixelShader(ps.code, pair.pixel), kOk);
        // The tables are copied out because the compiled shaders are local to this function.
        pair.vertexConstants = vs.constants;
        pair.pixelConstants = ps.constants;
        return pair;
    }
}

TEST_F(GlDeviceTest, Model2ShadersDrawWithConstantsSetByNameAndByRegister)
{
    ShaderPair shaders = BuildShaders(*device, ShaderSources::kModel2, "vs_2_0", "ps_2_0");
    ASSERT_TRUE(shaders.vertex && shaders.pixel);
    std::shared_ptr<VertexDeclaration> declaration;
    // Three floats take 12 bytes, so the colour follows at offset 12; this must match the layout
    // of Input below.
    ASSERT_EQ(device->CreateVertexDeclaration({{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0}, {0, 12, DeclType::Colour, 0, DeclUsage::Colour, 0}},
                                              declaration),
              kOk);
    struct Input
    {
        float x, y, z;
        std::uint32_t colour;
    };
    // Clip-space corners in strip order, covering the whole target before the shader moves them.
    const Input quad[4] = {{-1, 1, 0.5f, 0xFF00FF00u}, {1, 1, 0.5f, 0xFF00FF00u}, {-1, -1, 0.5f, 0xFF00FF00u}, {1, -1, 0.5f, 0xFF00FF00u}};

    const ConstantTable& v = shaders.vertexConstants;
    // Row vectors: the translation is the last row. Scaled to half, moved right by the matrix and
    // up by the second array element, the quad covers the top right quarter.
    const float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    ASSERT_EQ(v.SetMatrix(*device, v.GetConstantByName("Transform"), transform), kOk);
    ASSERT_EQ(v.SetFloat(*device, v.GetConstantByName("Scale"), 0.5f), kOk);
    // The first element would throw the quad far off the screen, so a visible quad shows that the
    // second was used. Halved and moved by 0.5, the range -1 to 1 becomes 0 to 1 on both axes,
    // which is pixels 32 to 63 across and 0 to 31 down.
    const float offsets[2][4] = {{9, 9, 9, 9}, {0, 0.5f, 0, 0}};
    ASSERT_EQ(v.SetVectorArray(*device, v.GetConstantByName("Offsets"), offsets, 2), kOk);
    const float tint[4] = {1, 0, 0, 1};
    ASSERT_EQ(v.SetVector(*device, v.GetConstantByName("Tint"), tint), kOk);
    ASSERT_EQ(v.SetBool(*device, v.GetConstantByName("UseTint"), true), kOk);
    const float gain[4] = {0.5f, 1, 1, 1};
    // Set by number, not by name, so the shader must keep Gain in the register its source asks
    // for.
    ASSERT_EQ(device->SetPixelShaderConstantF(2, gain, 1), kOk) << "Gain by its register";

    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetVertexDeclaration(declaration), kOk);
    ASSERT_EQ(device->SetVertexShader(shaders.vertex), kOk);
    ASSERT_EQ(device->SetPixelShader(shaders.pixel), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Input)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // Checked before the pixels: a program that failed to build would otherwise look like a
    // drawing error.
    EXPECT_EQ(device->LastProgramError(), "");
    // The tint's red of 1 times the gain of 0.5 gives 0x80. The three samples are the middle and
    // two opposite corners of the quarter; the two after them lie outside it.
    EXPECT_COLOUR(image.At(48, 16), 0xFF800000u);
    EXPECT_COLOUR(image.At(33, 1), 0xFF800000u);
    EXPECT_COLOUR(image.At(62, 30), 0xFF800000u);
    EXPECT_COLOUR(image.At(16, 16), 0xFF000000u);
    EXPECT_COLOUR(image.At(48, 48), 0xFF000000u);

    // Without the bool the vertex colour comes through.
    ASSERT_EQ(v.SetBool(*device, v.GetConstantByName("UseTint"), false), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Input)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // The gain for green is 1, so the vertex colour arrives unchanged. Shaders, declaration and
    // the other constants are still set from the first draw.
    EXPECT_COLOUR(image.At(48, 16), 0xFF00FF00u);
}

TEST_F(GlDeviceTest, Model3ShadersSampleByRegisterWithARowMajorMatrix)
{
    ShaderPair shaders = BuildShaders(*device, ShaderSources::kModel3, "vs_3_0", "ps_3_0");
    ASSERT_TRUE(shaders.vertex && shaders.pixel);
    std::shared_ptr<VertexDeclaration> declaration;
    // Four floats take 16 bytes, so the texture coordinates follow at offset 16, as in Input.
    ASSERT_EQ(device->CreateVertexDeclaration({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float2, 0, DeclUsage::TexCoord, 0}},
                                              declaration),
              kOk);
    struct Input
    {
        float x, y, z, w, u, v;
    };
    const Input quad[4] = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};
    auto texture = MakeTexture(*device, PixelFormat::A8R8G8B8, 2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu});
    ASSERT_TRUE(texture);
    const ConstantTable& v = shaders.vertexConstants;
    const ConstantTable& p = shaders.pixelConstants;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(v.SetMatrix(*device, v.GetConstantByName("Transform"), identity), kOk);
    ASSERT_EQ(p.SetFloat(*device, p.GetConstantByName("Brightness"), 1.0f), kOk);
    ASSERT_EQ(p.SetBool(*device, p.GetConstantByName("Invert"), true), kOk);
    // The table answers with the sampler's register, which is also the stage the texture must be
    // bound to. It is 3, not 0, so a device that numbered samplers by order of appearance would
    // fail.
    const int sampler = p.GetSamplerIndex(p.GetConstantByName("Image"));
    ASSERT_EQ(sampler, 3);

    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetTexture(std::uint32_t(sampler), texture), kOk);
    ASSERT_EQ(device->SetVertexDeclaration(declaration), kOk);
    ASSERT_EQ(device->SetVertexShader(shaders.vertex), kOk);
    ASSERT_EQ(device->SetPixelShader(shaders.pixel), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Input)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(5, 5), 0xFF00FFFFu) << "red inverted";
    EXPECT_COLOUR(image.At(58, 5), 0xFFFF00FFu) << "green inverted";
    EXPECT_COLOUR(image.At(5, 58), 0xFFFFFF00u) << "blue inverted";
    EXPECT_COLOUR(image.At(58, 58), 0xFF000000u) << "white inverted";

    // Row vectors through a row-major matrix: half size, moved into the top right quarter.
    const float quarter[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    ASSERT_EQ(v.SetMatrix(*device, v.GetConstantByName("Transform"), quarter), kOk);
    ASSERT_EQ(p.SetBool(*device, p.GetConstantByName("Invert"), false), kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Input)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // The quad now fills pixels 32 to 63 across and 0 to 31 down with 16 pixels to a texel, so the
    // four samples fall near the middle of the four texels and the last two outside the quad.
    EXPECT_COLOUR(image.At(40, 8), 0xFFFF0000u);
    EXPECT_COLOUR(image.At(56, 8), 0xFF00FF00u);
    EXPECT_COLOUR(image.At(40, 24), 0xFF0000FFu);
    EXPECT_COLOUR(image.At(56, 24), 0xFFFFFFFFu);
    EXPECT_COLOUR(image.At(10, 50), 0xFF000000u);
    EXPECT_COLOUR(image.At(40, 40), 0xFF000000u);
}

namespace
{
    // A vertex output and a pixel input meet by register: TEXCOORD0 and TEXCOORD are one register,
    // as COLOR0 and COLOR are. The pixel shader samples a volume at a depth from a constant.
    constexpr const char* kRegisterVaryings = R"(
struct VsIn { float4 position : POSITION; float2 uv : TEXCOORD0; };
struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; float4 tint : COLOR0; };

VsOut VsMain(VsIn input)
{
    VsOut output;
    output.position = input.position;
    output.uv = input.uv;
    output.tint = float4(1.0, 1.0, 1.0, 1.0);
    return output;
}

sampler2D Image : register(s0);

float4 PsMain(float2 uv : TEXCOORD, float4 tint : COLOR) : COLOR
{
    return tex2D(Image, uv) * tint;
}

sampler3D Volume : register(s1);
float Depth : register(c0);

float4 PsVolume(float2 uv : TEXCOORD0) : COLOR0
{
    return tex3D(Volume, float3(uv, Depth));
}
)";

    // Matches the declaration in DrawClipQuad: a four-float position at offset 0, then the
    // coordinates at offset 16.
    struct ClipVertex
    {
        float x, y, z, w, u, v;
    };
    // Covers the whole target in strip order. With w at 1 the positions are final, and v is 0 at
    // the top, so the texture's first row lands on top.
    constexpr ClipVertex kClipQuad[4] = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};

    // Draws with whatever textures and constants the caller has set, and leaves the declaration
    // and shaders on the device. A null pixel shader is allowed and leaves the colour to the
    // texture stages. A failed ASSERT here returns from this helper, not from the calling test.
    void DrawClipQuad(GraphicsDevice& device, const std::shared_ptr<Shader>& vertex, const std::shared_ptr<Shader>& pixel)
    {
        std::shared_ptr<VertexDeclaration> declaration;
        ASSERT_EQ(device.CreateVertexDeclaration({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float2, 0, DeclUsage::TexCoord, 0}},
                                                 declaration),
                  kOk);
        ASSERT_EQ(device.BeginScene(), kOk);
        ASSERT_EQ(device.SetVertexDeclaration(declaration), kOk);
        ASSERT_EQ(device.SetVertexShader(vertex), kOk);
        ASSERT_EQ(device.SetPixelShader(pixel), kOk);
        ASSERT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, kClipQuad, sizeof(ClipVertex)), kOk);
        ASSERT_EQ(device.EndScene(), kOk);
    }

    // One DXT1 block of one colour (RGB 5:6:5).
    std::array<std::uint8_t, 8> SolidDxt1(std::uint16_t colour)
    {
        // Both end colours are the same, low byte first, and the four zero bytes make all sixteen
        // texels pick the first: 0xF800 becomes 00 F8 00 F8 00 00 00 00, a red block.
        return {std::uint8_t(colour), std::uint8_t(colour >> 8), std::uint8_t(colour), std::uint8_t(colour >> 8), 0, 0, 0, 0};
    }
}

TEST_F(GlDeviceTest, VaryingsMeetByRegisterWhateverTheSemanticsSpelling)
{
    ShaderPair shaders = BuildShaders(*device, kRegisterVaryings, "vs_3_0", "ps_3_0");
    ASSERT_TRUE(shaders.vertex && shaders.pixel);
    // Two texels side by side, so the pixels depend on u: if the coordinates did not reach the
    // pixel shader, the left and right samples could not differ as expected.
    auto texture = MakeTexture(*device, PixelFormat::A8R8G8B8, 2, 1, {0xFFFF0000u, 0xFF00FF00u});
    ASSERT_TRUE(texture);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    // The source binds Image to s0, so stage 0 is used without asking the constant table.
    ASSERT_EQ(device->SetTexture(0, texture), kOk);
    DrawClipQuad(*device, shaders.vertex, shaders.pixel);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(5, 30), 0xFFFF0000u) << "TEXCOORD0 reached TEXCOORD";
    EXPECT_COLOUR(image.At(58, 30), 0xFF00FF00u);
}

// A compressed volume is decoded slice by slice where GL keeps no compressed volumes.
namespace
{
    // A vertex shader reading its colour from a texture: its sampler register counts from the
    // first vertex sampler, and pixel sampler 0 holds another texture that must not be read.
    constexpr const char* kVertexTexture = R"(
sampler2D Colours : register(s0);

struct VsIn { float4 position : POSITION; float2 uv : TEXCOORD0; };
struct VsOut { float4 position : POSITION; float4 colour : COLOR0; };

VsOut VsMain(VsIn input)
{
    VsOut output;
    output.position = input.position;
    output.colour = tex2Dlod(Colours, float4(0.5, 0.5, 0.0, 0.0));
    return output;
}

float4 PsMain(float4 colour : COLOR0) : COLOR0
{
    return colour;
}
)";
}

TEST_F(GlDeviceTest, VertexShadersSampleTheVertexSamplerOfTheirRegister)
{
    ShaderPair shaders = BuildShaders(*device, kVertexTexture, "vs_3_0", "ps_3_0");
    ASSERT_TRUE(shaders.vertex && shaders.pixel);
    const int sampler = shaders.vertexConstants.GetSamplerIndex(shaders.vertexConstants.GetConstantByName("Colours"));
    // Register s0 of a vertex shader is reported as the first vertex sampler, so the index can be
    // passed to SetTexture as it is.
    ASSERT_EQ(sampler, int(kVertexSampler0));
    auto vertexTexture = MakeTexture(*device, PixelFormat::A8R8G8B8, 1, 1, {0xFF3366CCu});
    // A white decoy on pixel sampler 0: a device that mixed up the two sampler ranges would draw
    // white.
    auto pixelTexture = MakeTexture(*device, PixelFormat::A8R8G8B8, 1, 1, {0xFFFFFFFFu});
    ASSERT_TRUE(vertexTexture && pixelTexture);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->SetTexture(std::uint32_t(sampler), vertexTexture), kOk);
    ASSERT_EQ(device->SetTexture(0, pixelTexture), kOk);
    DrawClipQuad(*device, shaders.vertex, shaders.pixel);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(5, 5), 0xFF3366CCu) << "the vertex sampler's texel, not pixel sampler 0's";
    // The shader reads the same texel at all four corners, so the colour must be the same at the
    // middle of the quad.
    EXPECT_COLOUR(image.At(32, 32), 0xFF3366CCu);
}

TEST_F(GlDeviceTest, CompressedVolumesSampleEachSlice)
{
    CompiledShader vs, ps;
    std::string errors;
    ASSERT_EQ(CompileShader(kRegisterVaryings, "VsMain", "vs_3_0", vs, errors), kOk) << errors;
    // BuildShaders looks for PsMain, so the second pixel shader of this source is compiled by hand
    // together with the vertex shader.
    ASSERT_EQ(CompileShader(kRegisterVaryings, "PsVolume", "ps_3_0", ps, errors), kOk) << errors;
    std::shared_ptr<Shader> vertex, pixel;
    ASSERT_EQ(device->CreateVertexShader(vs.code, vertex), kOk);
    ASSERT_EQ(device->CreatePixelShader(ps.code, pixel), kOk);

    std::shared_ptr<VolumeTexture> volume;
    // 4 x 4 texels in two slices make one block of 8 bytes to a slice.
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 2, 1, 0, PixelFormat::Dxt1, Pool::Managed, volume), kOk);
    LockedBox box;
    ASSERT_EQ(volume->LockBox(0, box, 0), kOk);
    const auto red = SolidDxt1(0xF800), blue = SolidDxt1(0x001F);
    std::memcpy(box.bits, red.data(), 8);
    // The second slice starts slicePitch bytes after the first, a distance set by the texture and
    // not assumed to be 8.
    std::memcpy(static_cast<std::uint8_t*>(box.bits) + box.slicePitch, blue.data(), 8);
    ASSERT_EQ(volume->UnlockBox(0), kOk);
    ASSERT_EQ(device->SetTexture(1, volume), kOk);
    // The two slices have their centres at 0.5 / 2 = 0.25 and 1.5 / 2 = 0.75. Sampling exactly
    // there gives a pure colour even if neighbouring slices are blended.
    for (const auto& [depth, expected] : {std::pair{0.25f, 0xFFFF0000u}, std::pair{0.75f, 0xFF0000FFu}})
    {
        ASSERT_EQ(ps.constants.SetFloat(*device, ps.constants.GetConstantByName("Depth"), depth), kOk);
        ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
        DrawClipQuad(*device, vertex, pixel);
        Image image;
        ASSERT_EQ(device->ReadBackBuffer(image), kOk);
        EXPECT_COLOUR(image.At(32, 32), expected) << "depth " << depth;
    }
}

// Direct3D 9 draws a pixel shader over pre-transformed vertices and a vertex shader without a
// pixel shader with its fixed-function stage in place of the missing one; so does this device.
TEST_F(GlDeviceTest, AShaderOfOneStageDrawsWithTheFixedFunctionOther)
{
    // The pixel shader over pre-transformed diffuse vertices: colour times Gain.
    ShaderPair model2 = BuildShaders(*device, ShaderSources::kModel2, "vs_2_0", "ps_2_0");
    ASSERT_TRUE(model2.pixel);
    // Green is switched off, so white comes out as magenta where the pixel shader runs.
    const float gain[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    ASSERT_EQ(model2.pixelConstants.SetVector(*device, model2.pixelConstants.GetConstantByName("Gain"), gain), kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetPixelShader(model2.pixel), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse), kOk);
    DrawQuad(*device, 0, 0, 32, kSize, 0.5f, 0xFFFFFFFFu);
    // Taken off in the middle of the scene: the second quad must return to the fixed-function
    // stage while the first keeps its shaded pixels.
    ASSERT_EQ(device->SetPixelShader(nullptr), kOk);
    DrawQuad(*device, 32, 0, kSize, kSize, 0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(10, 30), 0xFFFF00FFu) << "the pixel shader ran";
    EXPECT_COLOUR(image.At(50, 30), 0xFFFFFFFFu) << "without it the diffuse colour";

    // The vertex shader without a pixel shader: its TEXCOORD0 feeds texture stage 0.
    ShaderPair model3 = BuildShaders(*device, ShaderSources::kModel3, "vs_3_0", "ps_3_0");
    ASSERT_TRUE(model3.vertex);
    // The identity leaves the quad's corners where they are, so the result depends on the
    // coordinates the shader passes on.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(model3.vertexConstants.SetMatrix(*device, model3.vertexConstants.GetConstantByName("Transform"), identity), kOk);
    auto texture = MakeTexture(*device, PixelFormat::A8R8G8B8, 2, 1, {0xFFFF0000u, 0xFF00FF00u});
    ASSERT_TRUE(texture);
    ASSERT_EQ(device->SetTexture(0, texture), kOk);
    // With no pixel shader, stage 0 decides the colour, so its operation and argument are set
    // explicitly.
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopSelectArg1), kOk);
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourArg1, kTaTexture), kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    DrawClipQuad(*device, model3.vertex, nullptr);
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(5, 30), 0xFFFF0000u) << "the vertex shader's coordinates sampled the texture";
    EXPECT_COLOUR(image.At(58, 30), 0xFF00FF00u);
}

// A cube render target takes each face's pixels, and allocating it leaves other textures alone.
TEST_F(GlDeviceTest, CubeRenderTargetsKeepTheirFacesApartFromOtherTextures)
{
    auto red = MakeTexture(*device, PixelFormat::A8R8G8B8, 1, 1, {0xFFFF0000u});
    ASSERT_TRUE(red);
    // Called before and after the cube is made, with the same states, so that a change in the
    // result can be put down to the cube.
    const auto drawTextured = [&] {
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->SetTexture(0, red), kOk);
        ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopSelectArg1), kOk);
        ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1), kOk);
        DrawQuad(*device, 0, 0, kSize, kSize, 0.5f, 0xFFFFFFFFu);
        ASSERT_EQ(device->EndScene(), kOk);
    };
    drawTextured();  // the red texture is on the GL side now

    std::shared_ptr<CubeTexture> cube;
    ASSERT_EQ(device->CreateCubeTexture(16, 1, kUsageRenderTarget, PixelFormat::A8R8G8B8, Pool::Default, cube), kOk);
    std::shared_ptr<Surface> back;
    // The back buffer must be fetched before the first SetRenderTarget, as it is needed again
    // after the faces.
    ASSERT_EQ(device->GetRenderTarget(0, back), kOk);
    // Six different colours, so a clear that lands on the wrong face is noticed.
    const std::uint32_t colours[6] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u, 0xFFD0E0F0u, 0xFF203040u};
    for (std::uint32_t face = 0; face < 6; ++face)
    {
        ASSERT_EQ(device->SetRenderTarget(0, cube->GetCubeMapSurface(face, 0)), kOk);
        ASSERT_EQ(device->Clear(kClearTarget, colours[face], 1.0f, 0), kOk);
    }
    // The faces are read after all six have been cleared, not one by one, so a later face
    // overwriting an earlier one would show.
    for (std::uint32_t face = 0; face < 6; ++face)
    {
        Image image;
        ASSERT_EQ(device->ReadSurface(cube->GetCubeMapSurface(face, 0), image), kOk);
        ASSERT_EQ(image.width, 16u);
        EXPECT_COLOUR(image.At(8, 8), colours[face]) << "face " << face;
    }
    ASSERT_EQ(device->SetRenderTarget(0, back), kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    // The texture has not been locked since the first draw, so it is not uploaded again: the
    // pixels drawn here are the ones that were on the GL side while the cube was allocated.
    drawTextured();
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(32, 32), 0xFFFF0000u) << "the red texture kept its pixels";
}

TEST_F(GlDeviceTest, SpriteTexelsLandOnPixelsTintedAndBlended)
{
    // 4 x 4 texels, each its own colour; the right column half transparent.
    std::vector<std::uint32_t> texels(16);
    // Red rises and green falls by 16 from texel to texel, and blue stays at 0x40. Texel 0 is
    // 0xFF00FF40, texel 3 is 0x8030CF40. No two texels are alike, so a shift by one would be
    // noticed.
    for (std::uint32_t i = 0; i < 16; ++i)
        texels[i] = (i % 4 == 3 ? 0x80000000u : 0xFF000000u) | ((i * 16) << 16) | ((255 - i * 16) << 8) | 0x40u;
    auto texture = MakeTexture(*device, PixelFormat::A8R8G8B8, 4, 4, texels);
    ASSERT_TRUE(texture);
    Sprite sprite(*device);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(sprite.Begin(kSpriteAlphaBlend), kOk);
    const SpriteVector at{8, 12, 0};
    ASSERT_EQ(sprite.Draw(texture, nullptr, nullptr, &at, 0xFFFFFFFFu), kOk);
    // The same texture scaled up three times, tinted half grey, at (32, 32).
    ASSERT_EQ(sprite.Flush(), kOk);
    // Row vectors again: the diagonal scales by three and the last row moves the result to (32,
    // 32).
    ASSERT_EQ(sprite.SetTransform({3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 32, 32, 0, 1}), kOk);
    ASSERT_EQ(sprite.Draw(texture, nullptr, nullptr, nullptr, 0xFF808080u), kOk);
    ASSERT_EQ(sprite.End(), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // Three columns are compared here, the opaque ones; the fourth is blended and is checked by
    // itself below.
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            EXPECT_COLOUR(image.At(8 + x, 12 + y), texels[y * 4 + x] | 0xFF000000u) << x << "," << y;
    // Half-transparent texels blend over the black background.
    const std::uint32_t half = texels[3];
    // The black background adds nothing, so a channel is its value times 128 / 255. Texel 3,
    // 0x8030CF40, gives 48 -> 24, 207 -> 103 and 64 -> 32, that is 0xFF186720.
    const std::uint32_t blended = 0xFF000000u | (((half >> 16 & 0xFF) * 128 / 255) << 16) | (((half >> 8 & 0xFF) * 128 / 255) << 8) | ((half & 0xFF) * 128 / 255);
    EXPECT_COLOUR(image.At(11, 12), blended);
    EXPECT_COLOUR(image.At(7, 12), 0xFF000000u) << "nothing left of the sprite";
    EXPECT_COLOUR(image.At(12, 12), 0xFF000000u) << "nothing right of it";
    EXPECT_COLOUR(image.At(8, 16), 0xFF000000u) << "nothing below it";
    // Scaled: texel (1, 2) covers pixels 35..37 x 38..40, its centre on pixel (36, 39); tinted half.
    const std::uint32_t t = texels[2 * 4 + 1];
    // Here the factor comes from the tint of 0x80, not from alpha. Texel 9 is 0xFF906F40: 144 ->
    // 72, 111 -> 55 and 64 -> 32, that is 0xFF483720.
    const std::uint32_t tinted = 0xFF000000u | (((t >> 16 & 0xFF) * 128 / 255) << 16) | (((t >> 8 & 0xFF) * 128 / 255) << 8) | ((t & 0xFF) * 128 / 255);
    EXPECT_COLOUR(image.At(36, 39), tinted);
}

TEST_F(GlDeviceTest, LinesAreQuadsOnPixelCentresWithTheirPattern)
{
    Line line(*device);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    const Point2 solid[] = {{4, 10}, {60, 10}};
    ASSERT_EQ(line.Draw(solid, 2, 0xFFFF0000u), kOk);
    // Every other step of four pixels along row 30, from x = 0.
    line.SetPattern(0x55555555u);
    // A bit of the pattern lasts four pixels, and the lowest one is set: pixels 0 to 3 are drawn,
    // 4 to 7 left out, 8 to 11 drawn again. The samples at 1, 6 and 9 fall into these three steps.
    line.SetPatternScale(4.0f);
    const Point2 dashed[] = {{0, 30}, {32, 30}};
    ASSERT_EQ(line.Draw(dashed, 2, 0xFF00FF00u), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(30, 10), 0xFFFF0000u) << "width 1 covers exactly the row the line is on";
    // The rows above and below must stay black: a line lying between two rows of pixels would
    // spill into one of them.
    EXPECT_COLOUR(image.At(30, 9), 0xFF000000u);
    EXPECT_COLOUR(image.At(30, 11), 0xFF000000u);
    EXPECT_COLOUR(image.At(2, 10), 0xFF000000u) << "nothing before the first point";
    EXPECT_COLOUR(image.At(1, 30), 0xFF00FF00u) << "step 0 drawn";
    EXPECT_COLOUR(image.At(6, 30), 0xFF000000u) << "step 1 skipped";
    EXPECT_COLOUR(image.At(9, 30), 0xFF00FF00u) << "step 2 drawn";
    EXPECT_COLOUR(image.At(40, 30), 0xFF000000u) << "nothing past the last point";
}

TEST(HeadlessWindowBackend, DrawsThroughGlAndItsScreenshotsAreRealPixels)
{
    ::setenv("KESTRUNE_WINDOW", "headless", 1);
    ::unsetenv("KESTRUNE_DEVICE");
    std::unique_ptr<Window> window = CreateWindowBackend();
    ASSERT_TRUE(window->Create(L"Kestrune", 64, 48));
    ASSERT_EQ(window->CreateDevice({64, 48, PixelFormat::X8R8G8B8, true}), kOk);
    GraphicsDevice* device = window->GetDevice();
    // Makes sure that the real device was created; the null device would also accept the calls
    // below.
    ASSERT_NE(dynamic_cast<GlDevice*>(device), nullptr);
    // Asked of the context, not assumed: the GL 3.3 core floor is 16.
    EXPECT_GE(device->GetCaps().vertexTextureUnits, 16u);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0), kOk);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfDiffuse), kOk);
    DrawQuad(*device, 8, 8, 24, 24, 0.5f, 0xFF20C040u);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // The process id keeps test runs at the same time from writing to the same file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("kestrune-shot-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(SavePng(path.string(), image));
    Image shot;
    ASSERT_TRUE(LoadPng(path.string(), shot));
    std::filesystem::remove(path);
    // The checks use the picture loaded from the file, so they cover saving and loading as well as
    // drawing: one sample inside the quad and one outside.
    EXPECT_COLOUR(shot.At(10, 10), 0xFF20C040u);
    EXPECT_COLOUR(shot.At(30, 30), 0xFF000000u);
    EXPECT_EQ(device->Present(), kOk);
    window->Cleanup3DEnvironment();

    // KESTRUNE_DEVICE=null keeps frames in memory.
    ::setenv("KESTRUNE_DEVICE", "null", 1);
    // The variable changes within one process, so the choice of device must be made afresh for a
    // new window and not remembered from the first.
    window = CreateWindowBackend();
    ASSERT_TRUE(window->Create(L"Kestrune", 64, 48));
    ASSERT_EQ(window->CreateDevice({64, 48, PixelFormat::X8R8G8B8, true}), kOk);
    EXPECT_NE(dynamic_cast<NullDevice*>(window->GetDevice()), nullptr);
    ::unsetenv("KESTRUNE_DEVICE");
    ::unsetenv("KESTRUNE_WINDOW");
}

namespace
{
    // Stages that meet by register with different sizes: a GL program cannot link them.
    constexpr const char* kWiderOutput = R"(
struct VsOut { float4 position : POSITION; float4 uv : TEXCOORD0; };
VsOut VsMain(float4 p : POSITION) { VsOut o; o.position = p; o.uv = p; return o; }
float4 PsMain(float2 uv : TEXCOORD0) : COLOR0 { return float4(uv, 0, 1); }
)";
    // The opposite mismatch: two components are written and four are read.
    constexpr const char* kNarrowerOutput = R"(
struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
VsOut VsMain(float4 p : POSITION) { VsOut o; o.position = p; o.uv = p.xy; return o; }
float4 PsMain(float4 uv : TEXCOORD0) : COLOR0 { return uv; }
)";
}

TEST_F(GlDeviceTest, AShaderPairThatCannotLinkIsRefusedNotDrawnAsNothing)
{
    for (const char* source : {kWiderOutput, kNarrowerOutput})
    {
        ShaderPair shaders = BuildShaders(*device, source, "vs_3_0", "ps_3_0");
        ASSERT_TRUE(shaders.vertex && shaders.pixel);
        std::string error;
        // Both shaders compile on their own; the mismatch shows when they are put together, so the
        // pair can be tested before a draw.
        EXPECT_EQ(device->CheckShaderPair(*shaders.vertex, *shaders.pixel, &error), kInvalidCall);
        EXPECT_NE(error.find("varying"), std::string::npos) << error;

        std::shared_ptr<VertexDeclaration> declaration;
        ASSERT_EQ(device->CreateVertexDeclaration({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float2, 0, DeclUsage::TexCoord, 0}},
                                                  declaration),
                  kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(device->SetVertexDeclaration(declaration), kOk);
        ASSERT_EQ(device->SetVertexShader(shaders.vertex), kOk);
        ASSERT_EQ(device->SetPixelShader(shaders.pixel), kOk);
        // The draw itself must report the failure too, for callers that did not check the pair.
        // EndScene must still succeed, since the next round uses the same device.
        EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, kClipQuad, sizeof(ClipVertex)), kInvalidCall);
        ASSERT_EQ(device->EndScene(), kOk);
    }
    // Stages of equal sizes link.
    ShaderPair matching = BuildShaders(*device, kRegisterVaryings, "vs_3_0", "ps_3_0");
    ASSERT_TRUE(matching.vertex && matching.pixel);
    // The counterpart to the refusals: a check that refused all pairs would pass the loop above
    // and fail here.
    EXPECT_EQ(device->CheckShaderPair(*matching.vertex, *matching.pixel), kOk);
}

// An effect pass over pre-transformed vertices: the vertex shader is bypassed (its output would
// put the quad elsewhere), the pixel shader colours exactly the quad's pixels. The null device
// takes the same calls.
TEST_F(GlDeviceTest, EffectPassesOverPreTransformedQuadsDrawWithTheirPixelShader)
{
    const char* const source = R"(float4 Tint;
sampler2D source_texture : register(s0);
struct QuadOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
// Moved and scaled: drawn only if the vertex shader ran.
QuadOut QuadVS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    QuadOut o;
    o.position = float4(position.xy * 0.01, 0, 1);
    o.uv = uv;
    return o;
}
float4 TintPS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(source_texture, uv) * Tint; }
technique Tinted { pass P0 { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 TintPS(); } }
)";
    // Takes the GL device's own parameters, so the two logs can be compared record by record.
    NullDevice null(device->GetPresentParameters());
    std::vector<CommandRecord> glLog, nullLog;
    device->SetCommandLog(&glLog);
    null.SetCommandLog(&nullLog);
    // Effect and texture are made anew for each device, because they belong to the device they
    // were created on.
    for (GraphicsDevice* d : {static_cast<GraphicsDevice*>(device.get()), static_cast<GraphicsDevice*>(&null)})
    {
        std::unique_ptr<Effect> effect;
        std::string messages;
        ASSERT_EQ(Effect::Create(*d, source, {}, nullptr, effect, messages), kOk) << messages;
        auto texture = MakeTexture(*d, PixelFormat::A8R8G8B8, 2, 1, {0xFFFF0000u, 0xFF00FF00u});
        ASSERT_TRUE(texture);
        // Yellow keeps the red and the green texel as they are and would take the blue out of
        // others.
        const float tint[4] = {1.0f, 1.0f, 0.0f, 1.0f};
        ASSERT_EQ(effect->SetVector(effect->GetParameterByName("Tint"), tint), kOk);
        ASSERT_EQ(effect->SetTexture(effect->GetParameterByName("source_texture"), texture), kOk);
        ASSERT_EQ(d->Clear(kClearTarget, 0xFF0000FFu, 1.0f, 0), kOk);
        ASSERT_EQ(d->BeginScene(), kOk);
        ASSERT_EQ(d->SetFVF(kFvfXyzRhw | kFvfTex1), kOk);
        std::uint32_t passes = 0;
        ASSERT_EQ(effect->Begin(passes), kOk);
        ASSERT_EQ(effect->BeginPass(0), kOk);
        // Drawn between BeginPass and EndPass, because BeginPass puts the shaders, texture and
        // tint on the device. The vertices are already in screen coordinates.
        DrawQuad(*d, 8, 8, 40, 24, 0.5f, 0);
        effect->EndPass();
        effect->End();
        ASSERT_EQ(d->EndScene(), kOk);
    }
    // The picture below comes from the GL device alone; equal logs tie the null device to it.
    EXPECT_EQ(glLog, nullLog);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    EXPECT_COLOUR(image.At(10, 10), 0xFFFF0000u) << "left texel, tinted yellow keeps red";
    // The quad is 32 pixels wide from x = 8, so the texels change at x = 24: column 10 is in the
    // red one, column 38 in the green.
    EXPECT_COLOUR(image.At(38, 22), 0xFF00FF00u);
    EXPECT_COLOUR(image.At(8, 7), 0xFF0000FFu) << "outside the quad";
    // Column 40 is the first past the exclusive right edge.
    EXPECT_COLOUR(image.At(40, 10), 0xFF0000FFu);
    EXPECT_COLOUR(image.At(0, 63), 0xFF0000FFu) << "where the vertex shader would have drawn";
    EXPECT_EQ(device->CheckBackendState(), "");
}

// Address mode 5 mirrors once about 0 and then clamps; modes past 5 are refused by every device.
TEST_F(GlDeviceTest, MirrorOnceAddressingMirrorsThenClamps)
{
    NullDevice null(device->GetPresentParameters());
    for (GraphicsDevice* d : {static_cast<GraphicsDevice*>(device.get()), static_cast<GraphicsDevice*>(&null)})
    {
        // The modes run from 1 to 5 in Direct3D 9, so 6 and 0 test both ends of the range, on two
        // different axes.
        EXPECT_EQ(d->SetSamplerState(0, kSampAddressU, 6), kInvalidCall);
        EXPECT_EQ(d->SetSamplerState(0, kSampAddressW, 0), kInvalidCall);
        EXPECT_EQ(d->SetSamplerState(0, kSampAddressU, kAddressMirrorOnce), kOk);
    }
    // Four texels: red, green, blue, white; u from -2 to 2 across the width.
    auto texture = MakeTexture(*device, PixelFormat::A8R8G8B8, 4, 1, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu});
    ASSERT_TRUE(texture);
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetTexture(0, texture), kOk);
    // Point filtering gives a pixel the colour of one texel; linear filtering would mix neighbours
    // and blur the expected values.
    ASSERT_EQ(device->SetSamplerState(0, kSampMinFilter, kFilterPoint), kOk);
    ASSERT_EQ(device->SetSamplerState(0, kSampMagFilter, kFilterPoint), kOk);
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopSelectArg1), kOk);
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourArg1, kTaTexture), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfTex1), kOk);
    struct V
    {
        // The order must follow the vertex format set above: position with rhw, then one pair of
        // coordinates and no colour.
        float x, y, z, rhw, u, v;
    };
    const float s = float(kSize) - 0.5f;
    // In Direct3D 9 pixel centres lie on whole coordinates, so a quad from -0.5 to 63.5 covers
    // pixels 0 to 63 exactly. This shift is what makes the formula for u below hold.
    const V quad[4] = {{-0.5f, -0.5f, 0.5f, 1, -2, 0}, {s, -0.5f, 0.5f, 1, 2, 0}, {-0.5f, s, 0.5f, 1, -2, 1}, {s, s, 0.5f, 1, 2, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // Pixel x samples u = -2 + 4 (x + 0.5) / 64.
    const struct
    {
        std::uint32_t x;
        std::uint32_t colour;
    } cases[] = {
        {2, 0xFFFFFFFFu},   // u -1.84: beyond -1, clamped to the mirrored edge texel 3
        {20, 0xFF0000FFu},  // u -0.72: mirrored to 0.72, texel 2
        {28, 0xFFFF0000u},  // u -0.22: mirrored to 0.22, texel 0
        {36, 0xFF00FF00u},  // u 0.28: texel 1
        {60, 0xFFFFFFFFu},  // u 1.78: clamped to texel 3, not wrapped
    };
    // Row 30 stands for all rows, since the texture is a single texel high.
    for (const auto& c : cases)
        EXPECT_COLOUR(image.At(c.x, 30), c.colour) << "x " << c.x;
}

// Mesa's software rasterisers walk an anisotropic footprint as long as the derivatives, without the
// maximum anisotropy's bound: the device knows them by their renderer text and filters their
// anisotropic samplers trilinearly; every other renderer keeps anisotropy.
TEST(GlRendererText, NamesTheSoftwareRasterisersOnly)
{
    // The AMD text also contains "LLVM", so a search for that word would take a graphics card for
    // a software rasteriser. An empty text counts as not software, which keeps anisotropy.
    const struct
    {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlDevice::IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

// A quad whose u runs sixteen times faster across the screen than v down it, over a texture whose
// levels each have a colour of their own: trilinear filtering takes the level of the larger
// derivative (level 4, 16 texels a pixel), anisotropic filtering the smaller one's (level 0). The
// tests' GL is the software rasteriser, so the anisotropic sampler shows level 4; the capability
// still offers anisotropy, so the settings keep the choice.
TEST_F(GlDeviceTest, OnTheSoftwareRasteriserAnAnisotropicSamplerFiltersTrilinearly)
{
    EXPECT_GT(device->GetCaps().maxAnisotropy, 1u) << "the driver's maximum stays the device's capability";
    // 64 halves six times down to 1, so the full chain has 7 levels.
    constexpr std::uint32_t kLevels = 7;
    const std::uint32_t colours[kLevels] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu};
    std::shared_ptr<Texture> texture;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, kLevels, 0, PixelFormat::A8R8G8B8, Pool::Managed, texture), kOk);
    for (std::uint32_t level = 0; level < kLevels; ++level)
    {
        LockedRect rect;
        ASSERT_EQ(texture->LockRect(level, rect, nullptr, 0), kOk);
        const std::uint32_t side = kSize >> level;
        // Rows are addressed through the pitch, which may be larger than the row's own bytes, and
        // texels are copied one at a time.
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                std::memcpy(static_cast<std::uint8_t*>(rect.bits) + std::size_t(y) * std::size_t(rect.pitch) + x * 4, &colours[level], 4);
        texture->UnlockRect(level);
    }
    ASSERT_EQ(device->BeginScene(), kOk);
    ASSERT_EQ(device->SetTexture(0, texture), kOk);
    ASSERT_EQ(device->SetSamplerState(0, kSampMinFilter, kFilterAnisotropic), kOk);
    ASSERT_EQ(device->SetSamplerState(0, kSampMagFilter, kFilterLinear), kOk);
    ASSERT_EQ(device->SetSamplerState(0, kSampMipFilter, kFilterLinear), kOk);
    // A maximum of 16 would allow the whole 16 to 1 footprint of this quad, so a sampler that
    // honoured it would show level 0.
    ASSERT_EQ(device->SetSamplerState(0, kSampMaxAnisotropy, 16), kOk);
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourOp, kTopSelectArg1), kOk);
    ASSERT_EQ(device->SetTextureStageState(0, kTssColourArg1, kTaTexture), kOk);
    ASSERT_EQ(device->SetFVF(kFvfXyzRhw | kFvfTex1), kOk);
    struct V
    {
        float x, y, z, rhw, u, v;
    };
    const float s = float(kSize);
    // u runs through 16 x 64 = 1024 texels over 64 pixels, 16 a pixel, and the base-2 logarithm of
    // 16 is 4. v runs through 64 texels over 64 pixels, one a pixel, which is level 0.
    const V quad[4] = {{0, 0, 0.5f, 1, 0, 0}, {s, 0, 0.5f, 1, 16, 0}, {0, s, 0.5f, 1, 0, 1}, {s, s, 0.5f, 1, 16, 1}};
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(V)), kOk);
    ASSERT_EQ(device->EndScene(), kOk);
    Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), kOk);
    // The level comes out as a whole number, so the linear filter between levels has nothing to
    // mix and the colour is that of level 4 alone.
    EXPECT_COLOUR(image.At(kSize / 2, kSize / 2), colours[4]);
    // A second place far from the middle: the derivatives are the same over the whole quad, so the
    // level must be too.
    EXPECT_COLOUR(image.At(5, 50), colours[4]);
}
