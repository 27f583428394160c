#include "ui/text_drawing.h"

#include "ui/font_descriptor.h"
#include "ui/font_resource.h"
#include "ui/sprite_batch.h"
#include "utility/string_conversion.h"

#include <algorithm>
#include <cmath>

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

        std::int32_t Truncate(float value) { return std::int32_t(value); }

        // A pixel edge of a local coordinate: n when n >= 1, n + 1 when n <= 0.
        std::int32_t PixelEdge(float local, float origin, float scale)
        {
            const std::int32_t n = Truncate((local + origin) * scale + 0.5f);
            return n >= 1 ? n : Truncate(float(n) - 0.5f) + 1;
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
        // all copies go to the batch as one draw per atlas page.
        class GlyphCapture : public Platform::GlyphSink
        {
        public:
            struct Page
            {
                std::shared_ptr<Platform::Texture> atlas;
                std::vector<Platform::GlyphQuad> quads;
            };
            std::vector<Page> pages;
            void DrawGlyphs(const std::shared_ptr<Platform::Texture>& atlas, std::span<const Platform::GlyphQuad> quads, std::uint32_t) override
            {
                auto it = std::find_if(pages.begin(), pages.end(), [&](const Page& page) { return page.atlas == atlas; });
                if (it == pages.end())
                    it = pages.insert(pages.end(), Page{atlas, {}});
                it->quads.insert(it->quads.end(), quads.begin(), quads.end());
            }
        };

        constexpr std::int32_t kSingleLine = 0x20;
        constexpr std::int32_t kNoClip = 0x100;
    }

    std::uint64_t GetHaloCopyCount() { return haloCopies; }

    Platform::TextFont* GetD3DXFont(const FontDescriptor& font)
    {
        Resource::FontResource* resource = font.GetFont();
        return resource != nullptr && resource->IsLoaded() ? resource->GetFont() : nullptr;
    }

    void DrawText(const FloatRect& rect, const DrawContext& context, const FontDescriptor& font, std::wstring_view text, std::int32_t count,
                  std::uint32_t format, std::uint32_t colour, std::uint32_t outlineColour, std::uint32_t glowColour)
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
            DrawTextHalo(context, font, text, outlineColour, format, Truncate(std::max(context.scale.y, 1.0f)), std::min(context.scale.y, 1.0f), pixels);
        if (glowColour != 0)
            DrawTextSoftHalo(context, font, text, pixels, glowColour, format, Truncate(std::max(7.0f * context.scale.y, 1.0f)));
        context.batch->DrawFontText(d3dFont, text, pixels, format, colour);
    }

    void DrawTextHalo(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, std::uint32_t colour, std::uint32_t format,
                      std::int32_t radius, float alpha, const FloatRect& pixels)
    {
        Platform::TextFont* d3dFont = GetD3DXFont(font);
        if (colour == 0 || alpha < 0.001f || d3dFont == nullptr || context.batch == nullptr)
            return;
        TextGroup group(context.batch);
        const std::uint32_t faded = (colour & 0x00FFFFFFu) | ((std::uint32_t(Truncate(alpha * 255.0f)) & 0xFFu) << 24);
        const std::int32_t left = Truncate(pixels.left), top = Truncate(pixels.top), right = Truncate(pixels.right), bottom = Truncate(pixels.bottom);
        if (radius < 1)
            return;
        GlyphCapture capture;
        Platform::Rect rect{left, top, right, bottom};
        d3dFont->DrawText(&capture, text, rect, format & ~std::uint32_t(Platform::kTextCalcRect), faded);
        std::vector<Platform::GlyphQuad> shifted;
        for (const GlyphCapture::Page& page : capture.pages)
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
        haloCopies += 8u * std::uint64_t(radius);
    }

    void DrawTextSoftHalo(const DrawContext& context, const FontDescriptor& font, std::wstring_view text, const FloatRect& pixels, std::uint32_t colour,
                          std::uint32_t format, std::int32_t radius)
    {
        if (radius == 0 || context.batch == nullptr)
            return;
        TextGroup group(context.batch);
        const float outer = float(radius);
        const float step = 1.0f / outer;
        for (float h = 1.0f; h > 0.0f; h -= step)
            DrawTextHalo(context, font, text, colour, format, Truncate(h * outer + 0.5f), (0.01f - step) * h + step, pixels);
    }

    void DrawTextLayout(const DrawContext& context, const TextLayout& layout, const std::vector<TextLine>& lines, std::size_t lineCount,
                        std::u16string_view text, std::int32_t first, std::int32_t count, const FloatRect& area, std::int32_t alignment,
                        std::uint32_t colourOverride)
    {
        if (count == 0 || count > 0xFFFF || context.batch == nullptr)
            return;
        const std::int32_t last = first + count;
        const float left = SnapX(area.left, context), top = SnapY(area.top, context), right = SnapX(area.right, context);
        TextGroup group(context.batch);
        const std::vector<ShapedItem>& items = layout.GetItems();
        const std::vector<TextRun>& runs = layout.GetRuns();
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
            float x = offset;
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
                const FloatRect piece{pieceLeft + 1.0f, pieceTop + 1.0f, pieceRight + 1.0f, lineBottom + 1.0f};
                if (run.background != 0)
                {
                    const float l0 = area.left + x / context.scale.x, t0 = area.top + y / context.scale.y;
                    DrawFilledRectangle(run.background, {l0, t0, l0 + float(width) / context.scale.x, t0 + float(line.height) / context.scale.y}, context);
                }
                if (Platform::TextFont* font = GetD3DXFont(run.font); font != nullptr && s < e && std::size_t(e) <= text.size())
                {
                    const std::wstring characters = Utility::FromUtf16(text.substr(std::size_t(s), std::size_t(e - s)));
                    for (const TextEffect& effect : run.effects)
                    {
                        if (effect.kind == TextEffect::kGlow)
                            DrawTextSoftHalo(context, run.font, characters, piece, effect.colour, flags, Truncate(std::max(7.0f * context.scale.y, 1.0f)));
                        else if (effect.kind == TextEffect::kOutline)
                            DrawTextHalo(context, run.font, characters, effect.colour, flags, Truncate(std::max(context.scale.y, 1.0f)),
                                         std::min(context.scale.y, 1.0f), piece);
                    }
                    const FloatRect whole{float(Truncate(piece.left)), float(Truncate(piece.top)), float(Truncate(piece.right)), float(Truncate(piece.bottom))};
                    context.batch->DrawFontText(font, characters, whole, flags, colourOverride != 0 ? colourOverride : run.colour);
                }
                x += float(width);
            }
            y += float(line.height);
        }
    }
}
