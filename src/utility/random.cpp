/*
 * Holds the generator's state and wraps single draws in a RandomRun, whose destructor stores the
 * advanced state after the result is computed.
 */
#include "utility/random.h"

#include <bit>

namespace Utility
{
    std::uint32_t RandomState = 1;

    std::uint32_t RandomBits(std::uint32_t n)
    {
        RandomRun run;
        return run.Bits(n);
    }

    std::uint32_t RandomBelow(std::uint32_t n)
    {
        RandomRun run;
        return run.Below(n);
    }

    std::uint32_t FirstMersenneTwisterOutput(std::uint32_t seed)
    {
        std::uint32_t word = seed;
        std::uint32_t second = 0;
        // Each word depends only on the one before, so running the recurrence to word 397 needs no
        // array, only word 1 set aside.
        for (std::uint32_t i = 1; i <= 397; ++i)
        {
            word = 1812433253u * (word ^ (word >> 30)) + i;
            if (i == 1)
                second = word;
        }
        const std::uint32_t y = (seed & 0x80000000u) | (second & 0x7FFFFFFFu);
        std::uint32_t value = word ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908B0DFu : 0u);
        value ^= value >> 11;
        value ^= (value << 7) & 0x9D2C5680u;
        value ^= (value << 15) & 0xEFC60000u;
        value ^= value >> 18;
        return value;
    }
}
