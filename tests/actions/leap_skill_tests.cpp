// Leap slam and blade flurry: where they land, whom they strike, and their animation events.

#include <gtest/gtest.h>

#include <stdexcept>

#include "actions/leap_actions.h"
#include "game/components/positioned.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

namespace
{
    // leave_ground at 0.2 s, hit_ground at 0.6 s, the closing entry at 1.0 s.
    struct LeapEvents
    {
        // Links the events by pointers into this same object, so a copy would still point into the
        // one it was copied from. Without the hit, leave_ground leads straight to the closing
        // entry, and a search for hit_ground along next finds none. The closing entry has a time
        // but no id; its time is the length of the whole animation.
        LeapEvents(bool withHit = true)
        {
            leave.id = Animation::HashEventName("leave_ground");
            leave.time = 0.2f;
            hit.id = Animation::HashEventName("hit_ground");
            hit.time = 0.6f;
            closing.time = 1.0f;
            leave.next = withHit ? &hit : &closing;
            hit.next = &closing;
        }
        Animation::MetadataEvent leave, hit, closing;
    };

    class LeapSkills : public SkillTest::SkillFixture
    {
    };

    struct Leap : Actions::LeapSlamAction
    {
        using LeapSlamAction::LeapSlamAction;
        // Records the target in place of the real strike, so landed shows whom the leap struck and
        // in which order.
        void HitLandingTarget(Game::GameObject& target) override { landed.push_back(target.GetId()); }
        std::vector<std::uint32_t> landed;
    };

    TEST_F(LeapSkills, ALeapOutOfReachLandsAtTheFarthestFreePointWithinIt)
    {
        Hero({50, 50});
        // Start may move the target position, and the moved one is returned. Each call builds a
        // new leap against the world as it is at that moment, so objects placed between two calls
        // change the answer.
        const auto aim = [&](Utility::Point at) {
            Leap leap(&context, Skill(SkillTest::kSpellRow), Actions::HashName("LeapSlam"));
            leap.targetPosition = at;
            leap.Start();
            return leap.targetPosition;
        };
        // 150 away is cut to the reach of 70: 50 + 70 = 120.
        EXPECT_EQ(aim({200, 50}), (Utility::Point{120, 50})) << "70 along the line";
        EXPECT_EQ(aim({90, 50}), (Utility::Point{90, 50})) << "within reach it stays";
        Game::GameObject& ally = w.MakeTarget({120, 50}, 10, 1);
        // 120 and 119 are both blocked, so the search back towards the hero ends at 118.
        EXPECT_EQ(aim({200, 50}), (Utility::Point{118, 50})) << "an ally (footprint 1) blocks the spot and its neighbour";
        // The ally has to leave first, or it and not the enemy would decide the next result.
        ally.GetPositioned().PlaceAtCell(0, {20, 20});
        Enemy({120, 50});
        EXPECT_EQ(aim({200, 50}), (Utility::Point{120, 50})) << "an enemy does not";
        Chest({60, 80});
        Leap leap(&context, Skill(SkillTest::kSpellRow), Actions::HashName("LeapSlam"));
        leap.targetPosition = {60, 80};
        EXPECT_TRUE(leap.CanPerform()) << "the start test lets chests be";
        // The same cell that passes CanPerform is not free when the second argument is true.
        EXPECT_FALSE(leap.IsLandingSpotFree({60, 80}, true));
    }

    TEST_F(LeapSkills, TheFirstUseReachesSeventyTheNextStat333)
    {
        Hero({50, 50});
        // The point is 40 away, within the first reach of 70 but beyond the 25 that stat 333 gives
        // to the next use.
        Leap leap(&context, Skill(SkillTest::kSpellRow, {{224, 1}, {333, 25}}), Actions::HashName("LeapSlam"));
        leap.targetPosition = {90, 50};
        EXPECT_EQ(leap.GetRange(), 70);
        EXPECT_EQ(leap.GetPathingMode(-1), 1);
        leap.Start();
        // The range changes only once a use has been consumed, so the order of Start, ConsumeUse
        // and GetRange matters.
        leap.ConsumeUse();
        EXPECT_EQ(leap.GetRange(), 25);
    }

