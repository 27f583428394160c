/*
 * Checks what the renderer's graphics objects write to the device and the draw state, and how they
 * compare. Two fixtures compile small shaders, copy the constant tables into a ProgramConstants
 * and file handles by parameter id and stage. Applying an object with an id goes through those
 * handles to the registers or samplers, which the tests read back from the null device. The draw
 * state has to point at the device and the program before Apply, and for textures at the display
 * settings too, since filtering follows them.
 */
#include "platform/device/null_device.h"
#include "platform/shader/shader_compiler.h"
#include "renderer/graphics_object.h"
#include "renderer/render_system.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using namespace Renderer;

namespace
{
    // One constant of each kind used by both stages, one only by the pixel stage.
    constexpr const char* kSource = R"(
float4x4 Matrix : register(c0);
float4 Colour : register(c4);
float Value : register(c5);
float4 VsMain(float4 p : POSITION) : POSITION { return mul(p, Matrix) * Value + Colour; }
float4 PsColour : register(c1);
float4 PsMain() : COLOR0 { return Colour * Value + PsColour; }
)";

    struct GraphicsFixture
    {
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        ProgramConstants program;
        DrawState state;
        GraphicsFixture()
        {
            Platform::CompiledShader vs, ps;
            std::string errors;
            EXPECT_EQ(Platform::CompileShader(kSource, "VsMain", "vs_2_0", vs, errors), Platform::kOk) << errors;
            EXPECT_EQ(Platform::CompileShader(kSource, "PsMain", "ps_2_0", ps, errors), Platform::kOk) << errors;
            // The handles below come from the compiled shader's table but are used on this copy,
            // which outlives vs and ps; a handle has to name the same constant in both.
            program.vertexTable = vs.constants;
            program.pixelTable = ps.constants;
            // Parameter ids 1, 2, 3: the matrix, the colour, the value.
            program.vertexHandles[1] = vs.constants.GetConstantByName("Matrix");
            // Ids 2 and 3 have a handle in both stages and id 1 in the vertex stage only, so one
            // Apply may write to one table or to two.
            program.vertexHandles[2] = vs.constants.GetConstantByName("Colour");
            program.pixelHandles[2] = ps.constants.GetConstantByName("Colour");
            program.vertexHandles[3] = vs.constants.GetConstantByName("Value");
            program.pixelHandles[3] = ps.constants.GetConstantByName("Value");
            state.device = &device;
            state.currentProgram = &program;
        }
        std::array<float, 4> Vertex(std::uint32_t r)
        {
            std::array<float, 4> v;
            device.GetVertexShaderConstantF(r, v.data(), 1);
            return v;
        }
        std::array<float, 4> Pixel(std::uint32_t r)
        {
            std::array<float, 4> v;
            device.GetPixelShaderConstantF(r, v.data(), 1);
            return v;
        }
    };
}

TEST(GraphicsObjects, ApplySetsTheVertexThenThePixelTableWhereTheProgramHasTheConstant)
{
    GraphicsFixture f;
    std::vector<Platform::CommandRecord> log;
    // 0x80FF4000 is alpha 0x80 = 128, red 0xFF = 255, green 0x40 = 64 and blue 0. The register
    // takes them as red, green, blue, alpha, each over 255, so alpha moves from first to last.
    ColourObject colour(0x80FF4000u);
    colour.Apply(f.state, 2);
    EXPECT_EQ(f.Vertex(4), (std::array<float, 4>{1.0f, 64.0f / 255.0f, 0.0f, 128.0f / 255.0f}));
    // The pixel stage keeps its own registers: Colour is wherever its table put it.
    const auto* pixelColour = f.program.pixelTable.Find(f.program.pixelHandles[2]);
    ASSERT_NE(pixelColour, nullptr);
    EXPECT_EQ(f.Pixel(pixelColour->Register())[0], 1.0f);

    FloatObject value(2.5f);
    value.Apply(f.state, 3);
    EXPECT_EQ(f.Vertex(5)[0], 2.5f);

    // An id without a constant in either table changes nothing.
    VectorObject vector;
    // 7 is a value not written so far: c4 starts with 1.0 and c5 with 2.5. Registers 0 to 7 cover
    // the constants the vertex stage uses, c0 to c5.
    vector.value = {7, 7, 7, 7};
    vector.Apply(f.state, 9);
    for (std::uint32_t r = 0; r < 8; ++r)
        EXPECT_NE(f.Vertex(r)[0], 7.0f);
    // Nor does any object without a program.
    f.state.currentProgram = nullptr;
    // Id 3 wrote to c5 a few lines up, so it is the missing program alone that keeps 9.0 out; the
    // register still holds 2.5.
    FloatObject(9.0f).Apply(f.state, 3);
    EXPECT_EQ(f.Vertex(5)[0], 2.5f);
}

