// Effects that follow a schedule: the fire storm's falling fire and the boss's rocks.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "skill_world.h"
#include "skills/random_between.h"
#include "skills/timed_effects.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        // Runs falling-impact actions against a short hand-made schedule and checks which effect
        // objects appear, where, and when the fake Actor records a release. Nothing goes through a
        // cast: Running returns an action that is already active, and a test then moves its time
        // on with Update. Time adds up over the calls, so each step is chosen to land just before
        // or after an impact, or after an impact plus its result delay. Effects() lists the whole
        // world, so what earlier steps spawned is still counted.
        class TimedEffectTest : public SkillsFixture
        {
        protected:
            // A running copy with a hand-made schedule: impacts at 0.1 s on (30, 30) and at 0.5 s
            // on (32, 34).
            template <typename T>
            std::unique_ptr<T> Running(std::vector<std::pair<int, int>> stats = {})
            {
                auto action = std::make_unique<T>(&context, Skill(std::move(stats)), Actions::HashName("FireStorm"));
                // Set by hand, because no contact event starts the action here.
                action->active = true;
                action->schedule = {{0.1f, 30, 30}, {0.5f, 32, 34}};
                return action;
            }
            std::vector<int> Rows()
            {
                std::vector<int> rows;
                for (const Effect& effect : Effects())
                    rows.push_back(effect.row);
                return rows;
            }
        };

        TEST_F(TimedEffectTest, FireFallsAtEachImpactsTimeAndTheResultsFollowAfterTheDelay)
        {
            Hero({20, 20});
            // Stat 356 chooses the look: 0 and 5 both give row 58, so 5 shares the plain fire,
            // while 1 gives row 134.
            for (const auto& [look, row] : {std::pair{0, 58}, std::pair{1, 134}, std::pair{5, 58}})
            {
                fake.released.clear();
                auto storm = Running<Skills::FireStorm>({{356, look}});
                storm->Update(0.05f);
                EXPECT_TRUE(Effects().empty());
                // 0.05 + 0.06 = 0.11 s, just past the first impact at 0.1 s and well before the
                // second at 0.5 s.
                storm->Update(0.06f);
                ASSERT_EQ(Effects().size(), 1u) << "falling at the impact's time";
                EXPECT_EQ(Effects()[0].row, row);
                EXPECT_EQ(Effects()[0].cell, (Utility::Point{30, 30}));
                EXPECT_TRUE(fake.released.empty()) << "the results wait 0.27 s";
                // Now 0.38 s: the first impact's results are due at 0.1 + 0.27 = 0.37 s, and the
                // second fire has not fallen yet.
                storm->Update(0.27f);
                EXPECT_EQ(fake.released.size(), 1u);
                EXPECT_EQ(Effects().size(), 1u) << "the impact itself shows nothing";

                // A copy carries on from the same cursor.
                auto copy = std::unique_ptr<Actions::BackgroundSkillAction>(storm->Clone());
                EXPECT_EQ(static_cast<Skills::FireStorm&>(*copy).effectCursor, 1u);
                copy->registered = 0;
                // Empties the world so that the next look counts from zero effects; the hero goes
                // with it and is made again.
                w.world.registry.DestroyAll();
                Hero({20, 20});
            }
        }

        TEST_F(TimedEffectTest, TheSecondLookShowsItsFireOnlyAtTheImpact)
        {
            Hero({20, 20});
            auto storm = Running<Skills::FireStorm>({{356, 2}});
            // 0.2 s is past the impact's time but short of its results at 0.37 s; the next step
            // reaches 0.4 s.
            storm->Update(0.2f);
            EXPECT_TRUE(Effects().empty()) << "nothing falls in Update";
            storm->Update(0.2f);
            EXPECT_EQ(Rows(), (std::vector<int>{137}));
            EXPECT_EQ(Effects()[0].cell, (Utility::Point{30, 30}));
            EXPECT_EQ(fake.released.size(), 1u);
            // The last impact finishes the storm; no effect after that.
            storm->Update(1.0f);
            EXPECT_EQ(Rows(), (std::vector<int>{137, 137}));
            EXPECT_TRUE(storm->finished);
            storm->Update(1.0f);
            EXPECT_TRUE(storm->removeRequested);
            EXPECT_EQ(Rows().size(), 2u);
        }

        TEST_F(TimedEffectTest, EveryRockOfAUseShowsTheModelOfItsSeed)
        {
            // The model by the four draws of MT19937(use counter + sequence id), worked out here.
            for (std::uint16_t sequence : {0, 1, 7, 300, 4095})
            {
                std::mt19937 generator(sequence + 2u);
                std::uint32_t draws[4];
                for (std::uint32_t& draw : draws)
                    draw = generator();
                // Scales a 32-bit draw to 0..high: with high 3, a draw of 2147483648 is half the
                // range and gives 2.
                const auto at = [&](int i, int high) { return static_cast<int>(static_cast<double>(draws[i]) / 4294967296.0 * (high + 1)); };
                // The last draw is tested first. 103 has one chance in 4, 102 one in 3 of the
                // rest, 101 one in 2 of what remains, so the four models are equally likely.
                const int expected = at(3, 3) == 0 ? 103 : at(2, 2) == 0 ? 102 : at(1, 1) == 0 ? 101 : 100;
                EXPECT_EQ(Skills::QuorlBossRocks::RockModel(2, sequence), expected) << sequence;
            }
            // Pinned for fixed ids, so that a change of the draws shows.
            EXPECT_EQ(Skills::QuorlBossRocks::RockModel(0, 0), 100);

            Hero({20, 20});
            auto rocks = Running<Skills::QuorlBossRocks>();
            rocks->sequence = 7;
            // One long step passes both impacts, so both rocks fall in the same update.
            rocks->Update(0.6f);
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 2u);
            const int model = Skills::QuorlBossRocks::RockModel(0, 7);
            for (const Effect& effect : effects)
            {
                EXPECT_EQ(effect.row, model);
                EXPECT_EQ(effect.scale, 1.0f);
                EXPECT_GE(effect.rotation, 0.0f);
                EXPECT_LT(effect.rotation, 6.2831855f);
            }
            EXPECT_EQ(effects[1].cell, (Utility::Point{32, 34}));
            EXPECT_TRUE(fake.released.empty()) << "the rocks' results come 1.29 s after they fall";
        }

        TEST_F(TimedEffectTest, AnImpactOutsideTheAreaStillReleasesItsResults)
        {
            Hero({20, 20});
            auto storm = Running<Skills::FireStorm>({{356, 2}});
            // Due at once, so 0.3 s covers the 0.27 s delay. This look shows its fire at the
            // impact itself, where a failed placement could stop the release.
            storm->schedule = {{0.0f, -100000, -100000}};
            EXPECT_NO_THROW(storm->Update(0.3f));
            EXPECT_EQ(fake.released.size(), 1u);
        }
    }
}