    TEST_F(LeapSkills, TheLeapFliesBetweenItsEventsThenStrikesAndPushesEnemiesOutOfItsFootprint)
    {
        Game::GameObject& hero = Hero({50, 50});
        w.world.registry.TryWake(hero.GetId());
        Leap leap(&context, Skill(SkillTest::kSpellRow, {{701, 1}}), Actions::HashName("LeapSlam"));
        leap.targetPosition = {70, 50};
        leap.Start();
        LeapEvents events;
        leap.HandleAnimationEvent(events.leave);
        // The events are 0.4 s apart in an animation of 1.0 s. Played in 0.5 s, that part takes
        // 0.2 s.
        EXPECT_FLOAT_EQ(leap.flightTime, 0.5f * 0.4f) << "cast 0.5 s over 1.0 s, 0.4 s apart";
        EXPECT_TRUE(leap.airborne);
        // In the air the leap may not be replaced; hit_ground lifts this again.
        EXPECT_FALSE(leap.CanBeReplaced());
        EXPECT_EQ(hero.GetPositioned().GetWalk().GetTarget(), (Utility::Point{70, 50}));
        // Longer than the flight of 0.2 s, so the hero stands on the landing point before
        // hit_ground is sent.
        Run(0.3f, 0.02f);
        EXPECT_EQ(hero.GetPositioned().GetCell(), (Utility::Point{70, 50}));

        Game::GameObject& under = Enemy({71, 50});
        Game::GameObject& near = Enemy({78, 50});
        leap.HandleAnimationEvent(events.hit);
        EXPECT_FALSE(leap.airborne);
        EXPECT_TRUE(leap.CanBeReplaced());
        // Neither creation order nor nearest first: the enemy 8 cells away is struck before the
        // one 1 cell away.
        EXPECT_EQ(leap.landed, (std::vector<std::uint32_t>{near.GetId(), under.GetId()}));
        // Pushed along x from 71 to 72, which is 2 from the landing cell. Only the target of the
        // walk is checked, as no update follows. The other enemy, at a distance of 8, is already
        // outside and does not move.
        EXPECT_EQ(under.GetPositioned().GetWalk().GetTarget(), (Utility::Point{72, 50})) << "out to sizes + 2";
        EXPECT_FALSE(near.GetPositioned().IsMoving());
        EXPECT_EQ(fake.released, (std::vector<std::uint8_t>{0}));

        LeapEvents broken(false);
        // EXPECT_THROW checks the type alone, so the text is compared in the inner catch and the
        // exception is thrown on for the macro to see.
        EXPECT_THROW(
            {
                try
                {
                    leap.HandleAnimationEvent(broken.leave);
                }
                catch (const std::runtime_error& error)
                {
                    EXPECT_STREQ(error.what(), "No hit event in leap slam");
                    throw;
                }
            },
            std::runtime_error);
    }

    struct Flurry : Actions::BladeFlurryAction
    {
        using BladeFlurryAction::BladeFlurryAction;
        // Records the entry in place of the real release, so released shows the order and any
        // entry let go twice.
        void ReleaseDashEntry(const Entry& entry) override { released.push_back(entry.objectId); }
        std::vector<std::uint32_t> released;
    };

