// The sprite and line objects on the null device: what reaches the backend (quads, textures, order)
// and the states a batch sets and gives back.

#include "platform/device/line.h"
#include "platform/device/null_device.h"
#include "platform/device/sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Platform;

namespace
{
    // A null device that keeps the vertices and the texture of every immediate draw.
    class CapturingDevice : public NullDevice
    {
    public:
        using NullDevice::NullDevice;

        // Has to match the bytes of an XYZRHW, diffuse, one texture coordinate vertex, because
        // BackendDraw copies the user memory straight into it: 28 bytes without padding.
        struct Vertex
        {
            float x, y, z, rhw;
            std::uint32_t colour;
            float u, v;
        };
        struct Draw
        {
            std::shared_ptr<BaseTexture> texture;
            std::uint32_t fvf;
            std::vector<Vertex> vertices;  // sprite draws only
            std::uint32_t vertexCount;
            DeviceState state;             // the whole state the draw was made with
        };
        std::vector<Draw> draws;

    protected:
        // Records the draw after the null device has handled it. Everything is copied here, at the
        // moment of the draw, because Sprite::End and Line::Draw put the caller's states back
        // before a test gets to look.
        void BackendDraw(const DeviceState& state, const DirtyState& dirty, const DrawCommand& command) override
        {
            NullDevice::BackendDraw(state, dirty, command);
            Draw draw{state.textures[0], state.fvf, {}, command.vertexCount, state};
            // The stride tells whether the bytes can be read as Vertex. A draw with another stride
            // leaves vertices empty and is judged by vertexCount alone.
            if (command.kind == DrawCommand::Kind::DrawUser && command.userStride == sizeof(Vertex))
            {
                draw.vertices.resize(command.vertexCount);
                std::memcpy(draw.vertices.data(), command.userVertices, command.vertexCount * sizeof(Vertex));
            }
            draws.push_back(std::move(draw));
        }
    };

    // The texels are left unset, since these tests look only at a texture's identity and size.
    // EXPECT_EQ is used because the fatal ASSERT macros cannot stand in a function that returns a
    // value.
    std::shared_ptr<Texture> MakeTexture(GraphicsDevice& device, std::uint32_t width, std::uint32_t height)
    {
        std::shared_ptr<Texture> texture;
        EXPECT_EQ(device.CreateTexture(width, height, 1, 0, PixelFormat::A8R8G8B8, Pool::Managed, texture), kOk);
        return texture;
    }

    class SpriteTest : public testing::Test
    {
    protected:
        // The order of the members matters: the sprite and the textures are built from the device,
        // so it is declared first and destroyed last.
        CapturingDevice device{PresentParameters{256, 256, PixelFormat::X8R8G8B8, true}};
        Sprite sprite{device};
        // Width and height differ so that a mix-up of the two when u and v are computed would
        // show.
        std::shared_ptr<Texture> a = MakeTexture(device, 16, 8);
        std::shared_ptr<Texture> b = MakeTexture(device, 4, 4);
    };
}

