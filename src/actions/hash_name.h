#pragma once
// The 16-bit key of an action name: FNV-1 from 0 over the name's bytes, the 32-bit result folded
// onto its low half.

#include <cstdint>
#include <string_view>

namespace Actions
{
    constexpr std::uint16_t HashName(std::string_view name)
    {
        std::uint32_t hash = 0;
        for (char c : name)
            hash = (hash * 16777619u) ^ static_cast<std::uint8_t>(c);
        return static_cast<std::uint16_t>(hash ^ (hash >> 16));
    }
}
