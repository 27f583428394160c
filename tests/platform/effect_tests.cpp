// Effects on the null device: technique blocks read and taken out of the source, macros and
// includes, parameters by name across both stages written to the registers a pass reads, and the
// errors of a bad file.

#include "platform/device/null_device.h"
#include "platform/shader/effect.h"

#include <gtest/gtest.h>

#include <map>

using namespace Platform;

namespace
{
    // Both techniques use the vertex shader from the include and the Tint parameter, but the
    // texture is read by one pixel shader and the weights by the other, so the tests can tell
    // which parameters a pass takes up. NUM_SAMPLES is not defined here: it comes in as a macro.
    const char* const kEffect = R"(#include "common.fxh"
float4 Tint;
sampler2D source_texture : register(s0);
float weights[NUM_SAMPLES];

// technique NotThisOne { } in a comment is not a technique.
float4 TintPS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(source_texture, uv) * Tint; }
float4 SumPS(float2 uv : TEXCOORD0) : COLOR0
{
    float s = 0;
    for (int i = 0; i < NUM_SAMPLES; ++i)
        s += weights[i];
    return float4(s, s, s, 1) * Tint;
}

technique Tinted
{
    pass P0
    {
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 TintPS();
    }
}

technique Summed { pass { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 SumPS(); } }
)";

    const char* const kCommon = R"(struct QuadOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
QuadOut QuadVS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    QuadOut o;
    o.position = position;
    o.uv = uv;
    return o;
}
)";

    // Gives a test a null device of its own and a map that stands in for the include folder. The
    // opener looks names up when it is called, so a test may add files to the map before it calls
    // Create.
    struct EffectTest : ::testing::Test
    {
        NullDevice device{PresentParameters{}};
        std::map<std::string, std::string> files{{"common.fxh", kCommon}};
        EffectIncludeOpener opener = [this](const std::string& name, std::string& bytes) {
            const auto it = files.find(name);
            // A failed lookup must be reported as a failure here; that is how the case with the
            // absent include comes to be refused.
            if (it == files.end())
                return kFail;
            bytes = it->second;
            return kOk;
        };

        // The samples text becomes the NUM_SAMPLES macro, so the default gives weights three
        // elements.
        HResult Create(const std::string& source, std::unique_ptr<Effect>& out, std::string& messages, const std::string& samples = "3")
        {
            return Effect::Create(device, source, {{"NUM_SAMPLES", samples}}, opener, out, messages);
        }
    };
}

