#pragma once
// The one process-wide random generator. Its draws must match the server's (terrain generation
// seeds it from the area's seed), so the arithmetic below is fixed and the state is a plain global
// that other code may read, set and step.

#include <bit>
#include <cstdint>

namespace Utility
{
    // Initially 1.
    extern std::uint32_t RandomState;

    // The generator's arithmetic, for code that steps a copy of the state.
    constexpr std::uint32_t NextRandomState(std::uint32_t state) { return state * 0x41C64E6Du + 0x3039u; }
    constexpr std::uint32_t RandomOutput(std::uint32_t state) { return (state >> 16) & 0x7FFFu; }

    // One step of the generator; returns the step's 15-bit output.
    inline std::uint32_t RandomStep()
    {
        RandomState = NextRandomState(RandomState);
        return RandomOutput(RandomState);
    }

    // n random bits, 15 per step, the first step giving the highest bits. 0 for n = 0 without
    // stepping. For n of 32 or more the value keeps only its lowest 32 bits.
    std::uint32_t RandomBits(std::uint32_t n);

    // A value in [0, n) by rejection: draws RandomBits(bit width of n - 1) until one is below n.
    // 0 for n below 2, without stepping.
    std::uint32_t RandomBelow(std::uint32_t n);

    // A run of draws on a copy of the state, written back when the run ends: the same values and
    // steps as the functions above, but a loop of draws keeps the state in a register instead of
    // storing and reloading the global at every step (a chain of dependent memory round trips).
    // Nothing else may use the generator while a run is open.
    class RandomRun
    {
    public:
        RandomRun() : m_state(RandomState) {}
        ~RandomRun() { RandomState = m_state; }
        RandomRun(const RandomRun&) = delete;
        RandomRun& operator=(const RandomRun&) = delete;

        std::uint32_t Step()
        {
            m_state = NextRandomState(m_state);
            return RandomOutput(m_state);
        }
        // As RandomBits.
        std::uint32_t Bits(std::uint32_t n)
        {
            std::uint32_t result = 0;
            for (std::uint32_t remaining = n; remaining > 0;)
            {
                const std::uint32_t take = remaining < 15 ? remaining : 15;
                result = (result << take) + (Step() & ((1u << take) - 1u));
                remaining -= take;
            }
            return result;
        }
        // As RandomBelow.
        std::uint32_t Below(std::uint32_t n)
        {
            if (n < 2)
                return 0;
            const std::uint32_t bits = std::uint32_t(std::bit_width(n - 1));
            for (;;)
                if (const std::uint32_t value = Bits(bits); value < n)
                    return value;
        }

    private:
        std::uint32_t m_state;
    };

    // The first output of a 32-bit Mersenne twister (MT19937) seeded with `seed`, without building
    // its 624-word state: the first output reads only state words 0, 1 and 397.
    std::uint32_t FirstMersenneTwisterOutput(std::uint32_t seed);
}
