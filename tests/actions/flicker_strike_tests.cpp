// Flicker strike: its seeded target, its tests, its spot next to the target and the teleport.

#include <gtest/gtest.h>

#include <algorithm>

#include "actions/strike_actions.h"
#include "game/components/positioned.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

namespace
{
    class FlickerStrike : public SkillTest::SkillFixture
    {
    protected:
        Actions::FlickerStrikeAction Make() { return Actions::FlickerStrikeAction(&context, Skill(SkillTest::kSpellRow), Actions::HashName("FlickerStrike")); }
    };

    TEST_F(FlickerStrike, TheTargetIsTheSeededIndexOfTheSortedIds)
    {
        EXPECT_EQ(Actions::FlickerStrikeAction::PickId({7, 3, 9}, 1, 0), 9u) << "1652 mod 3 = 2 of 3, 7, 9";
        EXPECT_EQ(Actions::FlickerStrikeAction::PickId({7, 3, 9}, 0, 1), 3u) << "8364 mod 3 = 0";
        EXPECT_EQ(Actions::FlickerStrikeAction::PickId({}, 5, 5), 0u);
        // In unsigned 32-bit arithmetic.
        EXPECT_EQ(Actions::FlickerStrikeAction::PickId({1, 2, 3, 4, 5}, 0xFFFF, 0x7FFFFFFF), 1u + (0xFFFFu * 1652u + 0x7FFFFFFFu * 8364u) % 5u);

        Hero({80, 80});
        std::vector<std::uint32_t> ids;
        for (int i = 0; i < 3; ++i)
            ids.push_back(Enemy({70 + i * 10, 100}).GetId());
        Enemy({80, 140});
        Actions::FlickerStrikeAction flicker = Make();
        flicker.sequence = 1;
        flicker.remainingUses = 0;
        flicker.ChooseRandomTarget();
        std::sort(ids.begin(), ids.end());
        ASSERT_NE(flicker.GetTarget(), nullptr);
        EXPECT_EQ(flicker.GetTarget()->GetId(), ids[2]);
        EXPECT_EQ(flicker.targetPosition, flicker.GetTarget()->GetPositioned().GetCell());
        EXPECT_EQ(flicker.GetRange(), 40);
    }

    TEST_F(FlickerStrike, OnlyTheFirstTwentyInCellOrderAreEverChosen)
    {
        Hero({80, 80});
        // One row of 21 tiles would not fit: the 21st is the last in cell order (another tile row).
        std::vector<std::uint32_t> first;
        for (int i = 0; i < 20; ++i)
            first.push_back(Enemy({46 + (i % 10) * 7, 60 + (i / 10) * 4}).GetId());
        const std::uint32_t last = Enemy({80, 110}).GetId();
        for (std::uint16_t sequence = 0; sequence < 64; ++sequence)
        {
            Actions::FlickerStrikeAction flicker = Make();
            flicker.sequence = sequence;
            flicker.ChooseRandomTarget();
            ASSERT_NE(flicker.GetTarget(), nullptr);
            EXPECT_NE(flicker.GetTarget()->GetId(), last) << sequence;
        }
    }

    TEST_F(FlickerStrike, ItMayStartOnlyWithAnEnemyInReachAndInSight)
    {
        Hero({80, 80});
        Actions::FlickerStrikeAction flicker = Make();
        flicker.targetPosition = {80, 80};
        EXPECT_EQ(flicker.GetRange(), 255);
        EXPECT_FALSE(flicker.CanPerform()) << "no enemy within 40";
        Game::GameObject& far = Enemy({80, 121}, 0);
        EXPECT_FALSE(flicker.CanPerform()) << "41 away";
        far.GetPositioned().PlaceAtCell(0, {80, 120});
        EXPECT_TRUE(flicker.CanPerform());

        // With a target: an ally is refused; a line of walk to the point is needed.
        Game::GameObject& ally = w.MakeTarget({90, 80}, 10, 1);
        flicker.SetTarget(&ally);
        flicker.targetPosition = {90, 80};
        EXPECT_FALSE(flicker.CanPerform());
        Game::GameObject& enemy = Enemy({70, 80});
        flicker.SetTarget(&enemy);
        flicker.targetPosition = {70, 80};
        EXPECT_TRUE(flicker.CanPerform());
        Wall({75, 80}, 1);
        EXPECT_FALSE(flicker.CanPerform());
    }

    TEST_F(FlickerStrike, TheRingIsVisitedColumnByColumnInTheOrderOfTheParityBits)
    {
        using P = Utility::Point;
        const auto ring = Actions::FlickerStrikeAction::RingOrder;
        EXPECT_EQ(ring(1, 0), (std::vector<P>{{1, -1}, {1, 0}, {1, 1}, {0, -1}, {0, 1}, {-1, -1}, {-1, 0}, {-1, 1}}));
        EXPECT_EQ(ring(1, 1), (std::vector<P>{{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}));
        EXPECT_EQ(ring(1, 2), (std::vector<P>{{1, 1}, {1, 0}, {1, -1}, {0, 1}, {0, -1}, {-1, 1}, {-1, 0}, {-1, -1}}));
        EXPECT_EQ(ring(1, 7).front(), (P{-1, 1}));
        EXPECT_EQ(ring(2, 0).size(), 16u);
        EXPECT_EQ(ring(0, 0), (std::vector<P>{{0, 0}}));
    }

    TEST_F(FlickerStrike, TheOwnerTeleportsToTheFirstFreeSpotOrTriesTheTargetsOwn)
    {
        Game::GameObject& hero = Hero({50, 50});
        Game::GameObject& enemy = Enemy({100, 50});
        Actions::FlickerStrikeAction flicker = Make();
        flicker.SetTarget(&enemy);
        flicker.targetPosition = {100, 50};
        flicker.sequence = 0;
        flicker.remainingUses = 0;
        // Sizes 0 and 0, minimum range 0: ring 0 is the enemy's own sub-tile (taken); ring 1 starts
        // at x = +1, y = -1 for parity 0, which is free.
        const Utility::Point spot = flicker.FindTeleportSpot({100, 50});
        EXPECT_EQ(spot, (Utility::Point{101, 49}));
        flicker.sequence = 1;
        EXPECT_EQ(flicker.FindTeleportSpot({100, 50}), (Utility::Point{99, 49})) << "parity 1 starts at x = -1";
        flicker.sequence = 0;
        flicker.TeleportToTarget();
        EXPECT_EQ(hero.GetPositioned().GetCell(), spot);

        // The owner's line of walk to the point blocked: no spot is usable and the teleport is tried
        // at the target's own position (a hero that does not block is placed there unchecked).
        hero.GetPositioned().PlaceAtCell(0, {50, 50});
        for (int y = 40; y < 60; ++y)
            Wall({70, y}, 1);
        EXPECT_EQ(flicker.FindTeleportSpot({100, 50}), (Utility::Point{100, 50}));
        flicker.TeleportToTarget();
        EXPECT_EQ(hero.GetPositioned().GetCell(), (Utility::Point{100, 50}));
    }
}