TEST(GraphicsObjects, ComparisonAndInstanceData)
{
    // The gaps are 0.00009 here and 0.0002 on the next line, so the tolerance lies between them.
    EXPECT_TRUE(FloatObject(1.0f).Equal(FloatObject(1.00009f)));
    EXPECT_FALSE(FloatObject(1.0f).Equal(FloatObject(1.0002f)));
    EXPECT_TRUE(FloatObject(1.0f).Less(FloatObject(1.5f)));
    EXPECT_TRUE(BoolObject(false).Less(BoolObject(true)));
    EXPECT_TRUE(RenderStateObject(7, 1).Equal(RenderStateObject(27, 1))) << "the state itself is not compared";
    ColourObject a(1), b(1);
    EXPECT_FALSE(a.Equal(b)) << "colours compare by address";

    MatrixObject matrix;
    for (int i = 0; i < 16; ++i)
        matrix.value[std::size_t(i)] = float(i + 1);
    // Twelve floats of four bytes, just what a matrix writes; WriteData moves the cursor past its
    // bytes, so several objects can be written one after another.
    std::uint8_t data[48] = {};
    std::uint8_t* cursor = data;
    matrix.WriteData(cursor);
    EXPECT_EQ(cursor - data, 48);
    float written[12];
    std::memcpy(written, data, 48);
    // Three transposed rows: the first three columns of the matrix.
    const float expected[12] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    // Element r * 4 + c is row r, column c, so column 0 is elements 0, 4, 8, 12 with the values 1,
    // 5, 9, 13. The fourth column (4, 8, 12, 16) is not written.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(written[i], expected[i]) << i;

    ColourObject colour(0x11223344u);
    cursor = data;
    colour.WriteData(cursor);
    EXPECT_EQ(cursor - data, 4);
    EXPECT_EQ(FloatObject().GetDataSize(), 0u);
}

TEST(GraphicsObjects, BufferObjectsBindAndFillTheDrawState)
{
    GraphicsFixture f;
    IndexBufferObject indices;
    Platform::NullDevice& device = f.device;
    // 60 bytes hold 30 indices of 16 bits, or 10 triangles, which are the counts set by hand
    // below.
    ASSERT_EQ(device.CreateIndexBuffer(60, Platform::kUsageWriteOnly, Platform::PixelFormat::Index16, Platform::Pool::Managed, indices.buffer),
              Platform::kOk);
    indices.indexCount = 30;
    indices.primitiveCount = 10;
    indices.startIndex = 3;
    indices.Apply(f.state, 0);
    EXPECT_EQ(device.State().indices, indices.buffer);
    EXPECT_EQ(f.state.primitiveCount, 10u);
    EXPECT_EQ(f.state.startIndex, 3u);

    StreamSourceObject stream;
    ASSERT_EQ(device.CreateVertexBuffer(64, 0, 0, Platform::Pool::Managed, stream.buffer), Platform::kOk);
    stream.vertexCount = 4;
    // Apply passes on the stride it finds in the draw state, so it has to be set first. 64 bytes
    // over 4 vertices give 16.
    f.state.stride = 16;
    stream.Apply(f.state, 0);
    EXPECT_EQ(device.State().streams[0].buffer, stream.buffer);
    EXPECT_EQ(device.State().streams[0].stride, 16u);
    EXPECT_EQ(f.state.vertexCount, 4u);

    IndexBufferObject same = indices;
    EXPECT_TRUE(indices.Equal(same));
    same.startIndex = 4;
    EXPECT_TRUE(indices.Less(same));
}

