/*
 * Pins the exact output of the shared random generator, whose whole state is the 32-bit
 * Utility::RandomState. The fixture puts that state back to 1 before each test, and the tests
 * compare the values returned as well as the number of steps taken. A change that still returned
 * plausible numbers but took one step more or fewer would shift the draws after it, so it fails
 * here.
 */
#include "utility/random.h"

#include <gtest/gtest.h>

namespace
{
    // Every test sets the state it starts from, so the order of tests does not matter.
    class RandomTest : public testing::Test
    {
    protected:
        void SetUp() override { Utility::RandomState = 1; }

        // Works out the expected state without calling RandomStep, so a wrong constant there
        // cannot hide. The unsigned arithmetic wraps modulo 2^32, which the recurrence relies on.
        static std::uint32_t StateAfterSteps(std::uint32_t state, int steps)
        {
            for (int i = 0; i < steps; ++i)
                state = state * 0x41C64E6Du + 0x3039u;
            return state;
        }
    };

    TEST_F(RandomTest, FirstDrawsFromStateOneMatchTheServer)
    {
        EXPECT_EQ(Utility::RandomBits(15), 16838u);
        EXPECT_EQ(Utility::RandomBits(15), 5758u);
        EXPECT_EQ(Utility::RandomBits(15), 10113u);
    }

    // The first draw is moved up and the last gives only its low bits: 5758 & 31 = 30, so the 20
    // bits are 16838 * 32 + 30 = 538846.
    TEST_F(RandomTest, FirstStepSuppliesTheHighestBits)
    {
        // The outputs from state 1 are 16838, 5758, 10113: 20 bits take 15 then 5, 31 take 15, 15, 1.
        EXPECT_EQ(Utility::RandomBits(20), (16838u << 5) + (5758u & 0x1Fu));
        EXPECT_EQ(Utility::RandomState, StateAfterSteps(1, 2));

        Utility::RandomState = 1;
        EXPECT_EQ(Utility::RandomBits(31), (16838u << 16) + (5758u << 1) + (10113u & 1u));
        EXPECT_EQ(Utility::RandomState, StateAfterSteps(1, 3));

        Utility::RandomState = 1;
        EXPECT_EQ(Utility::RandomBits(4), 16838u & 0xFu);
    }

    TEST_F(RandomTest, DegenerateRequestsDoNotStep)
    {
        EXPECT_EQ(Utility::RandomBits(0), 0u);
        EXPECT_EQ(Utility::RandomBelow(0), 0u);
        EXPECT_EQ(Utility::RandomBelow(1), 0u);
        EXPECT_EQ(Utility::RandomState, 1u);
    }

    TEST_F(RandomTest, BelowTwoTakesOneStepAndNeverRejects)
    {
        for (int i = 1; i <= 50; ++i)
        {
            const std::uint32_t before = Utility::RandomState;
            const std::uint32_t value = Utility::RandomBelow(2);
            EXPECT_EQ(Utility::RandomState, StateAfterSteps(before, 1));
            // One bit is enough for a bound of 2, so both of its values are accepted. It is the
            // lowest of the 15 output bits, which is bit 16 of the state after the step.
            EXPECT_EQ(value, ((Utility::RandomState >> 16) & 0x7FFFu) & 1u);
        }
    }

    TEST_F(RandomTest, BelowFiveRejectsThreeBitValuesFiveToSeven)
    {
        // Three-bit draws from state 1: 16838 & 7 = 6 and 5758 & 7 = 6 are rejected, 10113 & 7 = 1 taken.
        EXPECT_EQ(Utility::RandomBelow(5), 1u);
        EXPECT_EQ(Utility::RandomState, StateAfterSteps(1, 3));

        for (int i = 0; i < 1000; ++i)
            EXPECT_LT(Utility::RandomBelow(5), 5u);
    }

    TEST_F(RandomTest, LongRunsArePinned)
    {
        for (int i = 0; i < 1000000; ++i)
            Utility::RandomStep();
        EXPECT_EQ(Utility::RandomState, 2493285313u);

        Utility::RandomState = 12345;
        std::uint64_t total = 0;
        std::uint64_t mix = 0;
        for (std::uint64_t i = 0; i < 10000; ++i)
        {
            const std::uint32_t v = Utility::RandomBelow(1000);
            total += v;
            // Weighting each value by its position makes the XOR depend on the order of the draws,
            // which the plain total does not.
            mix ^= v * (i + 1);
        }
        EXPECT_EQ(total, 5006600u);
        EXPECT_EQ(mix, 11444891u);
        EXPECT_EQ(Utility::RandomState, 3937587506u);
    }

    TEST_F(RandomTest, WideRangesStayDefined)
    {
        // Nothing calls these, but they must not be undefined behaviour.
        EXPECT_EQ(Utility::RandomBits(32), (16838u << 17) + (5758u << 2) + (10113u & 3u));
        (void)Utility::RandomBits(40);
        for (int i = 0; i < 100; ++i)
            EXPECT_LT(Utility::RandomBelow(0x80000001u), 0x80000001u);
    }
}
