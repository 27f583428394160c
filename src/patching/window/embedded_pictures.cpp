/*
 * Builds two PNG files into the program's read-only data and hands them out as spans between their
 * begin and end labels, valid as long as the program runs. DecodePng turns such bytes into pixels
 * in libpng's two stages: the header first, then the pixels once the size is accepted.
 */
#include "patching/window/embedded_pictures.h"

#include <png.h>

#include <vector>

// The closing .previous returns the assembler to the section it was in, so what follows does not
// land in .rodata.
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global kestrune_patcher_background_begin\n"
        "kestrune_patcher_background_begin:\n"
        ".incbin \"" KESTRUNE_PATCHER_BACKGROUND "\"\n"
        ".global kestrune_patcher_background_end\n"
        "kestrune_patcher_background_end:\n"
        ".balign 16\n"
        ".global kestrune_patcher_button_begin\n"
        "kestrune_patcher_button_begin:\n"
        ".incbin \"" KESTRUNE_PATCHER_BUTTON "\"\n"
        ".global kestrune_patcher_button_end\n"
        "kestrune_patcher_button_end:\n"
        ".previous\n");

// Declared as arrays, not pointers: the label's address is itself the first byte.
extern "C" const std::uint8_t kestrune_patcher_background_begin[];
extern "C" const std::uint8_t kestrune_patcher_background_end[];
extern "C" const std::uint8_t kestrune_patcher_button_begin[];
extern "C" const std::uint8_t kestrune_patcher_button_end[];

namespace Patching
{
    std::span<const std::uint8_t> PatcherBackgroundPicture() { return {kestrune_patcher_background_begin, kestrune_patcher_background_end}; }
    std::span<const std::uint8_t> PatcherButtonPicture() { return {kestrune_patcher_button_begin, kestrune_patcher_button_end}; }

    std::optional<Platform::Image> DecodePng(std::span<const std::uint8_t> bytes)
    {
        constexpr std::uint32_t largest = 4096;
        if (bytes.empty())
            return std::nullopt;
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
            return std::nullopt;
        // Checked before the pixels are allocated, so a header can ask for at most 4096 x 4096 x 4
        // bytes, 64 MiB.
        if (image.width == 0 || image.height == 0 || image.width > largest || image.height > largest)
        {
            png_image_free(&image);
            return std::nullopt;
        }
        image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
        Platform::Image out;
        out.width = image.width;
        out.height = image.height;
        out.pixels.resize(std::size_t(image.width) * image.height);
        // A row stride of 0 means rows packed at the picture's width, as out.pixels holds them.
        if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        {
            png_image_free(&image);
            return std::nullopt;
        }
        return out;
    }
}
