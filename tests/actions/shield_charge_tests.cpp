// Shield charge: the run's timing, what stops it, the push aside and the hit.

#include <gtest/gtest.h>

#include <cmath>

#include "actions/shield_charge_action.h"
#include "game/components/positioned.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

namespace
{
    // Runner rewrites the fixture's context and Make hands out the address of that same context,
    // so a test has to call Runner before it starts an action.
    class ShieldCharge : public SkillTest::SkillFixture
    {
    protected:
        // A runner of footprint size 2 and base speed 40 at the cell.
        Game::GameObject& Runner(Utility::Point cell)
        {
            // The running number gives each runner a type path of its own.
            Game::GameObject& runner = w.Make(L"Metadata/Runner" + std::to_wstring(w.made++),
                                              L"Positioned { object_size = 3 }\nStats { }\nLife { }\nPathfinding { base_speed = 40 }\nActor { team = 1 }");
            runner.GetPositioned().PlaceAtCell(0, cell);
            w.world.registry.TryWake(runner.GetId());
            // Ties the runner to the fixture's fake actor, whose lists of played animations,
            // results and ends the tests read.
            context = ActorTest::ContextFor(runner, fake);
            return runner;
        }
        Actions::ShieldChargeAction Make(std::vector<std::pair<int, int>> stats = {})
        {
            return Actions::ShieldChargeAction(&context, Skill(SkillTest::kSpellRow, std::move(stats)), Actions::HashName("ShieldCharge"));
        }
    };

    TEST_F(ShieldCharge, TheRunAnimationFollowsTheGroundSpeedWithEachActionSetsStrides)
    {
        using Actions::ShieldChargeAction;
        EXPECT_NEAR(ShieldChargeAction::RunAnimationTime(L"Metadata/Characters/Str/Str.act", 1.0f, 1.0f, 60.0f), 0.666f, 0.0005f);
        // Each expected time is a base time divided by the rate at which the strides cover the
        // ground. Here 60 x 10.869565 is 652.17, over 525.8 gives a rate of 1.240, and 0.53 /
        // 1.240 is about 0.427.
        EXPECT_NEAR(ShieldChargeAction::RunAnimationTime(L"Metadata/Characters/Dex/Dex.act", 1.0f, 1.0f, 60.0f), 0.53f / (60.0f * 10.869565f / 525.8f), 1e-6f);
        EXPECT_NEAR(ShieldChargeAction::RunAnimationTime(L"Metadata/Monsters/Brute/Brute.act", 1.0f, 1.0f, 60.0f), 0.75f / (60.0f * 10.869565f / 600.0f), 1e-6f);
        // The first factor multiplies the rate: 2 x 652.17 / 603.2 is 2.162, so 0.53 shrinks to
        // about 0.245.
        EXPECT_NEAR(ShieldChargeAction::RunAnimationTime(L"Metadata/Monsters/Other/Other.act", 2.0f, 1.0f, 60.0f), 0.53f / (2.0f * 60.0f * 10.869565f / 603.2f), 1e-6f);

        Runner({50, 50});
        fake.actionSetPath = L"Metadata/Characters/Str/Str.act";
        // Stat 246 brings the base speed of 40 to 60, the speed passed by hand above, so the
        // timing has to match the first direct call.
        Actions::ShieldChargeAction fast = Make({{246, 50}});
        EXPECT_NEAR(fast.ComputeChargeTiming(), 0.666f, 0.0005f);
        EXPECT_FLOAT_EQ(fast.chargeSpeed, 60.0f) << "40 x (50 + 100) %";

        // Slowed past 100 %: no speed, and the use is consumed at once.
        Actions::ShieldChargeAction stuck = Make({{355, 150}});
        // 40 x (100 - 150) % would be -20; the speed reads 0 instead, and Start ends the action
        // without playing an animation.
        stuck.targetPosition = {80, 50};
        stuck.Start();
        EXPECT_FLOAT_EQ(stuck.chargeSpeed, 0.0f);
        EXPECT_EQ(fake.ends, 1) << "no use left: the action ends";
        EXPECT_TRUE(fake.played.empty());
    }

    TEST_F(ShieldCharge, OnlyABlockingObjectWithoutActorOrChestOrTheTargetStopsTheRun)
    {
        Game::GameObject& runner = Runner({50, 50});
        Actions::ShieldChargeAction charge = Make();
        charge.targetPosition = {150, 50};
        // The run has to be started before BlocksRun is asked. The test then calls it directly, so
        // the objects need not stand in the runner's way.
        charge.Start();
        ASSERT_TRUE(runner.GetPositioned().IsMoving());
        const auto blocks = [&](Game::GameObject& object) { return charge.BlocksRun(object.GetPositioned()); };
        EXPECT_FALSE(blocks(w.MakeTarget({70, 60}, 10, 1))) << "an ally";
        EXPECT_FALSE(blocks(Chest({70, 30}))) << "a chest";
        EXPECT_FALSE(blocks(Enemy({70, 20}))) << "an enemy";
        // Has neither Actor nor chest parts, just a blocking Positioned, which is what separates
        // it from the three objects above.
        Game::GameObject& rock = w.Make(L"Metadata/Rock", L"Positioned { blocking = true }");
        rock.GetPositioned().PlaceAtCell(0, {90, 20});
        EXPECT_TRUE(blocks(rock));
        Game::GameObject& target = Enemy({140, 20});
        // The same kind of enemy was let through a moment ago; being the target is what makes this
        // one stop the run. BlocksRun itself applies no hit here, as the empty list below shows.
        charge.SetTarget(&target);
        EXPECT_TRUE(blocks(target)) << "the target stops it";
        EXPECT_TRUE(fake.applied.empty());

        Actions::ShieldChargeAction through = Make({{638, 1}, {333, 200}});
        through.SetTarget(&target);
        through.targetPosition = {150, 50};
        through.Start();
        // Here the call has a side effect: it answers false and strikes the target in passing, so
        // the result is already applied when the next line looks.
        EXPECT_FALSE(through.BlocksRun(target.GetPositioned())) << "stat 638: through the target";
        EXPECT_EQ(AppliedIds(), (std::vector<std::uint32_t>{target.GetId()})) << "struck on the way";
    }

