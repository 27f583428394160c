/*
 * Exercises the timing and lookup helpers of the front end's choreography with plain values, so no
 * scene, device or clock is needed. Event names become timed entries, the entries are sorted by
 * time, and a lookup then picks the entry for a given moment. The last test covers starting a
 * reversed animation part-way, spacing the alternate idles and deciding when a walk back is
 * worthwhile.
 */
#include "states/front_end/pre_game_choreography.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
    using namespace Client::PreGame;

    TEST(PreGameEnvironment, EventNamesBecomeScheduleEntries)
    {
        const auto entry = EnvironmentEntryFromEvent(0, L"env_deck_dark", 1.25f);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->path, L"Metadata/EnvironmentSettings/deck_dark.env");
        EXPECT_FLOAT_EQ(entry->time, 1.25f);

        EXPECT_FALSE(EnvironmentEntryFromEvent(0, L"envx", 0.0f));
        EXPECT_FALSE(EnvironmentEntryFromEvent(0, L"env", 0.0f));
        EXPECT_FALSE(EnvironmentEntryFromEvent(1, L"env_deck", 0.0f)) << "only kind 0 switches the environment";
        try
        {
            // The bare prefix throws, whereas the names above that lack "env_" merely give an
            // empty result.
            EnvironmentEntryFromEvent(0, L"env_", 0.0f);
            ADD_FAILURE() << "an empty environment name must throw";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Environment name not specified in event name");
        }
    }

    TEST(PreGameEnvironment, ChoosesTheLastEntryReached)
    {
        // Given out of order, so the lookups below hold only if the sort moves a at 0 before b at
        // 2.
        std::vector<EnvironmentEntry> two = {{2.0f, L"b"}, {0.0f, L"a"}};
        SortSchedule(two);
        struct Case
        {
            float t;
            const wchar_t* expected;
        };
        for (const Case& c : {Case{0.0f, L"a"}, Case{1.5f, L"a"}, Case{2.0f, L"b"}, Case{9.0f, L"b"}})
        {
            SCOPED_TRACE(c.t);
            ASSERT_NE(ChooseEnvironment(two, c.t), nullptr);
            EXPECT_EQ(ChooseEnvironment(two, c.t)->path, c.expected);
        }
        const std::vector<EnvironmentEntry> late = {{1.0f, L"first"}, {3.0f, L"second"}};
        EXPECT_EQ(ChooseEnvironment(late, 0.5f)->path, L"first") << "before every entry the first is chosen";
        const std::vector<EnvironmentEntry> single = {{5.0f, L"only"}};
        EXPECT_EQ(ChooseEnvironment(single, 0.0f)->path, L"only");
        EXPECT_EQ(ChooseEnvironment({}, 1.0f), nullptr);

        // Equal times must keep their given order: y at 0.5 moves to the front, then x stays ahead
        // of z.
        std::vector<EnvironmentEntry> ties = {{1.0f, L"x"}, {0.5f, L"y"}, {1.0f, L"z"}};
        SortSchedule(ties);
        EXPECT_EQ(ties[1].path, L"x");
        EXPECT_EQ(ties[2].path, L"z");
    }

    TEST(PreGameChoreography, ReversalTimingAlternateIdleAndWalkBack)
    {
        // Descend during "ascend" at 40 % of an equal-length animation starts at 60 %.
        EXPECT_FLOAT_EQ(ReversedStartTime(0.4f * 3.0f, 3.0f, 3.0f), 0.6f * 3.0f);
        // Different lengths scale by D x D / R.
        EXPECT_FLOAT_EQ(ReversedStartTime(1.0f, 4.0f, 2.0f), 0.75f * 2.0f * 2.0f / 4.0f);
        // The second argument is the divisor, so a zero length has to yield 0 instead of NaN.
        EXPECT_FLOAT_EQ(ReversedStartTime(0.0f, 0.0f, 2.0f), 0.0f);

        // The delay is 5000 plus the second argument modulo 20000: 19999 gives 25999, while 20000
        // wraps round to 6000 again.
        EXPECT_EQ(NextAlternateTime(1000, 0), 6000u);
        EXPECT_EQ(NextAlternateTime(1000, 19999), 1000u + 19999u + 5000u);
        EXPECT_EQ(NextAlternateTime(1000, 20000), 6000u);
        EXPECT_EQ(NextAlternateTime(0xFFFFFFFFu, 0), 4999u) << "the tick count wraps as GetTickCount's does";

        EXPECT_FALSE(WalkBackFarEnough(0.35f, 1.0f));
        EXPECT_TRUE(WalkBackFarEnough(0.36f, 1.0f));
        EXPECT_FALSE(WalkBackFarEnough(0.5f, 0.0f));
    }
}
