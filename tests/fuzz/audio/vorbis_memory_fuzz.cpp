// Arbitrary bytes read by the Ogg Vorbis decoder through the memory source: opening, the stream
// information, the client's whole decode (DecodeWholeVorbis, for the length the header claims, at
// most a few seconds) into a buffer of OpenAL Soft's loopback device, then a piece decode after a
// seek (FillBufferFromVorbis), then seeks and reads at the source's edges. Nothing here throws; a
// bad file is only refused by the decoder.

#include "audio/loopback_audio.h"
#include "audio/vorbis_memory.h"
#include "platform/audio/vorbis_library.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::unique_ptr<Fixtures::LoopbackAudio> audio = [] {
        if (!Fixtures::LoopbackAudio::Available())
        {
            std::fprintf(stderr, "OpenAL Soft with its loopback device is not present\n");
            std::abort();
        }
        return std::make_unique<Fixtures::LoopbackAudio>();
    }();
    const Platform::Audio::VorbisFile* vorbis = &audio->System().Vorbis();
    const Platform::Audio::OpenAl& al = audio->Al();
    Audio::VorbisMemorySource source(std::span<const std::uint8_t>(data, size));
    OggVorbis_File file{};
    if (vorbis->ov_open_callbacks(&source, &file, nullptr, 0, Audio::VorbisMemoryCallbacks) == 0)
    {
        if (const vorbis_info* info = vorbis->ov_info(&file, -1); info != nullptr && info->channels > 0 && info->channels <= 2)
        {
            const ALenum format = info->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
            // At most a few seconds: the decoder's own speed is not what is tested.
            const std::int64_t frames = vorbis->ov_pcm_total(&file, -1);
            const std::int64_t claimed = frames > 0 ? std::min<std::int64_t>(frames, 4 * 48000) * info->channels * 2 : 0;
            ALuint buffer = 0;
            al.alGenBuffers(1, &buffer);
            std::vector<char> pcm;
            const int whole = Audio::DecodeWholeVorbis(*vorbis, file, al, buffer, format, int(info->rate), claimed, pcm);
            if (whole < 0 || std::size_t(whole) > pcm.size())
                std::abort();
            vorbis->ov_time_seek(&file, 0.5);
            std::vector<char> scratch(16 * 1024);
            const int piece = Audio::FillBufferFromVorbis(*vorbis, file, al, buffer, format, int(info->rate), scratch.data(), int(scratch.size()));
            if (piece < 0 || piece > int(scratch.size()))
                std::abort();
            vorbis->ov_raw_seek(&file, 0);
            al.alDeleteBuffers(1, &buffer);
        }
        vorbis->ov_clear(&file);
    }

    // The source's own edges: every origin, offsets around the ends, reads after each.
    const std::int64_t offsets[] = {0, 1, -1, std::int64_t(size), -std::int64_t(size) - 1, INT64_MAX, INT64_MIN};
    std::uint8_t scratch[16];
    for (int origin = 0; origin < 4; ++origin)
        for (const std::int64_t offset : offsets)
        {
            Audio::VorbisMemorySeek(&source, offset, origin);
            if (source.cursor < 0)
                std::abort();
            const std::size_t read = Audio::VorbisMemoryRead(scratch, 3, 5, &source);
            if (read * 3 > sizeof scratch)
                std::abort();
        }
    return 0;
}