namespace
{
    // A texture read by the vertex stage (register s0) and by the pixel stage (register s1).
    constexpr const char* kSamplerSource = R"(
sampler2D VertexTexture : register(s0);
float4x4 Bones[4] : register(c10);
float4 Offsets[3] : register(c30);
float4 VsMain(float4 p : POSITION) : POSITION
{
    return mul(p, Bones[1]) + tex2Dlod(VertexTexture, float4(p.xy, 0, 0)) + Offsets[2];
}
sampler2D PixelTexture : register(s1);
float4 PsMain(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(PixelTexture, uv); }
)";

    struct SamplerFixture
    {
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        ProgramConstants program;
        DisplaySettings settings;
        DrawState state;
        std::shared_ptr<Platform::Texture> texture;
        static constexpr std::uint32_t kId = 60;
        SamplerFixture()
        {
            Platform::CompiledShader vs, ps;
            std::string errors;
            // Reading a texture in a vertex shader needs shader model 3, hence vs_3_0, and the
            // pixel shader goes with it.
            EXPECT_EQ(Platform::CompileShader(kSamplerSource, "VsMain", "vs_3_0", vs, errors), Platform::kOk) << errors;
            EXPECT_EQ(Platform::CompileShader(kSamplerSource, "PsMain", "ps_3_0", ps, errors), Platform::kOk) << errors;
            program.vertexTable = vs.constants;
            program.pixelTable = ps.constants;
            // One id, two constants with different names: VertexTexture at s0 for the vertex stage
            // and PixelTexture at s1 for the pixel stage, so a single Apply has to bind both.
            program.vertexHandles[kId] = vs.constants.GetConstantByName("VertexTexture");
            program.pixelHandles[kId] = ps.constants.GetConstantByName("PixelTexture");
            program.vertexHandles[92] = vs.constants.GetConstantByName("Bones");
            program.vertexHandles[94] = vs.constants.GetConstantByName("Offsets");
            state.device = &device;
            state.currentProgram = &program;
            state.settings = &settings;
            EXPECT_EQ(device.CreateTexture(4, 4, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, texture), Platform::kOk);
        }
        std::uint32_t Sampler(std::uint32_t sampler, std::uint32_t state) const
        {
            std::uint32_t value = 0;
            device.GetSamplerState(sampler, state, value);
            return value;
        }
    };
}

TEST(GraphicsObjects, TextureBindingsSetBothStagesSamplersTheirOwnWay)
{
    SamplerFixture f;
    RawTextureObject raw;
    raw.texture = f.texture;
    raw.sampler = {0, 2, Platform::kAddressClamp, Platform::kAddressMirror};
    raw.Apply(f.state, SamplerFixture::kId);
    // Vertex samplers have numbers of their own in the device: register s0 of the vertex stage is
    // kVertexSampler0, while s1 of the pixel stage is plain 1.
    const std::uint32_t vertex = Platform::kVertexSampler0, pixel = 1;
    std::shared_ptr<Platform::BaseTexture> bound;
    f.device.GetTexture(vertex, bound);
    EXPECT_EQ(bound, f.texture) << "the vertex sampler of the same register, counted from the first vertex sampler";
    f.device.GetTexture(pixel, bound);
    EXPECT_EQ(bound, f.texture);
    // Vertex samplers: point filtering, no sRGB, the addressing asked for.
    EXPECT_EQ(f.Sampler(vertex, Platform::kSampMagFilter), Platform::kFilterPoint);
    EXPECT_EQ(f.Sampler(vertex, Platform::kSampMinFilter), Platform::kFilterPoint);
    EXPECT_EQ(f.Sampler(vertex, Platform::kSampMipFilter), Platform::kFilterPoint);
    EXPECT_EQ(f.Sampler(vertex, Platform::kSampSrgbTexture), 0u);
    EXPECT_EQ(f.Sampler(vertex, Platform::kSampAddressV), Platform::kAddressMirror);
    // Pixel samplers: the filter, sRGB, addressing, linear mips and a LOD bias of -0.5.
    EXPECT_EQ(f.Sampler(pixel, Platform::kSampMagFilter), Platform::kFilterLinear);
    EXPECT_EQ(f.Sampler(pixel, Platform::kSampMipFilter), Platform::kFilterLinear);
    EXPECT_EQ(f.Sampler(pixel, Platform::kSampSrgbTexture), 0u);
    EXPECT_EQ(f.Sampler(pixel, Platform::kSampAddressU), Platform::kAddressClamp);
    // Sampler states are 32-bit integers, so the bias travels as the bits of the float
    // (0xBF000000) and not as a converted number.
    EXPECT_EQ(f.Sampler(pixel, Platform::kSampMipMapLodBias), std::bit_cast<std::uint32_t>(-0.5f));

    // A raw binding without a texture unbinds; a resource binding without one leaves the sampler.
    raw.texture.reset();
    raw.Apply(f.state, SamplerFixture::kId);
    f.device.GetTexture(pixel, bound);
    EXPECT_EQ(bound, nullptr);
    // Bound again by hand, since the raw binding has just cleared the sampler; otherwise leaving
    // it alone and clearing it would look the same.
    ASSERT_EQ(f.device.SetTexture(pixel, f.texture), Platform::kOk);
    TextureSamplerObject empty;
    empty.Apply(f.state, SamplerFixture::kId);
    f.device.GetTexture(pixel, bound);
    EXPECT_EQ(bound, f.texture);
}

