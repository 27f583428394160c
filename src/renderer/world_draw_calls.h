#pragma once
// The draw calls of the world beside meshes and ground: ocean water planes, the ordinary meshes of
// terrain tiles, particle sprites and projected decals; the grass-disturbance effect that bends
// grass around moving objects; and the named vertex formats of ground geometry in tile meshes.

#include "renderer/draw_call.h"
#include "renderer/draw_call_effect.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Renderer
{
    namespace DrawCalls
    {
        class WaterDrawCall final : public DrawCall
        {
        public:
            // "water" + "ocean", or "water" + "deep_ocean".
            explicit WaterDrawCall(bool deepOcean);
            ~WaterDrawCall() override;

            WorldTransformLink worldTransform{82, true};
            GraphicsObjectLink indexBuffer{80, false};
            GraphicsObjectLink vertexBuffer{81, false};
            GraphicsObjectLink renderStateChange{97, false};
            GraphicsObjectLink material{0, false};
        };

        class TileMeshDrawCall final : public DrawCall
        {
        public:
            TileMeshDrawCall();
            ~TileMeshDrawCall() override;

            WorldTransformLink worldTransform{82, true};
            GraphicsObjectLink indexBuffer{80, false};
            GraphicsObjectLink vertexBuffer{81, false};
            GraphicsObjectLink renderStateChange{97, false};
            GraphicsObjectLink flipTangent{100, false};
            GraphicsObjectLink material{0, false};
        };

        // Index: face type (0 camera facing, 1 xy-locked, 2 z-locked) x 2 + rotation locked.
        const std::array<const FragmentChain*, 6>& ParticleChains();

        class ParticleDrawCall final : public DrawCall
        {
        public:
            explicit ParticleDrawCall(const FragmentChain& chain);
            ~ParticleDrawCall() override;

            WorldTransformLink worldTransform{82, true};
            GraphicsObjectLink indexBuffer{80, false};
            GraphicsObjectLink vertexBuffer{81, false};
            GraphicsObjectLink material{0, false};
            Float4Link particleOffset{141, true};
        };

        // Vertices already in world space: no world transform.
        class DecalDrawCall final : public DrawCall
        {
        public:
            DecalDrawCall();
            ~DecalDrawCall() override;

            GraphicsObjectLink indexBuffer{80, false};
            GraphicsObjectLink vertexBuffer{81, false};
            GraphicsObjectLink material{0, false};
        };

        namespace Terrain
        {
            // A named ground vertex format: what a tile mesh's vertex-type resource holds.
            struct GroundVertexType
            {
                std::uint32_t vertexSize = 0;
                std::vector<Platform::VertexElement> elements;
                std::shared_ptr<Platform::VertexDeclaration> declaration;  // none until the device exists
            };

            struct GroundVertexTypeEntry
            {
                const wchar_t* name;
                std::vector<Platform::VertexElement> elements;
            };
            // "VertexGround" (40 bytes), "VertexGround1mask" (48), "VertexGround2mask" (56).
            const std::array<GroundVertexTypeEntry, 3>& GroundVertexTypes();

            // Exact, case-sensitive; an unknown name throws Resource::Exception "Invalid vertex type".
            GroundVertexType GetGroundVertexType(const std::wstring& name);
            // Creates the declaration from the elements, replacing one made before.
            void CreateGroundVertexDeclaration(GroundVertexType& type, Platform::GraphicsDevice& device);
        }
    }

    // Grass bends away from up to one disturbance: its owner writes the four vectors and attaches
    // the list to the grass draw calls.
    class GrassDisturbanceEffect final : public DrawCallEffectList
    {
    public:
        GrassDisturbanceEffect();

        InstancedGraphicsObjectProvider locationA{129, false};
        InstancedGraphicsObjectProvider locationB{130, false};
        InstancedGraphicsObjectProvider force{132, false};
        InstancedGraphicsObjectProvider times{131, false};
    };
}
