/*
 * Plays sounds through the sound system on a loopback device, which mixes only when a test calls
 * Render, and checks the pool of sources, the gains and the start-up paths. The fixture tests load
 * two tones from a pack, start them, and read the result back from OpenAL or from the system's own
 * accessors. The SoundSystemDevice tests do without the fixture, because they change the OpenAL
 * function table or the no-sound switch before the system is built and then look at what start-up
 * leaves. The system is one shared instance, so each of those set-ups has to be gone before the
 * next is made.
 */
#include "audio/sound_buffer.h"
#include "audio/sound_system.h"
#include "audio/stream.h"
#include "audio_test_support.h"
#include "tests/fixtures/log/captured_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
    using ::testing::ElementsAre;
    using ::testing::HasSubstr;

    // A loopback system with one long mono tone loaded; nothing is rendered unless a test asks, so
    // every started source stays playing.
    class SoundSystemTest : public ::testing::Test
    {
    protected:
        // A skip or a failed assertion leaves this early, and TearDown still runs, so it has to
        // cope with empty handles and a null audio_.
        void SetUp() override
        {
            SKIP_WITHOUT_LOOPBACK();
            audio_ = std::make_unique<Fixtures::LoopbackAudio>();
            ASSERT_TRUE(System().HasDevice());
            Audio::GetSoundBuffer(tone_, L"tone.ogg", manager_);
            Audio::GetSoundBuffer(blip_, L"blip.ogg", manager_);
        }
        void TearDown() override
        {
            // The handles go before the system, so none of them outlives the device its buffer was
            // loaded for.
            tone_.Release();
            blip_.Release();
            audio_.reset();
        }

        Audio::SoundSystem& System() { return audio_->System(); }
        float Gain(std::uint32_t index)
        {
            // OpenAL gains are never negative, so a query that fails leaves a value no expectation
            // can match.
            float gain = -1;
            audio_->Al().alGetSourcef(System().SourceName(index), AL_GAIN, &gain);
            return gain;
        }
        bool Playing(std::uint32_t index)
        {
            // 0 is none of the OpenAL source states, so a failed query reads as not playing.
            ALint state = 0;
            audio_->Al().alGetSourcei(System().SourceName(index), AL_SOURCE_STATE, &state);
            return state == AL_PLAYING;
        }

        // Declared first so that it is destroyed last, after the manager and the audio that read
        // from it. The 2 s tone outlasts what the tests render, while the 0.05 s blip ends within
        // one short render.
        AudioTests::CurrentPack pack_{{AudioTests::Tone(L"tone.ogg", {.seconds = 2.0f}),
                                       AudioTests::Tone(L"blip.ogg", {.seconds = 0.05f})}};
        Resource::Manager manager_;
        std::unique_ptr<Fixtures::LoopbackAudio> audio_;
        Resource::Handle<Audio::SoundBuffer> tone_;
        Resource::Handle<Audio::SoundBuffer> blip_;
        // The system keeps the address of this record, as SourcePosition shows, so the record has
        // to outlive the system. TearDown destroys the system before the members go.
        Audio::SoundPosition position_;
    };

    TEST_F(SoundSystemTest, FullPoolDropsEqualPriorityAndStealsRoundRobinForHigher)
    {
        // Each sound writes its pool index into its own slot. The slots must stay alive while the
        // sounds play, because a later theft writes -1 through the same pointer.
        std::array<std::int32_t, 32> owners{};
        for (auto& owner : owners)
            System().PlayLoopingAt(tone_, position_, &owner, 2, 1.0f);
        // Handed out from the one after the cursor: 1, 2, ..., 31, then 0.
        EXPECT_EQ(owners[0], 1);
        EXPECT_EQ(owners[31], 0);
        // 32 starts from cursor 0 lead once round the pool and back to 0.
        EXPECT_EQ(System().Cursor(), 0u);

        // 77 is neither a pool index nor -1, so the check below proves that a dropped request
        // writes to its owner.
        std::int32_t dropped = 77;
        System().PlayLoopingAt(tone_, position_, &dropped, 2, 1.0f);
        EXPECT_EQ(dropped, -1);
        for (std::uint32_t i = 0; i < 32; ++i)
            EXPECT_EQ(System().SourcePriority(i), 2);

        // The search starts after the cursor, at index 1. All 32 sources have priority 2, which is
        // below 3, so the first one looked at is taken. That is the source owners[0] held, and the
        // cursor moves on to it.
        std::int32_t stealer = 77;
        System().PlayLoopingAt(tone_, position_, &stealer, 3, 1.0f);
        EXPECT_EQ(stealer, 1);
        EXPECT_EQ(owners[0], -1) << "the stolen sound's owner is told";
        EXPECT_EQ(owners[1], 2) << "no other owner is touched";
        EXPECT_EQ(System().SourcePriority(1), 3);
        EXPECT_EQ(System().Cursor(), 1u);

    }

    TEST_F(SoundSystemTest, LowestPriorityFoundFirstInRoundRobinOrderIsStolen)
    {
        // Two priority-0 sounds after the cursor, at pool indices 5 and 9.
        std::array<std::int32_t, 32> owners{};
        std::int32_t low5 = 0, low9 = 0, first = 0, second = 0, third = 0;
        for (std::uint32_t i = 0; i < 32; ++i)
        {
            // Start number i lands on pool index i + 1, so i = 4 and i = 8 give the indices 5 and
            // 9.
            const bool low = i == 4 || i == 8;
            std::int32_t* owner = i == 4 ? &low5 : i == 8 ? &low9 : &owners[i];
            System().PlayLoopingAt(tone_, position_, owner, low ? 0 : 2, 1.0f);
        }
        // The steals below mean nothing unless the two low sounds sit at these indices, so a
        // mismatch ends the test.
        ASSERT_EQ(low5, 5);
        ASSERT_EQ(low9, 9);
        // The first request meets index 5 before 9 and takes it. Index 5 then has priority 1,
        // which leaves 9 as the only 0 for the second. The third finds 1 as the lowest priority in
        // the pool, and since that is not below its own, it is dropped.
        System().PlayLoopingAt(tone_, position_, &first, 1, 1.0f);
        System().PlayLoopingAt(tone_, position_, &second, 1, 1.0f);
        System().PlayLoopingAt(tone_, position_, &third, 1, 1.0f);
        EXPECT_EQ(first, 5);
        EXPECT_EQ(second, 9);
        EXPECT_EQ(third, -1) << "priority 1 never replaces priority 1 or 2";
        EXPECT_EQ(low5, -1);
        EXPECT_EQ(low9, -1);
    }

    TEST_F(SoundSystemTest, PlayTakesAFreeSourceOverStealing)
    {
        std::int32_t owner = 0;
        // Priority 0 makes this sound the easiest one to steal, but with 31 sources still free the
        // next start must leave it alone.
        System().PlayLoopingAt(tone_, position_, &owner, 0, 1.0f);
        System().Play(tone_);
        EXPECT_EQ(owner, 1) << "a free source is used before any is stolen";
        // Play takes no priority argument, and its sounds get priority 2.
        EXPECT_EQ(System().SourcePriority(2), 2);
        EXPECT_TRUE(Playing(1));
        EXPECT_TRUE(Playing(2));
        // Nothing for a null buffer.
        System().Play({});
        // Index 3 is the one the next start would have taken.
        EXPECT_FALSE(Playing(3));
    }

    TEST_F(SoundSystemTest, StopSoundsAtStopsOnlyThatRecordsSoundsAndLeavesOwnersAlone)
    {
        // Neither record is given coordinates, so it is the address of the record that tells the
        // sounds at position_ from those at other.
        Audio::SoundPosition other;
        std::int32_t ownerA = 0, ownerB = 0;
        System().PlayLoopingAt(tone_, position_, &ownerA, 0, 1.0f);
        System().PlayLoopingAt(tone_, other, &ownerB, 0, 1.0f);
        System().PlayAt(tone_, position_, 2, 1.0f, 1.0f);

        Audio::SoundPosition unused;
        // No sound was started with this record, so all three play on.
        System().StopSoundsAt(unused);
        EXPECT_TRUE(Playing(1) && Playing(2) && Playing(3));

        // StopSounds takes no arguments and reaches the system through this pointer, so it has to
        // be set first.
        position_.system = &System();
        position_.StopSounds();
        EXPECT_FALSE(Playing(1));
        EXPECT_TRUE(Playing(2));
        EXPECT_FALSE(Playing(3));
        // A stopped source forgets its record, which keeps later updates from following it, and
        // its priority goes to 1 whether it was started with 0 or with 2.
        EXPECT_EQ(System().SourcePosition(1), nullptr);
        EXPECT_EQ(System().SourcePriority(1), 1);
        EXPECT_EQ(System().SourcePriority(3), 1);
        EXPECT_EQ(ownerA, 1) << "the owner handle is not written";
        EXPECT_EQ(System().SourcePosition(2), &other);
    }

    TEST_F(SoundSystemTest, PositionedGainAndVolumeReapplication)
    {
        System().SetEffectsVolume(0.5f);
        System().PlayAt(tone_, position_, 2, 0.4f, 1.25f);  // source 1
        System().Play(tone_);                                // source 2
        // A positioned sound gets the effects volume times its own gain times 3, here 0.5 * 0.4 *
        // 3 = 0.6. A sound started by Play gets the effects volume alone.
        EXPECT_FLOAT_EQ(Gain(1), 1.0f * 0.5f * 0.4f * 3.0f);
        EXPECT_FLOAT_EQ(Gain(2), 0.5f);
        float pitch = 0;
        audio_->Al().alGetSourcef(System().SourceName(1), AL_PITCH, &pitch);
        EXPECT_FLOAT_EQ(pitch, 1.25f);
        ALint relative = -1;
        audio_->Al().alGetSourcei(System().SourceName(2), AL_SOURCE_RELATIVE, &relative);
        // The source of a Play sound is relative to the listener, so moving the listener does not
        // change how it is heard.
        EXPECT_EQ(relative, AL_TRUE);

        // The setter drops each sound's own gain factor and leaves unpositioned sounds alone.
        System().SetEffectsVolume(0.8f);
        // The new gain is 0.8 * 3 = 2.4. With the sound's own 0.4 still applied it would be 0.96.
        EXPECT_FLOAT_EQ(Gain(1), 0.8f * 3.0f);
        EXPECT_FLOAT_EQ(Gain(2), 0.5f);

        // The activity factor multiplies the gain of positioned sounds, so 0 silences them without
        // stopping them.
        System().SetActivityFactor(0.0f);
        EXPECT_FLOAT_EQ(Gain(1), 0.0f);
        EXPECT_FLOAT_EQ(Gain(2), 0.5f) << "a sound started by Play keeps its gain";
        // Started while the factor is 0, this shows that the factor also applies when a sound
        // starts and not only when the setter runs.
        System().PlayAt(tone_, position_, 2, 0.4f, 1.0f);  // source 3
        EXPECT_FLOAT_EQ(Gain(3), 0.0f);
        System().SetActivityFactor(1.0f);
        EXPECT_FLOAT_EQ(Gain(1), 0.8f * 3.0f);
        // Source 3 comes back at 2.4 although it was started with 0.4, because this setter too
        // works the gain out without the sound's own factor.
        EXPECT_FLOAT_EQ(Gain(3), 0.8f * 3.0f);
        // The class gain leaves out the factor of 3 that positioned sounds get on top.
        EXPECT_FLOAT_EQ(System().ClassGain(Audio::Stream::Effects), 0.8f);
    }

    TEST_F(SoundSystemTest, UpdateFollowsPositionsAndClearsEndedSources)
    {
        position_ = {1, 2, 3, 0.5f, 0, 0};
        System().PlayAt(blip_, position_, 2, 1.0f, 1.0f);  // source 1, 50 ms
        System().PlayAt(tone_, position_, 2, 1.0f, 1.0f);  // source 2, 2 s
        // Only the record changes here. Update has to read it again through the stored address for
        // the source to move.
        position_.x = 7;
        System().Update(0.016f);
        float x = 0, y = 0, z = 0;
        audio_->Al().alGetSource3f(System().SourceName(2), AL_POSITION, &x, &y, &z);
        EXPECT_FLOAT_EQ(x, 7);
        // z arrives as 3, so a sound's coordinates reach OpenAL without a change of scale or sign.
        EXPECT_FLOAT_EQ(z, 3);

        audio_->Render(audio_->Rate() / 5);  // 0.2 s: the blip has ended
        position_.x = 9;
        System().Update(0.2f);
        EXPECT_EQ(System().SourcePosition(1), nullptr);
        EXPECT_EQ(System().SourcePosition(2), &position_);
        audio_->Al().alGetSource3f(System().SourceName(1), AL_POSITION, &x, &y, &z);
        // 7 is what the first Update wrote. The record now says 9, but the ended source is dropped
        // instead of being moved there.
        EXPECT_FLOAT_EQ(x, 7) << "an ended source is no longer moved";
    }

    // Wraps a change to the OpenAL function table in loopback options. The change has to be in
    // place before the system creates its context and sources, which is why it goes in through the
    // options.
    Fixtures::LoopbackOptions Adjusted(std::function<void(Platform::Audio::OpenAl&)> adjust)
    {
        Fixtures::LoopbackOptions options;
        options.adjust = std::move(adjust);
        return options;
    }

    // Devices that give fewer sources.
    struct SourceLimit
    {
        // The table holds plain function pointers, which cannot carry captures, so the limit and
        // the real function are kept in statics. Both are set before Generate is installed.
        static inline ALsizei limit = 0;
        static inline LPALGENSOURCES real = nullptr;
        static void ALC_APIENTRY Generate(ALsizei n, ALuint* names)
        {
            if (n > limit)
            {
                // Ask for too many so the library itself reports the error.
                std::vector<ALuint> many(100000);
                // The names go to a scratch vector, so the caller's array is left unwritten, as
                // after a real failure.
                real(ALsizei(many.size()), many.data());
                return;
            }
            real(n, names);
        }
    };

    TEST(SoundSystemDevice, FallsBackTo16SourcesThenRunsSilent)
    {
        SKIP_WITHOUT_LOOPBACK();
        Fixtures::CapturedLog log;
        // A limit of 20 refuses the usual 32 sources but grants 16. A limit of 10 refuses both.
        const auto limitedTo = [](ALsizei limit) {
            return Adjusted([limit](Platform::Audio::OpenAl& al) {
                SourceLimit::limit = limit;
                // The real function has to be saved before the entry is replaced, or Generate
                // would end up calling itself.
                SourceLimit::real = al.alGenSources;
                al.alGenSources = &SourceLimit::Generate;
            });
        };
        {
            Fixtures::LoopbackAudio audio(limitedTo(20));
            EXPECT_TRUE(audio.System().HasDevice());
            EXPECT_EQ(audio.System().PoolSize(), 16u);
        }
        // Getting by with 16 sources is not worth a warning.
        EXPECT_TRUE(log.lines.empty());
        {
            Fixtures::LoopbackAudio audio(limitedTo(10));
            EXPECT_FALSE(audio.System().HasDevice());
            EXPECT_EQ(audio.System().PoolSize(), 0u);
            Resource::Handle<Audio::SoundBuffer> none;
            Audio::SoundPosition position;
            std::int32_t owner = 5;
            audio.System().PlayLoopingAt(none, position, &owner, 2, 1.0f);
            // Without a device a looping request still answers its owner, so the 5 is replaced by
            // -1 and no caller takes it for a pool index.
            EXPECT_EQ(owner, -1);
            audio.System().Update(0.1f);
            EXPECT_FALSE(audio.System().IsAudioThreadRunning());
        }
        // The list must match exactly: two refused sizes give one warning.
        EXPECT_THAT(log.Formatted(), ElementsAre(L"WARN: Failed to create audio context with at least 16 sources"));
    }

    struct FailingContext
    {
        static ALCcontext* ALC_APIENTRY Create(ALCdevice*, const ALCint*) { return nullptr; }
        static inline int calls = 0;
        // A null context is accepted because that is how a caller clears the current one during
        // clean-up. Only a real context is refused.
        static ALCboolean ALC_APIENTRY RefuseCurrent(ALCcontext* context)
        {
            ++calls;
            return context == nullptr ? ALC_TRUE : ALC_FALSE;
        }
    };

    TEST(SoundSystemDevice, ContextFailuresAreSilentOrThrowAsSpecified)
    {
        SKIP_WITHOUT_LOOPBACK();
        Fixtures::CapturedLog log;
        {
            // A missing context leaves a silent system and a warning, while the context below,
            // which exists but cannot be made current, makes the constructor throw.
            Fixtures::LoopbackAudio audio(Adjusted([](Platform::Audio::OpenAl& al) { al.alcCreateContext = &FailingContext::Create; }));
            EXPECT_FALSE(audio.System().HasDevice());
        }
        EXPECT_THAT(log.Formatted(), ElementsAre(L"WARN: Failed to create audio context"));
        try
        {
            Fixtures::LoopbackAudio audio(Adjusted([](Platform::Audio::OpenAl& al) {
                al.alcMakeContextCurrent = &FailingContext::RefuseCurrent;
            }));
            FAIL() << "a context that cannot be made current must throw";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Failed to make audio context current");
        }
        EXPECT_EQ(Audio::SoundSystem::PeekInstance(), nullptr) << "the next GetInstance builds it again";
    }

    TEST(SoundSystemDevice, NoSoundIsHarmlessAndBuffersStillCache)
    {
        AudioTests::CurrentPack pack({AudioTests::Tone(L"a.ogg", {})});
        // The switch matters while the instance is being built. An existing instance is destroyed
        // first so that GetInstance builds a new one, and the switch is put back at once so that
        // later tests get a device.
        Audio::NoSoundSwitch = true;
        Audio::SoundSystem::DestroyInstance();
        Audio::SoundSystem& system = Audio::SoundSystem::GetInstance();
        Audio::NoSoundSwitch = false;
        EXPECT_FALSE(system.HasDevice());
        EXPECT_FALSE(system.IsAudioThreadRunning());
        Resource::Manager manager;
        Resource::Handle<Audio::SoundBuffer> first, second;
        Audio::GetSoundBuffer(first, L"a.ogg", manager);
        Audio::GetSoundBuffer(second, L"a.ogg", manager);
        EXPECT_EQ(first.Get(), second.Get());
        // The two handles account for the whole count, so the manager's cache adds none of its
        // own.
        EXPECT_EQ(first->ReferenceCount(), 2);
        // 0 is never the name of a generated OpenAL buffer, so nothing was created on a device.
        EXPECT_EQ(first->BufferName(), 0u);
        system.Play(first);
        // A stream is built but never opened: it does not register and its time is 0.
        Audio::Stream stream(Audio::Stream::Music, L"a.ogg", true);
        stream.FadeOut(1.0f);
        stream.Play(1.0f);
        EXPECT_FALSE(stream.IsRegistered());
        EXPECT_FALSE(stream.HasDevice());
        EXPECT_EQ(stream.GetTime(), 0.0);
        system.SetMusicVolume(0.25f);
        system.Update(0.1f);
        EXPECT_FLOAT_EQ(system.MusicVolume(), 0.25f);
        // The handles let go before the system is destroyed, but the stream lives on to the end of
        // the test, so its destructor has to work without a system.
        first.Release();
        second.Release();
        Audio::SoundSystem::DestroyInstance();
    }

    TEST(SoundSystemDevice, DefaultDeviceOnTheNullBackendStartsAndStopsTheAudioThread)
    {
        SKIP_WITHOUT_LOOPBACK();
        // An instance left by an earlier test would be returned as it is, so it is destroyed to
        // make GetInstance open the default device.
        Audio::SoundSystem::DestroyInstance();
        Audio::SoundSystem& system = Audio::SoundSystem::GetInstance();
        if (!system.HasDevice())
            GTEST_SKIP() << "no default device here";
        // The full pool and the running thread come without any options, unlike in the loopback
        // tests, which ask for the thread.
        EXPECT_EQ(system.PoolSize(), 32u);
        EXPECT_TRUE(system.IsAudioThreadRunning());
        Audio::SoundSystem::DestroyInstance();
        EXPECT_EQ(Audio::SoundSystem::PeekInstance(), nullptr);
    }
}
