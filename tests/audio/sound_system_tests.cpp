#include "audio/sound_buffer.h"
#include "audio/sound_system.h"
#include "audio_test_support.h"

#include <gtest/gtest.h>

namespace
{
    TEST(SoundSystem, LoopbackRenders)
    {
        SKIP_WITHOUT_LOOPBACK();
        AudioTests::CurrentPack pack({AudioTests::Tone(L"a.ogg", {.channels = 1, .seconds = 0.5f})});
        Fixtures::LoopbackAudio audio;
        ASSERT_TRUE(audio.System().HasDevice());
        EXPECT_EQ(audio.System().PoolSize(), 32u);
        Resource::Handle<Audio::SoundBuffer> buffer;
        Resource::Manager manager;
        Audio::GetSoundBuffer(buffer, L"a.ogg", manager);
        audio.System().Play(buffer);
        const auto mix = audio.Render(4410);
        EXPECT_GT(Fixtures::Peak(mix), 0.1f);
    }
}
