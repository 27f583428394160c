/*
 * Assembles the draw calls for meshes and trails, and the outline effect lists, by linking their
 * member records to a standard fragment chain. Each constructor picks its chain and links its
 * records, whose objects are mostly filled in later by the owner. SetMaterial attaches a mesh draw
 * call to a material's render object, and the mesh destructors detach it again.
 */
#include "renderer/mesh_draw_calls.h"

#include "renderer/standard_chains.h"

namespace Renderer
{
    // The name must be that of a standard chain, because the result is dereferenced without a
    // test; the same holds for the three below.
    const FragmentChain& AnimatedChain() { return *FindStandardChain("animated"); }
    const FragmentChain& AnimatedUVAlphaChain() { return *FindStandardChain("animateduvalpha"); }
    const FragmentChain& DoodadChain() { return *FindStandardChain("doodad"); }
    const FragmentChain& TrailChain() { return *FindStandardChain("trail"); }

    namespace DrawCalls
    {
        namespace
        {
            // Does nothing for a record without an object, so a draw call that was never given a
            // material can still be destroyed. The downcast relies on material records holding
            // nothing but a RenderObject.
            void ReleaseMaterial(GraphicsObjectLink& record)
            {
                if (record.object)
                    const_cast<RenderObject*>(static_cast<const RenderObject*>(record.object))->RemoveDrawCall(record);
            }

            // One object shared by all fixed mesh draw calls. Being static, it stays valid for the
            // records that point at it.
            const RenderStateObject& CullCounterClockwise()
            {
                static const RenderStateObject object(Platform::kRsCullMode, Platform::kCullCounterClockwise);
                return object;
            }
        }

        MeshDrawCall::MeshDrawCall(const FragmentChain& chain) : DrawCall(chain)
        {
            // The casts bring the different link types to one pointer type, which the braced list
            // needs.
            for (GraphicsObjectProvider* record : {static_cast<GraphicsObjectProvider*>(&worldTransform), static_cast<GraphicsObjectProvider*>(&indexBuffer),
                                                   static_cast<GraphicsObjectProvider*>(&vertexBuffer), static_cast<GraphicsObjectProvider*>(&material),
                                                   static_cast<GraphicsObjectProvider*>(&renderStateChange),
                                                   static_cast<GraphicsObjectProvider*>(&flipTangent)})
                LinkBinding(*record);
        }

        MeshDrawCall::~MeshDrawCall()
        {
            // The destructor body runs before the member records are destroyed, so the material
            // record is still whole when the render object detaches it.
            gridEntry.Remove();
            ReleaseMaterial(material);
        }

        AnimatedMeshDrawCall::AnimatedMeshDrawCall() : MeshDrawCall(AnimatedChain()) { LinkBinding(animationPalette); }

        AnimatedUVAlphaDrawCall::AnimatedUVAlphaDrawCall() : MeshDrawCall(AnimatedUVAlphaChain())
        {
            LinkBinding(smallAnimationPalette);
            LinkBinding(uvAlphaPalette);
        }

        FixedMeshDrawCall::FixedMeshDrawCall(const FragmentChain& chain) : DrawCall(chain)
        {
            // Fixed meshes start with a cull state of their own, set before the record is linked;
            // MeshDrawCall leaves this record for others to fill.
            renderStateChange.object = &CullCounterClockwise();
            for (GraphicsObjectProvider* record : {static_cast<GraphicsObjectProvider*>(&renderStateChange), static_cast<GraphicsObjectProvider*>(&flipTangent),
                                                   static_cast<GraphicsObjectProvider*>(&worldTransform), static_cast<GraphicsObjectProvider*>(&indexBuffer),
                                                   static_cast<GraphicsObjectProvider*>(&vertexBuffer), static_cast<GraphicsObjectProvider*>(&material)})
                LinkBinding(*record);
        }

        FixedMeshDrawCall::~FixedMeshDrawCall()
        {
            gridEntry.Remove();
            ReleaseMaterial(material);
        }

        // A trail has no material record and links its texture directly, so its destructor has no
        // render object to detach from.
        TrailDrawCall::TrailDrawCall() : DrawCall(TrailChain())
        {
            for (GraphicsObjectProvider* record : {static_cast<GraphicsObjectProvider*>(&indexBuffer), static_cast<GraphicsObjectProvider*>(&vertexBuffer),
                                                   static_cast<GraphicsObjectProvider*>(&fadeTime), static_cast<GraphicsObjectProvider*>(&objectColour),
                                                   static_cast<GraphicsObjectProvider*>(&basicTextureMap)})
                LinkBinding(*record);
        }

        TrailDrawCall::~TrailDrawCall() { gridEntry.Remove(); }

        void SetMaterial(DrawCall& drawCall, GraphicsObjectLink& materialRecord, RenderObject* material)
        {
            // The draw call is disabled while its material and variant change. The old object must
            // be released before the record is overwritten, since the record is the only path to
            // it here. A null material just detaches: the variant keeps its last value and the
            // draw call is enabled again.
            drawCall.Disable(0);
            ReleaseMaterial(materialRecord);
            materialRecord.object = material;
            if (material)
            {
                material->AddDrawCall(materialRecord);
                drawCall.SetVariant(std::uint8_t(material->GetVariant()));
            }
            drawCall.Enable(0);
        }
    }

    OutlineEffect::OutlineEffect() : DrawCallEffectList(GetOutlineChain()) { LinkBinding(colour); }

    DrawCallEffectList& OutlinedEffectList()
    {
        // One list serves all outlined objects, whereas each OutlineEffect has a colour record of
        // its own.
        static DrawCallEffectList list(GetOutlinedChain());
        return list;
    }
}
