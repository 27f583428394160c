// The cold snap's burst, the discharge's charge bursts and the war cries.

#include <gtest/gtest.h>

#include "actions/buff_skill_actions.h"
#include "game/components/life.h"
#include "skill_world.h"
#include "skills/area_spells.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        // Casts area skills from a hero by calling their contact handler directly, then compares
        // the effect objects left in the world by row, scale, cell or animation. The skill's stat
        // list picks the variant, and buffs on the hero stand for its charges. Effects() reports
        // what the world holds at that moment, so effects of earlier casts in a test count too
        // unless the world is emptied between them.
        class AreaSpellTest : public SkillsFixture
        {
        protected:
            // The buff gets an empty value list, so the bursts expected below cannot depend on any
            // value it carries. The tests pass a different key for each buff on the same object.
            void Give(Game::GameObject& object, std::uint32_t key, std::wstring_view id)
            {
                auto buff = std::make_unique<Game::Buff>(Actions::FindBuffDefinition(id), std::vector<std::int32_t>{});
                ActorTest::ActionWorld::LifeOf(object).AddBuff(key, std::move(buff));
            }
        };

        TEST_F(AreaSpellTest, DischargeShowsOneBurstPerChargeKindInOrder)
        {
            Game::GameObject& hero = Hero({40, 40});
            Skills::Discharge none(&context, Skill(), Actions::HashName("Discharge"));
            none.targetPosition = {40, 40};
            none.Start();
            none.OnContact(ContactEvent());
            // Without charges the contact shows nothing, so the three effects counted later all
            // belong to the second cast.
            EXPECT_TRUE(Effects().empty());
            EXPECT_FLOAT_EQ(none.GetBurstFactor(), 1.66f);
            EXPECT_EQ(none.GetBurstScale(), 1.0f);

            // Given in another order than they are shown.
            Give(hero, 1, L"charge_counter");
            Give(hero, 2, L"endurance_counter");
            Give(hero, 3, L"frenzy_counter");
            // Stat 356 at 1 doubles the burst factor and halves the scale: 1.66 at scale 1.0
            // becomes 3.32 at scale 0.5, and the product stays 1.66.
            Skills::Discharge all(&context, Skill({{356, 1}}), Actions::HashName("Discharge"));
            all.targetPosition = {41, 42};
            all.Start();
            all.OnContact(ContactEvent());
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 3u);
            // The rows must come out as 60, 61, 62 whatever order the buffs were added in. The
            // target cell differs from the hero's {40, 40}, so a burst placed on the caster would
            // fail here.
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(effects[static_cast<std::size_t>(i)].row, 60 + i);
                EXPECT_EQ(effects[static_cast<std::size_t>(i)].scale, 0.5f);
                EXPECT_EQ(effects[static_cast<std::size_t>(i)].cell, (Utility::Point{41, 42}));
            }
            EXPECT_FLOAT_EQ(all.GetBurstFactor(), 3.32f);
        }

        TEST_F(AreaSpellTest, ColdSnapBurstFollowsTheLook)
        {
            Hero({40, 40});
            // Stat 356 at 1 selects the look made of two effects. Their order is checked as well:
            // row 136 comes first, then the slightly smaller row 135.
            Skills::ColdSnap blue(&context, Skill({{356, 1}}), Actions::HashName("ColdSnap"));
            blue.targetPosition = {30, 31};
            blue.OnContact(ContactEvent());
            std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 2u);
            EXPECT_EQ(effects[0].row, 136);
            EXPECT_EQ(effects[0].scale, 1.35f);
            EXPECT_EQ(effects[1].row, 135);
            EXPECT_EQ(effects[1].scale, 1.3f);
            EXPECT_EQ(effects[1].cell, (Utility::Point{30, 31}));
            // Removes the first cast's two effects so that the next count starts from zero. The
            // hero goes with them, which is why another is made before the next skill.
            w.world.registry.DestroyAll();

            Hero({40, 40});
            Skills::ColdSnap plain(&context, Skill(), Actions::HashName("ColdSnap"));
            plain.targetPosition = {30, 31};
            plain.OnContact(ContactEvent());
            // MiscObjects row 1 is the bare effect type here: an object with no animated object.
            effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 0);
            EXPECT_EQ(effects[0].cell, (Utility::Point{30, 31}));
        }

        TEST_F(AreaSpellTest, WarcryOnTheOwnersCell)
        {
            Hero({40, 41});
            for (const char* id : {"EnduringCry", "TotemTaunt"})
            {
                Skills::Warcry cry(&context, Skill({{216, 50}}), Actions::HashName(id));
                EXPECT_EQ(cry.GetAreaRadius(), 90);
                // No target position is set on the cry, so the cell expected below has to come
                // from its owner.
                cry.OnContact(ContactEvent());
            }
            const std::vector<Effect> effects = Effects();
            // One effect for each of the two casts in the loop; both ids share the same row and
            // animation.
            ASSERT_EQ(effects.size(), 2u);
            for (const Effect& effect : effects)
            {
                EXPECT_EQ(effect.row, 9);
                EXPECT_EQ(effect.animation, "warcry");
                EXPECT_EQ(effect.cell, (Utility::Point{40, 41}));
            }
        }
    }
}
