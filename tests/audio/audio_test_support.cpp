#include "audio_test_support.h"

#include <cstdlib>

namespace
{
    // Before OpenAL Soft loads: the null backend serves opening "the default device" on a machine
    // without a sound card, and the library's own messages stay quiet.
    const bool g_environment = [] {
        ::setenv("ALSOFT_DRIVERS", "null", 0);
        ::setenv("ALSOFT_LOGLEVEL", "0", 0);
        return true;
    }();
}

namespace AudioTests
{
    CurrentPack::CurrentPack(const std::vector<Fixtures::PackEntry>& files)
        : pack_(files), open_(pack_.Open()), previous_(File::CurrentPack)
    {
        File::CurrentPack = open_.get();
    }

    CurrentPack::~CurrentPack() { File::CurrentPack = previous_; }

    Fixtures::PackEntry Tone(std::wstring path, Fixtures::ToneShape shape) { return {std::move(path), Fixtures::EncodeTone(shape)}; }
}
