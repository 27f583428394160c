/*
 * Turns a downloaded news body into plain text. NewsText picks the reader by the URL's ending;
 * RtfToText walks the bytes once, with a stack holding one drop flag per open group and a count of
 * replacement characters still to swallow.
 */
#include "patching/window/news_text.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "utility/string_conversion.h"

namespace Patching
{
    std::wstring RtfToText(std::string_view rtf)
    {
        std::wstring text;
        // Per open group: whether its text is dropped. A vector, not recursion: depth costs memory only.
        std::vector<bool> skipping{false};
        int skipAfterUnicode = 0;
        std::size_t i = 0;
        const auto skip = [&] { return skipping.back(); };
        while (i < rtf.size())
        {
            const char c = rtf[i];
            if (c == '{')
            {
                // A nested group inherits the flag, so everything inside a dropped group is
                // dropped too.
                skipping.push_back(skip());
                ++i;
                continue;
            }
            if (c == '}')
            {
                // The bottom entry is never popped: a surplus "}" must not leave the stack empty,
                // as skip() reads its back.
                if (skipping.size() > 1)
                    skipping.pop_back();
                ++i;
                continue;
            }
            if (c == '\r' || c == '\n')
            {
                // Line ends in the file are only layout; breaks in the text come from \par and
                // \line.
                ++i;
                continue;
            }
            if (c != '\\')
            {
                if (skipAfterUnicode > 0)
                    --skipAfterUnicode;
                else if (!skip())
                    text += static_cast<wchar_t>(static_cast<unsigned char>(c));
                ++i;
                continue;
            }
            // A control word or symbol.
            ++i;
            if (i >= rtf.size())
                break;
            const char next = rtf[i];
            if (next == '\'')
            {
                // \'e9 gives 0xE9. An escape cut short or without two hex digits ends the reading,
                // keeping the text so far.
                if (i + 2 < rtf.size() && std::isxdigit(static_cast<unsigned char>(rtf[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(rtf[i + 2])))
                {
                    const int value = std::stoi(std::string(rtf.substr(i + 1, 2)), nullptr, 16);
                    if (skipAfterUnicode > 0)
                        --skipAfterUnicode;
                    else if (!skip())
                        text += static_cast<wchar_t>(value);
                    i += 3;
                }
                else
                    i = rtf.size();
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(next)))
            {
                if (next == '*')
                    skipping.back() = true;
                else if (!skip() && (next == '\\' || next == '{' || next == '}'))
                    text += static_cast<wchar_t>(next);
                else if (!skip() && next == '~')
                    text += L'\u00A0';
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[end])) && end - i < 32)
                ++end;
            const std::string_view word = rtf.substr(i, end - i);
            bool hasNumber = false;
            long number = 0;
            bool negative = false;
            if (end < rtf.size() && rtf[end] == '-')
            {
                negative = true;
                ++end;
            }
            std::size_t digits = 0;
            // Ten digits at most keep the number within a 64-bit long; further digits are read as
            // text.
            while (end < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[end])) && digits < 10)
            {
                number = number * 10 + (rtf[end] - '0');
                hasNumber = true;
                ++end;
                ++digits;
            }
            if (negative)
                number = -number;
            // One space after a control word ends it and is not text; a second space is.
            if (end < rtf.size() && rtf[end] == ' ')
                ++end;
            i = end;
            if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict")
                skipping.back() = true;
            else if (skip())
                continue;
            else if (word == "par" || word == "line")
                text += L'\n';
            else if (word == "tab")
                text += L'\t';
            else if (word == "u" && hasNumber)
            {
                // RTF writes the number as signed 16-bit: -3913 stands for 61623, which is U+F0B7.
                const long unit = number < 0 ? number + 65536 : number;
                // Zero, surrogate halves and values beyond 16 bits become U+FFFD, so a character
                // written as a surrogate pair shows as two of them.
                if (unit > 0 && unit < 0xD800)
                    text += static_cast<wchar_t>(unit);
                else if (unit >= 0xE000 && unit <= 0xFFFF)
                    text += static_cast<wchar_t>(unit);
                else
                    text += L'\uFFFD';
                skipAfterUnicode = 1;
            }
        }
        return text;
    }

    std::wstring NewsText(const std::wstring& url, std::string_view body)
    {
        if (url.size() >= 4 && url.compare(url.size() - 4, 4, L".rtf") == 0)
            return RtfToText(body);
        return Utility::ToWideStringReplacingInvalid(body);
    }
}
