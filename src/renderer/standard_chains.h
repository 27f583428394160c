#pragma once
// The standard fragment chains that the shader programs are built on so far: the fixed-mesh base
// chain, the directional light's chain (a global chain of the scene) and the alpha-test shadow
// chain of passes 0 and 2. The other base chains come with the draw calls that use them.

#include "renderer/fragment_chain.h"

namespace Renderer
{
    // position float3 at 0, normal float3 at 12, tangent float4 at 24, uv0 float2 at 40.
    const std::vector<Platform::VertexElement>& FixedVertexFormat();
    // "fixed": the fixed (unskinned) mesh; on exit cull counter-clockwise.
    const FragmentChain& FixedChain();
    // "d": the unshadowed directional light.
    const FragmentChain& DirectionalLightChain();
    // "AlphaTestShadow": kill_on_alpha_test in stage 5.
    const FragmentChain& AlphaTestShadowChain();
}
