// The post-processing passes. Colours are linear: the scene and bloom textures are read with sRGB
// decoding and written with sRGB encoding.
//
// Bright pass (into the quarter-size bloom texture):
//     avg    = mean of the 16 scene samples at uv + downsample offset k
//     bright = max(avg.rgb - bright_pass_threshold, 0), alpha 1
// Composite (into the frame's target):
//     d      = shimmer_enable ? (shimmer(uv).rg * 2 - 1) * shimmer(uv).a * 0.05 : 0
//     c      = scene(uv + d).rgb + bloom(uv).rgb
//     c      = post_transform_enable ? transform(saturate(c)) : c
//              (a 16 x 16 x 16 volume indexed at texel centres: c * 15/16 + 1/32)
//     out    = c * fade_amount (fade technique only), alpha 1

float4 downsample_offsets[8];
float bright_pass_threshold;
float fade_amount;
bool shimmer_enable;
bool post_transform_enable;
sampler2D source_texture : register(s0);
sampler2D bloom_texture : register(s1);
sampler2D shimmer_texture : register(s2);
sampler3D post_transform_texture : register(s3);

struct QuadOut
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

// Screen quads come pre-transformed; this only passes them through where a device runs it.
QuadOut QuadVS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    QuadOut o;
    o.position = position;
    o.uv = uv;
    return o;
}

float4 BrightPassPS(float2 uv : TEXCOORD0) : COLOR0
{
    float3 sum = 0;
    for (int k = 0; k < 8; ++k)
    {
        sum += tex2D(source_texture, uv + downsample_offsets[k].xy).rgb;
        sum += tex2D(source_texture, uv + downsample_offsets[k].zw).rgb;
    }
    float3 bright = max(sum / 16 - bright_pass_threshold, 0);
    return float4(bright, 1);
}

float3 Composite(float2 uv)
{
    float2 d = 0;
    if (shimmer_enable)
    {
        float4 s = tex2D(shimmer_texture, uv);
        d = (s.rg * 2 - 1) * s.a * 0.05;
    }
    float3 c = tex2D(source_texture, uv + d).rgb + tex2D(bloom_texture, uv).rgb;
    if (post_transform_enable)
        c = tex3D(post_transform_texture, saturate(c) * (15.0 / 16.0) + 1.0 / 32.0).rgb;
    return c;
}

float4 PostProcessPS(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(Composite(uv), 1);
}

float4 PostProcessWithFadePS(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(Composite(uv) * fade_amount, 1);
}

technique BrightPassTechnique
{
    pass P0
    {
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 BrightPassPS();
    }
}

technique PostProcessTechnique
{
    pass P0
    {
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 PostProcessPS();
    }
}

technique PostProcessWithFade
{
    pass P0
    {
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 PostProcessWithFadePS();
    }
}