TEST_F(EffectTest, ParametersOfBothStagesAreWrittenWhereTheCurrentPassReadsThem)
{
    std::unique_ptr<Effect> effect;
    std::string messages;
    ASSERT_EQ(Create(kEffect, effect, messages), kOk) << messages;
    const EffectHandle tinted = effect->GetTechniqueByName("Tinted"), summed = effect->GetTechniqueByName("Summed");
    ASSERT_NE(tinted, 0u);
    ASSERT_NE(summed, 0u);
    // The name stands in a comment of the source; handle 0 means not found.
    EXPECT_EQ(effect->GetTechniqueByName("NotThisOne"), 0u);
    const EffectHandle tint = effect->GetParameterByName("Tint"), weights = effect->GetParameterByName("weights");
    const EffectHandle source = effect->GetParameterByName("source_texture");
    ASSERT_NE(tint, 0u);
    ASSERT_NE(weights, 0u);
    ASSERT_NE(source, 0u);
    EXPECT_EQ(effect->GetParameterByName("missing"), 0u);

    // Kinds are checked: a texture only for a sampler, numbers only for the others.
    std::shared_ptr<Texture> texture;
    ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, PixelFormat::A8R8G8B8, Pool::Managed, texture), kOk);
    EXPECT_EQ(effect->SetTexture(tint, texture), kInvalidCall);
    EXPECT_EQ(effect->SetFloat(source, 1.0f), kInvalidCall);
    // Handle 0 is refused like a wrong kind, so the result of a failed lookup can be passed on
    // without harm.
    EXPECT_EQ(effect->SetFloat(0, 1.0f), kInvalidCall);

    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(effect->SetVector(tint, colour), kOk);
    ASSERT_EQ(effect->SetTexture(source, texture), kOk);
    const float w[3] = {0.1f, 0.2f, 0.3f};
    ASSERT_EQ(effect->SetFloatArray(weights, w, 3), kOk);

    ASSERT_EQ(effect->SetTechnique(summed), kOk);
    std::uint32_t passes = 0;
    ASSERT_EQ(effect->Begin(passes), kOk);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(effect->SetTechnique(tinted), kInvalidCall) << "not while begun";
    // The technique has one pass, index 0, so index 1 is already past the end.
    EXPECT_EQ(effect->BeginPass(1), kInvalidCall);
    ASSERT_EQ(effect->BeginPass(0), kOk);
    ASSERT_TRUE(device.State().vertexShader);
    ASSERT_TRUE(device.State().pixelShader);
    // Each weight is one register's x; the tint one whole register.
    std::vector<float> registers(4 * 8);
    // Reads registers 0 to 7 and searches them, because the compiler decides which register a
    // parameter gets.
    ASSERT_EQ(device.GetPixelShaderConstantF(0, registers.data(), 8), kOk);
    std::vector<float> xs;
    bool tintFound = false;
    for (int r = 0; r < 8; ++r)
    {
        xs.push_back(registers[std::size_t(r) * 4]);
        // Green and blue identify the tint; red is left out because the x components are collected
        // for the weights.
        tintFound = tintFound || (registers[std::size_t(r) * 4 + 1] == 0.5f && registers[std::size_t(r) * 4 + 2] == 0.75f);
    }
    EXPECT_TRUE(tintFound);
    for (const float v : w)
        EXPECT_NE(std::find(xs.begin(), xs.end(), v), xs.end()) << v;
    // The texture was set on the effect before, so an empty stage 0 shows that BeginPass binds
    // what the pass reads, not all that was set.
    EXPECT_FALSE(device.State().textures[0]) << "the summing pass reads no sampler";
    // A change is written on CommitChanges.
    const float brighter[4] = {1.0f, 0.125f, 0.0625f, 1.0f};
    ASSERT_EQ(effect->SetVector(tint, brighter), kOk);
    ASSERT_EQ(effect->CommitChanges(), kOk);
    ASSERT_EQ(device.GetPixelShaderConstantF(0, registers.data(), 8), kOk);
    bool brighterFound = false;
    // The new green and blue values differ from the old ones, so the registers written by
    // BeginPass cannot satisfy this search.
    for (int r = 0; r < 8; ++r)
        brighterFound = brighterFound || (registers[std::size_t(r) * 4 + 1] == 0.125f && registers[std::size_t(r) * 4 + 2] == 0.0625f);
    EXPECT_TRUE(brighterFound);
    ASSERT_EQ(effect->EndPass(), kOk);
    ASSERT_EQ(effect->End(), kOk);

    // The tinted pass binds the texture to its sampler, clamped and linear.
    ASSERT_EQ(effect->SetTechnique(tinted), kOk);
    ASSERT_EQ(effect->Begin(passes), kOk);
    ASSERT_EQ(effect->BeginPass(0), kOk);
    EXPECT_EQ(device.State().textures[0], texture);
    // The source gives no address mode or filter for this sampler, so clamping and linear
    // filtering come from the effect itself.
    EXPECT_EQ(device.State().samplerStates[0][kSampAddressU], std::uint32_t(kAddressClamp));
    EXPECT_EQ(device.State().samplerStates[0][kSampMinFilter], std::uint32_t(kFilterLinear));
    ASSERT_EQ(effect->EndPass(), kOk);
    ASSERT_EQ(effect->End(), kOk);

    // A lost effect cannot begin until it is reset.
    ASSERT_EQ(effect->OnLostDevice(), kOk);
    // OnLostDevice came after End, so the refusal is due to the lost state and not to a technique
    // still begun.
    EXPECT_EQ(effect->Begin(passes), kInvalidCall);
    ASSERT_EQ(effect->OnResetDevice(), kOk);
    EXPECT_EQ(effect->Begin(passes), kOk);
}

