// The weapon and spell projectile classes: their copies in flight, the sizes of their impacts, what
// each hit shows and that it releases the use's results once, and the fuse arrow's orbs.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>

#include "actions/action_registry.h"
#include "animation/animated_object.h"
#include "animation/components/attached_animated_object.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skill_world.h"
#include "skills/bow_projectiles.h"
#include "skills/melee_strikes.h"
#include "skills/register_skills.h"
#include "skills/spell_projectiles.h"
#include "skills/skill_effects.h"
#include "tests/fixtures/log/captured_log.h"
#include "utility/hash_name.h"
#include "utility/log.h"

namespace SkillsTest
{
    namespace
    {
        using Actions::HashName;

        using Fixtures::CapturedLog;

        // Two ways lead to an action here: Build asks the registry, as a skill id and variant
        // would, and Make constructs a class directly with chosen stats. Hooks that need a
        // projectile are then called inside a block with a Flying, so that no real flight has to
        // be simulated.
        class ProjectileClassTest : public SkillsFixture
        {
        protected:
            // An object standing in for the projectile in flight while a hook runs; the action lets
            // go of it again before it ends.
            struct Flying
            {
                Flying(Actions::ProjectileAction& a, Game::GameObject& object) : action(a) { action.projectile = &object; }
                // The action only borrows the object. Declare the Flying after the action: locals
                // end in reverse order, so the pointer is cleared before the action's own
                // destructor runs.
                ~Flying() { action.projectile = nullptr; }
                Actions::ProjectileAction& action;
            };
            // An ordinary target of the test world, which the tests place, turn or raise through
            // its Positioned as a case needs.
            Game::GameObject& ProjectileAt(Utility::Point cell) { return w.MakeTarget(cell, 10, 1, 0); }
            // Looks the factory up by hashed name and variant and takes ownership of the raw
            // pointer it returns. The result is null when nothing is registered for the pair, so
            // check it before use.
            std::unique_ptr<Actions::Action> Build(std::string_view name, std::uint8_t variant)
            {
                const Actions::ActionFactory factory = Actions::FindActionFactory(HashName(name), variant);
                return factory != nullptr ? std::unique_ptr<Actions::Action>(factory(&context, Skill())) : nullptr;
            }

            // Goes past the registry: the class and the id are given separately and need not have
            // the same name, as with RangedPuncture, which the tests build under "Melee". No
            // target cell is set, so a test that launches must set targetPosition itself.
            template <typename T>
            std::unique_ptr<T> Make(const char* id, std::vector<std::pair<int, int>> stats = {})
            {
                return std::make_unique<T>(&context, Skill(std::move(stats)), HashName(id));
            }
        };

        // A class that forgot its own Clone would fly its projectiles without its hooks.
        TEST_F(ProjectileClassTest, EachIdBuildsItsClientClassAndItsCopiesInFlightKeepIt)
        {
            Hero({40, 40});
            fake.weapons = {14, 38};
            // The reset comes before RegisterSkills, so that the lookups below see what this one
            // call registers and not what an earlier test left behind.
            Skills::Testing::ResetSkillRegistrations();
            Skills::RegisterSkills();
            struct Case
            {
                const char* id;
                // One id can lead to different classes by variant: the five ranged entries below
                // use 1, the others 0.
                std::uint8_t variant;
                // A reference is enough, since the object that typeid yields lives until the
                // program ends.
                const std::type_info& type;
            };
            const Case cases[] = {
                {"PoisonArrow", 0, typeid(Skills::PoisonArrow)},
                {"BurningArrow", 0, typeid(Skills::BurningArrow)},
                {"LightningArrow", 0, typeid(Skills::LightningArrow)},
                {"IceShot", 0, typeid(Skills::IceShot)},
                {"PowerShot", 0, typeid(Skills::PowerShot)},
                {"MonsterProjectileWeapon", 0, typeid(Skills::MonsterProjectileWeapon)},
                {"FuseArrow", 0, typeid(Skills::FuseArrow)},
                {"Melee", 1, typeid(Skills::RangedAttack)},
                {"ElementalHit", 1, typeid(Skills::RangedAttack)},
                {"Frenzy", 1, typeid(Skills::RangedFrenzy)},
                {"Puncture", 1, typeid(Skills::RangedPuncture)},
                {"Fireball", 0, typeid(Skills::Fireball)},
                {"Spark", 0, typeid(Skills::Spark)},
                {"IceSpear", 0, typeid(Skills::IceSpear)},
                {"FreezingPulse", 0, typeid(Skills::FreezingPulse)},
                {"ArcticBreath", 0, typeid(Skills::ArcticBreath)},
                {"ShadowProjectiles", 0, typeid(Skills::ShadowProjectiles)},
            };
            for (const Case& c : cases)
            {
                std::unique_ptr<Actions::Action> action = Build(c.id, c.variant);
                // This must stop the test, not just record a failure: the next line dereferences
                // the action.
                ASSERT_NE(action, nullptr) << c.id;
                // typeid of a dereferenced polymorphic object gives its dynamic type and matches
                // exactly. A dynamic_cast to the expected class would also accept a class derived
                // from it.
                EXPECT_EQ(typeid(*action), c.type) << c.id << " built " << typeid(*action).name();
                auto* projectile = dynamic_cast<Actions::ProjectileAction*>(action.get());
                ASSERT_NE(projectile, nullptr) << c.id;
                // Clone is called through the base class, as a caller that knows only
                // ProjectileAction would do it. An inherited Clone would return an object of the
                // parent class, and the exact comparison catches that.
                const std::unique_ptr<Actions::ProjectileAction> copy = projectile->Clone();
                EXPECT_EQ(typeid(*copy), c.type) << c.id << "'s copy";
            }
            // Ranged Puncture carries the key of "Melee", ElementalHit its own.
            EXPECT_EQ(Build("Puncture", 1)->actionKey, HashName("Melee"));
            // Both ids gave a RangedAttack in the table above, so only the key tells an
            // ElementalHit shot from a "Melee" one.
            EXPECT_EQ(Build("ElementalHit", 1)->actionKey, HashName("ElementalHit"));
        }

