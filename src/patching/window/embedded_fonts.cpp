// The window's "Tahoma": DejaVu Sans and DejaVu Sans Bold (Debian's fonts-dejavu-core), built into
// the program, since the pack may be half rewritten while the window shows.

#include "patching/window/embedded_fonts.h"

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global kestrune_patcher_sans_begin\n"
        "kestrune_patcher_sans_begin:\n"
        ".incbin \"" KESTRUNE_PATCHER_SANS "\"\n"
        ".global kestrune_patcher_sans_end\n"
        "kestrune_patcher_sans_end:\n"
        ".balign 16\n"
        ".global kestrune_patcher_bold_begin\n"
        "kestrune_patcher_bold_begin:\n"
        ".incbin \"" KESTRUNE_PATCHER_BOLD "\"\n"
        ".global kestrune_patcher_bold_end\n"
        "kestrune_patcher_bold_end:\n"
        ".previous\n");

extern "C" const std::uint8_t kestrune_patcher_sans_begin[];
extern "C" const std::uint8_t kestrune_patcher_sans_end[];
extern "C" const std::uint8_t kestrune_patcher_bold_begin[];
extern "C" const std::uint8_t kestrune_patcher_bold_end[];

namespace Patching
{
    std::span<const std::uint8_t> PatcherSansFont() { return {kestrune_patcher_sans_begin, kestrune_patcher_sans_end}; }
    std::span<const std::uint8_t> PatcherBoldFont() { return {kestrune_patcher_bold_begin, kestrune_patcher_bold_end}; }
}
