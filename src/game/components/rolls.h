#pragma once
// The client's own verdict on a strike of one of its actors, reached from the same seeds as the
// server's: accuracy against evasion, then block, for attacks; the avoidance stat for the rest.

#include <cstdint>

#include "stats/stat_lookup.h"

namespace Game
{
    class GameObject;

    // The seed of a roll: (seed16 << 16) | (byte1 << 8) | byte2 as a signed number, one
    // minimal-standard step, modulo 100.
    std::uint32_t RollOfSeed(std::uint16_t seed16, std::uint8_t byte1, std::uint8_t byte2);

    // True when the strike lands; false when it is evaded or blocked. `hand` is 1 for the main
    // hand, 0 for the off hand. A target without a "Stats" component is always hit.
    bool RollHit(GameObject& target, int hand, std::uint16_t seed16, std::uint8_t byte1, std::uint8_t byte2, bool ranged,
                 const Stats::StatLookup& attacker, std::uint32_t now);
    bool RollHit(GameObject& target, int hand, std::uint16_t seed16, std::uint8_t byte1, std::uint8_t byte2, bool ranged,
                 const Stats::StatLookup& attacker);
    // True when the strike is not avoided.
    bool RollAvoidance(GameObject& target, std::uint16_t seed16, std::uint8_t byte1, std::uint8_t byte2);
}
