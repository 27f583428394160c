/*
 * Follows sound events from the text of an animated object type to the OpenAL sources that play
 * them. Tests register a type with AddType, make an object, start an animation on its controller
 * and call Update, which moves time past the events and starts their sounds. Results are read back
 * from the loopback device by finding the pool sources tied to the object's SoundPosition. Event
 * times are small fractions of the 1-second "walk" animation, so the sizes of the Update steps
 * decide which events fire.
 */
#include "animation/effects/sound_events.h"
#include "audio_test_support.h"
#include "timeline_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

using Animation::Components::AnimatedRender;
using Animation::Components::AnimationController;
using Animation::Components::SoundEvents;
using Animation::Components::SoundEventsType;

namespace
{
    struct SoundEventsTest : testing::Test, TimelineTests::Fixture
    {
        // A skip here leaves before audio is made and keeps the test body from running, so bodies
        // use audio without a null check. TearDown still runs, and resetting an empty pointer does
        // nothing.
        void SetUp() override
        {
            SKIP_WITHOUT_LOOPBACK();
            audio = std::make_unique<Fixtures::LoopbackAudio>();
        }
        // Closes the audio system while the pack and the rest of the fixture still exist; objects
        // made in a test body are already destroyed by then.
        void TearDown() override { audio.reset(); }

        // Indices of the pool sources that follow the position.
        std::vector<std::uint32_t> SourcesAt(const Audio::SoundPosition& position)
        {
            // Matches by address, not by coordinates, so two objects standing at the same place
            // would not be confused.
            std::vector<std::uint32_t> found;
            for (std::uint32_t i = 0; i < audio->System().PoolSize(); ++i)
                if (audio->System().SourcePosition(i) == &position)
                    found.push_back(i);
            return found;
        }
        float SourceFloat(std::uint32_t index, int what)
        {
            float value = 0;
            // Asks OpenAL itself, so the tests see the value that reached the source and not the
            // one the sound system meant to set.
            audio->Al().alGetSourcef(audio->System().SourceName(index), what, &value);
            return value;
        }
        bool Playing(std::uint32_t index)
        {
            int state = 0;
            audio->Al().alGetSourcei(audio->System().SourceName(index), AL_SOURCE_STATE, &state);
            return state == AL_PLAYING;
        }

        // The tones differ in name only. Event text has no field for looping, so the loop flag
        // checked in EventValues follows from ".loop" in the file name.
        AudioTests::CurrentPack pack{{
            AudioTests::Tone(L"Audio/Sound Effects/step.ogg", {.seconds = 2.0f}),
            AudioTests::Tone(L"Audio/Sound Effects/fire.loop.ogg", {.seconds = 2.0f}),
            AudioTests::Tone(L"Audio/Sound Effects/wind.loop.ogg", {.seconds = 2.0f}),
            AudioTests::Tone(L"Audio/Sound Effects/rain.loop.ogg", {.seconds = 2.0f}),
            AudioTests::Tone(L"Audio/Sound Effects/hail.loop.ogg", {.seconds = 2.0f}),
        }};
        std::unique_ptr<Fixtures::LoopbackAudio> audio;
    };

    const wchar_t* const kStep = L"Audio/Sound Effects/step.ogg";
}

