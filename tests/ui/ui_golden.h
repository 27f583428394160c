#pragma once
// Golden images of the UI's GL tests: per channel within GlTest's tolerance, with a few pixels
// allowed to differ because glyph edges may move by a shade between rasteriser versions. An image
// that differs is written beside its golden image as <name>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1
// rewrites the golden image.

#include "../platform/gl_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace UITest
{
    inline void ExpectGolden(const std::string& name, const Platform::Image& image, std::size_t allowedPixels)
    {
        const std::filesystem::path folder = std::filesystem::path(KESTRUNE_GOLDEN_FOLDER);
        const std::string expectedPath = (folder / (name + ".png")).string();
        const std::string actualPath = (folder / (name + "-Actual.png")).string();
        if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && std::string(update) == "1")
        {
            ASSERT_TRUE(Platform::SavePng(expectedPath, image));
            return;
        }
        Platform::Image expected;
        ASSERT_TRUE(Platform::LoadPng(expectedPath, expected)) << "no golden image " << expectedPath;
        const bool same = expected.width == image.width && expected.height == image.height;
        std::size_t differing = 0;
        for (std::size_t i = 0; same && i < image.pixels.size(); ++i)
            if (!GlTest::SameColour("", "", image.pixels[i] | 0xFF000000u, expected.pixels[i] | 0xFF000000u))
                ++differing;
        if (!same || differing > allowedPixels)
        {
            Platform::SavePng(actualPath, image);
            ADD_FAILURE() << name << " differs from its golden image in " << differing << " pixels; the actual image is " << actualPath;
        }
        else
            std::filesystem::remove(actualPath);
    }
}
