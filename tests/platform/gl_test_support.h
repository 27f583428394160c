/*
 * Creates a headless GL device for each test, draws quads and fills textures on it, and compares
 * packed 32-bit colours with a small tolerance. GlDeviceTest::SetUp makes the device before the
 * test body runs. A test then sets the FVF and other states and calls DrawQuad, which lays out its
 * vertices by the FVF it finds in the device's state. A texture from MakeTexture has to be bound
 * by the test itself.
 */
#pragma once
// Helpers of the GL conformance tests: a headless GL device, pre-transformed quads, textures from
// pixels, per-channel colour comparison.

#include "platform/device/gl/gl_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace GlTest
{
    using namespace Platform;

    inline constexpr std::uint32_t kSize = 64;
    inline constexpr int kTolerance = 2;

    // Pre-transformed, with a diffuse colour and one texture coordinate.
    struct Vertex
    {
        // DrawQuad copies these four floats as one block of 16 bytes, and u and v as one of 8, so
        // each group has to stay together and this one first.
        float x, y, z, rhw;
        std::uint32_t colour;
        float u, v;
    };

    inline testing::AssertionResult SameColour(const char* actualText, const char* expectedText, std::uint32_t actual, std::uint32_t expected)
    {
        // Each byte is compared on its own, alpha included: 0x80 against 0x82 passes, against 0x83
        // it fails. Comparing whole values would not do, as 0x0100 and 0x00FF are one apart yet
        // differ by 255 in the lowest channel.
        for (int shift = 0; shift < 32; shift += 8)
        {
            const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
            if (std::abs(a - e) > kTolerance)
            {
                char text[96];
                std::snprintf(text, sizeof text, "%08X, expected %08X", actual, expected);
                return testing::AssertionFailure() << actualText << " is " << text << " (" << expectedText << ")";
            }
        }
        return testing::AssertionSuccess();
    }
#define EXPECT_COLOUR(actual, expected) EXPECT_PRED_FORMAT2(GlTest::SameColour, actual, expected)

    // Two triangles covering [left, right) x [top, bottom) with texture coordinates 0..1.
    inline void DrawQuad(GraphicsDevice& device, float left, float top, float right, float bottom, float z, std::uint32_t colour)
    {
        const Vertex quad[4] = {{left, top, z, 1, colour, 0, 0},
                                {right, top, z, 1, colour, 1, 0},
                                {left, bottom, z, 1, colour, 0, 1},
                                {right, bottom, z, 1, colour, 1, 1}};
        // The stride is the vertex, whatever part of it the format reads.
        const std::uint32_t fvf = device.State().fvf;
        // 28 bytes with both flags, 20 with the diffuse colour alone. Another FVF flag would need
        // its size here and its copy in the loop below.
        const std::uint32_t stride = 16 + ((fvf & kFvfDiffuse) ? 4 : 0) + ((fvf & kFvfTex1) ? 8 : 0);
        std::vector<std::uint8_t> packed(std::size(quad) * stride);
        std::size_t at = 0;
        for (const Vertex& v : quad)
        {
            std::memcpy(packed.data() + at, &v, 16);
            std::size_t offset = at + 16;
            if (fvf & kFvfDiffuse)
            {
                std::memcpy(packed.data() + offset, &v.colour, 4);
                offset += 4;
            }
            if (fvf & kFvfTex1)
                std::memcpy(packed.data() + offset, &v.u, 8);
            at += stride;
        }
        EXPECT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, packed.data(), stride), kOk);
    }

    // Null when creation or the lock fails, without a test failure of its own, so the caller has
    // to check.
    inline std::shared_ptr<Texture> MakeTexture(GraphicsDevice& device, PixelFormat format, std::uint32_t width, std::uint32_t height,
                                                const std::vector<std::uint32_t>& argb)
    {
        std::shared_ptr<Texture> texture;
        if (device.CreateTexture(width, height, 1, 0, format, Pool::Managed, texture) != kOk)
            return nullptr;
        LockedRect rect;
        if (texture->LockRect(0, rect, nullptr, 0) != kOk)
            return nullptr;
        // Copied row by row because the pitch may exceed width * 4 bytes. The format must take 4
        // bytes per pixel, and argb must hold at least width * height values.
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(rect.bits) + std::size_t(y) * std::size_t(rect.pitch), argb.data() + std::size_t(y) * width, width * 4);
        texture->UnlockRect(0);
        return texture;
    }

    class GlDeviceTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string error;
            auto context = CreateHeadlessGlContext(error);
            // A fatal failure in SetUp keeps the test body from running, so tests may use the
            // device without a null check.
            ASSERT_TRUE(context) << error;
            device = GlDevice::Create(std::move(context), {kSize, kSize, PixelFormat::X8R8G8B8, true}, error);
            ASSERT_TRUE(device) << error;
        }

        std::unique_ptr<GlDevice> device;
    };
}