TEST_F(EffectTest, TheSampleCountMacroSizesTheArrays)
{
    for (const std::string samples : {"3", "9"})
    {
        std::unique_ptr<Effect> effect;
        std::string messages;
        ASSERT_EQ(Create(kEffect, effect, messages, samples), kOk) << messages;
        const float values[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        // Nine values are offered in both rounds. With NUM_SAMPLES at 3 the array has three
        // registers, so three ones must arrive and the other six values must be dropped, not
        // written over what follows.
        ASSERT_EQ(effect->SetFloatArray(effect->GetParameterByName("weights"), values, 9), kOk);
        std::uint32_t passes = 0;
        ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("Summed")), kOk);
        ASSERT_EQ(effect->Begin(passes), kOk);
        ASSERT_EQ(effect->BeginPass(0), kOk);
        // The registers past the array stay untouched: count them.
        std::vector<float> registers(4 * 16);
        ASSERT_EQ(device.GetPixelShaderConstantF(0, registers.data(), 16), kOk);
        int ones = 0;
        for (int r = 0; r < 16; ++r)
            ones += registers[std::size_t(r) * 4] == 1.0f;
        EXPECT_EQ(ones, std::stoi(samples)) << samples;
        effect->EndPass();
        effect->End();
        // Both rounds share the fixture's device, so the registers are zeroed to keep the first
        // round's ones out of the second count.
        std::vector<float> zero(4 * 16, 0.0f);
        device.SetPixelShaderConstantF(0, zero.data(), 16);
    }
}

TEST_F(EffectTest, BadFilesAreRefusedWithAMessage)
{
    // pass is a valid pass and body holds valid declarations without a technique. The cases
    // combine them with one mistake apiece, so the expected message can be put down to that
    // mistake.
    const std::string pass = "pass { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 TintPS(); }";
    const std::string body = std::string("#include \"common.fxh\"\nfloat4 Tint;\nsampler2D source_texture : register(s0);\n") +
                             "float4 TintPS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(source_texture, uv) * Tint; }\n";
    const struct
    {
        std::string source;
        std::string message;
    } cases[] = {
        {body, "no technique"},
        {body + "technique T { " + pass + " " + pass + " }", "exactly one pass"},
        {body + "technique T { pass { PixelShader = compile ps_2_0 TintPS(); } }", "vertex and a pixel"},
        {body + "technique T { pass { VertexShader = compile ps_2_0 QuadVS(); PixelShader = compile ps_2_0 TintPS(); } }", "wrong stage"},
        {body + "technique T { " + pass + " }\ntechnique T { " + pass + " }", "given twice"},
        {body + "technique T { " + pass, "not closed"},
        {"#include \"absent.fxh\"\n" + body + "technique T { " + pass + " }", "absent.fxh"},
        {body + "technique T { pass { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 Missing(); } }", "Missing"},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<Effect> effect;
        std::string messages;
        // Failure results are negative. The message is searched for a fragment, so its other
        // wording may change freely.
        EXPECT_LT(Create(c.source, effect, messages), 0) << c.message;
        EXPECT_FALSE(effect);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    }
    // An include that includes itself ends.
    files["loop.fxh"] = "#include \"loop.fxh\"\n";
    std::unique_ptr<Effect> effect;
    std::string messages;
    // The opener would hand out the same text again and again, so without a limit on the depth
    // this call would not return.
    EXPECT_LT(Create("#include \"loop.fxh\"\n", effect, messages), 0);
    EXPECT_NE(messages.find("nested"), std::string::npos) << messages;
}
