// The drawing primitives on the GL backend, headless on the software rasteriser: one screen of
// every primitive, compared with a golden image (per channel, small tolerance). A differing image
// is written beside the golden one as <name>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1 rewrites it.

#include "../platform/gl_test_support.h"
#include "../platform/golden_image.h"
#include "../renderer/dds_writer.h"
#include "../renderer/gl_golden.h"
#include "font_fixture.h"
#include "pack/pack_builder.h"
#include "resource/manager.h"
#include "file/input_file_stream.h"
#include "ui/colour.h"
#include "ui/controls/border_definition.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/list_box.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/ui_root.h"
#include "ui/markup_format.h"
#include "ui/drawing.h"
#include "ui/renderer_2d.h"
#include "ui/text_drawing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

using namespace UI;

namespace
{
    constexpr std::uint32_t kWidth = 160, kHeight = 120;

    // A 16 x 16 texture of four coloured quadrants, so that flips and turns show.
    std::vector<std::uint8_t> Quadrants()
    {
        std::vector<std::uint8_t> out = DdsWriter::Header(Platform::PixelFormat::A8R8G8B8, 16, 16, 1, false, 0);
        for (std::uint32_t y = 0; y < 16; ++y)
            for (std::uint32_t x = 0; x < 16; ++x)
            {
                const std::uint32_t colour = y < 8 ? (x < 8 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 8 ? 0xFF0000FFu : 0xFFFFFF00u);
                for (int b = 0; b < 4; ++b)
                    out.push_back(std::uint8_t(colour >> (8 * b)));
            }
        return out;
    }

    // Runs split at '|'; a run starting with '*' has an outline, with '~' a glow, with '#' a
    // background. Each run has its own colour from a small table.
    class EffectRunsFormat : public TextFormat
    {
    public:
        FontDescriptor font;
        void Parse(std::vector<TextRun>& runs, std::wstring& plain, const std::wstring& source) override
        {
            static constexpr std::uint32_t kColours[] = {0xFFFFFFFFu, 0xFFFFE060u, 0xFF80FF80u, 0xFF80C0FFu};
            plain.clear();
            std::size_t start = 0;
            while (start <= source.size())
            {
                std::size_t end = source.find(L'|', start);
                if (end == std::wstring::npos)
                    end = source.size();
                std::wstring piece = source.substr(start, end - start);
                TextRun run;
                run.font = font;
                run.colour = kColours[runs.size() % 4];
                if (!piece.empty() && piece[0] == L'*')
                    run.effects.push_back({0xFFC02020u, TextEffect::kOutline});
                else if (!piece.empty() && piece[0] == L'~')
                    run.effects.push_back({0xFF2080FFu, TextEffect::kGlow});
                else if (!piece.empty() && piece[0] == L'#')
                    run.background = 0xFF605020u;
                if (!piece.empty() && (piece[0] == L'*' || piece[0] == L'~' || piece[0] == L'#'))
                    piece.erase(0, 1);
                run.start = std::int32_t(plain.size());
                run.length = std::int32_t(piece.size());
                plain += piece;
                if (run.length > 0)
                    runs.push_back(run);
                start = end + 1;
            }
        }
        void SetScale(float) override {}
        void SetDefaultStyle(const FontDescriptor&, std::uint32_t, std::uint32_t) override {}
    };

    // Whether a pixel of about the colour lies in [left, right) x [top, bottom).
    bool ColourWithin(const Platform::Image& image, std::uint32_t colour, std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom)
    {
        for (std::uint32_t y = top; y < bottom; ++y)
            for (std::uint32_t x = left; x < right; ++x)
                if (GlTest::SameColour("", "", image.At(x, y) | 0xFF000000u, colour))
                    return true;
        return false;
    }

