#pragma once
// Styled runs of text and the formats that make them from a source text. A run covers a stretch of
// the plain text (UTF-16 indexes) in one font and colour, with at most one effect: an outline or a
// glow. The markup format makes them; the text layout shapes them.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/font_descriptor.h"

namespace UI
{
    struct TextEffect
    {
        enum Kind : std::int32_t
        {
            kOutline = 1,
            kGlow = 2,
        };
        std::uint32_t colour = 0;
        std::int32_t kind = kOutline;
        friend bool operator==(const TextEffect&, const TextEffect&) = default;
    };

    struct TextRun
    {
        std::int32_t start = 0;
        std::int32_t length = 0;
        FontDescriptor font;
        std::uint32_t colour = 0xFFFFFFFFu;
        std::uint32_t background = 0;
        std::vector<TextEffect> effects;
    };

    class TextFormat
    {
    public:
        virtual ~TextFormat() = default;
        // The runs and the plain text shown for a source text.
        virtual void Parse(std::vector<TextRun>& runs, std::wstring& plainText, const std::wstring& source) = 0;
        virtual void SetScale(float scale) = 0;
        virtual void SetDefaultStyle(const FontDescriptor& font, std::uint32_t colour, std::uint32_t background) = 0;
    };
}
