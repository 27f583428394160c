#pragma once
// PNG pictures read from memory (a file taken from the content pack).

#include "platform/device/graphics_device.h"

#include <cstdint>
#include <span>

namespace Platform
{
    // A whole PNG file as 0xAARRGGBB pixels (alpha 0xFF for RGB files); false for bytes that are
    // not one, or for a picture larger than 4096 on a side.
    bool DecodePng(std::span<const std::uint8_t> bytes, Image& out);
}
