// The curses' ground effect, and the effects of the forms, the poison trap, the suicide explosion
// and the totem's corpse consumption.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>
#include <memory>

#include "actions/action_registry.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "skill_world.h"
#include "skills/cast_effect_spells.h"
#include "skills/curses.h"
#include "skills/register_skills.h"
#include "utility/hash_name.h"
#include "utility/random.h"

namespace SkillsTest
{
    namespace
    {
        using CurseEffectTest = SkillsFixture;

        // The scale follows the whole-number radius over the base of 16, not the raw percentage.
        // With stat 216 at 50 the radius is 24 and the scale 24/16 = 1.5; at 10 it is 17.6 cut to
        // 17, so the scale is 17/16 = 1.0625. A scale of 1.1 would fail the third case.
        TEST_F(CurseEffectTest, EffectIsSizedToTheCurseRadius)
        {
            struct Case
            {
                int stat216;
                std::int32_t radius;
                float scale;
            };
            for (const Case c : {Case{0, 16, 1.0f}, Case{50, 24, 1.5f}, Case{10, 17, 1.0625f}})
            {
                Hero({40, 40});
                Skills::TemporalChains curse(&context, Skill({{216, c.stat216}}), Actions::HashName("TemporalChains"));
                // The target differs from the hero's cell on both axes and has unequal
                // coordinates, so an effect placed at the hero or with x and y swapped fails.
                curse.targetPosition = {30, 33};
                EXPECT_EQ(curse.GetAreaRadius(), c.radius);
                curse.OnContact(ContactEvent());
                const std::vector<Effect> effects = Effects();
                ASSERT_EQ(effects.size(), 1u) << c.stat216;
                EXPECT_EQ(effects[0].row, 39);
                EXPECT_EQ(effects[0].animation, "curse");
                EXPECT_EQ(effects[0].scale, c.scale) << c.stat216;
                EXPECT_EQ(effects[0].cell, (Utility::Point{30, 33}));
                // A cell is 250/23 world units wide, and the added half puts the effect at the
                // cell's centre: 30.5 * 250 / 23 is about 331.52.
                EXPECT_FLOAT_EQ(effects[0].world.x, 30.5f * 250.0f / 23.0f);
                // Removes the hero and the effect, so the next case starts in an empty world and
                // its count of exactly one effect holds.
                w.world.registry.DestroyAll();
            }
        }

        // The order of the list matters: ids are paired with rows by counting up from 39, so
        // TemporalChains expects 39 and Vulnerability, the eleventh, expects 49. An id inserted in
        // the middle shifts the row expected of those after it.
        TEST_F(CurseEffectTest, EachCurseShowsItsOwnRow)
        {
            Hero({40, 40});
            // Clears earlier registrations first, so the lookups below find what RegisterSkills
            // adds and not what another test left behind.
            Skills::Testing::ResetSkillRegistrations();
            Skills::RegisterSkills();
            const char* ids[] = {"TemporalChains", "ElementalWeakness", "FireWeakness", "ColdWeakness", "LightningWeakness", "DrainEssence",
                                 "Punishment",     "Enfeeble",          "CriticalWeakness", "ProjectileWeakness", "Vulnerability"};
            int row = 39;
            for (const char* id : ids)
            {
                // The factory returns a raw pointer that the unique_ptr takes over; the cast below
                // only borrows it, and the action ends with its pass.
                std::unique_ptr<Actions::Action> action(Actions::FindActionFactory(Actions::HashName(id), 0)(&context, Skill()));
                auto* curse = dynamic_cast<Skills::CurseSkill*>(action.get());
                ASSERT_NE(curse, nullptr) << id;
                EXPECT_EQ(curse->actionKey, Actions::HashName(id));
                curse->targetPosition = {20, 20};
                curse->OnContact(ContactEvent());
                const std::vector<Effect> effects = Effects();
                ASSERT_FALSE(effects.empty());
                // The world is not cleared between ids, so the effects pile up and the newest is
                // the last. EXPECT_EQ evaluates row++ once and carries on after a mismatch, so one
                // wrong row does not throw off the ids that follow.
                EXPECT_EQ(effects.back().row, row++) << id;
            }
        }

        // The curse's own work runs first: a target it kills still sees the area drawn afterwards.
        class KillingCurse final : public Skills::CurseSkill
        {
        public:
            KillingCurse(Actions::ActorContext* owner, const Actions::SkillPtr& skill) : CurseSkill(owner, skill, Actions::HashName("Vulnerability"), 49) {}
            // Takes the count before it kills, which records whether OnContact had already built
            // the visual when it reached this object.
            void ApplyToObject(Game::GameObject& object) override
            {
                effectsWhenApplied.push_back(effectsNow());
                ActorTest::ActionWorld::SetLife(object, 0);
            }
            // Must be set before OnContact reaches an object, since calling an empty std::function
            // throws std::bad_function_call.
            std::function<std::size_t()> effectsNow;
            std::vector<std::size_t> effectsWhenApplied;
        };

