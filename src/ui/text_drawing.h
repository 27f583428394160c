#pragma once
// Text on the screen through the sprite batch: plain text in a rectangle with an optional one-pixel
// outline and a soft glow, and laid-out rich text drawn line by line with per-run fonts, colours,
// backgrounds and effects.

#include "platform/text/text_font.h"
#include "ui/drawing.h"
#include "ui/text_layout.h"

#include <cstdint>
#include <memory>
#include <string>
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

    // The glyphs of the texts one control draws, and the halo images under them, kept from one
    // draw to the next: the nth text of a draw is laid out again only when its characters, font
    // (or the font's atlases), pixel rectangle or format differ from the nth text of the draw
    // before; a halo is looked up in the atlas again only with its text or when its rings change.
    // Colour, tint, opacity and saturation are applied at each draw, so they change nothing here.
    // Buffers are kept: an unchanged text allocates nothing, a changed one only when it outgrows
    // what it had.
    class TextGlyphCache
    {
    public:
        // Glyphs of one atlas page, a stretch of a kept list.
        struct Run
        {
            std::size_t page = 0;
            std::size_t first = 0, count = 0;
        };
        // The images of one halo of a text by atlas page, in the order they are drawn.
        struct Halo
        {
            std::uint64_t key = 0;
            std::int32_t border = 0;
            std::vector<Platform::GlyphQuad> quads;
            std::vector<Run> runs;
        };
        // What is kept of one text.
        struct Entry
        {
            const Platform::TextFont* font = nullptr;  // none: nothing kept
            std::uint64_t generation = 0;
            std::wstring text;
            Platform::Rect rect;
            std::uint32_t format = 0;
            std::int32_t height = 0;
            std::vector<Platform::GlyphQuad> quads;
            std::vector<Run> runs;
            // The first haloCount are this text's; the rest keep their buffers for the next.
            std::vector<Halo> halos;
            std::size_t haloCount = 0;
            // The batch calls of the text's last draw made outside a control's recording (an
            // overlay drawn every frame), with the colours and scale they were made with:
            // replayed while the layout holds (a new layout clears drawnHolds) and the batch
            // begins it as it began then.
            struct DrawnWith
            {
                std::uint32_t colour = 0, outline = 0, glow = 0;
                float scale = 0.0f;
                friend bool operator==(const DrawnWith&, const DrawnWith&) = default;
            };
            std::unique_ptr<BatchRecording> drawn;
            DrawnWith drawnWith;
            bool drawnHolds = false;
        };

        TextGlyphCache() = default;
        // A copied control lays its texts out afresh.
        TextGlyphCache(const TextGlyphCache&) {}
        TextGlyphCache& operator=(const TextGlyphCache&) { return *this; }

        // A draw of the control begins: its texts are matched from the first again.
        void Rewind() { m_next = 0; }
        // As SpriteBatch::DrawFontText draws the text (pixels truncated from the rectangle).
        std::int32_t Draw(SpriteBatch& batch, Platform::TextFont& font, std::wstring_view text, const FloatRect& rect, std::uint32_t format,
                          std::uint32_t colour);
        // The next text of the draw, laid out or as kept; none when it cannot be kept (measuring
        // draws nothing, or the font handed glyphs of an atlas it does not list), and the caller
        // draws it straight.
        Entry* Lay(Platform::TextFont& font, std::wstring_view text, const FloatRect& rect, std::uint32_t format);
        // The glyphs of a laid-out text, as DrawFontText would draw them.
        static std::int32_t DrawLaid(const Entry& entry, SpriteBatch& batch, Platform::TextFont& font, std::wstring_view text, const FloatRect& rect,
                                     std::uint32_t format, std::uint32_t colour);
        // Texts laid out so far (those drawn again from what was kept are not counted).
        std::uint64_t Layouts() const { return m_layouts; }

    private:
        class Capture;

        std::vector<Entry> m_entries;
        std::size_t m_next = 0;
        std::uint64_t m_layouts = 0;
    };

    // count -1: the whole text; above 0xFFFF nothing is drawn. With a cache, the glyphs of the text
    // and the images of its outline and glow are kept there.
    void DrawText(const FloatRect& rect, const DrawContext& context, const FontDescriptor& font, std::wstring_view text, std::int32_t count,
                  std::uint32_t format, std::uint32_t colour, std::uint32_t outlineColour, std::uint32_t glowColour, TextGlyphCache* cache = nullptr);
    // Ring copies drawn as shifted glyphs since the start: only for glyphs whose halo image found
    // no room in their font's atlas.
    std::uint64_t GetHaloCopyCount();

    // The halo of eight copies per ring, rings radius down to 1, each at the colour with the given
    // alpha, drawn from images of each glyph's halo kept in the font's atlas (made at the first
    // draw of a glyph with that halo), in the batch of the text's glyphs. The text given is the
    // stretch of characters to draw.
    void DrawTextHalo(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, std::uint32_t colour, std::uint32_t format, std::int32_t radius, float alpha, const FloatRect& pixels);
    // Haloes of shrinking radius and rising alpha: a glow that fades outward.
    void DrawTextSoftHalo(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, const FloatRect& pixels, std::uint32_t colour, std::uint32_t format, std::int32_t radius);
    // Lines of a layout from a first character for count characters, aligned in the area (left, top,
    // right in local units) by alignment 0..8; a non-zero colour overrides every run's colour. With
    // a cache, the glyphs of the pieces and their effects' images are kept there.
    void DrawTextLayout(const DrawContext& context, const TextLayout& layout, const std::vector<TextLine>& lines, std::size_t lineCount,
                        std::u16string_view text, std::int32_t first, std::int32_t count, const FloatRect& area, std::int32_t alignment,
                        std::uint32_t colourOverride, TextGlyphCache* cache = nullptr);
}
