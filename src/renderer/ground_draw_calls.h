#pragma once
// Terrain ground: one draw call per tile blends up to four ground materials across it. The layout
// chooser sorts a tile's corner pattern into one of twelve cases, decides which corner material
// goes into which slot, picks up to two blend-mask transforms from the blend table (the mask
// atlas position and orientation for the tile's corner codes) and whether the user mask's green
// channel is inverted. Patterns the renderer cannot draw throw MaterialLayoutUnsupported.

#include "renderer/draw_call.h"
#include "renderer/draw_call_effect.h"
#include "renderer/material.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace Renderer::DrawCalls::Terrain
{
    using Float4 = std::array<float, 4>;
    // Transform a (m00, m01, u, f1) and transform b (m10, m11, v, f2).
    using BlendTransform = std::pair<Float4, Float4>;

    // Key {k0, k1, k2, k3} packed as k0 | k1 << 8 | k2 << 16 | k3 << 24.
    using GroundBlendTable = std::unordered_map<std::uint32_t, BlendTransform>;
    constexpr std::uint32_t BlendKey(std::uint8_t k0, std::uint8_t k1, std::uint8_t k2, std::uint8_t k3)
    {
        return std::uint32_t(k0) | std::uint32_t(k1) << 8 | std::uint32_t(k2) << 16 | std::uint32_t(k3) << 24;
    }
    // The 19 base entries in their eight orientations; later ones overwrite a key already there.
    GroundBlendTable BuildGroundBlendTable();
    // Built on first use, kept to exit.
    const GroundBlendTable& GetGroundBlendTable();

    class MaterialLayoutUnsupported : public std::runtime_error
    {
    public:
        // "Material layout unsupported: " + message.
        explicit MaterialLayoutUnsupported(const std::string& message);
    };

    inline constexpr std::array<int, 12> GroundCaseMaterialCounts = {1, 2, 3, 4, 2, 3, 4, 4, 3, 2, 3, 4};
    inline constexpr std::array<int, 12> GroundCaseBlendCounts = {0, 1, 2, 2, 0, 1, 1, 2, 0, 0, 1, 2};
    // "1a", "2a", ... by case.
    extern const std::array<const char*, 12> GroundCaseNames;

    using MaterialHandle = ::Resource::Handle<Materials::Material>;

    struct GroundLayout
    {
        std::int32_t groundCase = 0;
        bool invertGreenMask = false;
        std::array<MaterialHandle, 4> materials;  // slots 1 to 4
        BlendTransform blend1{};
        BlendTransform blend2{};
    };

    struct GroundCorners
    {
        std::array<MaterialHandle, 4> materials;  // corners 0 to 3 around the tile
        MaterialHandle centre;
        bool userMask = false;
        std::array<std::uint8_t, 4> groundIndices{};  // 0 a, 1 b, 2 c
        std::array<std::uint8_t, 4> cornerCodes{};    // the first byte of each corner record
        std::int32_t x = 0, y = 0;
        float f1 = 0.0f, f2 = 0.0f;
    };

    // Throws MaterialLayoutUnsupported; nothing is returned half-built.
    GroundLayout ChooseGroundLayout(const GroundCorners& corners);

    // The draw call of one tile's ground. The records every case has; the cases add theirs.
    class GroundDrawCall : public DrawCall
    {
    public:
        ~GroundDrawCall() override;
        int GroundCase() const { return m_case; }

        EmbeddedGraphicsObject<VertexDeclarationBinding> vertexDeclaration{144, false};
        WorldTransformLink worldTransform{82, true};
        GraphicsObjectLink indexBuffer{80, false};
        GraphicsObjectLink vertexBuffer{81, false};
        GraphicsObjectLink renderStateChange{97, false};
        // Ids 11, 22, 33, 44; only the case's first GroundCaseMaterialCounts are linked.
        std::array<GraphicsObjectLink, 4> materials{{{11, false}, {22, false}, {33, false}, {44, false}}};
        // Ids 86, 87 (blend 1 a, b), 88, 89 (blend 2 a, b), per instance.
        std::array<Float4Link, 4> blendTransforms{{{86, true}, {87, true}, {88, true}, {89, true}}};
        GraphicsObjectLink userBlendTexture{101, false};
        GraphicsObjectLink invertGreenMask{102, false};
        // Values the blend and invert links may point at, kept with the draw call.
        std::array<VectorObject, 4> blendValues;
        BoolObject invertValue;

    protected:
        // Links the base records; each case's constructor then links its own, once the base's
        // members exist.
        explicit GroundDrawCall(int groundCase);
        void LinkRecords(std::initializer_list<GraphicsObjectProvider*> records);

    private:
        int m_case;
    };

    // One class per record set; cases 4 and 9 share GroundDrawCall1a1b, cases 7 and 11 share
    // GroundDrawCall3a1b. Each takes its case (the chain follows it).
    class GroundDrawCall1a final : public GroundDrawCall { public: GroundDrawCall1a(); };
    class GroundDrawCall2a final : public GroundDrawCall { public: GroundDrawCall2a(); };
    class GroundDrawCall3a final : public GroundDrawCall { public: GroundDrawCall3a(); };
    class GroundDrawCall4a final : public GroundDrawCall { public: GroundDrawCall4a(); };
    class GroundDrawCall1a1b final : public GroundDrawCall { public: explicit GroundDrawCall1a1b(int groundCase = 4); };
    class GroundDrawCall2a1b final : public GroundDrawCall { public: GroundDrawCall2a1b(); };
    class GroundDrawCall3a1b final : public GroundDrawCall { public: explicit GroundDrawCall3a1b(int groundCase = 7); };
    class GroundDrawCall2a2b final : public GroundDrawCall { public: GroundDrawCall2a2b(); };
    class GroundDrawCall1a1b1c final : public GroundDrawCall { public: GroundDrawCall1a1b1c(); };
    class GroundDrawCall2a1c final : public GroundDrawCall { public: GroundDrawCall2a1c(); };

    // The class of the case (0 to 11).
    std::unique_ptr<GroundDrawCall> CreateGroundDrawCall(int groundCase);

    // What the tile scene does with a layout: binds the case's materials (each render object
    // re-pointed), its blend transforms and the invert flag.
    void BindGroundLayout(GroundDrawCall& drawCall, const GroundLayout& layout);
}