        // The expected values are written as whole radius over base radius. Fireball has base 8:
        // 216 = 30 makes 10.4, which becomes 10, and 216 = 20 makes 9.6, which becomes 9 and not
        // 10, so the fraction is cut off and not rounded. Scaling first and truncating later would
        // give other factors.
        TEST_F(ProjectileClassTest, ImpactSizesTruncateBeforeTheyScale)
        {
            Hero({40, 40});
            struct Case
            {
                const char* what;
                // Held as a function so that the action is built and asked only when the loop
                // reaches its row.
                std::function<float()> size;
                float expected;
            };
            // For the fuse arrow, 15 * 1.1 = 16.5 gives 16, and the count changes nothing while
            // 558 is 0. With 558 = 10 and a count of 3, (15 + 10 * 3) * 1.1 = 49.5 gives 49. The
            // last row expects a radius held at 1 << 24, which a float still represents exactly.
            const Case cases[] = {
                {"lightning arrow, 216 = 0", [&] { return Make<Skills::LightningArrow>("LightningArrow")->GetBurstFactor(); }, 16.0f / 29.0f},
                {"lightning arrow, 216 = 25", [&] { return Make<Skills::LightningArrow>("LightningArrow", {{216, 25}})->GetBurstFactor(); }, 20.0f / 29.0f},
                {"ice shot, 216 = 0", [&] { return Make<Skills::IceShot>("IceShot")->GetConeFactor(); }, 22.0f / 27.0f},
                {"ice shot, 216 = 50", [&] { return Make<Skills::IceShot>("IceShot", {{216, 50}})->GetConeFactor(); }, 33.0f / 27.0f},
                {"fireball, 216 = 30", [&] { return Make<Skills::Fireball>("Fireball", {{216, 30}})->GetBurstScale(); }, 10.0f / 8.0f},
                {"fireball, 216 = 20", [&] { return Make<Skills::Fireball>("Fireball", {{216, 20}})->GetBurstScale(); }, 9.0f / 8.0f},
                {"arctic breath, 216 = 0", [&] { return Make<Skills::ArcticBreath>("ArcticBreath")->GetBurstScale(); }, 1.0f},
                {"fuse, 216 = 10, 558 = 0, count 1", [&] { return Make<Skills::FuseArrow>("FuseArrow", {{216, 10}})->GetExplosionFactor(1); }, 16.0f / 15.0f},
                {"fuse, 216 = 10, 558 = 0, count 3", [&] { return Make<Skills::FuseArrow>("FuseArrow", {{216, 10}})->GetExplosionFactor(3); }, 16.0f / 15.0f},
                {"fuse, 216 = 10, 558 = 10, count 3", [&] { return Make<Skills::FuseArrow>("FuseArrow", {{216, 10}, {558, 10}})->GetExplosionFactor(3); }, 49.0f / 15.0f},
                // A server's wild value neither overflows nor goes unbounded.
                {"lightning arrow, 216 = max", [&] { return Make<Skills::LightningArrow>("LightningArrow", {{216, 2147483647}})->GetBurstFactor(); },
                 static_cast<float>(1 << 24) / 29.0f},
            };
            for (const Case& c : cases)
                EXPECT_FLOAT_EQ(c.size(), c.expected) << c.what;
        }

