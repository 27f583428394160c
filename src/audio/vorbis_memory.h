#pragma once
// Reading an Ogg Vorbis file that lies in memory (a pack record or a mapped disk file) through the
// decoder's callbacks, and decoding a piece of it into an OpenAL buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/audio/openal_library.h"
#include "platform/audio/vorbis_library.h"

namespace Audio
{
    // The data source handed to the decoder: the file's bytes and a read cursor from their start.
    struct VorbisMemorySource
    {
        explicit VorbisMemorySource(std::span<const std::uint8_t> bytes) : begin(bytes.data()), end(bytes.data() + bytes.size()) {}

        const std::uint8_t* begin;
        const std::uint8_t* end;
        std::int64_t cursor = 0;
    };

    // Whole elements up to what remains after the cursor; 0 for a zero size or count, or at or past
    // the end.
    std::size_t VorbisMemoryRead(void* destination, std::size_t size, std::size_t count, void* source);
    // Origin 0 from the start, 1 from the cursor, 2 from the end; any other origin leaves the
    // cursor. A cursor past the end is kept (reads there give 0); one before the start, or one that
    // cannot be represented, is refused with -1 and the cursor stays.
    int VorbisMemorySeek(void* source, std::int64_t offset, int origin);
    long VorbisMemoryTell(void* source);

    // The callback record every Vorbis file of the audio code is opened with; closing does nothing
    // (the stream's owner closes the file).
    extern const ov_callbacks VorbisMemoryCallbacks;

    // Decodes up to `bytes` bytes of 16-bit signed little-endian samples into the scratch memory and
    // uploads them to the buffer. Returns the bytes uploaded: 0 at the end of the stream, on a
    // decoder error before any data, or when OpenAL refuses the data (the buffer is then unchanged
    // as far as the caller is concerned).
    int FillBufferFromVorbis(const Platform::Audio::VorbisFile& vorbis, OggVorbis_File& file, const Platform::Audio::OpenAl& al,
                             ALuint buffer, ALenum format, int rate, char* scratch, int bytes);

    // The same for a whole sound of `bytes` bytes (the length its header gives): decodes into
    // `memory`, which grows with what really decodes rather than with the claimed length, then
    // uploads. Returns the bytes uploaded, 0 as above.
    int DecodeWholeVorbis(const Platform::Audio::VorbisFile& vorbis, OggVorbis_File& file, const Platform::Audio::OpenAl& al,
                          ALuint buffer, ALenum format, int rate, std::int64_t bytes, std::vector<char>& memory);
}
