#pragma once
// sRGB helpers and per-channel comparison of the GL tests (their golden images: golden_image.h).

#include "../platform/golden_image.h"
#include "platform/device/gl/gl_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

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
    inline std::uint32_t ToArgb(const std::array<float, 3>& linear) { return ToArgb(linear[0], linear[1], linear[2]); }
    // An sRGB 0xAARRGGBB's colour in linear light.
    inline std::array<float, 3> Linear(std::uint32_t argb)
    {
        return {Decode(float((argb >> 16) & 0xFF) / 255.0f), Decode(float((argb >> 8) & 0xFF) / 255.0f), Decode(float(argb & 0xFF) / 255.0f)};
    }

    inline ::testing::AssertionResult Near(std::uint32_t actual, std::uint32_t expected, int tolerance = 2)
    {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance)
                return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not 0x" << expected;
        return ::testing::AssertionSuccess();
    }
}
