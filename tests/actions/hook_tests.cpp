// The boss's hook: what it catches, how far it flies, and when it arrives.

#include <gtest/gtest.h>

#include "actions/hook_action.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"
#include "utility/random.h"

namespace
{
    // Takes the hook through its stages: Start plays the throw, "contact_release" picks the target
    // and sets the length, Update moves the hook out and turns it back on arrival, and
    // "contact_backin" followed by the end of the animation finishes the use. Each stage relies on
    // state left by the one before, so the order of calls matters. What the action plays, releases
    // and ends is read back from the fixture's fake.
    Animation::MetadataEvent HookEvent(std::string_view name)
    {
        Animation::MetadataEvent event;
        event.id = Animation::HashEventName(name);
        return event;
    }

    class Hook : public SkillTest::SkillFixture
    {
    protected:
        Actions::HookAction Make() { return Actions::HookAction(&context, Skill(SkillTest::kSpellRow), Actions::HashName("MorwickHook")); }
    };

    TEST_F(Hook, OnAnEmptyLineTheHookFliesToTheTerrainAndCatchesTheFirstObjectWithinEighty)
    {
        Hero({20, 50});
        Actions::HookAction hook = Make();
        EXPECT_EQ(hook.GetRange(), 70);
        // The point only gives the direction: the hook flies on past x = 40 until something stops
        // it.
        hook.targetPosition = {40, 50};
        hook.Start();
        EXPECT_EQ(fake.played.back().type, 53);
        for (int y = 40; y < 60; ++y)
            Wall({150, y}, 0, 1);
        hook.HandleAnimationEvent(HookEvent("contact_release"));
        EXPECT_TRUE(hook.hookOut);
        EXPECT_EQ(hook.GetTarget(), nullptr);
        EXPECT_EQ(hook.targetPosition, (Utility::Point{149, 50})) << "to the last sub-tile before the terrain stops it";
        // From x = 20 to x = 149 is 129, and the other terms cancel out.
        EXPECT_FLOAT_EQ(hook.hookLength, 129.0f - 0.0f + 10.0f - 10.0f);

        // A chest and then an ally on the line: the first within 80 is caught, whoever it is.
        Game::GameObject& chest = Chest({60, 51});
        w.MakeTarget({80, 50}, 10, 1);
        Actions::HookAction catching = Make();
        catching.targetPosition = {40, 50};
        catching.HandleAnimationEvent(HookEvent("contact_release"));
        EXPECT_EQ(catching.GetTarget(), &chest);
        EXPECT_EQ(catching.targetPosition, (Utility::Point{60, 51}));
        Game::GameObject& beyond = Enemy({120, 50});
        // With the chest off the line, the ally 60 away is still on it. The new enemy is 100 away,
        // past the limit of 80.
        chest.GetPositioned().PlaceAtCell(0, {20, 120});
        Actions::HookAction far = Make();
        far.targetPosition = {40, 50};
        far.HandleAnimationEvent(HookEvent("contact_release"));
        EXPECT_NE(far.GetTarget(), &beyond) << "beyond 80";
    }

    TEST_F(Hook, ACatchNextToTheOwnerArrivesAtOnceAndTakesItsResult)
    {
        Hero({20, 50});
        Game::GameObject& next = Enemy({22, 50});
        Actions::HookAction hook = Make();
        hook.targetPosition = {40, 50};
        hook.Start();
        hook.HandleAnimationEvent(HookEvent("contact_release"));
        EXPECT_EQ(hook.GetTarget(), &next);
        // With a length of 0 even the Update of 0 seconds below counts as an arrival.
        EXPECT_FLOAT_EQ(hook.hookLength, 0.0f);
        // The hook-in's variant is one draw of the global generator, used as the variant.
        fake.variants = 3;
        // The expected draw is made in advance and the generator is then put back, so the action
        // draws the same number. The state after one draw is kept to show that the action drew
        // exactly once. The bound of 3 must match fake.variants.
        const std::uint32_t before = Utility::RandomState;
        const auto expected = static_cast<int>(Utility::RandomBelow(3));
        const std::uint32_t after = Utility::RandomState;
        Utility::RandomState = before;
        hook.Update(0.0f);
        EXPECT_TRUE(hook.hookingBack);
        EXPECT_EQ(fake.played.back().type, 54);
        EXPECT_EQ(fake.chosenVariants, (std::vector<int>{expected}));
        EXPECT_EQ(Utility::RandomState, after) << "one draw";
        EXPECT_EQ(AppliedIds(), (std::vector<std::uint32_t>{next.GetId()}));
        EXPECT_EQ(fake.released, (std::vector<std::uint8_t>{0}));
        EXPECT_EQ(ActorTest::StunsOf(next), (std::vector<std::pair<float, int>>{{0.8f, 4}})) << "the caught target is stunned";
        // A second, longer update must not apply the result again.
        hook.Update(1.0f);
        EXPECT_EQ(AppliedIds().size(), 1u) << "arrives once";
        hook.HandleAnimationEvent(HookEvent("contact_backin"));
        EXPECT_FALSE(hook.hookOut);
        hook.OnAnimationComplete();
        EXPECT_EQ(fake.ends, 1) << "back in: the use is consumed";
    }

    TEST_F(Hook, AtStat355OfAHundredTheHookStopsMovingOut)
    {
        Game::GameObject& hero = Hero({20, 50});
        // 40 cells away, so the hook is still on its way out after the first short update.
        Enemy({60, 50});
        Actions::HookAction hook = Make();
        hook.targetPosition = {40, 50};
        hook.Start();
        hook.HandleAnimationEvent(HookEvent("contact_release"));
        hook.Update(0.01f);
        EXPECT_GT(hook.travelled, 10.0f);
        w.SetStat(hero, 355, 150);
        // Read before any further Update: the factor follows the stat as soon as it changes. At
        // 150, past the hundred, it is 0 and not negative.
        EXPECT_FLOAT_EQ(hook.speedFactor, 0.0f);
        const float travelled = hook.travelled;
        // A whole second adds no distance, and since the hook has not arrived it does not turn
        // back either.
        hook.Update(1.0f);
        EXPECT_FLOAT_EQ(hook.travelled, travelled);
        EXPECT_FALSE(hook.hookingBack);
    }
}
