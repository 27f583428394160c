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
}
