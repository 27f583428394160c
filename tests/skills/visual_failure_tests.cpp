// A visual that cannot be shown is skipped with a log line; the hit it belongs to is applied and
// released all the same, and nothing escapes or is left waiting.

#include <gtest/gtest.h>

#include "game/components/positioned.h"
#include "skill_world.h"
#include "skills/buff_effects.h"
#include "skills/glacial_hammer.h"
#include "skills/hook.h"
#include "skills/shield_charge.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        using VisualFailureTest = SkillsFixture;

        TEST_F(VisualFailureTest, MissingEffectFileSkipsTheVisualNotTheHit)
        {
            Hero({40, 40});
            Game::GameObject& enemy = Enemy({41, 40});
            // The explosion's and the hook impact's files are missing from the content.
            for (const int row : {63, 113})
                w.env.files.files.erase(L"Metadata/Effects/Misc" + std::to_wstring(row) + L".ao");

            Skills::GlacialHammer hammer(&context, Skill(), Actions::HashName("GlacialHammer"));
            hammer.SetTarget(&enemy);
            EXPECT_NO_THROW(hammer.OnContact(ContactEvent()));
            EXPECT_EQ(fake.applied.size(), 1u);
            EXPECT_EQ(fake.released.size(), 1u);
            EXPECT_TRUE(hammer.detachRequested) << "the hit goes on as it would have";

            Skills::MorwickHook hook(&context, Skill(), Actions::HashName("MorwickHook"));
            hook.SetTarget(&enemy);
            EXPECT_NO_THROW(hook.HookArrived());
            EXPECT_EQ(fake.applied.size(), 2u);
            EXPECT_EQ(fake.released.size(), 2u);
            EXPECT_NE(hook.GetGrapple(), nullptr) << "the grapple's own file is there";
            EXPECT_TRUE(Effects().empty());
        }

        TEST_F(VisualFailureTest, ObjectsWithoutTheComponentsAVisualNeedsAreLeftAlone)
        {
            // The pushed enemy has no animated object, so no skeleton, particles or SoundEvents; the
            // hook's target takes no attachments; the push and the hit are unchanged.
            Hero({40, 40});
            Game::GameObject& enemy = Enemy({50, 41});
            Skills::ShieldCharge charge(&context, Skill(), Actions::HashName("ShieldCharge"));
            charge.startPoint = {40, 40};
            charge.targetPosition = {60, 40};
            EXPECT_NO_THROW(charge.PushAside(enemy.GetPositioned()));
            EXPECT_TRUE(enemy.GetPositioned().IsMoving());

            Skills::MorwickHook hook(&context, Skill(), Actions::HashName("MorwickHook"));
            hook.SetTarget(&enemy);
            hook.HookArrived();
            EXPECT_EQ(fake.applied.size(), 1u);
            EXPECT_NO_THROW(hook.OnHookBack());
        }

        TEST_F(VisualFailureTest, CopiesOfAnOwnerWithoutLifeDoNotWaitForEver)
        {
            const std::wstring path = L"Metadata/Lifeless" + std::to_wstring(w.made++);
            Game::GameObject& owner = w.Make(path, L"Positioned { object_size = 1 }\nStats { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nPathfinding { }\nActor { actor = \"Metadata/Hero.act\" team = 1 }");
            owner.GetPositioned().PlaceAtCell(0, {30, 30});
            context = ActorTest::ContextFor(owner, fake);

            Skills::BloodRage rage(&context, Skill(), Actions::HashName("BloodRage"));
            rage.OnContact(ContactEvent());
            ASSERT_EQ(fake.registered.size(), 1u);
            fake.UpdateRegistered(0.1f);
            EXPECT_TRUE(fake.registered.empty()) << "no Life to tell of the buff: it ends at once";

            Skills::IceShield shield(&context, Skill(), Actions::HashName("IceShield"));
            shield.OnContact(ContactEvent());
            ASSERT_EQ(fake.registered.size(), 1u);
            fake.UpdateRegistered(3.1f);
            EXPECT_TRUE(fake.registered.empty()) << "its wait runs out";
        }
    }
}
