/*
 * Sets up the world's draw calls, each pairing a fragment chain with binding members that the
 * object itself owns, and defines the vertex formats of ground geometry. Construction hands the
 * chain to the base class and then links the bindings; destruction takes the draw call out of its
 * grid entry and then out of its material. Vertex formats follow a separate path: a name selects a
 * copied element list with its size, and the device declaration is made from that copy in a later
 * call.
 */
#include "renderer/world_draw_calls.h"

#include "renderer/call_wrappers.h"
#include "renderer/standard_chains.h"
#include "resource/exception.h"

namespace Renderer
{
    namespace DrawCalls
    {
        namespace
        {
            // Takes the draw call's material record off the render object it points at, then
            // clears it so that a second call does nothing. The object in the record must be a
            // RenderObject, because the cast is unchecked; the const_cast is needed because the
            // link holds its object as const while removal changes it.
            void ReleaseWorldMaterial(GraphicsObjectLink& record)
            {
                if (record.object)
                    const_cast<RenderObject*>(static_cast<const RenderObject*>(record.object))->RemoveDrawCall(record);
                record.object = nullptr;
            }
        }

        WaterDrawCall::WaterDrawCall(bool deepOcean) : DrawCall(deepOcean ? DeepOceanWaterChain() : OceanWaterChain())
        {
            // The element type is spelled out because the bindings have different classes, from
            // which a plain braced list could not deduce one. A binding added to the class must be
            // added here too, or it stays unlinked.
            for (GraphicsObjectProvider* r : std::initializer_list<GraphicsObjectProvider*>{&worldTransform, &indexBuffer, &vertexBuffer, &renderStateChange, &material})
                LinkBinding(*r);
        }

        WaterDrawCall::~WaterDrawCall()
        {
            // This has to happen in the destructor body, while the material link still exists;
            // members are destroyed only after the body ends.
            gridEntry.Remove();
            ReleaseWorldMaterial(material);
        }

        // The standard chains must include "terrain", since the lookup result is dereferenced at
        // once.
        TileMeshDrawCall::TileMeshDrawCall() : DrawCall(*FindStandardChain("terrain"))
        {
            for (GraphicsObjectProvider* r :
                 std::initializer_list<GraphicsObjectProvider*>{&worldTransform, &indexBuffer, &vertexBuffer, &renderStateChange, &flipTangent, &material})
                LinkBinding(*r);
        }

        TileMeshDrawCall::~TileMeshDrawCall()
        {
            gridEntry.Remove();
            ReleaseWorldMaterial(material);
        }

        const std::array<const FragmentChain*, 6>& ParticleChains()
        {
            // Ordered to match the index rule: z-locked with locked rotation is 2 x 2 + 1 = 5, the
            // last entry. Only addresses are kept, so the chains must outlive this array.
            static const std::array<const FragmentChain*, 6> chains = {&ParticleChain(0, false), &ParticleChain(0, true), &ParticleChain(1, false),
                                                                       &ParticleChain(1, true),  &ParticleChain(2, false), &ParticleChain(2, true)};
            return chains;
        }

        ParticleDrawCall::ParticleDrawCall(const FragmentChain& chain) : DrawCall(chain)
        {
            for (GraphicsObjectProvider* r : std::initializer_list<GraphicsObjectProvider*>{&worldTransform, &indexBuffer, &vertexBuffer, &material, &particleOffset})
                LinkBinding(*r);
        }

        ParticleDrawCall::~ParticleDrawCall()
        {
            gridEntry.Remove();
            ReleaseWorldMaterial(material);
        }

        DecalDrawCall::DecalDrawCall() : DrawCall(*FindStandardChain("decal"))
        {
            for (GraphicsObjectProvider* r : std::initializer_list<GraphicsObjectProvider*>{&indexBuffer, &vertexBuffer, &material})
                LinkBinding(*r);
        }

        DecalDrawCall::~DecalDrawCall()
        {
            gridEntry.Remove();
            ReleaseWorldMaterial(material);
        }

        namespace Terrain
        {
            namespace
            {
                using Platform::DeclType;
                using Platform::DeclUsage;
                Platform::VertexElement E(std::uint16_t offset, DeclType type, DeclUsage usage, std::uint8_t index = 0)
                {
                    return {0, offset, type, 0, usage, index};
                }
            }

            const std::array<GroundVertexTypeEntry, 3>& GroundVertexTypes()
            {
                static const std::array<GroundVertexTypeEntry, 3> types = [] {
                    // Offsets are running sums of the element sizes: 12 + 12 + 16 bytes put the
                    // first mask coordinate at 40, and its 8 bytes put the second at 48, for 56 in
                    // all. Each longer format copies the shorter one, so the shared elements keep
                    // their offsets.
                    std::vector<Platform::VertexElement> base = {E(0, DeclType::Float3, DeclUsage::Position), E(12, DeclType::Float3, DeclUsage::Normal),
                                                                 E(24, DeclType::Float4, DeclUsage::Tangent)};
                    auto one = base;
                    one.push_back(E(40, DeclType::Float2, DeclUsage::TexCoord));
                    auto two = one;
                    // Usage index 1 tells this coordinate set apart from the first, which has
                    // index 0.
                    two.push_back(E(48, DeclType::Float2, DeclUsage::TexCoord, 1));
                    return std::array<GroundVertexTypeEntry, 3>{
                        GroundVertexTypeEntry{L"VertexGround", base}, GroundVertexTypeEntry{L"VertexGround1mask", one},
                        GroundVertexTypeEntry{L"VertexGround2mask", two}};
                }();
                return types;
            }

            GroundVertexType GetGroundVertexType(const std::wstring& name)
            {
                // The caller gets its own copy of the elements and an empty declaration, so
                // filling in the declaration never touches the shared table. The size is computed
                // from stream 0, the one stream that the elements use.
                for (const GroundVertexTypeEntry& entry : GroundVertexTypes())
                    if (name == entry.name)
                        return {GetDeclVertexSize(entry.elements, 0), entry.elements, nullptr};
                ::Resource::Exception error(name);
                error << L"Invalid vertex type";
                throw error;
            }

            void CreateGroundVertexDeclaration(GroundVertexType& type, Platform::GraphicsDevice& device)
            {
                // Releases the old declaration before the new one is requested; assignment alone
                // would keep it alive until creation had finished.
                type.declaration.reset();
                type.declaration = CreateVertexDeclaration(device, type.elements);
            }
        }
    }

    GrassDisturbanceEffect::GrassDisturbanceEffect() : DrawCallEffectList(*FindStandardChain("grass"))
    {
        // Linked in the body because the base list is constructed before these members exist.
        LinkBinding(locationA);
        LinkBinding(locationB);
        LinkBinding(force);
        LinkBinding(times);
    }
}
