/*
 * Tests the highlight that ClientTargetable gives to the Render component of the same object, and
 * the flag that says whether the object can be targeted. UpdateHighlight works from hovered,
 * highlighting, attackability, team and life, and writes a colour into Render. A life change runs
 * the same path by itself, and opening a chest reaches the flag from another component.
 */
#include <gtest/gtest.h>

#include "client_objects_world.h"
#include "game/client/client_component_types.h"
#include "game/components/chest.h"

namespace
{
    class TargetableTest : public ::testing::Test
    {
    protected:
        // Puts attackable into the client-side Targetable block, writes the maximum life to stat
        // 248 and then sets the current life, which may be above that maximum.
        Game::GameObject& MakeMonster(bool attackable, std::int32_t life, std::int32_t maximum)
        {
            const std::wstring path = L"Metadata/Beast" + std::to_wstring(made++);
            Game::GameObject& beast = w.MakeClient(path, L"Positioned { }\nStats { }\nLife { }\nAnimated { }",
                                                   std::wstring(L"Render { }\nTargetable { attackable = ") + (attackable ? L"true" : L"false") + L" }");
            ActorTest::World::SetStat(beast, 248, maximum);
            ActorTest::World::SetLife(beast, life);
            return beast;
        }

        static Game::Components::ClientTargetable& TargetableOf(Game::GameObject& object)
        {
            return *object.GetComponent<Game::Components::ClientTargetable>("Targetable");
        }

        ClientObjectsTest::World w;
        int made = 0;
    };

    TEST_F(TargetableTest, OutlineColourByAttackabilityTeamAndLife)
    {
        struct Case
        {
            bool attackable;
            bool sameTeam;
            std::int32_t life;
            std::int32_t maximum;
            std::array<float, 4> expected;
        };
        // Hostile is red and the same team green, with the life share in the last value: share /
        // 0.9 + 0.1. So 45 of 100 gives 0.5 + 0.1 = 0.6, and a full share gives about 1.211, which
        // is not cut off at 1. The grey outline ignores life and keeps 1.
        const Case cases[] = {
            // What cannot be attacked is grey even when hostile.
            {false, false, 45, 100, {0.8f, 0.8f, 0.8f, 1.0f}},
            {true, false, 45, 100, {0.6f, 0.0f, 0.0f, 0.6f}},
            {true, true, 100, 100, {0.0f, 0.5f, 0.0f, 100.0f / 90.0f + 0.1f}},
            // More life than the maximum counts as full; a maximum of 0 as none.
            {true, false, 150, 100, {0.6f, 0.0f, 0.0f, 100.0f / 90.0f + 0.1f}},
        };
        for (const Case& c : cases)
        {
            Game::GameObject& beast = MakeMonster(c.attackable, c.life, c.maximum);
            auto& targetable = TargetableOf(beast);
            Game::Components::Render& render = ClientObjectsTest::World::RenderOf(beast);
            targetable.sameTeam = c.sameTeam;
            // Not hovered: nothing.
            targetable.UpdateHighlight();
            EXPECT_FALSE(render.highlighted);
            targetable.hovered = true;
            targetable.UpdateHighlight();
            ASSERT_TRUE(render.highlighted);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(render.highlight[static_cast<std::size_t>(i)], c.expected[static_cast<std::size_t>(i)], 1e-4f) << c.life << " " << i;
        }
    }

    TEST_F(TargetableTest, LifeChangesRefreshAndDisabledHighlightingShowsNothing)
    {
        Game::GameObject& beast = MakeMonster(true, 90, 100);
        auto& targetable = TargetableOf(beast);
        Game::Components::Render& render = ClientObjectsTest::World::RenderOf(beast);
        // Set without calling UpdateHighlight, so the colour checked next can come only from the
        // life change. At 90 of 100 the last value would be 1.1, not 0.6.
        targetable.hovered = true;
        ActorTest::World::SetLife(beast, 45);
        EXPECT_NEAR(render.highlight[3], 0.6f, 1e-4f);

        // Clears what the life change drew. The object is still hovered, so if highlighting were
        // ignored the update would draw it again.
        render.ClearHighlight();
        targetable.highlighting = 0;
        targetable.UpdateHighlight();
        EXPECT_FALSE(render.highlighted);
    }

    // The chest's Open has to reach the Targetable component of the same object, which starts out
    // targetable by default.
    TEST_F(TargetableTest, OpeningAChestMakesItUntargetable)
    {
        Game::GameObject& chest = w.MakeClient(L"Metadata/Chest", L"Positioned { }\nAnimated { }\nChest { }", L"Render { }\nTargetable { }");
        auto& targetable = TargetableOf(chest);
        EXPECT_EQ(targetable.targetable, 1);
        chest.GetComponent<Game::Components::Chest>("Chest")->Open();
        EXPECT_EQ(targetable.targetable, 0);
    }
}
