// Skills that show one effect at their "contact": rows, animations, places and sizes.

#include <gtest/gtest.h>

#include "game/components/positioned.h"
#include "skill_world.h"
#include "skills/one_shot_effects.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        // The caster stands on {40, 41} and the skills aim at {30, 33}, so the cell of an effect
        // tells which of the two the skill placed it on.
        class OneShotEffectTest : public SkillsFixture
        {
        protected:
            template <typename T>
            T Make(std::string_view id, std::vector<std::pair<int, int>> stats = {})
            {
                T action(&context, Skill(std::move(stats)), Actions::HashName(id));
                action.targetPosition = {30, 33};
                return action;
            }
            // Takes the single effect of the case just run, then empties the world and puts a new
            // hero on the same cell, so that the next case counts from zero again. The copy is
            // made before the world is emptied; read only its values afterwards, as the object it
            // describes is gone.
            Effect Only()
            {
                const std::vector<Effect> effects = Effects();
                EXPECT_EQ(effects.size(), 1u);
                // EXPECT_EQ records a failure but does not stop the test, so an empty list must
                // not be indexed here; a default Effect goes back instead.
                Effect effect = effects.empty() ? Effect{} : effects[0];
                w.world.registry.DestroyAll();
                Hero({40, 41});
                return effect;
            }
        };

        TEST_F(OneShotEffectTest, IceMineIsSizedToItsScaledRadius)
        {
            Hero({40, 41});
            // 216 = 50 gives half as much again, while 3 gives the same size as 0: a small
            // increase can leave no mark. Both 1.5 and 1.0 are exact in a float, so plain equality
            // will do.
            for (const auto& [stat216, scale] : {std::pair{50, 1.5f}, std::pair{3, 1.0f}, std::pair{0, 1.0f}})
            {
                auto mine = Make<Skills::MineFreeze>("MineFreeze", {{216, stat216}});
                mine.OnContact(ContactEvent());
                const Effect effect = Only();
                EXPECT_EQ(effect.row, 90);
                EXPECT_EQ(effect.animation, "icetrap");
                EXPECT_EQ(effect.scale, scale) << stat216;
                // The extra parentheses keep the preprocessor from splitting the macro's argument
                // at the comma inside the braces.
                EXPECT_EQ(effect.cell, (Utility::Point{30, 33}));
            }
        }

        TEST_F(OneShotEffectTest, NovasShowOnTheCastersCell)
        {
            Hero({40, 41});
            struct Case
            {
                std::vector<std::pair<int, int>> stats;
                int row;
                const char* animation;
                float scale;
            };
            // Of the values tried, only 356 = 1 switches the row, animation and size; 2 shows the
            // same as a skill without the stat.
            const Case iceNovas[] = {{{}, 11, "frostnova", 1.0f}, {{{356, 1}}, 10, "waternova", 1.4f}, {{{356, 2}}, 11, "frostnova", 1.0f}};
            for (const Case& c : iceNovas)
            {
                Make<Skills::IceNova>("IceNova", c.stats).OnContact(ContactEvent());
                const Effect effect = Only();
                EXPECT_EQ(effect.row, c.row);
                EXPECT_EQ(effect.animation, c.animation);
                EXPECT_EQ(effect.scale, c.scale);
                EXPECT_EQ(effect.cell, (Utility::Point{40, 41}));
            }
            // 39 is 26 raised by 50 per cent, so the second size is 0.8 * 1.5 = 1.2. The order of
            // the products can change the last bit, hence the float comparison below.
            const Case shockNovas[] = {{{}, 20, "lightning_nove", 0.8f}, {{{216, 50}}, 20, "lightning_nove", 0.8f * 39.0f / 26.0f}};
            for (const Case& c : shockNovas)
            {
                Make<Skills::ShockNova>("ShockNova", c.stats).OnContact(ContactEvent());
                const Effect effect = Only();
                EXPECT_EQ(effect.row, c.row);
                EXPECT_EQ(effect.animation, c.animation);
                EXPECT_FLOAT_EQ(effect.scale, c.scale);
                EXPECT_EQ(effect.cell, (Utility::Point{40, 41}));
            }
            Make<Skills::TotemEarthquake>("TotemEarthquake").OnContact(ContactEvent());
            const Effect quake = Only();
            EXPECT_EQ(quake.row, 93);
            EXPECT_EQ(quake.cell, (Utility::Point{40, 41}));
        }

        TEST_F(OneShotEffectTest, CasterAndTargetEffects)
        {
            Hero({40, 41});
            auto call = Make<Skills::ImmortalCall>("ImmortalCall");
            EXPECT_EQ(call.GetAnimationType(), 17);
            call.OnContact(ContactEvent());
            Effect effect = Only();
            EXPECT_EQ(effect.row, 59);
            EXPECT_EQ(effect.animation, "immortalcall");
            EXPECT_EQ(effect.cell, (Utility::Point{40, 41}));

            // Aimed from the same hero as the call above, but shown on the target's cell instead
            // of the caster's.
            Make<Skills::RaiseSpectre>("RaiseSpectre").OnContact(ContactEvent());
            effect = Only();
            EXPECT_EQ(effect.row, 14);
            EXPECT_EQ(effect.animation, "raise");
            EXPECT_EQ(effect.cell, (Utility::Point{30, 33}));

            auto trap = Make<Skills::TrapGroundFire>("TrapGroundFire", {{216, 50}});
            EXPECT_EQ(trap.GetAnimationType(), 21);
            EXPECT_EQ(trap.GetAreaRadius(), 22);
            trap.OnContact(ContactEvent());
            effect = Only();
            EXPECT_EQ(effect.row, 88);
            EXPECT_EQ(effect.cell, (Utility::Point{30, 33}));
        }
    }
}
