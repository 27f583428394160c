/*
 * Tests how effect objects are spawned into the world, and the small helpers skill classes use
 * around it: guarding a visual against failure, releasing a use's results, scaling a radius and
 * drawing a random number. The spawn tests place an object by MiscAnimated row and read it back
 * through the fixture's Effects, which looks at the registry and not at the returned pointer. The
 * last two tests need no world and check plain arithmetic at its limits.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <stdexcept>

#include "actions/action_registry.h"
#include "actions/skill_action.h"
#include "animation/animated_object_register.h"
#include "data/object_tables.h"
#include "resource/manager.h"
#include "game/components/positioned.h"
#include "game/object_registry.h"
#include "skill_world.h"
#include "skills/effect_object_type.h"
#include "skills/random_between.h"
#include "skills/skill_effects.h"
#include "stats/stat_overlay.h"

namespace SkillsTest
{
    namespace
    {
        using EffectSpawnTest = SkillsFixture;

        // The count is compared with an earlier reading, not with a fixed number, because others
        // may hold the type as well. The first handle must stay alive, or the second would not add
        // to it.
        TEST_F(EffectSpawnTest, EffectObjectTypeIsOneResourceCountedPerHandle)
        {
            const Game::GameObjectTypeHandle first = Game::GetEffectObjectType();
            const int count = first->ReferenceCount();
            const Game::GameObjectTypeHandle second = Game::GetEffectObjectType();
            EXPECT_EQ(first.Get(), second.Get());
            EXPECT_EQ(second->ReferenceCount(), count + 1);
        }

        TEST_F(EffectSpawnTest, SpawnShowsTheRowWithItsSettingsOnTheCellCentre)
        {
            Game::GameObject& hero = Hero({40, 40});
            Skills::EffectSettings settings;
            settings.animation = "curse";
            settings.scale = 1.5f;
            settings.rotation = Game::TwoPi;
            Game::GameObject* spawned = Skills::SpawnEffectObject(hero, 39, {30, 31}, settings);
            ASSERT_NE(spawned, nullptr);
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].object, spawned);
            EXPECT_EQ(effects[0].row, 39);
            EXPECT_EQ(effects[0].animation, "curse");
            EXPECT_EQ(effects[0].scale, 1.5f);
            // A rotation of exactly 2 pi is stored as 0.
            EXPECT_EQ(effects[0].rotation, 0.0f);
            EXPECT_EQ(effects[0].cell, (Utility::Point{30, 31}));
            // 23 cells span 250 world units, and the half puts the point in the middle of the
            // cell: 30.5 * 250 / 23 is about 331.52, and 31.5 gives about 342.39.
            EXPECT_FLOAT_EQ(effects[0].world.x, 30.5f * 250.0f / 23.0f);
            EXPECT_FLOAT_EQ(effects[0].world.y, 31.5f * 250.0f / 23.0f);
        }

        // Effects name their objects by MiscAnimated row: the table stays loaded between spawns (a
        // collection does not take it) for as long as the animated-object register lives.
        TEST_F(EffectSpawnTest, MiscAnimatedTableStaysLoadedWhileTheRegisterLives)
        {
            Game::GameObject& hero = Hero({40, 40});
            const std::wstring& path = Data::TablePath<Data::MiscAnimated_Row>();
            Resource::Manager& manager = Resource::Manager::GetGlobal();
            {
                const Animation::AnimatedObjectRegisterHandle animatedRegister = Animation::GetAnimatedObjectRegister();
                ASSERT_NE(Skills::SpawnEffectObject(hero, 39, {30, 31}, {}), nullptr);
                Resource::Manager::NextGeneration();
                Resource::Manager::CollectGarbage(0);
                // Looked up before the second spawn, which could load the table again and hide
                // that it had been dropped. The later comparison with this pointer checks that it
                // is still the same resource.
                const Resource::Resource* kept = manager.Find(path);
                ASSERT_NE(kept, nullptr);
                ASSERT_NE(Skills::SpawnEffectObject(hero, 40, {30, 31}, {}), nullptr);
                Resource::Manager::NextGeneration();
                Resource::Manager::CollectGarbage(0);
                EXPECT_EQ(manager.Find(path), kept);
                EXPECT_EQ(Effects().size(), 2u);
            }
        }

        TEST_F(EffectSpawnTest, ExactWorldPositionIsKept)
        {
            Game::GameObject& hero = Hero({40, 40});
            Skills::EffectSettings settings;
            // An exact position takes the place of the cell centre, which for cell 9 would be
            // about 103.26. It still lies in the cell given: 100.25 * 23 / 250 is about 9.2 and
            // 200.75 gives about 18.5. The comparisons are exact since nothing may be recomputed
            // from the cell.
            settings.world = Utility::FloatPoint{100.25f, 200.75f};
            Skills::SpawnEffectObject(hero, 89, {9, 18}, settings);
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].world.x, 100.25f);
            EXPECT_EQ(effects[0].world.y, 200.75f);
            EXPECT_EQ(effects[0].cell, (Utility::Point{9, 18}));
        }

        TEST_F(EffectSpawnTest, PlacementOutsideTheAreaLeavesTheEffectWhereItWasConstructed)
        {
            Game::GameObject& hero = Hero({40, 40});
            // A bad cell is not an error: the caller still gets an object, but one with the
            // INT32_MIN cell and not filed in the area. Code that uses the returned pointer must
            // not take a non-null result as proof of placement.
            Game::GameObject* spawned = Skills::SpawnEffectObject(hero, 39, {-5, 100000});
            ASSERT_NE(spawned, nullptr);
            EXPECT_EQ(spawned->GetPositioned().GetCell(), (Utility::Point{INT32_MIN, INT32_MIN}));
            EXPECT_FALSE(spawned->GetPositioned().IsFiled());
        }

        // A visual that cannot be built leaves nothing half-built in the world.
        TEST_F(EffectSpawnTest, FailedSpawnLeavesNoObject)
        {
            Game::GameObject& hero = Hero({40, 40});
            Skills::EffectSettings missingAnimation;
            missingAnimation.animation = "no_such_animation";
            EXPECT_THROW(Skills::SpawnEffectObject(hero, 39, {30, 30}, missingAnimation), std::runtime_error);
            // Rows count from 1, so this is the first number with neither a table row nor an
            // animated object file. The line above fails later, with a valid row whose object
            // lacks the animation.
            EXPECT_THROW(Skills::SpawnEffectObject(hero, kMiscAnimatedRows + 1, {30, 30}), std::exception);
            EXPECT_TRUE(Effects().empty());
        }

        TEST_F(EffectSpawnTest, ShowVisualKeepsAFailureLocal)
        {
            Game::GameObject& hero = Hero({40, 40});
            Actions::CountedAction counted(&context, Skill(), 1, 0);
            bool after = false;
            Skills::ShowVisual(counted, [&] {
                Skills::EffectSettings settings;
                settings.animation = "no_such_animation";
                Skills::SpawnEffectObject(hero, 39, {30, 30}, settings);
                after = true;
            });
            // Shows that the exception did leave SpawnEffectObject and end the callback;
            // ShowVisual stopped it, so work that must happen whatever the visual does belongs
            // outside the callback.
            EXPECT_FALSE(after);
            EXPECT_TRUE(Effects().empty());
            // Not even a foreign exception escapes.
            Skills::ShowVisual(counted, [] { throw 7; });
        }

        TEST_F(EffectSpawnTest, ReleaseUseResultsReleasesEachUseOnce)
        {
            Hero({40, 40});
            Actions::CountedAction counted(&context, Skill(), 1, 0);
            Skills::ReleaseUseResults(counted);
            Skills::ReleaseUseResults(counted);
            // The action itself moves on to the next use, so two calls release 0 and then 1, never
            // the same use twice.
            EXPECT_EQ(fake.released, (std::vector<std::uint8_t>{0, 1}));
        }

        // Built through the registry as the Actor builds it: a corpse detonation releases one use's
        // results at each "contact"; a spell on the plain defaults releases nothing there.
        TEST_F(EffectSpawnTest, DetonateDeadReleasesItsUseAtContact)
        {
            Hero({40, 40});
            const struct
            {
                const char* id;
                std::vector<std::uint8_t> released;
            } cases[] = {{"DetonateDead", {0, 1}}, {"RaiseZombie", {}}};
            for (const auto& c : cases)
            {
                // The list belongs to the fixture and is shared by both cases; the two entries of
                // DetonateDead would otherwise be counted for RaiseZombie.
                fake.released.clear();
                auto action = Actions::CreateActionForSkill(Actions::HashName(c.id), &context, Skill());
                ASSERT_NE(action, nullptr) << c.id;
                action->HandleAnimationEvent(ContactEvent());
                action->HandleAnimationEvent(ContactEvent());
                EXPECT_EQ(fake.released, c.released) << c.id;
            }
        }

        TEST(AreaRadius15, ScalesWithTheAreaStat)
        {
            struct Case
            {
                int stat216;
                std::int32_t radius;
            };
            // 15 * (100 + stat) / 100, cut down: 50 gives 22.5, so 22. For INT_MAX the product is
            // about 32 billion and needs 64 bits, while the result, 322122562, fits in 32 again.
            for (const Case c : {Case{0, 15}, Case{50, 22}, Case{-100, 0}, Case{INT_MAX, static_cast<std::int32_t>((static_cast<std::int64_t>(INT_MAX) * 15 + 1500) / 100)}})
            {
                Stats::StatOverlay stats;
                stats.SetStatValue(216, c.stat216);
                EXPECT_EQ(Skills::AreaRadius15(&stats), c.radius) << c.stat216;
            }
        }

        TEST(RandomBetween, DrawsOnceAndScalesTheDrawIntoTheRange)
        {
            // The first output of the default-seeded generator is 3499211612 (0.8147... of 2^32).
            struct Case
            {
                std::int32_t low, high, expected;
            };
            // The result is low + draw / 2^32 * (high - low + 1), both ends included: 0.8147 * 10
            // gives 8 for 0..9, and 0.8147 * 21 - 10 gives 7 for -10..10. The full int range has
            // 2^32 values, one more than 32 bits can hold.
            for (const Case c : {Case{0, 0, 0}, Case{0, 9, 8}, Case{0, 99, 81}, Case{-10, 10, 7},
                                 // -2.67 truncates toward zero.
                                 Case{-10, -2, -2}, Case{INT_MIN, INT_MAX, static_cast<std::int32_t>(3499211612u - 2147483648u)}})
            {
                std::mt19937 generator;
                std::mt19937 stepped;
                stepped();
                EXPECT_EQ(Utility::RandomBetween(c.low, c.high, generator), c.expected) << c.low << ".." << c.high;
                // Equal states mean exactly one draw was taken, even for 0..0 where the result is
                // known beforehand. Skipping that draw would shift each later number from the same
                // generator.
                EXPECT_EQ(generator, stepped);
            }
        }
    }
}
