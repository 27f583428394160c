// What the shields, the frost wall and the zombie boss put on a caster the client draws: the fire
// shield that spins while its buff lasts and ends with its explosion, the lightning shield's counted
// effect pack, the pack every ice segment wears, and the boss's drawn sword.

#include <gtest/gtest.h>

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/mesh/animated_skeleton.h"
#include "animation/client/client_animation_controller.h"
#include "animation/client/mesh_components.h"
#include "drawn_caster.h"
#include "game/components/buff.h"
#include "game/components/life.h"
#include "skills/buff_effects.h"
#include "skills/monster_effects.h"
#include "skills/skill_effects.h"
#include "skills/timed_effects.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        // Adds shorthands for the caster's buffs, attachments and current shield animation. A cast
        // registers a copy of itself with the fake actor, and it is this copy, not the local cast
        // object, that the tests follow through updates and buff changes.
        class DrawnCasterTest : public DrawnCasterFixture
        {
        protected:
            // The key identifies this one buff and is what RemoveBuff takes later, so a test can
            // hold two buffs and remove either. The buff carries no values.
            void Give(Game::GameObject& object, std::uint32_t key, std::wstring_view id)
            {
                w.LifeOf(object).AddBuff(key, std::make_unique<Game::Buff>(Actions::FindBuffDefinition(id), std::vector<std::int32_t>{}));
            }
            static Animation::Components::AttachedAnimatedObject& AttachmentsOf(Game::GameObject& object)
            {
                // Dereferences without a check, so it is only for heroes from DrawnHero, whose
                // animated object declares AttachedAnimatedObject.
                return *ShownOf(object).GetComponent<Animation::Components::AttachedAnimatedObject>();
            }
            // Gives the name of the shield animation now playing, or an empty string for any other
            // animation or none.
            static std::string Playing(Animation::AnimatedObject& object)
            {
                const auto& controller = *object.GetComponent<Animation::Components::AnimationController>();
                // The test for a current index of 0 or more keeps an idle controller from matching
                // a name that was not found, should both be negative.
                for (const char* name : {"spinsheild", "spinner_spinsheildexplode"})
                    if (controller.GetCurrentAnimation() >= 0 && controller.FindAnimation(name) == controller.GetCurrentAnimation())
                        return name;
                return {};
            }
            // Gives null unless exactly one action is registered and it is a FireShield, so a null
            // check on the result also checks the count. The fake keeps ownership.
            Skills::FireShield* FireShieldCopy()
            {
                return fake.registered.size() == 1 ? dynamic_cast<Skills::FireShield*>(fake.registered[0].get()) : nullptr;
            }
        };

        // Stat 356 picks the look, 0 for row 69 and 1 for row 117, and the delay decides whether
        // anything shows. A buff after 2.9 s is inside the wait of 3 s and shows the shield; one
        // after 3.1 s finds the copy already gone.
        TEST_F(DrawnCasterTest, FireShieldShowsABuffThatComesWithinThreeSeconds)
        {
            Game::GameObject& hero = DrawnHero({40, 40});
            struct Case
            {
                int look;
                float arrivesAfter;
                int shownRow; // 0: nothing shown, the copy is gone
            };
            for (const Case c : {Case{0, 2.9f, 69}, Case{1, 0.5f, 117}, Case{0, 3.1f, 0}})
            {
                Skills::FireShield cast(&context, Skill({{356, c.look}}), Actions::HashName("FireShield"));
                EXPECT_EQ(cast.GetAnimationType(), 17);
                // The hero and the world are shared by the three cases, so earlier cast flashes
                // may remain and only the increase of one is checked.
                const std::size_t before = Effects().size();
                cast.OnContact(ContactEvent());
                ASSERT_EQ(Effects().size(), before + 1);
                EXPECT_EQ(Effects().back().row, 79);
                EXPECT_EQ(Effects().back().cell, (Utility::Point{40, 40})) << "the cast flash is at the caster";
                Skills::FireShield* copy = FireShieldCopy();
                ASSERT_NE(copy, nullptr);
                EXPECT_FLOAT_EQ(copy->waitTime, 3.0f);
                EXPECT_EQ(copy->GetShield(), nullptr);

                // The wait runs out in this single update when the delay exceeds 3 s. The copy is
                // destroyed then, so the pointer taken above must not be used in the branch where
                // nothing is shown.
                fake.UpdateRegistered(c.arrivesAfter);
                Give(hero, 1, L"fire_shield");
                if (c.shownRow == 0)
                {
                    EXPECT_TRUE(fake.registered.empty()) << "the copy stopped waiting at 3 s";
                    EXPECT_TRUE(AttachmentsOf(hero).GetAttachments().empty());
                }
                else
                {
                    // No update runs between the buff's arrival and this check: adding the buff is
                    // itself what makes the copy show its shield.
                    ASSERT_NE(copy->GetShield(), nullptr);
                    EXPECT_EQ(copy->GetShield()->GetPath(), L"Metadata/Effects/Misc" + std::to_wstring(c.shownRow) + L".ao");
                    EXPECT_EQ(Playing(*copy->GetShield()), "spinsheild");
                    ASSERT_EQ(AttachmentsOf(hero).GetAttachments().size(), 1u);
                    EXPECT_EQ(AttachmentsOf(hero).GetAttachments()[0]->boneIndex, -2) << "around the caster, not on a bone";
                    // The buff's arrival ends the wait, so the remaining time drops to 0 instead
                    // of continuing down from 0.1 or 2.5.
                    EXPECT_EQ(copy->waitTime, 0.0f);
                    // Five seconds is more than the whole wait, which shows that the limit no
                    // longer applies once the buff is there.
                    fake.UpdateRegistered(5.0f);
                    EXPECT_EQ(FireShieldCopy(), copy) << "the copy lives as long as the buff";
                }
                // The copy's end takes the shield off at once.
                fake.registered.clear();
                EXPECT_TRUE(AttachmentsOf(hero).GetAttachments().empty());
                // Without this the next cast would find the buff already present and show its
                // shield at once. The copy is gone by now, so the removal starts no explosion.
                w.LifeOf(hero).RemoveBuff(1);
            }
        }

        // Follows one shield to its end: the buff's removal starts the explosion and releases the
        // results at once, but the copy stays registered and the shield attached until that
        // animation has finished.
        TEST_F(DrawnCasterTest, FireShieldEndsAfterItsExplosionAndReleasesTheResultsOnce)
        {
            Game::GameObject& hero = DrawnHero({40, 40});
            Give(hero, 1, L"fire_shield");
            Skills::FireShield cast(&context, Skill(), Actions::HashName("FireShield"));
            cast.sequence = 12;
            cast.OnContact(ContactEvent());
            Skills::FireShield* copy = FireShieldCopy();
            ASSERT_NE(copy, nullptr);
            ASSERT_NE(copy->GetShield(), nullptr) << "a buff already there shows at once";
            EXPECT_EQ(copy->waitTime, 0.0f);
            // Shares ownership of the shield, so its pointer can still be looked up among the
            // attachments after the copy has been destroyed.
            const std::shared_ptr<Animation::AnimatedObject> shield = copy->GetShield();

            // Another buff going changes nothing.
            Give(hero, 2, L"ice_shield");
            // The buff removed here has another definition and another key, so the copy must tell
            // its own buff's end from any other.
            w.LifeOf(hero).RemoveBuff(2);
            EXPECT_EQ(Playing(*shield), "spinsheild");
            EXPECT_TRUE(fake.released.empty());

            w.LifeOf(hero).RemoveBuff(1);
            EXPECT_EQ(Playing(*shield), "spinner_spinsheildexplode");
            // The release comes with the buff's removal, before any update, and does not wait for
            // the explosion to end.
            EXPECT_EQ(fake.released.size(), 1u);
            fake.UpdateRegistered(0.5f);
            ASSERT_EQ(FireShieldCopy(), copy) << "the explosion is still playing";
            EXPECT_TRUE(AttachmentsOf(hero).IsAttached(shield.get()));

            // The shield's animation is moved on by hand. The copy only notices at its next update
            // that the explosion is over, so even 0.01 s is enough to end it.
            shield->Update(1.1f);
            fake.UpdateRegistered(0.01f);
            EXPECT_TRUE(fake.registered.empty());
            EXPECT_FALSE(AttachmentsOf(hero).IsAttached(shield.get()));
            EXPECT_EQ(fake.released.size(), 1u) << "released once";
        }

        TEST_F(DrawnCasterTest, FireShieldThatCouldNotShowEndsWithItsBuff)
        {
            // This hero's animated object takes no attachments: the shield is skipped, and with no
            // explosion to wait for the copy ends at the update after its buff goes.
            Game::GameObject& hero = Hero({40, 40});
            Skills::FireShield cast(&context, Skill(), Actions::HashName("FireShield"));
            cast.OnContact(ContactEvent());
            Skills::FireShield* copy = FireShieldCopy();
            ASSERT_NE(copy, nullptr);
            Give(hero, 1, L"fire_shield");
            EXPECT_EQ(copy->GetShield(), nullptr);
            // The buff came within the wait, so 5 s does not end the copy although it has no
            // shield to show.
            fake.UpdateRegistered(5.0f);
            ASSERT_EQ(FireShieldCopy(), copy) << "the buff lasts";
            w.LifeOf(hero).RemoveBuff(1);
            // The release does not depend on a shield having been shown; only the explosion is
            // missing here.
            EXPECT_EQ(fake.released.size(), 1u);
            fake.UpdateRegistered(0.01f);
            EXPECT_TRUE(fake.registered.empty());
        }

        // The pack is counted, not switched on and off: each registered copy adds one use when
        // cast, before any buff exists, and takes one away when it goes. The count therefore runs
        // 2, 1, 0.
        TEST_F(DrawnCasterTest, TwoLightningShieldsAddThePackTwiceAndItStaysUntilBothGo)
        {
            Game::GameObject& hero = DrawnHero({40, 40});
            const std::wstring pack = Skills::LightningShield::kEffectPack;
            for (int n = 0; n < 2; ++n)
            {
                Skills::LightningShield cast(&context, Skill(), Actions::HashName("LightningShield"));
                EXPECT_EQ(cast.GetAnimationType(), 17);
                cast.OnContact(ContactEvent());
                // The local cast goes out of scope at the end of each pass. Had it added a use of
                // its own, the count below would not match the number of copies.
                EXPECT_FALSE(cast.PackAdded()) << "the cast itself adds nothing";
            }
            ASSERT_EQ(fake.registered.size(), 2u);
            EXPECT_EQ(PackUses(ShownOf(hero), pack), 2);

            // The copies go one at a time: first by hand, then the other at its buff's end.
            std::unique_ptr<Actions::Action> first = std::move(fake.registered.front());
            // Moving the action out left a null pointer in the list; it is erased at once so that
            // the later updates do not reach it.
            fake.registered.erase(fake.registered.begin());
            // Clears the registration mark because the action was taken out of the fake's list by
            // hand, then the reset runs its destructor and drops one use.
            first->registered = 0;
            first.reset();
            EXPECT_EQ(PackUses(ShownOf(hero), pack), 1);
            // Reports the hero to the remaining copy, whose next update must release it once. This
            // shows that the shield's own update work does not replace the base's.
            fake.Report(hero.GetId());
            fake.UpdateRegistered(0.1f);
            EXPECT_EQ(fake.released.size(), 1u) << "the base's per-object release still runs";
            Give(hero, 1, L"lightning_shield");
            // The buff is given and removed without an update in between; the copy still learns of
            // the removal and ends at the next update.
            w.LifeOf(hero).RemoveBuff(1);
            fake.UpdateRegistered(0.1f);
            EXPECT_TRUE(fake.registered.empty());
            EXPECT_EQ(PackUses(ShownOf(hero), pack), 0);
        }

        // A record of kind 1 leaving the caster's inventories takes the pack with the shown object:
        // that copy leaves the count alone when it goes; other kinds change nothing.
        TEST_F(DrawnCasterTest, ALightningShieldLeavesThePackToARemovedRecordOfKindOne)
        {
            Game::GameObject& hero = DrawnHero({40, 40});
            const std::wstring pack = Skills::LightningShield::kEffectPack;
            for (int n = 0; n < 2; ++n)
            {
                Skills::LightningShield cast(&context, Skill(), Actions::HashName("LightningShield"));
                cast.OnContact(ContactEvent());
            }
            ASSERT_EQ(fake.registered.size(), 2u);
            // One listener for each copy, since the local casts must not leave any behind.
            ASSERT_EQ(fake.recordListeners.size(), 2u) << "each copy hears the caster's inventories";
            auto* first = dynamic_cast<Skills::LightningShield*>(fake.registered[0].get());
            ASSERT_NE(first, nullptr);
            for (Actions::InventoryRecordListener* listener : fake.recordListeners)
                listener->OnInventoryRecordRemoved(2);
            // Both listeners have just heard of kind 2, and the first copy still counts its pack
            // as added.
            EXPECT_TRUE(first->PackAdded());
            // Only the first copy is told of kind 1. The test relies on the listeners being in the
            // same order as the registered copies.
            fake.recordListeners[0]->OnInventoryRecordRemoved(1);
            EXPECT_FALSE(first->PackAdded());
            fake.registered.front()->registered = 0;
            // Erasing destroys the copy. It no longer regards the pack as its own, so the count
            // stays at 2, but it does withdraw its listener.
            fake.registered.erase(fake.registered.begin());
            EXPECT_EQ(PackUses(ShownOf(hero), pack), 2) << "left alone by the copy that was told";
            EXPECT_EQ(fake.recordListeners.size(), 1u);
            fake.registered.front()->registered = 0;
            fake.registered.clear();
            // The second copy was never told of kind 1, so it takes its own use off: 2 becomes 1.
            // The use left over is the one the first copy gave up.
            EXPECT_EQ(PackUses(ShownOf(hero), pack), 1);
            EXPECT_TRUE(fake.recordListeners.empty());
        }

        // Without Render there is no shown object to put the pack on, so PackAdded stays false.
        // The copy must still register and watch, or it would not end when the buff does.
        TEST_F(DrawnCasterTest, LightningShieldOnACasterWithoutRenderStillWatchesItsBuff)
        {
            Game::GameObject& hero = Hero({40, 40});
            Skills::LightningShield cast(&context, Skill(), Actions::HashName("LightningShield"));
            cast.OnContact(ContactEvent());
            ASSERT_EQ(fake.registered.size(), 1u);
            auto* copy = dynamic_cast<Skills::LightningShield*>(fake.registered[0].get());
            ASSERT_NE(copy, nullptr);
            EXPECT_FALSE(copy->PackAdded());
            EXPECT_TRUE(copy->watching);
            Give(hero, 1, L"lightning_shield");
            w.LifeOf(hero).RemoveBuff(1);
            fake.UpdateRegistered(0.1f);
            EXPECT_TRUE(fake.registered.empty());
        }

        // The contact starts one segment for each half of the wall, and each later adds its
        // neighbour, so the number of registered actions goes from 2 to 4. Each segment is an
        // action of its own, and each must add the pack once to the object it made.
        TEST_F(DrawnCasterTest, EveryFrostWallSegmentWearsTheFrostPack)
        {
            DrawnHero({50, 50});
            // Two segments a half, 0.1 s apart.
            Skills::FrostWall wall(&context, Skill({{367, 5000}, {517, 100}, {518, 14}}), Actions::HashName("FrostWall"));
            EXPECT_EQ(wall.GetAnimationType(), 22);
            wall.targetPosition = {53, 50};
            wall.HandleAnimationEvent(ContactEvent());
            ASSERT_EQ(fake.registered.size(), 2u);
            // Twenty steps of 0.01 s make 0.2 s, past the gap of 0.1 s after which the second
            // segment of each half appears.
            for (int frame = 0; frame < 20; ++frame)
                fake.UpdateRegistered(0.01f);
            ASSERT_EQ(fake.registered.size(), 4u);
            for (const auto& action : fake.registered)
            {
                auto* segment = dynamic_cast<Skills::FrostWall*>(action.get());
                ASSERT_NE(segment, nullptr) << "the next segment is the client's class too";
                ASSERT_NE(segment->GetSegment(), nullptr);
                Animation::AnimatedObject* shown = Skills::AnimatedObjectOf(*segment->GetSegment());
                ASSERT_NE(shown, nullptr);
                // Exactly one use: 0 would mean that a segment was made without the pack, 2 that
                // it was added twice.
                EXPECT_EQ(PackUses(*shown, Skills::FrostWall::kEffectPack), 1);
            }
        }

        // Start alone changes nothing. The contact event attaches the sword and hides the body's
        // own sword part, and the end of the animation changes the stance and ends the action.
        TEST_F(DrawnCasterTest, ZombieBossDrawsItsSwordIntoItsWeaponBone)
        {
            Game::GameObject& boss = DrawnHero({40, 40});
            Skills::ZombieBossExtract extract(&context, Skill(), Actions::HashName("ZombieBossExtract"));
            extract.Start();
            EXPECT_TRUE(AttachmentsOf(boss).GetAttachments().empty());
            extract.HandleAnimationEvent(ContactEvent());

            const auto& attachments = AttachmentsOf(boss).GetAttachments();
            ASSERT_EQ(attachments.size(), 1u);
            const auto* controller = ShownOf(boss).GetComponent<Animation::Components::ClientAnimationController>();
            ASSERT_NE(controller, nullptr);
            // The expected index is looked up by bone name in the skeleton the boss really uses,
            // so the test does not depend on the order of the bones.
            EXPECT_EQ(attachments[0]->boneIndex, Animation::GetBoneIndex(*controller->GetType().GetSkeleton(), "R_Weapon"));
            EXPECT_EQ(attachments[0]->object->GetPath(), L"Art/Models/ITEMS/Weapons/OneHandWeapons/OneHandSwords/OneHandSwordZombie.ao");
            const auto* skins = ShownOf(boss).GetComponent<Animation::Components::SkinMesh>();
            ASSERT_NE(skins, nullptr);
            ASSERT_EQ(skins->Instances().size(), 1u);
            // The flags are in the skin's segment order, the body first and kSwordSegment second,
            // so the drawn sword is not seen twice.
            EXPECT_EQ(skins->Instances()[0].VisibleSegments(), (std::vector<bool>{true, false})) << "only the sword part of the body goes";

            extract.OnAnimationComplete();
            EXPECT_EQ(fake.stance, L"WithSword");
            // The action ends once, at the animation's completion; the contact event must not have
            // ended it already.
            EXPECT_EQ(fake.ends, 1);
        }

        // This hero has no Render component, so there is nothing to attach a sword to or hide a
        // segment on. The contact must pass quietly, and the stance and the single end must come
        // as they do for a drawn boss.
        TEST_F(DrawnCasterTest, ZombieBossThatTheClientCannotDrawStillFinishesItsDraw)
        {
            Hero({40, 40});
            Skills::ZombieBossExtract plain(&context, Skill(), Actions::HashName("ZombieBossExtract"));
            EXPECT_NO_THROW(plain.HandleAnimationEvent(ContactEvent()));
            plain.OnAnimationComplete();
            EXPECT_EQ(fake.stance, L"WithSword");
            EXPECT_EQ(fake.ends, 1);
        }
    }
}