        // Each hook on the controller of a projectile that reached `hit` (or came down without one):
        // the effect it shows and one release of the use's results.
        TEST_F(ProjectileClassTest, EachHitShowsItsImpactAndReleasesTheUseOnce)
        {
            Hero({10, 50});
            // The enemy and the arrow stand on different cells, so each row can tell an impact
            // shown at the target from one shown at the projectile.
            Game::GameObject& enemy = Enemy({40, 52});
            Game::GameObject& arrow = ProjectileAt({38, 50});
            struct Case
            {
                const char* what;
                std::function<std::unique_ptr<Actions::ProjectileAction>()> make;
                bool hit;
                // Passed on to the hook: true means that the projectile flies on after this hit,
                // false that it ends here.
                bool continues;
                // 0: no effect object.
                int row;
                Utility::Point cell;
                float scale;
            };
            const Utility::Point atTarget{40, 52}, atProjectile{38, 50};
            // Some rows come in groups that differ in one input. Spark shows its impact only when
            // it stops at a target, not when it flies on or comes down. Fireball shows one for 356
            // = 2 but not for 1, and 216 = 30 makes it 10 / 8 = 1.25. Ice shot and arctic breath
            // use the projectile's cell even though a target was hit, while lightning arrow uses
            // the target's if there is one.
            const Case cases[] = {
                {"lightning arrow on a target", [&] { return Make<Skills::LightningArrow>("LightningArrow"); }, true, false, 80, atTarget, 1.0f},
                {"lightning arrow on the ground", [&] { return Make<Skills::LightningArrow>("LightningArrow"); }, false, false, 80, atProjectile, 1.0f},
                {"ice shot", [&] { return Make<Skills::IceShot>("IceShot"); }, true, false, 106, atProjectile, 1.0f},
                {"dragon fireball", [&] { return Make<Skills::Fireball>("Fireball", {{356, 2}, {216, 30}}); }, true, false, 116, atTarget, 1.25f},
                {"dragon fireball on the ground", [&] { return Make<Skills::Fireball>("Fireball", {{356, 2}}); }, false, false, 116, atProjectile, 1.0f},
                {"other fireballs", [&] { return Make<Skills::Fireball>("Fireball", {{356, 1}}); }, true, false, 0, {}, 0.0f},
                {"spark stopping at a target", [&] { return Make<Skills::Spark>("Spark"); }, true, false, 138, atTarget, 1.5f},
                {"spark flying on", [&] { return Make<Skills::Spark>("Spark"); }, true, true, 0, {}, 0.0f},
                {"spark on the ground", [&] { return Make<Skills::Spark>("Spark"); }, false, false, 0, {}, 0.0f},
                {"arctic breath", [&] { return Make<Skills::ArcticBreath>("ArcticBreath", {{216, 50}}); }, true, false, 109, atProjectile, 1.5f},
                {"arctic breath flying on", [&] { return Make<Skills::ArcticBreath>("ArcticBreath"); }, true, true, 0, {}, 0.0f},
                // Particles and sounds need a skeleton and "SoundEvents" this target lacks: nothing is
                // shown and the hit is otherwise the same.
                {"power shot", [&] { return Make<Skills::PowerShot>("PowerShot"); }, true, false, 0, {}, 0.0f},
                {"snake spine", [&] { return Make<Skills::MonsterProjectileWeapon>("MonsterProjectileWeapon", {{806, 2}}); }, true, false, 0, {}, 0.0f},
                {"ice spear passing", [&] { return Make<Skills::IceSpear>("IceSpear"); }, true, true, 0, {}, 0.0f},
                {"freezing pulse", [&] { return Make<Skills::FreezingPulse>("FreezingPulse"); }, true, true, 0, {}, 0.0f},
                {"ranged puncture", [&] { return Make<Skills::RangedPuncture>("Melee"); }, true, false, 0, {}, 0.0f},
                {"shadow projectile", [&] { return Make<Skills::ShadowProjectiles>("ShadowProjectiles"); }, true, false, 0, {}, 0.0f},
                {"poison arrow", [&] { return Make<Skills::PoisonArrow>("PoisonArrow"); }, false, false, 0, {}, 0.0f},
                {"fuse arrow on the ground", [&] { return Make<Skills::FuseArrow>("FuseArrow"); }, false, false, 0, {}, 0.0f},
            };
            for (const Case& c : cases)
            {
                // A step of no length before the counts are taken, so that whatever the registry
                // still had to settle from the last case is not put down to this one.
                w.world.registry.Update(0.0f);
                // Effects and releases pile up over the whole table, so each row is judged by the
                // difference from these two counts.
                const std::size_t effectsBefore = Effects().size();
                const std::size_t releasedBefore = fake.released.size();
                {
                    // The action ends with this block, before the checks. A release made by its
                    // destructor would therefore be counted too, and "once" covers its whole life.
                    std::unique_ptr<Actions::ProjectileAction> action = c.make();
                    Flying flying(*action, arrow);
                    // A null target stands for a projectile that came down without hitting an
                    // object.
                    action->OnProjectileHit(c.hit ? &enemy : nullptr, c.continues);
                }
                EXPECT_EQ(fake.released.size(), releasedBefore + 1) << c.what;
                const std::vector<Effect> effects = Effects();
                if (c.row == 0)
                {
                    EXPECT_EQ(effects.size(), effectsBefore) << c.what;
                    // The checks below need a new effect to look at, and this row has none.
                    continue;
                }
                // Stops the test if nothing new was shown, because back() would then give the
                // effect of an earlier row or, in an empty list, nothing valid at all.
                ASSERT_EQ(effects.size(), effectsBefore + 1) << c.what;
                EXPECT_EQ(effects.back().row, c.row) << c.what;
                EXPECT_EQ(effects.back().cell, c.cell) << c.what;
                EXPECT_FLOAT_EQ(effects.back().scale, c.scale) << c.what;
            }
        }

