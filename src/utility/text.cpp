/*
 * Changes ASCII case, trims blanks and splits delimited lists, returning fresh strings or
 * appending to the caller's vector. The list functions build on each other: integer parsing splits
 * at commas, and splitting trims each piece with the wide trimmer. Appending functions leave
 * earlier elements of the vector in place.
 */
#include "utility/text.h"

#include <cctype>
#include <cwctype>
#include <sstream>

namespace Utility
{
    std::wstring ToLower(std::wstring_view text)
    {
        std::wstring out(text);
        for (wchar_t& c : out)
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
        return out;
    }

    std::wstring ToUpper(std::wstring_view text)
    {
        std::wstring out(text);
        for (wchar_t& c : out)
            if (c >= L'a' && c <= L'z')
                c = static_cast<wchar_t>(c - L'a' + L'A');
        return out;
    }

    namespace
    {
        // The answer follows the C locale in force at the time of the call.
        bool IsWideSpace(wchar_t c) { return std::iswspace(static_cast<std::wint_t>(c)) != 0; }
    }

    std::wstring TrimWhitespace(std::wstring_view text)
    {
        std::size_t begin = 0;
        std::size_t end = text.size();
        while (begin < end && IsWideSpace(text[begin]))
            ++begin;
        // Stops at begin, so text of blanks alone ends with both indexes equal and gives an empty
        // string.
        while (end > begin && IsWideSpace(text[end - 1]))
            --end;
        return std::wstring(text.substr(begin, end - begin));
    }

    std::wstring TrimLeft(std::wstring_view text)
    {
        std::size_t begin = 0;
        while (begin < text.size() && IsWideSpace(text[begin]))
            ++begin;
        return std::wstring(text.substr(begin));
    }

    std::string TrimNarrow(std::string_view text)
    {
        // isspace is undefined for negative values other than EOF, which UTF-8 bytes from 0x80 up
        // would be where char is signed.
        const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
        std::size_t begin = 0;
        std::size_t end = text.size();
        while (begin < end && isSpace(text[begin]))
            ++begin;
        while (end > begin && isSpace(text[end - 1]))
            --end;
        return std::string(text.substr(begin, end - begin));
    }

    void SplitAndTrim(std::wstring_view text, wchar_t delimiter, std::vector<std::wstring>& out)
    {
        std::size_t start = 0;
        for (;;)
        {
            // After a trailing delimiter start equals text.size(), which substr still accepts; the
            // empty piece is then dropped. With ',' the text "a, ,b," gives "a" and "b".
            const std::size_t next = text.find(delimiter, start);
            std::wstring piece = TrimWhitespace(text.substr(start, next == std::wstring_view::npos ? std::wstring_view::npos : next - start));
            if (!piece.empty())
                out.push_back(std::move(piece));
            if (next == std::wstring_view::npos)
                break;
            start = next + 1;
        }
    }

    void ParseIntList(std::wstring_view text, std::vector<int>& out)
    {
        std::vector<std::wstring> pieces;
        SplitAndTrim(text, L',', pieces);
        for (const std::wstring& piece : pieces)
        {
            // A new stream for each piece keeps one failure from blocking the rest: "3, x, 7"
            // gives 3 and 7. A number too large for int also fails and is skipped.
            std::wistringstream stream(piece);
            int value = 0;
            if (stream >> value)
                out.push_back(value);
        }
    }
}
