#pragma once
// Shared pieces of the audio tests: a pack of generated tones made current for a test, and a skip
// for machines without OpenAL Soft.

#include <memory>
#include <string>
#include <vector>

#include "audio/loopback_audio.h"
#include "audio/ogg_writer.h"
#include "file/pack_file.h"
#include "pack/pack_builder.h"

#define SKIP_WITHOUT_LOOPBACK()                                                   \
    do                                                                            \
    {                                                                             \
        if (!::Fixtures::LoopbackAudio::Available())                              \
            GTEST_SKIP() << "OpenAL Soft with its loopback device is not present"; \
    } while (false)

namespace AudioTests
{
    // A pack with the given files, current (File::CurrentPack) until the object goes.
    class CurrentPack
    {
    public:
        explicit CurrentPack(const std::vector<Fixtures::PackEntry>& files);
        ~CurrentPack();
        CurrentPack(const CurrentPack&) = delete;
        CurrentPack& operator=(const CurrentPack&) = delete;

    private:
        Fixtures::TestPack pack_;
        std::unique_ptr<File::PackFile> open_;
        File::PackFile* previous_;
    };

    Fixtures::PackEntry Tone(std::wstring path, Fixtures::ToneShape shape);
}
