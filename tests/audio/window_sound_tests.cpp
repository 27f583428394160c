/*
 * Sends activation, frame-move and close events through the window callbacks and reads the effect
 * back from a loopback sound system. One placed sound and two streams, one of them delayed, are
 * started before any message goes in. The steps build on each other: mute, restore, count the
 * delay down, then close, after which the sound system must be gone.
 */
#include "settings/client_settings.h"
#include "app/window_callbacks.h"
#include "audio/sound_buffer.h"
#include "audio/stream.h"
#include "audio_test_support.h"
#include "utility/string_conversion.h"
#include "platform/input/window_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    // Filled by the terminator below, a lambda without captures, which therefore needs a variable
    // outside the test.
    std::vector<int> g_terminations;

    // The sound steps of the window callbacks, on a loopback sound system.
    TEST(WindowSound, ActivationMutesAndRestoresFrameMoveUpdatesAndCloseDestroysTheSystem)
    {
        SKIP_WITHOUT_LOOPBACK();
        Fixtures::TemporaryFolder documents;
        ::setenv("XDG_DOCUMENTS_DIR", Utility::ToNarrowString(documents.Path()).c_str(), 1);
        AudioTests::CurrentPack pack({AudioTests::Tone(L"music.ogg", {.channels = 2, .seconds = 2.0f}),
                                      AudioTests::Tone(L"blip.ogg", {.seconds = 1.0f})});
        Fixtures::LoopbackAudio audio;
        Audio::SoundSystem& system = audio.System();
        // Starts at -1, which is no valid gain, so a query that wrote nothing cannot pass for
        // silence.
        const auto gain = [&audio](std::uint32_t source) {
            float value = -1;
            audio.Al().alGetSourcef(source, AL_GAIN, &value);
            return value;
        };

        Resource::Manager manager;
        Resource::Handle<Audio::SoundBuffer> blip;
        Audio::GetSoundBuffer(blip, L"blip.ogg", manager);
        Audio::SoundPosition position;
        system.PlayAt(blip, position, 2, 1.0f, 1.0f);
        Audio::Stream music(Audio::Stream::Music, L"music.ogg", true);
        music.Play(1.0f);
        Audio::Stream delayed(Audio::Stream::Effects, L"music.ogg", false);
        delayed.SetStartDelay(0.5f);
        delayed.Play(1.0f);

        Client::Settings::Get().SetMuteInBackground(true);
        bool noFurther = false;
        // The first parameter is 0 when the window loses activation and 1 when it gains it.
        Client::MsgProc(0, Platform::Message::kActivateApp, 0, 0, noFurther);
        EXPECT_FLOAT_EQ(system.ActivityFactor(), 0.0f);
        EXPECT_FLOAT_EQ(gain(music.SourceName()), 0.0f);
        EXPECT_FLOAT_EQ(gain(system.SourceName(1)), 0.0f);
        Client::MsgProc(0, Platform::Message::kActivateApp, 1, 0, noFurther);
        EXPECT_FLOAT_EQ(gain(music.SourceName()), 1.0f);
        EXPECT_FLOAT_EQ(gain(system.SourceName(1)), 3.0f);

        ALint state = 0;
        // 0.6 s is longer than the 0.5 s start delay, so a single frame move is enough to start
        // the stream.
        Client::OnFrameMove(0.0, 0.6f);
        audio.Al().alGetSourcei(delayed.SourceName(), AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, AL_PLAYING) << "the frame move counted the start delay down";

        system.StopSoundsAt(position);
        blip.Release();
        g_terminations.clear();
        // Stands in for ending the process, so the test lives on after the close message and can
        // check the exit code.
        Client::SetProcessTerminator([](int code) { g_terminations.push_back(code); });
        Client::MsgProc(0, Platform::Message::kClose, 0, 0, noFurther);
        Client::SetProcessTerminator(nullptr);
        EXPECT_EQ(Audio::SoundSystem::PeekInstance(), nullptr) << "closing the window destroys the sound system";
        EXPECT_EQ(g_terminations, std::vector<int>{0});
    }
}
