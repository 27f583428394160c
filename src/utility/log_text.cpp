/*
 * Copies text one wide character at a time, spelling out as ASCII escapes those that could break
 * or reorder a log line.
 */
#include "utility/log_text.h"

#include <cstdint>
#include <cwchar>

namespace Utility
{
    std::wstring EscapeForLog(std::wstring_view text)
    {
        std::wstring out;
        out.reserve(text.size());
        for (const wchar_t c : text)
        {
            const auto code = static_cast<std::uint32_t>(c);
            const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x2028 || code == 0x2029 ||
                                 code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
                                 (code >= 0x2066 && code <= 0x2069) || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF;
            // Escaping the backslash keeps the result unambiguous: a typed \n becomes \\n, while a
            // real line feed becomes \n. These tests come before control, which also covers CR, LF
            // and tab.
            if (c == L'\\')
                out += L"\\\\";
            else if (c == L'\r')
                out += L"\\r";
            else if (c == L'\n')
                out += L"\\n";
            else if (c == L'\t')
                out += L"\\t";
            else if (control)
            {
                wchar_t escaped[16];
                if (code < 0x100)
                    std::swprintf(escaped, 16, L"\\x%02X", static_cast<unsigned>(code));
                else
                    std::swprintf(escaped, 16, L"\\u{%X}", static_cast<unsigned>(code));
                out += escaped;
            }
            else
                out += c;
        }
        return out;
    }
}
