// The copies that outlast their cast: the blood rage's exit, the phase run's flashes, the bear
// trap's hold, the lightning warp's rune, departure, arrival and the caster's scale, the boss that
// vanishes while it travels, the dance; and the arctic breath's burst.

#include <gtest/gtest.h>

#include "animation/animated_object.h"
#include "animation/animated_object_type.h"
#include "animation/components/animation_controller.h"
#include "game/components/animated.h"
#include "game/components/buff.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/components/targetable.h"
#include "game/object_registry.h"
#include "skill_world.h"
#include "skills/spell_projectiles.h"
#include "skills/boss_laser.h"
#include "skills/buff_effects.h"
#include "skills/dance.h"
#include "skills/skill_effects.h"
#include "skills/traps.h"
#include "skills/travel_effects.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        // Shared helpers for skills that leave a copy of themselves in fake.registered. A test
        // casts, takes buffs away or steps the copies with UpdateRegistered, then compares the
        // effects in the world.
        class LingeringEffectTest : public SkillsFixture
        {
        protected:
            void TearDown() override
            {
                // The copies go while their owner is still there, as the Actor's end has them.
                auto copies = std::move(fake.registered);
                // The list is emptied before the copies are destroyed, so a destructor that looks
                // at it meets no half-destroyed entry.
                fake.registered.clear();
                copies.clear();
            }
            // Puts a buff on the object under a key the test later hands to RemoveBuff. The
            // sequence names the cast the buff belongs to.
            void Give(Game::GameObject& object, std::uint32_t key, std::wstring_view id, std::uint16_t sequence)
            {
                auto buff = std::make_unique<Game::Buff>(Actions::FindBuffDefinition(id), std::vector<std::int32_t>{});
                // The copies compare this value with their own sequence to tell their own buff
                // from another cast's.
                buff->valueB = sequence;
                w.LifeOf(object).AddBuff(key, std::move(buff));
            }
            std::vector<std::pair<int, std::string>> Shown()
            {
                // The pairs keep the order of Effects(), so comparing with a Shows list checks the
                // order of the effects as well as which there are.
                std::vector<std::pair<int, std::string>> shown;
                for (const Effect& effect : Effects())
                    shown.emplace_back(effect.row, effect.animation);
                return shown;
            }
            using Shows = std::vector<std::pair<int, std::string>>;
        };

        TEST_F(LingeringEffectTest, PhaseRunEndShowsOnlyForItsOwnCast)
        {
            // Two casts are compared: sequence 77 loses a buff of sequence 78 and shows no end,
            // while sequence 80 loses its own and does.
            Game::GameObject& hero = Hero({30, 30});
            Skills::PhaseRun run(&context, Skill(), Actions::HashName("PhaseRun"));
            run.sequence = 77;
            run.OnContact(ContactEvent());
            EXPECT_EQ(Shown(), (Shows{{23, "start"}}));
            ASSERT_EQ(fake.registered.size(), 1u);
            Give(hero, 1, L"phase_run", 78);
            w.LifeOf(hero).RemoveBuff(1);
            EXPECT_EQ(Shown(), (Shows{{23, "start"}})) << "another cast's run";
            // The foreign buff's removal still finishes the copy; it is dropped at the next
            // update, having shown nothing.
            fake.UpdateRegistered(0.1f);
            EXPECT_TRUE(fake.registered.empty());

            Skills::PhaseRun own(&context, Skill(), Actions::HashName("PhaseRun"));
            own.sequence = 80;
            own.OnContact(ContactEvent());
            Give(hero, 2, L"phase_run", 80);
            w.LifeOf(hero).RemoveBuff(2);
            // The first "start" is the earlier cast's. UpdateRegistered steps only the copies, not
            // the world's objects, so that effect has not run out.
            EXPECT_EQ(Shown(), (Shows{{23, "start"}, {23, "start"}, {23, "end"}}));
        }

        TEST_F(LingeringEffectTest, BloodRageExitShowsOnlyForItsOwnBuff)
        {
            Game::GameObject& hero = Hero({30, 30});
            struct Case
            {
                std::uint16_t removedSequence;
                bool exitShown;
            };
            // The cast has sequence 77 both times; only the sequence of the removed buff differs.
            for (const Case c : {Case{77, true}, Case{78, false}})
            {
                Skills::BloodRage rage(&context, Skill(), Actions::HashName("BloodRage"));
                EXPECT_EQ(rage.GetAnimationType(), 17);
                rage.sequence = 77;
                rage.OnContact(ContactEvent());
                ASSERT_EQ(fake.registered.size(), 1u);
                // Counted after the cast, so the cast's own effect is included and any growth from
                // here on is the exit.
                const std::size_t before = Effects().size();
                ASSERT_GE(before, 1u);
                EXPECT_EQ(Effects().back().row, 8);
                EXPECT_EQ(Effects().back().animation, "bloodfrenzy_cast");

                // In the first case this buff carries the cast's own sequence, 77, so it is the
                // buff's id that keeps the copy from reacting.
                Give(hero, 1, L"phase_run", c.removedSequence);
                w.LifeOf(hero).RemoveBuff(1);
                EXPECT_EQ(Effects().size(), before) << "another buff changes nothing";
                fake.UpdateRegistered(0.1f);
                ASSERT_EQ(fake.registered.size(), 1u);

                Give(hero, 2, L"blood_rage", c.removedSequence);
                w.LifeOf(hero).RemoveBuff(2);
                // The exit appears during the removal itself, before the copies are updated again.
                EXPECT_EQ(Effects().size(), before + (c.exitShown ? 1 : 0));
                if (c.exitShown)
                {
                    EXPECT_EQ(Effects().back().animation, "bloodfrenzy_exit");
                }
                fake.UpdateRegistered(0.1f);
                EXPECT_TRUE(fake.registered.empty()) << "the copy ends either way";
            }
        }

        // A copy waits up to 3 s for a "blood_rage" on its caster (one there already will do), then
        // lasts while the buff does; one whose buff never came ends showing nothing, so that a
        // server that never sends it does not leave a copy per cast behind.
        TEST_F(LingeringEffectTest, BloodRageCopyWaitsThreeSecondsForItsBuff)
        {
            Game::GameObject& hero = Hero({30, 30});
            struct Case
            {
                const char* name;
                bool heldBefore;
                bool comesLate;
                bool lasts;
                bool exitShown;
            };
            // In the last case the buff has sequence 70 and the cast 77: it is enough to keep the
            // copy alive, but its removal shows no exit.
            for (const Case c : {Case{"never comes", false, false, false, false}, Case{"comes at 2.9 s", false, true, true, true},
                                 Case{"held from an earlier cast", true, false, true, false}})
            {
                SCOPED_TRACE(c.name);
                if (c.heldBefore)
                    Give(hero, 5, L"blood_rage", 70);
                Skills::BloodRage rage(&context, Skill(), Actions::HashName("BloodRage"));
                rage.sequence = 77;
                rage.OnContact(ContactEvent());
                ASSERT_EQ(fake.registered.size(), 1u);
                // 2.9 s is just inside the wait, so the copy is there in all three cases, with or
                // without a buff.
                fake.UpdateRegistered(2.9f);
                ASSERT_EQ(fake.registered.size(), 1u) << "still within the wait";
                if (c.comesLate)
                    Give(hero, 6, L"blood_rage", 77);
                // The total is now 3.1 s, past the wait. The further 10 s show that a copy which
                // has found its buff is no longer bound by that limit.
                fake.UpdateRegistered(0.2f);
                fake.UpdateRegistered(10.0f);
                EXPECT_EQ(fake.registered.size(), c.lasts ? 1u : 0u);
                const std::size_t shown = Effects().size();
                // The keys follow the cases: 5 was given before the cast and 6 during the wait. In
                // the first case nothing was given under 6, and the removal must change nothing.
                w.LifeOf(hero).RemoveBuff(c.heldBefore ? 5 : 6);
                EXPECT_EQ(Effects().size(), shown + (c.exitShown ? 1 : 0));
                // The copy whose buff has just gone ends here; the one that never had a buff was
                // dropped earlier.
                fake.UpdateRegistered(0.1f);
                EXPECT_TRUE(fake.registered.empty());
            }
        }

        TEST_F(LingeringEffectTest, LightningWarpShrinksTheCasterAndGrowsItBack)
        {
            Hero({30, 30});
            {
                // The inner block ends the lives of both warps before the loop at the bottom looks
                // for leftover runes.
                Skills::LightningWarp warp(&context, Skill(), Actions::HashName("LightningWarp"));
                warp.targetPosition = {50, 30};
                warp.StartTravel(1.0f);
                ASSERT_NE(warp.GetRune(), nullptr);
                // At the start only the rune is shown, at the target cell; the departure waits
                // until the caster begins to shrink.
                EXPECT_EQ(Shown(), (Shows{{64, "lighting_warprune"}}));
                EXPECT_EQ(Effects()[0].cell, (Utility::Point{50, 30}));

                // Remaining 0.4: not yet; 0.3: (r - 0.18) x 6.25; at or below 0.18 nothing is left of
                // it until the arrival; the clock starts with the frame after it and grows the
                // caster back between 0.18 and 0.34 s.
                warp.Update(0.6f);
                // With 0.4 s left the formula would give (0.4 - 0.18) x 6.25 = 1.375, more than
                // full size, so the scale stays at 1. It drops below 1 once less than 0.34 s is
                // left.
                EXPECT_FLOAT_EQ(warp.casterScale, 1.0f);
                EXPECT_EQ(Effects().size(), 1u);
                warp.Update(0.1f);
                EXPECT_NEAR(warp.casterScale, 0.75f, 1e-4f);
                EXPECT_EQ(Shown(), (Shows{{64, "lighting_warprune"}, {65, "explodeup"}}));
                EXPECT_EQ(Effects()[1].cell, (Utility::Point{30, 30})) << "the departure is at the caster";
                warp.Update(0.15f);
                // 0.15 s is left, under the 0.18 s limit, so the scale is exactly zero rather than
                // a negative product.
                EXPECT_EQ(warp.casterScale, 0.0f);
                warp.Update(0.25f);
                EXPECT_EQ(Shown(), (Shows{{64, "lighting_warprune"}, {65, "explodeup"}, {66, "explodedown"}}));
                EXPECT_EQ(Effects()[2].cell, (Utility::Point{50, 30}));
                // This frame ran 0.1 s past the end of the travel, yet the clock stands at 0.001:
                // the overshoot is not carried into the growing back.
                EXPECT_FLOAT_EQ(warp.fadeClock, 0.001f);
                EXPECT_EQ(warp.casterScale, 0.0f);
                warp.Update(0.1f);
                // The clock is at 0.101, still short of 0.18.
                EXPECT_EQ(warp.casterScale, 0.0f);
                warp.Update(0.1f);
                // The clock is at 0.201, so 0.201 - 0.18 = 0.021 of the growth has passed, a scale
                // of about 0.13. The next frame brings it to 0.301 and a scale of about 0.76.
                EXPECT_NEAR(warp.casterScale, 0.021f * 6.25f, 1e-4f);
                warp.Update(0.1f);
                EXPECT_NEAR(warp.casterScale, 0.121f * 6.25f, 1e-4f);
                // The arrival's results end the action before the clock runs out; its end shows the
                // caster whole.
                warp.Update(0.1f);
                EXPECT_TRUE(warp.finished);

                // Destroyed while shrunk: the caster is shown whole again.
                Skills::LightningWarp gone(&context, Skill(), Actions::HashName("LightningWarp"));
                gone.StartTravel(1.0f);
                // One long frame leaves 0.2 s, a scale of (0.2 - 0.18) x 6.25 = 0.125, so the warp
                // is destroyed in the middle of its shrinking.
                gone.Update(0.8f);
                EXPECT_LT(gone.casterScale, 1.0f);
            }
            // Only row 64 is checked, because the departure and arrival effects do not belong to
            // the action and may outlive it.
            for (const Effect& effect : Effects())
                EXPECT_NE(effect.row, 64) << "the runes went with their actions";
        }

        TEST_F(LingeringEffectTest, LightningWarpOfNoTimeStillTravelsAndItsRuneSpeedIsFinite)
        {
            Hero({30, 30});
            // The speed is 1.2 divided by the travel time, with the time held to at least 0.0001
            // s: no time gives 12000 instead of a division by zero, and 2 s gives 0.6.
            EXPECT_FLOAT_EQ(Skills::LightningWarp::RuneSpeed(0.0f), 1.2f / 0.0001f);
            EXPECT_FLOAT_EQ(Skills::LightningWarp::RuneSpeed(2.0f), 0.6f);
            Skills::LightningWarp warp(&context, Skill(), Actions::HashName("LightningWarp"));
            warp.targetPosition = {40, 30};
            warp.StartTravel(0.0f);
            EXPECT_FLOAT_EQ(warp.travelTime, 0.0001f);
            // This frame is ten times the shortest travel, so the warp arrives in its first update
            // and the shrinking phase is skipped.
            warp.Update(0.001f);
            EXPECT_EQ(Shown().back(), (std::pair<int, std::string>{66, "explodedown"}));
            EXPECT_FLOAT_EQ(warp.casterScale, 1.0f) << "too short to shrink";

            // A rune the world ended is left alone by the destructor.
            ASSERT_NE(warp.GetRune(), nullptr);
            // The registry destroys the rune behind the warp's back. GetRune must then give null,
            // since the destructor that runs at the end of the test would otherwise act on a dead
            // object.
            w.world.registry.Destroy(*warp.GetRune());
            EXPECT_EQ(warp.GetRune(), nullptr);
        }

        // The Actor deletes an ended copy inside the registry's walk (its update is a component's).
        // This world's effect type is serialised, so the rune took a random id, the kind the
        // server's objects have: it must still go once the walk is over.
        TEST_F(LingeringEffectTest, ARuneWhoseWarpEndsInsideTheWalkGoesOnceTheWalkIsOver)
        {
            Hero({30, 30});
            // Awake and asleep objects are added together, so a rune left behind would be counted
            // in whichever group it ended up.
            const std::size_t objects = w.world.registry.AwakeCount() + w.world.registry.AsleepCount();
            auto warp = std::make_unique<Skills::LightningWarp>(&context, Skill(), Actions::HashName("LightningWarp"));
            warp->targetPosition = {50, 30};
            warp->StartTravel(1.0f);
            ASSERT_NE(warp->GetRune(), nullptr);
            // The id is copied now, because the rune can't be asked for it once the warp is gone.
            const std::uint32_t id = warp->GetRune()->GetId();
            // A client object would go by another path, so the case under test depends on this
            // being false.
            ASSERT_FALSE(warp->GetRune()->IsClientObject());
            {
                // The lock stands in for the registry's walk: the warp dies while it is held, and
                // the closing brace releases it before the deferred work below runs.
                Game::ObjectRegistry::ScopedLock walk(w.world.registry);
                warp.reset();
            }
            // These two calls are what follows a walk; the rune is looked for only after both.
            w.world.registry.ProcessPendingSleeps();
            w.world.DeleteCondemnedClientObjects();
            EXPECT_EQ(w.world.registry.FindEntity(id), nullptr);
            EXPECT_EQ(w.world.registry.AwakeCount() + w.world.registry.AsleepCount(), objects);
        }

        TEST_F(LingeringEffectTest, BossDestroyedMidTravelIsShownAndTargetableAgain)
        {
            // The counter makes the path unique, so this boss type does not clash with others made
            // in the same world.
            const std::wstring path = L"Metadata/Boss" + std::to_wstring(w.made++);
            w.env.AddType(path, L"Targetable { }", L"nothing", L"otc");
            Game::GameObject& boss = w.Make(path, L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nPathfinding { }\nActor { actor = \"Metadata/Hero.act\" team = 1 }");
            boss.GetPositioned().PlaceAtCell(0, {30, 30});
            // No hero is made here: the context is pointed at the boss, so the skill hides and
            // shows the boss itself.
            context = ActorTest::ContextFor(boss, fake);
            auto& targetable = *boss.GetComponent<Game::Components::Targetable>("Targetable");
            {
                // Stat 367 sets how long the boss is away, consistent with milliseconds: at 2000
                // it is still gone after 0.5 s, and at 100, below, it is back after 0.2 s.
                Skills::QuorlBossTravel travel(&context, Skill({{367, 2000}}), Actions::HashName("QuorlBossTravel"));
                travel.OnContact(ContactEvent());
                EXPECT_EQ(targetable.targetable, 0);
                travel.Update(0.5f);
                EXPECT_EQ(targetable.targetable, 0) << "still away";
            }
            // The action was destroyed at the end of the block with the travel unfinished, so it
            // is the destructor that makes the boss targetable and shows the return.
            EXPECT_EQ(targetable.targetable, 1);
            EXPECT_EQ(Shown(), (Shows{{104, ""}})) << "the return effect at the boss";
            EXPECT_EQ(Effects()[0].cell, boss.GetPositioned().GetCell());

            // Back in time: the return shows once, and the end of the action changes nothing more.
            {
                Skills::QuorlBossTravel travel(&context, Skill({{367, 100}}), Actions::HashName("QuorlBossTravel"));
                travel.OnContact(ContactEvent());
                travel.Update(0.2f);
                EXPECT_EQ(targetable.targetable, 1);
            }
            // One entry comes from each travel. A third would mean that the destructor repeated a
            // return the update had already made.
            EXPECT_EQ(Shown(), (Shows{{104, ""}, {104, ""}}));
        }

        TEST_F(LingeringEffectTest, BearTrapHoldsUntilItsOwnDebuffGoes)
        {
            Hero({30, 30});
            Game::GameObject& victim = Enemy({34, 30});
            Skills::TrapBeartrap trap(&context, Skill(), Actions::HashName("TrapBeartrap"));
            // Sequence and sub id are set to distinct values so that the result key checked below
            // shows where each of its parts comes from.
            trap.sequence = 41;
            trap.subId = 3;
            trap.SetTarget(&victim);
            trap.Start();
            EXPECT_EQ(Shown(), (Shows{{91, "release"}}));
            EXPECT_EQ(Effects()[0].cell, (Utility::Point{30, 30}));
            EXPECT_TRUE(w.world.registry.FindEntity(context.object->GetId())->GetPositioned().IsMoving()) << "the trap's owner closes in";
            ASSERT_EQ(fake.registered.size(), 1u);
            // The list holds actions by their base type; the cast gives access to the trap's own
            // state. This pointer is valid only until the copy is dropped.
            auto* copy = dynamic_cast<Skills::TrapBeartrap*>(fake.registered[0].get());
            ASSERT_NE(copy, nullptr);
            // The copy takes the next sub id, so its results can't be confused with those of the
            // action that made it.
            EXPECT_EQ(copy->subId, 4);
            EXPECT_EQ(trap.subId, 3) << "the action keeps its own sub id";
            EXPECT_TRUE(copy->listening);

            // The snap holds the trap's animation until the copy goes.
            auto& controller = *Skills::AnimatedObjectOf(*copy->GetTrapObject())->GetComponent<Animation::Components::AnimationController>();
            // Remembered before the snap sets the speed to zero, as the value the trap has to
            // return to.
            const float speed = controller.GetSpeed();
            Animation::MetadataEvent other;
            other.id = Animation::HashEventName("hit");
            // An event other than contact must not snap the trap.
            copy->OnAnimationEvent(other);
            EXPECT_FALSE(copy->paused);
            copy->OnAnimationEvent(ContactEvent());
            EXPECT_TRUE(copy->paused);
            EXPECT_EQ(controller.GetSpeed(), 0.0f);
            // Caught: the hold's result for the victim, then the use's events, under the copy's sub id.
            ASSERT_EQ(fake.applied.size(), 1u);
            // The key is made of the cast's sequence 41, the copy's sub id 4, a zero and the
            // victim's id.
            EXPECT_EQ(fake.applied[0], (Actions::ResultKey{41, 4, 0, victim.GetId()}));
            EXPECT_EQ(fake.released, (std::vector<std::uint8_t>{0}));
            copy->OnAnimationEvent(ContactEvent());
            EXPECT_EQ(fake.applied.size(), 1u) << "caught once";

            // The debuff has the right id but sequence 40, not 41, so the copy keeps holding
            // through the next update.
            Give(victim, 1, L"beartrap_debuff", 40);
            w.LifeOf(victim).RemoveBuff(1);
            EXPECT_FALSE(copy->done) << "another trap's debuff";
            fake.UpdateRegistered(0.1f);
            ASSERT_EQ(fake.registered.size(), 1u);
            Give(victim, 2, L"beartrap_debuff", 41);
            w.LifeOf(victim).RemoveBuff(2);
            // The removal only marks the copy as done; the update after it takes the copy off the
            // list and frees it. From then on the copy pointer must not be used.
            EXPECT_TRUE(copy->done);
            fake.UpdateRegistered(0.1f);
            EXPECT_TRUE(fake.registered.empty());
            // The controller belongs to the trap's object, not to the copy, so it can still be
            // read after the copy is gone.
            EXPECT_EQ(controller.GetSpeed(), speed) << "released as the copy went";
            // The victim's Life no longer tells the copy: a further removal reaches nothing freed.
            Give(victim, 3, L"beartrap_debuff", 41);
            w.LifeOf(victim).RemoveBuff(3);
        }

        TEST_F(LingeringEffectTest, BearTrapCopyEndsWhenItsVictimLeavesTheWorldAlive)
        {
            Hero({30, 30});
            Game::GameObject& victim = Enemy({34, 30});
            Skills::TrapBeartrap trap(&context, Skill(), Actions::HashName("TrapBeartrap"));
            trap.SetTarget(&victim);
            trap.Start();
            ASSERT_EQ(fake.registered.size(), 1u);
            auto* copy = dynamic_cast<Skills::TrapBeartrap*>(fake.registered[0].get());
            ASSERT_NE(copy, nullptr);
            // The trap has to have snapped first, or there would be no halted animation for the
            // ending copy to release.
            copy->OnAnimationEvent(ContactEvent());
            auto& controller = *Skills::AnimatedObjectOf(*copy->GetTrapObject())->GetComponent<Animation::Components::AnimationController>();
            ASSERT_EQ(controller.GetSpeed(), 0.0f);
            // The server removes the victim, still alive: no death and no debuff removal follow.
            w.world.registry.Destroy(victim);
            // No callback tells the copy that the victim is gone, so it has to notice this in its
            // own update.
            fake.UpdateRegistered(0.1f);
            EXPECT_TRUE(fake.registered.empty());
            EXPECT_GT(controller.GetSpeed(), 0.0f) << "the trap's animation runs on";
        }

        TEST_F(LingeringEffectTest, BearTrapOnADeadOrMissingVictimLeavesNoCopy)
        {
            Hero({30, 30});
            Game::GameObject& dead = Enemy({34, 30});
            // The victim is dead before the trap starts, unlike one that dies while held.
            ActorTest::ActionWorld::SetLife(dead, 0);
            // The cast gives both entries the same pointer type, without which the list's type
            // could not be deduced.
            for (Game::GameObject* target : {&dead, static_cast<Game::GameObject*>(nullptr)})
            {
                Skills::TrapBeartrap trap(&context, Skill(), Actions::HashName("TrapBeartrap"));
                trap.SetTarget(target);
                trap.Start();
                EXPECT_TRUE(fake.registered.empty());
            }
            // The use still shows its release effect, once for the dead target and once for none;
            // only the copy is left out.
            EXPECT_EQ(Shown(), (Shows{{91, "release"}, {91, "release"}}));
        }
    }
}