        // The particle files of this world are missing, so each hit that asks for its particles
        // logs the file it asked for: which hits ask is what the classes decide.
        TEST_F(ProjectileClassTest, HitParticlesAreAskedForOnlyWhereTheirClassesShowThem)
        {
            // Set up before the first hit, so that the messages of each case land in its lines.
            CapturedLog log;
            Game::GameObject& hero = Hero({10, 50});
            Game::GameObject& living = Enemy({40, 52});
            // An effect object serves as something that can be hit but has no life.
            Game::GameObject& lifeless = *Skills::SpawnEffectObject(hero, 1, {42, 52});
            Game::GameObject& arrow = ProjectileAt({38, 50});
            // Each case here hits an object; what differs is whether that object is alive, since
            // power shot's particles depend on it.
            enum class Hit
            {
                Living,
                Lifeless,
            };
            struct Case
            {
                const char* what;
                std::function<std::unique_ptr<Actions::ProjectileAction>()> make;
                Hit hit;
                bool continues;
                // Null: no particles asked for.
                const wchar_t* particles;
            };
            // The two ice spear rows differ only in whether it flies on, and only the passing
            // spear asks for particles. Freezing pulse asks for the same file even when it stops.
            // Of the 806 values, only 2 asks for any, and it does so on a lifeless object as well.
            const Case cases[] = {
                {"power shot, living", [&] { return Make<Skills::PowerShot>("PowerShot"); }, Hit::Living, false, L"soul_siphon/enemy_hit.pet"},
                {"power shot, lifeless", [&] { return Make<Skills::PowerShot>("PowerShot"); }, Hit::Lifeless, false, nullptr},
                {"snake spine, 806 = 2", [&] { return Make<Skills::MonsterProjectileWeapon>("MonsterProjectileWeapon", {{806, 2}}); }, Hit::Lifeless, false,
                 L"snake_spine/wall_shatter.pet"},
                {"snake, 806 = 1", [&] { return Make<Skills::MonsterProjectileWeapon>("MonsterProjectileWeapon", {{806, 1}}); }, Hit::Living, false, nullptr},
                {"806 = 3", [&] { return Make<Skills::MonsterProjectileWeapon>("MonsterProjectileWeapon", {{806, 3}}); }, Hit::Living, false, nullptr},
                {"ice spear passing through", [&] { return Make<Skills::IceSpear>("IceSpear"); }, Hit::Living, true, L"frozen_lance/hit_sides.pet"},
                {"ice spear stopping", [&] { return Make<Skills::IceSpear>("IceSpear"); }, Hit::Living, false, nullptr},
                {"freezing pulse stopping", [&] { return Make<Skills::FreezingPulse>("FreezingPulse"); }, Hit::Living, false, L"frozen_lance/hit_sides.pet"},
                {"shadow projectile", [&] { return Make<Skills::ShadowProjectiles>("ShadowProjectiles"); }, Hit::Lifeless, false, L"ninjashotgun/hit.pet"},
            };
            for (const Case& c : cases)
            {
                // Emptied for each row, otherwise the requests of earlier rows would be counted
                // again.
                log.lines.clear();
                const std::size_t releasedBefore = fake.released.size();
                {
                    std::unique_ptr<Actions::ProjectileAction> action = c.make();
                    Flying flying(*action, arrow);
                    action->OnProjectileHit(c.hit == Hit::Living ? &living : &lifeless, c.continues);
                }
                // The release does not depend on the particles: it is expected once in the rows
                // that ask for none as well.
                EXPECT_EQ(fake.released.size(), releasedBefore + 1) << c.what;
                std::size_t asked = 0;
                // Each message that names a .pet file counts, whichever file it is, so a hit that
                // asks for an extra or a wrong one fails too. The name is searched for inside the
                // message, as the log writes more than the bare path.
                for (const std::wstring& line : log.Messages())
                    if (line.find(L".pet") != std::wstring::npos)
                    {
                        ++asked;
                        if (c.particles != nullptr)
                        {
                            EXPECT_NE(line.find(c.particles), std::wstring::npos) << c.what;
                        }
                    }
                EXPECT_EQ(asked, c.particles != nullptr ? 1u : 0u) << c.what;
            }
        }

