#pragma once
// Small programs in the two shader models the renderer compiles for.

namespace ShaderSources
{
    // Positions in object space through a row-vector matrix, scaled, moved by an array element;
    // the colour comes from the vertex unless a bool picks the tint.
    inline constexpr const char* kModel2 = R"(
float4x4 Transform : register(c0);
float4 Tint : register(c4);
float Scale : register(c5);
float4 Offsets[2] : register(c6);
bool UseTint : register(c8);

struct VsIn { float4 position : POSITION; float4 colour : COLOR0; };
struct VsOut { float4 position : POSITION; float4 colour : COLOR0; };

VsOut VsMain(VsIn input)
{
    VsOut output;
    output.position = mul(float4(input.position.xyz * Scale, 1.0), Transform) + Offsets[1];
    output.colour = UseTint ? Tint : input.colour;
    return output;
}

float4 Gain : register(c2);

float4 PsMain(float4 colour : COLOR0) : COLOR0
{
    return colour * Gain;
}
)";

    // A textured draw with a sampler by register and a row-major matrix.
    inline constexpr const char* kModel3 = R"(
row_major float4x4 Transform : register(c10);

struct VsIn { float4 position : POSITION; float2 uv : TEXCOORD0; };
struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; };

VsOut VsMain(VsIn input)
{
    VsOut output;
    output.position = mul(input.position, Transform);
    output.uv = input.uv;
    return output;
}

sampler2D Image : register(s3);
float Brightness : register(c1);
bool Invert : register(c3);

float4 PsMain(float2 uv : TEXCOORD0) : COLOR0
{
    float4 texel = tex2D(Image, uv) * Brightness;
    if (Invert)
        texel.rgb = 1.0 - texel.rgb;
    return texel;
}
)";
}
