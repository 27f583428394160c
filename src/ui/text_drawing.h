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
    // Text copies drawn by haloes since the start (each copy is one text draw of the ring; copies
    // composed into the cache are not drawn and not counted).
    std::uint64_t GetHaloCopyCount();

    // Haloes and glows drawn through a cache across frames: each run's rings are composed once into
    // a texture and then drawn as one quad, until the text, font, format, rectangle size or rings
    // change, the font's device is lost or the font goes. Least recently drawn runs are dropped
    // beyond the limits (entries, texels). Drawing with a tint or control colour that is not opaque
    // bypasses it. Main thread only.
    struct TextEffectCacheStatistics
    {
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
        std::size_t entries = 0;
        std::size_t texels = 0;
    };
    void SetTextEffectCaching(bool enabled);  // on at start; turning it off empties it
    void SetTextEffectCacheLimits(std::size_t entries, std::size_t texels);
    TextEffectCacheStatistics GetTextEffectCacheStatistics();
    // Drops what was drawn with a font (none: everything).
    void DropTextEffects(const Platform::TextFont* font);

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