namespace SkillsTest
{
    namespace
    {
        using ArcticBreathTest = SkillsFixture;

        TEST_F(ArcticBreathTest, BurstIsAFourteenthOfItsSizeAndEveryHitReleasesOnce)
        {
            Hero({30, 30});
            struct Case
            {
                int stat216;
                float scale;
            };
            // The scale is 1 plus stat 216 as a percentage: 50 gives 1.5, and -100 gives 0, the
            // smallest size tried here.
            for (const Case c : {Case{0, 1.0f}, Case{50, 1.5f}, Case{-100, 0.0f}})
            {
                Skills::ArcticBreath breath(&context, Skill({{216, c.stat216}}), Actions::HashName("ArcticBreath"));
                EXPECT_FLOAT_EQ(breath.GetBurstScale(), c.scale) << c.stat216;
            }
            // No projectile object left to burst at, or a hit that flies on: only the release.
            Skills::ArcticBreath breath(&context, Skill(), Actions::HashName("ArcticBreath"));
            // Both calls pass no projectile, so the two releases counted below show that the
            // release depends neither on an object nor on whether the hit flies on.
            breath.OnProjectileHit(nullptr, false);
            breath.OnProjectileHit(nullptr, true);
            EXPECT_EQ(fake.released.size(), 2u);
            EXPECT_TRUE(Effects().empty());
        }
    }
}

