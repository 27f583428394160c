// What the glacial hammer, the boss's hook, the shield charge, the ice shield and the righteous fire
// put on their owner, their target and the objects in their way.

#include <gtest/gtest.h>

#include <memory>

#include "animation/animated_object.h"
#include "animation/animated_object_type.h"
#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/mesh_segments.h"
#include "game/components/animated.h"
#include "game/components/positioned.h"
#include "skill_world.h"
#include "game/components/buff.h"
#include "game/components/life.h"
#include "game/components/pathfinding.h"
#include "skills/buff_effects.h"
#include "skills/glacial_hammer.h"
#include "skills/hook.h"
#include "skills/shield_charge.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        // Drives skill actions by hand and checks what they attach to their owner, what effect
        // objects they spawn and what they do to targets. The tests call Start, OnContact,
        // OnAnimationFinished and Update themselves, in the order under test, while the fake Actor
        // records applied hits, releases and registered copies. Attachments can be inspected only
        // on an owner whose animated object takes them, which is what DressedHero provides. The
        // buff skills leave a registered copy behind on contact, and that copy, not the cast
        // action, reacts to the owner's buffs and is advanced through UpdateRegistered.
        class WeaponDressingTest : public SkillsFixture
        {
        protected:
            // The hero with an animated object that takes attachments and plays the effect animations.
            Game::GameObject& DressedHero(Utility::Point cell)
            {
                // The controller section lets the holder play animations by name, and the
                // AttachedAnimatedObject section is what lets it carry attachments. Without the
                // latter, AttachmentsOf would have no component to return.
                w.env.AddFile(L"Metadata/Effects/Holder.ao", L"version 2\r\nextends \"nothing\"\r\n" +
                                                                 AnimationFixtures::ControllerSection(L"Metadata/Effects/Misc.amd") +
                                                                 L"AttachedAnimatedObject\r\n{\r\n}\r\n");
                w.env.AddFile(L"Metadata/Effects/Holder.aoc", L"version 2\r\nextends \"nothing\"\r\n");
                Game::GameObject& hero = Hero(cell);
                // The files must be in the content before this, since the type is looked up by its
                // path.
                hero.GetComponent<Game::Components::Animated>("Animated")->SetAnimatedObject(Animation::GetAnimatedObjectType(L"Metadata/Effects/Holder.ao"), false);
                return hero;
            }
            // Nothing is checked for null on the way, so call it only for an object dressed like
            // DressedHero's; a plain Enemy has no animated object that takes attachments.
            Animation::Components::AttachedAnimatedObject& AttachmentsOf(Game::GameObject& object)
            {
                return *object.GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject()->GetComponent<Animation::Components::AttachedAnimatedObject>();
            }
            // Gives the name of the current animation by comparing its index with that of each
            // listed name. The result is empty when nothing plays or when the animation is not in
            // the list, so a test of a new animation must add its name here. The object must have
            // an AnimationController.
            static std::string Playing(Animation::AnimatedObject& object)
            {
                auto& controller = *object.GetComponent<Animation::Components::AnimationController>();
                for (const char* name : {"hitstart", "hit", "hitend", "spellcast_chain_out", "spellcast_chain_in", "playerpull_end", "frozen_barrier", "frozen_barrierend", "idle"})
                    if (controller.GetCurrentAnimation() >= 0 && controller.FindAnimation(name) == controller.GetCurrentAnimation())
                        return name;
                return {};
            }
            Game::GameObject& Chest(Utility::Point cell, bool openOnDamage)
            {
                // The counter makes each chest's type path unique, so chests with different
                // open_on_damage settings don't share a type.
                Game::GameObject& chest = w.Make(L"Metadata/Chest" + std::to_wstring(w.made++),
                                                 std::wstring(L"Positioned { blocking = true }\nChest { open_on_damage = ") + (openOnDamage ? L"true" : L"false") + L" }");
                chest.GetPositioned().PlaceAtCell(0, cell);
                return chest;
            }
        };

        // A skin mesh's visibility, one flag per segment.
        struct Segments : Animation::MeshSegmentVisibility
        {
            explicit Segments(std::size_t n) : visible(n, true) {}
            // The segment index is ignored: one set of flags stands for the whole mesh.
            const std::vector<bool>& GetVisibleSegments(std::size_t) const override { return visible; }
            void SetVisibleSegments(std::size_t, const std::vector<bool>& set) override { visible = set; }
            std::vector<bool> visible;
        };

        TEST_F(WeaponDressingTest, GlacialHammerPicksTheIceByTheMainHandItemClass)
        {
            Hero({40, 40});
            // Classes 15 and 18 have ice of their own; 14 and 0 both give row 16, so an item class
            // of 0 still gets an attachment.
            for (const auto& [itemClass, row] : {std::pair{15, 18}, std::pair{18, 17}, std::pair{14, 16}, std::pair{0, 16}})
            {
                // The second weapon stays at class 15, whose row is 18. If the hammer looked at it
                // instead of the first, every case would give 18. The weapons are set before the
                // hammer is made because its attachment is there without a Start.
                fake.weapons = {itemClass, 15};
                Skills::GlacialHammer hammer(&context, Skill(), Actions::HashName("GlacialHammer"));
                EXPECT_EQ(Skills::GlacialHammer::AttachmentRow(itemClass), row);
                ASSERT_NE(hammer.GetAttachment(), nullptr);
                EXPECT_EQ(hammer.GetAttachment()->GetPath(), L"Metadata/Effects/Misc" + std::to_wstring(row) + L".ao") << itemClass;
            }
        }

        TEST_F(WeaponDressingTest, GlacialHammerExplodesOnAHitAndComesOffAtTheNextUpdate)
        {
            Game::GameObject& hero = DressedHero({40, 40});
            Game::GameObject& enemy = Enemy({41, 40});
            Skills::GlacialHammer hammer(&context, Skill(), Actions::HashName("GlacialHammer"));
            hammer.SetTarget(&enemy);
            hammer.Start();
            EXPECT_TRUE(hammer.hitPending);
            EXPECT_EQ(Playing(*hammer.GetAttachment()), "hitstart");
            auto& ice = *hammer.GetAttachment()->GetComponent<Animation::Components::AnimationController>();
            // Stands in for the controller reporting the end of "hitstart": the pending hit is
            // cleared and "hit" follows.
            hammer.OnAnimationFinished(ice, 0);
            EXPECT_FALSE(hammer.hitPending);
            EXPECT_EQ(Playing(*hammer.GetAttachment()), "hit");
            // No skeleton, so no weapon bone: put the ice on the owner as the bone would have.
            AttachmentsOf(hero).Attach(hammer.GetAttachment(), -1, nullptr, false, false);

            hammer.OnContact(ContactEvent());
            ASSERT_EQ(fake.applied.size(), 1u);
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 63);
            EXPECT_EQ(effects[0].cell, (Utility::Point{41, 40}));
            // The contact only asks for the detach. The ice is still on the owner until the next
            // Update takes it off and clears the request.
            EXPECT_TRUE(hammer.detachRequested);
            EXPECT_TRUE(AttachmentsOf(hero).IsAttached(hammer.GetAttachment().get()));
            hammer.Update(0.01f);
            EXPECT_FALSE(AttachmentsOf(hero).IsAttached(hammer.GetAttachment().get()));
            EXPECT_FALSE(hammer.detachRequested);
            EXPECT_EQ(hammer.fadeDelay, 0.0f) << "a hit never fades";
        }

        TEST_F(WeaponDressingTest, GlacialHammerMissFadesAQuarterOfTheRemainingSwingLater)
        {
            Game::GameObject& hero = DressedHero({40, 40});
            auto& swing = *hero.GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject()->GetComponent<Animation::Components::AnimationController>();
            swing.PlayAnimationByName("idle", 1.0f);
            // The expected delay below counts 0.8 s as the rest of the swing, a quarter of which
            // is divided by the attack time factor: 0.2 s at a factor of 1, 0.1 s at a factor of
            // 2.
            swing.SetCurrentTime(0.2f);
            // The fake Actor hands out this controller as the owner's, which is how the hammer can
            // read how far the swing has come.
            fake.controller = &swing;
            Skills::GlacialHammer hammer(&context, Skill({{329, 500}}), Actions::HashName("GlacialHammer"));
            hammer.Start();
            hammer.OnContact(ContactEvent());
            EXPECT_TRUE(Effects().empty()) << "no target: a miss";
            const float factor = hammer.GetAttackTimeFactor();
            ASSERT_GT(factor, 0.0f);
            EXPECT_FLOAT_EQ(hammer.fadeDelay, 0.8f * 0.25f / factor);
            // Nine tenths of the delay must not start the fade yet.
            hammer.Update(hammer.fadeDelay * 0.9f);
            EXPECT_EQ(Playing(*hammer.GetAttachment()), "hitstart");
            // The field is read again here, so this step covers whatever is left of the delay. The
            // fade then plays "hitend" and resets the delay to 0.
            hammer.Update(hammer.fadeDelay);
            EXPECT_EQ(Playing(*hammer.GetAttachment()), "hitend");
            EXPECT_EQ(hammer.fadeDelay, 0.0f);
            // "hitstart" ending plays "hit"; the next end asks for the detach.
            auto& ice = *hammer.GetAttachment()->GetComponent<Animation::Components::AnimationController>();
            hammer.OnAnimationFinished(ice, 0);
            EXPECT_FALSE(hammer.detachRequested);
            EXPECT_EQ(Playing(*hammer.GetAttachment()), "hit");
            hammer.OnAnimationFinished(ice, 0);
            EXPECT_TRUE(hammer.detachRequested);
            // The pointer leads into the hero's animated object, so the fake must not keep it
            // after the test.
            fake.controller = nullptr;
        }

        TEST_F(WeaponDressingTest, HeldChainHidesTheLastNineSegments)
        {
            Segments twelve(12);
            Skills::SetHeldChainVisible(twelve, false);
            std::vector<bool> expected(12, false);
            // 12 - 9 = 3, so the first three segments stay visible and the hiding starts at index
            // 3.
            expected[0] = expected[1] = expected[2] = true;
            EXPECT_EQ(twelve.visible, expected) << "segments 3 to 11 hidden";
            // Showing the chain again must bring back the same nine segments.
            Skills::SetHeldChainVisible(twelve, true);
            EXPECT_EQ(twelve.visible, std::vector<bool>(12, true));

            Segments eight(8);
            Skills::SetHeldChainVisible(eight, false);
            EXPECT_EQ(eight.visible, std::vector<bool>(8, true)) << "fewer than nine: nothing changes";
            // The cast chooses the overload for an animated object. There is nothing to compare:
            // the call only has to return when there is no chain.
            Skills::SetHeldChainVisible(static_cast<Animation::AnimatedObject*>(nullptr), false);
        }

        TEST_F(WeaponDressingTest, HookChainFollowsStat355AndComesOffWithTheAction)
        {
            Game::GameObject& hero = DressedHero({20, 50});
            Animation::AnimatedObject* chain = nullptr;
            {
                Skills::MorwickHook hook(&context, Skill(), Actions::HashName("MorwickHook"));
                hook.targetPosition = {40, 50};
                hook.Start();
                chain = hook.GetChain();
                ASSERT_NE(chain, nullptr);
                EXPECT_EQ(chain->GetPath(), L"Metadata/Effects/Misc112.ao");
                EXPECT_TRUE(AttachmentsOf(hero).IsAttached(chain));
                EXPECT_EQ(Playing(*chain), "spellcast_chain_out");
                auto& controller = *chain->GetComponent<Animation::Components::AnimationController>();

                // The speed is 1 - stat / 100, held at 0 or above: 30 gives 0.7, 150 would give
                // -0.5 and stops at 0, and 0 gives full speed.
                for (const auto& [stat, speed] : {std::pair{30, 0.7f}, std::pair{150, 0.0f}, std::pair{0, 1.0f}})
                {
                    // No Update follows: the change of the stat alone must reach both the hook and
                    // the chain's controller.
                    w.SetStat(hero, 355, stat);
                    EXPECT_FLOAT_EQ(hook.speedFactor, speed) << stat;
                    EXPECT_FLOAT_EQ(controller.GetSpeed(), speed) << stat;
                }
                w.SetStat(hero, 355, 30);
                // Puts a foreign speed on the controller, then changes an unrelated stat. The
                // return to 0.7 shows that the hook sets the speed on every stat change, not just
                // when 355 differs.
                controller.SetSpeed(3.0f);
                w.SetStat(hero, 12, 7);
                EXPECT_FLOAT_EQ(controller.GetSpeed(), 0.7f) << "any stat re-applies the chain speed";

                hook.HookIn();
                EXPECT_EQ(Playing(*chain), "spellcast_chain_in");
                hook.SeekAnimation(0.25f);
                EXPECT_FLOAT_EQ(controller.GetCurrentTime(), 0.25f);
            }
            EXPECT_TRUE(AttachmentsOf(hero).GetAttachments().empty()) << "the chain left with the action";
        }

        TEST_F(WeaponDressingTest, HookImpactAndGrappleOnlyWithATarget)
        {
            DressedHero({20, 50});
            Game::GameObject& enemy = Enemy({30, 50});
            Skills::MorwickHook hook(&context, Skill(), Actions::HashName("MorwickHook"));
            // With no target both calls must pass quietly: no impact effect and no grapple. The
            // same hook is then given a target, so the target is the only difference between the
            // two halves.
            hook.HookArrived();
            hook.OnHookBack();
            EXPECT_TRUE(Effects().empty());
            EXPECT_EQ(hook.GetGrapple(), nullptr);

            hook.SetTarget(&enemy);
            hook.HookArrived();
            ASSERT_EQ(fake.applied.size(), 1u);
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 1u);
            EXPECT_EQ(effects[0].row, 113);
            EXPECT_EQ(effects[0].cell, (Utility::Point{30, 50}));
            ASSERT_NE(hook.GetGrapple(), nullptr);
            // The enemy's animated object takes no attachments: the pull end has nothing to play on.
            hook.OnHookBack();
            // The grapple exists but plays none of the names Playing knows; in particular
            // "playerpull_end" was not started.
            EXPECT_EQ(Playing(*hook.GetGrapple()), "");
        }

        TEST_F(WeaponDressingTest, ShieldChargeBurstSitsBelowTheOwner)
        {
            Game::GameObject& hero = Hero({40, 40});
            Skills::ShieldCharge charge(&context, Skill(), Actions::HashName("ShieldCharge"));
            // The second argument is 40 x -0.128 = -5.12, which the cast cuts to -5.
            hero.GetPositioned().SetExplicitHeight(40.0f, static_cast<std::int32_t>(40.0f * -0.128f));
            const Skills::ShieldCharge::Point3 p = charge.GetBurstPoint();
            EXPECT_FLOAT_EQ(p.z, -110.0f);
            // Only the height is moved; x and y stay those of the owner's world point.
            EXPECT_FLOAT_EQ(p.x, hero.GetPositioned().GetWorldPoint().x);
            EXPECT_FLOAT_EQ(p.y, hero.GetPositioned().GetWorldPoint().y);
        }

        TEST_F(WeaponDressingTest, ShieldChargeImpactShowsUnlessAClosedChestOrNoResult)
        {
            Hero({40, 40});
            struct Case
            {
                bool chest;
                bool opens;
                std::vector<int> rows;
            };
            // A chest that opens on damage and an enemy both show row 129; a chest that stays
            // closed shows nothing.
            for (const Case& c : {Case{true, true, {129}}, Case{true, false, {}}, Case{false, false, {129}}})
            {
                Game::GameObject& target = c.chest ? Chest({42, 40}, c.opens) : Enemy({42, 40});
                Skills::ShieldCharge charge(&context, Skill({{333, 10}}), Actions::HashName("ShieldCharge"));
                charge.SetTarget(&target);
                // Effects of earlier cases stay in the world. The list is in the order they were
                // made, so whatever lies past this count belongs to the current hit.
                const std::size_t before = Effects().size();
                // True for the closed chest too: the hit has its result, and only the visual is
                // withheld.
                EXPECT_TRUE(charge.ApplyHit());
                std::vector<int> rows;
                for (std::size_t i = before; i < Effects().size(); ++i)
                    rows.push_back(Effects()[i].row);
                EXPECT_EQ(rows, c.rows) << c.chest << c.opens;
                // Clears the cell for the next case, which puts its target in the same place.
                w.world.registry.Destroy(target);
            }
            Skills::ShieldCharge none(&context, Skill({{333, 10}}), Actions::HashName("ShieldCharge"));
            const std::size_t before = Effects().size();
            EXPECT_FALSE(none.ApplyHit()) << "no target: no result";
            EXPECT_EQ(Effects().size(), before);
        }

        TEST_F(WeaponDressingTest, ShieldChargePushesEvenWhenItsBurstCannotBeShown)
        {
            // The push particles' file is not in the content: the burst is skipped with a log line.
            Hero({40, 40});
            Game::GameObject& enemy = Enemy({50, 41});
            Skills::ShieldCharge charge(&context, Skill(), Actions::HashName("ShieldCharge"));
            // The run goes along row 40 from x 40 to 60, and the enemy stands halfway, one cell to
            // the side. Both ends are set by hand because PushAside is called without a Start.
            charge.startPoint = {40, 40};
            charge.targetPosition = {60, 40};
            charge.PushAside(enemy.GetPositioned());
            EXPECT_TRUE(enemy.GetPositioned().IsMoving());
        }

        // The run's filter stays in the runner's Positioned, and the next walk reuses what the
        // Positioned holds: a walk after the charge must neither push enemies as the run did nor,
        // once the Actor has deleted the charge, call into it.
        TEST_F(WeaponDressingTest, AWalkAfterAChargeNoLongerRunsTheChargesFilter)
        {
            Game::GameObject& runner = w.Make(L"Metadata/Runner", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nPathfinding { base_speed = 40 }\n"
                                                                  L"Actor { team = 1 }");
            runner.GetPositioned().PlaceAtCell(0, {50, 50});
            w.world.registry.TryWake(runner.GetId());
            // The action is built on this context, so it must describe the runner before the
            // charge is made.
            context = ActorTest::ContextFor(runner, fake);
            auto charge = std::make_unique<Skills::ShieldCharge>(&context, Skill(), Actions::HashName("ShieldCharge"));
            charge->targetPosition = {80, 50};
            charge->Start();
            // The Actor updates its action every frame, after the world.
            for (int frame = 0; frame < 100 && (frame == 0 || charge->charging); ++frame)
            {
                w.world.registry.Update(0.02f);
                charge->Update(0.02f);
            }
            ASSERT_EQ(runner.GetPositioned().GetCell(), (Utility::Point{80, 50}));
            ASSERT_FALSE(charge->charging);
            // The recovery animation ends: the last use is consumed and the Actor ends the action.
            charge->OnAnimationComplete();
            ASSERT_EQ(fake.ends, 1);

            // Walks back along the run's line; an enemy steps into the way after the path is
            // planned, where the charge would have pushed it aside.
            auto* pathfinding = runner.GetComponent<Game::Components::Pathfinding>("Pathfinding");
            ASSERT_TRUE(pathfinding != nullptr);
            // The path is planned before the enemy exists, so it leads straight through the
            // enemy's cell instead of round it. At most 200 frames of 0.02 s, or 4 s, are allowed
            // to reach the goal.
            const auto walkPast = [&](Utility::Point goal, Utility::Point enemyCell) -> Game::GameObject& {
                pathfinding->StartPathTo(goal, 1, -1, 0, 0);
                Game::GameObject& enemy = Enemy(enemyCell);
                for (int frame = 0; frame < 200 && runner.GetPositioned().GetCell() != goal; ++frame)
                    w.world.registry.Update(0.02f);
                EXPECT_EQ(runner.GetPositioned().GetCell(), goal);
                return enemy;
            };
            // From (80, 50) back to (62, 50), with the enemy at x 66 between them. The ended
            // charge still exists here, so this walk shows that its filter no longer acts.
            Game::GameObject& first = walkPast({62, 50}, {66, 50});
            EXPECT_FALSE(first.GetPositioned().IsMoving()) << "walked past: not pushed aside";
            EXPECT_EQ(first.GetPositioned().GetCell(), (Utility::Point{66, 50}));

            // The Actor deletes the ended charge; the next walk must not reach it.
            charge.reset();
            // Starts at x 62, so the first enemy at 66 is already behind the runner and only the
            // new one at 57 is in the way.
            Game::GameObject& second = walkPast({50, 50}, {57, 50});
            EXPECT_FALSE(second.GetPositioned().IsMoving());
            // Neither the run nor the two walks applied a hit.
            EXPECT_TRUE(fake.applied.empty());
        }

        TEST_F(WeaponDressingTest, IceShieldShowsABuffThatComesWithinThreeSeconds)
        {
            struct Case
            {
                float wait;
                bool shown;
            };
            // One wait on each side of the copy's 3 s: after 2.9 s it still accepts the buff,
            // after 3.05 s it is gone and the buff brings no barrier.
            for (const Case c : {Case{2.9f, true}, Case{3.05f, false}})
            {
                Game::GameObject& hero = DressedHero({30, 30});
                Skills::IceShield shield(&context, Skill(), Actions::HashName("IceShield"));
                shield.OnContact(ContactEvent());
                ASSERT_EQ(fake.registered.size(), 1u);
                // The Actor holds the copy as a general action, so the cast is needed to reach its
                // wait time, and it also proves which skill was registered.
                auto* copy = dynamic_cast<Skills::IceShield*>(fake.registered[0].get());
                ASSERT_NE(copy, nullptr);
                EXPECT_FLOAT_EQ(copy->waitTime, 3.0f);
                fake.UpdateRegistered(c.wait);
                auto buff = std::make_unique<Game::Buff>(Actions::FindBuffDefinition(L"ice_shield"), std::vector<std::int32_t>{});
                // The barrier is expected straight after this call with no update between, so the
                // copy must respond to the buff being added rather than look for it each frame.
                w.LifeOf(hero).AddBuff(1, std::move(buff));
                EXPECT_EQ(AttachmentsOf(hero).GetAttachments().size(), c.shown ? 1u : 0u) << c.wait;
                EXPECT_EQ(fake.registered.size(), c.shown ? 1u : 0u) << c.wait;
                if (c.shown)
                {
                    const auto& barrier = AttachmentsOf(hero).GetAttachments()[0]->object;
                    EXPECT_EQ(barrier->GetPath(), L"Metadata/Effects/Misc107.ao");
                    EXPECT_EQ(AttachmentsOf(hero).GetAttachments()[0]->boneIndex, -2);
                    EXPECT_EQ(Playing(*barrier), "frozen_barrier");
                    // Its buff going breaks the barrier, which leaves with that animation; the copy ends.
                    w.LifeOf(hero).RemoveBuff(1);
                    EXPECT_EQ(Playing(*barrier), "frozen_barrierend");
                    // Losing the buff only starts the breaking animation; the copy itself is
                    // dropped in the next update.
                    fake.UpdateRegistered(0.1f);
                    EXPECT_TRUE(fake.registered.empty());
                }
                // Needed for the late case, where the buff is still on the hero; in the other case
                // it has already been removed above.
                w.LifeOf(hero).RemoveBuff(1);
                // The next case expects exactly one registered copy.
                fake.registered.clear();
            }
        }

        TEST_F(WeaponDressingTest, IceShieldCastUnderItsBuffShowsAtOnceAndItsEndTakesItOff)
        {
            Game::GameObject& hero = DressedHero({30, 30});
            // The buff is there before the cast, so no later arrival will tell the copy about it.
            // The contact itself has to find it and show the barrier.
            w.LifeOf(hero).AddBuff(1, std::make_unique<Game::Buff>(Actions::FindBuffDefinition(L"ice_shield"), std::vector<std::int32_t>{}));
            {
                Skills::IceShield shield(&context, Skill(), Actions::HashName("IceShield"));
                shield.OnContact(ContactEvent());
                ASSERT_EQ(fake.registered.size(), 1u);
                EXPECT_EQ(AttachmentsOf(hero).GetAttachments().size(), 1u);
                // Destroys the copy while the buff is still on. The barrier must go because its
                // owner ended, not because the buff did.
                fake.registered.clear();
            }
            EXPECT_TRUE(AttachmentsOf(hero).GetAttachments().empty()) << "the copy's end took the barrier off";
        }

        TEST_F(WeaponDressingTest, RighteousFireRingFollowsItsBuffAndTheLookWithoutOne)
        {
            struct Case
            {
                int look;
                std::wstring_view buff;
                bool ring;
            };
            // The look decides both which buff the copy follows and whether it shows a ring: look
            // 1 follows the demon buff and attaches nothing.
            for (const Case& c : {Case{0, L"righteous_fire", true}, Case{1, L"demon_righteous_fire", false}})
            {
                Game::GameObject& hero = DressedHero({30, 30});
                Skills::RighteousFire fire(&context, Skill({{356, c.look}, {216, 50}}), Actions::HashName("RighteousFire"));
                fire.OnContact(ContactEvent());
                ASSERT_EQ(fake.registered.size(), 1u);
                auto* copy = dynamic_cast<Skills::RighteousFire*>(fake.registered[0].get());
                ASSERT_NE(copy, nullptr);
                EXPECT_FLOAT_EQ(copy->waitTime, 3.0f);
                w.LifeOf(hero).AddBuff(1, std::make_unique<Game::Buff>(Actions::FindBuffDefinition(c.buff), std::vector<std::int32_t>{}));
                // Cleared as the buff arrives, before any update. Otherwise the 5 s step below
                // would outlast the 3 s wait and end the copy.
                EXPECT_EQ(copy->waitTime, 0.0f) << "the buff came: no more waiting";
                fake.UpdateRegistered(5.0f);
                ASSERT_EQ(fake.registered.size(), 1u) << "it follows the buff, however long";
                ASSERT_EQ(AttachmentsOf(hero).GetAttachments().size(), c.ring ? 1u : 0u) << c.look;
                if (c.ring)
                {
                    const auto& ring = *AttachmentsOf(hero).GetAttachments()[0];
                    EXPECT_EQ(ring.object->GetPath(), L"Metadata/Effects/Misc84.ao");
                    EXPECT_EQ(ring.boneIndex, -2);
                    // floor((50 x 5 + 500) x 2 / 100) = 15, over 34 cells (380 units).
                    ASSERT_NE(ring.transform, nullptr);
                    // Elements 0, 5 and 10 are the diagonal of a 4 x 4 matrix: the ring is scaled
                    // to about 0.44 along x and y, and its height is left as it is.
                    EXPECT_FLOAT_EQ((*ring.transform)[0], 15.0f / 34.0f);
                    EXPECT_FLOAT_EQ((*ring.transform)[5], 15.0f / 34.0f);
                    EXPECT_FLOAT_EQ((*ring.transform)[10], 1.0f);
                }
                w.LifeOf(hero).RemoveBuff(1);
                // The copy ends in the update after the buff goes, so its pointer must not be used
                // past this point.
                fake.UpdateRegistered(0.1f);
                EXPECT_TRUE(fake.registered.empty());
                EXPECT_TRUE(AttachmentsOf(hero).GetAttachments().empty()) << "the ring left with the copy";
            }
        }
    }
}
