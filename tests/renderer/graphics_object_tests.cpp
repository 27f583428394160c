#include "platform/device/null_device.h"
#include "platform/shader/shader_compiler.h"
#include "renderer/graphics_object.h"

#include <gtest/gtest.h>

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

    struct Fixture
    {
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        ProgramConstants program;
        DrawState state;
        Fixture()
        {
            Platform::CompiledShader vs, ps;
            std::string errors;
            EXPECT_EQ(Platform::CompileShader(kSource, "VsMain", "vs_2_0", vs, errors), Platform::kOk) << errors;
            EXPECT_EQ(Platform::CompileShader(kSource, "PsMain", "ps_2_0", ps, errors), Platform::kOk) << errors;
            program.vertexTable = vs.constants;
            program.pixelTable = ps.constants;
            // Parameter ids 1, 2, 3: the matrix, the colour, the value.
            program.vertexHandles[1] = vs.constants.GetConstantByName("Matrix");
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
    Fixture f;
    std::vector<Platform::CommandRecord> log;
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
    vector.value = {7, 7, 7, 7};
    vector.Apply(f.state, 9);
    for (std::uint32_t r = 0; r < 8; ++r)
        EXPECT_NE(f.Vertex(r)[0], 7.0f);
    // Nor does any object without a program.
    f.state.currentProgram = nullptr;
    FloatObject(9.0f).Apply(f.state, 3);
    EXPECT_EQ(f.Vertex(5)[0], 2.5f);
}

TEST(GraphicsObjects, ComparisonAndInstanceData)
{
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
    std::uint8_t data[48] = {};
    std::uint8_t* cursor = data;
    matrix.WriteData(cursor);
    EXPECT_EQ(cursor - data, 48);
    float written[12];
    std::memcpy(written, data, 48);
    // Three transposed rows: the first three columns of the matrix.
    const float expected[12] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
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
    Fixture f;
    IndexBufferObject indices;
    Platform::NullDevice& device = f.device;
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
