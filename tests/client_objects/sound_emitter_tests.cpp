/*
 * Tests the SoundEmitter component, which counts down a delay, plays a sound from its group at the
 * object's position and then draws the next wait. Time passes for the emitter through Update, so
 * tests step it by hand and then ask the audio sources what was started. Sources are matched to an
 * emitter by the address of its sound position. The last test reaches the same component through a
 * Terrain::ClientArea, which spawns and configures it from a tile record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "game/client/sound_emitter.h"
#include "presentation_support.h"
#include "terrain/scene/client_area.h"
#include "tile_map/tile_data.h"
#include "utility/random.h"

namespace
{
    using Game::Components::SoundEmitter;

    class SoundEmitterTest : public ::testing::Test
    {
    protected:
        // The check for loopback audio comes before StartAudio, so a machine without it skips the
        // tests instead of failing them.
        void SetUp() override
        {
            SKIP_WITHOUT_LOOPBACK_AUDIO();
            w.StartAudio();
        }

        // Parameters go into the client-side SoundEmitter block. The type has nothing but
        // Positioned besides, which is enough to give the sound a place.
        Game::GameObject& MakeEmitter(const std::wstring& parameters)
        {
            const std::wstring path = L"Metadata/Emitter" + std::to_wstring(made++);
            Game::GameObject& object = w.MakeClient(path, L"Positioned { }", L"SoundEmitter { " + parameters + L" }");
            object.GetPositioned().PlaceAtCell(0, {20, 30});
            return object;
        }
        // The object must have a SoundEmitter: the result is dereferenced without a check.
        static SoundEmitter& EmitterOf(Game::GameObject& object) { return *object.GetComponent<SoundEmitter>("SoundEmitter"); }
        // Counts the sources tied to this emitter's position object, so other emitters in the
        // world do not disturb the number.
        int Playing(Game::GameObject& object) { return w.PlayingAt(&EmitterOf(object).GetPosition()); }

        ClientObjectsTest::PresentationWorld w;
        int made = 0;
    };

    TEST_F(SoundEmitterTest, AFixedDelayPlaysEveryFiveSecondsAtTheObject)
    {
        Game::GameObject& object = MakeEmitter(L"delay = 5.0 sound_group = \"Audio/Hum$(#).oggSG\"");
        SoundEmitter& emitter = EmitterOf(object);
        // The countdown starts at the full delay, so the first sound comes after five seconds and
        // not at once.
        EXPECT_EQ(emitter.GetCountdown(), 5.0f);
        for (int second = 1; second <= 4; ++second)
            emitter.Update(1.0f);
        EXPECT_EQ(Playing(object), 0);
        emitter.Update(1.0f);
        EXPECT_EQ(Playing(object), 1);
        EXPECT_EQ(emitter.GetCountdown(), 5.0f);
        // The sound follows the object, in audio units.
        const Utility::FloatPoint at = object.GetPositioned().GetWorldPoint();
        // One audio unit is 100 world units.
        EXPECT_FLOAT_EQ(emitter.GetPosition().x, at.x * 0.01f);
        EXPECT_FLOAT_EQ(emitter.GetPosition().y, at.y * 0.01f);
        for (int second = 1; second <= 4; ++second)
            emitter.Update(1.0f);
        // The first sound still counts as playing, so the next play brings the number to 2: a new
        // sound does not cut off the one before.
        EXPECT_EQ(Playing(object), 1);
        emitter.Update(1.0f);
        EXPECT_EQ(Playing(object), 2);

        // Destroying the object stops what it still plays.
        const Audio::SoundPosition* position = &emitter.GetPosition();
        w.world.registry.DestroyAll();
        EXPECT_EQ(w.PlayingAt(position), 0);
    }

    // Forty plays are sampled, and each one's wait, gain and pitch must lie in the configured
    // range. Lower bounds are inclusive and upper bounds exclusive.
    TEST_F(SoundEmitterTest, WaitsVolumesAndPitchesFallInTheirRanges)
    {
        Game::GameObject& object =
            MakeEmitter(L"min_delay = 2.0 max_delay = 4.0 volume = 0.5 volume_variance = 0.1 min_pitch = -0.1 max_pitch = 0.1 sound_group = \"Audio/Hum$(#).oggSG\"");
        SoundEmitter& emitter = EmitterOf(object);
        std::set<float> waits, gains, pitches;
        for (int play = 0; play < 40; ++play)
        {
            const float wait = emitter.GetCountdown();
            EXPECT_GE(wait, 2.0f);
            EXPECT_LT(wait, 4.0f);
            // One of 1024 steps of 2/1024 s.
            const float steps = (wait - 2.0f) * 512.0f;
            EXPECT_EQ(steps, std::floor(steps)) << wait;
            waits.insert(wait);
            // Stop what the last play started, so the next one is the only source at the emitter.
            const_cast<Audio::SoundPosition&>(emitter.GetPosition()).StopSounds();
            // Passing exactly the drawn wait ends the countdown once and so starts one sound.
            emitter.Update(wait);
            ASSERT_EQ(Playing(object), 1);
            // Dividing by the scale for positioned sounds leaves the emitter's own volume, 0.5
            // give or take 0.1.
            const float gain = w.SourceValue(&emitter.GetPosition(), AL_GAIN) / Audio::SoundSystem::PositionedGainScale;
            const float pitch = w.SourceValue(&emitter.GetPosition(), AL_PITCH);
            EXPECT_GE(gain, 0.4f - 1e-6f);
            EXPECT_LT(gain, 0.6f);
            // The configured pitch is an offset from 1, so -0.1 to 0.1 comes out as 0.9 to 1.1.
            // The small tolerance allows for float rounding at the lower end.
            EXPECT_GE(pitch, 0.9f - 1e-6f);
            EXPECT_LT(pitch, 1.1f);
            gains.insert(gain);
            pitches.insert(pitch);
        }
        // The draws vary from play to play.
        EXPECT_GT(waits.size(), 10u);
        EXPECT_GT(gains.size(), 10u);
        EXPECT_GT(pitches.size(), 10u);
    }

    TEST_F(SoundEmitterTest, SilentEmitters)
    {
        // Without a group the wait does not even run.
        Game::GameObject& silent = MakeEmitter(L"delay = 1.0");
        // Five seconds would be more than enough for a delay of one, yet the countdown must stay
        // where it started.
        EmitterOf(silent).Update(5.0f);
        EXPECT_EQ(EmitterOf(silent).GetCountdown(), 1.0f);
        EXPECT_EQ(Playing(silent), 0);
        // A group that names a variable finds nothing for the emitter's unset context.
        Game::GameObject& wood = MakeEmitter(L"delay = 1.0 sound_group = \"Audio/Wood_$(weapon)_$(#).oggSG\"");
        // Rules out an empty group as the reason for the silence checked below.
        ASSERT_FALSE(EmitterOf(wood).GetGroup()->Definition().Sounds().empty()) << "the group does have sounds";
        for (int frame = 0; frame < 5; ++frame)
            EmitterOf(wood).Update(1.0f);
        EXPECT_EQ(Playing(wood), 0);
    }

    TEST_F(SoundEmitterTest, TheClientAreaConfiguresTheEmittersOfItsTiles)
    {
        // The area spawns its emitters from this type, so both its files, the common one and the
        // client's "otc", have to exist first.
        w.env.AddType(L"Metadata/MiscellaneousObjects/SoundEmitter", L"Positioned { }");
        w.env.AddType(L"Metadata/MiscellaneousObjects/SoundEmitter", L"SoundEmitter { }", L"nothing", L"otc");
        Terrain::ClientArea area(&w.world);
        area.Resize(4, 4);
        Terrain::TileSoundEmitter record;
        record.soundName = L"Audio/Hum$(#).oggSG";
        // Equal minimum and maximum leave nothing to chance, so the wait, and below the pitch, can
        // be compared with exact values.
        record.minimumDelay = record.maximumDelay = 3.0f;
        record.volume = 0.5f;
        record.minimumPitch = record.maximumPitch = 0.25f;
        area.SpawnSoundEmitter({30, 40}, record);
        std::vector<Game::GameObject*> objects;
        w.world.registry.CollectObjects(false, objects);
        ASSERT_EQ(objects.size(), 1u);
        Game::GameObject* spawned = objects[0];
        EXPECT_EQ(spawned->GetPositioned().GetCell(), (Utility::Point{30, 40}));
        SoundEmitter& emitter = EmitterOf(*spawned);
        EXPECT_EQ(emitter.GetCountdown(), 3.0f);
        emitter.Update(3.0f);
        ASSERT_EQ(Playing(*spawned), 1);
        EXPECT_FLOAT_EQ(w.SourceValue(&emitter.GetPosition(), AL_GAIN), 0.5f * Audio::SoundSystem::PositionedGainScale);
        EXPECT_FLOAT_EQ(w.SourceValue(&emitter.GetPosition(), AL_PITCH), 1.25f);

        // A group that cannot be loaded leaves the emitter as it was.
        Terrain::TileSoundEmitter broken = record;
        broken.soundName = L"Audio/Broken_$(colour)_$(#).oggSG";
        broken.minimumDelay = broken.maximumDelay = 9.0f;
        // When loading the group throws, nothing from the record may have been taken over: the
        // delay of 9 must not show, and the old group must still be set.
        EXPECT_ANY_THROW(emitter.Configure(broken));
        EXPECT_EQ(emitter.GetCountdown(), 3.0f);
        EXPECT_EQ(emitter.minDelay, 3.0f);
        EXPECT_TRUE(emitter.GetGroup());
    }
}
