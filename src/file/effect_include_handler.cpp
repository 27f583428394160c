#include "file/effect_include_handler.h"

#include <exception>
#include <string>

#include "utility/string_conversion.h"
#include "file/pack_file.h"

namespace File
{
    std::int32_t EffectIncludeHandler::Open(IncludeType, const char* fileName, const void*, const void** data,
                                            std::uint32_t* byteCount)
    {
        if (fileName == nullptr || data == nullptr || byteCount == nullptr)
            return Failed;
        std::unique_ptr<InputFileStream> stream;
        try
        {
            stream = std::make_unique<InputFileStream>(Utility::ToWideString(fileName), CurrentPack);
        }
        catch (const std::exception&)
        {
            // The compiler's call fails; an exception must not cross it.
            return Failed;
        }
        const std::span<const std::uint8_t> bytes = stream->TextBytes();
        // An empty file has no bytes to point at; its stream's own address keeps the key unique.
        const void* address = bytes.empty() ? static_cast<const void*>(stream.get()) : bytes.data();
        streams_.emplace(address, std::move(stream));
        *data = address;
        *byteCount = static_cast<std::uint32_t>(bytes.size());
        return Ok;
    }

    std::int32_t EffectIncludeHandler::Close(const void* data)
    {
        const auto found = streams_.find(data);
        if (found == streams_.end())
            return Failed;
        streams_.erase(found);
        return Ok;
    }
}
