/*
 * Checks how the music player starts, cross-fades, resumes and repeats tracks, with real streams
 * decoded from generated tones on a loopback device. Time passes only when a test steps it: each
 * step renders an eighth of a second, refills the streams and then updates the sound system, so
 * positions and gains can be predicted. Separate tests choose music from an area's table row and
 * take the device away in the middle of a track, by replacing two OpenAL entry points. All but the
 * table-free fixture tests set up their own pack and device.
 */
#include "settings/client_settings.h"
#include "app/music_player.h"
#include "app/sound_settings.h"
#include "audio/sound_buffer.h"
#include "audio/sound_system.h"
#include "audio_test_support.h"
#include "data/audio_environment_tables.h"
#include "pack/pack_builder.h"
#include "tests/fixtures/data/sample_data.h"
#include "tests/fixtures/data/table_writer.h"
#include "tests/fixtures/log/captured_log.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    // Tracks of 6 s, each a tone of its own.
    class MusicPlayerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The skip returns from SetUp with audio_ still null. GoogleTest calls TearDown even
            // then, so TearDown has to work without a device.
            SKIP_WITHOUT_LOOPBACK();
            audio_ = std::make_unique<Fixtures::LoopbackAudio>();
            ASSERT_TRUE(audio_->System().HasDevice());
        }
        void TearDown() override
        {
            // The streams go first, while the sound system they play in still exists.
            player_.DeleteStreams();
            audio_.reset();
        }

        static std::vector<Fixtures::PackEntry> Tracks()
        {
            std::vector<Fixtures::PackEntry> tracks;
            // Seven tracks, at 200 Hz for T1 up to 1400 Hz for T7: enough to offer the player more
            // positions than it keeps.
            for (int i = 1; i <= 7; ++i)
                tracks.push_back(AudioTests::Tone(L"Music/T" + std::to_wstring(i) + L".ogg",
                                                  {.channels = 2, .rate = 22050, .seconds = 6.0f, .frequency = 200.0f * float(i)}));
            return tracks;
        }

        void PlayTrack(int number)
        {
            player_.SetCurrentMusicPath(L"Music/T" + std::to_wstring(number) + L".ogg");
            player_.Play();
        }
        // Mixer, audio thread and frame move, in steps of 1/8 s.
        void Run(float seconds)
        {
            // The slack of 1e-4 keeps float rounding from adding a step. Run(1.0f) makes 8 steps,
            // and a length between steps is rounded up: 0.3 s makes 3 steps, or 0.375 s.
            for (float done = 0; done < seconds - 1e-4f; done += 0.125f)
            {
                // Rendering first uses up queued sound, the refill then replaces it, and the
                // update comes last, when the streams are in their new state.
                audio_->Render(audio_->Rate() / 8);
                audio_->System().RefillStreams(0.125f);
                audio_->System().Update(0.125f);
            }
        }
        float Gain(Audio::Stream* stream)
        {
            // A source's gain is never negative, so -1 still here after the call shows that the
            // query failed.
            float gain = -1;
            audio_->Al().alGetSourcef(stream->SourceName(), AL_GAIN, &gain);
            return gain;
        }

        // Declared first and so destroyed last: the streams read their tracks from this pack for
        // as long as they exist.
        AudioTests::CurrentPack pack_{Tracks()};
        std::unique_ptr<Fixtures::LoopbackAudio> audio_;
        Client::MusicPlayer player_;
    };

    TEST_F(MusicPlayerTest, TheSameTrackTwiceChangesNothing)
    {
        PlayTrack(1);
        Audio::Stream* first = player_.CurrentStream();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->Kind(), Audio::Stream::Music);
        EXPECT_EQ(first->Fade(), Audio::Stream::NoFade) << "nothing to cross-fade from";
        Run(0.5f);
        // Half a second in, so a restart would show as another stream or as a fade.
        PlayTrack(1);
        EXPECT_EQ(player_.CurrentStream(), first);
        EXPECT_EQ(player_.FadingStream(), nullptr);
        EXPECT_EQ(first->Fade(), Audio::Stream::NoFade);
    }

    TEST_F(MusicPlayerTest, BackToAWithinTheFadeResumesAWhereItWas)
    {
        PlayTrack(1);
        Run(1.0f);
        PlayTrack(2);
        Audio::Stream* a = player_.FadingStream();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Fade(), Audio::Stream::FadingOut);
        EXPECT_EQ(player_.CurrentStream()->Fade(), Audio::Stream::FadingIn);
        Run(1.0f);
        // Read now, because the next PlayTrack puts T2's stream in the fading slot in place of
        // this one.
        const double aWasAt = a->GetTime();

        PlayTrack(1);
        Audio::Stream* resumed = player_.CurrentStream();
        ASSERT_NE(resumed, nullptr);
        EXPECT_EQ(resumed->Path(), L"Music/T1.ogg");
        EXPECT_EQ(player_.FadingStream()->Path(), L"Music/T2.ogg");
        EXPECT_EQ(player_.FadingStream()->Fade(), Audio::Stream::FadingOut);
        EXPECT_EQ(resumed->Fade(), Audio::Stream::FadingIn);
        // No update has run since the switch, so the fade-in is still at its very start.
        EXPECT_FLOAT_EQ(Gain(resumed), 0.0f);
        // Three pieces of 0.25 s were decoded from the saved position.
        EXPECT_NEAR(resumed->GetTime(), aWasAt + 0.75, 0.01);
        EXPECT_TRUE(player_.SavedPositions().empty()) << "the record is used up";

        // B's fade ends: its position is kept and its stream goes.
        Run(2.75f);
        EXPECT_EQ(player_.FadingStream(), nullptr);
        ASSERT_EQ(player_.SavedPositions().size(), 1u);
        EXPECT_EQ(player_.SavedPositions()[0].path, L"Music/T2.ogg");
        // T2 played for 1 s before the switch and went on while fading out, so its kept position
        // lies beyond 1.5 s.
        EXPECT_GT(player_.SavedPositions()[0].position, 1.5);
        EXPECT_FLOAT_EQ(Gain(resumed), 1.0f);
    }

    TEST_F(MusicPlayerTest, KeepsTheFirstFourSavedPositions)
    {
        // Each track gets 0.25 s, less than a fade, so every switch finds a fade still running.
        // There is one fading slot: at the end T7 is current, T6 is fading, and T1 to T5 have been
        // pushed out. Four positions are kept, so T5 is the one dropped.
        for (int track = 1; track <= 7; ++track)
        {
            PlayTrack(track);
            Run(0.25f);
        }
        ASSERT_EQ(player_.SavedPositions().size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(player_.SavedPositions()[std::size_t(i)].path, L"Music/T" + std::to_wstring(i + 1) + L".ogg");
    }

    TEST_F(MusicPlayerTest, ATrackThatEndsStartsAgainAndEmptyPathFadesToSilence)
    {
        PlayTrack(3);
        Audio::Stream* first = player_.CurrentStream();
        // Already playing: the queued 0.75 s plays out, then the last 0.5 s.
        first->SeekTime(5.5);
        // 9 steps. The sound left is 0.75 s queued plus 0.5 s after the seek, 1.25 s in all, so
        // 0.125 s is still to be heard. Everything is already decoded, though, and GetTime()
        // reports the end of the file.
        Run(1.125f);
        ASSERT_EQ(player_.CurrentStream(), first);
        EXPECT_NEAR(first->GetTime(), 6.0, 1e-3);
        // Goes past the end, 0.125 s into this run, and leaves 0.375 s for the new start. With
        // about 0.75 s decoded ahead, the time stays below 1.5. The stream is fetched again below,
        // as the old pointer may no longer be the current one.
        Run(0.5f);
        ASSERT_NE(player_.CurrentStream(), nullptr);
        EXPECT_EQ(player_.CurrentStream()->Path(), L"Music/T3.ogg");
        EXPECT_LT(player_.CurrentStream()->GetTime(), 1.5) << "the track starts again from its beginning";

        player_.SetCurrentMusicPath(L"");
        player_.Play();
        EXPECT_EQ(player_.CurrentStream(), nullptr);
        // The old track is not cut off: it moves to the fading slot while the current slot stays
        // empty.
        EXPECT_NE(player_.FadingStream(), nullptr);
        // A track that cannot be opened leaves silence, and the player goes on.
        player_.SetCurrentMusicPath(L"Music/Missing.ogg");
        player_.Play();
        EXPECT_EQ(player_.CurrentStream(), nullptr);
        PlayTrack(4);
        EXPECT_NE(player_.CurrentStream(), nullptr);
    }

    TEST_F(MusicPlayerTest, VolumesChangedReachesPlayingStreamsLive)
    {
        Fixtures::TemporaryFolder folder;
        // The settings file lives in a temporary folder, so the test does not write to the user's
        // own configuration.
        Client::Settings settings(folder.File(L"production_Config.ini"));
        settings.SetMusicVolume(0.5f);
        settings.SetSoundEffectsVolume(0.4f);
        // Applies the stored volumes and from here on follows changes to this settings object.
        Client::InitialiseSound(settings);
        EXPECT_FLOAT_EQ(audio_->System().MusicVolume(), 0.5f);
        EXPECT_FLOAT_EQ(audio_->System().EffectsVolume(), 0.4f);
        PlayTrack(5);
        // There is nothing to fade from, so the track starts at the full music volume.
        EXPECT_FLOAT_EQ(Gain(player_.CurrentStream()), 0.5f);

        settings.SetMusicVolume(0.2f);
        EXPECT_FLOAT_EQ(audio_->System().MusicVolume(), 0.2f);
        // No step was run in between: the change reaches the source at once, not at the next
        // update.
        EXPECT_FLOAT_EQ(Gain(player_.CurrentStream()), 0.2f);
        settings.SetDialogueVolume(0.7f);
        EXPECT_FLOAT_EQ(audio_->System().DialogueVolume(), 0.7f);
        // Ends the following before the local settings object goes. The 0.9 set next therefore
        // stays in the settings, and the system keeps 0.2.
        Client::StopFollowingSoundSettings(settings);
        settings.SetMusicVolume(0.9f);
        EXPECT_FLOAT_EQ(audio_->System().MusicVolume(), 0.2f);
    }
}