    // A few glyph-edge pixels may differ between rasteriser versions.
    void ExpectGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect(name, image, 20); }

    class UiGlTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            ASSERT_TRUE(context) << error;
            device = Platform::GlDevice::Create(std::move(context), {kWidth, kHeight, Platform::PixelFormat::X8R8G8B8, true}, error);
            ASSERT_TRUE(device) << error;
            pack = std::make_unique<Fixtures::TestPack>(std::vector<Fixtures::PackEntry>{
                {L"Art/quadrants.dds", Quadrants()},
                {L"Art/edge.dds", DdsWriter::Chain(4, 4, 1, 0xFFC0C0C0u)},
            });
            reader = pack->Open();
            File::CurrentPack = reader.get();
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(*device);
            manager.OnDeviceReset(*device);
            renderer.uiSettingsLoaded = true;
            renderer.referenceWidth = kWidth;
            renderer.referenceHeight = kHeight;
            ASSERT_EQ(renderer.OnCreateDevice(*device), Platform::kOk);
            ASSERT_EQ(renderer.OnResetDevice(*device, device->GetBackBufferDescription()), Platform::kOk);
        }
        void TearDown() override
        {
            renderer.OnLostDevice();
            renderer.OnDestroyDevice();
            ImageLibrary::Get().Clear();
            auto& manager = Resource::GetDeviceResourceManager();
            if (manager.GetDeviceState() == 2)
                manager.OnDeviceLost();
            if (manager.GetDeviceState() == 1)
                manager.OnDeviceDestroyed();
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            File::CurrentPack = nullptr;
        }

        std::unique_ptr<Platform::GlDevice> device;
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
        Renderer2D renderer;
    };
}

TEST_F(UiGlTest, EveryPrimitiveMatchesItsGoldenImage)
{
    ASSERT_TRUE(UITest::AddTestFonts());
    std::unique_ptr<Platform::TextFont> font;
    ASSERT_EQ(Platform::TextFont::Create(device.get(), 12, 700, false, L"DejaVu Sans", font), Platform::kOk);
    const auto quadrants = ImageLibrary::Get().FindTextureImage(L"Art/quadrants.dds");
    const auto edge = ImageLibrary::Get().FindTextureImage(L"Art/edge.dds");
    ASSERT_TRUE(quadrants && quadrants->texture);
    Controls::BorderDefinition border;
    border.topLeft = border.top = border.topRight = border.left = border.right = border.bottomLeft = border.bottom = border.bottomRight = edge;

    ASSERT_EQ(device->Clear(Platform::kClearTarget, 0xFF202830, 1.0f, 0), Platform::kOk);
    ASSERT_EQ(device->BeginScene(), Platform::kOk);
    SpriteBatch& batch = renderer.batch;
    ASSERT_EQ(batch.Begin(), Platform::kOk);
    const DrawContext context{{0, 0}, {1, 1}, &batch};

    DrawFilledRectangle(0xFF806040, {4, 4, 36, 20}, context);
    const FloatPoint triangle[3] = {{40, 20}, {56, 4}, {72, 20}};
    DrawFilledPolygon(triangle, 3, 0xFF40A0E0, context);
    DrawLine(0xFFFFFFFF, {76, 4}, {116, 20}, context);
    DrawImageAt(quadrants, context, {120, 4});
    DrawImage({}, {8, 8}, context, quadrants, {148, 12}, {1, 1}, std::numbers::pi_v<float> / 2, false, false);
    DrawImageScaled(quadrants, context, {4, 26}, {32, 24});
    DrawImage({}, {}, context, quadrants, {40, 26}, {1.5f, 1.5f}, 0.0f, true, true);
    DrawImageRepeated(quadrants, context, {68, 26}, {40, 20});
    DrawBorder(border, {116, 30, 152, 50}, context, true);
    DrawTexturedDisc({20, 72}, {8, 8}, context, quadrants, 8, 14);
    DrawTexturedArc({56, 72}, {8, 8}, context, quadrants, 3, 8, 6, 14, 0.5f, 4.5f, false, false);
    DrawImageBetween(quadrants, context, {80, 60}, {120, 86}, 1);
    PushTintColour(context, 0x80FF8080);
    DrawImageAt(quadrants, context, {128, 64});
    PopTintColour(context);
    batch.PushSaturation(0.0f);
    DrawImageAt(quadrants, context, {128, 84});
    batch.PopSaturation();
    batch.PushScissor({4, 98, 60, 116});
    batch.DrawFontText(font.get(), L"Kestrune clip", {4, 98, 200, 120}, 0, 0xFFFFE080);
    batch.PopScissor();
    batch.DrawFontText(font.get(), L"UI", {70, 98, 150, 118}, Platform::kTextRight | Platform::kTextVCentre | Platform::kTextSingleLine, 0xFF80FF80);
    batch.End();
    ASSERT_EQ(device->EndScene(), Platform::kOk);

    Platform::Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), Platform::kOk);
    // Spot checks that hold whatever the golden image says.
    EXPECT_COLOUR(image.At(10, 10) | 0xFF000000u, Colour::FromArgb(0xFF806040));
    EXPECT_COLOUR(image.At(121, 5) | 0xFF000000u, 0xFFFF0000u) << "the top-left quadrant is red";
    EXPECT_COLOUR(image.At(42, 28) | 0xFF000000u, 0xFFFFFF00u) << "flipped both ways: yellow at the top left";
    ExpectGolden("EveryPrimitive", image);
}

