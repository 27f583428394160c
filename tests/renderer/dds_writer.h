/*
 * Header fills in the 128 bytes that come before the texel data, and Chain calls it and then
 * appends the data for each face and level. Put32 overwrites bytes that already exist, so the
 * vector has to be sized before the first call. The functions are inline so that several test
 * sources can include them.
 */
#pragma once
// Writes small DDS files for tests: a header for the format, then the given level bytes.

#include "platform/device/device_types.h"

#include <cstdint>
#include <vector>

namespace DdsWriter
{
    // Stores value at a byte offset from the start of the file, lowest byte first. The vector must
    // already hold at + 4 bytes, as nothing here grows or checks it.
    inline void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    }

    // Header only; levels/depth/cube as given. caps2 gets the cube or volume bits.
    inline std::vector<std::uint8_t> Header(Platform::PixelFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                            bool cube = false, std::uint32_t depth = 0)
    {
        // Four bytes of signature and a 124-byte header. Fields that are not written below stay 0.
        std::vector<std::uint8_t> out(128, 0);
        out[0] = 'D', out[1] = 'D', out[2] = 'S', out[3] = ' ';
        Put32(out, 4, 124);
        Put32(out, 8, 0x1007 | 0x20000 | (depth ? 0x800000 : 0));
        Put32(out, 12, height);
        Put32(out, 16, width);
        Put32(out, 24, depth);
        Put32(out, 28, levels);
        // Offsets count from the start of the file, so the pixel format block is at 4 + 72 = 76
        // and the fields below are relative to that.
        const std::size_t pf = 4 + 72;
        Put32(out, pf, 32);
        switch (format)
        {
        case Platform::PixelFormat::Dxt1:
        case Platform::PixelFormat::Dxt3:
        case Platform::PixelFormat::Dxt5:
            Put32(out, pf + 4, 0x4);
            // The enum value goes into the file unchanged, so for these formats it has to equal
            // the four-character code that DDS uses.
            Put32(out, pf + 8, std::uint32_t(format));
            break;
        case Platform::PixelFormat::L8:
            Put32(out, pf + 4, 0x20000);
            Put32(out, pf + 12, 8);
            Put32(out, pf + 16, 0xFF);
            break;
        // A format without a case above is described this way too, so a new one needs its own
        // case.
        default:  // A8R8G8B8
            Put32(out, pf + 4, 0x41);
            Put32(out, pf + 12, 32);
            Put32(out, pf + 16, 0xFF0000);
            Put32(out, pf + 20, 0xFF00);
            Put32(out, pf + 24, 0xFF);
            Put32(out, pf + 28, 0xFF000000u);
            break;
        }
        Put32(out, 4 + 104, 0x1000 | (levels > 1 ? 0x400008 : 0) | (cube || depth ? 0x8 : 0));
        Put32(out, 4 + 108, (cube ? 0x200 | 0xFC00 : 0) | (depth ? 0x200000 : 0));
        return out;
    }

    // A whole A8R8G8B8 file whose level n is filled with the colour base + n.
    inline std::vector<std::uint8_t> Chain(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t base, int faces = 1,
                                           std::uint32_t depth = 0)
    {
        // Only a count of exactly 6 marks the file as a cube.
        std::vector<std::uint8_t> out = Header(Platform::PixelFormat::A8R8G8B8, width, height, levels, faces == 6, depth);
        for (int face = 0; face < faces; ++face)
        {
            std::uint32_t w = width, h = height, d = depth ? depth : 1;
            for (std::uint32_t level = 0; level < levels; ++level)
            {
                // Level 1 of face 2 with base 0x10 gets 0x10 + 1 + 0x200 = 0x211, so a reader that
                // mixes up levels or faces returns a recognisable wrong colour.
                const std::uint32_t colour = base + level + std::uint32_t(face) * 0x100;
                for (std::uint32_t i = 0; i < w * h * d; ++i)
                    for (int b = 0; b < 4; ++b)
                        out.push_back(std::uint8_t(colour >> (8 * b)));
                // Each side halves, rounding down, and stops at 1. A 4 x 2 image with three levels
                // has 8 + 2 + 1 = 11 texels, which is 44 bytes after the header.
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
                d = d > 1 ? d / 2 : 1;
            }
        }
        return out;
    }
}