TEST_F(SoundEventsTest, EventValues)
{
    // "walk" is opened twice with "attack" between. Events form one flat list in text order, so
    // the second "walk" block supplies index 3 and is not merged with the first.
    AddType(L"Walker", L"SoundEvents {\r\nanimation = \"walk\"\r\n0.25 = \"Audio/Sound Effects/step.ogg@0.5 2 0.1 0.05 0.05\"\r\n"
                       L"0.5 = \"Audio/Sound Effects/fire.loop.ogg@\"\r\nanimation = \"attack\"\r\n0.1 = \"Audio/Sound Effects/step.ogg\"\r\n"
                       L"animation = \"walk\"\r\n0.75 = \"Audio/Sound Effects/step.ogg@0.25 3\"\r\n}\r\n");
    const auto type = Animation::GetAnimatedObjectType(L"Art/Walker.ao");
    const auto* sounds = type->GetComponentType<SoundEventsType>();
    ASSERT_EQ(sounds->Events().size(), 4u);
    const auto& step = *sounds->Events()[0];
    EXPECT_EQ(step.group->Path(), L"Audio/Sound Effects/step.oggSG");
    // The numbers after @ are volume, priority, volume variance and the two pitch amounts. The
    // pitch amounts are equal here, so this text does not tell their order apart.
    EXPECT_EQ(step.volume, 0.5f);
    EXPECT_EQ(step.priority, 2);
    EXPECT_EQ(step.volumeVariance, 0.1f);
    EXPECT_EQ(step.pitchDown, 0.05f);
    EXPECT_EQ(step.pitchUp, 0.05f);
    EXPECT_FALSE(step.loop);
    const auto& fire = *sounds->Events()[1];
    // Nothing follows the @ of this event, so its numbers are all defaults: volume 1, priority 1
    // and no variance.
    EXPECT_TRUE(fire.loop);
    EXPECT_EQ(fire.volume, 1.0f);
    EXPECT_EQ(fire.priority, 1);
    EXPECT_EQ(fire.volumeVariance, 0.0f);
    EXPECT_EQ(sounds->Events()[3]->priority, 3) << "missing trailing numbers take their defaults";
    EXPECT_EQ(sounds->Events()[3]->pitchUp, 0.0f);

    std::wostringstream out;
    sounds->WriteAsText(out);
    // The writer keeps the order and the repeated "walk" heading, and spells out all five numbers
    // even where the source left them out: a bare @ comes back as @1 1 0 0 0.
    EXPECT_EQ(out.str(), L"SoundEvents\r\n{\r\n\tanimation = \"walk\"\r\n\t\t0.25 = \"Audio/Sound Effects/step.ogg@0.5 2 0.1 0.05 0.05\"\r\n"
                         L"\t\t0.5 = \"Audio/Sound Effects/fire.loop.ogg@1 1 0 0 0\"\r\n\tanimation = \"attack\"\r\n"
                         L"\t\t0.1 = \"Audio/Sound Effects/step.ogg@1 1 0 0 0\"\r\n\tanimation = \"walk\"\r\n"
                         L"\t\t0.75 = \"Audio/Sound Effects/step.ogg@0.25 3 0 0 0\"\r\n}\r\n");

    AddType(L"Mute", L"SoundEvents { }");
    const auto mute = Animation::GetAnimatedObjectType(L"Art/Mute.ao");
    auto& owner = const_cast<Game::ObjectType&>(mute->GetObjectType());
    // Built by hand so that SetString can be called one key at a time, starting with no animation
    // chosen. The constructor needs a mutable owner, hence the cast above.
    SoundEventsType fresh(owner);
    EXPECT_EQ(AnimationTest::ErrorOf([&] { fresh.SetString("0.1", kStep); }), L"No current animation set");
    EXPECT_EQ(AnimationTest::ErrorOf([&] { fresh.SetString("animation", L"hop"); }), L"hop animation not found when setting sound event.");
    // Event times belong to the animation set last, so this must succeed before the empty file
    // name can be reached as the next error.
    fresh.SetString("animation", L"walk");
    EXPECT_EQ(AnimationTest::ErrorOf([&] { fresh.SetString("0.1", L""); }), L" unable to read sound filename.");
    // A key that is neither "animation" nor a time is declined with false instead of a throw.
    EXPECT_FALSE(fresh.SetString("volume", kStep));
}

TEST_F(SoundEventsTest, RandomRangeUsesOneDrawOrNone)
{
    ParticleTests::SeededGenerator seed(99);
    EXPECT_EQ(Animation::Components::RandomInRange(1.0f, 1.0f), 1.0f);
    EXPECT_EQ(Animation::Components::RandomInRange(2.0f, 1.0f), 2.0f) << "an empty range gives its lower bound";
    EXPECT_EQ(Utility::RandomState, 99u) << "no draw for an empty range";
    // The range is half open: 0.95 may come up, 1.05 may not. The fixed seed makes the fifty draws
    // the same on each run.
    for (int i = 0; i < 50; ++i)
    {
        const float pitch = Animation::Components::RandomInRange(0.95f, 1.05f);
        EXPECT_GE(pitch, 0.95f);
        EXPECT_LT(pitch, 1.05f);
    }
}

