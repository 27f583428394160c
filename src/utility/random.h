#pragma once
// The one process-wide random generator. Its draws must match the server's (terrain generation
// seeds it from the area's seed), so the arithmetic below is fixed and the state is a plain global
// that other code may read, set and step.

#include <cstdint>

namespace Utility
{
    // Initially 1.
    extern std::uint32_t RandomState;

    // One step of the generator; returns the step's 15-bit output.
    inline std::uint32_t RandomStep()
    {
        RandomState = RandomState * 0x41C64E6Du + 0x3039u;
        return (RandomState >> 16) & 0x7FFFu;
    }

    // n random bits, 15 per step, the first step giving the highest bits. 0 for n = 0 without
    // stepping. For n of 32 or more the value keeps only its lowest 32 bits.
    std::uint32_t RandomBits(std::uint32_t n);

    // A value in [0, n) by rejection: draws RandomBits(bit width of n - 1) until one is below n.
    // 0 for n below 2, without stepping.
    std::uint32_t RandomBelow(std::uint32_t n);

    // The first output of a 32-bit Mersenne twister (MT19937) seeded with `seed`, without building
    // its 624-word state: the first output reads only state words 0, 1 and 397.
    std::uint32_t FirstMersenneTwisterOutput(std::uint32_t seed);
}
