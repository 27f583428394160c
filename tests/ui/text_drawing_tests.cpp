#include "font_fixture.h"
#include "recording_device.h"
#include "ui/font_descriptor.h"
#include "ui/renderer_2d.h"
#include "ui/text_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace UI;
using namespace UITest;

namespace
{
    // One run of the whole text in one font, with the effects given.
    class OneRunFormat : public TextFormat
    {
    public:
        FontDescriptor font;
        std::vector<TextEffect> effects;
        std::uint32_t background = 0;
        void Parse(std::vector<TextRun>& runs, std::wstring& plain, const std::wstring& source) override
        {
            plain = source;
            TextRun run;
            run.length = std::int32_t(source.size());
            run.font = font;
            run.colour = 0xFF00FF00u;
            run.background = background;
            run.effects = effects;
            runs.push_back(run);
        }
        void SetScale(float) override {}
        void SetDefaultStyle(const FontDescriptor&, std::uint32_t, std::uint32_t) override {}
    };

    // The halo cache off for the length of a test that counts the copies drawn without it.
    struct Uncached
    {
        Uncached() { SetTextEffectCaching(false); }
        ~Uncached() { SetTextEffectCaching(true); }
    };

    struct DrawnBox
    {
        float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    };

    class TextDrawingTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(AddTestFonts());
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(device);
            manager.OnDeviceReset(device);
            renderer.uiSettingsLoaded = true;
            renderer.referenceWidth = 800;
            renderer.referenceHeight = 600;
            ASSERT_EQ(renderer.OnCreateDevice(device), Platform::kOk);
            ASSERT_EQ(renderer.OnResetDevice(device, device.GetBackBufferDescription()), Platform::kOk);
            ASSERT_EQ(device.BeginScene(), Platform::kOk);
            ASSERT_EQ(renderer.batch.Begin(), Platform::kOk);
            font = FontDescriptor(L"DejaVu Sans", false, false, 1.0f, false, 16);
            font.Load();
            ASSERT_NE(GetD3DXFont(font), nullptr);
        }
        void TearDown() override
        {
            font = FontDescriptor();
            renderer.OnLostDevice();
            renderer.OnDestroyDevice();
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceLost();
            manager.OnDeviceDestroyed();
            CollectUnusedResources();
        }
        DrawContext Context(FloatPoint origin = {}, FloatPoint scale = {1, 1}) { return {origin, scale, &renderer.batch}; }
        std::size_t Draws()
        {
            renderer.batch.Flush();
            return device.draws.size();
        }
        DrawnBox Bounds(std::size_t from = 0)
        {
            renderer.batch.Flush();
            DrawnBox box;
            for (std::size_t d = from; d < device.draws.size(); ++d)
                for (const SpriteVertex& v : device.draws[d].vertices)
                {
                    box.left = std::min(box.left, v.x);
                    box.top = std::min(box.top, v.y);
                    box.right = std::max(box.right, v.x);
                    box.bottom = std::max(box.bottom, v.y);
                }
            return box;
        }
        RecordingDevice device;
        Renderer2D renderer;
        FontDescriptor font;
    };
}

