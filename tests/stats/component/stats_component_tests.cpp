/*
 * Checks that a monster's stats component takes its starting values from the type text, overlays
 * them with values read from a stream, and turns evasion chances into hits through a running
 * total. The fixture describes one monster type; Make loads it and puts an object in a small test
 * world, so the component under test belongs to a real object. Stream bytes go through a pair into
 * the component, while a listener records which stats were touched. The evasion test passes its
 * own times, so no clock is involved.
 */
#include <gtest/gtest.h>

#include "game/components/stats.h"
#include "stats_test_support.h"
#include "tests/game/game_test_support.h"

namespace
{
    class StatsComponentTest : public ::testing::Test
    {
    protected:
        StatsComponentTest()
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/Monster", L"");
            // Sample stats: 1 maximum_life, 2 fire_resistance, 3 maximum_mana.
            env.AddType(L"Metadata/Monster",
                        L"BaseEvents { no_serialise = true }\n"
                        L"Stats { maximum_life = 10 set_fire_resistance = 5 set_fire_resistance = 7 maximum_life = 4 }");
        }
        Game::Components::Stats& Make()
        {
            Game::GameObject* object = world.ConstructGameObject(env.Load(L"Metadata/Monster"));
            // A missing component throws here and fails the one test, where using the null result
            // would be undefined behaviour.
            auto* stats = dynamic_cast<Game::Components::Stats*>(object->FindComponent("Stats"));
            if (stats == nullptr)
                throw std::runtime_error("no Stats component");
            return *stats;
        }

        GameTest::TypeEnvironment env;
        Game::ReplicatedComponentFactories replicated;
        GameTest::TestWorld world{4, 4};
    };

    TEST_F(StatsComponentTest, TypeParametersFillTheSetAndTheComponentOverlaysIt)
    {
        Game::Components::Stats& stats = Make();
        const Stats::StatSet& set = stats.GetType().GetStatSet();
        EXPECT_EQ(set.GetStat(1), 14);
        EXPECT_EQ(set.GetStat(2), 7); // "set_" replaces
        EXPECT_EQ(stats.GetLookup().GetStatValue(1), 14);

        StatsTest::RecordingListener listener;
        stats.AddStatListener(listener);
        StatsTest::StreamPair pair;
        // The message is a count followed by that many id and value pairs: two here, stat 1 = 99
        // and stat 3 = 0. Stat 2 is absent, so it still reads 7 from the type.
        pair.Feed(StatsTest::Bytes().u16(2).u16(1).i32(99).u16(3).i32(0).data);
        stats.ReadState(*pair.stream);
        EXPECT_EQ(stats.GetLookup().GetStatValue(1), 99);
        EXPECT_EQ(stats.GetLookup().GetStatValue(2), 7);
        pair.Feed(StatsTest::Bytes().u16(1).u16(2).i32(-1).data);
        stats.ReadChanges(*pair.stream);
        EXPECT_EQ(stats.GetLookup().GetStatValue(2), -1);
        EXPECT_EQ(listener.Stats(), (std::vector<int>{1, 3, 2}));
        stats.RemoveStatListener(listener);
    }

    TEST_F(StatsComponentTest, UnknownParametersAreRefused)
    {
        Game::GetGameObjectRegister()->Insert(L"Metadata/Bad", L"");
        env.AddType(L"Metadata/Bad", L"Stats { no_such_stat = 1 }");
        EXPECT_ANY_THROW(env.Load(L"Metadata/Bad"));
    }

    TEST_F(StatsComponentTest, SeedRollAndEvasionEntropy)
    {
        // s = (1 << 16) | (2 << 8) | 3 = 66051 gives y = 1110119157 and the roll 57.
        EXPECT_EQ(Game::Components::MinimalStandardRoll(66051), 57u);
        EXPECT_EQ(Game::Components::MinimalStandardRoll(0), 0u);
        EXPECT_LT(Game::Components::MinimalStandardRoll(-2147483647 - 1), 100u);

        Game::Components::Stats& stats = Make();
        const std::uint32_t id = stats.GetGameObject().GetId();
        const std::uint32_t start = Game::Components::MinimalStandardRoll(static_cast<std::int32_t>(9u + id * 436u));
        // More than 3 s after the last roll (0): the entropy restarts from the roll of the seed.
        const bool first = stats.RollEvasion(30, 9, 5000);
        EXPECT_EQ(first, start + 30 >= 100);
        std::uint32_t entropy = (start + 30) % 100;
        EXPECT_EQ(stats.GetEvasionEntropy(), entropy);
        // Within 3 s it keeps building up: 30 % hits land on every third-and-a-bit strike.
        int landed = 0;
        for (std::uint32_t t = 5001; t < 5011; ++t)
        {
            const bool hit = stats.RollEvasion(30, 9, t);
            entropy += 30;
            EXPECT_EQ(hit, entropy >= 100);
            if (entropy >= 100)
            {
                entropy -= 100;
                ++landed;
            }
        }
        // Ten strikes add 300 in all, so exactly three hundreds come off whatever the start was,
        // and entropy ends where it began.
        EXPECT_EQ(landed, 3);
        // After a pause of exactly 3000 ms nothing restarts; one more millisecond does.
        stats.RollEvasion(0, 9, 8010);
        // The last strike was at 5010, so 8010 is 3000 ms later, and 11011 is 3001 ms after that.
        // A chance of 0 adds nothing, which leaves the bare total to compare.
        EXPECT_EQ(stats.GetEvasionEntropy(), entropy);
        stats.RollEvasion(0, 9, 11011);
        EXPECT_EQ(stats.GetEvasionEntropy(), start);
    }
}
