#include "font_fixture.h"
#include "platform/device/null_device.h"
#include "platform/text/line_breaking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

// The platform's names are opened inside this file's own namespace: at file scope, in a unity
// batch, they would meet the names of the files after it.
namespace TextFontTests
{
    using namespace Platform;

    namespace
    {
        // Keeps the quads a draw hands out.
        struct Collect : GlyphSink
        {
            std::vector<GlyphQuad> quads;
            std::uint32_t colour = 0;
            void DrawGlyphs(const std::shared_ptr<Texture>& atlas, std::span<const GlyphQuad> q, std::uint32_t c) override
            {
                EXPECT_NE(atlas, nullptr);
                quads.insert(quads.end(), q.begin(), q.end());
                colour = c;
            }
            float Left() const { return std::min_element(quads.begin(), quads.end(), [](auto& a, auto& b) { return a.left < b.left; })->left; }
            float Right() const { return std::max_element(quads.begin(), quads.end(), [](auto& a, auto& b) { return a.right < b.right; })->right; }
            float Top() const { return std::min_element(quads.begin(), quads.end(), [](auto& a, auto& b) { return a.top < b.top; })->top; }
        };

        class TextFontTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                ASSERT_TRUE(UITest::AddTestFonts());
                ASSERT_EQ(TextFont::Create(&device, 16, 400, false, L"dejavu sans", font), kOk) << "faces are found without case";
            }
            NullDevice device{{256, 256, PixelFormat::X8R8G8B8, true}};
            std::unique_ptr<TextFont> font;
        };
    }

    TEST_F(TextFontTest, CalcRectMeasuresLinesAndWraps)
    {
        Rect rect{5, 7, 5, 7};
        EXPECT_EQ(font->DrawText(nullptr, L"one two three", rect, kTextCalcRect, 0), 16);
        const std::int32_t width = font->MeasureWidth(L"one two three");
        EXPECT_EQ(rect, (Rect{5, 7, 5 + width, 23}));

        rect = {0, 0, font->MeasureWidth(L"one two") + 2, 0};
        EXPECT_EQ(font->DrawText(nullptr, L"one two three", rect, kTextCalcRect | kTextWordBreak, 0), 32) << "wrapped into two lines";
        EXPECT_EQ(rect.right, font->MeasureWidth(L"one two")) << "the widest line, without the space it broke at";

        rect = {0, 0, 1, 0};
        EXPECT_EQ(font->DrawText(nullptr, L"abc", rect, kTextCalcRect | kTextWordBreak, 0), 48) << "a word wider than the line breaks between letters";
        rect = {0, 0, 0, 0};
        EXPECT_EQ(font->DrawText(nullptr, L"a\r\nb", rect, kTextCalcRect, 0), 32);
        EXPECT_EQ(font->DrawText(nullptr, L"a\nb", rect, kTextCalcRect | kTextSingleLine, 0), 16) << "single line ignores breaks";
        rect = {3, 4, 100, 100};
        EXPECT_EQ(font->DrawText(nullptr, L"", rect, kTextCalcRect, 0), 0);
        EXPECT_EQ(rect, (Rect{3, 4, 3, 4}));

        std::unique_ptr<TextFont> substitute;
        ASSERT_EQ(TextFont::Create(&device, 16, 700, true, L"No Such Face", substitute), kOk) << "an unknown face is substituted";
        EXPECT_GT(substitute->MeasureWidth(L"x"), 0);
        EXPECT_EQ(TextFont::Create(&device, 0, 400, false, L"DejaVu Sans", substitute), kFail);
    }

    TEST_F(TextFontTest, AlignmentAndClipping)
    {
        const std::int32_t width = font->MeasureWidth(L"Word");
        struct Case
        {
            const char* name;
            std::uint32_t format;
            float left;  // where the text's pen starts
        };
        const Case cases[] = {
            {"left", kTextLeft, 10.0f},
            {"centre", kTextCentre, 10.0f + float((200 - width) / 2)},
            {"right", kTextRight, float(210 - width)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Collect sink;
            Rect rect{10, 20, 210, 120};
            font->DrawText(&sink, L"Word", rect, c.format, 0xFF123456);
            ASSERT_EQ(sink.quads.size(), 4u);
            EXPECT_EQ(sink.colour, 0xFF123456u);
            EXPECT_NEAR(sink.Left(), c.left, 2.0f);
            EXPECT_NEAR(sink.Right(), c.left + float(width), 2.0f);
        }
        Collect top, middle, bottom;
        Rect rect{0, 0, 200, 100};
        font->DrawText(&top, L"Word", rect, 0, 0);
        font->DrawText(&middle, L"Word", rect, kTextVCentre | kTextSingleLine, 0);
        font->DrawText(&bottom, L"Word", rect, kTextBottom | kTextSingleLine, 0);
        EXPECT_FLOAT_EQ(middle.Top() - top.Top(), 42.0f);
        EXPECT_FLOAT_EQ(bottom.Top() - top.Top(), 84.0f);

        // Clipping cuts quads and their texture coordinates; no-clip leaves them whole.
        Collect clipped, whole;
        rect = {0, 0, width / 2, 100};
        font->DrawText(&clipped, L"Word", rect, 0, 0);
        font->DrawText(&whole, L"Word", rect, kTextNoClip, 0);
        EXPECT_LE(clipped.Right(), float(width / 2));
        EXPECT_LT(clipped.quads.size(), whole.quads.size());
        EXPECT_GT(whole.Right(), float(width / 2));
        const GlyphQuad& cut = *std::max_element(clipped.quads.begin(), clipped.quads.end(), [](auto& a, auto& b) { return a.right < b.right; });
        EXPECT_LT(cut.u1 - cut.u0, (cut.right - cut.left) / 512.0f + 1e-6f);
    }

    TEST_F(TextFontTest, GlyphsAreRasterisedOnceIntoTheAtlas)
    {
        Collect sink;
        Rect rect{0, 0, 500, 100};
        font->DrawText(&sink, L"aaaa bbbb", rect, 0, 0);
        EXPECT_EQ(font->CachedGlyphCount(), 3u) << "a, space and b";
        EXPECT_EQ(font->AtlasPageCount(), 1u);
        EXPECT_EQ(sink.quads.size(), 8u) << "the space draws nothing";
        std::wstring many;
        for (wchar_t c = 0x21; c < 0x250; ++c)
            many += c;
        font->DrawText(&sink, many, rect, kTextNoClip, 0);
        EXPECT_GE(font->AtlasPageCount(), 1u);
        EXPECT_GT(font->CachedGlyphCount(), 500u);
    }

    // Short texts are kept in slots that another text of the same hash takes over: whichever order a
    // thousand numbers are drawn in, by this font or by a fresh one, each lays out the same glyphs.
    TEST_F(TextFontTest, ShortTextsLayOutTheSameWhateverWasShapedBefore)
    {
        auto shapes = [](TextFont& on, const std::vector<std::wstring>& texts) {
            std::map<std::wstring, std::vector<std::array<float, 4>>> placed;
            for (const std::wstring& text : texts)
            {
                Collect sink;
                Rect rect{0, 0, 500, 100};
                on.DrawText(&sink, text, rect, 0, 0);
                for (const GlyphQuad& q : sink.quads)
                    placed[text].push_back({q.left, q.top, q.right, q.bottom});
            }
            return placed;
        };
        std::vector<std::wstring> texts;
        for (int n = 0; n < 1000; ++n)
            texts.push_back(std::to_wstring(n) + (n % 3 == 0 ? L"s" : L""));
        const auto first = shapes(*font, texts);
        std::reverse(texts.begin(), texts.end());
        EXPECT_EQ(shapes(*font, texts), first) << "drawn again in the other order";
        std::rotate(texts.begin(), texts.begin() + 333, texts.end());
        std::unique_ptr<TextFont> fresh;
        ASSERT_EQ(TextFont::Create(&device, 16, 400, false, L"DejaVu Sans", fresh), kOk);
        EXPECT_EQ(shapes(*fresh, texts), first) << "by a fresh font in a third order";
    }

    // Images made from glyph texels sit in the atlas beside the glyphs, made once per glyph, key and
    // border, and are drawn over the glyph grown by the border, half a pixel up and left.
    TEST_F(TextFontTest, GlyphImagesAreMadeOnceBesideTheGlyphs)
    {
        struct Maker : TextFont::GlyphImageMaker
        {
            mutable std::vector<TextFont::GlyphTexels> sources;
            mutable std::vector<std::int32_t> borders;
            void Make(const TextFont::GlyphTexels& source, std::int32_t border, std::uint8_t* out) const override
            {
                sources.push_back(source);
                borders.push_back(border);
                // Opaque where the glyph's own texels are, so the copy into the atlas can be checked.
                const std::int32_t width = source.width + 2 * border;
                for (std::int32_t y = 0; y < source.height; ++y)
                    for (std::int32_t x = 0; x < source.width; ++x)
                        out[std::size_t(y + border) * std::size_t(width) + std::size_t(x + border)] = 0xFF;
            }
        } maker;
        Collect sink;
        Rect rect{10, 20, 500, 100};
        font->DrawText(&sink, L"o", rect, 0, 0);
        ASSERT_EQ(sink.quads.size(), 1u);
        const GlyphQuad glyph = sink.quads[0];
        const std::size_t pagesBefore = font->AtlasPageCount();

        std::size_t page = 99;
        GlyphQuad image;
        ASSERT_TRUE(font->GlyphImage(0, glyph, 7, 2, maker, page, image));
        ASSERT_EQ(maker.sources.size(), 1u);
        const TextFont::GlyphTexels& source = maker.sources[0];
        EXPECT_EQ(source.x, std::int32_t(glyph.u0 * TextFont::kAtlasSize));
        EXPECT_EQ(source.width, std::int32_t(glyph.right - glyph.left));
        EXPECT_EQ(maker.borders[0], 2);
        EXPECT_EQ(page, 0u);
        EXPECT_EQ(font->AtlasPageCount(), pagesBefore) << "beside the glyphs";
        EXPECT_FLOAT_EQ(image.left, glyph.left - 2.5f);
        EXPECT_FLOAT_EQ(image.top, glyph.top - 2.5f);
        EXPECT_FLOAT_EQ(image.right - image.left, glyph.right - glyph.left + 4.0f);
        EXPECT_FLOAT_EQ((image.u1 - image.u0) * TextFont::kAtlasSize, image.right - image.left) << "one texel a pixel";
        // The image's texels are in the page's coverage (and so in its texture once made again).
        const std::uint8_t* coverage = font->AtlasCoverage(font->ReadyAtlasPage(0).get());
        ASSERT_NE(coverage, nullptr);
        const std::size_t ix = std::size_t(image.u0 * TextFont::kAtlasSize + 0.5f), iy = std::size_t(image.v0 * TextFont::kAtlasSize + 0.5f);
        EXPECT_EQ(coverage[iy * TextFont::kAtlasSize + ix], 0) << "the border stays as the maker left it";
        EXPECT_EQ(coverage[(iy + 2) * TextFont::kAtlasSize + ix + 2], 0xFF);

        // Asked again (another place on the screen too): the same texels, nothing made.
        GlyphQuad moved = glyph, again;
        moved.left += 30;
        moved.right += 30;
        ASSERT_TRUE(font->GlyphImage(0, moved, 7, 2, maker, page, again));
        EXPECT_EQ(maker.sources.size(), 1u);
        EXPECT_FLOAT_EQ(again.u0, image.u0);
        EXPECT_FLOAT_EQ(again.left, image.left + 30.0f);
        // Another key or border is another image.
        ASSERT_TRUE(font->GlyphImage(0, glyph, 8, 2, maker, page, again));
        ASSERT_TRUE(font->GlyphImage(0, glyph, 7, 1, maker, page, again));
        EXPECT_EQ(maker.sources.size(), 3u);
        EXPECT_EQ(font->GlyphImageCount(), 3u);

        // Quads that are not of a page of this font are refused.
        GlyphQuad outside = glyph;
        outside.u0 = 1.5f;
        EXPECT_FALSE(font->GlyphImage(0, outside, 7, 2, maker, page, again));
        EXPECT_FALSE(font->GlyphImage(font->AtlasPageCount(), glyph, 7, 2, maker, page, again));
        GlyphQuad empty = glyph;
        empty.right = empty.left;
        EXPECT_FALSE(font->GlyphImage(0, empty, 7, 2, maker, page, again));
        EXPECT_EQ(maker.sources.size(), 3u);

        // Images take the atlas only up to a bound: past it they are refused, glyphs still come.
        std::size_t made = 0;
        while (font->GlyphImage(0, glyph, 100 + made, 60, maker, page, again) && made < 1000)
            ++made;
        EXPECT_LT(made, 1000u);
        EXPECT_GT(made, 10u);
        std::wstring many;
        for (wchar_t c = 0x21; c < 0x250; ++c)
            many += c;
        font->DrawText(&sink, many, rect, kTextNoClip, 0);
        EXPECT_GT(font->CachedGlyphCount(), 500u);
    }

    TEST(FontFiles, BytesThatHoldNoFontAreRefused)
    {
        std::uint32_t faces = 7;
        const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
        EXPECT_EQ(FontFiles::Add(garbage, faces), 0u);
        EXPECT_EQ(faces, 0u);
        EXPECT_EQ(FontFiles::Add({}, faces), 0u) << "empty";
        std::vector<std::uint8_t> cut = UITest::ReadFontFile("DejaVuSans.ttf");
        ASSERT_GT(cut.size(), 1000u);
        cut.resize(cut.size() / 50);
        std::uint32_t handle = FontFiles::Add(cut, faces);
        if (handle != 0)
        {
            // A file cut short may still parse its header; drawing from it must not crash.
            std::unique_ptr<TextFont> font;
            NullDevice device{{64, 64, PixelFormat::X8R8G8B8, true}};
            if (TextFont::Create(&device, 12, 400, false, L"DejaVu Sans", font) == kOk)
                font->MeasureWidth(L"text");
            EXPECT_TRUE(FontFiles::Remove(handle));
        }
        EXPECT_FALSE(FontFiles::Remove(0xFFFFFFu)) << "an unknown handle";
    }

    TEST(LineBreaking, WalksBackToWhiteSpaceElseBreaksBeforeTheOverflow)
    {
        // Units from a pattern: letters advance 10, ' ' is white space of 10, '|' a line feed of 0,
        // 'W' a wide letter of 50.
        auto units = [](std::string_view pattern) {
            std::vector<BreakUnit> out;
            for (char c : pattern)
                out.push_back({c == '|' ? 0 : c == 'W' ? 50 : 10, c == ' ' || c == '|', c == '|'});
            return out;
        };
        struct Case
        {
            const char* name;
            const char* pattern;
            std::uint32_t width;
            std::vector<BrokenLine> lines;
        };
        const Case cases[] = {
            {"no text: one empty line", "", 30, {{0, 0, 0}}},
            {"width 0 breaks only at line feeds, which open their line", "aa bb|cc", 0, {{0, 5, 50}, {5, 3, 20}}},
            {"a leading line feed leaves an empty first line", "|a", 0, {{0, 0, 0}, {0, 2, 10}}},
            {"back to the space; it stays on the line", "aa bbb", 45, {{0, 3, 30}, {3, 3, 30}}},
            {"the last space of the line wins", "a b cc", 45, {{0, 4, 40}, {4, 2, 20}}},
            {"white space never pushes a line over", "aa    b", 30, {{0, 6, 60}, {6, 1, 10}}},
            {"no space: before the overflowing character", "abcdef", 35, {{0, 3, 30}, {3, 3, 30}}},
            {"a lone over-wide character keeps its line", "WaW", 30, {{0, 1, 50}, {1, 1, 10}, {2, 1, 50}}},
            {"a wide word after a line feed: no blank line", "ab|cdef", 25, {{0, 2, 20}, {2, 3, 20}, {5, 2, 20}}},
            {"a lone wide character after a line feed stays with it", "|W", 30, {{0, 0, 0}, {0, 2, 50}}},
        };
        for (const Case& c : cases)
        {
            std::vector<BrokenLine> lines;
            BreakIntoLines(units(c.pattern), c.width, lines);
            EXPECT_EQ(lines, c.lines) << c.name;
        }
    }

    TEST_F(TextFontTest, RightToLeftTextIsDrawnRightToLeft)
    {
        // Lamed is the one Hebrew letter that rises above the rest: typed first, it stands rightmost,
        // also after Latin text on the same line; the width is that of the glyphs either way. The
        // second draw of a text takes its shaped glyphs from the font's cache and must order them alike.
        const struct
        {
            const wchar_t* text;
            std::size_t glyphs;
        } cases[] = {{L"\u05DC\u05D0", 2}, {L"x \u05DC\u05D0", 3}, {L"\u05DC\u05D0\u05D0\u05D0", 4}};
        for (const auto& c : cases)
            for (const int pass : {1, 2})
            {
                SCOPED_TRACE(testing::Message() << c.glyphs << " glyphs, draw " << pass);
                Collect drawn;
                Rect rect{10, 0, 300, 40};
                font->DrawText(&drawn, c.text, rect, kTextSingleLine | kTextNoClip, 0xFFFFFFFFu);
                ASSERT_EQ(drawn.quads.size(), c.glyphs);
                const auto tallest = std::min_element(drawn.quads.begin(), drawn.quads.end(), [](auto& a, auto& b) { return a.top < b.top; });
                for (const GlyphQuad& q : drawn.quads)
                {
                    if (&q != &*tallest)
                    {
                        EXPECT_GT(tallest->left, q.left);
                    }
                }
                EXPECT_LE(drawn.Right(), float(10 + font->MeasureWidth(c.text) + 2));
                EXPECT_GE(drawn.Left(), 9.0f);
            }
    }
}
