/*
 * Feeds triangles, lines, polygons and text to a sprite batch and checks what reaches a recording
 * device: how many draws, in what order, and with which texture, blending, colours and clip.
 * Within a frame, what is added waits as runs of one state and shows up in device.draws once End,
 * Flush, a full buffer or a scissor change pushes it out. The fixture opens a frame before each
 * test, so a test that calls End has to call Begin before it batches more. Tint, saturation,
 * control colour and blend mode belong to the batch and affect what is added later in the same
 * test.
 */
#include "font_fixture.h"
#include "recording_device.h"
#include "ui/colour.h"
#include "ui/renderer_2d.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace UI;
using namespace UITest;
using Platform::kOk;

namespace
{
    class SpriteBatchTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // OnCreateDevice fails while this flag is false, and the scale comes from the
            // reference size, so all three are set before the device calls. A failing ASSERT here
            // ends SetUp and skips the test's body, though TearDown still runs.
            renderer.uiSettingsLoaded = true;
            renderer.referenceWidth = 1600;
            renderer.referenceHeight = 1200;
            ASSERT_EQ(renderer.OnCreateDevice(device), kOk);
            ASSERT_EQ(renderer.OnResetDevice(device, device.GetBackBufferDescription()), kOk);
            ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, first), kOk);
            ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, second), kOk);
            ASSERT_EQ(device.BeginScene(), kOk);
            ASSERT_EQ(batch().Begin(), kOk);
        }
        void TearDown() override
        {
            renderer.OnLostDevice();
            renderer.OnDestroyDevice();
        }
        SpriteBatch& batch() { return renderer.batch; }
        // All three corners are the same point, so the triangle covers no area: the tests look at
        // vertices and draws, not pixels. The colour and the saturation of 0.5 given here are
        // replaced by the batch's own, so a test that wants another colour sets the control colour
        // or a tint.
        void Triangle(std::uint32_t colour = 0x12345678)
        {
            SpriteVertex v{10, 20, 0, 0, 0, colour, 0.5f};
            batch().AddTriangle(v, v, v);
        }

        // Members are destroyed in reverse order: the textures go first, then the renderer, and
        // last the device they were used with.
        RecordingDevice device;
        Renderer2D renderer;
        std::shared_ptr<Platform::Texture> first, second;
    };
}

TEST_F(SpriteBatchTest, ResetScalesFromTheReferenceResolution)
{
    // A scale of 0.5 on both axes means a back buffer of 800 by 600 against the reference of 1600
    // by 1200.
    EXPECT_FLOAT_EQ(renderer.scaleX, 0.5f);
    EXPECT_FLOAT_EQ(renderer.scaleY, 0.5f);
    // A second renderer, whose settings flag is left at its default, shows that both calls turn
    // the device down in that state.
    Renderer2D fresh;
    EXPECT_EQ(fresh.OnCreateDevice(device), Platform::kFail) << "no device objects before the UI settings are read";
    EXPECT_EQ(fresh.OnResetDevice(device, device.GetBackBufferDescription()), Platform::kFail);
}

TEST_F(SpriteBatchTest, TextureChangesSplitDrawsAndSameTextureSharesOne)
{
    batch().SetTexture(first);
    Triangle();
    Triangle();
    batch().SetTexture(first);
    Triangle();
    EXPECT_EQ(batch().PendingDraws(), 1u) << "same texture: one run";
    batch().SetTexture(second);
    Triangle();
    EXPECT_EQ(batch().PendingDraws(), 2u);
    EXPECT_TRUE(device.draws.empty()) << "the frame's draws wait for its end";
    batch().End();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].start, 0u);
    EXPECT_EQ(device.draws[0].primitives, 3u);
    EXPECT_EQ(device.draws[0].texture, first.get());
    // Three triangles take places 0 to 8, so the second run starts at 9. Its own three vertices
    // end at 11, which is why the next frame's draw starts at 12.
    EXPECT_EQ(device.draws[1].start, 9u) << "after the run before it";
    EXPECT_EQ(device.draws[1].texture, second.get());
    EXPECT_EQ(device.draws[1].srcBlend, Platform::kBlendOne);
    EXPECT_EQ(device.draws[1].destBlend, Platform::kBlendInvSrcAlpha);
    EXPECT_FALSE(batch().IsDrawing());

    // A second frame's draws follow the first's in the buffer.
    ASSERT_EQ(batch().Begin(), kOk);
    Triangle();
    batch().End();
    EXPECT_EQ(device.draws.back().start, 12u);
}

TEST_F(SpriteBatchTest, ATextureLetGoBeforeItsDrawIsHeldUntilTheFrameDrawsIt)
{
    std::shared_ptr<Platform::Texture> gone;
    ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, gone), kOk);
    // Kept only for comparison with the recorded pointer. The texture is gone by then, so this
    // must not be dereferenced. The weak pointer watches the lifetime without extending it.
    const Platform::BaseTexture* address = gone.get();
    const std::weak_ptr<Platform::Texture> watch = gone;
    batch().SetTexture(gone);
    Triangle();
    batch().SetTexture(second);
    // Let go only after the batch has moved on to the second texture, so neither the test nor the
    // batch's current texture holds this one. What keeps it alive has to be the waiting run.
    gone.reset();
    Triangle();
    EXPECT_FALSE(watch.expired()) << "its triangle waits for the frame's end";
    batch().End();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].texture, address);
    EXPECT_TRUE(watch.expired()) << "held no longer than its draws wait";
}

TEST_F(SpriteBatchTest, FullBufferFlushesAndTheNextLockDiscards)
{
    batch().SetTexture(first);
    // 1000 triangles of 3 vertices make exactly 3000, so the flush comes on adding the last one
    // and not on the one after it. The next triangle then starts again at place 0.
    for (int i = 0; i < 1000; ++i)
        Triangle();
    ASSERT_EQ(device.draws.size(), 1u) << "the 3000th vertex flushes";
    EXPECT_EQ(device.draws[0].primitives, 1000u);
    EXPECT_EQ(batch().VertexCount(), 0u);
    EXPECT_EQ(batch().PendingDraws(), 0u);
    EXPECT_TRUE(batch().IsDrawing()) << "the frame goes on";
    Triangle();
    batch().End();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[1].start, 0u);
    EXPECT_EQ(device.draws[1].primitives, 1u);

    // The blend mode is read at each flush.
    ASSERT_EQ(batch().Begin(), kOk);
    // The additive mode is in force while the triangle is added and flushed, and is put back only
    // afterwards, so the recorded draw must have a destination factor of one.
    batch().SetBlendMode(1);
    Triangle();
    batch().Flush();
    batch().SetBlendMode(0);
    EXPECT_EQ(device.draws.back().destBlend, Platform::kBlendOne);
}