TEST(GraphicsObjects, PixelSamplerFiltersFollowTheAnisotropySetting)
{
    struct Case
    {
        // What the rows pin down: filter 3 minifies anisotropically at a setting of 8 but linearly
        // at 1; filter 9 is anisotropic even at 1, with the maximum raised to 2; filter 1 stays
        // with point filtering at 16. Magnification is linear or point throughout.
        std::int32_t filter, anisotropy;
        std::uint32_t magnify, minify, maxAnisotropy;  // maxAnisotropy 99: left as it was
    } cases[] = {
        {3, 1, Platform::kFilterLinear, Platform::kFilterLinear, 99},
        {3, 8, Platform::kFilterLinear, Platform::kFilterAnisotropic, 8},
        {9, 1, Platform::kFilterLinear, Platform::kFilterAnisotropic, 2},
        {9, 4, Platform::kFilterLinear, Platform::kFilterAnisotropic, 4},
        {1, 16, Platform::kFilterPoint, Platform::kFilterPoint, 99},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << " anisotropy " << c.anisotropy);
        SamplerFixture f;
        // state.settings points at this member, so the change reaches Apply.
        f.settings.maxAnisotropy = c.anisotropy;
        // Marks the state with 99: a row that expects 99 shows that Apply did not write it.
        ASSERT_EQ(f.device.SetSamplerState(1, Platform::kSampMaxAnisotropy, 99), Platform::kOk);
        RawTextureObject raw;
        raw.texture = f.texture;
        raw.sampler.filter = c.filter;
        raw.Apply(f.state, SamplerFixture::kId);
        EXPECT_EQ(f.Sampler(1, Platform::kSampMagFilter), c.magnify);
        EXPECT_EQ(f.Sampler(1, Platform::kSampMinFilter), c.minify);
        EXPECT_EQ(f.Sampler(1, Platform::kSampMaxAnisotropy), c.maxAnisotropy);
        EXPECT_EQ(f.Sampler(1, Platform::kSampSrgbTexture), 1u) << "sRGB by default";
    }
}

TEST(GraphicsObjects, ArraysGoToTheVertexTableOnlyAndEverythingComparesByWhatItHolds)
{
    SamplerFixture f;
    float bones[4 * 16] = {};
    for (int i = 0; i < 64; ++i)
        bones[i] = float(i);
    MatrixArrayObject palette;
    palette.matrices = bones;
    palette.count = 4;
    palette.Apply(f.state, 92);
    const auto* constant = f.program.vertexTable.Find(f.program.vertexHandles[92]);
    ASSERT_NE(constant, nullptr);
    // Bone 1 starts four registers after the array; a column-major matrix keeps its columns there.
    float column[4];
    f.device.GetVertexShaderConstantF(constant->Register() + 4, column, 1);
    // Each float in bones holds its own index, so bone 1 has 16 to 31; its first column is 16, 20,
    // 24, 28, one float from each row.
    EXPECT_EQ(column[0], 16.0f);
    EXPECT_EQ(column[1], 20.0f);

    const float offsets[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    VectorArrayObject vectors;
    vectors.vectors = offsets;
    vectors.count = 3;
    vectors.Apply(f.state, 94);
    const auto* offsetConstant = f.program.vertexTable.Find(f.program.vertexHandles[94]);
    ASSERT_NE(offsetConstant, nullptr);
    // A vector takes one register, so the third, {9, 10, 11, 12}, is at offset 2 and its last
    // float is 12.
    f.device.GetVertexShaderConstantF(offsetConstant->Register() + 2, column, 1);
    EXPECT_EQ(column[3], 12.0f);

    MatrixArrayObject samePalette = palette;
    EXPECT_TRUE(palette.Equal(samePalette)) << "arrays compare by the array";
    RawTextureObject a, b;
    a.texture = f.texture;
    b.texture = f.texture;
    b.sampler.filter = 1;
    EXPECT_TRUE(a.Equal(b)) << "textures compare by the texture, not the sampler values";
    TextureSamplerObject none, alsoNone;
    EXPECT_TRUE(none.Equal(alsoNone));

    UniqueIndexBufferObject first, second;
    EXPECT_FALSE(first.Equal(second)) << "the unique kind equals only itself";
    EXPECT_TRUE(first.Equal(first));
    // Two plain objects made the same way are equal, so the difference above comes from the unique
    // kind.
    IndexBufferObject plainA, plainB;
    EXPECT_TRUE(plainA.Equal(plainB));
}
