#pragma once
// The drawable form of the tile placed on one cell: its world transform (250-unit cells, quarter
// turns, optionally mirrored), its mesh, the ground materials chosen for it, and, while the area
// is attached to a scene, the draw calls and lights it files there.

#include "renderer/draw_call.h"
#include "renderer/ground_draw_calls.h"
#include "renderer/light.h"
#include "renderer/scene.h"
#include "terrain/scene/tile_mesh.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Terrain
{
    // Names by orientation number; 8 is "(any)".
    extern const std::array<const wchar_t*, 9> OrientationNames;

    // The world matrix of a cell: the tile turned about its centre by r quarter turns, mirrored
    // first (x to -x) for r >= 4, then moved to its column, row and height level.
    Renderer::Matrix4 TileWorldMatrix(int orientation, std::int32_t column, std::int32_t row, std::int32_t heightLevel);

    // A tile-local box moved to world space by a matrix that only permutes, mirrors and translates.
    Renderer::BoundingBox TransformBox(const Renderer::BoundingBox& box, const Renderer::Matrix4& world);

    // The cell's place in the ground layout chooser, in the chooser's order of inputs.
    struct GroundCellInputs
    {
        std::array<Renderer::DrawCalls::Terrain::MaterialHandle, 4> corners;
        Renderer::DrawCalls::Terrain::MaterialHandle override;
        std::int32_t column = 0, row = 0;
        std::array<std::uint8_t, 4> cornerBytes{};
        std::array<std::uint8_t, 4> edgeOffsets{};
        float columnF = 0.0f, rowF = 0.0f;
    };

    class TileInstance
    {
    public:
        static constexpr const wchar_t* DefaultMaskPath = L"Art/Textures/masks/mask.dds";

        TileInstance();
        ~TileInstance();
        TileInstance(const TileInstance&) = delete;
        TileInstance& operator=(const TileInstance&) = delete;

        void SetTransform(int orientation, std::int32_t column, std::int32_t row, std::int32_t heightLevel);
        // Mesh, cull mode, matrix, ground materials, mask texture, layout, mirror sign and blend
        // vectors of a template; the scene is forgotten.
        void CopyFrom(const TileInstance& source);
        // Asks the renderer's layout chooser; nothing for a cell without ground vertices. The
        // chooser's MaterialLayoutUnsupported passes on, leaving the instance as it was.
        void SetGroundMaterials(const GroundCellInputs& cell);

        void Attach(Renderer::SceneGrid& grid, Renderer::Scene& scene);
        void Detach();

        ::Resource::Handle<TileMesh> mesh;
        int groundLayout = 0;
        std::vector<Renderer::DrawCalls::Terrain::MaterialHandle> groundMaterials;
        Renderer::BoolObject blendFlag{false};
        Renderer::MatrixObject world;
        Renderer::RenderStateObject cullMode{22, 3};
        Renderer::TextureSamplerObject maskTexture;
        Renderer::FloatObject mirrorSign{1.0f};
        std::array<Renderer::VectorObject, 4> blendVectors;

        // Built on attach: the merged ranges of the normal segments, and the draw-call entries
        // (ground first, then one per range; null where nothing is drawn).
        std::vector<Renderer::IndexBufferObject> normalRanges;
        std::vector<Renderer::BoundingBox> normalRangeBounds;
        std::vector<Renderer::DrawCalls::Terrain::MaterialHandle> normalRangeMaterials;
        std::vector<std::unique_ptr<Renderer::DrawCall>> drawCalls;
        std::vector<std::unique_ptr<Renderer::Light>> lights;
        Renderer::Scene* scene = nullptr;
    };
}
