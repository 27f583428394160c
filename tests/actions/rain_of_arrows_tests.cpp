// Rain of arrows: its circle, its delay, the prediction and result passes, and where it may aim.

#include <gtest/gtest.h>

#include <algorithm>

#include "actions/rain_of_arrows_action.h"
#include "actions/skill_searches.h"
#include "game/components/positioned.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

namespace
{
    // The client's part: a copy of itself, and the calls of its hook recorded.
    class Volley : public Actions::RainOfArrowsAction
    {
    public:
        using RainOfArrowsAction::RainOfArrowsAction;
        // Copies the whole Volley, so the clone keeps this class's recording hook and, through the
        // pointer below, the same list.
        std::unique_ptr<RainOfArrowsAction> Clone() const override { return std::make_unique<Volley>(*this); }
        void OnVolleyHit(Game::GameObject& object, bool landed) override { hits->push_back({object.GetId(), landed}); }
        // Shared between copies: what a clone records at landing shows up in the list of the
        // volley it was cloned from.
        std::shared_ptr<std::vector<std::pair<std::uint32_t, bool>>> hits = std::make_shared<std::vector<std::pair<std::uint32_t, bool>>>();
    };

    class RainOfArrows : public SkillTest::SkillFixture
    {
    protected:
        // A sure main-hand hit (stat 701) with the stats given.
        Volley Make(std::vector<std::pair<int, int>> stats = {})
        {
            stats.push_back({701, 1});
            return Volley(&context, Skill(SkillTest::kSpellRow, std::move(stats)), Actions::HashName("RainOfArrows"));
        }
    };

    TEST_F(RainOfArrows, TheCircleAndTheDelayFollowTheirStats)
    {
        Hero({50, 50});
        EXPECT_EQ(Make().GetRadius(), 18);
        // Stat 216 works as a percentage on top of the 18: 18 x 150 % = 27.
        EXPECT_EQ(Make({{216, 50}}).GetRadius(), 27);
        // Stat 297 at 20 divides the time by 1.2, and 0.667 is 0.8 / 1.2.
        Volley fast = Make({{297, 20}, {305, 0}});
        fast.targetPosition = {80, 50};
        fast.ActivateVolley();
        EXPECT_NEAR(fast.delay, 0.667f, 0.0005f);
        EXPECT_NEAR(Make({{297, 20}}).GetAttackTimeFactor(), 1.0f / 1.2f, 1e-6f);

        // With stat 297 at 100 the time halves, so the 1000 of stat 329 is played as 1.0 / 2 =
        // 0.5.
        Volley swing = Make({{329, 1000}, {297, 100}});
        swing.targetPosition = {80, 50};
        swing.Start();
        ASSERT_EQ(fake.played.size(), 1u);
        EXPECT_EQ(fake.played[0].type, 40);
        EXPECT_FLOAT_EQ(fake.played[0].value, 0.5f);
    }

    TEST_F(RainOfArrows, LandingHitsThoseThereThenAndTellsOnlyTheUnpredicted)
    {
        Hero({50, 50});
        Game::GameObject& early = Enemy({100, 50});
        Volley volley = Make();
        volley.targetPosition = {100, 50};
        // The prediction pass runs here: it notes the early enemy's id and calls the hook with
        // landed false.
        volley.ActivateVolley();
        EXPECT_EQ(volley.predicted, (std::vector<std::uint32_t>{early.GetId()}));
        ASSERT_EQ(volley.hits->size(), 1u);
        EXPECT_FALSE(volley.hits->at(0).second);

        // Cloned after the prediction, so the copy carries the predicted ids; the late enemy is
        // placed only afterwards and cannot be among them.
        std::unique_ptr<Actions::RainOfArrowsAction> clone = volley.Clone();
        // In the tile column before the early one's: first in cell order.
        Game::GameObject& late = Enemy({88, 50});
        // Landing searches the circle again, so both enemies get results, but the hook is called
        // just for the one missing from predicted.
        clone->ApplyVolleyHits();
        EXPECT_EQ(AppliedIds(), (std::vector<std::uint32_t>{late.GetId(), early.GetId()}));
        ASSERT_EQ(volley.hits->size(), 2u) << "no second call for the predicted one";
        EXPECT_EQ(volley.hits->at(1), (std::pair<std::uint32_t, bool>{late.GetId(), true}));
        EXPECT_EQ(fake.released, (std::vector<std::uint8_t>{0}));
        EXPECT_TRUE(clone->removeRequested);
    }

    TEST_F(RainOfArrows, OnlyTheFirstTwentyInCellOrderGetResultsAtLanding)
    {
        Hero({20, 20});
        // Six columns and four rows, x from 90 to 110 and y from 88 to 106: the corners lie about
        // 14 from the centre, well inside a radius of 36.
        for (int i = 0; i < 24; ++i)
            Enemy({90 + (i % 6) * 4, 88 + (i / 6) * 6});
        Volley volley = Make({{216, 100}});
        volley.targetPosition = {100, 98};
        // All 24 are in the circle; the cell order is the search's.
        const auto all = Actions::CollectHostilesInRadius(w.world.map, volley.targetPosition, volley.GetRadius(), 1, 100);
        ASSERT_EQ(all.size(), 24u);
        // Lands without a prediction first, so the cut to twenty is the landing's own.
        volley.ApplyVolleyHits();
        std::vector<std::uint32_t> first;
        for (std::size_t i = 0; i < 20; ++i)
            first.push_back(all[i].objectId);
        EXPECT_EQ(AppliedIds(), first);
    }

    TEST_F(RainOfArrows, AGroundPointWithoutPathingNeedsAnObjectTarget)
    {
        Hero({50, 50});
        Volley volley = Make();
        volley.targetPosition = {80, 50};
        EXPECT_TRUE(volley.CanPerform());
        // Only the ground changes between the two checks, so the wall under the aimed cell is what
        // turns the answer.
        Wall({80, 50}, 0);
        EXPECT_FALSE(volley.CanPerform());
        Game::GameObject& enemy = Enemy({80, 50});
        volley.SetTarget(&enemy);
        EXPECT_TRUE(volley.CanPerform());
        // With flags at 1 the object no longer counts, and the walled point decides again.
        volley.flags = 1;
        EXPECT_FALSE(volley.CanPerform()) << "aimed at the point under the object";
        // Flags go back to 0 so that the refusal below comes from the ally, not from aiming at the
        // point.
        volley.flags = 0;
        Game::GameObject& ally = w.MakeTarget({90, 50}, 10, 1);
        volley.SetTarget(&ally);
        EXPECT_FALSE(volley.CanPerform());
    }
}