TEST_F(SpriteTest, QuadsMapTexelsOntoPixelsThroughCentrePositionAndTransform)
{
    ASSERT_EQ(device.BeginScene(), kOk);
    ASSERT_EQ(sprite.Begin(kSpriteAlphaBlend), kOk);
    // Eight by four texels, starting away from the texture's origin, so that both the size and the
    // offset of the source count in the result.
    const Rect source{4, 2, 12, 6};
    const SpriteVector centre{2, 1, 0}, position{100, 50, 0.25f};
    ASSERT_EQ(sprite.Draw(a, &source, &centre, &position, 0x80FF0000u), kOk);
    EXPECT_EQ(device.draws.size(), 0u) << "queued until the flush";
    ASSERT_EQ(sprite.End(), kOk);
    ASSERT_EQ(device.draws.size(), 1u);
    const auto& draw = device.draws[0];
    EXPECT_EQ(draw.texture, a);
    EXPECT_EQ(draw.fvf, kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
    ASSERT_EQ(draw.vertices.size(), 6u);
    // Corners: top-left (98, 49) to bottom-right (106, 53), half a pixel up and left.
    const auto& tl = draw.vertices[0];
    // Each sprite is six vertices, two triangles; the first is its top-left corner and the last
    // its bottom-right one.
    const auto& br = draw.vertices[5];
    EXPECT_FLOAT_EQ(tl.x, 97.5f);
    EXPECT_FLOAT_EQ(tl.y, 48.5f);
    EXPECT_FLOAT_EQ(br.x, 105.5f);
    EXPECT_FLOAT_EQ(br.y, 52.5f);
    EXPECT_FLOAT_EQ(tl.z, 0.25f);
    EXPECT_FLOAT_EQ(tl.rhw, 1.0f);
    // Texture coordinates are the source edges divided by the texture's size: 4 / 16 = 0.25 and 2
    // / 8 = 0.25 here. The half pixel moves the position only, not u and v.
    EXPECT_FLOAT_EQ(tl.u, 4.0f / 16);
    EXPECT_FLOAT_EQ(tl.v, 2.0f / 8);
    EXPECT_FLOAT_EQ(br.u, 12.0f / 16);
    EXPECT_FLOAT_EQ(br.v, 6.0f / 8);
    EXPECT_EQ(tl.colour, 0x80FF0000u);

    // A transform scales and moves the placed rectangle; the whole texture when no rectangle.
    SpriteMatrix scale = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1};
    // Scales x by 2 and y by 3, then moves by (10, 20), as the translation sits in the last row.
    // It is set between two batches and holds for the next one.
    ASSERT_EQ(sprite.SetTransform(scale), kOk);
    ASSERT_EQ(sprite.Begin(0), kOk);
    ASSERT_EQ(sprite.Draw(b, nullptr, nullptr, nullptr, 0xFFFFFFFFu), kOk);
    ASSERT_EQ(sprite.End(), kOk);
    ASSERT_EQ(device.draws.size(), 2u);
    const auto& scaled = device.draws[1].vertices;
    ASSERT_EQ(scaled.size(), 6u);
    // The 4 by 4 texture goes from (0, 0)-(4, 4) to (10, 20)-(18, 32), and half a pixel comes off
    // after the transform. Taken off before it, the half pixel would be scaled too and the corner
    // would land at (9, 18.5).
    EXPECT_FLOAT_EQ(scaled[0].x, 9.5f);
    EXPECT_FLOAT_EQ(scaled[0].y, 19.5f);
    EXPECT_FLOAT_EQ(scaled[5].x, 17.5f);
    EXPECT_FLOAT_EQ(scaled[5].y, 31.5f);
    EXPECT_FLOAT_EQ(scaled[5].u, 1.0f);
    EXPECT_FLOAT_EQ(scaled[5].v, 1.0f);
    ASSERT_EQ(device.EndScene(), kOk);
}