        TEST_F(ProjectileClassTest, TheIceConeOpensAwayFromTheArcher)
        {
            Hero({10, 50});
            // The arrow starts on the archer's cell, from where MoveProjectile takes launchCell.
            Game::GameObject& arrow = ProjectileAt({10, 50});
            auto shot = Make<Skills::IceShot>("IceShot");
            Flying flying(*shot, arrow);
            // The launch must come before the arrow is moved by hand. At the hit the arrow already
            // stands on {30, 50}, and its own cell no longer tells where it came from; launchCell
            // keeps that.
            shot->MoveProjectile({30, 50}, Game::NoHeightLevel, 100.0f, 1);
            EXPECT_EQ(shot->launchCell, (Utility::Point{10, 50}));
            // The flight is cut short and the arrow put at its end cell, so that the hit happens
            // at a known place without any updates.
            arrow.GetPositioned().CancelMove();
            arrow.GetPositioned().PlaceAtCell(0, {30, 50});
            shot->OnProjectileHit(nullptr, false);
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            // Launched towards +x: the facing from the launch cell (pi / 2), turned round.
            EXPECT_NEAR(effects[0].rotation, 1.5f * 3.1415927f, 1e-5f);
            // The launch cell only gives the direction; the cone itself is placed where the arrow
            // ended.
            EXPECT_EQ(effects[0].cell, (Utility::Point{30, 50}));
        }

        // The projectile's own "contact" already released this shadow use: its end shows and releases nothing.
        TEST_F(ProjectileClassTest, AShadowProjectileShowsNothingOnceItsResultsAreOut)
        {
            Hero({10, 50});
            Game::GameObject& star = ProjectileAt({30, 50});
            // An unusual height and level, so that an effect left at default values could not pass
            // the checks below.
            star.GetPositioned().SetExplicitHeight(-31.25f, 4);
            auto shadow = Make<Skills::ShadowProjectiles>("ShadowProjectiles");
            Flying flying(*shadow, star);
            // Ended without "contact" first: the projectile shows its effect at its own cell,
            // level and height, and releases the results.
            shadow->OnProjectileHit(nullptr, false);
            std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 95);
            EXPECT_EQ(effects[0].cell, (Utility::Point{30, 50}));
            EXPECT_EQ(effects[0].object->GetPositioned().GetHeightLevel(), 4);
            EXPECT_FLOAT_EQ(effects[0].object->GetPositioned().GetHeight(), -31.25f);
            EXPECT_EQ(fake.released.size(), 1u);

            // "contact" on the projectile releases again, which makes two, and from then on the
            // end of the flight is silent. The second OnProjectileHit must therefore leave both
            // counts as they are.
            shadow->OnProjectileAnimationEvent(ContactEvent());
            EXPECT_EQ(fake.released.size(), 2u);
            shadow->OnProjectileHit(nullptr, false);
            EXPECT_EQ(Effects().size(), 1u);
            EXPECT_EQ(fake.released.size(), 2u);
        }

        // A bow shot launches only at "contact"; its copies in flight are the client class.
        TEST_F(ProjectileClassTest, OnlyContactLaunchesABowShot)
        {
            Hero({20, 50});
            Enemy({40, 50});
            // Set before the action is built, because the trail is read from a newly made action;
            // the wand check further down also builds a new one after changing the weapons.
            fake.weapons = {14, 38};
            auto shot = Make<Skills::RangedAttack>("Melee");
            EXPECT_TRUE(shot->trail.bow);
            shot->targetPosition = {60, 50};
            // An event with another name must leave the list of registered actions empty. Without
            // this check, a shot launched too early would look the same as one launched at
            // "contact".
            shot->HandleAnimationEvent(NamedEvent("arrow_appear"));
            EXPECT_TRUE(fake.registered.empty());
            shot->HandleAnimationEvent(ContactEvent());
            // Stops on an empty list, over which the loop below would pass without checking
            // anything.
            ASSERT_FALSE(fake.registered.empty());
            for (const auto& flying : fake.registered)
                EXPECT_EQ(typeid(*flying), typeid(Skills::RangedAttack));
            fake.weapons = {9, 38};
            // Each action's mark is cleared before the list lets go of it, so that none is
            // destroyed while it still counts as registered.
            EXPECT_FALSE(Make<Skills::RangedAttack>("Melee")->trail.bow) << "a wand's shot has no trail";
            for (auto& held : fake.registered)
                held->registered = 0;
            fake.registered.clear();
        }