    TEST_F(LeapSkills, AFlurryAimedAtItselfDashesAlongXAndItsRangeFollowsStat901)
    {
        Hero({50, 50});
        Flurry flurry(&context, Skill(SkillTest::kSpellRow), Actions::HashName("BladeFlurry"));
        flurry.targetPosition = {50, 50};
        flurry.Start();
        // With no direction to take, the dash goes 40 along +x. With stat 901 below it goes 55, to
        // 105, while the range drops from 120 to 30.
        EXPECT_EQ(flurry.targetPosition, (Utility::Point{90, 50}));
        EXPECT_EQ(flurry.GetRange(), 120);
        Flurry far(&context, Skill(SkillTest::kSpellRow, {{901, 1}}), Actions::HashName("BladeFlurry"));
        far.targetPosition = {50, 50};
        far.Start();
        EXPECT_EQ(far.targetPosition, (Utility::Point{105, 50}));
        EXPECT_EQ(far.GetRange(), 30);
        Flurry longer(&context, Skill(SkillTest::kSpellRow), Actions::HashName("BladeFlurry"));
        longer.targetPosition = {150, 50};
        longer.Start();
        EXPECT_EQ(longer.targetPosition, (Utility::Point{105, 50})) << "at most 55";
        // A single blocked cell on the line is enough: the dash would reach 105 but stops one cell
        // short of 80.
        Wall({80, 50}, 0);
        Flurry walled(&context, Skill(SkillTest::kSpellRow), Actions::HashName("BladeFlurry"));
        walled.targetPosition = {150, 50};
        walled.Start();
        EXPECT_EQ(walled.targetPosition, (Utility::Point{79, 50})) << "the dash ends before the wall";
    }

    TEST_F(LeapSkills, TheFlurryListsTwentyAndReleasesThemAsItPassesThenTheRestAtHitGround)
    {
        Game::GameObject& hero = Hero({30, 50});
        w.world.registry.TryWake(hero.GetId());
        std::vector<std::uint32_t> near;
        for (int i = 0; i < 22; ++i)
        {
            // Two rows of 11 at y = 48 and y = 52, with x from 40 to 60 in steps of 2. That is two
            // more enemies than the list holds.
            const std::uint32_t id = Enemy({40 + (i % 11) * 2, i < 11 ? 48 : 52}).GetId();
            near.push_back(id);
        }
        Flurry flurry(&context, Skill(SkillTest::kSpellRow), Actions::HashName("BladeFlurry"));
        flurry.targetPosition = {70, 50};
        flurry.Start();
        ASSERT_EQ(flurry.entryCount, 20);
        // Update releases from the front, so the entries must be sorted by distance from the
        // start, with ties allowed.
        for (std::int32_t i = 1; i < flurry.entryCount; ++i)
            EXPECT_LE(flurry.entries[static_cast<std::size_t>(i - 1)].squaredDistance, flurry.entries[static_cast<std::size_t>(i)].squaredDistance);

        LeapEvents events;
        flurry.HandleAnimationEvent(events.leave);
        EXPECT_TRUE(flurry.dashing);
        ASSERT_TRUE(hero.GetPositioned().IsMoving());
        // Part way: only entries nearer the start than the owner (plus 10) are out.
        hero.GetPositioned().CancelMove();
        hero.GetPositioned().PlaceAtCell(0, {40, 50});
        flurry.Update(0.02f);
        const std::size_t passed = flurry.released.size();
        EXPECT_GT(passed, 0u);
        EXPECT_LT(passed, 20u);
        // The entries passed so far are the first ones of the list, in list order and without
        // gaps.
        for (std::size_t i = 0; i < passed; ++i)
            EXPECT_EQ(flurry.released[i], flurry.entries[i].objectId);
        flurry.HandleAnimationEvent(events.hit);
        // Exactly 20 also means that entries released on the way are not released again here.
        EXPECT_EQ(flurry.released.size(), 20u) << "the rest at hit_ground";
        EXPECT_FALSE(flurry.dashing);

        LeapEvents broken(false);
        EXPECT_THROW(flurry.HandleAnimationEvent(broken.leave), std::runtime_error);
        try
        {
            // The check above has already proved that an exception comes; this second call is made
            // to read its text.
            flurry.HandleAnimationEvent(broken.leave);
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "No hit event in blade flurry");
        }
    }
}
