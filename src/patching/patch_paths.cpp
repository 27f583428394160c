#include "patching/patch_paths.h"

#include <cstdint>

#include "utility/string_conversion.h"

namespace Patching
{
    bool IsCleanName(std::wstring_view name)
    {
        if (name.empty() || name == L"." || name == L"..")
            return false;
        for (const wchar_t c : name)
            if (c == L'/' || c == L'\\' || c == L'\0')
                return false;
        return HasExactNarrowForm(name);
    }

    bool HasExactNarrowForm(std::wstring_view text)
    {
        for (const wchar_t c : text)
        {
            const auto code = static_cast<std::uint32_t>(c);
            if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
                return false;
        }
        // The conversion the disk's names go through gives the same text back.
        return Utility::ToWideStringReplacingInvalid(Utility::ToNarrowString(text)) == text;
    }

    bool IsCleanPath(std::wstring_view path)
    {
        if (path.empty())
            return true;
        if (Utility::Utf16Length(path) > 0xFFFF)
            return false;
        std::size_t depth = 0;
        std::size_t start = 0;
        for (;;)
        {
            const std::size_t end = path.find(L'/', start);
            if (!IsCleanName(path.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start)))
                return false;
            if (++depth > MaximumPathDepth)
                return false;
            if (end == std::wstring_view::npos)
                return true;
            start = end + 1;
        }
    }

    std::wstring JoinPath(std::wstring_view folder, std::wstring_view name)
    {
        std::wstring path(folder);
        if (!path.empty())
            path += L'/';
        path += name;
        return path;
    }

    bool IsDiskFile(std::wstring_view programFileName, std::wstring_view path)
    {
        if (path == programFileName)
            return true;
        if (path.size() < 3)
            return false;
        const std::wstring_view tail = path.substr(path.size() - 3);
        return tail == L"dll" || tail == L"exe";
    }

    std::wstring AsciiLower(std::wstring_view text)
    {
        std::wstring lowered(text);
        for (wchar_t& c : lowered)
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
        return lowered;
    }
}