TEST_F(SpriteTest, OneDrawPerRunOfATextureInTheOrderTheFlagsAsk)
{
    ASSERT_EQ(device.BeginScene(), kOk);
    // Draws the same four sprites under the given flags and returns the draws as text. The low
    // digit of each colour numbers its sprite in the order of the calls, so the text shows both
    // the sorting and where a new draw starts.
    const auto script = [&](std::uint32_t flags) {
        device.draws.clear();
        EXPECT_EQ(sprite.Begin(flags), kOk);
        const SpriteVector near{0, 0, 0.1f}, far{0, 0, 0.9f}, middle{0, 0, 0.5f};
        EXPECT_EQ(sprite.Draw(a, nullptr, nullptr, &far, 0xFF000001u), kOk);
        EXPECT_EQ(sprite.Draw(a, nullptr, nullptr, &middle, 0xFF000002u), kOk);
        EXPECT_EQ(sprite.Draw(b, nullptr, nullptr, &near, 0xFF000003u), kOk);
        EXPECT_EQ(sprite.Draw(a, nullptr, nullptr, &near, 0xFF000004u), kOk);
        EXPECT_EQ(sprite.End(), kOk);
        std::string order;
        for (const auto& draw : device.draws)
        {
            // One letter for the texture, then one digit for each group of six vertices: "a12 " is
            // a single draw with sprites 1 and 2.
            order += draw.texture == a ? "a" : "b";
            for (std::size_t i = 0; i < draw.vertices.size(); i += 6)
                order += char('0' + (draw.vertices[i].colour & 0xF));
            order += ' ';
        }
        return order;
    };
    // Unsorted, a change of texture ends a run, so a is drawn twice. Sorting by texture joins its
    // sprites into one draw. Sorting by depth keeps the order of the calls among equal depths: 3
    // and 4 both lie at 0.1, and b3 stays ahead of a4. With both flags depth still leads and the
    // texture only settles ties, which puts a4 before b3 and leaves a21 as a separate run.
    struct Case
    {
        std::uint32_t flags;
        const char* order;
    } cases[] = {
        {0, "a12 b3 a4 "},
        {kSpriteSortTexture, "a124 b3 "},
        {kSpriteSortDepthFrontToBack, "b3 a421 "},
        {kSpriteSortDepthBackToFront, "a12 b3 a4 "},
        {kSpriteSortTexture | kSpriteSortDepthFrontToBack, "a4 b3 a21 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(script(c.flags), c.order) << "flags " << c.flags;

    // Flush draws what is queued so far; an empty flush draws nothing.
    device.draws.clear();
    ASSERT_EQ(sprite.Begin(0), kOk);
    ASSERT_EQ(sprite.Draw(a, nullptr, nullptr, nullptr, 0xFFFFFFFFu), kOk);
    ASSERT_EQ(sprite.Flush(), kOk);
    // The second flush finds an empty queue; it succeeds and must not reach the backend.
    ASSERT_EQ(sprite.Flush(), kOk);
    // Left equals right, so the width is zero although the height is 5. Draw still returns kOk.
    const Rect empty{3, 3, 3, 8};
    ASSERT_EQ(sprite.Draw(a, &empty, nullptr, nullptr, 0xFFFFFFFFu), kOk);
    EXPECT_EQ(sprite.QueuedCount(), 0u) << "an empty rectangle queues nothing";
    ASSERT_EQ(sprite.End(), kOk);
    // The one draw comes from the first flush; neither the empty flush nor End adds another.
    EXPECT_EQ(device.draws.size(), 1u);
    ASSERT_EQ(device.EndScene(), kOk);
}

// A depth that is not a number goes to the front instead of breaking the depth sort's order.
TEST_F(SpriteTest, DepthsThatAreNotNumbersSortAsTheFront)
{
    ASSERT_EQ(device.BeginScene(), kOk);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Returns only the sprite digits, as the textures alternate and each sprite would be a draw of
    // its own anyway.
    const auto order = [&](std::uint32_t flags) {
        device.draws.clear();
        EXPECT_EQ(sprite.Begin(flags), kOk);
        const SpriteVector near{0, 0, 0.25f}, notANumber{0, 0, nan}, far{0, 0, 0.75f};
        EXPECT_EQ(sprite.Draw(a, nullptr, nullptr, &near, 0xFF000001u), kOk);
        EXPECT_EQ(sprite.Draw(b, nullptr, nullptr, &notANumber, 0xFF000002u), kOk);
        EXPECT_EQ(sprite.Draw(a, nullptr, nullptr, &far, 0xFF000003u), kOk);
        EXPECT_EQ(sprite.End(), kOk);
        std::string drawn;
        for (const auto& draw : device.draws)
            for (std::size_t i = 0; i < draw.vertices.size(); i += 6)
            {
                drawn += char('0' + (draw.vertices[i].colour & 0xF));
                // The depth handed to the backend has to be a number as well, not just the key
                // used for sorting.
                EXPECT_FALSE(std::isnan(draw.vertices[i].z));
            }
        return drawn;
    };
    // Sprite 2, the one without a usable depth, comes last when drawn back to front and first when
    // drawn front to back, beyond the 0.25 of sprite 1 in both cases.
    EXPECT_EQ(order(kSpriteSortDepthBackToFront), "312");
    EXPECT_EQ(order(kSpriteSortDepthFrontToBack), "213");
    ASSERT_EQ(device.EndScene(), kOk);
}

TEST_F(SpriteTest, BeginSetsTheSpriteStatesAndEndGivesThemBack)
{
    // The states set here differ from what the batch uses: depth test on, another destination
    // blend, point filtering, another texture. If they were equal, a state that End failed to
    // restore would go unnoticed.
    std::shared_ptr<VertexDeclaration> declaration;
    ASSERT_EQ(device.CreateVertexDeclaration({{0, 0, DeclType::Float2, 0, DeclUsage::Position, 0}}, declaration), kOk);
    ASSERT_EQ(device.SetVertexDeclaration(declaration), kOk);
    ASSERT_EQ(device.SetRenderState(kRsZEnable, 1), kOk);
    ASSERT_EQ(device.SetRenderState(kRsDestBlend, kBlendOne), kOk);
    ASSERT_EQ(device.SetRenderState(kRsScissorTestEnable, 1), kOk);
    ASSERT_EQ(device.SetTexture(0, b), kOk);
    ASSERT_EQ(device.SetSamplerState(0, kSampMagFilter, kFilterPoint), kOk);
    const DeviceState before = device.State();

    ASSERT_EQ(device.BeginScene(), kOk);
    ASSERT_EQ(sprite.Begin(kSpriteAlphaBlend), kOk);
    // Reads the device's live state, so the checks below see what Begin itself has set, before a
    // sprite is queued.
    const auto rs = [&](std::uint32_t state) { return device.State().renderStates[state]; };
    EXPECT_EQ(rs(kRsAlphaBlendEnable), 1u);
    EXPECT_EQ(rs(kRsSrcBlend), kBlendSrcAlpha);
    EXPECT_EQ(rs(kRsDestBlend), kBlendInvSrcAlpha);
    EXPECT_EQ(rs(kRsAlphaTestEnable), 1u);
    EXPECT_EQ(rs(kRsZEnable), 0u);
    EXPECT_EQ(rs(kRsCullMode), kCullNone);
    EXPECT_EQ(rs(kRsScissorTestEnable), 1u) << "clipping stays the caller's";
    EXPECT_EQ(device.State().stageStates[0][kTssColourOp], kTopModulate);
    EXPECT_EQ(device.State().samplerStates[0][kSampMagFilter], kFilterLinear);
    ASSERT_EQ(sprite.Draw(a, nullptr, nullptr, nullptr, 0xFFFFFFFFu), kOk);
    ASSERT_EQ(sprite.End(), kOk);
    // Whole arrays are compared, so a state that the batch touches without being listed above is
    // caught too.
    EXPECT_EQ(device.State().renderStates, before.renderStates);
    EXPECT_EQ(device.State().stageStates, before.stageStates);
    EXPECT_EQ(device.State().samplerStates, before.samplerStates);
    EXPECT_EQ(device.State().textures[0], b);
    EXPECT_EQ(device.State().declaration, declaration) << "the caller's declaration, not the sprite's format";

    // Without alpha blending the quads replace what is there; DONOTSAVESTATE leaves the sprite's states.
    ASSERT_EQ(sprite.Begin(kSpriteDoNotSaveState), kOk);
    EXPECT_EQ(rs(kRsAlphaBlendEnable), 0u);
    ASSERT_EQ(sprite.End(), kOk);
    // The first batch had restored this to 1, so the 0 can only come from the batch that just
    // ended.
    EXPECT_EQ(rs(kRsZEnable), 0u);
    // DONOTMODIFY_RENDERSTATE draws with the caller's states.
    ASSERT_EQ(device.SetRenderState(kRsDestBlend, kBlendOne), kOk);
    // The destination blend set just before has to survive Begin. The previous batch left its own
    // states behind, which is why the test sets the value again first.
    ASSERT_EQ(sprite.Begin(kSpriteDoNotModifyRenderState | kSpriteDoNotSaveState), kOk);
    EXPECT_EQ(rs(kRsDestBlend), kBlendOne);
    ASSERT_EQ(sprite.End(), kOk);
    ASSERT_EQ(device.EndScene(), kOk);
}

TEST_F(SpriteTest, CallsOutOfOrderAndLostDevicesAreRefused)
{
    // A second device, so that a texture can exist which is valid but belongs elsewhere.
    NullDevice other({64, 64, PixelFormat::X8R8G8B8, true});
    const auto foreign = MakeTexture(other, 4, 4);
    EXPECT_EQ(sprite.Draw(a, nullptr, nullptr, nullptr, 0), kInvalidCall) << "draw before Begin";
    EXPECT_EQ(sprite.Flush(), kInvalidCall);
    EXPECT_EQ(sprite.End(), kInvalidCall);
    EXPECT_EQ(sprite.Begin(kSpriteObjectSpace), kNotImplemented);
    EXPECT_EQ(sprite.Begin(kSpriteBillboard), kNotImplemented);
    // Begin works although no scene is open, and the two refused calls above must not have left
    // the sprite begun.
    ASSERT_EQ(sprite.Begin(0), kOk);
    // The refused nested call leaves the first batch open: the Draw further down still succeeds in
    // it.
    EXPECT_EQ(sprite.Begin(0), kInvalidCall) << "nested Begin";
    EXPECT_EQ(sprite.Draw(nullptr, nullptr, nullptr, nullptr, 0), kInvalidCall);
    EXPECT_EQ(sprite.Draw(foreign, nullptr, nullptr, nullptr, 0), kInvalidCall) << "a texture of another device";
    ASSERT_EQ(sprite.Draw(a, nullptr, nullptr, nullptr, 0xFFFFFFFFu), kOk);
    // Draw only queues, so the missing scene is noticed when End flushes. End reports the error
    // but closes the batch all the same; otherwise the next Begin would be refused as nested.
    EXPECT_EQ(sprite.End(), kInvalidCall) << "drawing outside a scene is the device's error, passed on";
    EXPECT_FALSE(sprite.IsBegun());

    // A lost device ends the batch without drawing; only the reset lets a new one begin.
    ASSERT_EQ(device.BeginScene(), kOk);
    ASSERT_EQ(sprite.Begin(0), kOk);
    ASSERT_EQ(sprite.Draw(a, nullptr, nullptr, nullptr, 0xFFFFFFFFu), kOk);
    // Only the sprite is told of the loss; the device itself goes on working. The queued sprite is
    // dropped, so it does not turn up in the batch after the reset.
    ASSERT_EQ(sprite.OnLostDevice(), kOk);
    EXPECT_FALSE(sprite.IsBegun());
    EXPECT_EQ(sprite.Begin(0), kInvalidCall);
    ASSERT_EQ(sprite.OnResetDevice(), kOk);
    EXPECT_EQ(sprite.Begin(0), kOk);
    EXPECT_EQ(sprite.End(), kOk);
    // Covers the whole test: the draw outside a scene was refused before it reached the backend,
    // and the lost batch was never flushed.
    EXPECT_TRUE(device.draws.empty());
    ASSERT_EQ(device.EndScene(), kOk);
}

TEST(Line, PatternScaleWidthAndRestoredDeclaration)
{
    CapturingDevice device({256, 256, PixelFormat::X8R8G8B8, true});
    Line line(device);
    std::shared_ptr<VertexDeclaration> declaration;
    ASSERT_EQ(device.CreateVertexDeclaration({{0, 0, DeclType::Float2, 0, DeclUsage::Position, 0}}, declaration), kOk);
    ASSERT_EQ(device.SetVertexDeclaration(declaration), kOk);
    ASSERT_EQ(device.BeginScene(), kOk);
    const Point2 points[] = {{10, 10}, {42, 10}};
    // Every other step of 4 pixels: 32 pixels give four drawn runs of one quad each.
    line.SetPattern(0x55555555u);
    line.SetPatternScale(4.0f);
    ASSERT_EQ(line.Draw(points, 2, 0xFFFFFFFFu), kOk);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertexCount, 4u * 6u);
    EXPECT_EQ(device.State().declaration, declaration);

    // A solid line is one quad however long; an absurdly long patterned one walks only what shows.
    line.SetPattern(0xFFFFFFFFu);
    const Point2 far[] = {{0, 100}, {1e9f, 100}};
    ASSERT_EQ(line.Draw(far, 2, 0xFFFFFFFFu), kOk);
    // With every pattern bit set there are no gaps, so the line needs no steps and stays at two
    // triangles.
    EXPECT_EQ(device.draws.back().vertexCount, 6u);
    // Four steps on, four off, one pixel each. About 128 of the viewport's 256 columns are on,
    // well under the limit of 200 quads, while walking the full length would give some 500
    // million.
    line.SetPattern(0x0F0F0F0Fu);
    line.SetPatternScale(1.0f);
    ASSERT_EQ(line.Draw(far, 2, 0xFFFFFFFFu), kOk);
    EXPECT_LT(device.draws.back().vertexCount, 6u * 200u) << "steps off the viewport are not walked";
    // Crosses the viewport's whole range of x but lies above it in y, so both axes have to be
    // tested. Draw returns kOk and sends no draw.
    const Point2 off[] = {{-1e9f, -500}, {1e9f, -500}};
    const std::size_t before = device.draws.size();
    ASSERT_EQ(line.Draw(off, 2, 0xFFFFFFFFu), kOk);
    EXPECT_EQ(device.draws.size(), before) << "nothing of it shows";

    // A first point so far away that a distance along the line has no room for a pattern step:
    // the visible part is still walked in steps, and the walk ends.
    const Point2 distant[] = {{-1e17f, 100}, {200, 100}};
    device.draws.clear();
    ASSERT_EQ(line.Draw(distant, 2, 0xFFFFFFFFu), kOk);
    ASSERT_EQ(device.draws.size(), 1u);
    // The limits are loose on purpose: the pattern's phase is already rounded at this distance, so
    // an exact count would say nothing.
    EXPECT_GT(device.draws[0].vertexCount, 6u * 50u) << "about half of the 200 visible steps are on";
    EXPECT_LT(device.draws[0].vertexCount, 6u * 150u);
    // Farther still, where even double precision loses the near point: the walk ends all the same.
    const Point2 farther[] = {{-1e30f, 100}, {200, 100}};
    EXPECT_EQ(line.Draw(farther, 2, 0xFFFFFFFFu), kOk);

    // Lost: refused until the reset.
    ASSERT_EQ(line.OnLostDevice(), kOk);
    // A valid line inside an open scene, so the refusal can only come from the lost state. The
    // same call succeeds after the reset.
    EXPECT_EQ(line.Draw(points, 2, 0xFFFFFFFFu), kInvalidCall);
    ASSERT_EQ(line.OnResetDevice(), kOk);
    EXPECT_EQ(line.Draw(points, 2, 0xFFFFFFFFu), kOk);
    ASSERT_EQ(device.EndScene(), kOk);
}

// A line is drawn in its own colour whatever the draws before it left bound: shaders, a texture that
// stage 0 would modulate with, fog, a colour mask, a stencil test, blending that adds; End gives every
// one of them back.
TEST(Line, DrawsWithItsOwnStatesWhateverWasLeftAndGivesThemBack)
{
    CapturingDevice device({64, 64, PixelFormat::X8R8G8B8, true});
    // The null device takes any source, so a trivial one will do; the shader only has to be a
    // bound object that the line must put aside.
    const auto shader = [&](ShaderStage stage) {
        ShaderCode code;
        code.stage = stage;
        code.glsl = "void main() {}";
        std::shared_ptr<Shader> made;
        EXPECT_EQ(stage == ShaderStage::Vertex ? device.CreateVertexShader(code, made) : device.CreatePixelShader(code, made), kOk);
        return made;
    };
    const auto vertexShader = shader(ShaderStage::Vertex), pixelShader = shader(ShaderStage::Pixel);
    const auto texture = MakeTexture(device, 4, 4);
    ASSERT_EQ(device.SetVertexShader(vertexShader), kOk);
    ASSERT_EQ(device.SetPixelShader(pixelShader), kOk);
    ASSERT_EQ(device.SetTexture(0, texture), kOk);
    ASSERT_EQ(device.SetTextureStageState(0, kTssColourOp, kTopModulate), kOk);
    ASSERT_EQ(device.SetTextureStageState(0, kTssColourArg1, kTaTexture), kOk);
    ASSERT_EQ(device.SetTextureStageState(0, kTssAlphaArg1, kTaTFactor), kOk);
    // Each value differs from the one expected during the draw below, so a state that the line
    // forgets to set shows up as a mismatch.
    for (const auto& [state, value] : std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>{
             {kRsFogEnable, 1}, {kRsColorWriteEnable, 0x1}, {kRsStencilEnable, 1}, {kRsBlendOp, kBlendOpRevSubtract},
             {kRsSeparateAlphaBlendEnable, 1}, {kRsZWriteEnable, 1}, {kRsLighting, 1}, {kRsFillMode, 2}, {kRsScissorTestEnable, 1}})
        ASSERT_EQ(device.SetRenderState(state, value), kOk);
    const DeviceState before = device.State();

    Line line(device);
    ASSERT_EQ(device.BeginScene(), kOk);
    const Point2 points[] = {{10, 10}, {42, 10}};
    ASSERT_EQ(line.Draw(points, 2, 0xFFFFFFFFu), kOk);
    ASSERT_EQ(device.draws.size(), 1u);
    // The copy taken in BackendDraw, not device.State(), which by now holds the caller's states
    // again. The reference stays valid because no further draw is added to the vector.
    const DeviceState& drawn = device.draws[0].state;
    EXPECT_EQ(drawn.vertexShader, nullptr);
    EXPECT_EQ(drawn.pixelShader, nullptr);
    EXPECT_EQ(drawn.textures[0], nullptr);
    EXPECT_EQ(drawn.stageStates[0][kTssColourOp], kTopSelectArg1);
    // Both colour and alpha select the diffuse argument, so neither the texture nor the texture
    // factor left in stage 0 can tint the line.
    EXPECT_EQ(drawn.stageStates[0][kTssColourArg1], kTaDiffuse);
    EXPECT_EQ(drawn.stageStates[0][kTssAlphaOp], kTopSelectArg1);
    EXPECT_EQ(drawn.stageStates[0][kTssAlphaArg1], kTaDiffuse);
    struct Expected
    {
        std::uint32_t state, value;
    };
    // The scissor test is switched off here, whereas a sprite batch leaves it to the caller.
    // Blending on and depth test off are the line's own choice; the test did not set them
    // beforehand.
    for (const Expected& e : {Expected{kRsFogEnable, 0}, Expected{kRsColorWriteEnable, 0xF}, Expected{kRsStencilEnable, 0},
                              Expected{kRsBlendOp, kBlendOpAdd}, Expected{kRsSeparateAlphaBlendEnable, 0}, Expected{kRsZWriteEnable, 0},
                              Expected{kRsLighting, 0}, Expected{kRsFillMode, 3}, Expected{kRsScissorTestEnable, 0},
                              Expected{kRsAlphaBlendEnable, 1}, Expected{kRsZEnable, 0}})
        EXPECT_EQ(drawn.renderStates[e.state], e.value) << "render state " << e.state;

    // Draw was called without a Begin, so it has to save and restore the states on its own.
    // Textures and shaders are compared by object, as they are not part of the state arrays.
    EXPECT_EQ(device.State().renderStates, before.renderStates);
    EXPECT_EQ(device.State().stageStates, before.stageStates);
    EXPECT_EQ(device.State().textures[0], texture);
    EXPECT_EQ(device.State().vertexShader, vertexShader);
    EXPECT_EQ(device.State().pixelShader, pixelShader);
    ASSERT_EQ(device.EndScene(), kOk);
}
