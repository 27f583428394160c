#pragma once
// Font files built into the program for the patcher's window.

#include <cstdint>
#include <span>

namespace Patching
{
    std::span<const std::uint8_t> PatcherSansFont();
    std::span<const std::uint8_t> PatcherBoldFont();
}