// Texture changes, blending changes and a full buffer flush in the middle of a frame: the transform
// is written once, at the frame's start, and each draw still blends as its run asks.
TEST_F(SpriteBatchTest, FlushesWithinAFrameKeepTheTransformAndBlendAsTheirRunAsks)
{
    batch().SetTexture(first);
    Triangle();
    batch().SetTexture(second);
    Triangle();
    batch().Flush();
    batch().SetBlendMode(1);
    Triangle();
    batch().Flush();
    batch().SetBlendMode(0);
    // The limit of 3000 counts the vertices waiting since the last flush. The three triangles
    // already drawn do not shorten this run, so the loop gives one draw of 1000 and the triangle
    // after it starts another.
    for (int i = 0; i < 1000; ++i)
        Triangle();
    Triangle();
    batch().End();
    struct Expected
    {
        std::uint32_t primitives, destBlend;
    };
    // In order: the first texture, the second texture, the additive triangle, the full buffer, and
    // the triangle left over for End.
    const Expected expected[] = {{1, Platform::kBlendInvSrcAlpha}, {1, Platform::kBlendInvSrcAlpha}, {1, Platform::kBlendOne},
                                 {1000, Platform::kBlendInvSrcAlpha}, {1, Platform::kBlendInvSrcAlpha}};
    ASSERT_EQ(device.draws.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(device.draws[i].primitives, expected[i].primitives);
        EXPECT_EQ(device.draws[i].srcBlend, Platform::kBlendOne);
        EXPECT_EQ(device.draws[i].destBlend, expected[i].destBlend);
        EXPECT_TRUE(device.draws[i].shaders);
        EXPECT_EQ(device.draws[i].constantsWritten, i == 0) << "the transform is set by Begin alone";
    }

    // A new frame (or a caller that drew past the batch and begins again) sets it anew.
    ASSERT_EQ(batch().Begin(), kOk);
    Triangle();
    batch().End();
    EXPECT_TRUE(device.draws.back().constantsWritten);
}

TEST_F(SpriteBatchTest, LinesWaitInOrderAndImmediatePathsAndScissorChangesFlushFirst)
{
    batch().SetTexture(first);
    Triangle();
    batch().DrawLine(0, 0, 10, 10, 0);
    EXPECT_TRUE(device.draws.empty()) << "a line of colour 0 draws nothing and flushes nothing";
    // Value-initialised, so each point has colour 0, as does the colour passed to the call.
    const PolygonPoint none[3] = {};
    batch().DrawPolygon(none, 3, 0);
    EXPECT_TRUE(device.draws.empty());

    batch().DrawLine(0, 0, 10, 10, 0xFFFFFFFF);
    EXPECT_TRUE(device.draws.empty()) << "a line waits with the frame's draws";
    // Sends both in the order given: the triangle through the shaders, then the line as a quad of
    // two triangles, six vertices, without shaders.
    batch().Flush();
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_TRUE(device.draws[0].shaders) << "the pending triangle is drawn before the line";
    EXPECT_EQ(device.draws[0].primitives, 1u);
    EXPECT_EQ(device.draws[1].kind, Platform::DrawCommand::Kind::DrawUser);
    EXPECT_EQ(device.draws[1].userColours, std::vector<std::uint32_t>(6, 0xFFFFFFFFu)) << "the line's quad";
    EXPECT_FALSE(device.draws[1].shaders);

    const std::size_t before = device.draws.size();
    Triangle();
    // Triangles already waiting belong to the clip in force when they were added, so the push and
    // the pop each send them before changing it. That accounts for one more draw at each of the
    // two checks.
    batch().PushScissor({0, 0, 100, 100});
    ASSERT_EQ(device.draws.size(), before + 1);
    Triangle();
    batch().PopScissor();
    ASSERT_EQ(device.draws.size(), before + 2);
    EXPECT_TRUE(device.draws.back().scissorTest) << "drawn inside the clip";
    Triangle();
    const PolygonPoint square[4] = {{0, 0, 0xFFFF0000}, {10, 0, 0xFFFF0000}, {0, 10, 0xFFFF0000}, {10, 10, 0xFFFF0000}};
    batch().DrawPolygon(square, 4, 0xFFFFFFFF);
    // The 9 returned are the vertices sent: 3 for the triangle and 6 for the square, whose four
    // points form a strip of two triangles.
    EXPECT_EQ(batch().Flush(), 9u);
    ASSERT_EQ(device.draws.size(), before + 4) << "the triangle, blended otherwise, is drawn before the fill";
    EXPECT_FALSE(device.draws[before + 2].scissorTest) << "popped to empty: the test is off";
    EXPECT_EQ(device.draws[before + 3].primitives, 2u);
    EXPECT_TRUE(device.draws[before + 3].shaders);
    ASSERT_EQ(device.draws[before + 3].fills.size(), 1u);
    EXPECT_EQ(device.draws[before + 3].fills[0].colours[0], Colour::FromArgb(0xFFFF0000u));
}