        TEST_F(CurseEffectTest, CurseLandsBeforeTheEffectIsBuilt)
        {
            Hero({40, 40});
            Game::GameObject& victim = w.MakeTarget({30, 30}, 10, 2, 0);
            const std::uint32_t victimId = victim.GetId();
            KillingCurse curse(&context, Skill());
            curse.effectsNow = [this] { return Effects().size(); };
            curse.targetPosition = {30, 30};
            curse.OnContact(ContactEvent());
            // A single 0 means that one object was reached and no effect existed yet. An entry of
            // 1 would mean the visual came first, and a second entry that another object was hit
            // as well.
            EXPECT_EQ(curse.effectsWhenApplied, (std::vector<std::size_t>{0}));
            // The victim is looked up again by its id instead of through the old reference; the
            // dereference relies on the dead object still being in the registry.
            EXPECT_LE(ActorTest::ActionWorld::LifeOf(*w.world.registry.FindEntity(victimId)).GetCurrentLife(), 0);
            ASSERT_EQ(Effects().size(), 1u);
            EXPECT_EQ(Effects()[0].row, 49);
        }

        TEST_F(CurseEffectTest, MissingEffectFileSkipsOnlyTheVisual)
        {
            Hero({40, 40});
            // A row no other test shows, so that its file is not in the cache.
            w.env.files.files.erase(L"Metadata/Effects/Misc140.ao");
            // The base class is used directly because it takes any row, and row 140 leads to the
            // file Misc140.ao that was just erased.
            Skills::CurseSkill curse(&context, Skill(), Actions::HashName("TemporalChains"), 140);
            curse.targetPosition = {30, 30};
            EXPECT_NO_THROW(curse.OnContact(ContactEvent()));
            EXPECT_TRUE(Effects().empty());
        }

        using CastEffectTest = SkillsFixture;

        // The hero stands off its cell's centre: 436 and 447 against 40.5 * 250 / 23 = 440.22 and
        // 41.5 * 250 / 23 = 451.09. Only an effect placed from the cell, not from the exact
        // position, meets the expected values.
        TEST_F(CastEffectTest, FormsShowTheirRowAtTheOwnersCellCentre)
        {
            Game::GameObject& hero = Hero({40, 41});
            hero.GetPositioned().SetPosition({40, 41}, {436.0f, 447.0f});
            Skills::SarnethFireForm fire(&context, Skill(), Actions::HashName("SarnethFireForm"));
            Skills::SarnethIceForm ice(&context, Skill(), Actions::HashName("SarnethIceForm"));
            EXPECT_EQ(fire.GetAnimationType(), 21);
            EXPECT_EQ(ice.GetAnimationType(), 22);
            fire.OnContact(ContactEvent());
            ice.OnContact(ContactEvent());
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 2u);
            EXPECT_EQ(effects[0].row, 60);
            EXPECT_EQ(effects[1].row, 61);
            for (const Effect& effect : effects)
            {
                EXPECT_EQ(effect.cell, (Utility::Point{40, 41}));
                EXPECT_FLOAT_EQ(effect.world.x, 40.5f * 250.0f / 23.0f);
                EXPECT_FLOAT_EQ(effect.world.y, 41.5f * 250.0f / 23.0f);
            }
        }

