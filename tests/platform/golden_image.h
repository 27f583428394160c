#pragma once
// Golden images of the GL tests: the image matches tests/<area>/golden/<name>.png when each colour
// channel (and alpha, where asked) lies within kTolerance, but for at most allowedPixels pixels
// (screens with text allow a few: glyph edges may move by a shade between rasteriser versions). An
// image that differs is written beside its golden image as <name>-Actual.png;
// KESTRUNE_UPDATE_GOLDEN=1 rewrites the golden image instead. A test program that uses it defines
// KESTRUNE_GOLDEN_FOLDER.

#include "platform/device/graphics_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace GoldenImage
{
    inline constexpr int kTolerance = 2;

    inline bool SamePixel(std::uint32_t actual, std::uint32_t expected, bool withAlpha)
    {
        for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8)
            if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > kTolerance)
                return false;
        return true;
    }

    inline void Expect(const std::string& name, const Platform::Image& image, std::size_t allowedPixels = 0, bool withAlpha = false)
    {
        const std::filesystem::path folder(KESTRUNE_GOLDEN_FOLDER);
        const std::string expectedPath = (folder / (name + ".png")).string();
        const std::string actualPath = (folder / (name + "-Actual.png")).string();
        if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && std::string(update) == "1")
        {
            ASSERT_TRUE(Platform::SavePng(expectedPath, image, withAlpha));
            return;
        }
        Platform::Image expected;
        ASSERT_TRUE(Platform::LoadPng(expectedPath, expected)) << "no golden image " << expectedPath;
        const bool sameSize = expected.width == image.width && expected.height == image.height;
        std::size_t differing = sameSize ? 0 : image.pixels.size();
        for (std::size_t i = 0; sameSize && i < image.pixels.size(); ++i)
            differing += SamePixel(image.pixels[i], expected.pixels[i], withAlpha) ? 0 : 1;
        if (!sameSize || differing > allowedPixels)
        {
            Platform::SavePng(actualPath, image, withAlpha);
            ADD_FAILURE() << name << " differs from its golden image in " << differing << " pixels; the actual image is " << actualPath;
        }
        else
            std::filesystem::remove(actualPath);
    }
}