TEST_F(SpriteBatchTest, PolygonRestoresTheStatesItChanged)
{
    batch().SetTexture(first);
    Triangle();
    batch().Flush();
    device.SetTextureStageState(0, Platform::kTssColourOp, Platform::kTopModulate);
    device.SetRenderState(Platform::kRsBlendOp, Platform::kBlendOpMax);
    const auto declaration = device.State().declaration;
    // A copy, because the device's state goes on changing and the comparison needs the values from
    // before the call.
    const Platform::DeviceState before = device.State();
    const PolygonPoint triangle[3] = {{0, 0, 0xFFFFFFFF}, {10, 0, 0xFFFFFFFF}, {0, 10, 0xFFFFFFFF}};
    batch().DrawPolygon(triangle, 3, 0xFFFFFFFF);
    const Platform::DeviceState& after = device.State();
    for (std::uint32_t state : {Platform::kRsZEnable, Platform::kRsAlphaBlendEnable, Platform::kRsBlendOp, Platform::kRsSrcBlend, Platform::kRsDestBlend})
        EXPECT_EQ(after.renderStates[state], before.renderStates[state]) << "render state " << state;
    EXPECT_EQ(after.stageStates[0][Platform::kTssColourOp], Platform::kTopModulate);
    EXPECT_EQ(after.stageStates[0][Platform::kTssAlphaOp], before.stageStates[0][Platform::kTssAlphaOp]);
    EXPECT_EQ(after.declaration, declaration);
    EXPECT_EQ(after.vertexShader, before.vertexShader);
    EXPECT_EQ(after.pixelShader, before.pixelShader);
}

TEST_F(SpriteBatchTest, ScissorStackRoundsPushesAndTruncatesPops)
{
    // Each edge has 0.5 added and is cut to a whole number: 10.4 becomes 10.9 and so 10, 10.5
    // becomes 11, 100.6 becomes 101.1 and so 101, and 90.49 becomes 90.99 and so 90. The rectangle
    // returned keeps its fractions.
    const FloatRect outer = batch().PushScissor({10.4f, 10.5f, 100.6f, 90.49f});
    EXPECT_EQ(outer, (FloatRect{10.4f, 10.5f, 100.6f, 90.49f}));
    EXPECT_EQ(device.State().scissor, (Platform::Rect{10, 11, 101, 90})) << "push: truncate(edge + 0.5)";
    EXPECT_EQ(device.State().renderStates[Platform::kRsScissorTestEnable], 1u);

    // The cut uses the parent's unrounded edges: left 50 and bottom 50.7 come from the new clip,
    // top 10.5 and right 100.6 from the parent. Rounding follows, giving 50, 11, 101 and 51.
    const FloatRect inner = batch().PushScissor({50.0f, 0.0f, 200.0f, 50.7f});
    EXPECT_EQ(inner, (FloatRect{50.0f, 10.5f, 100.6f, 50.7f})) << "cut by the parent";
    EXPECT_EQ(device.State().scissor, (Platform::Rect{50, 11, 101, 51}));

    const FloatRect outside = batch().PushScissor({300.0f, 300.0f, 400.0f, 400.0f});
    EXPECT_EQ(outside, FloatRect{}) << "a nested clip outside its parent is empty";
    EXPECT_EQ(device.State().scissor, (Platform::Rect{0, 0, 0, 0}));
    batch().PopScissor();
    // Coming back to a clip does not give the pixels it had when pushed. Its top of 10.5 is now 10
    // where it was 11, its right of 100.6 is 100 where it was 101, and its bottom of 50.7 is 50
    // where it was 51.
    EXPECT_EQ(device.State().scissor, (Platform::Rect{50, 10, 100, 50})) << "pop: edges truncated, no + 0.5";
    batch().PopScissor();
    EXPECT_EQ(device.State().scissor, (Platform::Rect{10, 10, 100, 90}));
    batch().PopScissor();
    EXPECT_EQ(device.State().renderStates[Platform::kRsScissorTestEnable], 0u);
    batch().PopScissor();  // more pops than pushes: nothing to pop, no fault
    EXPECT_EQ(batch().ScissorDepth(), 0u);

    // Edges that touch count as overlapping; one that starts at the parent's right does not.
    batch().PushScissor({0, 0, 10, 10});
    EXPECT_EQ(batch().PushScissor({10, 0, 20, 10}), FloatRect{});
    EXPECT_EQ(batch().PushScissor({-5, -5, 0, 0}), (FloatRect{0, 0, 0, 0}));
    // A clip that comes out empty still takes a level on the stack and needs its own pop. These
    // two pops remove the last two pushes and leave the clip from 0 to 10, which cuts the final
    // one from 30 to 10.
    batch().PopScissor();
    batch().PopScissor();
    EXPECT_EQ(batch().PushScissor({5, 5, 30, 30}), (FloatRect{5, 5, 10, 10}));
}