TEST_F(TextDrawingTest, DrawTextPlacesTheIntegerRectangle)
{
    // Local (10, 20) at origin (5, 0) and scale 2 is pixel (30, 40): the same glyphs as text drawn
    // straight into that rectangle.
    renderer.batch.DrawFontText(GetD3DXFont(font), L"Hg", {30, 40, 300, 140}, 0, 0xFFFFFFFFu);
    const DrawnBox direct = Bounds();
    const std::size_t before = Draws();
    DrawText({10, 20, 145, 70}, Context({5, 0}, {2, 2}), font, L"Hg", 2, 0, 0xFFFFFFFFu, 0, 0);
    ASSERT_EQ(Draws(), before + 1);
    const DrawnBox drawn = Bounds(before);
    EXPECT_FLOAT_EQ(drawn.left, direct.left);
    EXPECT_FLOAT_EQ(drawn.top, direct.top);
    EXPECT_FLOAT_EQ(drawn.right, direct.right);

    // count -1 stops at the NUL; a count above 0xFFFF draws nothing; an unloaded font nothing.
    const std::size_t beforeNul = Draws();
    DrawText({10, 20, 145, 70}, Context({5, 0}, {2, 2}), font, std::wstring_view(L"Hg\0WWWW", 7), -1, 0, 0xFFFFFFFFu, 0, 0);
    EXPECT_FLOAT_EQ(Bounds(beforeNul).right, direct.right);
    const std::size_t beforeNothing = Draws();
    const std::wstring longText(70000, L'a');
    DrawText({0, 0, 100, 100}, Context(), font, longText, 70000, 0, 0xFFFFFFFFu, 0, 0);
    DrawText({0, 0, 100, 100}, Context(), FontDescriptor(), L"a", 1, 0, 0xFFFFFFFFu, 0, 0);
    EXPECT_EQ(Draws(), beforeNothing);

    // Left and right on one pixel column still give a one-pixel-wide, clipped rectangle: the
    // text is cut to it rather than vanishing or spilling.
    DrawText({10, 0, 10, 40}, Context(), font, L"W", 1, 0, 0xFFFFFFFFu, 0, 0);
    const DrawnBox thin = Bounds(beforeNothing);
    EXPECT_GE(thin.left, 10.0f);
    EXPECT_LE(thin.right, 11.0f);
}

TEST_F(TextDrawingTest, HaloAndGlowCopiesAndDraws)
{
    const Uncached uncached;
    struct Case
    {
        const char* name;
        float scale;
        std::uint32_t outline, glow;
        std::uint64_t copies;   // text copies of the rings
        std::size_t draws;      // at most: one batch draw per ring set (two where the vertex buffer wraps), then the text
        std::uint32_t firstAlpha;
    };
    // Outline ring of radius r: 8r copies; glow of radius R: about 4R(R + 1). The copies of one
    // ring set share one shaping and go out as one draw.
    const Case cases[] = {
        {"outline at 1", 1.0f, 0xFF000000u, 0, 8, 2 + 1, 255},
        {"outline at 0.8", 0.8f, 0xFF000000u, 0, 8, 2 + 1, 204},
        {"outline at 2", 2.0f, 0xFF000000u, 0, 16, 2 + 1, 255},
        {"glow at 1", 1.0f, 0, 0xFF0000FFu, 224, 2 * 7 + 1, 2},
        {"both at 1", 1.0f, 0xFF000000u, 0xFF0000FFu, 8 + 224, 2 + 2 * 7 + 1, 255},
    };
    for (const Case& c : cases)
    {
        const std::size_t before = Draws();
        const std::uint64_t copies = GetHaloCopyCount();
        DrawText({0, 0, 200, 40}, Context({}, {c.scale, c.scale}), font, L"Glow", 4, 0, 0xFFFFFFFFu, c.outline, c.glow);
        EXPECT_EQ(GetHaloCopyCount() - copies, c.copies) << c.name;
        ASSERT_LE(Draws() - before, c.draws) << c.name;
        ASSERT_FALSE(device.draws[before].vertices.empty());
        EXPECT_EQ(device.draws[before].vertices[0].colour >> 24, c.firstAlpha) << c.name;
        // The text comes last, in the draw of the copies of its atlas before it.
        EXPECT_EQ(device.draws.back().vertices.back().colour, 0xFFFFFFFFu) << c.name;
    }

    // A glow of no or negative radius draws nothing (and returns).
    std::size_t before = Draws();
    DrawTextSoftHalo(Context(), font, L"Glow", {0, 0, 200, 40}, 0xFF0000FFu, 0, 0);
    DrawTextSoftHalo(Context(), font, L"Glow", {0, 0, 200, 40}, 0xFF0000FFu, 0, -3);
    EXPECT_EQ(Draws(), before);

    // The ring copies are the text's own glyphs shifted: the radius-1 outline reaches exactly one
    // pixel past the text on every side.
    before = Draws();
    DrawText({0, 0, 200, 40}, Context(), font, L"Glow", 4, 0, 0xFFFFFFFFu, 0, 0);
    const DrawnBox text = Bounds(before);
    before = Draws();
    DrawText({0, 0, 200, 40}, Context(), font, L"Glow", 4, 0, 0xFFFFFFFFu, 0xFF000000u, 0);
    renderer.batch.Flush();
    device.draws.pop_back();
    const DrawnBox ring = Bounds(before);
    EXPECT_FLOAT_EQ(ring.left, text.left - 1.0f);
    EXPECT_FLOAT_EQ(ring.right, text.right + 1.0f);
    EXPECT_FLOAT_EQ(ring.top, text.top - 1.0f);
    EXPECT_FLOAT_EQ(ring.bottom, text.bottom + 1.0f);
}

