// What a bow shot leaves on the objects around it, on real client components: the trail behind the
// arrow in flight, the arrow on the bow until the release, the arrow stuck in what it hit, the fuse arrow's orbs, which its explosion takes
// back out of the target while other arrows stay, and the sounds of the bow skills.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "animation/animated_object.h"
#include "animation/animated_object_register.h"
#include "animation/animated_object_type.h"
#include "animation/client/bone_group_trail.h"
#include "animation/client/mesh_components.h"
#include "animation/effects/client_components.h"
#include "animation/effects/sound_events.h"
#include "audio/loopback_audio.h"
#include "game/client/client_object_kind.h"
#include "game/client/render.h"
#include "game/components/animated.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "data/monster_type_tables.h"
#include "fixed_mesh_bytes.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "items/equipped_item_appearance.h"
#include "mesh_file_writers.h"
#include "mesh_test_support.h"
#include "platform/device/null_device.h"
#include "renderer/device_resource_manager.h"
#include "resource/manager.h"
#include "skill_world.h"
#include "skills/bow_projectiles.h"
#include "skills/rain_of_arrows.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        // The MiscAnimated rows of the fuse arrow's stuck orb and of a plain arrow.
        constexpr int kOrbRow = 24;
        constexpr int kArrowRow = 23;
        // The rain of arrows' falling arrow.
        constexpr int kRainRow = 55;

        class BowVisualTest : public SkillsFixture
        {
        protected:
            BowVisualTest()
            {
                // The client object library's kind takes the place of the core's, so that targets
                // carry a real "Render"; the core kind's test factory goes with it.
                auto& factories = w.env.factories;
                factories.erase(std::remove_if(factories.begin(), factories.end(), [](const auto& f) { return std::string(f->GetName()) == "Client"; }),
                                factories.end());
                w.env.clientKind.reset();
                clientKind = std::make_unique<Game::RegisterClientObjectKind>();

                // The real client components of animated objects (skeleton, attachments, trails).
                Resource::GetDeviceResourceManager().OnDeviceCreated(device);
                Animation::SetClientComponentInstaller(&Animation::Components::InstallClientComponents);
                animationClientKind = std::make_unique<Animation::RegisterClientAnimatedObjectKind>();
                MeshFiles::Skeleton skeleton;
                skeleton.bones = {{"root", 255, 1, Renderer::Identity()}, {"chest", 2, 255, Renderer::Translation(0, 0, -20)},
                                  {"R_Weapon", 255, 255, Renderer::Translation(10, 0, 0)}};
                meshFiles.Add(L"body.sk", skeleton.Write());
                const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
                const std::wstring skeletonLine = L"ClientAnimationController { skeleton = \"" + meshFiles.Path(L"body.sk") + L"\" }\r\n";
                w.env.AddFile(L"Metadata/Effects/Body.ao", head + AnimationFixtures::ControllerSection(L"Metadata/Effects/Misc.amd") + L"AttachedAnimatedObject { }\r\n");
                w.env.AddFile(L"Metadata/Effects/Body.aoc", head + L"AnimatedRender { }\r\n" + skeletonLine + L"BoneGroups { }\r\nSoundEvents { }\r\n");
                w.env.AddFile(L"Metadata/Effects/Misc" + std::to_wstring(kRainRow) + L".aoc", head + L"AnimatedRender { }\r\nSoundEvents { }\r\n");
                // The bow: one fixed mesh, whose visibility is the arrow lying on it.
                meshFiles.Add(L"bow.fmt", FixedMeshBytes::Write(3, 1, {L"bow.mat"}));
                w.env.AddFile(kBowVisual, head);
                w.env.AddFile(L"Metadata/Effects/Bow.aoc", head + L"AnimatedRender { }\r\nFixedMesh { fixed_mesh = \"" + meshFiles.Path(L"bow.fmt") + L"\" }\r\n");
                for (int row : {kOrbRow, kArrowRow})
                    w.env.AddFile(L"Metadata/Effects/Misc" + std::to_wstring(row) + L".aoc",
                                  head + L"AnimatedRender { }\r\n" + skeletonLine + L"BoneGroups { }\r\nBoneGroupTrail { }\r\n");
            }

            ~BowVisualTest() override
            {
                w.world.registry.DestroyAll();
                animationClientKind.reset();
                Animation::SetClientComponentInstaller(nullptr);
                clientKind.reset();
                // The animated-object types first, then the meshes they held: all gone before the
                // device and the materials.
                for (int pass = 0; pass < 2; ++pass)
                {
                    Resource::Manager::NextGeneration();
                    Resource::Manager::CollectGarbage(0);
                }
                Resource::GetDeviceResourceManager().OnDeviceDestroyed();
            }

            // An enemy (team 2) whose Render takes stuck arrows.
            Game::GameObject& Marked(Utility::Point cell)
            {
                const std::wstring path = L"Metadata/Marked" + std::to_wstring(w.made++);
                w.env.AddType(path, L"Render { }", L"nothing", L"otc");
                Game::GameObject& object = w.Make(path, L"Positioned { blocking = true object_size = 2 }\nStats { }\nLife { }\n"
                                                        L"Animated { animated_object = \"Metadata/Effects/Body.ao\" }\nPathfinding { }\nActor { team = 2 }");
                ActorTest::ActionWorld::SetStat(object, 248, 10);
                ActorTest::ActionWorld::SetLife(object, 10);
                ActorTest::ActionWorld::Revive(object);
                object.GetPositioned().PlaceAtCell(0, cell);
                return object;
            }

            // An archer (the actions' owner) holding the bow of ItemVisualIdentity row 0 in its main hand.
            Game::GameObject& Archer(Utility::Point cell)
            {
                Game::GameObject& archer = Marked(cell);
                context = ActorTest::ContextFor(archer, fake);
                Items::EquippedItemAppearance bow;
                bow.identity = Data::GetItemVisualIdentityRow(0, Data::GetItemVisualIdentityTable());
                bow.position = 0;
                archer.GetComponent<Game::Components::Render>("Render")->Dressing().OnEquipped(bow);
                return archer;
            }

            // A projectile object showing the MiscAnimated row's arrow.
            Game::GameObject& ArrowAt(Utility::Point cell, int row)
            {
                Game::GameObject& arrow = w.Make(L"Metadata/Arrow" + std::to_wstring(w.made++), L"Positioned { }\nAnimated { }");
                arrow.GetPositioned().PlaceAtCell(0, cell);
                arrow.GetComponent<Game::Components::Animated>("Animated")->SetAnimatedObject(Animation::GetMiscAnimatedObjectType(row), false);
                return arrow;
            }

            static Animation::AnimatedObject* Shown(Game::GameObject& object)
            {
                return object.GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject();
            }

            // The rows of the arrows stuck in the object, oldest first.
            static std::vector<int> StuckRows(Game::GameObject& object)
            {
                std::vector<int> rows;
                for (const auto& stuck : object.GetComponent<Game::Components::Render>("Render")->BuffVisuals().Arrows())
                    rows.push_back(std::stoi(stuck.object->GetPath().substr(std::wstring(L"Metadata/Effects/Misc").size())));
                return rows;
            }

            // The arrow ends its flight in the target: the hit record names it.
            static void EndFlight(Actions::ProjectileAction& action, Game::GameObject& arrow, Game::GameObject* target, bool flag)
            {
                action.projectile = &arrow;
                action.hitObjectId = target != nullptr ? target->GetId() : 0;
                action.OnFlightEnded(flag);
                action.projectile = nullptr;
            }

            // The sounds playing at the object's "SoundEvents".
            int Heard(Animation::AnimatedObject& object) const
            {
                const auto* sounds = object.GetComponent<Animation::Components::SoundEvents>();
                int count = 0;
                for (std::uint32_t i = 0; sounds != nullptr && i < audio->System().PoolSize(); ++i)
                    count += audio->System().SourcePosition(i) == &sounds->Position() ? 1 : 0;
                return count;
            }

            template <typename T>
            std::unique_ptr<T> Make(const char* id, std::vector<std::pair<int, int>> stats = {})
            {
                return std::make_unique<T>(&context, Skill(std::move(stats)), Actions::HashName(id));
            }

            MeshTests::Materials materials;
            Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
            MeshTests::Files meshFiles;
            std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
            std::unique_ptr<Animation::RegisterClientAnimatedObjectKind> animationClientKind;
            // Made by the tests that listen, before the objects whose sounds they hear.
            std::unique_ptr<Fixtures::LoopbackAudio> audio;
        };

        // Only a bow's arrow, at the end of a flight that stops (false flag), stays in what it hit.
        TEST_F(BowVisualTest, ABowsArrowSticksInWhatItHitWhenTheFlightStops)
        {
            struct Case
            {
                const char* name;
                std::int32_t mainHand;
                bool flag;
                bool sticks;
            };
            Hero({10, 50});
            int y = 40;
            for (const Case& c : {Case{"bow, stopped", 14, false, true}, Case{"bow, flying on", 14, true, false}, Case{"wand, stopped", 9, false, false}})
            {
                Game::GameObject& enemy = Marked({30, y += 5});
                fake.weapons = {c.mainHand, 38};
                auto shot = Make<Skills::RangedAttack>("Melee");
                Game::GameObject& arrow = ArrowAt({29, 50}, kArrowRow);
                Animation::AnimatedObject* shown = Shown(arrow);
                const std::uint32_t arrowId = arrow.GetId();
                EndFlight(*shot, arrow, &enemy, c.flag);
                const auto& stuck = enemy.GetComponent<Game::Components::Render>("Render")->BuffVisuals().Arrows();
                ASSERT_EQ(stuck.size(), c.sticks ? 1u : 0u) << c.name;
                const Game::GameObject* left = w.world.registry.FindEntity(arrowId);
                if (c.sticks)
                {
                    EXPECT_EQ(stuck[0].object.get(), shown) << "the arrow's own animated object moves to the target";
                    EXPECT_TRUE(left == nullptr || left->IsBeingDestroyed()) << "the emptied projectile object ends";
                }
                else
                {
                    ASSERT_NE(left, nullptr) << c.name;
                    EXPECT_EQ(Shown(arrow), shown) << c.name;
                }
            }
        }

        // A flight ends inside the registry's walk (the projectile's movement ends it). The arrow's
        // type is serialised, so the arrow took a random id, the kind the server's objects have:
        // emptied, it still goes once the walk is over.
        TEST_F(BowVisualTest, AnArrowStuckInsideTheWalkGoesOnceTheWalkIsOver)
        {
            Hero({10, 50});
            Game::GameObject& enemy = Marked({30, 50});
            fake.weapons = {14, 38};
            auto shot = Make<Skills::RangedAttack>("Melee");
            Game::GameObject& arrow = ArrowAt({29, 50}, kArrowRow);
            const std::uint32_t arrowId = arrow.GetId();
            ASSERT_FALSE(arrow.IsClientObject());
            {
                Game::ObjectRegistry::ScopedLock walk(w.world.registry);
                EndFlight(*shot, arrow, &enemy, false);
            }
            ASSERT_EQ(enemy.GetComponent<Game::Components::Render>("Render")->BuffVisuals().Arrows().size(), 1u);
            w.world.registry.ProcessPendingSleeps();
            w.world.DeleteCondemnedClientObjects();
            EXPECT_EQ(w.world.registry.FindEntity(arrowId), nullptr);
        }

        // "arrow_appear" lays the arrow on the bow and "contact" takes it off; other events, and an
        // archer whose main hand is not a bow, leave it as it is.
        TEST_F(BowVisualTest, TheArrowLiesOnTheBowFromItsAppearanceToTheRelease)
        {
            Game::GameObject& archer = Archer({10, 50});
            Marked({30, 50});
            auto* bow = archer.GetComponent<Game::Components::Render>("Render")->GetAttachmentSlot(0);
            ASSERT_NE(bow, nullptr);
            auto* mesh = bow->GetComponent<Animation::Components::FixedMesh>();
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->Visible().size(), 1u);
            const auto event = [](const char* name) {
                Animation::MetadataEvent e;
                e.name = name;
                e.id = Animation::HashEventName(name);
                return e;
            };
            for (const std::int32_t mainHand : {14, 9})
            {
                fake.weapons = {mainHand, 38};
                auto shot = Make<Skills::RangedAttack>("Melee");
                shot->targetPosition = {30, 50};
                mesh->SetVisible(false);
                shot->HandleAnimationEvent(event("arrow_appear"));
                EXPECT_EQ(mesh->Visible()[0], mainHand == 14) << mainHand;
                shot->HandleAnimationEvent(event("footstep"));
                EXPECT_EQ(mesh->Visible()[0], mainHand == 14) << mainHand;
                mesh->SetVisible(true);
                shot->HandleAnimationEvent(ContactEvent());
                EXPECT_EQ(mesh->Visible()[0], mainHand != 14) << mainHand;
                EXPECT_FALSE(fake.registered.empty()) << "the contact launched the shot";
                for (auto& held : fake.registered)
                    held->registered = 0;
                fake.registered.clear();
            }
        }

        // The trail runs from the start of the flight to its end, and only behind a bow's arrow.
        TEST_F(BowVisualTest, ABowsArrowTrailsWhileItFlies)
        {
            Hero({10, 50});
            for (const std::int32_t mainHand : {14, 9})
            {
                fake.weapons = {mainHand, 38};
                auto shot = Make<Skills::RangedAttack>("Melee");
                Game::GameObject& arrow = ArrowAt({12, 50}, kArrowRow);
                const auto* trail = Shown(arrow)->GetComponent<Animation::Components::BoneGroupTrail>();
                ASSERT_NE(trail, nullptr);
                shot->projectile = &arrow;
                shot->MoveProjectile({60, 50}, 0, 1.0f, 0);
                EXPECT_EQ(trail->Emitting(), mainHand == 14) << mainHand;
                shot->OnFlightEnded(true);
                EXPECT_FALSE(trail->Emitting()) << mainHand;
                // Its movement asks the action about hits: the arrow goes first.
                shot->projectile = nullptr;
                w.world.registry.Destroy(arrow);
            }
        }

        // The fuse's explosion, at its host's death or when the orb is cleaned up, takes the orbs
        // stuck in the host out of its Render; the arrows of other shots stay.
        TEST_F(BowVisualTest, TheFuseTakesOnlyItsOwnOrbsOutOfTheTarget)
        {
            Hero({10, 50});
            Game::GameObject& enemy = Marked({30, 50});
            auto* life = enemy.GetComponent<Game::Components::Life>("Life");
            fake.weapons = {14, 38};
            auto shot = Make<Skills::RangedAttack>("Melee");
            EndFlight(*shot, ArrowAt({29, 50}, kArrowRow), &enemy, false);

            for (const bool dies : {true, false})
            {
                auto fuse = Make<Skills::FuseArrow>("FuseArrow", {{216, 10}});
                Game::GameObject& arrow = ArrowAt({29, 50}, kOrbRow);
                fuse->projectile = &arrow;
                fuse->OnProjectileHit(&enemy, false);
                fuse->projectile = nullptr;
                ASSERT_EQ(fake.registered.size(), 1u);
                auto* orb = dynamic_cast<Skills::FuseArrow*>(fake.registered[0].get());
                ASSERT_NE(orb, nullptr);
                EndFlight(*fuse, arrow, &enemy, false);
                ASSERT_EQ(StuckRows(enemy), (std::vector<int>{kArrowRow, kOrbRow})) << dies;

                const std::size_t effectsBefore = Effects().size();
                if (dies)
                    orb->OnDeath(*life, 0);
                else
                    fake.UpdateRegistered(Skills::FuseArrow::kCleanUpSeconds + 0.01f);
                EXPECT_EQ(StuckRows(enemy), (std::vector<int>{kArrowRow})) << dies;
                EXPECT_EQ(Effects().size(), effectsBefore + (dies ? 1u : 0u)) << "only a death explodes";
                fake.UpdateRegistered(0.0f);
                EXPECT_TRUE(fake.registered.empty());
            }
        }

        // A ranged Puncture's hit plays the rupturing impact on the target it hit; a rain of arrows
        // plays its sound on its first arrow only.
        TEST_F(BowVisualTest, TheBowSkillsSoundsPlayWhereTheyLand)
        {
            if (!Fixtures::LoopbackAudio::Available())
                GTEST_SKIP() << "OpenAL Soft's loopback device is not available";
            audio = std::make_unique<Fixtures::LoopbackAudio>();
            Hero({10, 50});
            Game::GameObject& enemy = Marked({30, 50});
            Game::GameObject& bystander = Marked({30, 60});
            fake.weapons = {14, 38};
            auto shot = Make<Skills::RangedPuncture>("Melee");
            shot->projectile = &ArrowAt({29, 50}, kArrowRow);
            shot->OnProjectileHit(&enemy, false);
            shot->projectile = nullptr;
            EXPECT_EQ(Heard(*Shown(enemy)), 1);
            EXPECT_EQ(Heard(*Shown(bystander)), 0);
            EXPECT_EQ(fake.released.size(), 1u);

            Skills::RainOfArrows cast(&context, Skill({{701, 1}}), Actions::HashName("RainOfArrows"));
            cast.targetPosition = {100, 60};
            cast.OnVolleyContact(ContactEvent());
            for (int frame = 0; frame < 250 && !fake.registered.empty(); ++frame)
                fake.UpdateRegistered(0.02f);
            const std::vector<Effect> arrows = Effects();
            ASSERT_EQ(arrows.size(), 26u);
            std::vector<int> heard;
            for (const Effect& arrow : arrows)
                heard.push_back(Heard(*Shown(*arrow.object)));
            std::vector<int> expected(26, 0);
            expected[0] = 1;
            EXPECT_EQ(heard, expected);
        }
    }
}
