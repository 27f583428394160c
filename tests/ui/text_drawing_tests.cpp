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
        // Flushes the batch and gives the vertices of every device draw from the from-th on.
        std::vector<SpriteVertex> DrawnSince(std::size_t from)
        {
            renderer.batch.Flush();
            std::vector<SpriteVertex> all;
            for (std::size_t d = from; d < device.draws.size(); ++d)
                all.insert(all.end(), device.draws[d].vertices.begin(), device.draws[d].vertices.end());
            return all;
        }
        static bool SameVertices(const std::vector<SpriteVertex>& a, const std::vector<SpriteVertex>& b)
        {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const SpriteVertex& x, const SpriteVertex& y) {
                       return x.x == y.x && x.y == y.y && x.u == y.u && x.v == y.v && x.colour == y.colour && x.untextured == y.untextured;
                   });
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

TEST_F(TextDrawingTest, HalosAreGlyphImagesDrawnWithTheText)
{
    struct Case
    {
        const char* name;
        float scale;
        std::uint32_t outline, glow;
        std::int32_t reach;  // pixels past the text
        std::size_t layers;  // halo layers under the text
    };
    // The outline reaches its radius (the scale, at least 1), the glow seven times the scale.
    const Case cases[] = {
        {"outline at 1", 1.0f, 0xFF000000u, 0, 1, 1},
        {"outline at 0.8", 0.8f, 0xFF000000u, 0, 1, 1},
        {"outline at 2", 2.0f, 0xFF000000u, 0, 2, 1},
        {"glow at 1", 1.0f, 0, 0xFF0000FFu, 7, 1},
        {"both at 1", 1.0f, 0xFF000000u, 0xFF0000FFu, 7, 2},
    };
    std::size_t before = Draws();
    DrawText({0, 0, 200, 40}, Context(), font, L"Glow", 4, 0, 0xFFFFFFFFu, 0, 0);
    const DrawnBox text = Bounds(before);
    const std::size_t glyphVertices = device.draws.back().vertices.size();
    ASSERT_EQ(glyphVertices, 4u * 6u);
    for (const Case& c : cases)
    {
        before = Draws();
        const std::uint64_t copies = GetHaloCopyCount();
        DrawText({0, 0, 200, 40}, Context({}, {c.scale, c.scale}), font, L"Glow", 4, 0, 0xFFFFFFFFu, c.outline, c.glow);
        EXPECT_EQ(GetHaloCopyCount(), copies) << c.name << ": no shifted copy is drawn";
        // One draw: a quad per glyph and halo, from the atlas of the text's glyphs.
        ASSERT_EQ(Draws() - before, 1u) << c.name;
        const RecordedDraw& draw = device.draws.back();
        ASSERT_EQ(draw.vertices.size(), glyphVertices * (1 + c.layers)) << c.name;
        // The ring alphas are in the images: the halo is drawn in its opaque colour.
        EXPECT_EQ(draw.vertices[0].colour, c.outline != 0 ? c.outline : c.glow) << c.name;
        EXPECT_EQ(draw.vertices.back().colour, 0xFFFFFFFFu) << c.name << ": the text comes last";
        // Each halo quad is its glyph's grown by the reach, half a pixel up and left so that
        // each pixel samples its own texel.
        DrawnBox halo;
        for (std::size_t v = 0; v < glyphVertices * c.layers; ++v)
        {
            halo.left = std::min(halo.left, draw.vertices[v].x);
            halo.top = std::min(halo.top, draw.vertices[v].y);
            halo.right = std::max(halo.right, draw.vertices[v].x);
            halo.bottom = std::max(halo.bottom, draw.vertices[v].y);
        }
        const float reach = float(c.reach);
        EXPECT_FLOAT_EQ(halo.left, text.left - reach - 0.5f) << c.name;
        EXPECT_FLOAT_EQ(halo.top, text.top - reach - 0.5f) << c.name;
        EXPECT_FLOAT_EQ(halo.right, text.right + reach - 0.5f) << c.name;
        EXPECT_FLOAT_EQ(halo.bottom, text.bottom + reach - 0.5f) << c.name;
    }

    // A glow of no or negative radius draws nothing (and returns).
    before = Draws();
    DrawTextSoftHalo(Context(), font, L"Glow", {0, 0, 200, 40}, 0xFF0000FFu, 0, 0);
    DrawTextSoftHalo(Context(), font, L"Glow", {0, 0, 200, 40}, 0xFF0000FFu, 0, -3);
    EXPECT_EQ(Draws(), before);
}

