#include "ui/text_drawing.h"

#include "platform/text/text_items.h"
#include "ui/float_to_int.h"
#include "ui/font_descriptor.h"
#include "ui/font_resource.h"
#include "ui/sprite_batch.h"
#include "utility/string_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace UI
{
    namespace
    {
        // Halo directions in 1/1024 pixel.
        constexpr std::int32_t kHalo[8][2] = {{0, 1024}, {724, 724}, {1024, 0}, {724, -724}, {0, -1024}, {-724, -724}, {-1024, 0}, {-724, 724}};

        // Raises the batch's text nesting for the length of a call.
        class TextGroup
        {
        public:
            explicit TextGroup(SpriteBatch* batch) : m_batch(batch) { m_batch->BeginTextGroup(); }
            ~TextGroup() { m_batch->EndTextGroup(); }
            TextGroup(const TextGroup&) = delete;
            TextGroup& operator=(const TextGroup&) = delete;

        private:
            SpriteBatch* m_batch;
        };

        // A pixel edge of a local coordinate: n when n >= 1, n + 1 when n <= 0.
        std::int32_t PixelEdge(float local, float origin, float scale)
        {
            const std::int32_t n = TruncatePixel((local + origin) * scale + 0.5f);
            return n >= 1 ? n : TruncatePixel(float(n) - 0.5f) + 1;
        }

        void OrderEdges(std::int32_t& low, std::int32_t& high)
        {
            if (high < low)
                std::swap(low, high);
            else if (high == low)
                ++high;
        }

        std::uint64_t haloCopies = 0;

        // The glyphs a font would draw, kept so that every copy of a ring reuses one shaping and
        // all copies go to the batch as one draw per atlas page. A capture is reused: cleared, its
        // pages keep their buffers, so that text drawn every frame allocates nothing.
        class GlyphCapture : public Platform::GlyphSink
        {
        public:
            struct Page
            {
                std::shared_ptr<Platform::Texture> atlas;
                std::vector<Platform::GlyphQuad> quads;
            };
            std::span<const Page> Pages() const { return {pages_.data(), used_}; }
            void Clear()
            {
                for (std::size_t i = 0; i < used_; ++i)
                {
                    pages_[i].atlas.reset();
                    pages_[i].quads.clear();
                }
                used_ = 0;
            }
            void DrawGlyphs(const std::shared_ptr<Platform::Texture>& atlas, std::span<const Platform::GlyphQuad> quads, std::uint32_t) override
            {
                const auto end = pages_.begin() + std::ptrdiff_t(used_);
                auto it = std::find_if(pages_.begin(), end, [&](const Page& page) { return page.atlas == atlas; });
                if (it == end)
                {
                    if (used_ == pages_.size())
                        pages_.emplace_back();
                    it = pages_.begin() + std::ptrdiff_t(used_++);
                    it->atlas = atlas;
                }
                it->quads.insert(it->quads.end(), quads.begin(), quads.end());
            }

        private:
            std::vector<Page> pages_;
            std::size_t used_ = 0;
        };

        constexpr std::int32_t kSingleLine = 0x20;
        constexpr std::int32_t kNoClip = 0x100;
    }

    std::uint64_t GetHaloCopyCount() { return haloCopies; }

    // Keeps the glyphs a font hands out for one text, by atlas page.
    class TextGlyphCache::Capture : public Platform::GlyphSink
    {
    public:
        Capture(const Platform::TextFont& font, std::vector<Platform::GlyphQuad>& quads, std::vector<Run>& runs)
            : m_font(font), m_quads(quads), m_runs(runs)
        {
        }
        bool complete = true;

        void DrawGlyphs(const std::shared_ptr<Platform::Texture>& atlas, std::span<const Platform::GlyphQuad> quads, std::uint32_t) override
        {
            const std::int32_t page = m_font.AtlasPageIndex(atlas.get());
            if (page < 0)
            {
                complete = false;
                return;
            }
            m_runs.push_back({std::size_t(page), m_quads.size(), quads.size()});
            m_quads.insert(m_quads.end(), quads.begin(), quads.end());
        }

    private:
        const Platform::TextFont& m_font;
        std::vector<Platform::GlyphQuad>& m_quads;
        std::vector<Run>& m_runs;
    };

    TextGlyphCache::Entry* TextGlyphCache::Lay(Platform::TextFont& font, std::wstring_view text, const FloatRect& rect, std::uint32_t format)
    {
        // Measuring draws nothing: nothing to keep.
        if (format & Platform::kTextCalcRect)
            return nullptr;
        Platform::Rect pixels{TruncatePixel(rect.left), TruncatePixel(rect.top), TruncatePixel(rect.right), TruncatePixel(rect.bottom)};
        if (m_next == m_entries.size())
            m_entries.emplace_back();
        Entry& entry = m_entries[m_next++];
        const bool same = entry.font == &font && entry.generation == font.Generation() && entry.format == format && entry.rect.left == pixels.left &&
                          entry.rect.top == pixels.top && entry.rect.right == pixels.right && entry.rect.bottom == pixels.bottom && entry.text == text;
        if (same)
            return &entry;
        ++m_layouts;
        entry.drawnHolds = false;
        entry.font = nullptr;
        entry.quads.clear();
        entry.runs.clear();
        entry.haloCount = 0;
        entry.text.assign(text);
        entry.rect = pixels;
        entry.format = format;
        // A short text that grows (a timer going from 9 to 10) finds room for its glyphs: an
        // entry's first layout takes room for a few at once.
        constexpr std::size_t kShortGlyphs = 8;
        if (entry.quads.capacity() < kShortGlyphs)
            entry.quads.reserve(kShortGlyphs);
        Capture capture(font, entry.quads, entry.runs);
        Platform::Rect laidOut = pixels;
        entry.height = font.DrawText(&capture, text, laidOut, format, 0xFFFFFFFFu);
        if (!capture.complete)
            // Glyphs from an atlas the font does not list: drawn straight, kept no longer.
            return nullptr;
        // A text that gave no glyphs (white space, or atlases that could not be made now) is
        // laid out again next time.
        if (!entry.runs.empty())
        {
            entry.font = &font;
            entry.generation = font.Generation();
        }
        return &entry;
    }

    std::int32_t TextGlyphCache::DrawLaid(const Entry& entry, SpriteBatch& batch, Platform::TextFont& font, std::wstring_view text, const FloatRect& rect,
                                          std::uint32_t format, std::uint32_t colour)
    {
        // A page that gained glyphs since its texture was made has none until the font draws again
        // (which makes it anew); the font draws this text then, as it would without the cache, and
        // what was kept holds for the next draw.
        for (const Run& run : entry.runs)
            if (!font.AtlasPage(run.page))
                return batch.DrawFontText(&font, text, rect, format, colour);
        batch.BeginText();
        const std::span<const Platform::GlyphQuad> quads(entry.quads);
        for (const Run& run : entry.runs)
            batch.AddTextGlyphs(font.AtlasPage(run.page), quads.subspan(run.first, run.count), colour);
        batch.EndText();
        return entry.height;
    }

    std::int32_t TextGlyphCache::Draw(SpriteBatch& batch, Platform::TextFont& font, std::wstring_view text, const FloatRect& rect, std::uint32_t format,
                                      std::uint32_t colour)
    {
        const Entry* entry = Lay(font, text, rect, format);
        return entry != nullptr ? DrawLaid(*entry, batch, font, text, rect, format, colour) : batch.DrawFontText(&font, text, rect, format, colour);
    }

    Platform::TextFont* GetD3DXFont(const FontDescriptor& font)
    {
        Resource::FontResource* resource = font.GetFont();
        return resource != nullptr && resource->IsLoaded() ? resource->GetFont() : nullptr;
    }

    namespace
    {
        std::uint32_t Faded(std::uint32_t colour, float alpha)
        {
            return (colour & 0x00FFFFFFu) | ((std::uint32_t(TruncatePixel(alpha * 255.0f)) & 0xFFu) << 24);
        }

        // One ring set of a halo: its radius and the alpha its copies are drawn with.
        struct Ring
        {
            std::int32_t radius;
            float alpha;
        };

        // The halo of one glyph as an alpha image: the glyph's copies shifted in the eight
        // directions for r = radius down to 1 of every ring, blended one over the other. Copies of
        // one colour blended in any order make one layer whose alpha is 1 - product(1 - copy alpha),
        // and the layers of neighbouring glyphs blend the same way, so the glyphs' images drawn
        // one over the other give the halo of the whole text.
        class RingImage final : public Platform::TextFont::GlyphImageMaker
        {
        public:
            std::span<const std::pair<std::int32_t, std::uint32_t>> rings;  // radius, alpha as a byte

            void Make(const Platform::TextFont::GlyphTexels& source, std::int32_t border, std::uint8_t* out) const override
            {
                const std::int32_t width = source.width + 2 * border, height = source.height + 2 * border;
                // What shows through: the product of (1 - alpha) of every copy over each pixel.
                m_through.assign(std::size_t(width) * std::size_t(height), 1.0f);
                for (const auto& [radius, alphaByte] : rings)
                {
                    const float alpha = float(alphaByte) / 255.0f;
                    for (std::int32_t r = std::min(radius, border); r >= 1; --r)
                        for (const auto& direction : kHalo)
                        {
                            const std::int32_t dx = (direction[0] * r) >> 10, dy = (direction[1] * r) >> 10;
                            for (std::int32_t y = 0; y < source.height; ++y)
                            {
                                float* target = &m_through[std::size_t(border + dy + y) * std::size_t(width) + std::size_t(border + dx)];
                                for (std::int32_t x = 0; x < source.width; ++x)
                                    target[x] *= 1.0f - alpha * Sampled(source.coverage, source.x + x, source.y + y);
                            }
                        }
                }
                for (std::size_t i = 0; i < m_through.size(); ++i)
                    out[i] = std::uint8_t(std::clamp(1.0f - m_through[i], 0.0f, 1.0f) * 255.0f + 0.5f);
            }

        private:
            // A glyph quad on whole pixels samples its atlas where four texels meet (pixel centres
            // lie on whole coordinates), so each pixel of a copy is covered by the mean of four.
            static float Sampled(const std::uint8_t* coverage, std::int32_t x, std::int32_t y)
            {
                constexpr std::int32_t kSize = Platform::TextFont::kAtlasSize;
                auto at = [&](std::int32_t cx, std::int32_t cy) {
                    return cx >= 0 && cy >= 0 && cx < kSize && cy < kSize ? float(coverage[std::size_t(cy) * kSize + std::size_t(cx)]) : 0.0f;
                };
                return (at(x - 1, y - 1) + at(x, y - 1) + at(x - 1, y) + at(x, y)) / (4.0f * 255.0f);
            }

            mutable std::vector<float> m_through;
        };

        // A halo's rings as its images are made: radius and alpha byte each, the key naming them in
        // the atlas and the widest radius (the images' border). Kept from one call to the next (the
        // UI draws on one thread).
        struct HaloRings
        {
            std::vector<std::pair<std::int32_t, std::uint32_t>> bytes;
            std::uint64_t key = 0;
            std::int32_t border = 0;

            // False when no ring has a radius.
            bool Set(std::uint32_t colour, std::span<const Ring> rings)
            {
                bytes.clear();
                border = 0;
                key = 0x6861'6c6f'0000'0000ull;  // a halo
                for (const Ring& ring : rings)
                {
                    if (ring.radius < 1)
                        continue;
                    bytes.emplace_back(ring.radius, Faded(colour, ring.alpha) >> 24);
                    border = std::max(border, ring.radius);
                    key = (key ^ (std::uint64_t(std::uint32_t(ring.radius)) << 8 | bytes.back().second)) * 1099511628211ull;
                }
                return !bytes.empty();
            }
        };

        // Image quads by page in the order the glyphs came, grouped so that the images of one page
        // go out as one run. (No sort: a stable sort takes a buffer from the heap each time.)
        void GroupByPage(std::vector<std::pair<std::size_t, Platform::GlyphQuad>>& images, std::vector<Platform::GlyphQuad>& quads,
                         std::vector<TextGlyphCache::Run>& runs)
        {
            constexpr std::size_t kDrawn = ~std::size_t(0);
            for (std::size_t first = 0; first < images.size(); ++first)
            {
                const std::size_t page = images[first].first;
                if (page == kDrawn)
                    continue;
                const std::size_t start = quads.size();
                for (std::size_t i = first; i < images.size(); ++i)
                    if (images[i].first == page)
                    {
                        quads.push_back(images[i].second);
                        images[i].first = kDrawn;
                    }
                runs.push_back({page, start, quads.size() - start});
            }
        }

        // The images by page, all of a page in one draw. The ring alphas are in the images; the
        // colour's own alpha is not used, and a tint or control colour scales the images as it
        // scales the text.
        void DrawImages(const DrawContext& context, Platform::TextFont* font, std::span<const Platform::GlyphQuad> quads,
                        std::span<const TextGlyphCache::Run> runs, std::uint32_t colour)
        {
            for (const TextGlyphCache::Run& run : runs)
                if (const std::shared_ptr<Platform::Texture>& atlas = font->ReadyAtlasPage(run.page))
                    context.batch->DrawGlyphQuads(atlas, quads.subspan(run.first, run.count), colour | 0xFF000000u);
        }

        // The halo of a kept text: its images found once for the text's glyphs (which come by
        // page in the order the font handed them out) and kept beside them. None when a glyph's
        // image finds no room in the atlas: the caller draws the halo afresh.
        const TextGlyphCache::Halo* KeptHalo(Platform::TextFont* font, TextGlyphCache::Entry& entry, const HaloRings& rings)
        {
            for (std::size_t h = 0; h < entry.haloCount; ++h)
                if (entry.halos[h].key == rings.key && entry.halos[h].border == rings.border)
                    return &entry.halos[h];
            static std::vector<std::pair<std::size_t, Platform::GlyphQuad>> images;
            images.clear();
            RingImage maker;
            maker.rings = rings.bytes;
            const std::span<const Platform::GlyphQuad> glyphs(entry.quads);
            for (std::size_t r = 0; r < entry.runs.size(); ++r)
            {
                const std::size_t page = entry.runs[r].page;
                // The first run of its page takes the page's later runs with it.
                if (std::any_of(entry.runs.begin(), entry.runs.begin() + std::ptrdiff_t(r), [&](const TextGlyphCache::Run& run) { return run.page == page; }))
                    continue;
                for (std::size_t later = r; later < entry.runs.size(); ++later)
                {
                    if (entry.runs[later].page != page)
                        continue;
                    for (const Platform::GlyphQuad& glyph : glyphs.subspan(entry.runs[later].first, entry.runs[later].count))
                    {
                        std::size_t imagePage = 0;
                        Platform::GlyphQuad image;
                        if (!font->GlyphImage(page, glyph, rings.key, rings.border, maker, imagePage, image))
                            return nullptr;
                        images.emplace_back(imagePage, image);
                    }
                }
            }
            if (entry.haloCount == entry.halos.size())
                entry.halos.emplace_back();
            TextGlyphCache::Halo& halo = entry.halos[entry.haloCount++];
            halo.key = rings.key;
            halo.border = rings.border;
            halo.quads.clear();
            halo.runs.clear();
            GroupByPage(images, halo.quads, halo.runs);
            return &halo;
        }

        // The glyphs' halo images from the atlas, all of a page in one draw, drawn before the
        // glyphs (from what the text's entry keeps, when it has one). A glyph whose image finds no
        // room in the atlas is drawn as its shifted copies.
        void DrawRings(const DrawContext& context, Platform::TextFont* font, std::wstring_view text, std::uint32_t colour, std::uint32_t format,
                       const FloatRect& pixels, std::span<const Ring> rings, TextGlyphCache::Entry* kept)
        {
            // Text drawn every frame draws here every frame: the buffers are kept from one call to
            // the next (the UI draws on one thread).
            static HaloRings ringSet;
            static GlyphCapture capture;
            static std::vector<std::pair<std::size_t, Platform::GlyphQuad>> images;
            static std::vector<Platform::GlyphQuad> quads;
            static std::vector<TextGlyphCache::Run> runs;
            if (!ringSet.Set(colour, rings))
                return;
            if (kept != nullptr && kept->font == font)
                if (const TextGlyphCache::Halo* halo = KeptHalo(font, *kept, ringSet))
                {
                    DrawImages(context, font, halo->quads, halo->runs, colour);
                    return;
                }
            RingImage maker;
            maker.rings = ringSet.bytes;

            capture.Clear();
            Platform::Rect rect{TruncatePixel(pixels.left), TruncatePixel(pixels.top), TruncatePixel(pixels.right), TruncatePixel(pixels.bottom)};
            font->DrawText(&capture, text, rect, format & ~std::uint32_t(Platform::kTextCalcRect), 0xFFFFFFFFu);
            images.clear();
            for (const GlyphCapture::Page& page : capture.Pages())
            {
                const std::int32_t glyphPage = font->AtlasPageIndex(page.atlas.get());
                for (const Platform::GlyphQuad& glyph : page.quads)
                {
                    std::size_t imagePage = 0;
                    Platform::GlyphQuad image;
                    if (glyphPage >= 0 && font->GlyphImage(std::size_t(glyphPage), glyph, ringSet.key, ringSet.border, maker, imagePage, image))
                    {
                        images.emplace_back(imagePage, image);
                        continue;
                    }
                    quads.clear();
                    for (const auto& [radius, alphaByte] : ringSet.bytes)
                    {
                        for (std::int32_t r = radius; r >= 1; --r)
                            for (const auto& direction : kHalo)
                            {
                                Platform::GlyphQuad copy = glyph;
                                const float dx = float((direction[0] * r) >> 10), dy = float((direction[1] * r) >> 10);
                                copy.left += dx;
                                copy.right += dx;
                                copy.top += dy;
                                copy.bottom += dy;
                                quads.push_back(copy);
                            }
                        context.batch->DrawGlyphQuads(page.atlas, quads, (colour & 0x00FFFFFFu) | alphaByte << 24);
                        haloCopies += quads.size();
                        quads.clear();
                    }
                }
            }
            // No atlas is held past the call.
            capture.Clear();
            quads.clear();
            runs.clear();
            GroupByPage(images, quads, runs);
            DrawImages(context, font, quads, runs, colour);
        }

        // The outline of DrawTextHalo and the glow of DrawTextSoftHalo, from what an entry keeps.
        void DrawOutline(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, std::uint32_t colour, std::uint32_t format,
                         std::int32_t radius, float alpha, const FloatRect& pixels, TextGlyphCache::Entry* kept)
        {
            Platform::TextFont* d3dFont = GetD3DXFont(font);
            if (colour == 0 || alpha < 0.001f || d3dFont == nullptr || context.batch == nullptr)
                return;
            TextGroup group(context.batch);
            if (radius < 1)
                return;
            const Ring ring{radius, alpha};
            DrawRings(context, d3dFont, text, colour, format, pixels, {&ring, 1}, kept);
        }

        void DrawGlow(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, const FloatRect& pixels, std::uint32_t colour,
                      std::uint32_t format, std::int32_t radius, TextGlyphCache::Entry* kept)
        {
            // A negative radius would step the fade upward forever; like 0 it draws nothing.
            if (radius <= 0 || context.batch == nullptr)
                return;
            TextGroup group(context.batch);
            Platform::TextFont* d3dFont = GetD3DXFont(font);
            if (colour == 0 || d3dFont == nullptr)
                return;
            static std::vector<Ring> rings;
            rings.clear();
            const float outer = float(radius);
            const float step = 1.0f / outer;
            for (float h = 1.0f; h > 0.0f; h -= step)
            {
                const Ring ring{TruncatePixel(h * outer + 0.5f), (0.01f - step) * h + step};
                if (ring.radius >= 1 && ring.alpha >= 0.001f)
                    rings.push_back(ring);
            }
            DrawRings(context, d3dFont, text, colour, format, pixels, rings, kept);
        }
    }

    void DrawText(const FloatRect& rect, const DrawContext& context, const FontDescriptor& font, std::wstring_view text, std::int32_t count,
                  std::uint32_t format, std::uint32_t colour, std::uint32_t outlineColour, std::uint32_t glowColour, TextGlyphCache* cache)
    {
        Platform::TextFont* d3dFont = GetD3DXFont(font);
        if (context.batch == nullptr)
            return;
        // A font still loading draws nothing now and the text later.
        if (d3dFont == nullptr)
        {
            context.batch->RefuseReplay();
            return;
        }
        if (count == -1)
        {
            const std::size_t nul = text.find(L'\0');
            count = std::int32_t(std::min<std::size_t>(nul == std::wstring_view::npos ? text.size() : nul, 0x10000));
        }
        if (count < 0 || count > 0xFFFF)
            return;
        text = text.substr(0, std::size_t(count));
        std::int32_t left = PixelEdge(rect.left, context.origin.x, context.scale.x);
        std::int32_t right = PixelEdge(rect.right, context.origin.x, context.scale.x);
        std::int32_t top = PixelEdge(rect.top, context.origin.y, context.scale.y);
        std::int32_t bottom = PixelEdge(rect.bottom, context.origin.y, context.scale.y);
        OrderEdges(left, right);
        OrderEdges(top, bottom);
        const FloatRect pixels{float(left), float(top), float(right), float(bottom)};
        TextGlyphCache::Entry* kept = cache != nullptr ? cache->Lay(*d3dFont, text, pixels, format) : nullptr;
        SpriteBatch& batch = *context.batch;
        const TextGlyphCache::Entry::DrawnWith with{colour, outlineColour, glowColour, context.scale.y};
        if (kept != nullptr && kept->drawnHolds && kept->drawnWith == with && batch.CanReplay(*kept->drawn))
        {
            batch.Replay(*kept->drawn);
            return;
        }
        // Inside a control's recording the control's replay keeps the text already.
        const bool record = kept != nullptr && batch.IsDrawing() && !batch.IsRecording();
        if (record)
        {
            if (!kept->drawn)
                kept->drawn = std::make_unique<BatchRecording>();
            kept->drawnWith = with;
            batch.BeginRecording(*kept->drawn);
        }
        try
        {
            TextGroup group(&batch);
            if (outlineColour != 0)
                DrawOutline(context, font, text, outlineColour, format, TruncatePixel(std::max(context.scale.y, 1.0f)), std::min(context.scale.y, 1.0f), pixels,
                            kept);
            if (glowColour != 0)
                DrawGlow(context, font, text, pixels, glowColour, format, TruncatePixel(std::max(7.0f * context.scale.y, 1.0f)), kept);
            if (kept != nullptr)
                TextGlyphCache::DrawLaid(*kept, batch, *d3dFont, text, pixels, format, colour);
            else
                batch.DrawFontText(d3dFont, text, pixels, format, colour);
        }
        catch (...)
        {
            if (record)
            {
                batch.RefuseReplay();
                batch.EndRecording();
            }
            throw;
        }
        if (record)
        {
            batch.EndRecording();
            kept->drawnHolds = true;
        }
    }

    void DrawTextHalo(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, std::uint32_t colour, std::uint32_t format,
                      std::int32_t radius, float alpha, const FloatRect& pixels)
    {
        DrawOutline(context, font, text, colour, format, radius, alpha, pixels, nullptr);
    }

    void DrawTextSoftHalo(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, const FloatRect& pixels, std::uint32_t colour,
                          std::uint32_t format, std::int32_t radius)
    {
        DrawGlow(context, font, text, pixels, colour, format, radius, nullptr);
    }

    void DrawTextLayout(const DrawContext& context, const TextLayout& layout, const std::vector<TextLine>& lines, std::size_t lineCount,
                        std::u16string_view text, std::int32_t first, std::int32_t count, const FloatRect& area, std::int32_t alignment,
                        std::uint32_t colourOverride, TextGlyphCache* cache)
    {
        if (count == 0 || count > 0xFFFF || context.batch == nullptr)
            return;
        const std::int32_t last = first + count;
        const float left = SnapX(area.left, context), top = SnapY(area.top, context), right = SnapX(area.right, context);
        TextGroup group(context.batch);
        const std::vector<ShapedItem>& items = layout.GetItems();
        const std::vector<TextRun>& runs = layout.GetRuns();
        struct Piece
        {
            const ShapedItem* item;
            std::int32_t s, e, width;
        };
        static std::vector<Piece> pieces;
        static std::vector<std::uint8_t> levels;
        static std::vector<std::int32_t> visual;
        // Drawn every frame for every label: the pieces' characters reuse one buffer.
        static std::wstring characters;
        float y = 0.0f;
        lineCount = std::min(lineCount, lines.size());
        for (std::size_t l = 0; l < lineCount; ++l)
        {
            const TextLine& line = lines[l];
            float offset = 0.0f;
            if (alignment == 1 || alignment == 4 || alignment == 7)
                offset = (right - left - float(line.width)) / 2.0f;
            else if (alignment == 2 || alignment == 5 || alignment == 8)
                offset = right - left - float(line.width);
            const float lineTop = top + y;
            const float lineBottom = lineTop + float(line.height);
            if (const FloatRect* clip = context.batch->TopScissor())
            {
                if (lineTop > clip->bottom)
                    break;
                const bool overlaps = clip->right > left + offset && clip->bottom > lineTop && left + offset + float(line.width) >= clip->left && lineBottom >= clip->top;
                if (!overlaps)
                {
                    y += float(line.height);
                    continue;
                }
            }
            // The line's pieces (its part of each item), then drawn left to right in the visual
            // order of their items' levels, each in its item's direction.
            pieces.clear();
            levels.clear();
            const std::int32_t lineEnd = line.first + line.count;
            for (const ShapedItem& item : items)
            {
                std::int32_t s = std::max(item.first, line.first);
                std::int32_t e = std::min(item.first + item.count, lineEnd);
                if (!(s < e && e >= first && s <= last))
                    continue;
                s = std::max(s, first);
                if (s < last && last < e)
                    e = last;
                // The line feed that opens a line takes no room and is not drawn.
                while (s < e && std::size_t(s) < text.size() && (text[std::size_t(s)] == u'\n' || text[std::size_t(s)] == u'\r'))
                    ++s;
                std::int32_t width = 0;
                for (std::int32_t c = s; c < e; ++c)
                    width += item.characterAdvances[std::size_t(c - item.first)];
                pieces.push_back({&item, s, e, width});
                levels.push_back(item.level);
            }
            Platform::VisualOrder(levels, visual);
            float x = offset;
            for (const std::int32_t index : visual)
            {
                const auto& [itemPointer, s, e, width] = pieces[std::size_t(index)];
                const ShapedItem& item = *itemPointer;
                const TextRun& run = runs[std::size_t(item.runIndex)];
                const Resource::FontResource* resource = run.font.GetFont();
                const float pieceLeft = left + x;
                float pieceRight = pieceLeft + float(width);
                const float fontAscent = resource != nullptr ? float(resource->Ascent()) : 1.0f;
                const float pieceTop = lineTop + (float(line.ascent) - fontAscent);
                std::uint32_t flags = kSingleLine | kNoClip;
                if (pieceRight > right)
                {
                    pieceRight = right;
                    flags = kSingleLine;
                }
                if (item.rightToLeft)
                    flags |= Platform::kTextRightToLeft;
                const FloatRect piece{pieceLeft + 1.0f, pieceTop + 1.0f, pieceRight + 1.0f, lineBottom + 1.0f};
                if (run.background != 0)
                {
                    const float l0 = area.left + x / context.scale.x, t0 = area.top + y / context.scale.y;
                    DrawFilledRectangle(run.background, {l0, t0, l0 + float(width) / context.scale.x, t0 + float(line.height) / context.scale.y}, context);
                }
                if (Platform::TextFont* font = GetD3DXFont(run.font); font != nullptr && s < e && std::size_t(e) <= text.size())
                {
                    Utility::AssignFromUtf16(text.substr(std::size_t(s), std::size_t(e - s)), characters);
                    const FloatRect whole{float(TruncatePixel(piece.left)), float(TruncatePixel(piece.top)), float(TruncatePixel(piece.right)), float(TruncatePixel(piece.bottom))};
                    TextGlyphCache::Entry* kept = cache != nullptr ? cache->Lay(*font, characters, whole, flags) : nullptr;
                    for (const TextEffect& effect : run.effects)
                    {
                        if (effect.kind == TextEffect::kGlow)
                            DrawGlow(context, run.font, characters, piece, effect.colour, flags, TruncatePixel(std::max(7.0f * context.scale.y, 1.0f)), kept);
                        else if (effect.kind == TextEffect::kOutline)
                            DrawOutline(context, run.font, characters, effect.colour, flags, TruncatePixel(std::max(context.scale.y, 1.0f)),
                                        std::min(context.scale.y, 1.0f), piece, kept);
                    }
                    const std::uint32_t colour = colourOverride != 0 ? colourOverride : run.colour;
                    if (kept != nullptr)
                        TextGlyphCache::DrawLaid(*kept, *context.batch, *font, characters, whole, flags, colour);
                    else
                        context.batch->DrawFontText(font, characters, whole, flags, colour);
                }
                x += float(width);
            }
            y += float(line.height);
        }
    }
}
