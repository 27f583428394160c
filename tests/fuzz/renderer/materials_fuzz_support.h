#pragma once
// Shared by the material, atlas and environment fuzz targets: the input as UTF-16LE text (a
// trailing odd byte dropped), and the failures each reader may answer bad text with.

#include "resource/exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

namespace FuzzSupport
{
    inline std::wstring Utf16Text(const std::uint8_t* data, std::size_t size)
    {
        std::wstring text;
        text.reserve(size / 2);
        for (std::size_t i = 0; i + 1 < size; i += 2)
            text.push_back(wchar_t(data[i] | data[i + 1] << 8));
        return text;
    }

    // Runs the reader; a failure other than the readers' own kinds aborts.
    template <typename Reader>
    void Expect(Reader&& reader)
    {
        try
        {
            reader();
        }
        catch (const Resource::Exception&)
        {
        }
        catch (const std::runtime_error&)
        {
        }
        catch (...)
        {
            std::abort();
        }
    }
}