namespace SkillsTest
{
    namespace
    {
        using DanceTest = SkillsFixture;

        TEST_F(DanceTest, CopyLastsUntilTheOwnerAnimatesOrLosesItsAnimatedObject)
        {
            Game::GameObject& hero = Hero({30, 30});
            auto& animated = *hero.GetComponent<Game::Components::Animated>("Animated");
            // The two rounds end the copy in its two ways: first by another animation on the same
            // animated object, then by replacing that object.
            for (const bool replaced : {false, true})
            {
                Skills::Dance dance(&context, Skill(), Actions::HashName("Dance"));
                dance.Start();
                ASSERT_FALSE(fake.played.empty());
                EXPECT_EQ(fake.played.back().type, 55);
                ASSERT_EQ(fake.registered.size(), 1u);
                auto* copy = dynamic_cast<Skills::Dance*>(fake.registered[0].get());
                ASSERT_NE(copy, nullptr);
                EXPECT_EQ(copy->subId, 1);
                // Two registrations are needed: Animated reports that its object was replaced, and
                // the controller reports that another animation plays.
                EXPECT_TRUE(copy->listeningToAnimated);
                EXPECT_TRUE(copy->listeningToController);

                // The action itself ends on its second frame.
                const int ends = fake.ends;
                dance.Update(0.1f);
                // The action and its copy are stepped separately. After one frame neither has
                // ended, and the copy must not take the dance's own animation for a new one.
                fake.UpdateRegistered(0.1f);
                EXPECT_EQ(fake.ends, ends);
                ASSERT_EQ(fake.registered.size(), 1u) << "the copy stays while nothing else plays";
                dance.Update(0.1f);
                EXPECT_EQ(fake.ends, ends + 1);

                if (replaced)
                    animated.SetAnimatedObject(Animation::GetAnimatedObjectType(L"Metadata/Effects/Misc1.ao"), false);
                else
                    animated.GetController()->PlayAnimation(0, 1.0f);
                // The copy is marked during the call that disturbed it, before any update; the
                // update below then removes it.
                EXPECT_TRUE(copy->done) << replaced;
                fake.UpdateRegistered(0.1f);
                EXPECT_TRUE(fake.registered.empty());
                // Gone, it is told nothing more.
                animated.GetController()->PlayAnimation(0, 1.0f);
            }
        }
    }
}

