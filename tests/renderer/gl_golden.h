#pragma once
// sRGB helpers, per-channel comparison and golden images of the renderer's GL tests: an image that
// differs from its golden image is written beside it as <case>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1
// rewrites the golden image.

#include "platform/device/gl/gl_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace GlGolden
{
    inline float Decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
    inline float Encode(float c)
    {
        c = std::clamp(c, 0.0f, 1.0f);
        return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    }
    inline std::uint32_t EncodeByte(float linear) { return std::uint32_t(std::lround(Encode(linear) * 255.0f)); }
    // Linear (r, g, b) to the 0xAARRGGBB an sRGB write stores.
    inline std::uint32_t ToArgb(float r, float g, float b) { return 0xFF000000u | EncodeByte(r) << 16 | EncodeByte(g) << 8 | EncodeByte(b); }

    inline ::testing::AssertionResult Near(std::uint32_t actual, std::uint32_t expected, int tolerance = 2)
    {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance)
                return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not 0x" << expected;
        return ::testing::AssertionSuccess();
    }

    inline void ExpectGolden(const std::string& name, const Platform::Image& image)
    {
        const std::filesystem::path folder(KESTRUNE_GOLDEN_FOLDER);
        const std::string expectedPath = (folder / (name + ".png")).string();
        const std::string actualPath = (folder / (name + "-Actual.png")).string();
        if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && std::string(update) == "1")
        {
            ASSERT_TRUE(Platform::SavePng(expectedPath, image));
            return;
        }
        Platform::Image expected;
        ASSERT_TRUE(Platform::LoadPng(expectedPath, expected)) << "no golden image " << expectedPath;
        std::size_t differing = expected.width == image.width && expected.height == image.height ? 0 : image.pixels.size();
        if (differing == 0)
            for (std::size_t i = 0; i < image.pixels.size(); ++i)
                differing += !Near(image.pixels[i], expected.pixels[i]);
        if (differing > 0)
        {
            Platform::SavePng(actualPath, image);
            ADD_FAILURE() << name << " differs from its golden image in " << differing << " pixels; the actual image is " << actualPath;
        }
        else
            std::filesystem::remove(actualPath);
    }
}