TEST_F(TextDrawingTest, LayoutLinesAlignAndStopBelowTheClip)
{
    auto format = std::make_shared<OneRunFormat>();
    format->font = font;
    TextLayout layout(format);
    layout.SetText(L"one\ntwo\nsix");
    ASSERT_TRUE(layout.Refresh());
    std::vector<TextLine> lines;
    layout.BreakLines(lines, layout.GetPlainUnits(), 0);
    ASSERT_EQ(lines.size(), 3u);
    const std::u16string& text = layout.GetPlainUnits();

    std::size_t before = Draws();
    DrawTextLayout(Context(), layout, lines, 1, text, 0, 3, {100, 50, 100.0f + float(lines[0].width) + 40.0f, 0}, 0, 0);
    const DrawnBox leftAligned = Bounds(before);
    before = Draws();
    DrawTextLayout(Context(), layout, lines, 1, text, 0, 3, {100, 50, 100.0f + float(lines[0].width) + 40.0f, 0}, 1, 0);
    const DrawnBox centred = Bounds(before);
    EXPECT_FLOAT_EQ(centred.left - leftAligned.left, 20.0f);
    EXPECT_EQ(device.draws.back().vertices[0].colour, 0xFF00FF00u);

    // Every line draws one piece, each a line height further down.
    before = Draws();
    DrawTextLayout(Context(), layout, lines, lines.size(), text, 0, std::int32_t(text.size()), {100, 50, 400, 0}, 0, 0xFFFF0000u);
    ASSERT_EQ(Draws() - before, 3u);
    EXPECT_EQ(device.draws.back().vertices[0].colour, 0xFFFF0000u);

    // A clip that shows only the first line: drawing stops at the first line below it.
    renderer.batch.PushScissor({0, 0, 800, 50.0f + float(lines[0].height) - 2.0f});
    before = Draws();
    DrawTextLayout(Context(), layout, lines, lines.size(), text, 0, std::int32_t(text.size()), {100, 50, 400, 0}, 0, 0);
    EXPECT_EQ(Draws() - before, 1u);
    renderer.batch.PopScissor();

    // A count of 0 draws nothing.
    before = Draws();
    DrawTextLayout(Context(), layout, lines, lines.size(), text, 0, 0, {100, 50, 400, 0}, 0, 0);
    EXPECT_EQ(Draws(), before);
}

TEST_F(TextDrawingTest, LayoutRunEffectsAndBackground)
{
    auto format = std::make_shared<OneRunFormat>();
    format->font = font;
    format->effects = {{0xFF000000u, TextEffect::kOutline}};
    format->background = 0x80FFFFFFu;
    const Uncached uncached;
    TextLayout layout(format);
    layout.SetText(L"ring");
    ASSERT_TRUE(layout.Refresh());
    std::vector<TextLine> lines;
    layout.BreakLines(lines, layout.GetPlainUnits(), 0);
    const std::size_t before = Draws();
    const std::uint64_t copies = GetHaloCopyCount();
    DrawTextLayout(Context(), layout, lines, lines.size(), layout.GetPlainUnits(), 0, 4, {10, 10, 400, 0}, 0, 0);
    // The background rectangle, then the eight outline copies and the text over them in one draw.
    EXPECT_EQ(GetHaloCopyCount() - copies, 8u);
    EXPECT_EQ(Draws() - before, 2u);
}

