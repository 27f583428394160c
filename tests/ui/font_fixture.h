#pragma once
// Free fonts from the system's font folder, added to the process once for the UI tests.

#include "platform/text/text_font.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace UITest
{
    inline const char* const kFontFolder = "/usr/share/fonts/truetype/dejavu/";

    inline std::vector<std::uint8_t> ReadFontFile(const std::string& name)
    {
        std::ifstream in(std::string(kFontFolder) + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // "DejaVu Sans" regular and bold, added once per process.
    inline bool AddTestFonts()
    {
        static const bool added = [] {
            std::uint32_t faces = 0;
            const bool regular = Platform::FontFiles::Add(ReadFontFile("DejaVuSans.ttf"), faces) != 0;
            const bool bold = Platform::FontFiles::Add(ReadFontFile("DejaVuSans-Bold.ttf"), faces) != 0;
            return regular && bold;
        }();
        return added;
    }
}