TEST_F(SoundEventsTest, PlaysAtTheObject)
{
    AddType(L"Stepper", L"SoundEvents {\r\nanimation = \"walk\"\r\n0.25 = \"Audio/Sound Effects/step.ogg@0.5 2\"\r\n}\r\n");
    auto object = Make(L"Stepper");
    auto* sounds = object->GetComponent<SoundEvents>();
    auto* render = object->GetComponent<AnimatedRender>();
    render->SetTransform(Renderer::Translation(100, 200, 300));
    object->Update(0.5f);
    // World units are divided by 100 and z changes sign, so (100, 200, 300) becomes (1, 2, -3).
    // Velocity is the change in audio units over the step: 1 / 0.5 = 2.
    EXPECT_FLOAT_EQ(sounds->Position().x, 1.0f);
    EXPECT_FLOAT_EQ(sounds->Position().y, 2.0f);
    EXPECT_FLOAT_EQ(sounds->Position().z, -3.0f) << "world z grows downwards";
    EXPECT_FLOAT_EQ(sounds->Position().velocityX, 2.0f) << "moved 1 audio unit in half a second";
    // The same place again, so the distance moved is 0 and the old velocity must not linger.
    render->SetTransform(Renderer::Translation(100, 200, 300));
    object->Update(0.25f);
    EXPECT_EQ(sounds->Position().velocityX, 0.0f);

    // Seeded after the earlier updates, so the state check below covers only the start of the
    // animation and the step that plays the sound.
    ParticleTests::SeededGenerator seed(5);
    object->GetComponent<AnimationController>()->PlayAnimation(0, 1.0f);
    // One step of 0.3 passes the event at 0.25, which starts exactly one source.
    object->Update(0.3f);
    EXPECT_EQ(Utility::RandomState, 5u) << "no variance and no pitch range: no draw";
    const auto playing = SourcesAt(sounds->Position());
    ASSERT_EQ(playing.size(), 1u);
    // The event's volume of 0.5 is multiplied by the scale for positioned sounds; the direct play
    // below has no event volume and gets the scale alone.
    EXPECT_FLOAT_EQ(SourceFloat(playing[0], AL_GAIN), 0.5f * Audio::SoundSystem::PositionedGainScale);
    EXPECT_FLOAT_EQ(SourceFloat(playing[0], AL_PITCH), 1.0f);
    EXPECT_EQ(audio->System().SourcePriority(playing[0]), 2);

    Resource::Handle<Audio::SoundBuffer> buffer = Resource::Handle<Audio::SoundBuffer>::Load(kStep);
    Audio::PlaySoundAtObject(*sounds, buffer);
    const auto both = SourcesAt(sounds->Position());
    ASSERT_EQ(both.size(), 2u);
    // Sources are listed by pool index, not by start time, so the new one is whichever was not
    // playing before.
    const std::uint32_t direct = both[0] == playing[0] ? both[1] : both[0];
    EXPECT_EQ(audio->System().SourcePriority(direct), 2);
    EXPECT_FLOAT_EQ(SourceFloat(direct, AL_GAIN), Audio::SoundSystem::PositionedGainScale);
    EXPECT_FLOAT_EQ(SourceFloat(direct, AL_PITCH), 1.0f);

    // An object that goes away stops its sounds.
    const Audio::SoundPosition* position = &sounds->Position();
    object.reset();
    EXPECT_TRUE(SourcesAt(*position).empty());
    // The indices were collected before the reset, so the same sources can still be asked whether
    // they stopped, apart from no longer following the position.
    for (std::uint32_t index : both)
        EXPECT_FALSE(Playing(index));
}

TEST_F(SoundEventsTest, LoopsPlayOncePerAnimation)
{
    AddType(L"Burner", L"SoundEvents {\r\nanimation = \"walk\"\r\n0.1 = \"Audio/Sound Effects/fire.loop.ogg@\"\r\n"
                       L"0.2 = \"Audio/Sound Effects/wind.loop.ogg@\"\r\n0.3 = \"Audio/Sound Effects/rain.loop.ogg@\"\r\n"
                       L"0.4 = \"Audio/Sound Effects/hail.loop.ogg@\"\r\n}\r\n");
    auto object = Make(L"Burner");
    auto* sounds = object->GetComponent<SoundEvents>();
    auto* controller = object->GetComponent<AnimationController>();
    controller->PlayAnimation(0, 1.0f);
    object->Update(0.15f);
    // Room for loops comes in threes: one playing loop already gives 3 entries, and the fourth
    // event below brings the list to 6. An index of -1 marks an entry with no source.
    ASSERT_EQ(sounds->Loops().size(), 3u);
    EXPECT_NE(sounds->Loops()[0].index, -1);
    // The same event again while it plays: nothing new.
    controller->SetCurrentTime(0.05f);
    object->Update(0.1f);
    EXPECT_EQ(SourcesAt(sounds->Position()).size(), 1u);

    // Time goes from 0.15 to 0.35, passing the events at 0.2 and 0.3 in one step: two more loops
    // beside the first.
    object->Update(0.2f);
    EXPECT_EQ(SourcesAt(sounds->Position()).size(), 3u);
    // The fourth stops the three and plays alone.
    object->Update(0.1f);
    ASSERT_EQ(SourcesAt(sounds->Position()).size(), 1u);
    EXPECT_EQ(sounds->Loops().size(), 6u);
    // Events()[3] is the hail loop at 0.4, passed by the step from 0.35 to 0.45; the first entry
    // now belongs to it.
    EXPECT_EQ(sounds->Loops()[0].event, sounds->GetAnimatedObject().GetAnimatedObjectType().GetComponentType<SoundEventsType>()->Events()[3].get());

    // The next start stops it; the event plays again when passed.
    controller->PlayAnimation(0, 1.0f);
    // Checked before any Update: starting an animation stops the loops and empties the list at
    // once, even when it is the same animation. With the list empty, the event at 0.1 is free to
    // play again.
    EXPECT_TRUE(SourcesAt(sounds->Position()).empty());
    EXPECT_TRUE(sounds->Loops().empty());
    object->Update(0.15f);
    EXPECT_EQ(SourcesAt(sounds->Position()).size(), 1u);
}