        // Uses the same off-centre hero as the forms but expects the opposite: the effect takes
        // 436 and 447 unchanged, so they are compared exactly. The radius of 22 is what 15 grown
        // by 50% gives once 22.5 is truncated.
        TEST_F(CastEffectTest, PoisonTrapSitsAtTheOwnersExactPosition)
        {
            Game::GameObject& hero = Hero({40, 41});
            hero.GetPositioned().SetPosition({40, 41}, {436.0f, 447.0f});
            Skills::TrapGroundPoison trap(&context, Skill({{216, 50}}), Actions::HashName("TrapGroundPoison"));
            EXPECT_EQ(trap.GetAreaRadius(), 22);
            trap.OnContact(ContactEvent());
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 89);
            EXPECT_EQ(effects[0].cell, (Utility::Point{40, 41}));
            EXPECT_EQ(effects[0].world.x, 436.0f);
            EXPECT_EQ(effects[0].world.y, 447.0f);
        }

        // Stat 216 widens the area but not the reach: at 50 the radius goes from 15 to 22 (22.5
        // truncated), while the base range stays 5.
        TEST_F(CastEffectTest, SuicideExplosionReachesFiveAndShowsNothing)
        {
            Hero({40, 40});
            for (const auto& [stat216, radius] : {std::pair{0, 15}, std::pair{50, 22}})
            {
                Skills::SuicideExplosion explosion(&context, Skill({{216, stat216}}), Actions::HashName("SuicideExplosion"));
                EXPECT_EQ(explosion.GetAreaRadius(), radius);
                EXPECT_EQ(explosion.GetBaseRange(), 5);
                explosion.OnContact(ContactEvent());
            }
            EXPECT_TRUE(Effects().empty());
        }

        // The contacts fail one condition at a time: no target, a living target, a dead one whose
        // corpse is not usable, and a usable one without a skeleton. Nothing clears the effects in
        // between, so the single check at the end covers all four.
        TEST_F(CastEffectTest, CorpseEffectsNeedADeadUsableCorpse)
        {
            Hero({40, 40});
            Skills::TotemConsumeCorpse consume(&context, Skill(), Actions::HashName("TotemConsumeCorpse"));
            consume.OnContact(ContactEvent());
            Game::GameObject& living = w.MakeTarget({42, 40}, 1, 2, 0);
            consume.SetTarget(&living);
            consume.OnContact(ContactEvent());
            Game::GameObject& unusable = w.MakeTarget({44, 40}, 10, 2, 0);
            // Life goes to 0 first, so that this target differs from the living one above and
            // corpseUsable is what stops the effect.
            ActorTest::ActionWorld::SetLife(unusable, 0);
            unusable.GetComponent<Game::Components::Life>("Life")->corpseUsable = false;
            consume.SetTarget(&unusable);
            consume.OnContact(ContactEvent());
            // A usable corpse without a skeleton to find its body by: the visual is skipped.
            Game::GameObject& corpse = w.MakeTarget({46, 40}, 10, 2, 0);
            ActorTest::ActionWorld::SetLife(corpse, 0);
            consume.SetTarget(&corpse);
            EXPECT_NO_THROW(consume.OnContact(ContactEvent()));
            EXPECT_TRUE(Effects().empty());
        }

        // Clone returns a pointer to the base action, so a derived class that did not override it
        // would come back as a plain TotemConsumeCorpseAction without any compile error. The
        // dynamic_cast catches that.
        TEST_F(CastEffectTest, CorpseConsumptionCopiesKeepTheirClassAndFields)
        {
            Hero({40, 40});
            Skills::TotemConsumeCorpse consume(&context, Skill(), Actions::HashName("TotemConsumeCorpse"));
            // Each number differs from the others, so a swapped field shows. 0.75 and 3.5 are
            // exact in binary, which lets the copies be compared without a tolerance.
            consume.sinkTimer = 0.75f;
            consume.done = true;
            consume.startHeight = -12;
            consume.startDepth = 3.5f;
            const std::unique_ptr<Actions::TotemConsumeCorpseAction> copy = consume.Clone();
            ASSERT_NE(dynamic_cast<Skills::TotemConsumeCorpse*>(copy.get()), nullptr);
            EXPECT_EQ(copy->sinkTimer, 0.75f);
            EXPECT_TRUE(copy->done);
            EXPECT_EQ(copy->startHeight, -12);
            EXPECT_EQ(copy->startDepth, 3.5f);
            EXPECT_EQ(copy->actionKey, consume.actionKey);
            Actions::TotemConsumeCorpseAction plain(&context, Skill(), Actions::HashName("TotemConsumeCorpse"));
            // Checks the other direction: typeid of a dereferenced polymorphic pointer gives the
            // object's real class, and the base action must clone to itself.
            EXPECT_EQ(typeid(*plain.Clone()), typeid(Actions::TotemConsumeCorpseAction));
        }

        // One step is 6.28318 / 1024, about 0.006136, so the largest allowed value is 1023 steps,
        // about 6.27704. Dividing a rotation by the step must give a whole number, with 0.001 left
        // for float rounding.
        TEST(CorpseRotation, StepsOfOne1024thOfATurnBelowATurn)
        {
            // Fixes the shared random state, so that a run can be repeated with the same draws.
            Utility::RandomState = 12345;
            float first = Skills::RandomCorpseRotation();
            bool differs = false;
            for (int i = 0; i < 2000; ++i)
            {
                const float rotation = Skills::RandomCorpseRotation();
                ASSERT_GE(rotation, 0.0f);
                ASSERT_LT(rotation, 6.2831855f);
                const float steps = rotation * 1024.0f / 6.28318f;
                EXPECT_NEAR(steps, std::round(steps), 1e-3f);
                // Guards against a constant result: a function that always returned 0 would pass
                // both the range check and the step check.
                differs = differs || rotation != first;
            }
            EXPECT_TRUE(differs);
        }
    }
}
