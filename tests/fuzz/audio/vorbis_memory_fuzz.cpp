// Arbitrary bytes read by the Ogg Vorbis decoder through the memory source: opening, the stream
// information and a whole decode (as a sound buffer does, without OpenAL), then seeks and reads at
// the source's edges. Nothing here throws; a bad file is only refused by the decoder.

#include "audio/vorbis_memory.h"
#include "platform/audio/vorbis_library.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Platform::Audio::VorbisFile* vorbis = Platform::Audio::GetVorbisFile();
    if (vorbis == nullptr)
        return 0;
    Audio::VorbisMemorySource source(std::span<const std::uint8_t>(data, size));
    OggVorbis_File file{};
    if (vorbis->ov_open_callbacks(&source, &file, nullptr, 0, Audio::VorbisMemoryCallbacks) == 0)
    {
        if (const vorbis_info* info = vorbis->ov_info(&file, -1); info != nullptr && info->channels > 0 && info->channels <= 2)
        {
            // At most a few seconds: the decoder's own speed is not what is tested.
            std::vector<char> pcm(64 * 1024);
            int bitstream = 0;
            for (int piece = 0; piece < 64; ++piece)
                if (vorbis->ov_read(&file, pcm.data(), int(pcm.size()), 0, 2, 1, &bitstream) <= 0)
                    break;
            vorbis->ov_time_seek(&file, 0.5);
            vorbis->ov_raw_seek(&file, 0);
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
