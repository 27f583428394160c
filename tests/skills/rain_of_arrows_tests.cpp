// The rain of arrows' copy, its shower of arrows and its hit pass.

#include <gtest/gtest.h>

#include <cmath>

#include "game/components/positioned.h"
#include "skill_world.h"
#include "skills/rain_of_arrows.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        // A test calls Hero before Make, because the cast is built on the fixture's context. The
        // falling copy goes to fake.registered, where a test can count it and step it frame by
        // frame.
        class RainOfArrowsTest : public SkillsFixture
        {
        protected:
            // A sure main-hand hit (stat 701) with the stats given.
            Skills::RainOfArrows Make(std::vector<std::pair<int, int>> stats = {})
            {
                stats.push_back({701, 1});
                return Skills::RainOfArrows(&context, Skill(std::move(stats)), Actions::HashName("RainOfArrows"));
            }
            // Updates the registered copies until none is left (at most 5 s).
            void RunCopies()
            {
                // 250 frames of 0.02 s make the 5 s. The bound keeps a copy that never finishes
                // from hanging the test, so a caller that needs it gone must check fake.registered
                // afterwards.
                for (int frame = 0; frame < 250 && !fake.registered.empty(); ++frame)
                    fake.UpdateRegistered(0.02f);
            }
        };

        TEST_F(RainOfArrowsTest, ShowerSizeFollowsTheAreaStat)
        {
            Hero({50, 50});
            struct Case
            {
                int stat216;
                std::int32_t r;
                std::uint32_t n;
            };
            // The radius is 18 scaled by (100 + stat) percent and cut to a whole number: -83 gives
            // 3.06, so 3. The count grows roughly with the square of the radius: 1.5 times the
            // radius turns 26 arrows into 58. Radii 1 and 3 are too small for a single arrow,
            // radius 4 is the first here to get one.
            for (const Case c : {Case{0, 18, 26}, Case{50, 27, 58}, Case{-90, 1, 0}, Case{-83, 3, 0}, Case{-77, 4, 1}})
            {
                EXPECT_EQ(Make({{216, c.stat216}}).GetShowerRadius(), c.r) << c.stat216;
                EXPECT_EQ(Make({{216, c.stat216}}).GetArrowCount(), c.n) << c.stat216;
            }
        }

        TEST_F(RainOfArrowsTest, CopyDropsItsArrowsAroundTheTargetThenLands)
        {
            Hero({50, 50});
            Skills::RainOfArrows cast = Make();
            cast.targetPosition = {100, 60};
            cast.subId = 4;
            // Contact drops no arrow itself. It registers one copy, and the cast's subId moves
            // from 4 to 5 with the copy carrying the new value.
            cast.OnVolleyContact(ContactEvent());
            ASSERT_EQ(fake.registered.size(), 1u);
            EXPECT_EQ(cast.subId, 5);
            EXPECT_EQ(fake.registered[0]->subId, 5);
            EXPECT_EQ(fake.registered[0]->registered, 1);
            // Nothing falls before the delay is over.
            fake.UpdateRegistered(0.02f);
            EXPECT_TRUE(Effects().empty());
            RunCopies();
            EXPECT_TRUE(fake.registered.empty());
            EXPECT_FALSE(fake.released.empty());

            const std::vector<Effect> arrows = Effects();
            ASSERT_EQ(arrows.size(), 26u);
            EXPECT_EQ(arrows[0].cell, (Utility::Point{100, 60}));
            // Arrow i of 26 lands within 18 * i / 26 cells, so the last one, index 25, reaches at
            // most about 17.3 and the first hits the target cell itself.
            const float farthest = 18.0f * 25.0f / 26.0f;
            for (const Effect& arrow : arrows)
            {
                EXPECT_EQ(arrow.row, 55);
                EXPECT_EQ(arrow.animation, "rainofarrows");
                EXPECT_LT(arrow.rotation, 6.2831855f);
                const float distance = std::hypot(static_cast<float>(arrow.cell.x - 100), static_cast<float>(arrow.cell.y - 60));
                EXPECT_LE(distance, farthest + 0.001f);
            }
            const Effect& last = arrows.back();
            // Cutting to whole cells can lose just under one cell on each axis, at most about 1.42
            // in distance, so 1.5 leaves room for it.
            EXPECT_GE(std::hypot(static_cast<float>(last.cell.x - 100), static_cast<float>(last.cell.y - 60)), farthest - 1.5f);
        }

        TEST_F(RainOfArrowsTest, SecondLookAndEmptyShowerStillLand)
        {
            Hero({50, 50});
            Skills::RainOfArrows blue = Make({{356, 1}});
            blue.targetPosition = {100, 60};
            blue.OnVolleyContact(ContactEvent());
            RunCopies();
            const std::vector<Effect> arrows = Effects();
            ASSERT_EQ(arrows.size(), 26u);
            EXPECT_EQ(arrows[0].row, 68);
            // Without this the 26 arrows of the first cast would still be found by Effects below,
            // and its released entries would satisfy the last check. The hero goes too, hence the
            // second Hero call.
            w.world.registry.DestroyAll();
            fake.released.clear();

            Hero({50, 50});
            Skills::RainOfArrows none = Make({{216, -90}});
            none.targetPosition = {100, 60};
            none.OnVolleyContact(ContactEvent());
            RunCopies();
            EXPECT_TRUE(fake.registered.empty());
            EXPECT_TRUE(Effects().empty());
            EXPECT_FALSE(fake.released.empty());
        }

        // Speed stats of -100 % in sum give an endless delay, below that a negative one: the copy
        // would wait for ever or never arm; it falls at the next update.
        TEST_F(RainOfArrowsTest, DegenerateDelayStillFalls)
        {
            Hero({50, 50});
            for (const int speed : {-100, -300})
            {
                Skills::RainOfArrows cast = Make({{297, speed}});
                cast.targetPosition = {100, 60};
                cast.OnVolleyContact(ContactEvent());
                // Both speeds share one world, so a copy left over from -100 would make this 2 for
                // -300.
                ASSERT_EQ(fake.registered.size(), 1u) << speed;
                fake.UpdateRegistered(0.02f);
                EXPECT_TRUE(fake.registered.empty()) << speed;
            }
        }
    }
}