namespace
{
    // The area's music from its environment row, over the sample tables.
    TEST(MusicPlayerAreas, PlayAreaMusicTakesTheFirstTrackWithAPath)
    {
        SKIP_WITHOUT_LOOPBACK();
        using namespace Data::Testing;
        auto files = SampleDataFiles();
        // Rows are numbered in the order they are added: 0 quiet, 1 coast, 2 menu, 3 hollow. The
        // calls below use these numbers.
        TableWriter environments(Data::Environments_Row::kLayout);
        // Music rows of the sample tables: 0 Silence (no path), 1 Act1, 2 Corrupt, 3 MainMenu.
        environments.AddRow().Set(L"Id", L"quiet").Set(L"Music", List{Ref{0}});
        environments.AddRow().Set(L"Id", L"coast").Set(L"Music", List{Ref{0}, Ref{1}}).Set(L"CorruptMusic", List{Ref{2}});
        environments.AddRow().Set(L"Id", L"menu").Set(L"Music", List{Ref{3}});
        environments.AddRow().Set(L"Id", L"hollow").Set(L"Music", List{Ref{3}}).Set(L"CorruptMusic", List{Ref{0}});
        files[L"Data/Environments.dat"] = environments.Write();
        for (const wchar_t* track : {L"Audio/Music/Act1.ogg", L"Audio/Music/Corrupt.ogg", L"Audio/Music/Menu.ogg"})
            files[track] = Fixtures::EncodeTone({.channels = 2, .rate = 22050, .seconds = 1.0f});
        // The pack must exist before the table is fetched, as the table's data comes out of it.
        DataPack pack(files);
        Fixtures::LoopbackAudio audio;
        auto table = Data::GetEnvironmentsTable();
        const auto& rows = *table;

        Client::MusicPlayer player;
        // Coast lists Silence first. It has no path, so the choice moves on to Act1.
        player.PlayAreaMusic(rows[1], false);
        EXPECT_EQ(player.CurrentMusicPath(), L"Audio/Music/Act1.ogg");
        ASSERT_NE(player.CurrentStream(), nullptr);
        player.PlayAreaMusic(rows[1], true);
        EXPECT_EQ(player.CurrentMusicPath(), L"Audio/Music/Corrupt.ogg");
        EXPECT_EQ(player.FadingStream()->Path(), L"Audio/Music/Act1.ogg");
        // Only empty paths: the music that plays goes on.
        player.PlayAreaMusic(rows[0], false);
        // Hollow does have ordinary music, but its corrupt list is not empty, it only lacks a
        // path, so there is no falling back to the ordinary list.
        player.PlayAreaMusic(rows[3], true);
        EXPECT_EQ(player.CurrentStream()->Path(), L"Audio/Music/Corrupt.ogg");
        // Corrupted with an empty corrupt list plays the ordinary music.
        player.PlayAreaMusic(rows[2], true);
        EXPECT_EQ(player.CurrentStream()->Path(), L"Audio/Music/Menu.ogg");
        player.DeleteStreams();
    }
}