// A glyph's halo image is made at its first draw with that halo and then kept: other frames,
// places, colours and a lost device make none, while another halo or glyph does.
TEST_F(TextDrawingTest, HaloImagesAreMadeOnceAndKept)
{
    Platform::TextFont& d3dFont = *GetD3DXFont(font);
    auto made = [&](const wchar_t* text, std::uint32_t outline, std::uint32_t glow, FloatRect rect = {0, 0, 200, 40}) {
        const std::size_t images = d3dFont.GlyphImageCount();
        DrawText(rect, Context(), font, text, -1, 0, 0xFFFFFFFFu, outline, glow);
        renderer.batch.Flush();
        return d3dFont.GlyphImageCount() - images;
    };
    EXPECT_EQ(made(L"Glow", 0xFF000000u, 0), 4u);
    EXPECT_EQ(made(L"Glow", 0xFF000000u, 0), 0u);
    EXPECT_EQ(made(L"Glow", 0xFFFF0000u, 0), 0u) << "the colour is applied when drawing";
    EXPECT_EQ(made(L"Glow", 0xFF000000u, 0, {40, 30, 200, 70}), 0u) << "moved";
    EXPECT_EQ(made(L"wool", 0xFF000000u, 0), 0u) << "the same glyphs in another text";
    EXPECT_EQ(made(L"Glowing", 0xFF000000u, 0), 3u) << "i, n and g are new";
    EXPECT_EQ(made(L"Glow", 0, 0xFF0000FFu), 4u) << "a glow is another image";

    // A tint that is not opaque scales the halo as it scales the text: no copies either.
    renderer.batch.PushTint(0x80FFFFFFu);
    const std::uint64_t copies = GetHaloCopyCount();
    const std::size_t before = Draws();
    EXPECT_EQ(made(L"Glow", 0xFF000000u, 0), 0u);
    EXPECT_EQ(GetHaloCopyCount(), copies);
    ASSERT_EQ(Draws() - before, 1u);
    EXPECT_EQ(device.draws.back().vertices[0].colour >> 24, 0x80u);
    renderer.batch.PopTint();

    // The device lost and reset: the atlas comes back with the images in it.
    renderer.batch.End();
    auto& manager = Resource::GetDeviceResourceManager();
    manager.OnDeviceLost();
    manager.OnDeviceReset(device);
    ASSERT_EQ(renderer.batch.Begin(), Platform::kOk);
    const std::size_t afterReset = Draws();
    EXPECT_EQ(made(L"Glow", 0xFF000000u, 0), 0u);
    ASSERT_EQ(Draws() - afterReset, 1u);
    EXPECT_NE(device.draws.back().texture, nullptr);
}

