// The rich-text markup on arbitrary text (the input's bytes are UTF-16LE units). The named-colour
// file is absent, so the first parse of the run leaves with File::FileNotFound, which is the
// documented way out and leaves the built-in tables in place. Checked: the runs lie inside the plain
// text in order without overlap, the plain text is never longer than the source, and a source
// without a tag opening comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file/file_exceptions.h"
#include "ui/markup_format.h"

namespace
{
    [[noreturn]] void FailMarkup(const char* what)
    {
        std::fprintf(stderr, "markup fuzz: %s\n", what);
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool built = [] {
        try
        {
            UI::MarkupFormat::BuildTables();
        }
        catch (const File::FileNotFound&)
        {
        }
        return true;
    }();
    (void)built;
    std::wstring source(size / 2, L'\0');
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
    UI::MarkupFormat format;
    std::vector<UI::TextRun> runs;
    std::wstring plain;
    format.Parse(runs, plain, source);
    if (plain.size() > source.size())
        FailMarkup("plain text longer than the source");
    if (runs.empty())
        FailMarkup("no run");
    std::int64_t end = 0;
    for (const UI::TextRun& run : runs)
    {
        if (run.start < end || run.length < 0 || static_cast<std::size_t>(run.start + run.length) > plain.size())
            FailMarkup("a run outside the plain text or out of order");
        end = run.start + run.length;
    }
    if (UI::MarkupFormat::CountTagOpenings(source) == 0 && plain != source)
        FailMarkup("a source without tags changed");
    return 0;
}
