#pragma once
// The draw calls that draw meshes (skinned, with and without a uv-alpha palette; fixed meshes and
// doodads) and ribbon trails, and the outline effect: an outlined object writes 1 into the stencil
// buffer where it is drawn, its inflated copy in the outline colour is drawn only where the
// stencil is not 1, so only the band around the object shows.

#include "renderer/draw_call.h"
#include "renderer/draw_call_effect.h"

namespace Renderer
{
    namespace DrawCalls
    {
        // The records every skinned mesh has; never made by itself.
        class MeshDrawCall : public DrawCall
        {
        public:
            ~MeshDrawCall() override;

            WorldTransformLink worldTransform{82, true};
            GraphicsObjectLink indexBuffer{80, false};
            GraphicsObjectLink vertexBuffer{81, false};
            GraphicsObjectLink material{0, false};
            GraphicsObjectLink renderStateChange{97, false};
            GraphicsObjectLink flipTangent{100, false};

        protected:
            explicit MeshDrawCall(const FragmentChain& chain);
        };

        class AnimatedMeshDrawCall final : public MeshDrawCall
        {
        public:
            AnimatedMeshDrawCall();
            GraphicsObjectLink animationPalette{92, false};
        };

        class AnimatedUVAlphaDrawCall final : public MeshDrawCall
        {
        public:
            AnimatedUVAlphaDrawCall();
            GraphicsObjectLink smallAnimationPalette{93, false};
            GraphicsObjectLink uvAlphaPalette{94, false};
        };

        class FixedMeshDrawCall final : public DrawCall
        {
        public:
            // chain: "fixed" for meshes of animated objects, "doodad" for tile doodads.
            explicit FixedMeshDrawCall(const FragmentChain& chain);
            ~FixedMeshDrawCall() override;

            GraphicsObjectLink renderStateChange{97, false};
            GraphicsObjectLink flipTangent{100, false};
            WorldTransformLink worldTransform{82, true};
            GraphicsObjectLink indexBuffer{80, false};
            GraphicsObjectLink vertexBuffer{81, false};
            GraphicsObjectLink material{0, false};
        };

        class TrailDrawCall final : public DrawCall
        {
        public:
            TrailDrawCall();
            ~TrailDrawCall() override;

            GraphicsObjectLink indexBuffer{80, false};
            GraphicsObjectLink vertexBuffer{81, false};
            GraphicsObjectLink fadeTime{111, true};
            ColourLink objectColour{84, true};
            GraphicsObjectLink basicTextureMap{1, false};
        };

        // Binds the material record's render object (re-pointing detaches the old material's lists
        // and attaches the new ones) and sets the draw call's variant from it.
        void SetMaterial(DrawCall& drawCall, GraphicsObjectLink& materialRecord, RenderObject* material);
    }

    const FragmentChain& AnimatedChain();
    const FragmentChain& AnimatedUVAlphaChain();
    const FragmentChain& DoodadChain();
    const FragmentChain& TrailChain();

    class OutlineEffect final : public DrawCallEffectList
    {
    public:
        OutlineEffect();
        // The outline colour, written by the owner.
        InstancedGraphicsObjectProvider colour{104, true};
    };

    // The list outlined objects carry: stencil written where they are drawn.
    DrawCallEffectList& OutlinedEffectList();
}
