// Arbitrary bytes as the client's .ogg files, read the two ways it reads them, on OpenAL Soft's
// loopback device (nothing reaches a sound card):
//  - byte 0 even: a sound buffer, decoded whole (DecodeWholeVorbis) as sound effects are;
//  - byte 0 odd: a music stream, opened, played and refilled piece by piece as the audio thread
//    does, with a seek and a loop back to the start (byte 1 picks where to seek).
// The file lies on disk in a scratch folder, where the client looks when the pack lacks it. Only
// the documented refusal of a bad file (Resource::Exception) is expected.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/loopback_audio.h"
#include "audio/sound_buffer.h"
#include "audio/stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "utility/log.h"

namespace
{
    struct Environment
    {
        Environment()
        {
            if (!Fixtures::LoopbackAudio::Available())
            {
                std::fprintf(stderr, "OpenAL Soft with its loopback device is not present\n");
                std::abort();
            }
            // Short sounds: a header that claims hours is refused before its decode, as in the client.
            Fixtures::LoopbackOptions options;
            options.maxSoundBytes = std::int64_t(8) << 20;
            audio = std::make_unique<Fixtures::LoopbackAudio>(options);
            path = "/tmp/kestrune-ogg-fuzz-" + std::to_string(::getpid()) + ".ogg";
            widePath.assign(path.begin(), path.end());
            File::CurrentPack = nullptr;
        }
        ~Environment() { std::remove(path.c_str()); }
        std::unique_ptr<Fixtures::LoopbackAudio> audio;
        std::string path;
        std::wstring widePath;
    };

    void Write(const std::string& path, const std::uint8_t* data, std::size_t size)
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        {
            std::perror(path.c_str());
            std::abort();
        }
    }

    void Sound(Environment& e)
    {
        try
        {
            Resource::Handle<Audio::SoundBuffer> buffer;
            Audio::GetSoundBuffer(buffer, e.widePath, Resource::Manager::GetGlobal());
        }
        catch (const Resource::Exception&)
        {
        }
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
    }

    void Music(Environment& e, std::uint8_t how)
    {
        try
        {
            Audio::Stream stream(Audio::Stream::Music, e.widePath, (how & 1) != 0);
            stream.Play(1.0f);
            for (int step = 0; step < 6; ++step)
            {
                e.audio->Render(512);
                e.audio->System().RefillStreams(0.25f);
                stream.Update(0.25f);
                if (step == 2)
                    stream.SeekTime(double(how >> 1) / 16.0);
            }
            (void)stream.GetTime();
            stream.Stop();
        }
        catch (const Resource::Exception&)
        {
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Environment environment;
    Utility::CurrentLog = nullptr;
    if (size < 2)
        return 0;
    Write(environment.path, data + 2, size - 2);
    if ((data[0] & 1) == 0)
        Sound(environment);
    else
        Music(environment, data[1]);
    return 0;
}
