// Feeds arbitrary bytes to the settings file parser as the loader does (one byte per character),
// then writes the result out and parses it again: nothing the parser keeps may fail to round-trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "app/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        std::cerr.setstate(std::ios::failbit);  // parse errors are printed; keep the run readable
        return true;
    }();
    (void)quiet;

    std::wstring text(size, L'\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<wchar_t>(data[i]);
    std::wistringstream input(text);
    Utility::SettingsFile file;
    if (!file.Parse(input))
        return 0;

    std::wostringstream written;
    if (!file.WriteToStream(written))
        std::abort();
    std::wistringstream again(written.str());
    Utility::SettingsFile reread;
    if (!reread.Parse(again))
        std::abort();
    std::wostringstream rewritten;
    reread.WriteToStream(rewritten);
    if (rewritten.str() != written.str())
        std::abort();
    return 0;
}