namespace SkillsTest
{
    namespace
    {
        using BossLaserTest = SkillsFixture;

        TEST_F(BossLaserTest, BeamLeavesTheBossAlongTheLineBeforeItsHits)
        {
            // Hero, enemy and target share the row y = 30, so the beam runs straight along +x and
            // its stop and rotation are easy to predict.
            Hero({30, 30});
            Game::GameObject& enemy = Enemy({40, 30});
            Skills::QuorlBossLaser laser(&context, Skill(), Actions::HashName("QuorlBossLaser"));
            EXPECT_FALSE(laser.SkillCanPerform()) << "not in its third stance";
            EXPECT_EQ(laser.GetAnimationType(), 1);
            laser.targetPosition = {60, 30};
            const Utility::Point stop = laser.GetBeamStop();
            EXPECT_EQ(stop.y, 30);
            // The stop lies beyond the enemy at x = 40, so the beam goes through it rather than
            // ending there. How far beyond is left open.
            EXPECT_GT(stop.x, 40);
            laser.OnContact(ContactEvent());
            const std::vector<Effect> effects = Effects();
            // Asserted rather than expected, because the lines below index the first effect.
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 75);
            EXPECT_EQ(effects[0].cell, (Utility::Point{30, 30}));
            // Facing +x is three quarters of a turn, about 4.712 radians, in the game's measure of
            // rotation.
            EXPECT_NEAR(effects[0].rotation, 3.0f * Game::TwoPi / 4.0f, 1e-4f) << "facing along +x";
            ASSERT_EQ(fake.applied.size(), 1u) << "the beam's hit is the action's";
            // The key's last part is the id of the object that was hit, which shows that the
            // result went to the enemy on the line.
            EXPECT_EQ(fake.applied[0].key, enemy.GetId());
        }
    }
}
