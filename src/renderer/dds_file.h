#pragma once
// Reader of the DDS container: 2D, cube and volume images with their mip chains, in the formats
// the client's textures use. Every size is checked against the bytes at hand before anything is
// read or allocated; a file that does not hold what its header says is refused.

#include "platform/device/device_types.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Renderer
{
    struct DdsImage
    {
        Platform::PixelFormat format = Platform::PixelFormat::Unknown;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t depth = 1;   // slices of a volume
        std::uint32_t levels = 1;
        bool cube = false;
        // Face-major: face * levels + level; each a view of the file's bytes.
        std::vector<std::span<const std::uint8_t>> images;
        std::uint32_t FaceCount() const { return cube ? 6 : 1; }
    };

    // False, with the reason in error, for anything that is not a whole DDS file of a known format.
    bool ReadDds(std::span<const std::uint8_t> bytes, DdsImage& out, std::string& error);
    bool IsDds(std::span<const std::uint8_t> bytes);
}
