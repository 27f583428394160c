#pragma once
// The 16-bit key of an action name: FNV-1 from 0 over the name's bytes, the 32-bit result folded
// onto its low half. Animation events are keyed by the same hash with bit 15 set. It sits with the
// utilities because the wire records, the object core and the actions all key names by it.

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

    // Some ids carry only 14 bits of the key (the interaction id of the client messages, the
    // washed-up action, a basic action's skill id).
    constexpr std::uint16_t HashName14(std::string_view name) { return static_cast<std::uint16_t>(HashName(name) & 0x3FFFu); }
}

namespace Animation
{
    constexpr std::uint16_t HashEventName(std::string_view name) { return static_cast<std::uint16_t>(Actions::HashName(name) | 0x8000u); }
}
