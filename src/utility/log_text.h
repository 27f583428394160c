#pragma once
// Text from outside (a server's listing, a settings file, a path) made safe to write into a log
// line: nothing in it can start a forged line or drive the terminal the log goes to.

#include <string>
#include <string_view>

namespace Utility
{
    // The text with backslash, CR, LF and tab as \\, \r, \n and \t; other control characters (C0,
    // DEL, C1) as \xHH; line and paragraph separators, direction controls, lone surrogates and
    // values past U+10FFFF as \u{H...}. Everything else is kept as it is.
    std::wstring EscapeForLog(std::wstring_view text);
}