TEST_F(TextDrawingTest, CachedHalosDrawOneQuadPerRunOnRepeatFrames)
{
    auto vertices = [&](std::size_t from) {
        renderer.batch.Flush();
        std::size_t count = 0;
        for (std::size_t d = from; d < device.draws.size(); ++d)
            count += device.draws[d].vertices.size();
        return count;
    };
    const FloatRect rect{0, 0, 300, 40};
    const std::wstring caption = L"A glowing caption of forty characters..";

    // Without the cache: every ring copy of every glyph.
    std::size_t before = Draws();
    {
        const Uncached uncached;
        DrawText(rect, Context(), font, caption, -1, 0, 0xFFFFFFFFu, 0xFF000000u, 0xFF0000FFu);
    }
    const std::size_t uncachedVertices = vertices(before);

    // With it: the first frame composes both ring sets, later frames hit; each frame is the
    // outline's quad, the glow's quad and the text.
    const TextEffectCacheStatistics start = GetTextEffectCacheStatistics();
    const std::uint64_t copies = GetHaloCopyCount();
    before = Draws();
    DrawText(rect, Context(), font, caption, -1, 0, 0xFFFFFFFFu, 0xFF000000u, 0xFF0000FFu);
    const std::size_t firstFrame = vertices(before);
    before = Draws();
    DrawText(rect, Context(), font, caption, -1, 0, 0xFFFFFFFFu, 0xFF000000u, 0xFF0000FFu);
    EXPECT_EQ(Draws() - before, 3u);
    const std::size_t repeatFrame = vertices(before);
    EXPECT_EQ(repeatFrame, firstFrame);
    EXPECT_EQ(GetHaloCopyCount(), copies) << "no copy is drawn";
    EXPECT_EQ(GetTextEffectCacheStatistics().misses - start.misses, 2u);
    EXPECT_EQ(GetTextEffectCacheStatistics().hits - start.hits, 2u);
    const std::size_t textVertices = device.draws.back().vertices.size();
    EXPECT_EQ(repeatFrame, textVertices + 12u) << "one quad per ring set";
    EXPECT_GT(uncachedVertices, 100u * repeatFrame);
    EXPECT_EQ(device.draws[before].vertices[0].colour >> 24, 0xFFu) << "the ring alpha is in the texture";

    // The cached outline covers exactly what its copies cover, one pixel past the text each way;
    // its quad lies half a pixel up and left so that each pixel samples its own texel.
    before = Draws();
    DrawText(rect, Context(), font, L"Glow", 4, 0, 0xFFFFFFFFu, 0, 0);
    const DrawnBox text = Bounds(before);
    before = Draws();
    DrawText(rect, Context(), font, L"Glow", 4, 0, 0xFFFFFFFFu, 0xFF000000u, 0);
    renderer.batch.Flush();
    device.draws.pop_back();
    const DrawnBox ring = Bounds(before);
    EXPECT_FLOAT_EQ(ring.left, text.left - 1.5f);
    EXPECT_FLOAT_EQ(ring.right, text.right + 0.5f);
    EXPECT_FLOAT_EQ(ring.top, text.top - 1.5f);
    EXPECT_FLOAT_EQ(ring.bottom, text.bottom + 0.5f);
}

