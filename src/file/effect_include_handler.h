#pragma once
// Serves the include files of an effect to the shader compiler: each #include names its file by
// its full path in the pack (or, failing that, relative to the working directory), and the
// compiler reads the file's bytes in place until it closes the include.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "file/input_file_stream.h"

namespace File
{
    class EffectIncludeHandler
    {
    public:
        static constexpr std::int32_t Ok = 0;
        static constexpr std::int32_t Failed = static_cast<std::int32_t>(0x80004005u);
        enum class IncludeType
        {
            Local,
            System,
        };

        EffectIncludeHandler() = default;
        EffectIncludeHandler(const EffectIncludeHandler&) = delete;
        EffectIncludeHandler& operator=(const EffectIncludeHandler&) = delete;

        // Opens the file (UTF-8 name, taken as the path exactly) through File::CurrentPack and hands
        // out its bytes after a leading byte-order mark. Failed, with nothing written, when the file
        // cannot be opened. The type and the parent data are not used.
        std::int32_t Open(IncludeType type, const char* fileName, const void* parentData, const void** data,
                          std::uint32_t* byteCount);
        // Failed for an address the handler does not hold.
        std::int32_t Close(const void* data);

        std::size_t OpenCount() const { return streams_.size(); }

    private:
        // The same pack file opened twice shares its bytes, so one address may hold several streams.
        std::unordered_multimap<const void*, std::unique_ptr<InputFileStream>> streams_;
    };
}