TEST_F(UiGlTest, TextDrawnStraightToTheDeviceWithoutABatch)
{
    ASSERT_TRUE(UITest::AddTestFonts());
    std::unique_ptr<Platform::TextFont> font;
    ASSERT_EQ(Platform::TextFont::Create(device.get(), 20, 700, false, L"DejaVu Sans", font), Platform::kOk);
    ASSERT_EQ(device->Clear(Platform::kClearTarget, 0xFF000000, 1.0f, 0), Platform::kOk);
    ASSERT_EQ(device->BeginScene(), Platform::kOk);
    EXPECT_EQ(font->DrawText(L"\u2588\u2588", {10, 10, 150, 40}, 0, 0xFF00FF00), 20);
    ASSERT_EQ(device->EndScene(), Platform::kOk);
    Platform::Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), Platform::kOk);
    // A full block glyph covers the middle of its cell in the text's colour; outside stays black.
    EXPECT_COLOUR(image.At(16, 22) | 0xFF000000u, 0xFF00FF00u);
    EXPECT_COLOUR(image.At(100, 22) | 0xFF000000u, 0xFF000000u);
    std::uint32_t blend = 1;
    device->GetRenderState(Platform::kRsAlphaBlendEnable, blend);
    EXPECT_EQ(blend, 0u) << "the states it set are given back";
}

TEST_F(UiGlTest, TranslucentFillsComposeOnTheStoredColoursUnderSrgbWrites)
{
    // As a frame draws its UI: sRGB writes on. A stored 0x80 grey under the screen dimmer and
    // under the free-place tint of an item grid.
    ASSERT_EQ(device->Clear(Platform::kClearTarget, 0xFF808080, 1.0f, 0), Platform::kOk);
    ASSERT_EQ(device->BeginScene(), Platform::kOk);
    ASSERT_EQ(device->SetRenderState(Platform::kRsSrgbWriteEnable, 1), Platform::kOk);
    SpriteBatch& batch = renderer.batch;
    ASSERT_EQ(batch.Begin(), Platform::kOk);
    const DrawContext context{{0, 0}, {1, 1}, &batch};
    DrawFilledRectangle(0xB4000000, {0, 0, 40, 40}, context);
    DrawFilledRectangle(0x33004600, {40, 0, 80, 40}, context);
    DrawFilledRectangle(0xFF806040, {80, 0, 120, 40}, context);
    // The shader path: a light grey picture at half opacity.
    const auto grey = ImageLibrary::Get().FindTextureImage(L"Art/edge.dds");
    ASSERT_TRUE(grey && grey->texture);
    PushTintColour(context, 0x80FFFFFF);
    DrawImageScaled(grey, context, {120, 0}, {40, 40});
    PopTintColour(context);
    batch.End();
    ASSERT_EQ(device->EndScene(), Platform::kOk);
    Platform::Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), Platform::kOk);
    // 75/255 of the stored value comes through the dimmer.
    EXPECT_COLOUR(image.At(20, 20) | 0xFF000000u, 0xFF262626u);
    // The tint: 0.8 of the stored value, plus in green 0.2 of 0x46 taken to linear light (14) and
    // encoded again (66).
    EXPECT_COLOUR(image.At(60, 20) | 0xFF000000u, 0xFF667466u);
    // Opaque colours go out about as they came in: 2.2 to linear, the sRGB curve back.
    EXPECT_COLOUR(image.At(100, 20) | 0xFF000000u, 0xFF805F3Du);
    // 0xC0 read as linear 0.527, times the vertex colour 0x80 premultiplied to linear 55: encoded
    // 95, plus half the stored 0x80.
    EXPECT_COLOUR(image.At(140, 20) | 0xFF000000u, 0xFF9E9E9Eu);
    EXPECT_COLOUR(image.At(80, 80) | 0xFF000000u, 0xFF808080u) << "untouched";
}

