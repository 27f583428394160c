/*
 * Lets the Vorbis decoder read a file that lies in memory and carries the decoded samples into
 * OpenAL buffers. The read, seek and tell functions act on a VorbisMemorySource and reach the
 * decoder as one callback record. On top of that, one function decodes a piece of fixed size for
 * streams and another decodes a whole sound, and both end in Upload.
 */
#include "audio/vorbis_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Audio
{
    std::size_t VorbisMemoryRead(void* destination, std::size_t size, std::size_t count, void* source)
    {
        auto& memory = *static_cast<VorbisMemorySource*>(source);
        if (size == 0 || count == 0)
            return 0;
        const std::int64_t length = memory.end - memory.begin;
        const std::size_t remaining = memory.cursor >= length ? 0 : static_cast<std::size_t>(length - memory.cursor);
        // Only whole elements are handed out: with 10 bytes left, a request for 10 elements of 4
        // bytes gives 2 and moves the cursor by 8.
        const std::size_t elements = std::min(count, remaining / size);
        if (elements == 0)
            return 0;
        std::memcpy(destination, memory.begin + memory.cursor, elements * size);
        memory.cursor += static_cast<std::int64_t>(elements * size);
        return elements;
    }

    int VorbisMemorySeek(void* source, std::int64_t offset, int origin)
    {
        auto& memory = *static_cast<VorbisMemorySource*>(source);
        std::int64_t base;
        switch (origin)
        {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = memory.cursor;
            break;
        case SEEK_END:
            base = memory.end - memory.begin;
            break;
        default:
            return 0;
        }
        std::int64_t target;
        // The sum is checked for overflow and sign before the cursor is touched, so a refused seek
        // changes nothing.
        if (__builtin_add_overflow(base, offset, &target) || target < 0)
            return -1;
        memory.cursor = target;
        return 0;
    }

    long VorbisMemoryTell(void* source)
    {
        const auto& memory = *static_cast<const VorbisMemorySource*>(source);
        // Where long has 32 bits, a larger cursor is reported as the largest long.
        return memory.cursor > std::numeric_limits<long>::max() ? std::numeric_limits<long>::max() : static_cast<long>(memory.cursor);
    }

    namespace
    {
        int CloseNothing(void*) { return 0; }

        int Upload(const Platform::Audio::OpenAl& al, ALuint buffer, ALenum format, int rate, const char* data, int size)
        {
            // An empty upload counts as no data, and callers take 0 as the end of the stream.
            if (size == 0)
                return 0;
            // Clears an older error, so that the check below speaks for alBufferData alone.
            al.alGetError();
            al.alBufferData(buffer, format, data, size, rate);
            return al.alGetError() == AL_NO_ERROR ? size : 0;
        }
    }

    const ov_callbacks VorbisMemoryCallbacks = {&VorbisMemoryRead, &VorbisMemorySeek, &CloseNothing, &VorbisMemoryTell};

    int FillBufferFromVorbis(const Platform::Audio::VorbisFile& vorbis, OggVorbis_File& file, const Platform::Audio::OpenAl& al,
                             ALuint buffer, ALenum format, int rate, char* scratch, int bytes)
    {
        int total = 0;
        int bitstream = 0;
        while (total < bytes)
        {
            // ov_read often returns far less than asked for, hence the loop. The arguments 0, 2, 1
            // ask for little-endian, 16-bit, signed samples.
            const long got = vorbis.ov_read(&file, scratch + total, bytes - total, 0, 2, 1, &bitstream);
            // 0 is the end and a negative value an error; what was decoded before either is still
            // uploaded.
            if (got <= 0)
                break;
            total += static_cast<int>(got);
        }
        return Upload(al, buffer, format, rate, scratch, total);
    }

    int DecodeWholeVorbis(const Platform::Audio::VorbisFile& vorbis, OggVorbis_File& file, const Platform::Audio::OpenAl& al,
                          ALuint buffer, ALenum format, int rate, std::int64_t bytes, std::vector<char>& memory)
    {
        // One OpenAL buffer takes at most a signed 32-bit size.
        const std::size_t limit = std::size_t(std::clamp<std::int64_t>(bytes, 0, 0x7FFF0000));
        constexpr std::size_t Piece = 64 * 1024;
        memory.clear();
        int bitstream = 0;
        while (memory.size() < limit)
        {
            const std::size_t used = memory.size();
            const std::size_t piece = std::min(Piece, limit - used);
            // Room for one piece is added before each read and cut back afterwards to what
            // arrived: a first read of 4096 bytes leaves a size of 4096, not 65536.
            memory.resize(used + piece);
            const long got = vorbis.ov_read(&file, memory.data() + used, int(piece), 0, 2, 1, &bitstream);
            // A negative result counts as 0 here, since converted to an unsigned size it would
            // become enormous.
            memory.resize(used + std::size_t(std::max(got, 0L)));
            if (got <= 0)
                break;
        }
        return Upload(al, buffer, format, rate, memory.data(), int(memory.size()));
    }
}
