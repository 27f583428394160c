// The UI's readers of content files on arbitrary text: the UI settings file, image-definition files
// and image-details files. Each either reads the input or refuses it with its documented result
// (a result code, a skipped entry, a Resource::Exception); nothing else escapes and nothing is read
// outside the input. The first byte picks the reader; the rest is the file's UTF-16LE text.

#include "resource/exception.h"
#include "ui/image_details.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"
#include "utility/string_conversion.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::wistringstream in(Utility::FromUtf16LE(data + 1, size - 1));
    switch (data[0] % 3)
    {
    case 0:
    {
        UI::Renderer2D renderer;  // fresh per input
        const int result = UI::ReadUISettings(in, renderer, [](const std::wstring& path) { return path.size() % 2 == 0; });
        if (result < 0 || result > 9 || (result == 0 && (renderer.referenceWidth == 0 || renderer.referenceHeight == 0)))
            __builtin_trap();
        break;
    }
    case 1:
    {
        UI::ImageLibrary library;  // fresh per input
        library.ReadDefinitions(in);
        break;
    }
    default:
    {
        std::array<std::vector<UI::FloatPoint>, 4> points;
        try
        {
            UI::ImageDetails::Parse(in, L"fuzz.txt", points);
        }
        catch (const Resource::Exception&)
        {
        }
        break;
    }
    }
    return 0;
}
