#pragma once
// Text on the screen through the sprite batch: plain text in a rectangle with an optional one-pixel
// outline and a soft glow, and laid-out rich text drawn line by line with per-run fonts, colours,
// backgrounds and effects.

#include "ui/drawing.h"
#include "ui/text_layout.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace Platform
{
    class TextFont;
}

namespace UI
{
    class FontDescriptor;

    // The loaded font of a descriptor, or none.
    Platform::TextFont* GetD3DXFont(const FontDescriptor& font);

    // count -1: the whole text; above 0xFFFF nothing is drawn.
    void DrawText(const FloatRect& rect, const DrawContext& context, const FontDescriptor& font, std::wstring_view text, std::int32_t count,
                  std::uint32_t format, std::uint32_t colour, std::uint32_t outlineColour, std::uint32_t glowColour);
    // Text copies drawn by haloes since the start (each copy is one text draw of the ring).
    std::uint64_t GetHaloCopyCount();

    // Eight copies per ring, rings radius down to 1, each at the colour with the given alpha.
    // The text given is the stretch of characters to draw.
    void DrawTextHalo(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, std::uint32_t colour, std::uint32_t format, std::int32_t radius, float alpha, const FloatRect& pixels);
    // Haloes of shrinking radius and rising alpha: a glow that fades outward.
    void DrawTextSoftHalo(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, const FloatRect& pixels, std::uint32_t colour, std::uint32_t format, std::int32_t radius);
    // Lines of a layout from a first character for count characters, aligned in the area (left, top,
    // right in local units) by alignment 0..8; a non-zero colour overrides every run's colour.
    void DrawTextLayout(const DrawContext& context, const TextLayout& layout, const std::vector<TextLine>& lines, std::size_t lineCount,
                        std::u16string_view text, std::int32_t first, std::int32_t count, const FloatRect& area, std::int32_t alignment,
                        std::uint32_t colourOverride);
}