TEST_F(UiGlTest, TextPlainOutlinedAndGlowingMatchesItsGoldenImage)
{
    ASSERT_TRUE(UITest::AddTestFonts());
    FontDescriptor font(L"DejaVu Sans", true, false, 1.0f, false, 14);
    ASSERT_NE(GetD3DXFont(font), nullptr);
    constexpr std::uint32_t kBackground = 0xFF203040u;
    ASSERT_EQ(device->Clear(Platform::kClearTarget, kBackground, 1.0f, 0), Platform::kOk);
    ASSERT_EQ(device->BeginScene(), Platform::kOk);
    SpriteBatch& batch = renderer.batch;
    ASSERT_EQ(batch.Begin(), Platform::kOk);
    const DrawContext context{{0, 0}, {1, 1}, &batch};

    DrawText({4, 2, 156, 20}, context, font, L"Plain text", -1, 0, 0xFFFFFF00u, 0, 0);
    DrawText({4, 20, 156, 40}, context, font, L"Outlined", -1, 0, 0xFFFFFFFFu, 0xFFE02020u, 0);
    DrawText({4, 40, 156, 64}, context, font, L"Glowing", -1, Platform::kTextCentre, 0xFFFFFFFFu, 0, 0xFF3080FFu);

    auto format = std::make_shared<EffectRunsFormat>();
    format->font = font;
    TextLayout layout(format);
    layout.SetText(L"Runs |*ring |~glow\n|#back");
    ASSERT_TRUE(layout.Refresh());
    std::vector<TextLine> lines;
    layout.BreakLines(lines, layout.GetPlainUnits(), 0);
    ASSERT_EQ(lines.size(), 2u);
    const std::u16string& text = layout.GetPlainUnits();
    DrawTextLayout(context, layout, lines, lines.size(), text, 0, std::int32_t(text.size()), {4, 64, 156, 0}, 0, 0);

    // Text cut by a clip: nothing of it outside.
    batch.PushScissor({100, 100, 130, 118});
    DrawText({100, 100, 300, 118}, context, font, L"Clipped away", -1, Platform::kTextNoClip, 0xFF00FF00u, 0, 0);
    batch.PopScissor();
    batch.End();
    ASSERT_EQ(device->EndScene(), Platform::kOk);

    Platform::Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), Platform::kOk);
    EXPECT_TRUE(ColourWithin(image, 0xFFFFFF00u, 4, 2, 80, 20)) << "the plain text's colour inside its rectangle";
    EXPECT_FALSE(ColourWithin(image, 0xFFFFFF00u, 0, 22, kWidth, kHeight)) << "and nowhere below it";
    EXPECT_TRUE(ColourWithin(image, 0xFFE02020u, 2, 20, 80, 40)) << "the outline's colour around the outlined text";
    EXPECT_TRUE(ColourWithin(image, 0xFF00FF00u, 100, 100, 130, 118)) << "the clipped text inside the clip";
    std::size_t outside = 0;
    for (std::uint32_t y = 96; y < kHeight; ++y)
        for (std::uint32_t x = 96; x < kWidth; ++x)
            if ((x < 100 || x >= 130 || y < 100 || y >= 118) && !GlTest::SameColour("", "", image.At(x, y) | 0xFF000000u, kBackground))
                ++outside;
    EXPECT_EQ(outside, 0u) << "pixels drawn outside the clip";
    ExpectGolden("TextEffects", image);
}

