#include "utility/log_text.h"

#include <string>

#include <gtest/gtest.h>

#include "utility/string_conversion.h"

// A name from a server or a file cannot forge a log line, hide one or drive the terminal.
TEST(LogText, ControlCharactersAreEscapedAndTheRestKept)
{
    const struct
    {
        std::wstring text;
        std::wstring logged;
    } cases[] = {
        {L"Data/Stats.dat", L"Data/Stats.dat"},
        {L"caf\u00e9 \u20ac", L"caf\u00e9 \u20ac"},
        {L"a\nINFO forged line", L"a\\nINFO forged line"},
        {L"\r\t\x1b[2J\x7f\x85", L"\\r\\t\\x1B[2J\\x7F\\x85"},
        {L"back\\slash", L"back\\\\slash"},
        {std::wstring(L"nul\0end", 7), L"nul\\x00end"},
        {L".\xD800.", L".\\u{D800}."},
        {L"line\u2028sep", L"line\\u{2028}sep"},
        {L"left\u202Eright", L"left\\u{202E}right"},
        {L"\u00A0kept", L"\u00A0kept"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utility::EscapeForLog(c.text), c.logged) << Utility::ToNarrowString(c.logged);
}