namespace
{
    // A device that can be unplugged: once it is, ALC_CONNECTED reads false and every source
    // reports stopped, as OpenAL Soft's disconnect leaves them.
    struct Unplug
    {
        // Static, because the OpenAL entry points are plain function pointers with no room for an
        // object. It therefore outlasts a test and has to be reset by hand.
        static inline bool unplugged = false;
        static inline LPALCGETINTEGERV realGetIntegerv = nullptr;
        static inline LPALGETSOURCEI realGetSourcei = nullptr;

        static void ALC_APIENTRY GetIntegerv(ALCdevice* device, ALCenum what, ALCsizei size, ALCint* values)
        {
            if (unplugged && what == ALC_CONNECTED && size >= 1)
                *values = ALC_FALSE;
            else
                realGetIntegerv(device, what, size, values);
        }
        static void AL_APIENTRY GetSourcei(ALuint source, ALenum what, ALint* value)
        {
            // The real call goes first, so other queries, and the state while plugged in, come
            // through unchanged.
            realGetSourcei(source, what, value);
            if (unplugged && what == AL_SOURCE_STATE)
                *value = AL_STOPPED;
        }
        // Saves the real functions before replacing them; in the other order the replacements
        // would forward to themselves without end.
        static void Adjust(Platform::Audio::OpenAl& al)
        {
            realGetIntegerv = al.alcGetIntegerv;
            realGetSourcei = al.alGetSourcei;
            al.alcGetIntegerv = &GetIntegerv;
            al.alGetSourcei = &GetSourcei;
        }
    };