TEST(Colour, Arithmetic)
{
    struct Case
    {
        const char* name;
        std::uint32_t (*function)(std::uint32_t);
        std::uint32_t in, out;
    };
    // The linear figures agree with 255 x (c / 255) ^ 2.2 cut to a whole number: 128 gives 55.98
    // and 64 gives 12.18. The sRGB curve would give 13 for 64, so that row tells the two apart. In
    // the premultiplied grey, 100 x 128 / 255 is 50.2, hence 0x32.
    const Case cases[] = {
        {"linear: 0 and 255 stay", Colour::FromArgb, 0x80FF0000u, 0x80FF0000u},
        {"linear: 128 -> 55, alpha kept", Colour::FromArgb, 0x12808080u, 0x12373737u},
        {"linear: 64 -> 12", Colour::FromArgb, 0xFF404040u, 0xFF0C0C0Cu},
        {"premultiply by alpha 128", PremultiplyColour, 0x80FFFFFFu, 0x80808080u},
        {"premultiply rounds channels, truncates alpha", PremultiplyColour, 0x80646464u, 0x80323232u},
        {"premultiply opaque keeps", PremultiplyColour, 0xFF336699u, 0xFF336699u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.function(c.in), c.out) << c.name;
    EXPECT_EQ(MultiplyColours(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFFu);
    // Channels multiply as fractions of 255. Alpha, 255 by 128, and red, 128 by 255, both give
    // 128, while green and blue are multiplied by 0.
    EXPECT_EQ(MultiplyColours(0xFF808080u, 0x80FF0000u), 0x80800000u);
    EXPECT_EQ(SaturateColour(0xFFFF0000u, 0.0f), 0xFF4C4C4Cu) << "grey = 0.30 of red";
    EXPECT_EQ(SaturateColour(0x7F00FF00u, 0.0f), 0x7F969696u) << "0.59 of green, alpha kept";
    // The mask keeps red and blue alone. Red 2.0 gives 510, which modulo 256 is 254, and blue 0.5
    // gives 127.5, cut to 127. Alpha and the negative green are left out of the comparison.
    EXPECT_EQ(PackColourARGB(1.0f, 2.0f, -0.5f, 0.5f) & 0x00FF00FFu, (254u << 16) | 127u) << "truncate, then modulo 256";
}

TEST_F(SpriteBatchTest, ShaderPathColourPremultipliesThenGoesLinear)
{
    // Three triangles under three settings, starting at vertices 0, 3 and 6. They stay in one draw
    // because each vertex carries its own colour and saturation, so changing those does not end a
    // run.
    Triangle(0x11223344);
    batch().SetControlColour(0x80FFFFFF);
    Triangle(0x11223344);
    batch().SetControlColour(0xFFFFFFFF);
    batch().PushTint(0xFF808080);
    batch().PushSaturation(0.0f);
    Triangle();
    // Popped before End, yet the third triangle still shows both: its colour and saturation are
    // settled when it is added, not when it is drawn.
    batch().PopSaturation();
    batch().PopTint();
    batch().End();
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& v = device.draws[0].vertices;
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu) << "white tint and control: white, whatever the caller passed";
    EXPECT_EQ(v[0].saturation, 1.0f);
    // 128/255 premultiplied: 128 per channel, then linear 55.
    EXPECT_EQ(v[3].colour, 0x80373737u);
    EXPECT_EQ(v[6].colour, 0xFF373737u) << "tint 128 grey, opaque";
    EXPECT_EQ(v[6].saturation, 0.0f) << "saturation goes to the shader";
}

TEST_F(SpriteBatchTest, ImmediatePathColourHasNoLinearConversion)
{
    EXPECT_EQ(batch().ImmediatePathColour(0xFF808080u), 0xFF808080u);
    batch().SetControlColour(0x80FFFFFF);
    // The channels stay at 128 and only alpha falls, from 255 to 128. Premultiplying would have
    // brought them to 0x40, and going linear to 0x37.
    EXPECT_EQ(batch().ImmediatePathColour(0xFF808080u), 0x80808080u) << "not premultiplied, not linear";
    batch().SetControlColour(0xFFFFFFFF);
    batch().PushSaturation(0.0f);
    // Here the saturation is worked into the colour itself, whereas the shader path passes it on
    // in the vertex. 0.11 x 255 is 28.05, hence 0x1C in each channel.
    EXPECT_EQ(batch().ImmediatePathColour(0xFF0000FFu), 0xFF1C1C1Cu) << "grey with 0.11 of blue";
    batch().PopSaturation();
}

TEST_F(SpriteBatchTest, TextGoesThroughTheBatchWithTheImmediateColour)
{
    ASSERT_TRUE(AddTestFonts());
    std::unique_ptr<Platform::TextFont> font;
    ASSERT_EQ(Platform::TextFont::Create(&device, 20, 400, false, L"DejaVu Sans", font), kOk);
    batch().SetTexture(first);
    Triangle();
    batch().SetControlColour(0x80FFFFFF);
    // The vertices should carry 0xFF808080 times the control colour 0x80FFFFFF, which is
    // 0x80808080. The height returned is that of one line in a font of size 20.
    const std::int32_t height = batch().DrawFontText(font.get(), L"Hi", {10, 10, 200, 40}, 0, 0xFF808080);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(batch().PendingDraws(), 2u) << "the triangle's run ended before the text; the text's is open";
    Triangle();
    batch().End();
    ASSERT_EQ(device.draws.size(), 3u) << "the triangle, the text, the triangle after it";
    const RecordedDraw& text = device.draws[1];
    EXPECT_NE(text.texture, first.get()) << "drawn from the glyph atlas";
    EXPECT_EQ(text.primitives, 4u) << "two glyphs, two triangles each";
    EXPECT_EQ(text.srcBlend, Platform::kBlendSrcAlpha) << "straight alpha, as a sprite draws text";
    for (const SpriteVertex& v : text.vertices)
    {
        EXPECT_EQ(v.colour, 0x80808080u) << "neither premultiplied nor linear";
        EXPECT_GE(v.x, 10.0f);
        EXPECT_GE(v.y, 10.0f);
    }
    EXPECT_EQ(device.draws.back().texture, first.get()) << "the batch's texture is back after the text";
    EXPECT_EQ(device.draws.back().srcBlend, Platform::kBlendOne);

    // Clipped to the rectangle: a rectangle 5 pixels high cuts every glyph.
    ASSERT_EQ(batch().Begin(), kOk);
    batch().DrawFontText(font.get(), L"Hi", {10, 10, 200, 15}, 0, 0xFFFFFFFF);
    batch().End();
    for (const SpriteVertex& v : device.draws.back().vertices)
        EXPECT_LE(v.y, 15.0f);
}

// Draws break only where the texture or the blending changes: texts of one atlas after one another
// are one draw, each glyph with its own text's colour; a text keeps its straight-alpha blending
// when it is drawn after its group has ended, and triangles pending when a text group begins are
// drawn with the group's blending, as they always were.
TEST_F(SpriteBatchTest, TextsOfOneAtlasShareADrawAndKeepTheirBlending)
{
    ASSERT_TRUE(AddTestFonts());
    std::unique_ptr<Platform::TextFont> font;
    ASSERT_EQ(Platform::TextFont::Create(&device, 20, 400, false, L"DejaVu Sans", font), kOk);
    // A glyph new to the atlas makes its texture again: the glyphs are there from a frame before.
    batch().DrawFontText(font.get(), L"HiYo", {10, 10, 200, 40}, 0, 0xFFFFFFFF);
    batch().End();
    ASSERT_EQ(batch().Begin(), kOk);
    // Drops the draw of the frame that filled the atlas, so that the indexes below start with the
    // new frame's first text.
    device.draws.clear();
    batch().DrawFontText(font.get(), L"Hi", {10, 10, 200, 40}, 0, 0xFFFF0000);
    batch().DrawFontText(font.get(), L"Yo", {10, 50, 200, 80}, 0, 0xFF00FF00);
    // Glyph quads of the same atlas inside a text group (as outlines are drawn) join them too.
    batch().BeginTextGroup();
    batch().DrawGlyphQuads(std::shared_ptr<Platform::Texture>(font->AtlasPage(0)), std::vector<Platform::GlyphQuad>(1), 0xFF0000FF);
    batch().EndTextGroup();
    EXPECT_TRUE(device.draws.empty()) << "nothing has broken the run yet";
    batch().SetTexture(first);
    Triangle();
    EXPECT_EQ(batch().PendingDraws(), 2u) << "the triangle's texture ends the text's run";
    batch().BeginTextGroup();
    batch().DrawFontText(font.get(), L"Hi", {10, 10, 200, 40}, 0, 0xFFFFFFFF);
    batch().EndTextGroup();
    batch().End();
    ASSERT_EQ(device.draws.size(), 3u);
    const RecordedDraw& texts = device.draws[0];
    EXPECT_EQ(texts.primitives, 10u) << "four glyphs and one quad, two triangles each";
    EXPECT_EQ(texts.srcBlend, Platform::kBlendSrcAlpha) << "drawn outside the text, blended as text";
    EXPECT_EQ(texts.texture, font->AtlasPage(0).get());
    ASSERT_EQ(texts.vertices.size(), 30u);
    // Two glyphs are 12 vertices, so the red text has places 0 to 11, the green 12 to 23 and the
    // blue quad 24 to 29. One place from each shows that sharing a draw has not mixed their
    // colours.
    EXPECT_EQ(texts.vertices[0].colour, 0xFFFF0000u);
    EXPECT_EQ(texts.vertices[12].colour, 0xFF00FF00u);
    EXPECT_EQ(texts.vertices[29].colour, 0xFF0000FFu);
    EXPECT_EQ(device.draws[1].texture, first.get());
    EXPECT_EQ(device.draws[1].srcBlend, Platform::kBlendSrcAlpha) << "pending when the group's text began";
    EXPECT_EQ(device.draws[2].srcBlend, Platform::kBlendSrcAlpha);

    // Additive glyphs do not join glyphs blended over what is below.
    ASSERT_EQ(batch().Begin(), kOk);
    device.draws.clear();
    batch().DrawFontText(font.get(), L"Hi", {10, 10, 200, 40}, 0, 0xFFFFFFFF);
    // Text, font and rectangle are the same as in the call before, so the blend mode alone must
    // account for the second draw.
    batch().SetBlendMode(1);
    batch().DrawFontText(font.get(), L"Hi", {10, 10, 200, 40}, 0, 0xFFFFFFFF);
    batch().End();
    batch().SetBlendMode(0);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].destBlend, Platform::kBlendInvSrcAlpha);
    EXPECT_EQ(device.draws[1].destBlend, Platform::kBlendOne);
}

