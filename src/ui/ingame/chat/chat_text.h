#pragma once
// Small text helpers the chat's sources share: blanks, trimming and positions counted in UTF-16
// units (the text box and the server count those) against characters of a wide string.

#include <cstddef>
#include <string>
#include <string_view>

namespace UI::Controls::InGame::ChatText
{
    inline bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
    inline bool IsBlank16(char16_t c) { return c == u' ' || c == u'\t'; }

    inline std::wstring Trimmed(const std::wstring& text)
    {
        std::size_t first = 0, last = text.size();
        while (first < last && IsBlank(text[first]))
            ++first;
        while (last > first && IsBlank(text[last - 1]))
            --last;
        return text.substr(first, last - first);
    }

    // The character index of a UTF-16 position of a wide text; false when the position lies past
    // the text or inside a character.
    inline bool WideIndexOfUtf16(std::wstring_view text, std::size_t units, std::size_t& index)
    {
        std::size_t counted = 0;
        for (index = 0; index < text.size() && counted < units; ++index)
            counted += std::uint32_t(text[index]) > 0xFFFF ? 2 : 1;
        return counted == units && index <= text.size();
    }

    // Equal ignoring the case of A to Z.
    inline bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            wchar_t x = a[i], y = b[i];
            if (x >= L'A' && x <= L'Z')
                x = wchar_t(x - L'A' + L'a');
            if (y >= L'A' && y <= L'Z')
                y = wchar_t(y - L'A' + L'a');
            if (x != y)
                return false;
        }
        return true;
    }

    struct LessIgnoringCase
    {
        bool operator()(const std::wstring& a, const std::wstring& b) const
        {
            const std::size_t n = std::min(a.size(), b.size());
            for (std::size_t i = 0; i < n; ++i)
            {
                wchar_t x = a[i], y = b[i];
                if (x >= L'A' && x <= L'Z')
                    x = wchar_t(x - L'A' + L'a');
                if (y >= L'A' && y <= L'Z')
                    y = wchar_t(y - L'A' + L'a');
                if (x != y)
                    return x < y;
            }
            return a.size() < b.size();
        }
    };
}