        // Launched for real, the arctic breath's copy reaches the enemy and shows its burst there.
        TEST_F(ProjectileClassTest, AProjectileInFlightShowsTheClientImpact)
        {
            Hero({20, 50});
            Enemy({40, 50});
            auto breath = Make<Skills::ArcticBreath>("ArcticBreath");
            breath->targetPosition = {40, 50};
            breath->HandleAnimationEvent(ContactEvent());
            ASSERT_FALSE(fake.registered.empty());
            // Ends as soon as an effect appears. The limit of 400 steps of 0.02 s, 8 s in all,
            // keeps a projectile that never arrives from hanging the test.
            for (int i = 0; i < 400 && Effects().empty(); ++i)
            {
                // Objects move first and the registered actions follow, so that each action sees
                // its projectile's new position in the same step.
                w.world.registry.Update(0.02f);
                fake.UpdateRegistered(0.02f);
            }
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 109);
            EXPECT_FLOAT_EQ(effects[0].scale, 1.0f);
            // The launch and the flight together release once; the copy in flight and the action
            // that launched it do not each add a release.
            EXPECT_EQ(fake.released.size(), 1u);
            for (auto& held : fake.registered)
                held->registered = 0;
            fake.registered.clear();
        }

        TEST_F(ProjectileClassTest, AnArrowThatHitNothingLeavesAnOrbHoldingItUntilTheFuseBurns)
        {
            Hero({10, 50});
            Game::GameObject& arrow = ProjectileAt({30, 50});
            // Kept because the arrow may already be deleted when it is looked up at the end; its
            // reference must not be used by then.
            const std::uint32_t arrowId = arrow.GetId();
            auto fuse = Make<Skills::FuseArrow>("FuseArrow", {{216, 10}, {368, 500}});
            fuse->subId = 2;
            // Set without a Flying, since OnFlightEnded itself has to give the pointer up when the
            // orb takes the arrow over.
            fuse->projectile = &arrow;
            fuse->OnFlightEnded(false);
            EXPECT_EQ(fuse->projectile, nullptr) << "the orb holds the arrow now";
            ASSERT_EQ(fake.registered.size(), 1u);
            // A plain pointer into the list, which owns the orb. It is good only until an update
            // removes the orb.
            auto* orb = dynamic_cast<Skills::FuseArrow*>(fake.registered[0].get());
            ASSERT_NE(orb, nullptr);
            // The orb's id is derived from the arrow's, here 2 * 15 = 30, and so differs from the
            // subId of the arrow that left it.
            EXPECT_EQ(orb->subId, 2 * 15);
            EXPECT_EQ(orb->keptProjectile, &arrow);
            EXPECT_EQ(orb->targetPosition, (Utility::Point{30, 50}));

            // The fuse still burns after 0.4 s and has burnt down once the next step brings it to
            // 0.6 s.
            fake.UpdateRegistered(0.4f);
            EXPECT_TRUE(Effects().empty());
            fake.UpdateRegistered(0.2f);
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 25);
            EXPECT_EQ(effects[0].cell, (Utility::Point{30, 50}));
            // The explosion only asks for the arrow to go; this empty step lets the registry act
            // on it. Either state counts as gone: already removed, or marked as being destroyed.
            w.world.registry.Update(0.0f);
            const Game::GameObject* left = w.world.registry.FindEntity(arrowId);
            EXPECT_TRUE(left == nullptr || left->IsBeingDestroyed()) << "the arrow goes with the explosion";
            // No time needs to pass: an orb that has exploded is dropped by whichever update comes
            // next.
            fake.UpdateRegistered(0.0f);
            EXPECT_TRUE(fake.registered.empty()) << "the orb ends at the next update";
        }

        TEST_F(ProjectileClassTest, AnOrbEndsWhenItsHostLeavesTheWorldAlive)
        {
            Hero({10, 50});
            Game::GameObject& enemy = Enemy({30, 50});
            Game::GameObject& arrow = ProjectileAt({29, 50});
            auto fuse = Make<Skills::FuseArrow>("FuseArrow", {{216, 10}});
            {
                Flying flying(*fuse, arrow);
                fuse->OnProjectileHit(&enemy, false);
            }
            ASSERT_EQ(fake.registered.size(), 1u);
            auto* orb = dynamic_cast<Skills::FuseArrow*>(fake.registered[0].get());
            ASSERT_NE(orb, nullptr);
            // Confirmed by its buff: no clean-up timer would end it.
            orb->cleanUpTime = 0.0f;
            // Counted after the hit, which makes a release of its own, so that the checks below
            // see only what the loss of the host adds.
            const std::size_t released = fake.released.size();
            const std::size_t shown = Effects().size();
            // The enemy is removed with its life left, so the orb loses its host without a death.
            w.world.registry.Destroy(enemy);
            // Shorter than the clean-up time, so it is the missing host that ends the orb. The orb
            // pointer must not be used after this.
            fake.UpdateRegistered(0.1f);
            EXPECT_TRUE(fake.registered.empty());
            EXPECT_EQ(fake.released.size(), released) << "no death: nothing released";
            EXPECT_EQ(Effects().size(), shown) << "and nothing explodes";
        }

        TEST_F(ProjectileClassTest, AnOrbOnALivingObjectExplodesOnceWhenItDiesOrIsCleanedUpWithout)
        {
            Hero({10, 50});
            Game::GameObject& enemy = Enemy({30, 50});
            Game::GameObject& arrow = ProjectileAt({29, 50});
            auto fuse = Make<Skills::FuseArrow>("FuseArrow", {{216, 10}});
            {
                Flying flying(*fuse, arrow);
                fuse->OnProjectileHit(&enemy, false);
            }
            // This release belongs to the arrow's own hit; the orb adds a second one only when it
            // explodes.
            EXPECT_EQ(fake.released.size(), 1u);
            ASSERT_EQ(fake.registered.size(), 1u);
            auto* orb = dynamic_cast<Skills::FuseArrow*>(fake.registered[0].get());
            ASSERT_NE(orb, nullptr);
            EXPECT_FLOAT_EQ(orb->cleanUpTime, Skills::FuseArrow::kCleanUpSeconds) << "no orb buff on the host yet";

            // Its host dies: one explosion and one release, however often it is told.
            ActorTest::ActionWorld::SetLife(enemy, 0);
            auto* life = enemy.GetComponent<Game::Components::Life>("Life");
            ASSERT_NE(life, nullptr);
            // The death is passed on by hand, and twice, to show that an orb that has already
            // exploded ignores a second notice.
            orb->OnDeath(*life, 0);
            orb->OnDeath(*life, 0);
            // One release from the hit and one from the explosion. A repeated death would have
            // made it three.
            EXPECT_EQ(fake.released.size(), 2u);
            std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 25);
            // The cell of the host; the arrow stood on {29, 50}.
            EXPECT_EQ(effects[0].cell, (Utility::Point{30, 50}));
            fake.UpdateRegistered(0.0f);
            EXPECT_TRUE(fake.registered.empty());

            // A host already dead when the arrow lands explodes at once; an orb never confirmed
            // by its buff goes after 0.3 s without exploding.
            {
                // The same fuse action hits again, and the enemy's life is still 0 from above. The
                // second effect must be there without any update of the registered actions.
                Flying flying(*fuse, arrow);
                fuse->OnProjectileHit(&enemy, false);
            }
            EXPECT_EQ(Effects().size(), 2u);
            // Alive again, so the third hit leaves an orb that waits instead of exploding at once.
            ActorTest::ActionWorld::SetLife(enemy, 10);
            {
                Flying flying(*fuse, arrow);
                fuse->OnProjectileHit(&enemy, false);
            }
            ASSERT_FALSE(fake.registered.empty());
            // 0.2 s is still within the 0.3 s that an unconfirmed orb is given, and 0.2 + 0.11 =
            // 0.31 s is just past it.
            fake.UpdateRegistered(0.2f);
            EXPECT_FALSE(fake.registered.empty());
            fake.UpdateRegistered(0.11f);
            EXPECT_TRUE(fake.registered.empty());
            // Still the two effects from before: running out of time shows nothing.
            EXPECT_EQ(Effects().size(), 2u);
        }
    }
}