TEST_F(SpriteBatchTest, FillsJoinTheRunOfTheirBlendingWhateverItsTexture)
{
    ASSERT_TRUE(AddTestFonts());
    std::unique_ptr<Platform::TextFont> font;
    ASSERT_EQ(Platform::TextFont::Create(&device, 20, 400, false, L"DejaVu Sans", font), kOk);
    // Puts the glyphs in the atlas in a frame of its own, so that the texts below do not have its
    // texture made again in the middle of the run being checked.
    batch().DrawFontText(font.get(), L"Hi", {10, 10, 200, 40}, 0, 0xFFFFFFFF);
    batch().End();
    ASSERT_EQ(batch().Begin(), kOk);
    device.draws.clear();
    // A strip in the order bottom left, top left, bottom right, top right. Its two triangles
    // become 6 vertices in the batch.
    const PolygonPoint square[4] = {{0, 10, 0x80FF0000}, {0, 0, 0x80FF0000}, {10, 10, 0x80FF0000}, {10, 0, 0x80FF0000}};

    // A fill first takes the texture of the glyphs after it; one between glyphs stays in their run.
    batch().DrawPolygon(square, 4, 0xFFFFFFFF);
    batch().DrawFontText(font.get(), L"Hi", {10, 10, 200, 40}, 0, 0xFFFFFFFF);
    batch().DrawPolygon(square, 4, 0xFFFFFFFF);
    batch().DrawFontText(font.get(), L"Hi", {10, 10, 200, 40}, 0, 0xFFFFFFFF);
    batch().Flush();
    ASSERT_EQ(device.draws.size(), 1u);
    const RecordedDraw& run = device.draws[0];
    EXPECT_EQ(run.texture, font->AtlasPage(0).get());
    EXPECT_EQ(run.srcBlend, Platform::kBlendSrcAlpha) << "straight colour, as the immediate path drew it";
    EXPECT_EQ(run.destBlend, Platform::kBlendInvSrcAlpha);
    ASSERT_EQ(run.vertices.size(), 2u * 6u + 2u * 2u * 6u) << "two fills and two texts of two glyphs";
    ASSERT_EQ(run.fills.size(), 2u);
    EXPECT_EQ(run.fills[0].points.size(), 4u);
    EXPECT_EQ(run.fills[0].colours[0], Colour::FromArgb(0x80FF0000u)) << "in linear light, alpha kept";
    // This value in each vertex tells which ones do without the texture, and so lets a fill share
    // a draw with glyphs. The first 6 vertices are the fill's and the text starts at 6.
    EXPECT_EQ(run.vertices[0].untextured, 1.0f);
    EXPECT_EQ(run.vertices[6].untextured, 0.0f) << "the glyphs read their texture";
    EXPECT_EQ(run.vertices[6].colour, 0xFFFFFFFFu);

    // Sprites (premultiplied) and additive text are blended otherwise: a fill breaks their run.
    device.draws.clear();
    // The three items need three blendings: premultiplied for the triangle, straight alpha for the
    // fill, and additive for the text. None can join another, so three draws are expected.
    batch().SetTexture(first);
    Triangle();
    batch().DrawPolygon(square, 4, 0xFFFFFFFF);
    batch().SetBlendMode(1);
    batch().DrawFontText(font.get(), L"Hi", {10, 10, 200, 40}, 0, 0xFFFFFFFF);
    batch().SetBlendMode(0);
    batch().Flush();
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(device.draws[1].fills.size(), 1u);
    EXPECT_EQ(device.draws[2].destBlend, Platform::kBlendOne);

    // A strip of many points wraps the vertex buffer whole triangles at a time.
    device.draws.clear();
    // A zigzag of kMaxPolygonPoints points: i / 2 moves x on at every second point, and i % 2
    // swings y between 0 and 10.
    std::vector<PolygonPoint> strip(SpriteBatch::kMaxPolygonPoints);
    for (std::size_t i = 0; i < strip.size(); ++i)
        strip[i] = {float(i / 2), float(i % 2) * 10.0f, 0xFFFFFFFFu};
    for (int i = 0; i < 3; ++i)
        batch().DrawPolygon(strip.data(), std::uint32_t(strip.size()), 0xFFFFFFFF);
    batch().Flush();
    std::size_t vertices = 0;
    for (const RecordedDraw& draw : device.draws)
    {
        EXPECT_EQ(draw.vertices.size() % 3, 0u);
        vertices += draw.vertices.size();
    }
    // A strip of n points makes n - 2 triangles, stored as 3 vertices each, and three strips were
    // drawn. The total checks that wrapping loses no triangle, and the remainder of 0 above that
    // none is split between two draws.
    EXPECT_EQ(vertices, 3u * 3u * (SpriteBatch::kMaxPolygonPoints - 2));

    // Outside Begin and End a fill is drawn at once, on the immediate path.
    batch().End();
    device.draws.clear();
    batch().DrawPolygon(square, 4, 0xFFFFFFFF);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].kind, Platform::DrawCommand::Kind::DrawUser);
    EXPECT_EQ(device.draws[0].type, Platform::PrimitiveType::TriangleStrip);
    EXPECT_FALSE(device.draws[0].shaders);
    ASSERT_EQ(batch().Begin(), kOk);
}

