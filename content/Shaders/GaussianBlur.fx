// Separable blur of a texture: the horizontal pass reads the source at the offsets along x, the
// vertical pass along y; both sum the taps with their weights:
//     out(uv) = sum over i of bloom_weights[i] * source(uv + offset_i)
// NUM_SAMPLES (the tap count) is defined by the loader.

float bloom_weights[NUM_SAMPLES];
float bloom_offsets[NUM_SAMPLES];
sampler2D source_texture : register(s0);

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

float4 HorizontalPS(float2 uv : TEXCOORD0) : COLOR0
{
    float4 sum = 0;
    for (int i = 0; i < NUM_SAMPLES; ++i)
        sum += bloom_weights[i] * tex2D(source_texture, uv + float2(bloom_offsets[i], 0));
    return sum;
}

float4 VerticalPS(float2 uv : TEXCOORD0) : COLOR0
{
    float4 sum = 0;
    for (int i = 0; i < NUM_SAMPLES; ++i)
        sum += bloom_weights[i] * tex2D(source_texture, uv + float2(0, bloom_offsets[i]));
    return sum;
}

technique HorizontalBlurTechnique
{
    pass P0
    {
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 HorizontalPS();
    }
}

technique VerticalBlurTechnique
{
    pass P0
    {
        VertexShader = compile vs_2_0 QuadVS();
        PixelShader = compile ps_2_0 VerticalPS();
    }
}