namespace SkillsTest
{
    namespace
    {
        TEST_F(ProjectileClassTest, TheLightningStrikesSlashFliesAsTheClientClass)
        {
            Hero({20, 50});
            Game::GameObject& enemy = Enemy({22, 50});
            Skills::LightningStrike strike(&context, Skill(), HashName("LightningStrike"));
            strike.SetTarget(&enemy);
            strike.targetPosition = {22, 50};
            // The hook is called directly, without an animation. It has to register the slashes
            // itself, which the loop below then looks for.
            strike.OnContact(ContactEvent());
            std::size_t slashes = 0;
            // The list may also hold other actions, so only projectile actions that have an object
            // in flight are counted.
            for (const auto& held : fake.registered)
                if (auto* slash = dynamic_cast<Actions::ProjectileAction*>(held.get()); slash != nullptr && slash->projectile != nullptr)
                {
                    ++slashes;
                    EXPECT_EQ(typeid(*slash), typeid(Skills::LightningSlash));
                }
            // The number of slashes is left open, but without at least one the type check above
            // would never have run.
            EXPECT_GE(slashes, 1u);
            for (auto& held : fake.registered)
                held->registered = 0;
            fake.registered.clear();
        }

        TEST_F(ProjectileClassTest, ASlashLeavesOneAfterimagePerTwentiethOfASecondWhileItFlies)
        {
            Hero({10, 50});
            Game::GameObject& bolt = ProjectileAt({30, 50});
            // Close to zero on purpose: turning back by more than 0.2 goes below zero, so the
            // range check below also tests the wrap-around.
            bolt.GetPositioned().SetRotation(0.2f);
            Skills::LightningSlash slash(&context, Skill(), HashName("LightingStrikeProjectile"));
            // Time spent without a projectile is not saved up either: if it were, these 0.05 s
            // would add a fifth image to the four expected below.
            slash.Update(0.05f);
            EXPECT_TRUE(Effects().empty()) << "nothing without a projectile";
            {
                Flying flying(slash, bolt);
                // Four steps of 0.05 s give four images, and the 0.02 s after them is too short
                // for another.
                for (int i = 0; i < 4; ++i)
                    slash.Update(0.05f);
                slash.Update(0.02f);
            }
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 4u);
            for (const Effect& effect : effects)
            {
                // Either row may be picked for an image, so the test accepts both and does not
                // depend on the choice.
                EXPECT_TRUE(effect.row == 76 || effect.row == 77) << effect.row;
                EXPECT_EQ(effect.cell, (Utility::Point{30, 50}));
                // 0.2 turned by up to half a radian either way, kept in [0, 2 pi).
                const float turn = std::remainder(effect.rotation - 0.2f, Game::TwoPi);
                // The wrap has to be undone before comparing. A turn of -0.5 from 0.2 is stored as
                // 2 pi - 0.3, about 5.98; less 0.2 that is 5.78, and the remainder by 2 pi brings
                // it back to -0.5. The small surplus over 0.5 allows for float rounding.
                EXPECT_LE(std::fabs(turn), 0.5001f) << effect.rotation;
                EXPECT_GE(effect.rotation, 0.0f);
                EXPECT_LT(effect.rotation, Game::TwoPi);
            }