// A kept text draws its outline and glow from the images it found the first time: every draw
// gives the vertices a fresh draw gives, through changes of the halo's colour, alpha and kind, of
// the scale, the text and the device, and an unchanged one lays nothing out again.
TEST_F(TextDrawingTest, KeptHalosDrawAsAFreshDrawDoes)
{
    struct Step
    {
        const char* name;
        const wchar_t* text;
        float scale;
        std::uint32_t outline, glow;
        bool laidOut;  // the kept text is laid out again
    };
    const Step steps[] = {
        {"first", L"Keys", 1.0f, 0xFF000000u, 0, true},
        {"unchanged", L"Keys", 1.0f, 0xFF000000u, 0, false},
        {"another colour", L"Keys", 1.0f, 0xFFFF0000u, 0, false},
        {"another alpha", L"Keys", 1.0f, 0x80000000u, 0, false},
        {"a glow added", L"Keys", 1.0f, 0xFF000000u, 0xFF0000FFu, false},
        {"the outline gone", L"Keys", 1.0f, 0, 0xFF0000FFu, false},
        {"scaled", L"Keys", 2.0f, 0xFF000000u, 0, true},
        {"another text", L"Key", 2.0f, 0xFF000000u, 0, true},
    };
    TextGlyphCache cache;
    const auto draw = [&](const Step& step, TextGlyphCache* with) {
        const std::size_t before = Draws();
        if (with != nullptr)
            with->Rewind();
        DrawText({10, 10, 200, 40}, Context({5, 5}, {step.scale, step.scale}), font, step.text, -1, 0, 0xFFFFFFFFu, step.outline, step.glow, with);
        return DrawnSince(before);
    };
    for (const Step& step : steps)
    {
        const std::uint64_t layouts = cache.Layouts();
        const std::vector<SpriteVertex> kept = draw(step, &cache);
        EXPECT_EQ(cache.Layouts() - layouts, step.laidOut ? 1u : 0u) << step.name;
        const std::vector<SpriteVertex> fresh = draw(step, nullptr);
        ASSERT_FALSE(fresh.empty()) << step.name;
        EXPECT_TRUE(SameVertices(kept, fresh)) << step.name;
        EXPECT_TRUE(SameVertices(draw(step, &cache), fresh)) << step.name << ", drawn again";
    }

    // The device lost and reset: the text is laid out again and its halo found again.
    renderer.batch.End();
    auto& manager = Resource::GetDeviceResourceManager();
    manager.OnDeviceLost();
    manager.OnDeviceReset(device);
    ASSERT_EQ(renderer.batch.Begin(), Platform::kOk);
    const std::uint64_t layouts = cache.Layouts();
    const std::vector<SpriteVertex> kept = draw(steps[0], &cache);
    EXPECT_EQ(cache.Layouts(), layouts + 1);
    EXPECT_TRUE(SameVertices(kept, draw(steps[0], nullptr)));

    // A laid-out text's pieces keep their effects' images the same way.
    auto format = std::make_shared<OneRunFormat>();
    format->font = font;
    format->effects = {{0xFF0000FFu, TextEffect::kGlow}, {0xFF000000u, TextEffect::kOutline}};
    TextLayout layout(format);
    layout.SetText(L"ring");
    ASSERT_TRUE(layout.Refresh());
    std::vector<TextLine> lines;
    layout.BreakLines(lines, layout.GetPlainUnits(), 0);
    const auto drawLayout = [&](TextGlyphCache* with) {
        const std::size_t before = Draws();
        if (with != nullptr)
            with->Rewind();
        DrawTextLayout(Context({0.5f, 0.25f}), layout, lines, lines.size(), layout.GetPlainUnits(), 0, 4, {10, 10, 400, 0}, 0, 0, with);
        return DrawnSince(before);
    };
    TextGlyphCache pieces;
    const std::vector<SpriteVertex> fresh = drawLayout(nullptr);
    ASSERT_EQ(fresh.size(), 3u * 4u * 6u);
    EXPECT_TRUE(SameVertices(drawLayout(&pieces), fresh));
    EXPECT_TRUE(SameVertices(drawLayout(&pieces), fresh));
    EXPECT_EQ(pieces.Layouts(), 1u);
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
    TextLayout layout(format);
    layout.SetText(L"ring");
    ASSERT_TRUE(layout.Refresh());
    std::vector<TextLine> lines;
    layout.BreakLines(lines, layout.GetPlainUnits(), 0);
    const std::size_t before = Draws();
    const std::uint64_t copies = GetHaloCopyCount();
    DrawTextLayout(Context(), layout, lines, lines.size(), layout.GetPlainUnits(), 0, 4, {10, 10, 400, 0}, 0, 0);
    // The background rectangle, the outline's glyph images and the text over them: one draw.
    EXPECT_EQ(GetHaloCopyCount(), copies);
    ASSERT_EQ(Draws() - before, 1u);
    const std::vector<SpriteVertex>& vertices = device.draws.back().vertices;
    ASSERT_EQ(vertices.size(), 6u + 2u * 4u * 6u);
    EXPECT_EQ(vertices[0].untextured, 1.0f) << "the background first, reading white";
    EXPECT_EQ(vertices[6].untextured, 0.0f);
    EXPECT_EQ(vertices[6].colour, 0xFF000000u) << "then the outline";
    EXPECT_EQ(vertices.back().colour, 0xFF00FF00u) << "then the text";
}

