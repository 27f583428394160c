/*
 * Decodes an Ogg Vorbis file into an OpenAL buffer while the resource is being constructed. Guards
 * declared along the way release the Vorbis reader and the half-made buffer on any throw. The
 * finished buffer is stored with the serial of the sound system that made it, which the destructor
 * compares before deleting.
 */
#include "audio/sound_buffer.h"

#include "audio/sound_system.h"
#include "audio/vorbis_memory.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"

#include <memory>
#include <vector>

namespace Audio
{
    SoundBuffer::SoundBuffer(std::wstring path, ::Resource::Manager& manager) : Resource(std::move(path), manager)
    {
        LoadFile();
    }

    SoundBuffer::~SoundBuffer()
    {
        // Buffer names are plain numbers that mean something only to the system that issued them.
        // The serial must match, or the delete could hit another sound's buffer in a later system.
        SoundSystem* system = SoundSystem::PeekInstance();
        if (buffer_ != 0 && system != nullptr && system->HasDevice() && system->Serial() == systemSerial_)
            system->Al().alDeleteBuffers(1, &buffer_);
    }

    void SoundBuffer::LoadFile()
    {
        SoundSystem& system = SoundSystem::GetInstance();
        // Returning here leaves buffer_ at 0, and even a missing file goes unnoticed.
        if (!system.HasDevice())
            return;
        const Platform::Audio::OpenAl& al = system.Al();
        const Platform::Audio::VorbisFile& vorbis = system.Vorbis();
        const std::wstring& path = Path();

        File::InputFileStream file(path, File::CurrentPack);
        VorbisMemorySource source(file.Bytes());
        OggVorbis_File ogg{};
        const int opened = vorbis.ov_open_callbacks(&source, &ogg, nullptr, 0, VorbisMemoryCallbacks);
        if (opened != 0)
            throw ::Resource::Exception(path) << L"Vorbis couldn't open file " << path << L": " << opened;
        // Every later failure closes the reader first.
        struct Reader
        {
            const Platform::Audio::VorbisFile& vorbis;
            OggVorbis_File& ogg;
            // Locals are destroyed in reverse order, so the reader is cleared while the memory
            // source and file bytes it reads from still exist.
            ~Reader() { vorbis.ov_clear(&ogg); }
        } reader{vorbis, ogg};

        const vorbis_info* info = vorbis.ov_info(&ogg, -1);
        if (info == nullptr)
            throw ::Resource::Exception(path) << L"Couldn't get file info for " << path;
        if (info->channels > 2)
            throw ::Resource::Exception(path) << L"We don't support more than 2 channels";
        stereo_ = info->channels == 2;
        const std::int64_t samples = vorbis.ov_pcm_total(&ogg, -1);

        // Empties any earlier error, so that the check below reports only on alGenBuffers.
        al.alGetError();
        ALuint buffer = 0;
        al.alGenBuffers(1, &buffer);
        if (const ALenum error = al.alGetError(); error != AL_NO_ERROR)
            throw ::Resource::Exception(path) << L"Unable to create a buffer: " << error;
        // The buffer is ours from here; the destructor does not run for a throwing constructor.
        struct BufferGuard
        {
            const Platform::Audio::OpenAl& al;
            ALuint& buffer;
            ~BufferGuard()
            {
                if (buffer != 0)
                    al.alDeleteBuffers(1, &buffer);
            }
        } guard{al, buffer};

        const ALenum format = stereo_ ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        const int channels = stereo_ ? 2 : 1;
        // The whole stream as the header gives its length; a header that claims more than the file
        // holds costs only what really decodes.
        // Checked before the product, which a header claiming 2^63 frames would overflow.
        const std::int64_t most = system.MaxSoundBytes();
        // Samples are 16-bit, so a stereo frame takes 4 bytes: with a limit of 1000 bytes, 250
        // frames pass and 251 throw.
        if (samples > most / (channels * 2))
            throw ::Resource::Exception(path) << L"Sound too long: " << samples << L" frames would decode to more than the " << most
                                              << L" bytes one sound may hold";
        // ov_pcm_total returns a negative code when it can't tell the length; that becomes 0 here.
        const std::int64_t wanted = samples > 0 ? samples * channels * 2 : 0;
        std::vector<char> pcm;
        const int decoded = DecodeWholeVorbis(vorbis, ogg, al, buffer, format, int(info->rate), wanted, pcm);
        if (decoded == 0)
            throw ::Resource::Exception(path) << L"Decoded no data";
        // Zeroing the local disarms the guard, which would otherwise delete the buffer just handed
        // to buffer_.
        buffer_ = std::exchange(buffer, 0);
        systemSerial_ = system.Serial();
    }

    void GetSoundBuffer(::Resource::Handle<SoundBuffer>& out, std::wstring_view path, ::Resource::Manager& manager)
    {
        out = ::Resource::Handle<SoundBuffer>::Load(path, manager);
    }
}