// A fan's triangles in one call are the triangles three-point polygons give, under a tint and a
// saturation, with the colour changing between them, kept and replayed, and outside a frame.
TEST_F(SpriteBatchTest, FilledTrianglesDrawWhatAPolygonOfEachThreeDraws)
{
    // Three triangles about (5, 5). The colour changes at the third point of the second one, so
    // that triangle mixes two colours, which would show up a converted colour wrongly carried over
    // from the point before.
    const PolygonPoint fan[9] = {{5, 5, 0x80000000u}, {0, 0, 0x80000000u}, {10, 0, 0x80000000u},   //
                                 {5, 5, 0x80000000u}, {10, 0, 0x80000000u}, {10, 10, 0x40FF8000u}, //
                                 {5, 5, 0x40FF8000u}, {10, 10, 0x40FF8000u}, {0, 10, 0x40FF8000u}};
    // Runs each way of drawing under the same texture, tint and saturation and joins the vertices
    // of all its draws, so the comparison does not depend on how many draws there were. Ending
    // with Flush and not End keeps the frame open for the next use.
    const auto frame = [&](auto&& draw) {
        device.draws.clear();
        batch().SetTexture(first);
        batch().PushTint(0xC0FFFFFFu);
        batch().PushSaturation(0.25f);
        draw();
        batch().PopSaturation();
        batch().PopTint();
        batch().Flush();
        std::vector<SpriteVertex> vertices;
        for (const RecordedDraw& d : device.draws)
            vertices.insert(vertices.end(), d.vertices.begin(), d.vertices.end());
        return vertices;
    };
    // The vertices are compared as raw memory, so each field must match to the last bit, with no
    // tolerance for rounding.
    const auto bytes = [](const std::vector<SpriteVertex>& v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(SpriteVertex));
    };
    const std::vector<SpriteVertex> each = frame([&] {
        for (int t = 0; t < 3; ++t)
            batch().DrawPolygon(fan + 3 * t, 3, 0xFFFFFFFFu);
    });
    ASSERT_EQ(each.size(), 9u);
    EXPECT_EQ(bytes(frame([&] { batch().DrawFilledTriangles(fan, 9); })), bytes(each));
    // 11 points hold 3 whole triangles and 2 points over. The array has only 9 points, so the
    // count has to be cut to whole triangles before the points are read.
    EXPECT_EQ(bytes(frame([&] { batch().DrawFilledTriangles(fan, 11); })), bytes(each)) << "a part of a triangle is dropped";

    BatchRecording kept;
    const std::vector<SpriteVertex> recorded = frame([&] {
        // Takes off the saturation pushed by frame while recording and puts it back afterwards, so
        // that frame's own pop stays paired. The vertices then differ in saturation from those in
        // each, which is why the recording is compared with its replay instead.
        batch().PopSaturation();
        batch().BeginRecording(kept);
        batch().DrawFilledTriangles(fan, 9);
        batch().EndRecording();
        batch().PushSaturation(0.25f);
    });
    const std::vector<SpriteVertex> replayed = frame([&] {
        batch().PopSaturation();
        // ASSERT_TRUE returns from this lambda only, so if it fails the rest of the test still
        // runs.
        ASSERT_TRUE(batch().CanReplay(kept));
        batch().Replay(kept);
        batch().PushSaturation(0.25f);
    });
    ASSERT_EQ(recorded.size(), 9u);
    EXPECT_EQ(bytes(replayed), bytes(recorded));

    // Outside a frame each triangle is drawn at once, as a polygon of three would be.
    batch().End();
    device.draws.clear();
    // Six points are two triangles, each a draw of its own. Point 2 of the second is fan[5], at
    // (10, 10).
    batch().DrawFilledTriangles(fan, 6);
    ASSERT_EQ(device.draws.size(), 2u);
    for (const RecordedDraw& d : device.draws)
    {
        EXPECT_EQ(d.kind, Platform::DrawCommand::Kind::DrawUser);
        EXPECT_EQ(d.userColours.size(), 3u);
    }
    EXPECT_EQ(device.draws[1].userPoints[2].x, 10.0f);
    EXPECT_EQ(device.draws[1].userPoints[2].y, 10.0f);
    ASSERT_EQ(batch().Begin(), kOk);
}

