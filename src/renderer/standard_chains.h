#pragma once
// The built-in fragment chains every draw call, light and effect of the renderer names its shader
// by: fixed program data, built once, partly by combining smaller chains; the constant
// render-state objects they bind; the outline chains (built on first use); and the sentinel draw
// call the frame searches render queues with.

#include "renderer/fragment_chain.h"

#include <string>
#include <vector>

namespace Renderer
{
    class DrawCall;

    // position float3 at 0, normal float3 at 12, tangent float4 at 24, uv0 float2 at 40.
    const std::vector<Platform::VertexElement>& FixedVertexFormat();

    // A base chain of the table by name ("d", "trail", "animated", "1a1b", "AlphaTestShadow" ...);
    // null for names that are not base chains. "camera_facing", "xylocked" and "zlocked" answer
    // the first of their two chains (FaceChain gives either).
    const FragmentChain* FindStandardChain(const std::string& name);
    // Every base chain in table order (the second face chains after their first).
    const std::vector<const FragmentChain*>& StandardChains();

    const FragmentChain& FixedChain();
    const FragmentChain& DirectionalLightChain();          // "d"
    const FragmentChain& ShadowedDirectionalLightChain();  // "sd"
    const FragmentChain& SpotLightChain();                 // "s"
    const FragmentChain& ShadowedSpotLightChain();         // "ss"
    const FragmentChain& PointLightChain();                // "p"
    const FragmentChain& AlphaTestShadowChain();
    // kind: 0 camera facing, 1 xy-locked, 2 z-locked.
    const FragmentChain& FaceChain(int kind, bool rotationLocked);

    // "ground" + case chain (or "onemask"/"twomask" + "ground" + case chain), for the cases
    // "1a", "2a", "3a", "4a", "1a1c", "2a1c", "3a1c", "1a1b", "2a1b", "3a1b", "2a2b", "1a1b1c".
    const FragmentChain* GroundChain(const std::string& caseName);
    const std::vector<const FragmentChain*>& GroundChains();
    const FragmentChain& OceanWaterChain();
    const FragmentChain& DeepOceanWaterChain();
    // ("normal" or "rotation_locked") + "particle" + face chain; kind as for FaceChain.
    const FragmentChain& ParticleChain(int kind, bool rotationLocked);

    // Built on first use and shared.
    const FragmentChain& GetOutlineChain();
    const FragmentChain& GetOutlinedChain();
    const FragmentChain& GetNoOutlineChain();

    // Built on the "ERROR" chain and never registered; the frame sets its sort key to
    // pass x 256 + 255 to find where a pass ends in a queue.
    DrawCall& SentinelDrawCall();

    // The shadow-type table: 0 "no_shadows", 1 "basic_mapping", 2 "variance_mapping".
    struct ShadowTypeEntry
    {
        int value;
        const wchar_t* key;
        const wchar_t* displayName;
    };
    const std::vector<ShadowTypeEntry>& ShadowTypes();
    int FindShadowType(const std::wstring& key);
}
