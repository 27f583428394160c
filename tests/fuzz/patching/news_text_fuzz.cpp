// Arbitrary bytes as the patcher's news, as RTF and as plain text: never more characters out than
// bytes in, runs never empty nor split where the style stays, and markup whose braces balance with
// its tags.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "patching/window/news_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto runs = Patching::NewsRuns(L"news.rtf", bytes);
    std::size_t characters = 0;
    std::size_t tags = 0;
    for (std::size_t i = 0; i < runs.size(); ++i)
    {
        if (runs[i].text.empty() || (i > 0 && runs[i].SameStyle(runs[i - 1])))
            std::abort();
        characters += runs[i].text.size();
        tags += (runs[i].colour ? 1 : 0) + runs[i].bold + runs[i].italic + runs[i].underline;
    }
    if (characters > size)
        std::abort();
    std::size_t opening = 0;
    std::size_t closing = 0;
    for (const wchar_t c : Patching::NewsMarkup(runs))
    {
        opening += c == L'{';
        closing += c == L'}';
    }
    if (opening != tags || closing != tags)
        std::abort();
    if (Patching::NewsText(L"news.txt", bytes).size() > size)
        std::abort();
    return 0;
}
