#include "font_fixture.h"
#include "recording_device.h"
#include "ui/font_descriptor.h"
#include "ui/renderer_2d.h"
#include "ui/text_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>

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

    struct Box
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
        Box Bounds(std::size_t from = 0)
        {
            renderer.batch.Flush();
            Box box;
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
    const Box direct = Bounds();
    const std::size_t before = Draws();
    DrawText({10, 20, 145, 70}, Context({5, 0}, {2, 2}), font, L"Hg", 2, 0, 0xFFFFFFFFu, 0, 0);
    ASSERT_EQ(Draws(), before + 1);
    const Box drawn = Bounds(before);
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
    const Box thin = Bounds(beforeNothing);
    EXPECT_GE(thin.left, 10.0f);
    EXPECT_LE(thin.right, 11.0f);
}

TEST_F(TextDrawingTest, HaloAndGlowCopiesAndDraws)
{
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
        EXPECT_EQ(device.draws.back().vertices[0].colour, 0xFFFFFFFFu) << c.name;
    }

    // The ring copies are the text's own glyphs shifted: the radius-1 outline reaches exactly one
    // pixel past the text on every side.
    std::size_t before = Draws();
    DrawText({0, 0, 200, 40}, Context(), font, L"Glow", 4, 0, 0xFFFFFFFFu, 0, 0);
    const Box text = Bounds(before);
    before = Draws();
    DrawText({0, 0, 200, 40}, Context(), font, L"Glow", 4, 0, 0xFFFFFFFFu, 0xFF000000u, 0);
    renderer.batch.Flush();
    device.draws.pop_back();
    const Box ring = Bounds(before);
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
    const Box leftAligned = Bounds(before);
    before = Draws();
    DrawTextLayout(Context(), layout, lines, 1, text, 0, 3, {100, 50, 100.0f + float(lines[0].width) + 40.0f, 0}, 1, 0);
    const Box centred = Bounds(before);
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
    TextLayout layout(format);
    layout.SetText(L"ring");
    ASSERT_TRUE(layout.Refresh());
    std::vector<TextLine> lines;
    layout.BreakLines(lines, layout.GetPlainUnits(), 0);
    const std::size_t before = Draws();
    const std::uint64_t copies = GetHaloCopyCount();
    DrawTextLayout(Context(), layout, lines, lines.size(), layout.GetPlainUnits(), 0, 4, {10, 10, 400, 0}, 0, 0);
    // The background rectangle, the eight outline copies in one draw, and the text.
    EXPECT_EQ(GetHaloCopyCount() - copies, 8u);
    EXPECT_EQ(Draws() - before, 3u);
}
