#pragma once
// The news shown in the patcher's window: at most 1 MiB from the server, plain text as UTF-8 (bad
// sequences become U+FFFD) or, for ".rtf", the styled text of a small bounded RTF reader.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Patching
{
    inline constexpr std::size_t MaximumNewsBytes = 1 << 20;

    // A stretch of news text in one style; paragraphs and line breaks are line feeds in the text.
    struct NewsRun
    {
        std::wstring text;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        // 0xFFRRGGBB from the document's colour table; none for the box's own colour.
        std::optional<std::uint32_t> colour;

        bool SameStyle(const NewsRun& other) const
        {
            return bold == other.bold && italic == other.italic && underline == other.underline && colour == other.colour;
        }
        bool operator==(const NewsRun&) const = default;
    };

    // The runs of an RTF document: text, \par and \line, \tab, \b, \i, \ul (\ulnone), \cf with the
    // colour table, \plain, \'hh (Windows-1252 below 0x80, Latin-1 above), \uN with \ucN fallbacks;
    // other destinations (font table, style sheet, pictures, "\*" groups) dropped. Never recurses,
    // never reads past the input; groups deeper than a bound share their parent's style record.
    std::vector<NewsRun> ReadRtf(std::string_view rtf);
    // The text of the runs, styles dropped.
    std::wstring RtfToText(std::string_view rtf);
    // The runs as the UI toolkit's markup: «<colour:argb(255,r,g,b)>{», «<b>{», «<i>{» and «<u>{»
    // around each styled run. Braces in the text become their full-width forms, so no text can
    // open or close a tag.
    std::wstring NewsMarkup(const std::vector<NewsRun>& runs);

    // The body as runs: RTF by the URL's ".rtf" ending (exact case), else one plain UTF-8 run.
    std::vector<NewsRun> NewsRuns(const std::wstring& url, std::string_view body);
    // The body's text, styles dropped.
    std::wstring NewsText(const std::wstring& url, std::string_view body);
}
