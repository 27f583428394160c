#include "utility/random.h"

#include <bit>

namespace Utility
{
    std::uint32_t RandomState = 1;

    std::uint32_t RandomBits(std::uint32_t n)
    {
        std::uint32_t result = 0;
        for (std::uint32_t remaining = n; remaining > 0;)
        {
            const std::uint32_t take = remaining < 15 ? remaining : 15;
            const std::uint32_t output = RandomStep();
            result = (result << take) + (output & ((1u << take) - 1u));
            remaining -= take;
        }
        return result;
    }

    std::uint32_t RandomBelow(std::uint32_t n)
    {
        if (n < 2)
            return 0;
        const auto bits = static_cast<std::uint32_t>(std::bit_width(n - 1));
        for (;;)
        {
            const std::uint32_t value = RandomBits(bits);
            if (value < n)
                return value;
        }
    }

    std::uint32_t FirstMersenneTwisterOutput(std::uint32_t seed)
    {
        std::uint32_t word = seed;
        std::uint32_t second = 0;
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