            // A slash outside the loaded map ends its projectile and shows nothing more.
            const std::uint32_t boltId = bolt.GetId();
            // Set by hand, so the test needs no flight to the edge of the map. The 0.05 s step
            // that follows would otherwise be long enough for a fifth image.
            slash.leftWindow = true;
            {
                Flying flying(slash, bolt);
                slash.Update(0.05f);
            }
            EXPECT_EQ(Effects().size(), 4u);
            // Gives the registry its turn to carry out the end of the projectile before it is
            // looked up by id.
            w.world.registry.Update(0.0f);
            const Game::GameObject* left = w.world.registry.FindEntity(boltId);
            EXPECT_TRUE(left == nullptr || left->IsBeingDestroyed());
        }
    }
}

namespace SkillsTest
{
    namespace
    {
        // The golden pulse (stat 356 = 1) carries the glow of row 120 on its projectile.
        TEST_F(ProjectileClassTest, OnlyTheGoldenFreezingPulseCarriesAGlow)
        {
            const wchar_t* const type = L"Metadata/Projectiles/GlowingPulse";
            // The object's file must contain an AttachedAnimatedObject section, since that
            // component is what holds the glow. The files and the type are added before the first
            // object is constructed, as the construction reads them.
            w.env.AddFile(L"Metadata/Projectiles/GlowingPulse.ao", L"version 2\r\nextends \"nothing\"\r\n" +
                                                                    AnimationFixtures::ControllerSection(L"Metadata/Effects/Misc.amd") + L"AttachedAnimatedObject { }\r\n");
            w.env.AddFile(L"Metadata/Projectiles/GlowingPulse.aoc", L"version 2\r\nextends \"nothing\"\r\n");
            Game::GetGameObjectRegister()->Insert(type, L"");
            w.env.AddType(type, L"Positioned { }\nAnimated { animated_object = \"Metadata/Projectiles/GlowingPulse.ao\" }");
            Hero({10, 50});
            // 1 is tested between its two neighbours, so a check for "at least 1" or "not 0" in
            // the class would fail here.
            for (int variant : {0, 1, 2})
            {
                // A new pulse for each variant, so that a glow attached in one round is not
                // counted in the next.
                Game::GameObject* pulse = w.world.ConstructGameObject(Game::GetObjectType(type));
                ASSERT_NE(pulse, nullptr);
                // Placed before the launch, because the flight starts from the cell the object
                // stands on.
                pulse->GetPositioned().PlaceAtCell(0, {12, 50});
                auto* attached = Skills::AnimatedObjectOf(*pulse)->GetComponent<Animation::Components::AttachedAnimatedObject>();
                ASSERT_NE(attached, nullptr);
                Skills::FreezingPulse action(&context, Skill({{356, variant}}), HashName("FreezingPulse"));
                {
                    Flying flying(action, *pulse);
                    // The launch is what attaches the glow; no update or hit is needed.
                    action.MoveProjectile({40, 50}, Game::NoHeightLevel, 100.0f, 1);
                    // Called while the action still has its projectile, since the Flying clears
                    // that pointer at the end of the block.
                    action.StopListening();
                }
                // Stops the test on a wrong count, as the checks below index the first attachment.
                ASSERT_EQ(attached->GetAttachments().size(), variant == 1 ? 1u : 0u) << variant;
                if (variant == 1)
                {
                    EXPECT_EQ(attached->GetAttachments()[0]->boneIndex, -1);
                    // The number in the file name is the row: 120 leads to Misc120.ao.
                    EXPECT_EQ(attached->GetAttachments()[0]->object->GetPath(), L"Metadata/Effects/Misc120.ao");
                }
            }
        }
    }
}