TEST_F(TextDrawingTest, AnOverlaysTextIsReplayedWhileWhatItWasDrawnFromHolds)
{
    struct Step
    {
        const char* name;
        const wchar_t* text;
        std::uint32_t colour, outline, tint;
        bool replayed;
    };
    const Step steps[] = {
        {"first", L"Keys", 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, false},
        {"unchanged", L"Keys", 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, true},
        {"another colour", L"Keys", 0xFFFF0000u, 0xFF000000u, 0xFFFFFFFFu, false},
        {"that colour again", L"Keys", 0xFFFF0000u, 0xFF000000u, 0xFFFFFFFFu, true},
        {"another outline", L"Keys", 0xFFFF0000u, 0x80000000u, 0xFFFFFFFFu, false},
        {"another text", L"Key", 0xFFFF0000u, 0x80000000u, 0xFFFFFFFFu, false},
        {"tinted", L"Key", 0xFFFF0000u, 0x80000000u, 0x80FFFFFFu, false},
        {"tinted again", L"Key", 0xFFFF0000u, 0x80000000u, 0x80FFFFFFu, true},
    };
    TextGlyphCache cache;
    const auto draw = [&](const Step& step, TextGlyphCache* with) {
        const std::size_t before = Draws();
        if (with != nullptr)
            with->Rewind();
        renderer.batch.PushTint(step.tint);
        DrawText({10, 10, 200, 40}, Context({5, 5}), font, step.text, -1, 0, step.colour, step.outline, 0, with);
        renderer.batch.PopTint();
        return DrawnSince(before);
    };
    // The glyphs and their outline images reach the atlas first: a draw that adds to the atlas
    // is drawn afresh the next time.
    draw(steps[0], nullptr);
    for (const Step& step : steps)
    {
        const std::uint64_t replays = renderer.batch.Replays();
        const std::vector<SpriteVertex> kept = draw(step, &cache);
        EXPECT_EQ(renderer.batch.Replays() - replays, step.replayed ? 1u : 0u) << step.name;
        const std::vector<SpriteVertex> fresh = draw(step, nullptr);
        ASSERT_FALSE(fresh.empty()) << step.name;
        EXPECT_TRUE(SameVertices(kept, fresh)) << step.name;
    }

    // Inside a control's recording the text is drawn, not replayed: the control's replay keeps it.
    const std::size_t before = Draws();
    BatchRecording control;
    renderer.batch.BeginRecording(control);
    const std::uint64_t replays = renderer.batch.Replays();
    cache.Rewind();
    DrawText({10, 10, 200, 40}, Context({5, 5}), font, L"Key", -1, 0, 0xFFFF0000u, 0x80000000u, 0, &cache);
    renderer.batch.EndRecording();
    EXPECT_EQ(renderer.batch.Replays(), replays);
    EXPECT_TRUE(renderer.batch.CanReplay(control)) << "the text's draw was recorded in the control's";
    EXPECT_FALSE(DrawnSince(before).empty());
}