// Lines in a row share one setting of the line's states, and each is still drawn in them: no
// shader, no texture, no clip; the batch's draw after them has its shaders, texture and vertices.
TEST_F(SpriteBatchTest, LinesInARowAreEachDrawnInTheLineStatesAndTheBatchResumesAfterThem)
{
    // This clip is in force throughout, so the lines' draws without a scissor test and the clipped
    // triangle after them show the state being switched off and then put back.
    batch().PushScissor({0, 0, 50, 50});
    batch().SetTexture(first);
    Triangle(0xFF00FF00u);
    for (int i = 0; i < 3; ++i)
        batch().DrawLine(0, float(i), 10, float(i), 0xFFFFFFFFu);
    batch().SetTexture(second);
    Triangle(0xFF0000FFu);
    // The pop sends all that waits: a triangle, three lines and a triangle, five draws in all. The
    // lines are therefore draws 1 to 3, at y 0 to 2.
    batch().PopScissor();
    ASSERT_EQ(device.draws.size(), 5u);
    for (int i = 1; i <= 3; ++i)
    {
        const RecordedDraw& line = device.draws[std::size_t(i)];
        EXPECT_EQ(line.kind, Platform::DrawCommand::Kind::DrawUser) << i;
        EXPECT_FALSE(line.shaders) << i;
        EXPECT_EQ(line.texture, nullptr) << i;
        EXPECT_FALSE(line.scissorTest) << i;
        ASSERT_EQ(line.userPoints.size(), 6u) << i;
        // The line is drawn as a quad around its path, so its corners may lie half a pixel off the
        // y given; 0.51 leaves room for that.
        EXPECT_NEAR(line.userPoints[0].y, float(i - 1), 0.51f) << i;
    }
    const RecordedDraw& after = device.draws[4];
    EXPECT_EQ(after.kind, Platform::DrawCommand::Kind::Draw);
    EXPECT_TRUE(after.shaders);
    EXPECT_TRUE(after.scissorTest);
    EXPECT_EQ(after.texture, second.get());
    ASSERT_EQ(after.vertices.size(), 3u);
    // The colour passed to Triangle is not expected back, since the batch writes its own.
    EXPECT_EQ(after.vertices[0].colour, batch().ShaderPathColour());
    EXPECT_EQ(after.srcBlend, Platform::kBlendOne);
}

namespace
{
    // A quad of one of the fixture's textures whose vertices carry its number in u, so that the
    // order the device receives them in can be read back.
    struct Quad
    {
        int texture;  // 0 first, 1 second
        FloatRect rect;
    };

    void AddQuad(SpriteBatch& batch, const std::shared_ptr<Platform::Texture>& texture, const FloatRect& r, float id)
    {
        batch.SetTexture(texture);
        // The corners are top left, top right, bottom left and bottom right. The two triangles
        // share the edge from c to b, and all six vertices carry the same u. The colour is left at
        // 0 because the batch fills it in.
        const SpriteVertex a{r.left, r.top, 0, id, 0}, b{r.right, r.top, 0, id, 0}, c{r.left, r.bottom, 0, id, 0}, d{r.right, r.bottom, 0, id, 0};
        batch.AddTriangle(a, c, b);
        batch.AddTriangle(c, d, b);
    }

    // The quads' numbers in the order drawn, one entry per quad.
    std::vector<int> DrawnOrder(const std::vector<RecordedDraw>& draws)
    {
        std::vector<int> order;
        // Steps of six match the six vertices AddQuad makes, so this works only for draws that
        // hold whole quads and nothing else.
        for (const RecordedDraw& draw : draws)
            for (std::size_t v = 0; v < draw.vertices.size(); v += 6)
                order.push_back(int(draw.vertices[v].u));
        return order;
    }
}

// A run joins an earlier run of its texture and blending when nothing drawn between them overlaps
// it: controls side by side that alternate a frame picture and an icon draw once per texture, and
// wherever pictures overlap they are drawn in the order given. Quads replayed from kept draws join
// exactly as the quads drawn afresh did.
TEST_F(SpriteBatchTest, RunsJoinEarlierRunsOfTheirStateOnlyPastWhatTheyDoNotOverlap)
{
    // Comparisons with NaN are false, so a plain test such as left <= right would report no
    // overlap and let a later quad move ahead. The last case requires such a quad to block the
    // move instead.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<Quad> quads;
        std::size_t draws;
        std::vector<int> order;
    };
    // In the first case quad 2, at 110 to 210, clears the icon at 18 to 82 and joins quad 0's run;
    // quad 4 does the same, and the icons gather in the second run. In the second case quad 2
    // starts at 60, over that icon, and must open a new run. In the fifth, quad 3 joins quad 1's
    // run, but quad 4 overlaps quad 1, cannot move past it to the run of 0 and 2, and opens a
    // third.
    const Case cases[] = {
        {"three controls side by side", {{0, {0, 0, 100, 96}}, {1, {18, 16, 82, 80}}, {0, {110, 0, 210, 96}}, {1, {128, 16, 192, 80}}, {0, {220, 0, 320, 96}}, {1, {238, 16, 302, 80}}},
         2, {0, 2, 4, 1, 3, 5}},
        {"the second control over the first's icon", {{0, {0, 0, 100, 96}}, {1, {18, 16, 82, 80}}, {0, {60, 0, 160, 96}}, {1, {78, 16, 142, 80}}}, 4, {0, 1, 2, 3}},
        {"a pixel apart still counts as touching", {{0, {0, 0, 10, 10}}, {1, {11, 0, 20, 10}}, {0, {21, 0, 30, 10}}}, 3, {0, 1, 2}},
        {"three pixels apart do not touch", {{0, {0, 0, 10, 10}}, {1, {13, 0, 20, 10}}, {0, {23, 0, 30, 10}}}, 2, {0, 2, 1}},
        {"joins past a draw it clears, not past one it overlaps",
         {{0, {0, 0, 10, 10}}, {1, {50, 0, 60, 10}}, {0, {100, 0, 110, 10}}, {1, {0, 0, 10, 10}}, {0, {50, 0, 60, 10}}}, 3, {0, 2, 1, 3, 4}},
        {"a corner that is no number could be anywhere", {{0, {0, 0, 10, 10}}, {1, {nan, 0, 110, 10}}, {0, {500, 500, 510, 510}}}, 3, {0, 1, 2}},
    };
    const std::shared_ptr<Platform::Texture> textures[2] = {first, second};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each quad is one control's kept draw: recorded as drawn in the first frame, replayed in
        // the second.
        const auto kept = std::make_unique<BatchRecording[]>(c.quads.size());
        // Drawing comes first because it fills the recordings that the second pass replays. Both
        // passes are held to the same number of draws and the same order.
        for (const bool replay : {false, true})
        {
            SCOPED_TRACE(replay ? "replayed" : "drawn");
            device.draws.clear();
            ASSERT_EQ(batch().Begin(), kOk);
            batch().SetTexture(first);
            for (std::size_t i = 0; i < c.quads.size(); ++i)
                if (replay)
                {
                    ASSERT_TRUE(batch().CanReplay(kept[i]));
                    batch().Replay(kept[i]);
                }
                else
                {
                    batch().BeginRecording(kept[i]);
                    AddQuad(batch(), textures[c.quads[i].texture], c.quads[i].rect, float(i));
                    batch().EndRecording();
                }
            batch().End();
            EXPECT_EQ(device.draws.size(), c.draws);
            EXPECT_EQ(DrawnOrder(device.draws), c.order);
        }
    }
}