    TEST_F(ShieldCharge, AnEnemyNearTheLineIsPushedToItsSideByTheOverlapKeepingItsFacing)
    {
        Runner({50, 50});
        Actions::ShieldChargeAction charge = Make();
        charge.targetPosition = {150, 50};
        charge.Start();
        Game::GameObject& beside = Enemy({100, 53}, 2);
        // An odd angle, unlike either direction of the push, so that a walk which turned the enemy
        // would show in the check below.
        beside.GetPositioned().SetRotation(1.25f);
        // Called for its push alone; the answer is not looked at.
        charge.BlocksRun(beside.GetPositioned());
        ASSERT_TRUE(beside.GetPositioned().IsMoving());
        EXPECT_EQ(beside.GetPositioned().GetWalk().GetTarget(), (Utility::Point{100, 60})) << "m = 10, 3 off the line: 7 further";
        EXPECT_FLOAT_EQ(beside.GetPositioned().GetRotation(), 1.25f);
        // The mirror case: 3 below the line at y 50, so the push of 7 goes down, from 47 to 40.
        Game::GameObject& below = Enemy({100, 47}, 2);
        charge.BlocksRun(below.GetPositioned());
        EXPECT_EQ(below.GetPositioned().GetWalk().GetTarget(), (Utility::Point{100, 40}));
        Game::GameObject& clear = Enemy({100, 61}, 2);
        charge.BlocksRun(clear.GetPositioned());
        EXPECT_FALSE(clear.GetPositioned().IsMoving()) << "11 off the line, m = 10";
    }

    TEST_F(ShieldCharge, TheRunEndsWithASlideAndTheRecoveryThenConsumesTheUse)
    {
        Game::GameObject& runner = Runner({50, 50});
        // Stat 472 sets the length of the slide: the run ends at x 80 and the slide carries the
        // runner on to 90.
        Actions::ShieldChargeAction charge = Make({{472, 10}});
        charge.targetPosition = {80, 50};
        charge.Start();
        EXPECT_EQ(fake.played.back().type, 9);
        // The Actor updates its action every frame.
        for (int frame = 0; frame < 100; ++frame)
        {
            // The world moves first and the action looks at the result afterwards. The 30 cells at
            // speed 40 take 0.75 s, so the 2 s of this loop leave ample room for the slide as
            // well.
            Run(0.02f, 0.02f);
            charge.Update(0.02f);
            if (frame == 0)
            {
                EXPECT_TRUE(charge.attached) << "listening from the first update of the run";
            }
        }
        // Arrived: the slide of 10 along the run, the recovery at 10 / 40 speed; the use is
        // consumed when the recovery completes.
        bool recovery = false;
        for (const auto& played : fake.played)
            recovery = recovery || (played.type == 10 && std::fabs(played.value - 0.25f) < 1e-6f);
        EXPECT_TRUE(recovery);
        EXPECT_EQ(runner.GetPositioned().GetCell(), (Utility::Point{90, 50}));
        EXPECT_FALSE(charge.attached);
        // Arriving does not consume the use; the completed recovery animation does.
        EXPECT_EQ(fake.ends, 0);
        charge.OnAnimationComplete();
        EXPECT_EQ(fake.ends, 1);

        // A run to its own position plays the swing and waits for the animation.
        Actions::ShieldChargeAction still = Make();
        // The fake counts ends over all three actions of this test, so the expected number grows
        // by one for each action.
        still.targetPosition = runner.GetPositioned().GetCell();
        still.Start();
        still.Update(0.1f);
        EXPECT_FALSE(runner.GetPositioned().IsMoving());
        EXPECT_EQ(fake.ends, 1);
        still.OnAnimationComplete();
        EXPECT_EQ(fake.ends, 2);

        // Stopped from outside during the run: finished, and the next update consumes the use.
        Actions::ShieldChargeAction stopped = Make();
        stopped.targetPosition = {20, 50};
        stopped.Start();
        // This update attaches the listener; the cancel on the next line reaches the action
        // through it.
        stopped.Update(0.02f);
        runner.GetPositioned().CancelMove();
        EXPECT_TRUE(stopped.finished);
        // The cancel only marks the run finished. The use is consumed in this update, not inside
        // the cancel itself.
        stopped.Update(0.02f);
        EXPECT_EQ(fake.ends, 3);
    }
}
