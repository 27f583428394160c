/*
 * Checks the shader compiler from the caller's side: the constant tables it produces, the
 * registers that setting a constant writes, and the sources it refuses. Shaders from ShaderSources
 * or short inline strings go through CompileShader. The resulting ConstantTable turns names into
 * handles, and its setters write through a device. NullDevice keeps the registers, so the tests
 * read them back and compare single components. Expected register numbers come from the register()
 * bindings in the sources, so a change there has to be matched here.
 */
#include "platform/device/null_device.h"
#include "platform/shader/shader_compiler.h"
#include "shader_sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Platform;

// Compares the tables of both sample programs with the bindings written in their source. kModel2
// covers column-major matrices, arrays and bools; kModel3 covers samplers and a row-major matrix.
TEST(ShaderCompiler, ConstantTablesKeepTheRegistersOfTheSource)
{
    CompiledShader vs;
    std::string errors;
    ASSERT_EQ(CompileShader(ShaderSources::kModel2, "VsMain", "vs_2_0", vs, errors), kOk) << errors;
    const ConstantTable& table = vs.constants;
    struct Expected
    {
        const char* name;
        std::uint32_t reg, rows, columns, elements;
        ConstantKind kind;
    };
    // A float4x4 takes four registers, so Transform fills c0 to c3 and Tint follows at c4. Offsets
    // has two elements of one register each, c6 and c7, which puts UseTint at c8.
    const Expected expected[] = {
        {"Transform", 0, 4, 4, 1, ConstantKind::Float}, {"Tint", 4, 1, 4, 1, ConstantKind::Float},
        {"Scale", 5, 1, 1, 1, ConstantKind::Float},     {"Offsets", 6, 1, 4, 2, ConstantKind::Float},
        {"UseTint", 8, 1, 1, 1, ConstantKind::Bool},
    };
    for (const Expected& e : expected)
    {
        // Names the constant in every failure message of this round, as the checks below look the
        // same for each entry.
        SCOPED_TRACE(e.name);
        const ShaderConstant* c = table.Find(table.GetConstantByName(e.name));
        // ASSERT rather than EXPECT, since the lines below dereference the pointer.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Register(), e.reg);
        EXPECT_EQ(c->rows, e.rows);
        EXPECT_EQ(c->columns, e.columns);
        EXPECT_EQ(c->elements, e.elements);
        EXPECT_EQ(c->kind, e.kind);
    }
    // kModel2 gives no packing keyword, and HLSL then stores matrices by column.
    EXPECT_TRUE(table.Find(table.GetConstantByName("Transform"))->columnMajor);
    // Handle 0 stands for "no such constant", so callers can pass a failed lookup on and have the
    // setter refuse it.
    EXPECT_EQ(table.GetConstantByName("Missing"), 0u);
    // The highest binding is UseTint at c8, so the count must reach at least 9 for c0 to c8 to be
    // covered.
    EXPECT_GE(vs.code.registerCount, 9u);
    EXPECT_NE(vs.code.glsl.find("#version 330"), std::string::npos);

    CompiledShader ps;
    ASSERT_EQ(CompileShader(ShaderSources::kModel3, "PsMain", "ps_3_0", ps, errors), kOk) << errors;
    const ConstantHandle image = ps.constants.GetConstantByName("Image");
    EXPECT_EQ(ps.constants.GetSamplerIndex(image), 3);
    // Brightness is a float, and a constant that is not a sampler gives -1 instead of its register
    // number, which would be 1 here.
    EXPECT_EQ(ps.constants.GetSamplerIndex(ps.constants.GetConstantByName("Brightness")), -1);
    // Invert is bound to c3 and Image to s3. The same number in both shows that constant and
    // sampler registers are counted separately.
    EXPECT_EQ(ps.constants.Find(ps.constants.GetConstantByName("Invert"))->Register(), 3u);
    CompiledShader rowMajor;
    ASSERT_EQ(CompileShader(ShaderSources::kModel3, "VsMain", "vs_3_0", rowMajor, errors), kOk) << errors;
    const ShaderConstant* transform = rowMajor.constants.Find(rowMajor.constants.GetConstantByName("Transform"));
    ASSERT_NE(transform, nullptr);
    // The source says row_major, so a setter must not transpose this matrix. The flag is what
    // tells the two layouts apart.
    EXPECT_FALSE(transform->columnMajor);
    EXPECT_EQ(transform->Register(), 10u);
}

