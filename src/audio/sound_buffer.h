#pragma once
// Audio::SoundBuffer: a short sound (.ogg), decoded whole into one OpenAL buffer when first asked
// for and shared through the resource cache. Without an audio device the resource exists with
// buffer 0 and nothing is read.

#include <cstdint>
#include <string>
#include <string_view>

#include "resource/handle.h"
#include "resource/resource.h"

namespace Audio
{
    class SoundBuffer : public Resource::Resource
    {
    public:

        // Decodes the file (from the pack, else the disk). Throws File::FileNotFound for a missing
        // file and Resource::Exception named by the path for a file that is not usable, or longer
        // than the sound system holds (SoundSystem::MaxSoundBytes).
        SoundBuffer(std::wstring path, ::Resource::Manager& manager);
        ~SoundBuffer() override;

        const std::wstring& FilePath() const { return Path(); }
        std::uint32_t BufferName() const { return buffer_; }
        bool IsStereo() const { return stereo_; }

    private:
        void LoadFile();

        std::uint32_t buffer_ = 0;
        bool stereo_ = false;
        // The sound system the buffer name belongs to.
        std::uint64_t systemSerial_ = 0;
    };

    // Get-or-load through the cache: the counted handle of the buffer of that path.
    void GetSoundBuffer(::Resource::Handle<SoundBuffer>& out, std::wstring_view path,
                        ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}
