#include "terrain/generation/text_reader.h"

#include <utility>
#include <vector>

#include "utility/string_conversion.h"

namespace Terrain::Generation
{
    namespace
    {
        // Buffers kept per thread for the next reader; a reader opened while another is reading
        // (a file that loads another) takes a buffer of its own.
        constexpr std::size_t KeptBuffers = 4;
        // A buffer grown by an unusually large file goes back to the allocator.
        constexpr std::size_t KeptCapacity = std::size_t{1} << 18;

        thread_local std::vector<std::wstring> freeBuffers;

        std::wstring TakeBuffer()
        {
            if (freeBuffers.empty())
                return {};
            std::wstring buffer = std::move(freeBuffers.back());
            freeBuffers.pop_back();
            return buffer;
        }

        std::wstring Decode(std::span<const std::uint8_t> utf16le)
        {
            std::wstring buffer = TakeBuffer();
            Utility::AssignFromUtf16LE(utf16le.data(), utf16le.size(), buffer);
            return buffer;
        }
    }

    BufferedTextReader::BufferedTextReader(std::span<const std::uint8_t> utf16le, const std::wstring& path)
        : buffer_(Decode(utf16le)), pooled_(true), text(buffer_), cursor(text), path(path)
    {
    }

    BufferedTextReader::~BufferedTextReader()
    {
        if (!pooled_ || buffer_.capacity() > KeptCapacity || freeBuffers.size() >= KeptBuffers)
            return;
        try
        {
            freeBuffers.push_back(std::move(buffer_));
        }
        catch (...)
        {
            // Out of memory for the list: the buffer is simply freed.
        }
    }
}
