#pragma once
// Text helpers shared by every subsystem. Narrow text is UTF-8; the conversions between narrow and
// wide text (ConvertToWide, ToWideString, ConvertToNarrow, ToNarrowString) come with this header.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "utility/string_conversion.h"

namespace Utility
{
    // Copies with only A-Z (ToLower) or a-z (ToUpper) changed, as the C locale maps them.
    std::wstring ToLower(std::wstring_view text);
    std::wstring ToUpper(std::wstring_view text);

    // Without leading and trailing characters for which iswspace holds; empty when all are.
    std::wstring TrimWhitespace(std::wstring_view text);
    // Without the leading ones only.
    std::wstring TrimLeft(std::wstring_view text);
    // Narrow form, with isspace.
    std::string TrimNarrow(std::string_view text);

    // Splits at each delimiter, trims each piece and appends the pieces that are not empty.
    void SplitAndTrim(std::wstring_view text, wchar_t delimiter, std::vector<std::wstring>& out);

    // Splits at ',' and appends each piece that reads as a decimal integer (a leading number
    // followed by other characters counts as that number); other pieces are skipped.
    void ParseIntList(std::wstring_view text, std::vector<int>& out);

    inline bool StartsWith(std::wstring_view text, std::wstring_view prefix)
    {
        return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
    }
    inline bool StartsWithNarrow(std::string_view text, std::string_view prefix)
    {
        return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
    }
    inline bool EndsWith(std::wstring_view text, std::wstring_view suffix)
    {
        return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
    }

    // Against a literal of N - 1 characters: StartsWithLiteral(path, L"effect"), EndsWith(path, L".ao").
    template <std::size_t N>
    bool StartsWithLiteral(std::wstring_view text, const wchar_t (&literal)[N])
    {
        return StartsWith(text, std::wstring_view(literal, N - 1));
    }
    template <std::size_t N>
    bool EndsWith(std::wstring_view text, const wchar_t (&literal)[N])
    {
        return EndsWith(text, std::wstring_view(literal, N - 1));
    }
}
