/*
 * Exercises the two library loaders, which fill a table of functions from a named shared library.
 * Failure is checked through the false result and the one warning each loader logs, success
 * through a function pointer being set in the table.
 */
#include "audio_test_support.h"
#include "platform/audio/openal_library.h"
#include "platform/audio/vorbis_library.h"
#include "tests/fixtures/log/captured_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    using ::testing::ElementsAre;
    using ::testing::StartsWith;

    TEST(AudioLibraries, AMissingLibraryIsOneWarningAndNoTable)
    {
        Fixtures::CapturedLog log;
        Platform::Audio::OpenAl al;
        Platform::Audio::VorbisFile vorbis;
        EXPECT_FALSE(Platform::Audio::LoadOpenAl("libkestrune-no-such-openal.so", al));
        EXPECT_FALSE(Platform::Audio::LoadVorbisFile("libkestrune-no-such-vorbisfile.so", vorbis));
        EXPECT_THAT(log.Formatted(), ElementsAre(StartsWith(L"WARN: OpenAL is not available ("),
                                           StartsWith(L"WARN: Ogg Vorbis decoding is not available (")));
        // A library without the functions (here the C library) is refused the same way.
        log.lines.clear();
        // This file opens, so the failure comes from looking up functions and gives another
        // warning than a missing file does.
        EXPECT_FALSE(Platform::Audio::LoadOpenAl("libc.so.6", al));
        EXPECT_THAT(log.Formatted(), ElementsAre(L"WARN: OpenAL library lacks functions the client needs; running without sound"));
    }

    TEST(AudioLibraries, TheInstalledLibrariesLoad)
    {
        // The failing loads above need no audio library installed, so only this test has the
        // guard.
        SKIP_WITHOUT_LOOPBACK();
        Platform::Audio::OpenAl al;
        Platform::Audio::VorbisFile vorbis;
        EXPECT_TRUE(Platform::Audio::LoadOpenAl("libopenal.so.1", al));
        EXPECT_NE(al.alcRenderSamplesSOFT, nullptr);
        EXPECT_TRUE(Platform::Audio::LoadVorbisFile("libvorbisfile.so.3", vorbis));
        EXPECT_NE(vorbis.ov_time_seek, nullptr);
    }
}
