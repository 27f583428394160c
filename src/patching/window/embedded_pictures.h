#pragma once
// The window's two pictures, built into the program as PNG files (drawn by pictures/make_pictures.py):
// the window reads nothing from the pack, which may be half rewritten while it shows.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/device/graphics_device.h"

namespace Patching
{
    // The background: its upper half fills the window, its lower half while news is shown.
    std::span<const std::uint8_t> PatcherBackgroundPicture();
    // The Launch button: three cells stacked from the top, each 95/128 of the width and 35/128 of
    // the height: normal, hover, pushed or disabled.
    std::span<const std::uint8_t> PatcherButtonPicture();

    // A PNG file in memory as 0xAARRGGBB pixels; nothing for bytes that are not a whole PNG file or
    // for a picture larger than 4096 on a side.
    std::optional<Platform::Image> DecodePng(std::span<const std::uint8_t> bytes);
}