    TEST(MusicPlayerDevice, ADeviceThatGoesAwayIsLoggedOnceAndTheTrackIsNotMadeAgainEachFrame)
    {
        SKIP_WITHOUT_LOOPBACK();
        AudioTests::CurrentPack pack{{AudioTests::Tone(L"Music/A.ogg", {.channels = 2, .rate = 22050, .seconds = 6.0f}),
                                      AudioTests::Tone(L"Music/B.ogg", {.channels = 1, .rate = 22050, .seconds = 1.0f}),
                                      AudioTests::Tone(L"click.ogg", {.channels = 1, .rate = 22050, .seconds = 0.1f})}};
        Unplug::unplugged = false;
        Fixtures::LoopbackOptions options;
        options.adjust = &Unplug::Adjust;
        Fixtures::LoopbackAudio audio(options);
        ASSERT_TRUE(audio.System().HasDevice());
        Client::MusicPlayer player;
        player.SetCurrentMusicPath(L"Music/A.ogg");
        player.Play();
        Audio::Stream* playing = player.CurrentStream();
        ASSERT_NE(playing, nullptr);
        Resource::Manager manager;
        Resource::Handle<Audio::SoundBuffer> click;
        Audio::GetSoundBuffer(click, L"click.ogg", manager);
        Audio::SoundPosition position;
        std::int32_t loopOwner = 0;
        // Gives the device a looping sound as well as the music, so both kinds are playing when it
        // goes away.
        audio.System().PlayLoopingAt(click, position, &loopOwner, 5, 1.0f);
        const auto frame = [&] {
            audio.Render(audio.Rate() / 8);
            audio.System().RefillStreams(0.125f);
            audio.System().Update(0.125f);
        };
        frame();

        // Capturing starts just before the unplugging, so messages from the set-up are not
        // counted.
        Fixtures::CapturedLog log;
        Unplug::unplugged = true;
        // 20 frames are 2.5 s, well inside the 6 s track, so its natural end cannot be the reason
        // for a restart.
        for (int i = 0; i < 20; ++i)
            frame();
        EXPECT_FALSE(audio.System().HasDevice());
        // Every source now reports stopped, which with a working device would look like a track
        // that has ended and must start again.
        EXPECT_EQ(player.CurrentStream(), playing) << "the track is not opened and decoded again on every frame";
        EXPECT_TRUE(audio.System().RegisteredStreams().empty());
        const auto disconnectLines = [&log] {
            return log.Containing(Utility::LogLevel::Warn, L"The audio device was disconnected; the game goes on without sound");
        };
        EXPECT_EQ(disconnectLines(), 1u);

        // Silent from here: sounds and tracks asked for play nowhere, and nothing fails.
        audio.System().PlayLoopingAt(click, position, &loopOwner, 5, 1.0f);
        // With no device the owner's slot is set to -1, so the caller holds no number of a playing
        // sound.
        EXPECT_EQ(loopOwner, -1);
        audio.System().Play(click);
        player.SetCurrentMusicPath(L"Music/B.ogg");
        player.Play();
        audio.System().SetMusicVolume(0.5f);
        for (int i = 0; i < 4; ++i)
            frame();
        // Still the single line from before, after new requests and four more frames.
        EXPECT_EQ(disconnectLines(), 1u);
        player.DeleteStreams();
        click = {};
        Unplug::unplugged = false;
    }
}