// Where pixels of a kind lie: the least and greatest x, or (kWidth, 0) when none does. Kinds go by
// the ratios of a pixel's channels to its brightest, so that the faded edges of glyphs count too.
enum class Ink
{
    kWhite,
    kYellow,
    kGreen,
};
static std::pair<std::uint32_t, std::uint32_t> ColumnsOf(const Platform::Image& image, Ink ink, std::uint32_t top, std::uint32_t bottom)
{
    std::pair<std::uint32_t, std::uint32_t> span{kWidth, 0};
    for (std::uint32_t y = top; y < bottom; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
        {
            const std::uint32_t pixel = image.At(x, y);
            const float r = float((pixel >> 16) & 0xFF), g = float((pixel >> 8) & 0xFF), b = float(pixel & 0xFF);
            const float brightest = std::max({r, g, b});
            if (brightest < 96.0f)
                continue;
            const float rr = r / brightest, gr = g / brightest, br = b / brightest;
            const bool match = ink == Ink::kWhite    ? std::min({rr, gr, br}) > 0.85f
                               : ink == Ink::kYellow ? rr > 0.9f && gr > 0.4f && br < 0.6f
                                                     : gr > 0.9f && rr < 0.65f && br < 0.65f;
            if (match)
                span = {std::min(span.first, x), std::max(span.second, x)};
        }
    return span;
}

TEST_F(UiGlTest, RightToLeftAndMixedScriptTextMatchesItsGoldenImage)
{
    ASSERT_TRUE(UITest::AddTestFonts());
    FontDescriptor font(L"DejaVu Sans", true, false, 1.0f, false, 14);
    ASSERT_NE(GetD3DXFont(font), nullptr);
    ASSERT_EQ(device->Clear(Platform::kClearTarget, 0xFF000000u, 1.0f, 0), Platform::kOk);
    ASSERT_EQ(device->BeginScene(), Platform::kOk);
    SpriteBatch& batch = renderer.batch;
    ASSERT_EQ(batch.Begin(), Platform::kOk);
    const DrawContext context{{0, 0}, {1, 1}, &batch};

    // Lamed, the one Hebrew letter with an ascender, typed first: it stands at the right end.
    DrawText({4, 2, 156, 22}, context, font, L"\u05DC\u05D0\u05D0\u05D0", -1, 0, 0xFFFFFF00u, 0, 0);
    // Latin, then Hebrew and Arabic in one right-to-left stretch, each run in its own colour
    // (white, yellow, green): the Hebrew run, typed before the Arabic one, stands right of it.
    auto format = std::make_shared<EffectRunsFormat>();
    format->font = font;
    TextLayout layout(format);
    layout.SetText(L"Go |\u05E9\u05DC\u05D5\u05DD |\u0633\u0645\u0643");
    ASSERT_TRUE(layout.Refresh());
    std::vector<TextLine> lines;
    layout.BreakLines(lines, layout.GetPlainUnits(), 0);
    const std::u16string& text = layout.GetPlainUnits();
    DrawTextLayout(context, layout, lines, lines.size(), text, 0, std::int32_t(text.size()), {4, 26, 156, 0}, 0, 0);
    // Mixed scripts in one run, plain and right-aligned: Arabic joined, Hebrew, Latin, Greek.
    DrawText({4, 50, 156, 70}, context, font, L"\u0633\u0645\u0643 \u05E9\u05DC\u05D5\u05DD abc", -1, 0, 0xFFFFFFFFu, 0, 0);
    DrawText({4, 72, 156, 92}, context, font, L"\u03B1\u03B2\u03B3 \u05D0\u05D1 12 \u0633\u0645\u0643", -1, Platform::kTextRight, 0xFF80C0FFu, 0, 0);
    batch.End();
    ASSERT_EQ(device->EndScene(), Platform::kOk);

    Platform::Image image;
    ASSERT_EQ(device->ReadBackBuffer(image), Platform::kOk);
    // The first line: the highest ink of the word (the lamed's ascender) lies in its right quarter.
    const auto word = ColumnsOf(image, Ink::kYellow, 2, 22);
    ASSERT_LT(word.first, word.second);
    std::uint32_t highestX = kWidth;
    for (std::uint32_t y = 2; y < 22 && highestX == kWidth; ++y)
        for (std::uint32_t x = 0; x < kWidth && highestX == kWidth; ++x)
            if ((image.At(x, y) & 0x00FFFFFFu) != 0)
                highestX = x;
    EXPECT_GT(highestX, word.first + (word.second - word.first) * 3 / 4) << "the lamed is the rightmost glyph";
    // The second line: white, then green, then yellow, from left to right.
    const auto latin = ColumnsOf(image, Ink::kWhite, 26, 46), hebrew = ColumnsOf(image, Ink::kYellow, 26, 46), arabic = ColumnsOf(image, Ink::kGreen, 26, 46);
    ASSERT_LT(latin.first, latin.second);
    ASSERT_LT(hebrew.first, hebrew.second);
    ASSERT_LT(arabic.first, arabic.second);
    EXPECT_LT(latin.second, arabic.first) << "the Latin run comes first";
    EXPECT_LT(arabic.second, hebrew.first) << "the Hebrew run stands right of the Arabic one";
    ExpectGolden("RightToLeftText", image);
}

TEST_F(UiGlTest, HaloImagesDrawTheSamePixelsAsTheirCopies)
{
    // The same outlined captions, over a dark and a light background, drawn from the glyphs'
    // halo images and, as the reference, as eight copies of every glyph shifted a pixel each way.
    ASSERT_TRUE(UITest::AddTestFonts());
    FontDescriptor font(L"DejaVu Sans", true, false, 1.0f, false, 16);
    Platform::TextFont* d3dFont = GetD3DXFont(font);
    ASSERT_NE(d3dFont, nullptr);
    struct Capture : Platform::GlyphSink
    {
        std::vector<std::pair<std::shared_ptr<Platform::Texture>, std::vector<Platform::GlyphQuad>>> runs;
        void DrawGlyphs(const std::shared_ptr<Platform::Texture>& atlas, std::span<const Platform::GlyphQuad> quads, std::uint32_t) override
        {
            runs.emplace_back(atlas, std::vector<Platform::GlyphQuad>(quads.begin(), quads.end()));
        }
    };
    const struct
    {
        FloatRect rect;
        const wchar_t* text;
        std::uint32_t colour;
    } captions[] = {{{6, 10, 156, 40}, L"Glow & ring", 0xFFFFFFFFu}, {{6, 70, 156, 100}, L"Over light", 0xFF000000u}};
    const std::uint32_t outline = 0xFFE02020u;
    auto frame = [&](bool copies, Platform::Image& image) {
        ASSERT_EQ(device->Clear(Platform::kClearTarget, 0xFF102030u, 1.0f, 0), Platform::kOk);
        ASSERT_EQ(device->BeginScene(), Platform::kOk);
        SpriteBatch& batch = renderer.batch;
        ASSERT_EQ(batch.Begin(), Platform::kOk);
        const DrawContext context{{0, 0}, {1, 1}, &batch};
        DrawFilledRectangle(0xFF808040u, {0, 60, 160, 120}, context);
        for (const auto& caption : captions)
        {
            if (!copies)
            {
                DrawText(caption.rect, context, font, caption.text, -1, 0, caption.colour, outline, 0);
                continue;
            }
            Capture capture;
            Platform::Rect pixels{std::int32_t(caption.rect.left), std::int32_t(caption.rect.top), std::int32_t(caption.rect.right),
                                  std::int32_t(caption.rect.bottom)};
            d3dFont->DrawText(&capture, caption.text, pixels, 0, 0xFFFFFFFFu);
            batch.BeginText();
            const int shifts[8][2] = {{0, 1}, {0, 0}, {1, 0}, {0, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 0}};
            for (const auto& [atlas, quads] : capture.runs)
                for (const auto& shift : shifts)
                {
                    std::vector<Platform::GlyphQuad> shifted = quads;
                    for (Platform::GlyphQuad& q : shifted)
                    {
                        q.left += float(shift[0]);
                        q.right += float(shift[0]);
                        q.top += float(shift[1]);
                        q.bottom += float(shift[1]);
                    }
                    batch.DrawGlyphQuads(atlas, shifted, outline);
                }
            batch.EndText();
            batch.DrawFontText(d3dFont, caption.text, caption.rect, 0, caption.colour);
        }
        batch.End();
        ASSERT_EQ(device->EndScene(), Platform::kOk);
        ASSERT_EQ(device->ReadBackBuffer(image), Platform::kOk);
    };
    Platform::Image reference, drawn;
    frame(true, reference);
    frame(false, drawn);
    ASSERT_EQ(reference.pixels.size(), drawn.pixels.size());
    int worst = 0;
    std::size_t outlined = 0;
    for (std::size_t i = 0; i < reference.pixels.size(); ++i)
    {
        int difference = 0;
        for (int shift = 0; shift < 24; shift += 8)
            difference = std::max(difference, std::abs(int((reference.pixels[i] >> shift) & 0xFFu) - int((drawn.pixels[i] >> shift) & 0xFFu)));
        worst = std::max(worst, difference);
        // Red outline pixels: the comparison covers the halo, not just the background.
        outlined += (drawn.pixels[i] >> 16 & 0xFFu) > 0xC0u && (drawn.pixels[i] & 0xFFu) < 0x40u ? 1 : 0;
    }
    // Eight strong copies a pixel at most: only the blending's rounding differs.
    EXPECT_LE(worst, 4);
    EXPECT_GT(outlined, 100u);
}

namespace
{
    // The sample content's control gallery loaded through the UI root and drawn by its draw walk.
    class UiGlScreenTest : public ::testing::Test
    {
    protected:
        static constexpr std::uint32_t kScreenWidth = 320, kScreenHeight = 240;

        // Buttons stay silent: the sounds are not what this test looks at.
        class Silence : public Controls::Standard::ClickSoundPlayer
        {
        public:
            std::shared_ptr<Controls::Standard::ClickSound> Load(const std::wstring&) override { return nullptr; }
            void Play(const Controls::Standard::ClickSound&) override {}
        };

        void SetUp() override
        {
            previousSounds = Controls::Standard::SetClickSoundPlayer(&silence);
            ASSERT_TRUE(UITest::AddTestFonts());
            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            ASSERT_TRUE(context) << error;
            device = Platform::GlDevice::Create(std::move(context), {kScreenWidth, kScreenHeight, Platform::PixelFormat::X8R8G8B8, true}, error);
            ASSERT_TRUE(device) << error;
            const std::filesystem::path content = KESTRUNE_CONTENT_DIR;
            std::vector<Fixtures::PackEntry> entries;
            for (const char* file : {"Metadata/UI/Samples/ControlGallery.ui", "Metadata/UI/Samples/ScrollingControls.ui",
                                     "Metadata/UI/ImageDefinitions.txt", "Metadata/UI/named_colours.txt", "Art/2DArt/UIImages/Common.png"})
            {
                std::ifstream in(content / file, std::ios::binary);
                ASSERT_TRUE(in) << file;
                entries.emplace_back(std::filesystem::path(file).wstring(),
                                     std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            }
            pack = std::make_unique<Fixtures::TestPack>(entries);
            reader = pack->Open();
            File::CurrentPack = reader.get();
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(*device);
            manager.OnDeviceReset(*device);
            Renderer2D& renderer = Renderer2D::Get();
            renderer.uiSettingsLoaded = true;
            renderer.referenceWidth = kScreenWidth;
            renderer.referenceHeight = kScreenHeight;
            renderer.uiScaleFactor = 1.0f;
            ASSERT_EQ(renderer.OnCreateDevice(*device), Platform::kOk);
            ASSERT_EQ(renderer.OnResetDevice(*device, device->GetBackBufferDescription()), Platform::kOk);
            ImageLibrary::Get().Clear();
            File::InputFileStream definitions(L"Metadata/UI/ImageDefinitions.txt", File::CurrentPack);
            ImageLibrary::Get().ReadDefinitions(definitions);
            MarkupFormat::ClearTables();
        }
        void TearDown() override
        {
            root.reset();
            Renderer2D& renderer = Renderer2D::Get();
            renderer.OnLostDevice();
            renderer.OnDestroyDevice();
            ImageLibrary::Get().Clear();
            MarkupFormat::ClearTables();
            auto& manager = Resource::GetDeviceResourceManager();
            if (manager.GetDeviceState() == 2)
                manager.OnDeviceLost();
            if (manager.GetDeviceState() == 1)
                manager.OnDeviceDestroyed();
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            File::CurrentPack = nullptr;
            Controls::Standard::SetClickSoundPlayer(previousSounds);
        }

        // One frame of the root drawn on black and read back, with sRGB writes on as the client's
        // frames leave the device for the UI, so that the screen is what the client shows.
        void RenderFrame(Platform::Image& image)
        {
            ASSERT_EQ(device->Clear(Platform::kClearTarget, 0xFF000000, 1.0f, 0), Platform::kOk);
            ASSERT_EQ(device->BeginScene(), Platform::kOk);
            ASSERT_EQ(device->SetRenderState(Platform::kRsSrgbWriteEnable, 1), Platform::kOk);
            root->Render();
            ASSERT_EQ(device->EndScene(), Platform::kOk);
            ASSERT_EQ(device->ReadBackBuffer(image), Platform::kOk);
        }

        // A layout colour as the screen stores it: taken to linear light for the vertex, encoded
        // again by the sRGB write.
        static std::uint32_t Stored(std::uint32_t colour)
        {
            const std::uint32_t linear = Colour::FromArgb(colour);
            std::uint32_t out = colour & 0xFF000000u;
            for (int shift : {0, 8, 16})
                out |= GlGolden::EncodeByte(float((linear >> shift) & 0xFFu) / 255.0f) << shift;
            return out;
        }

        Silence silence;
        Controls::Standard::ClickSoundPlayer* previousSounds = nullptr;
        std::unique_ptr<Platform::GlDevice> device;
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
        std::unique_ptr<Controls::UIRoot> root;
    };
}

TEST_F(UiGlScreenTest, ControlGalleryMatchesItsGoldenImage)
{
    root = std::make_unique<Controls::UIRoot>();
    ASSERT_TRUE(root->LoadLayoutOnce(L"Metadata/UI/Samples/ControlGallery.ui"));
    auto* option = dynamic_cast<Controls::Standard::CheckBox*>(root->GetRootControl().children.FindByPath(L"gallery.option"));
    ASSERT_NE(option, nullptr);
    option->SetChecked(true, false);
    for (int frame = 0; frame < 3; ++frame)
        root->Update(16);
    Platform::Image image;
    ASSERT_NO_FATAL_FAILURE(RenderFrame(image));
    // Spot checks that hold whatever the golden image says: the gallery's background colour in a
    // corner, and the checked box's tick (its picture's pixel as it is) drawn over the box, which
    // stays clear beside it.
    EXPECT_COLOUR(image.At(316, 236) | 0xFF000000u, Stored(0xFF202830u));
    EXPECT_COLOUR(image.At(11, 178) | 0xFF000000u, 0xFFECE4CEu);
    EXPECT_LT(image.At(16, 178) & 0xFFu, 0x40u) << "the tick fills the box";
    ExpectGolden("ControlGallery", image);
}

TEST_F(UiGlScreenTest, ScrollingControlsMatchTheirGoldenImage)
{
    using namespace Controls::Standard;
    root = std::make_unique<Controls::UIRoot>();
    ASSERT_TRUE(root->LoadLayoutOnce(L"Metadata/UI/Samples/ScrollingControls.ui"));
    Controls::Element& top = root->GetRootControl();
    auto* names = dynamic_cast<ListBox*>(top.children.FindByPath(L"lists.names"));
    auto* controls = dynamic_cast<ControlListBox*>(top.children.FindByPath(L"lists.controls"));
    auto* choices = dynamic_cast<ComboBox*>(top.children.FindByPath(L"lists.choices"));
    auto* scroller = dynamic_cast<ScrollableFrame*>(top.children.FindByPath(L"lists.scroller"));
    ASSERT_TRUE(names && controls && choices && scroller);
    for (int i = 0; i < 12; ++i)
        names->AddItem(L"Entry " + std::to_wstring(i), i);
    names->SetCursorIndex(2);
    for (int i = 0; i < 6; ++i)
    {
        auto* row = new Controls::Standard::Frame();
        row->SetSizeXY(120, 20);
        row->SetBackgroundColour(i % 2 == 0 ? 0xFF3C6E46u : 0xFF283C5Au);
        controls->InsertItem(controls->GetItemCount(), row, i);
    }
    choices->AddItem(L"First choice", 1);
    choices->AddItem(L"Second", 2);
    for (int frame = 0; frame < 3; ++frame)
        root->Update(16);
    controls->verticalBar->ScrollBy(1);
    scroller->verticalBar->ScrollBy(40);
    Platform::Image image;
    ASSERT_NO_FATAL_FAILURE(RenderFrame(image));
    // Spot checks that hold whatever the golden image says: the progress bar's fill and the empty
    // part of it, and the screen's background in a corner.
    EXPECT_COLOUR(image.At(40, 14) | 0xFF000000u, Stored(0xFF50B45Au));
    EXPECT_COLOUR(image.At(130, 14) | 0xFF000000u, Stored(0xFF5A1E1Eu));
    EXPECT_COLOUR(image.At(316, 236) | 0xFF000000u, Stored(0xFF182028u));
    ExpectGolden("ScrollingControls", image);
}