TEST_F(TextDrawingTest, HaloCacheKeysLimitsAndInvalidation)
{
    const FloatRect rect{10, 10, 300, 50};
    auto draw = [&](const FontDescriptor& f, const wchar_t* text, FloatRect r = {10, 10, 300, 50}, std::uint32_t colour = 0xFF0000FFu) {
        const TextEffectCacheStatistics before = GetTextEffectCacheStatistics();
        DrawText(r, Context(), f, text, -1, 0, 0xFFFFFFFFu, 0, colour);
        const TextEffectCacheStatistics after = GetTextEffectCacheStatistics();
        return after.hits > before.hits ? 'h' : after.misses > before.misses ? 'm' : '-';
    };
    EXPECT_EQ(draw(font, L"first"), 'm');
    EXPECT_EQ(draw(font, L"first"), 'h');
    EXPECT_EQ(draw(font, L"first", rect, 0xFFFF0000u), 'h') << "the colour is applied when drawing";
    EXPECT_EQ(draw(font, L"first", {40, 30, 330, 70}), 'h') << "moved, same size";
    EXPECT_EQ(draw(font, L"first", {10, 10, 200, 50}), 'm') << "another size";
    EXPECT_EQ(draw(font, L"First"), 'm') << "another text";
    FontDescriptor larger(L"DejaVu Sans", false, false, 1.0f, false, 20);
    larger.Load();
    EXPECT_EQ(draw(larger, L"first"), 'm') << "another font";

    // A tint that is not opaque scales every copy on its own: drawn without the cache.
    renderer.batch.PushTint(0x80FFFFFFu);
    const std::uint64_t copies = GetHaloCopyCount();
    EXPECT_EQ(draw(font, L"first"), '-');
    EXPECT_EQ(GetHaloCopyCount() - copies, 224u);
    renderer.batch.PopTint();

    // The device lost: everything drawn from the fonts goes, and is composed anew after a reset.
    EXPECT_GT(GetTextEffectCacheStatistics().entries, 0u);
    renderer.batch.End();
    auto& manager = Resource::GetDeviceResourceManager();
    manager.OnDeviceLost();
    EXPECT_EQ(GetTextEffectCacheStatistics().entries, 0u);
    EXPECT_EQ(GetTextEffectCacheStatistics().texels, 0u);
    manager.OnDeviceReset(device);
    ASSERT_EQ(renderer.batch.Begin(), Platform::kOk);
    EXPECT_EQ(draw(font, L"first"), 'm');
    EXPECT_EQ(draw(font, L"first"), 'h');

    // Bounded: beyond the entry limit the least recently drawn run goes first.
    SetTextEffectCacheLimits(2, std::size_t(1) << 22);
    EXPECT_EQ(draw(font, L"second"), 'm');
    EXPECT_EQ(draw(font, L"first"), 'h');
    EXPECT_EQ(draw(font, L"third"), 'm');
    EXPECT_EQ(GetTextEffectCacheStatistics().entries, 2u);
    EXPECT_EQ(draw(font, L"first"), 'h');
    EXPECT_EQ(draw(font, L"second"), 'm') << "evicted";
    // A run too large for the texel budget is drawn copy by copy.
    SetTextEffectCacheLimits(2, 100);
    EXPECT_EQ(draw(font, L"fourth"), 'm');
    EXPECT_LE(GetTextEffectCacheStatistics().texels, 100u);
    SetTextEffectCacheLimits(256, std::size_t(4) << 20);
}

// The halo cache and the resource managers are statics: at exit the cache can go first, and the
// fonts a manager still holds then drop their effects from a cache that is gone.
TEST_F(TextDrawingTest, ExitingWithFontsStillHeldLeavesTheGoneCacheAlone)
{
    DrawText({0, 0, 300, 40}, Context(), font, L"Glow", 4, 0, 0xFFFFFFFFu, 0xFF000000u, 0);
    ASSERT_GT(GetTextEffectCacheStatistics().entries, 0u);
    EXPECT_EXIT(
        {
            // The font is left to the manager's last collection, as a client's is when it exits
            // from inside its frame.
            renderer.batch.Flush();
            font = FontDescriptor();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