// Random quads of two textures and both blendings, and lines: every quad and line is drawn once,
// each draw holds one state, and any two whose pixels may meet are drawn in the order given.
TEST_F(SpriteBatchTest, JoinedRunsKeepTheOrderOfEveryOverlappingPair)
{
    const std::shared_ptr<Platform::Texture> textures[2] = {first, second};
    std::uint32_t seed = 12345;
    // A fixed seed gives the same sequence in each run, so a failure can be repeated. The unsigned
    // arithmetic wraps modulo 2^32, and the lowest 8 bits are dropped because the low bits of such
    // a generator repeat after short periods. Results lie from 0 to range - 1.
    const auto next = [&seed](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    std::size_t quads = 0, draws = 0;
    for (int frame = 0; frame < 20; ++frame)
    {
        SCOPED_TRACE(frame);
        device.draws.clear();
        ASSERT_EQ(batch().Begin(), kOk);
        std::vector<FloatRect> rects;
        std::vector<std::pair<const Platform::BaseTexture*, std::uint32_t>> states;
        // Each line's object, by its colour's alpha less one.
        std::vector<int> lines;
        const int count = 20 + int(next(200));
        for (int i = 0; i < count; ++i)
        {
            const float x = float(next(300)), y = float(next(300));
            // Sides run from 1 to 40 and corners from 0 to 299, to give a frame of 20 to 219
            // objects a mixture of overlapping and separate pairs.
            const FloatRect r{x, y, x + 1.0f + float(next(40)), y + 1.0f + float(next(40))};
            if (next(10) == 0)
            {
                // Its pixels lie within half a pixel of the segment: its box a pixel wider counts.
                batch().DrawLine(r.left, r.top, r.right, r.bottom, std::uint32_t(lines.size() + 1) << 24 | 0xFFFFFFu);
                lines.push_back(i);
                rects.push_back({r.left - 1.0f, r.top - 1.0f, r.right + 1.0f, r.bottom + 1.0f});
                // A placeholder that keeps rects and states indexed by object number. It is not
                // compared, because the loop over the draws handles lines before it reaches that
                // check.
                states.push_back({nullptr, 0});
                continue;
            }
            const int texture = int(next(2)), blend = int(next(8) == 0);
            // Additive drawing as the HUD does it, nothing drawn before or after.
            if (blend == 1)
                batch().SetBlendMode(1);
            AddQuad(batch(), textures[texture], r, float(i));
            if (blend == 1)
                batch().SetBlendMode(0);
            rects.push_back(r);
            states.push_back({textures[texture].get(), blend == 1 ? Platform::kBlendOne : Platform::kBlendInvSrcAlpha});
        }
        batch().End();

        // Indexed by object number: -1 means not yet drawn, otherwise the object's place in the
        // sequence, counted across all the frame's draws. Setting it from -1 just once is what
        // catches an object drawn twice.
        std::vector<int> position(std::size_t(count), -1);
        int drawn = 0;
        for (const RecordedDraw& draw : device.draws)
        {
            if (draw.kind == Platform::DrawCommand::Kind::DrawUser)
            {
                ASSERT_FALSE(draw.userColours.empty());
                const std::size_t line = (draw.userColours[0] >> 24) - 1;
                ASSERT_LT(line, lines.size());
                const int id = lines[line];
                ASSERT_EQ(position[std::size_t(id)], -1) << "line " << id << " drawn twice";
                position[std::size_t(id)] = drawn++;
                continue;
            }
            for (std::size_t v = 0; v < draw.vertices.size(); v += 6)
            {
                const int id = int(draw.vertices[v].u);
                ASSERT_TRUE(id >= 0 && id < count);
                ASSERT_EQ(position[std::size_t(id)], -1) << "quad " << id << " drawn twice";
                position[std::size_t(id)] = drawn++;
                EXPECT_EQ(states[std::size_t(id)], std::make_pair(draw.texture, draw.destBlend)) << "quad " << id << " drawn in another state";
            }
        }
        // Each number seen was in range and not seen before, so a total equal to count means that
        // none is missing and that no position compared below is still -1.
        ASSERT_EQ(drawn, count);
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j)
            {
                const FloatRect& a = rects[std::size_t(i)];
                const FloatRect& b = rects[std::size_t(j)];
                // The comparisons include equality, so boxes that merely share an edge must keep
                // their order too. For lines the box is the one widened by a pixel above.
                if (a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom)
                {
                    EXPECT_LT(position[std::size_t(i)], position[std::size_t(j)]) << "quads " << i << " and " << j << " overlap";
                }
            }
        quads += std::size_t(count);
        draws += device.draws.size();
    }
    // Summed over all 20 frames. Without this check a batch that sent each object as a draw of its
    // own would satisfy everything above.
    EXPECT_LT(draws, quads) << "runs joined";
}
