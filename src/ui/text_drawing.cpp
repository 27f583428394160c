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
#include <list>
#include <span>
#include <unordered_map>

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

    std::int32_t TextGlyphCache::Draw(SpriteBatch& batch, Platform::TextFont& font, std::wstring_view text, const FloatRect& rect, std::uint32_t format,
                                      std::uint32_t colour)
    {
        // Measuring draws nothing: nothing to keep.
        if (format & Platform::kTextCalcRect)
            return batch.DrawFontText(&font, text, rect, format, colour);
        Platform::Rect pixels{TruncatePixel(rect.left), TruncatePixel(rect.top), TruncatePixel(rect.right), TruncatePixel(rect.bottom)};
        if (m_next == m_entries.size())
            m_entries.emplace_back();
        Entry& entry = m_entries[m_next++];
        const bool same = entry.font == &font && entry.generation == font.Generation() && entry.format == format && entry.rect.left == pixels.left &&
                          entry.rect.top == pixels.top && entry.rect.right == pixels.right && entry.rect.bottom == pixels.bottom && entry.text == text;
        if (!same)
        {
            ++m_layouts;
            entry.font = nullptr;
            entry.quads.clear();
            entry.runs.clear();
            entry.text.assign(text);
            entry.rect = pixels;
            entry.format = format;
            Capture capture(font, entry.quads, entry.runs);
            Platform::Rect laidOut = pixels;
            entry.height = font.DrawText(&capture, text, laidOut, format, 0xFFFFFFFFu);
            if (!capture.complete)
                // Glyphs from an atlas the font does not list: drawn straight, kept no longer.
                return batch.DrawFontText(&font, text, rect, format, colour);
            // A text that gave no glyphs (white space, or atlases that could not be made now) is
            // laid out again next time.
            if (!entry.runs.empty())
            {
                entry.font = &font;
                entry.generation = font.Generation();
            }
        }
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

    Platform::TextFont* GetD3DXFont(const FontDescriptor& font)
    {
        Resource::FontResource* resource = font.GetFont();
        return resource != nullptr && resource->IsLoaded() ? resource->GetFont() : nullptr;
    }

    void DrawText(const FloatRect& rect, const DrawContext& context, const FontDescriptor& font, std::wstring_view text, std::int32_t count,
                  std::uint32_t format, std::uint32_t colour, std::uint32_t outlineColour, std::uint32_t glowColour, TextGlyphCache* cache)
    {
        Platform::TextFont* d3dFont = GetD3DXFont(font);
        if (d3dFont == nullptr || context.batch == nullptr)
            return;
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
        TextGroup group(context.batch);
        if (outlineColour != 0)
            DrawTextHalo(context, font, text, outlineColour, format, TruncatePixel(std::max(context.scale.y, 1.0f)), std::min(context.scale.y, 1.0f), pixels);
        if (glowColour != 0)
            DrawTextSoftHalo(context, font, text, pixels, glowColour, format, TruncatePixel(std::max(7.0f * context.scale.y, 1.0f)));
        if (cache != nullptr)
            cache->Draw(*context.batch, *d3dFont, text, pixels, format, colour);
        else
            context.batch->DrawFontText(d3dFont, text, pixels, format, colour);
    }

    namespace
    {
        // Every ring copy of one ring set: the captured glyphs shifted in the eight directions for
        // r = radius down to 1, all of one page in one draw.
        void DrawRingsUncached(const DrawContext& context, Platform::TextFont* d3dFont, std::wstring_view text, std::uint32_t faded, std::uint32_t format,
                               std::int32_t radius, const FloatRect& pixels)
        {
            const std::int32_t left = TruncatePixel(pixels.left), top = TruncatePixel(pixels.top), right = TruncatePixel(pixels.right), bottom = TruncatePixel(pixels.bottom);
            // Lines that fade draw here every frame: the buffers are kept from one call to the next
            // (the UI draws on one thread).
            static GlyphCapture capture;
            static std::vector<Platform::GlyphQuad> shifted;
            capture.Clear();
            Platform::Rect rect{left, top, right, bottom};
            d3dFont->DrawText(&capture, text, rect, format & ~std::uint32_t(Platform::kTextCalcRect), faded);
            for (const GlyphCapture::Page& page : capture.Pages())
            {
                shifted.clear();
                shifted.reserve(page.quads.size() * 8u * std::size_t(radius));
                for (std::int32_t r = radius; r >= 1; --r)
                    for (const auto& direction : kHalo)
                    {
                        const float dx = float((direction[0] * r) >> 10), dy = float((direction[1] * r) >> 10);
                        for (Platform::GlyphQuad quad : page.quads)
                        {
                            quad.left += dx;
                            quad.right += dx;
                            quad.top += dy;
                            quad.bottom += dy;
                            shifted.push_back(quad);
                        }
                    }
                context.batch->DrawGlyphQuads(page.atlas, shifted, faded);
            }
            // No atlas is held past the call.
            capture.Clear();
            haloCopies += 8u * std::uint64_t(radius);
        }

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

        // Rendered ring sets kept across frames. The copies of every ring of one colour blended
        // one over the other make exactly one layer of that colour whose alpha is
        // 1 - product(1 - copy alpha); that alpha is composed once on the CPU from the glyphs'
        // coverage into a texture and drawn as one quad for as long as the text, font, format,
        // rectangle size and rings stay the same. The colour is applied when drawing, so runs of
        // one text in different colours share an entry.
        // Cleared when the cache goes at exit: resource managers that are statics too can be
        // destroyed after it and still drop their fonts' effects.
        bool effectCacheAlive = false;

        class EffectCache
        {
        public:
            EffectCache() { effectCacheAlive = true; }
            ~EffectCache() { effectCacheAlive = false; }
            EffectCache(const EffectCache&) = delete;
            EffectCache& operator=(const EffectCache&) = delete;

            struct Entry
            {
                std::uint64_t hash = 0;
                std::wstring text;
                const Platform::TextFont* font = nullptr;
                std::uint64_t fontGeneration = 0;
                const Platform::GraphicsDevice* device = nullptr;
                std::uint32_t format = 0;
                std::int32_t width = 0, height = 0;
                std::vector<std::pair<std::int32_t, std::uint32_t>> rings;  // radius, alpha drawn
                std::shared_ptr<Platform::Texture> texture;
                std::int32_t offsetX = 0, offsetY = 0;  // of the texture from the rectangle's corner
                std::int32_t textureWidth = 0, textureHeight = 0;
            };

            bool enabled = true;
            std::size_t maximumEntries = 256;
            std::size_t maximumTexels = std::size_t(4) << 20;
            TextEffectCacheStatistics statistics;

            bool Draw(const DrawContext& context, Platform::TextFont* font, std::wstring_view text, std::uint32_t colour, std::uint32_t format,
                      const FloatRect& pixels, std::span<const Ring> rings)
            {
                SpriteBatch& batch = *context.batch;
                Platform::GraphicsDevice* device = batch.GetDevice();
                // A tint or control colour that is not opaque scales every copy's alpha on its own:
                // the layers then no longer make one, and the copies are drawn as they are.
                if (!enabled || device == nullptr || batch.ImmediatePathColour(colour | 0xFF000000u) >> 24 != 0xFFu)
                    return false;
                const std::int32_t left = TruncatePixel(pixels.left), top = TruncatePixel(pixels.top), right = TruncatePixel(pixels.right), bottom = TruncatePixel(pixels.bottom);
                m_rings.clear();
                for (const Ring& ring : rings)
                    m_rings.emplace_back(ring.radius, batch.ImmediatePathColour(Faded(colour, ring.alpha)) >> 24);
                std::uint64_t hash = 14695981039346656037ull;
                auto mix = [&hash](std::uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
                for (wchar_t c : text)
                    mix(std::uint64_t(c));
                mix(font->Generation());
                mix(format);
                mix(std::uint64_t(std::uint32_t(right - left)) << 32 | std::uint32_t(bottom - top));
                for (const auto& [radius, alpha] : m_rings)
                    mix(std::uint64_t(std::uint32_t(radius)) << 8 | alpha);

                auto found = m_index.find(hash);
                if (found != m_index.end())
                {
                    Entry& entry = *found->second;
                    if (entry.text == text && entry.font == font && entry.fontGeneration == font->Generation() && entry.device == device &&
                        entry.format == format && entry.width == right - left && entry.height == bottom - top && entry.rings == m_rings)
                    {
                        m_entries.splice(m_entries.begin(), m_entries, found->second);
                        ++statistics.hits;
                        DrawEntry(batch, entry, left, top, colour);
                        return true;
                    }
                    Erase(found->second);
                }
                ++statistics.misses;
                Entry entry;
                if (!Compose(*device, font, text, format, left, top, right, bottom, entry))
                    return false;
                entry.hash = hash;
                entry.text.assign(text);
                entry.font = font;
                entry.fontGeneration = font->Generation();
                entry.device = device;
                entry.format = format;
                entry.width = right - left;
                entry.height = bottom - top;
                entry.rings = m_rings;
                m_entries.push_front(std::move(entry));
                m_index[hash] = m_entries.begin();
                m_texels += Texels(m_entries.front());
                DrawEntry(batch, m_entries.front(), left, top, colour);
                Trim();
                return true;
            }

            // Least recently drawn runs go until the cache is within its limits.
            void Trim()
            {
                while (!m_entries.empty() && (m_entries.size() > maximumEntries || m_texels > maximumTexels))
                    Erase(std::prev(m_entries.end()));
            }

            void Drop(const Platform::TextFont* font)
            {
                for (auto it = m_entries.begin(); it != m_entries.end();)
                {
                    auto next = std::next(it);
                    if (font == nullptr || it->font == font)
                        Erase(it);
                    it = next;
                }
            }

            std::size_t Entries() const { return m_entries.size(); }
            std::size_t TexelCount() const { return m_texels; }

        private:
            using Iterator = std::list<Entry>::iterator;

            static std::size_t Texels(const Entry& entry) { return std::size_t(entry.textureWidth) * std::size_t(entry.textureHeight); }

            void Erase(Iterator it)
            {
                m_texels -= Texels(*it);
                if (auto indexed = m_index.find(it->hash); indexed != m_index.end() && indexed->second == it)
                    m_index.erase(indexed);
                m_entries.erase(it);
            }

            void DrawEntry(SpriteBatch& batch, const Entry& entry, std::int32_t left, std::int32_t top, std::uint32_t colour)
            {
                // Half a pixel up and left: each pixel samples its own texel, unblended.
                Platform::GlyphQuad quad;
                quad.left = float(left + entry.offsetX) - 0.5f;
                quad.top = float(top + entry.offsetY) - 0.5f;
                quad.right = quad.left + float(entry.textureWidth);
                quad.bottom = quad.top + float(entry.textureHeight);
                quad.u1 = 1.0f;
                quad.v1 = 1.0f;
                batch.DrawGlyphQuads(entry.texture, {&quad, 1}, colour | 0xFF000000u);
            }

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

            // The ring sets' alpha over the box of every shifted glyph; false where the glyphs do not
            // sit on whole pixels and texels, or the box is too large to keep.
            bool Compose(Platform::GraphicsDevice& device, Platform::TextFont* font, std::wstring_view text, std::uint32_t format, std::int32_t left,
                         std::int32_t top, std::int32_t right, std::int32_t bottom, Entry& entry)
            {
                m_capture.Clear();
                Platform::Rect rect{left, top, right, bottom};
                font->DrawText(&m_capture, text, rect, format & ~std::uint32_t(Platform::kTextCalcRect), 0xFFFFFFFFu);
                std::int32_t reach = 0;
                for (const auto& ring : m_rings)
                    reach = std::max(reach, ring.first);
                float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
                const float atlas = float(Platform::TextFont::kAtlasSize);
                // Far off the screen counts as not whole: the box is then never composed.
                auto whole = [](float v) { return std::fabs(v) < 1.0e7f && std::fabs(v - std::round(v)) < 1e-3f; };
                for (const GlyphCapture::Page& page : m_capture.Pages())
                {
                    if (font->AtlasCoverage(page.atlas.get()) == nullptr)
                        return false;
                    for (const Platform::GlyphQuad& q : page.quads)
                    {
                        if (!whole(q.left) || !whole(q.top) || !whole(q.right) || !whole(q.bottom) || !whole(q.u0 * atlas) || !whole(q.v0 * atlas))
                            return false;
                        minX = std::min(minX, q.left);
                        minY = std::min(minY, q.top);
                        maxX = std::max(maxX, q.right);
                        maxY = std::max(maxY, q.bottom);
                    }
                }
                if (minX > maxX)
                    minX = maxX = float(left), minY = maxY = float(top);
                const std::int32_t originX = std::int32_t(std::round(minX)) - reach, originY = std::int32_t(std::round(minY)) - reach;
                const std::int32_t width = std::int32_t(std::round(maxX)) + reach - originX, height = std::int32_t(std::round(maxY)) + reach - originY;
                constexpr std::int32_t kLargest = 2048;
                if (width <= 0 || height <= 0 || width > kLargest || height > kLargest || std::size_t(width) * std::size_t(height) > maximumTexels)
                    return false;

                // What shows through: the product of (1 - alpha) of every copy over each pixel.
                m_through.assign(std::size_t(width) * std::size_t(height), 1.0f);
                for (const GlyphCapture::Page& page : m_capture.Pages())
                {
                    const std::uint8_t* coverage = font->AtlasCoverage(page.atlas.get());
                    for (const auto& [radius, alphaByte] : m_rings)
                    {
                        const float alpha = float(alphaByte) / 255.0f;
                        for (std::int32_t r = radius; r >= 1; --r)
                            for (const auto& direction : kHalo)
                            {
                                const std::int32_t dx = (direction[0] * r) >> 10, dy = (direction[1] * r) >> 10;
                                for (const Platform::GlyphQuad& q : page.quads)
                                {
                                    const std::int32_t qx = std::int32_t(std::round(q.left)) + dx - originX, qy = std::int32_t(std::round(q.top)) + dy - originY;
                                    const std::int32_t qw = std::int32_t(std::round(q.right - q.left)), qh = std::int32_t(std::round(q.bottom - q.top));
                                    const std::int32_t tx = std::int32_t(std::round(q.u0 * atlas)), ty = std::int32_t(std::round(q.v0 * atlas));
                                    for (std::int32_t y = 0; y < qh; ++y)
                                    {
                                        float* target = &m_through[std::size_t(qy + y) * std::size_t(width) + std::size_t(qx)];
                                        for (std::int32_t x = 0; x < qw; ++x)
                                            target[x] *= 1.0f - alpha * Sampled(coverage, tx + x, ty + y);
                                    }
                                }
                            }
                    }
                }
                std::shared_ptr<Platform::Texture> texture;
                if (device.CreateTexture(std::uint32_t(width), std::uint32_t(height), 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, texture) !=
                    Platform::kOk)
                    return false;
                Platform::LockedRect locked;
                if (texture->LockRect(0, locked, nullptr, 0) != Platform::kOk)
                    return false;
                for (std::int32_t y = 0; y < height; ++y)
                {
                    auto* row = static_cast<std::uint8_t*>(locked.bits) + std::ptrdiff_t(y) * locked.pitch;
                    for (std::int32_t x = 0; x < width; ++x)
                    {
                        const float alpha = 1.0f - m_through[std::size_t(y) * std::size_t(width) + std::size_t(x)];
                        const std::uint32_t texel = 0x00FFFFFFu | std::uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f) << 24;
                        std::memcpy(row + std::ptrdiff_t(x) * 4, &texel, 4);
                    }
                }
                texture->UnlockRect(0);
                entry.texture = std::move(texture);
                entry.offsetX = originX - left;
                entry.offsetY = originY - top;
                entry.textureWidth = width;
                entry.textureHeight = height;
                return true;
            }

            std::list<Entry> m_entries;  // most recently drawn first
            std::unordered_map<std::uint64_t, Iterator> m_index;
            std::size_t m_texels = 0;
            std::vector<std::pair<std::int32_t, std::uint32_t>> m_rings;
            GlyphCapture m_capture;
            std::vector<float> m_through;
        };

        EffectCache& Cache()
        {
            static EffectCache cache;
            return cache;
        }

        // A halo as its draw function says, without the cache.
        void HaloUncached(const DrawContext& context, Platform::TextFont* d3dFont, std::wstring_view text, std::uint32_t colour, std::uint32_t format,
                          std::int32_t radius, float alpha, const FloatRect& pixels)
        {
            if (colour == 0 || alpha < 0.001f || radius < 1)
                return;
            DrawRingsUncached(context, d3dFont, text, Faded(colour, alpha), format, radius, pixels);
        }
    }

    void SetTextEffectCaching(bool enabled)
    {
        Cache().enabled = enabled;
        if (!enabled)
            Cache().Drop(nullptr);
    }

    void SetTextEffectCacheLimits(std::size_t entries, std::size_t texels)
    {
        Cache().maximumEntries = entries;
        Cache().maximumTexels = texels;
        Cache().Trim();
    }

    TextEffectCacheStatistics GetTextEffectCacheStatistics()
    {
        TextEffectCacheStatistics statistics = Cache().statistics;
        statistics.entries = Cache().Entries();
        statistics.texels = Cache().TexelCount();
        return statistics;
    }

    void DropTextEffects(const Platform::TextFont* font)
    {
        if (effectCacheAlive)
            Cache().Drop(font);
    }

    void DrawTextHalo(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, std::uint32_t colour, std::uint32_t format,
                      std::int32_t radius, float alpha, const FloatRect& pixels)
    {
        Platform::TextFont* d3dFont = GetD3DXFont(font);
        if (colour == 0 || alpha < 0.001f || d3dFont == nullptr || context.batch == nullptr)
            return;
        TextGroup group(context.batch);
        if (radius < 1)
            return;
        const Ring ring{radius, alpha};
        if (!Cache().Draw(context, d3dFont, text, colour, format, pixels, {&ring, 1}))
            HaloUncached(context, d3dFont, text, colour, format, radius, alpha, pixels);
    }

    void DrawTextSoftHalo(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, const FloatRect& pixels, std::uint32_t colour,
                          std::uint32_t format, std::int32_t radius)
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
        if (rings.empty() || Cache().Draw(context, d3dFont, text, colour, format, pixels, rings))
            return;
        for (const Ring& ring : rings)
            HaloUncached(context, d3dFont, text, colour, format, ring.radius, ring.alpha, pixels);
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
                    for (const TextEffect& effect : run.effects)
                    {
                        if (effect.kind == TextEffect::kGlow)
                            DrawTextSoftHalo(context, run.font, characters, piece, effect.colour, flags, TruncatePixel(std::max(7.0f * context.scale.y, 1.0f)));
                        else if (effect.kind == TextEffect::kOutline)
                            DrawTextHalo(context, run.font, characters, effect.colour, flags, TruncatePixel(std::max(context.scale.y, 1.0f)),
                                         std::min(context.scale.y, 1.0f), piece);
                    }
                    const FloatRect whole{float(TruncatePixel(piece.left)), float(TruncatePixel(piece.top)), float(TruncatePixel(piece.right)), float(TruncatePixel(piece.bottom))};
                    const std::uint32_t colour = colourOverride != 0 ? colourOverride : run.colour;
                    if (cache != nullptr)
                        cache->Draw(*context.batch, *font, characters, whole, flags, colour);
                    else
                        context.batch->DrawFontText(font, characters, whole, flags, colour);
                }
                x += float(width);
            }
            y += float(line.height);
        }
    }
}