// Sets constants by handle and reads the raw registers back from the device, so both the place and
// the layout of the values are checked.
TEST(ShaderCompiler, SettingConstantsWritesTheRegistersInTheShadersLayout)
{
    NullDevice device({8, 8, PixelFormat::X8R8G8B8, true});
    CompiledShader vs;
    std::string errors;
    ASSERT_EQ(CompileShader(ShaderSources::kModel2, "VsMain", "vs_2_0", vs, errors), kOk) << errors;
    const ConstantTable& t = vs.constants;
    // The values count up row by row: row r, column c holds 4r + c + 1. A transposed write is
    // therefore visible, as column 0 is 1, 5, 9, 13 while row 0 is 1, 2, 3, 4.
    const float matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(t.SetMatrix(device, t.GetConstantByName("Transform"), matrix), kOk);
    // Nine registers, c0 to c8, cover all constants of kModel2's vertex shader.
    float registers[9][4];
    ASSERT_EQ(device.GetVertexShaderConstantF(0, &registers[0][0], 9), kOk);
    // Column-major: register n holds column n.
    EXPECT_EQ(registers[0][0], 1.0f);
    EXPECT_EQ(registers[0][1], 5.0f);
    EXPECT_EQ(registers[0][3], 13.0f);
    EXPECT_EQ(registers[3][0], 4.0f);

    ASSERT_EQ(t.SetFloat(device, t.GetConstantByName("Scale"), 2.5f), kOk);
    const float offsets[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    // The array starts at c6 and each element fills one register, so the second element lands in
    // c7 and its third component, 7, is read below as registers[7][2].
    ASSERT_EQ(t.SetVectorArray(device, t.GetConstantByName("Offsets"), offsets, 2), kOk);
    ASSERT_EQ(t.SetBool(device, t.GetConstantByName("UseTint"), true), kOk);
    ASSERT_EQ(device.GetVertexShaderConstantF(0, &registers[0][0], 9), kOk);
    EXPECT_EQ(registers[5][0], 2.5f);
    EXPECT_EQ(registers[7][2], 7.0f);
    std::uint32_t bits;
    // The register holds the bit pattern of the integer 1, which as a float would be a tiny number
    // close to zero. Copying the bytes compares the bits without converting the value.
    std::memcpy(&bits, &registers[8][0], 4);
    EXPECT_EQ(bits, 1u) << "a bool is read as an unsigned integer";

    // Wrong kinds and missing constants are refused.
    EXPECT_EQ(t.SetFloat(device, 0, 1.0f), kInvalidCall);
    CompiledShader ps;
    ASSERT_EQ(CompileShader(ShaderSources::kModel3, "PsMain", "ps_3_0", ps, errors), kOk) << errors;
    // The name exists here and the handle is valid, but Image is a sampler and has no float
    // register to write.
    EXPECT_EQ(ps.constants.SetFloat(device, ps.constants.GetConstantByName("Image"), 1.0f), kInvalidCall);
}

// Uses a table built by hand, because the sample shaders have no constant that starts inside a
// register or runs past the last one.
TEST(ShaderCompiler, ConstantsFillingPartOfARegisterKeepTheRest)
{
    NullDevice device({8, 8, PixelFormat::X8R8G8B8, true});
    float before[kVertexConstantCount][4];
    // None of the values written later is -1, so a component that still reads -1 afterwards was
    // not touched.
    for (auto& r : before)
        for (float& f : r)
            f = -1.0f;
    ASSERT_EQ(device.SetVertexShaderConstantF(0, &before[0][0], kVertexConstantCount), kOk);
    const auto constant = [](const char* name, std::uint32_t reg, std::uint32_t component, std::uint32_t rows, std::uint32_t columns, bool columnMajor) {
        ShaderConstant c;
        c.name = name;
        // A register is 16 bytes and a component 4. Packed, at register 0 and component 1, starts
        // at byte 4, which is y; Vector, at register 9, starts at byte 144.
        c.byteOffset = reg * 16 + component * 4;
        c.rows = rows;
        c.columns = columns;
        c.columnMajor = columnMajor;
        return c;
    };
    // The first four constants do not overlap: Packed lies in c0, Columns in c1 to c4, Rows in c5
    // to c8 and Vector in c9. PastTheEnd needs four registers but starts two before the end of the
    // register file.
    const ConstantTable t(ShaderStage::Vertex, {constant("Packed", 0, 1, 1, 2, true), constant("Columns", 1, 0, 3, 4, true),
                                                constant("Rows", 5, 0, 4, 3, false), constant("Vector", 9, 0, 1, 4, true),
                                                constant("PastTheEnd", kVertexConstantCount - 2, 0, 4, 4, true)});
    const float pair[2] = {1, 2};
    ASSERT_EQ(t.SetFloatArray(device, t.GetConstantByName("Packed"), pair, 2), kOk);
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(t.SetMatrix(device, t.GetConstantByName("Columns"), m), kOk);
    ASSERT_EQ(t.SetMatrix(device, t.GetConstantByName("Rows"), m), kOk);
    const float v[4] = {5, 6, 7, 8};
    ASSERT_EQ(t.SetVector(device, t.GetConstantByName("Vector"), v), kOk);
    // Two of its four registers would exist. The call must refuse the whole matrix rather than
    // write the part that fits, which the last two register checks confirm.
    EXPECT_EQ(t.SetMatrix(device, t.GetConstantByName("PastTheEnd"), m), kInvalidCall);

    float after[kVertexConstantCount][4];
    ASSERT_EQ(device.GetVertexShaderConstantF(0, &after[0][0], kVertexConstantCount), kOk);
    // Copies one register into a vector, so that a whole register is compared at once and printed
    // in full on a mismatch.
    const auto reg = [&](std::uint32_t i) { return std::vector<float>(after[i], after[i] + 4); };
    EXPECT_EQ(reg(0), (std::vector<float>{-1, 1, 2, -1})) << "two floats packed after x";
    // A matrix of three rows, column-major: four registers, each a column with its w kept.
    EXPECT_EQ(reg(1), (std::vector<float>{1, 5, 9, -1}));
    // The last column of the first three rows: 4, 8 and 12. The fourth row's 16 has no place in a
    // matrix of three rows and must not reach w.
    EXPECT_EQ(reg(4), (std::vector<float>{4, 8, 12, -1}));
    // Three columns, row-major: four registers, each a row with its w kept.
    EXPECT_EQ(reg(5), (std::vector<float>{1, 2, 3, -1}));
    // The fourth row without its last value: 13, 14 and 15 are written and 16 is left out.
    EXPECT_EQ(reg(8), (std::vector<float>{13, 14, 15, -1}));
    EXPECT_EQ(reg(9), (std::vector<float>{5, 6, 7, 8}));
    // Vector ends at c9, so a changed c10 would mean that a setter wrote one register too many.
    EXPECT_EQ(reg(10), (std::vector<float>{-1, -1, -1, -1}));
    EXPECT_EQ(reg(kVertexConstantCount - 2), (std::vector<float>{-1, -1, -1, -1})) << "a refused write leaves nothing behind";
    EXPECT_EQ(reg(kVertexConstantCount - 1), (std::vector<float>{-1, -1, -1, -1}));
}

TEST(ShaderCompiler, BadSourceAndProfilesAreReported)
{
    CompiledShader out;
    std::string errors;
    EXPECT_EQ(CompileShader("float4 main() : COLOR0 { return undefined_name; }", "main", "ps_2_0", out, errors), kFail);
    EXPECT_NE(errors.find("undefined_name"), std::string::npos) << errors;
    // An unknown profile is a wrong argument and gives kInvalidCall, while a source that does not
    // compile gives kFail. Callers can tell the two apart by the code.
    EXPECT_EQ(CompileShader("float4 main() : COLOR0 { return 1; }", "main", "ps_9_9", out, errors), kInvalidCall);
    EXPECT_EQ(CompileShader("float4 main() : COLOR0 { return 1; }", "other", "ps_2_0", out, errors), kFail) << "no such entry point";
    // The length is passed because the bytes contain a zero: two bytes, the zero and seven letters
    // make 10. Without it the string would end after the second byte.
    EXPECT_EQ(CompileShader(std::string("\xff\xfe\x00garbage", 10), "main", "vs_2_0", out, errors), kFail);
    // A semantic's index too long for any register is no known semantic, not an overflow.
    const std::string index(40, '7');
    // Forty digits do not fit in a 64-bit integer, which holds at most 20, so reading the index as
    // a number has to cope with that.
    EXPECT_EQ(CompileShader("float4 main(float4 p : POSITION, float2 uv : TEXCOORD" + index + ") : POSITION { return p + uv.x; }", "main", "vs_2_0",
                            out, errors),
              kFail);
    // The whole message is compared, so the index must come back exactly as written, not shortened
    // or wrapped to another number.
    EXPECT_EQ(errors, "input or output without a known semantic: TEXCOORD" + index);
}

TEST(ShaderCompiler, SourcesTheFrontEndCrashesOnAreRefusedWithAMessage)
{
    // Entry points with a parameter without a name, a global array declared again otherwise, and
    // parameter arrays sized by expressions: each is refused with a message instead of reaching the parser. The same sources made sound
    // compile, a call passing one argument is no definition, and a declaration repeated exactly is
    // allowed (linked fragments repeat theirs).
    const char* const head = "float4 Helper(float4 v) { return v; }\n";
    // The source is appended to head, so it can call Helper. It must define VsMain or PsMain to
    // match its profile, because the loop below picks the entry point from the profile.
    struct Case
    {
        std::string source;
        const char* profile;
        // Compared as the complete message and not as a part of it, so a change of wording in the
        // checks has to be made here too.
        std::string error;  // empty: compiles
    };
    const std::string unnamed = "error: a parameter of entry point ";
    const std::string sized = "error: a parameter of ";
    const std::string sizedEnd = " has an array size that is neither a number nor a name";
    const Case cases[] = {
        {"float4 VsMain(float4 : POSITION) : POSITION { return 0; }", "vs_2_0", unnamed + "VsMain has no name"},
        {"float4 VsMain(float4 p : POSITION, in float2 : TEXCOORD0) : POSITION { return p; }", "vs_2_0", unnamed + "VsMain has no name"},
        {"#define UNNAMED(t, s) t : s\nfloat4 PsMain(UNNAMED(float2, TEXCOORD0)) : COLOR0 { return 1; }", "ps_2_0", unnamed + "PsMain has no name"},
        {"float4 VsMain(float4 p : POSITION, in float2 uv : TEXCOORD0) : POSITION { return Helper(p) + uv.x; }", "vs_2_0", ""},
        {"float4 PsMain(void) : COLOR0 { return 1; }", "ps_2_0", ""},
        {"float weights[2];\nint weights;\nfloat4 PsMain() : COLOR0 { return weights[0]; }", "ps_2_0", "error: redefinition of weights"},
        {"float weights[2];\nfloat offsets, weights;\nfloat4 PsMain() : COLOR0 { return weights[0]; }", "ps_2_0", "error: redefinition of weights"},
        {"float weights[2];\nfloat weights[3];\nfloat4 PsMain() : COLOR0 { return weights[0]; }", "ps_2_0", "error: redefinition of weights"},
        {"float weights[2], offsets[2];\nfloat weights[2];\nfloat4 PsMain() : COLOR0 { return weights[0] + offsets[1]; }", "ps_2_0", ""},
        {"float weights[3];\nfloat4 p a: float weights[3];\nfloat4 PsMain() : COLOR0 { return 1; }", "ps_2_0", "error: redefinition of weights"},
        {"float weights[3];\nint a b, float weights[3];\nfloat4 PsMain() : COLOR0 { return 1; }", "ps_2_0", "error: redefinition of weights"},
        {"float4 p : A b c: float weights[3];\nfloat weights[3];\nfloat4 PsMain() : COLOR0 { return 1; }", "ps_2_0", "error: redefinition of weights"},
        {"float weights[2];\nfloat offsets, weights?\nfloat4 PsMain() : COLOR0 { return 1; }", "ps_2_0", "error: redefinition of weights"},
        {"float weights[2];\nfloat weights x;\nfloat4 PsMain() : COLOR0 { return 1; }", "ps_2_0", "error: redefinition of weights"},
        {"float4 PsMain() : COLOR0 { return 1; }\nfloat weights[2];\nfloat weights", "ps_2_0", "error: redefinition of weights"},
        // A repeat inside brackets a global statement leaves open is refused with the statement.
        {"float weights[2];\nfloat offsets[N(((float weights[2];\nfloat4 PsMain() : COLOR0 { return 1; }", "ps_2_0",
         "error: a declaration ends with a bracket still open"},
        {"static const int N = 2;\nfloat weights[N];\nfloat4 PsMain() : COLOR0 { float s = 0; for (int i = 0; i < N; ++i) s += weights[i]; return s; }",
         "ps_2_0", ""},
        {"static const float weights[2] = {1, 2};\nstatic const float first = weights[0], second = 1 + weights[1];\n"
         "float4 PsMain() : COLOR0 { return first + second; }", "ps_2_0", ""},
        {"static const float scale = 2, offsets[2] = {1, max(1, 2)}, weights[3] = {1, 2, 3};\nstatic const float weights[3] = {1, 2, 3};\n"
         "float4 PsMain() : COLOR0 { return weights[0] + offsets[1] * scale; }", "ps_2_0", ""},
        {"float offsets[2], weights[3];\nuniform float scale[2], weights[3];\nfloat4 PsMain() : COLOR0 { return weights[0] + scale[1] + offsets[0]; }",
         "ps_2_0", ""},
        // A parameter array sized by an expression, in a definition, a prototype or a struct's
        // method, behind a semantic or a macro; a number, a name or an empty size, and indexing
        // in a default, a call or a global's initialiser are no such size.
        {"float4 Sum(float4 v[a[0]]) { return 0; }\nfloat4 PsMain() : COLOR0 { return 1; }", "ps_2_0", sized + "Sum" + sizedEnd},
        {"float4 Sum(float4 v[N.x]);\nfloat4 PsMain() : COLOR0 { return 1; }", "ps_2_0", sized + "Sum" + sizedEnd},
        {"struct S { float4 Sum(float4 v[N + 1]) { return 0; } };\nfloat4 PsMain() : COLOR0 { return 1; }", "ps_2_0", sized + "Sum" + sizedEnd},
        {"float4 VsMain(in float4 p[2][q(1) + 1] : POSITION) : POSITION { return 0; }", "vs_2_0", sized + "VsMain" + sizedEnd},
        {"#define SIZE(n) n[0]\nfloat4 Sum(float4 v[SIZE(a)]) { return 0; }\nfloat4 PsMain() : COLOR0 { return 1; }", "ps_2_0", sized + "Sum" + sizedEnd},
        {"#define N 2\nfloat4 Sum(float4 v[N], float4 w[3]) { return v[0] + w[2]; }\nfloat4 PsMain() : COLOR0 { float4 a[2], b[3]; return Sum(a, b); }",
         "ps_2_0", ""},
        {"static const float g[2] = {1, 2};\nstatic const float h = max(g[0 + 1], 0);\nfloat4 Sum(float4 v = g[1 - 1]) { return v; }\n"
         "float4 PsMain() : COLOR0 { float s = Sum(g[1 + 0]).x; return s + h; }",
         "ps_2_0", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        // The first letter of the profile decides: "vs_2_0" compiles VsMain and "ps_2_0" compiles
        // PsMain.
        const std::string entry = c.profile[0] == 'v' ? "VsMain" : "PsMain";
        CompiledShader shader;
        std::string errors;
        const HResult result = CompileShader(std::string(head) + c.source, entry, c.profile, shader, errors);
        if (!c.error.empty())
        {
            // An HResult below zero is a failure. Only the sign is checked, as the message is what
            // identifies the case.
            EXPECT_LT(result, 0);
            EXPECT_EQ(errors, c.error);
        }
        else
            EXPECT_EQ(result, kOk) << errors;
    }

    // A preprocessing error (a stray quote) ends the compile with the preprocessor's message,
    // before the parser reaches a parameter array that the checks above never saw.
    CompiledShader shader;
    std::string errors;
    // The first line alone would be refused for its array size, as in the cases above. Here the
    // stray quote on the third line must win, so the error has to come from preprocessing. head is
    // not prepended, which keeps the reported line at 3.
    EXPECT_LT(CompileShader("float4 Sum(float4 v[a[0]]) { return 0; }\nfloat4 PsMain() : COLOR0 { return 1; }\n'", "PsMain", "ps_2_0", shader, errors), 0);
    EXPECT_NE(errors.find("shader:3: '''"), std::string::npos) << errors;
}
