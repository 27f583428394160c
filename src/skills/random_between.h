#pragma once
// A draw that every client makes alike for the same use of a skill: the generator is seeded from
// numbers of the use that the server also knows.

#include <cstdint>
#include <random>

namespace Utility
{
    // low + draw x 2^-32 x (high - low + 1), truncated; high when the value reaches high. One 32-bit
    // draw is taken whatever the bounds (low = high still steps the generator).
    std::int32_t RandomBetween(std::int32_t low, std::int32_t high, std::mt19937& generator);
}
