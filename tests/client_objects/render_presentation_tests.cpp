/*
 * Checks what the Render component shows and plays for an object: the spot light of rare monsters,
 * the label of area transitions, the level-up effect with its sound, and the turning of the drawn
 * facing. Tests write small type files into the world, make an object from them, set its state and
 * then call Initialise or run a frame, because Render takes the light and the label from the state
 * it finds at that moment. The sound checks run on a loopback device and ask which sources play at
 * a given position. A last test levels up on data without the effect and the sounds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/effects/sound_events.h"
#include "audio/client_sounds.h"
#include "game/components/animated.h"
#include "game/components/player.h"
#include "game/components/portal.h"
#include "presentation_support.h"
#include "utility/text.h"
#include "renderer/light_kinds.h"
#include "renderer/scene.h"
#include "world/components/magic_properties.h"

namespace
{
    // Adds a level-up effect and an object able to carry it to the presentation world. The counter
    // made is used for type paths, so types made in a loop do not share a path.
    class RenderPresentationTest : public ::testing::Test
    {
    protected:
        RenderPresentationTest()
        {
            w.env.AddFile(L"Metadata/Flash.amd", AnimationFixtures::MetadataText({{"flash", 500}}));
            w.env.AddFile(L"Metadata/Effects/LevelUp.ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Flash.amd"));
            w.env.AddFile(L"Metadata/Effects/LevelUp.aoc", L"version 2\r\nextends \"nothing\"\r\n");
            w.env.AddFile(L"Metadata/Leveller.ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Hero.amd") +
                                                     L"AttachedAnimatedObject { }\r\n");
            // SoundEvents sits in the client file of the animated object. The level-up test takes
            // the sound position from this component, so without it there would be nothing to ask
            // the sources about.
            w.env.AddFile(L"Metadata/Leveller.aoc", L"version 2\r\nextends \"nothing\"\r\nSoundEvents { }\r\n");
        }

        // A monster-like object with a magic-properties rarity and the life given.
        Game::GameObject& MakeLit(int rarity, std::int32_t life, const std::wstring& renderParameters = L"has_light = true r = 0.25 g = 0.5 b = 0.75")
        {
            // The path is new on each call, so types with different Render parameters can exist
            // side by side in one test.
            const std::wstring path = L"Metadata/Lit" + std::to_wstring(made++);
            Game::GameObject& object = w.MakeClient(path, L"Positioned { }\nStats { }\nLife { }\nAnimated { }\nObjectMagicProperties { }",
                                                    L"Render { " + renderParameters + L" }");
            // The server's mods record: rarity, not identified, no implicit mods.
            GameTest::StreamPair pair;
            GameTest::Bytes b;
            // Written in the order ReadState takes them: rarity 2 gives the six bytes 02 00 00 00
            // 00 00.
            b.u8(static_cast<std::uint8_t>(rarity)).u32(0).u8(0);
            pair.Feed(b.data);
            object.GetComponent<Game::Components::ObjectMagicProperties>("ObjectMagicProperties")->ReadState(*pair.stream);
            ActorTest::World::SetStat(object, 248, 100);
            // Must come before Initialise below: a life of 0 is how a case makes an object that is
            // already dead when Render decides about the light.
            ActorTest::World::SetLife(object, life);
            object.GetPositioned().PlaceAtCell(0, {20, 20});
            object.GetPositioned().SetExplicitHeight(-50.0f, 0);
            // The components meet the server's state as a new object would.
            ClientObjectsTest::World::RenderOf(object).Initialise();
            return object;
        }

        ClientObjectsTest::PresentationWorld w;
        int made = 0;
    };

    // Covers the light's whole life: whether it is made, where it stands, how a frame moves it,
    // and how it enters and leaves a scene.
    TEST_F(RenderPresentationTest, RareMonstersCarryASpotLightUntilTheyDie)
    {
        struct Case
        {
            int rarity;
            std::int32_t life;
            bool lit;
        };
        // Rarities 2 and 3 are lit and 0 and 1 are not. The last case has a lit rarity but no
        // life, so death outweighs rarity.
        for (const Case c : {Case{2, 100, true}, Case{3, 100, true}, Case{1, 100, false}, Case{0, 100, false}, Case{2, 0, false}})
        {
            Game::GameObject& object = MakeLit(c.rarity, c.life);
            EXPECT_EQ(ClientObjectsTest::World::RenderOf(object).GetLight() != nullptr, c.lit) << c.rarity << " " << c.life;
        }
        // Without "has_light" a rare monster is not lit.
        EXPECT_EQ(ClientObjectsTest::World::RenderOf(MakeLit(2, 100, L"")).GetLight(), nullptr);

        Game::GameObject& rare = MakeLit(2, 100);
        Game::Components::Render& render = ClientObjectsTest::World::RenderOf(rare);
        Renderer::SpotLight* light = render.GetLight();
        ASSERT_NE(light, nullptr);
        const Utility::FloatPoint at = rare.GetPositioned().GetWorldPoint();
        // Above the object, pointing down, in the type's colour (a type without a monster row).
        EXPECT_FLOAT_EQ(light->position[0], at.x);
        EXPECT_FLOAT_EQ(light->position[1], at.y);
        // The light is 400 units above the drawn height, and up is negative. No frame has run yet,
        // so the explicit height of -50 does not show here: the value is -400, not -450.
        EXPECT_FLOAT_EQ(light->position[2], -400.0f);
        EXPECT_FLOAT_EQ(light->range, 600.0f);
        EXPECT_FLOAT_EQ(light->colourData.value[0], 0.25f);
        EXPECT_FLOAT_EQ(light->colourData.value[2], 0.75f);
        // The cone is stored as the cosine of an angle in the fourth component: pi/8 is 22.5
        // degrees, about 0.924. After a frame it is pi/9, 20 degrees, about 0.940.
        EXPECT_FLOAT_EQ(light->positionData.value[3], std::cos(std::numbers::pi_v<float> / 8.0f));
        // Each frame it follows the drawn height, with the frame's cone.
        render.UpdateFrame(1.0f);
        // Compared with renderHeight and not with a fixed number, since the frame has by now set
        // the drawn height.
        EXPECT_FLOAT_EQ(light->position[2], render.renderHeight - 400.0f);
        EXPECT_FLOAT_EQ(light->positionData.value[3], std::cos(std::numbers::pi_v<float> / 9.0f));
        EXPECT_FLOAT_EQ(light->directionData.value[3], std::cos(std::numbers::pi_v<float> / 6.0f));

        // It joins the scene with the object, leaves with it, and goes at death.
        Renderer::Scene scene;
        // Attaching and detaching are tried once with the light alive. The second attach puts it
        // back, so that the death below happens while the light is in a scene.
        render.AttachToScene(nullptr, &scene, nullptr);
        EXPECT_EQ(scene.Lights().count(light), 1u);
        render.DetachFromScene();
        EXPECT_TRUE(scene.Lights().empty());
        render.AttachToScene(nullptr, &scene, nullptr);
        ActorTest::World::LifeOf(rare).Die(0, false);
        // Death makes the component give up its light, so the local pointer is not used from here
        // on. The checks ask the component and the scene instead.
        EXPECT_EQ(render.GetLight(), nullptr);
        EXPECT_TRUE(scene.Lights().empty());
        // The scene is a local and ends with this test, while the object lives on in the world, so
        // the object must leave it first. Detaching has to work even though the light is already
        // gone.
        render.DetachFromScene();
    }

    // The difficulty goes in front of the area's name when it differs from that of the current
    // area. From 1_1_1 to 2_1_1 gives "Hard The Grey Coast", but 1_1_town is "Normal" like 1_1_1
    // and gives the bare name. Without a current area there is no prefix, and an id with no known
    // area is shown as it is.
    TEST_F(RenderPresentationTest, AreaTransitionsAreLabelledWithTheirArea)
    {
        struct Case
        {
            const wchar_t* current;
            const wchar_t* destination;
            const wchar_t* label;
        };
        // Difficulties: 1_1_1 and 1_1_town "Normal", 2_1_1 "Hard", 3_1_town "Extreme".
        const Case cases[] = {
            {L"1_1_1", L"1_1_town", L"Harbour Camp"},
            {L"1_1_1", L"2_1_1", L"Hard The Grey Coast"},
            {L"2_1_1", L"3_1_town", L"Extreme North Harbour"},
            {nullptr, L"2_1_1", L"The Grey Coast"},
            {L"1_1_1", L"9_9_9", L"9_9_9"},
        };
        for (const Case& c : cases)
        {
            // Clears the area left by the previous case, so the case with a null current area
            // really runs without one.
            w.world.area.reset();
            if (c.current != nullptr)
            {
                w.world.area.emplace();
                w.world.area->id = c.current;
            }
            const std::wstring path = L"Metadata/Exit" + std::to_wstring(made++);
            Game::GameObject& exit = w.MakeClient(path, L"Positioned { }\nAnimated { }\nAreaTransition { }", L"Render { display_text = \"Exit\" }");
            // The destination has to be set before Initialise, which makes the label from it. In
            // each case the label replaces the type's own text "Exit".
            exit.GetComponent<Game::Components::AreaTransition>("AreaTransition")->destination = c.destination;
            ClientObjectsTest::World::RenderOf(exit).Initialise();
            EXPECT_EQ(ClientObjectsTest::World::RenderOf(exit).displayText, c.label) << Utility::ToNarrowString(c.destination);
        }
    }

    // The same level-up is run for a locally controlled hero and for another one. Both get the
    // effect, but the first hears the stereo sound without a position and the second is heard from
    // where it stands.
    TEST_F(RenderPresentationTest, LevellingUpShowsTheEffectAndPlaysTheRightSound)
    {
        // Has to stand in the test body, because GTEST_SKIP returns from the function it is used
        // in, and before StartAudio, which needs the device.
        SKIP_WITHOUT_LOOPBACK_AUDIO();
        w.StartAudio();
        ::Resource::Handle<Audio::SoundBuffer> stereo, positioned;
        Audio::GetStereoLevelUpSound(stereo);
        Audio::GetLevelUpSound(positioned);
        // If both sounds shared one buffer, the buffer check for the other hero could not tell
        // which of them was played.
        ASSERT_NE(stereo->BufferName(), positioned->BufferName());

        for (const bool local : {true, false})
        {
            Game::GameObject& hero = w.MakeClient(L"Metadata/Leveller" + std::to_wstring(made++),
                                                  L"Positioned { }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Leveller.ao\" }\nPlayer { }\nPathfinding { }\n"
                                                  L"Actor { actor = \"Metadata/Hero.act\" }",
                                                  L"Render { }");
            // Set before the experience arrives, since the level-up chooses its sound by this
            // flag.
            ClientObjectsTest::World::ClientActorOf(hero).SetLocallyControlled(local);
            Animation::AnimatedObject& object = *hero.GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject();
            auto& attached = *object.GetComponent<Animation::Components::AttachedAnimatedObject>();
            auto& sounds = *object.GetComponent<Animation::Components::SoundEvents>();
            // The sound of the first round may still be playing in the second, so the checks
            // compare with this count and not with zero.
            const int unpositionedBefore = w.PlayingAt(nullptr);

            hero.GetComponent<Game::Components::Player>("Player")->SetExperience(1000000);
            // One call must leave exactly one effect attached. The assertion also guards the
            // element access that follows.
            ASSERT_EQ(attached.GetAttachments().size(), 1u) << local;
            EXPECT_EQ(attached.GetAttachments()[0]->object->GetPath(), L"Metadata/Effects/LevelUp.ao");
            if (local)
            {
                EXPECT_EQ(w.PlayingAt(nullptr), unpositionedBefore + 1);
                // The position's address identifies the hero's own sources, so a sound that was
                // wrongly placed at the hero would be counted here.
                EXPECT_EQ(w.PlayingAt(&sounds.Position()), 0);
            }
            else
            {
                EXPECT_EQ(w.PlayingAt(nullptr), unpositionedBefore);
                EXPECT_EQ(w.SourceBuffer(&sounds.Position()), positioned->BufferName());
            }
            // Its animation 0 plays at normal speed.
            const auto* flash = attached.GetAttachments()[0]->object->GetComponent<Animation::Components::AnimationController>();
            ASSERT_NE(flash, nullptr);
            EXPECT_EQ(flash->GetCurrentAnimation(), 0);
            EXPECT_EQ(flash->GetSpeed(), 1.0f);
        }
    }

    // The facing is advanced by the world's update. If a second step turned it in the same frame,
    // it would reach the full 1 rad and the check would fail.
    TEST_F(RenderPresentationTest, TheWorldsFrameTurnsTheObjectOnce)
    {
        Game::GameObject& object = w.MakeClient(L"Metadata/Turner", L"Positioned { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }", L"Render { }");
        object.GetPositioned().PlaceAtCell(0, {20, 20});
        Game::Components::Render& render = ClientObjectsTest::World::RenderOf(object);
        object.GetPositioned().SetRotation(0.0f);
        // Brings the drawn facing to rotation 0 first, so the turn measured below starts from a
        // known angle.
        render.OnPositionChanged();
        object.GetPositioned().SetRotation(1.0f);
        w.world.registry.Wake(object.GetId());
        // 5 rad/s for a 1 rad turn: one 0.1 s frame turns 0.5 rad, not twice that.
        w.world.registry.Update(0.1f);
        EXPECT_NEAR(render.facing, 0.5f, 1e-5f);
    }
}

namespace
{
    // Missing content must not stop the game logic: the level still rises, nothing is thrown, and
    // no effect is attached. It uses the plain world without the fixture, because the fixture adds
    // the effect's files.
    TEST(RenderLevelUp, ContentWithoutTheEffectOrTheSoundsStillLevelsUp)
    {
        // The actor tests' data: two MiscAnimated rows and no level-up sounds.
        ClientObjectsTest::World w;
        w.env.AddFile(L"Metadata/Leveller.ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Hero.amd") +
                                                 L"AttachedAnimatedObject { }\r\n");
        // No SoundEvents section here, unlike the fixture's version of this file.
        w.env.AddFile(L"Metadata/Leveller.aoc", L"version 2\r\nextends \"nothing\"\r\n");
        Game::GameObject& hero = w.MakeClient(L"Metadata/PlainLeveller",
                                              L"Positioned { }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Leveller.ao\" }\nPlayer { }\n"
                                              L"Pathfinding { }\nActor { actor = \"Metadata/Hero.act\" }",
                                              L"Render { }");
        // The locally controlled path is the one that would ask for the stereo sound, which this
        // data lacks.
        ClientObjectsTest::World::ClientActorOf(hero).SetLocallyControlled(true);
        auto* player = hero.GetComponent<Game::Components::Player>("Player");
        EXPECT_NO_THROW(player->SetExperience(1000000));
        // Shows that a level was really gained. Otherwise the empty attachment list below would
        // prove nothing.
        EXPECT_GT(player->GetLevel(), 1u);
        const auto& attached = *hero.GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject()->GetComponent<Animation::Components::AttachedAnimatedObject>();
        EXPECT_TRUE(attached.GetAttachments().empty());
    }
}
