#pragma once
// The news shown in the patcher's window: at most 1 MiB from the server, plain text as UTF-8 (bad
// sequences become U+FFFD) or, for ".rtf", the text of a small bounded RTF reader.

#include <cstddef>
#include <string>
#include <string_view>

namespace Patching
{
    inline constexpr std::size_t MaximumNewsBytes = 1 << 20;

    // The text of an RTF document: paragraphs and line breaks as line feeds, \'hh as Windows-1252
    // code points below 0x80 and Latin-1 above, \uN as the character; destinations (font and colour
    // tables, pictures, "\*" groups) dropped. Never recurses, never reads past the input.
    std::wstring RtfToText(std::string_view rtf);
    // The body as the news box shows it: RTF by the URL's ".rtf" ending (exact case), else UTF-8.
    std::wstring NewsText(const std::wstring& url, std::string_view body);
}
