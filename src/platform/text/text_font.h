#pragma once
// Fonts of the process and the font object text is drawn and measured with. Font files are added
// from bytes in memory (nothing is written or installed anywhere) and found again by family name
// and style; a font object shapes text with HarfBuzz on a FreeType face of a given cell height,
// lays it out in a rectangle by the text-format flags, and hands glyph quads from its atlas
// textures on the device to a sink that draws them.

#include "platform/device/graphics_device.h"
#include "platform/text/line_breaking.h"
#include "platform/text/text_items.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Platform
{
    enum TextFormat : std::uint32_t
    {
        kTextTop = 0x0,
        kTextLeft = 0x0,
        kTextCentre = 0x1,
        kTextRight = 0x2,
        kTextVCentre = 0x4,
        kTextBottom = 0x8,
        kTextWordBreak = 0x10,
        kTextSingleLine = 0x20,
        kTextNoClip = 0x100,
        kTextCalcRect = 0x400,
        // Right-to-left reading order: the text's base direction is right to left (alignment
        // still follows the flags above).
        kTextRightToLeft = 0x20000,
    };

    // One glyph to draw: its pixel rectangle and its texture coordinates in the atlas.
    struct GlyphQuad
    {
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
    };

    // Receives the glyphs of a drawn text, one run per atlas texture. The atlas holds white texels
    // whose alpha is the glyph's coverage.
    class GlyphSink
    {
    public:
        virtual ~GlyphSink() = default;
        virtual void DrawGlyphs(const std::shared_ptr<Texture>& atlas, std::span<const GlyphQuad> quads, std::uint32_t colour) = 0;
    };

    // Fonts added for this process. Main thread only.
    namespace FontFiles
    {
        // Adds every face of a font file; returns a handle (0 when the bytes hold no face FreeType
        // reads) and the number of faces added.
        std::uint32_t Add(std::span<const std::uint8_t> bytes, std::uint32_t& faceCount);
        // Removes the faces a handle added; false for an unknown handle. Fonts already made keep
        // their own reference to the bytes.
        bool Remove(std::uint32_t handle);
        // Family names of the faces added, in the order they were added.
        std::vector<std::wstring> Families();
    }

    struct TextMetrics
    {
        std::int32_t height = 0;
        std::int32_t ascent = 0;
        std::int32_t descent = 0;
    };

    class TextFont
    {
    public:
        ~TextFont();
        TextFont(const TextFont&) = delete;
        TextFont& operator=(const TextFont&) = delete;

        // A font of the family added under the face name (compared without case), cell height in
        // pixels, weight 700 and above bold. A face not added falls back to the first face added,
        // as a system substitutes a font; kFail when no face was added at all or height is not
        // positive. A missing bold or italic face is synthesised from the regular one.
        static HResult Create(GraphicsDevice* device, std::int32_t height, std::uint32_t weight, bool italic, const std::wstring& face,
                              std::unique_ptr<TextFont>& out);

        const TextMetrics& GetMetrics() const { return m_metrics; }
        const std::wstring& Face() const { return m_face; }
        bool Bold() const { return m_bold; }
        bool Italic() const { return m_italic; }

        // The atlas textures live on the device: they go at a loss and come back at a reset.
        void OnLostDevice();
        HResult OnResetDevice();
        void SetDevice(GraphicsDevice* device);

        // Lays the text out in rect by the format flags. Each stretch of one direction and one script
        // is shaped on its own, and every line shows its stretches in their visual order. With kTextCalcRect only the rectangle is
        // computed (right and bottom set to fit the text, word-wrapped at the rect's width when
        // kTextWordBreak) and nothing is drawn; otherwise the glyphs, clipped to rect unless
        // kTextNoClip, go to the sink (none: nothing is drawn). Returns the text's height.
        std::int32_t DrawText(GlyphSink* sink, std::wstring_view text, Rect& rect, std::uint32_t format, std::uint32_t colour);
        // The same drawn straight to the font's device as screen-space textured quads, blended by
        // their alpha (the states it sets are given back); for callers without a sprite batch.
        std::int32_t DrawText(std::wstring_view text, const Rect& rect, std::uint32_t format, std::uint32_t colour);
        // The lines word wrapping makes of a text (as drawing with kTextWordBreak does; wrap width 0
        // breaks only at line feeds): characters [first, first + count) of the text, width the sum
        // of their advances, white space included.
        void BreakLines(std::wstring_view text, std::uint32_t wrapWidth, std::vector<BrokenLine>& lines);
        // Width in pixels of one line of text (no wrapping).
        std::int32_t MeasureWidth(std::wstring_view text);

        // One glyph of a shaped stretch: cluster is the UTF-16 index of its first character
        // relative to the stretch; glyphs come in visual order (reversed for right to left).
        struct ShapedGlyph
        {
            std::uint32_t glyph = 0;
            std::uint32_t cluster = 0;
            std::int32_t advance = 0;
            std::int32_t offsetX = 0, offsetY = 0;
        };
        // Shapes units [first, first + count) of a UTF-16 text, the rest of it serving as context,
        // in one direction and the script of an ISO 15924 tag (0: guessed from the text).
        void ShapeUtf16(std::u16string_view text, std::size_t first, std::size_t count, bool rightToLeft, std::uint32_t script,
                        std::vector<ShapedGlyph>& out);

        // Changes whenever what was drawn from this font may no longer hold (a new device, a
        // lost one) and is never shared by two font objects: a key for caches of drawn text.
        std::uint64_t Generation() const { return m_generation; }
        // Counts, over every font, each atlas page texture made, dropped or left behind by a new
        // generation: vertices kept with an atlas texture hold while the count does.
        static std::uint64_t AtlasChanges();
        // The coverage (one byte a texel, rows of kAtlasSize) behind an atlas texture of this
        // font, or none; glyph quads' texture coordinates are texels / kAtlasSize.
        static constexpr std::int32_t kAtlasSize = 512;
        const std::uint8_t* AtlasCoverage(const Texture* atlas) const;
        // The texture of an atlas page (empty past the pages, while the device is lost, and after
        // glyphs were added to the page until the next draw makes it again), and the page of an
        // atlas texture (-1 when it is none of this font's): glyphs kept by page stay valid for as
        // long as the generation does.
        const std::shared_ptr<Texture>& AtlasPage(std::size_t index) const;
        std::int32_t AtlasPageIndex(const Texture* atlas) const;

        // Images made from glyph texels (an outline, a glow), kept in the atlas beside the glyphs so
        // that they draw in the same batch as the text. The maker fills a block the glyph's texels
        // grown by the border on every side (rows of that width, zeroed) from the page's coverage;
        // it runs once per glyph texels, key and border for the font's life. The key names what is
        // made (the caller's hash of its kind and parameters).
        struct GlyphTexels
        {
            const std::uint8_t* coverage = nullptr;  // the page's, rows of kAtlasSize
            std::int32_t x = 0, y = 0, width = 0, height = 0;
        };
        class GlyphImageMaker
        {
        public:
            virtual void Make(const GlyphTexels& source, std::int32_t border, std::uint8_t* out) const = 0;

        protected:
            ~GlyphImageMaker() = default;
        };
        // The quad that draws the image made for a glyph quad of this font's atlas page (as handed
        // to a sink) over it: the block placed so that its texel (border, border) lies under the
        // glyph's first pixel, half a pixel up and left so that each pixel samples its own texel.
        // page is the atlas page the image lies on (AtlasPage gives its texture, which may be
        // empty until ReadyAtlasPage). False when the quad is not from a page of this font or
        // no more atlas room is given to images.
        bool GlyphImage(std::size_t glyphPage, const GlyphQuad& glyph, std::uint64_t key, std::int32_t border, const GlyphImageMaker& maker,
                        std::size_t& page, GlyphQuad& out);
        // The texture of a page, made from its coverage first when it has none (empty when that
        // fails or there is no device).
        const std::shared_ptr<Texture>& ReadyAtlasPage(std::size_t index);
        // Images made so far (for tests).
        std::size_t GlyphImageCount() const { return m_images.size(); }

        // Glyphs rasterised so far and atlas pages in use (for tests).
        std::size_t CachedGlyphCount() const { return m_glyphs.size(); }
        std::size_t AtlasPageCount() const { return m_pages.size(); }

    private:
        struct Impl;
        struct Glyph
        {
            std::int32_t page = -1;   // -1: nothing to draw (a space)
            std::int32_t left = 0, top = 0;
            std::int32_t width = 0, height = 0;
            std::int32_t atlasX = 0, atlasY = 0;
        };
        struct Page
        {
            std::shared_ptr<Texture> texture;
            std::vector<std::uint8_t> coverage;  // kept so that a reset can refill the texture
            std::int32_t shelfX = 0, shelfY = 0, shelfHeight = 0;
        };
        struct Placed
        {
            std::uint32_t glyph;
            std::int32_t x;        // where the glyph is drawn, in pixels from the line's start
            std::int32_t offsetY;
            std::int32_t advance;
            std::int32_t pen;      // the pen before the glyph, from the paragraph's start
            std::uint32_t cluster;
            bool white;            // its cluster is white space
            std::uint8_t level;    // bidirectional level of its stretch (odd: right to left)
        };
        struct Line
        {
            std::size_t begin, end;  // range of placed glyphs
            std::int32_t width;
        };

        TextFont();
        void NewGeneration();
        // A free block of the atlas (one empty texel kept around it); a new page only when allowed.
        bool PlaceInAtlas(std::int32_t width, std::int32_t height, bool newPage, std::int32_t& page, std::int32_t& x, std::int32_t& y);
        const Glyph& GlyphOf(std::uint32_t index);
        bool Upload(Page& page);
        // A paragraph's glyphs in logical order (a right-to-left stretch's reversed). True when
        // every glyph is left to right (level 0), so that its lines keep their logical order.
        bool Shape(std::wstring_view text, bool rightToLeft, std::vector<Placed>& out);
        bool ShapeUncached(std::wstring_view text, bool rightToLeft, std::vector<Placed>& out);
        // Appends the glyphs of the item's stretch of the text, shaped as one run, from the pen.
        void ShapeItem(std::wstring_view text, const TextItem& item, std::int32_t& pen, std::vector<Placed>& out);
        void LayOut(std::wstring_view text, std::int32_t maxWidth, bool wrap, bool rightToLeft, std::vector<Placed>& glyphs, std::vector<Line>& lines);

        std::unique_ptr<Impl> m_impl;
        GraphicsDevice* m_device = nullptr;
        std::uint64_t m_generation = 0;
        std::wstring m_face;
        bool m_bold = false;
        bool m_italic = false;
        TextMetrics m_metrics;
        std::unordered_map<std::uint32_t, Glyph> m_glyphs;
        std::vector<Page> m_pages;
        struct ImageKey
        {
            std::uint64_t key;
            std::int32_t page, x, y, width, height, border;
            bool operator==(const ImageKey&) const = default;
        };
        struct ImageKeyHash
        {
            std::size_t operator()(const ImageKey& k) const noexcept;
        };
        struct Image
        {
            std::int32_t page, x, y;
        };
        std::unordered_map<ImageKey, Image, ImageKeyHash> m_images;
        std::vector<std::uint8_t> m_imageScratch;
        // Scratch kept between calls so that drawing does not allocate once warm.
        std::vector<Placed> m_placed;
        std::vector<Placed> m_shaped;
        std::vector<Placed> m_lineGlyphs;
        // The placed glyphs and lines of the text being drawn, kept so that drawing allocates only
        // when a text is longer than every one before it.
        std::vector<Placed> m_drawGlyphs;
        std::vector<Line> m_drawLines;
        // Shaped runs by text: the UI draws the same texts every frame, and shaping them again each
        // time is most of a frame's cost. Emptied when it grows past its limit.
        struct TextHash
        {
            using is_transparent = void;
            std::size_t operator()(std::wstring_view text) const noexcept { return std::hash<std::wstring_view>{}(text); }
        };
        static constexpr std::size_t kShapeCacheLimit = 4096;
        struct ShapedText
        {
            std::vector<Placed> glyphs;
            bool leftToRightOnly;
        };
        // One cache per base direction.
        std::unordered_map<std::wstring, ShapedText, TextHash, std::equal_to<>> m_shapeCache[2];
        // Short texts (a number, a key name) in slots made once, at the first short text: a timer
        // showing a number it never showed before is shaped without taking memory. A slot holds
        // the last text whose hash led to it.
        static constexpr std::size_t kShortText = 8;
        static constexpr std::size_t kShortSlots = 128;
        struct ShortShape
        {
            std::uint8_t length = 0;  // 0: empty
            std::uint8_t glyphCount = 0;
            bool rightToLeft = false;
            bool leftToRightOnly = true;
            wchar_t text[kShortText] = {};
            Placed glyphs[kShortText] = {};
        };
        std::unique_ptr<ShortShape[]> m_shortShapes;
        std::vector<Line> m_lines;
        std::vector<BreakUnit> m_units;
        std::vector<std::size_t> m_unitGlyphs;
        std::vector<std::size_t> m_unitCharacters;
        std::vector<BrokenLine> m_broken;
        std::wstring m_flat;
        std::vector<GlyphQuad> m_quads;
        // Scratch of the bidirectional analysis and of the visual order of a line.
        std::u16string m_utf16;
        std::vector<std::size_t> m_wideIndex;
        std::vector<TextItem> m_textItems;
        std::vector<std::uint8_t> m_levels;
        std::vector<std::int32_t> m_visual;
        std::unique_ptr<GlyphSink> m_directSink;
    };
}
