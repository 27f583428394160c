/*
 * Turns one placed tile into draw calls and lights in a scene. SetTransform works out the cell's
 * matrix, cull mode and mirror sign, SetGroundMaterials stores the ground layout the renderer
 * picks, and Attach reads both, together with the mesh, to fill the grid and the scene. Draw calls
 * point into the instance and its mesh instead of copying from them, so both have to outlive the
 * calls. The mesh has to be set and loaded before SetGroundMaterials, and both setters belong
 * before Attach, which computes bounds and lights once. Detach undoes the attachment and also runs
 * on destruction.
 */
#include "terrain/scene/tile_instance.h"

#include "renderer/mesh_light.h"
#include "renderer/texture_resource.h"
#include "renderer/vertex_declaration.h"
#include "renderer/world_draw_calls.h"
#include "tile_map/tile_data.h"

#include <algorithm>

namespace Terrain
{
    using namespace Renderer;
    namespace Ground = Renderer::DrawCalls::Terrain;

    // The order has to follow TileWorldMatrix: entries 0 to 3 are the plain quarter turns, 4 to 7
    // the same turns after mirroring.
    const std::array<const wchar_t*, 9> OrientationNames = {L"I", L"R90", L"R180", L"R270", L"FI", L"FR90", L"FR180", L"FR270", L"(any)"};

    // The factors apply left to right: centre to origin, mirror, turn, back, then out to the cell.
    // Orientation 1 takes the corner (0, 0) to (-125, -125), turns it to (125, -125) and puts it
    // at (250, 0), so the tile still covers its own cell. Mirroring after the turn would give
    // another picture for the odd turns.
    Matrix4 TileWorldMatrix(int orientation, std::int32_t column, std::int32_t row, std::int32_t heightLevel)
    {
        constexpr float kHalf = 125.0f;
        const float storey = float(HeightUnitsPerStorey) * WorldUnitsPerHeightUnit;
        // Up is negative z, so a higher level gives a smaller z.
        const float x = float(column) * 250.0f, y = float(row) * 250.0f, z = -(float(heightLevel) * storey);
        // The quarter turns as exact values: the turn of r and of r - 4 is the same, and a
        // rotation matrix built from the float sine and cosine of r x pi/2 would leave the corners
        // of neighbouring tiles a hair apart.
        static constexpr float kCos[4] = {1.0f, 0.0f, -1.0f, 0.0f};
        static constexpr float kSin[4] = {0.0f, 1.0f, 0.0f, -1.0f};
        // The low two bits give the turn for mirrored orientations too: 6 is turn 2 with the
        // mirror.
        const int turn = orientation & 3;
        Matrix4 rotation = Identity();
        rotation[0] = kCos[turn], rotation[1] = kSin[turn];
        rotation[4] = -kSin[turn], rotation[5] = kCos[turn];
        const Matrix4 mirror = orientation >= 4 ? Scaling(-1.0f, 1.0f, 1.0f) : Identity();
        Matrix4 m = Multiply(Translation(-kHalf, -kHalf, 0.0f), mirror);
        m = Multiply(m, rotation);
        m = Multiply(m, Translation(kHalf, kHalf, 0.0f));
        return Multiply(m, Translation(x, y, z));
    }

    // Two opposite corners are enough because quarter turns and mirrors keep the box's sides on
    // the axes; any other angle would need all eight. The corners can swap sides: orientation 4 in
    // column 0 takes x 0..100 to 250..150, and the minimum and maximum put them back in order as
    // 150..250.
    BoundingBox TransformBox(const BoundingBox& box, const Matrix4& world)
    {
        const Vector3 a = TransformCoord({box.minX, box.minY, box.minZ}, world);
        const Vector3 b = TransformCoord({box.maxX, box.maxY, box.maxZ}, world);
        return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2]), std::max(a[0], b[0]), std::max(a[1], b[1]), std::max(a[2], b[2])};
    }

    TileInstance::TileInstance() = default;

    // Takes the lights out of the scene before they are freed, so a scene the instance is attached
    // to has to live at least as long as the instance.
    TileInstance::~TileInstance() { Detach(); }

    // Call it before Attach. Draw calls point at the matrix and would follow a later change, but
    // the grid bounds and the lights were computed from the old one.
    void TileInstance::SetTransform(int orientation, std::int32_t column, std::int32_t row, std::int32_t heightLevel)
    {
        world.value = TileWorldMatrix(orientation, column, row, heightLevel);
        // Mirrored tiles reverse their winding.
        cullMode.value = orientation >= 4 ? 2u : 3u;
        mirrorSign.value = orientation >= 4 ? -1.0f : 1.0f;
    }

    // Meant for an instance that is not attached: the scene pointer is cleared here, and Detach
    // needs it to take lights out of the scene. Draw calls, ranges and lights are not copied; the
    // copy gets its own from Attach.
    void TileInstance::CopyFrom(const TileInstance& source)
    {
        mesh = source.mesh;
        cullMode.value = source.cullMode.value;
        world.value = source.world.value;
        groundMaterials = source.groundMaterials;
        maskTexture.texture = source.maskTexture.texture;
        maskTexture.sampler = source.maskTexture.sampler;
        groundLayout = source.groundLayout;
        blendFlag.value = source.blendFlag.value;
        mirrorSign.value = source.mirrorSign.value;
        for (std::size_t i = 0; i < blendVectors.size(); ++i)
            blendVectors[i].value = source.blendVectors[i].value;
        scene = nullptr;
    }

    void TileInstance::SetGroundMaterials(const GroundCellInputs& cell)
    {
        if (!mesh || !mesh->GroundPart().vertexStream.buffer)
            return;
        const auto& segments = mesh->GroundPart().segments;
        // The renderer names the same inputs differently: the corner bytes are its corner ground
        // indices, the edge offsets its four corner records, the column and row as floats its f1
        // and f2. Passed position by position.
        Ground::GroundCorners corners;
        corners.materials = cell.corners;
        corners.centre = cell.override;
        // The first ground segment decides for the whole tile whether the mesh brings its own
        // mask.
        corners.userMask = !segments.empty() && segments.front().maskTexture.texture;
        corners.groundIndices = cell.cornerBytes;
        corners.cornerCodes = cell.edgeOffsets;
        corners.x = cell.column, corners.y = cell.row;
        corners.f1 = cell.columnF, corners.f2 = cell.rowF;
        const Ground::GroundLayout layout = Ground::ChooseGroundLayout(corners);

        groundLayout = layout.groundCase;
        blendFlag.value = layout.invertGreenMask;
        const int materials = Ground::GroundCaseMaterialCounts.at(std::size_t(groundLayout));
        // The layout has room for more materials than some cases use, so the list is cut to the
        // count of the chosen case. An empty list later makes Attach skip the ground.
        groundMaterials.assign(layout.materials.begin(), layout.materials.begin() + materials);
        const int pairs = Ground::GroundCaseBlendCounts.at(std::size_t(groundLayout));
        // One pair fills vectors 0 and 1, two pairs fill all four. Vectors beyond the pairs keep
        // their earlier values.
        if (pairs >= 1)
            blendVectors[0].value = layout.blend1.first, blendVectors[1].value = layout.blend1.second;
        if (pairs >= 2)
            blendVectors[2].value = layout.blend2.first, blendVectors[3].value = layout.blend2.second;
    }

    namespace
    {
        // Links both ways: the draw call points at the material's render object, which in turn is
        // told of the link. The link holds no handle, so the caller has to keep the material
        // alive.
        void BindMaterial(GraphicsObjectLink& link, const ::Resource::Handle<Materials::Material>& material)
        {
            link.object = &material->renderObject;
            material->renderObject.AddDrawCall(link);
        }

        void File(DrawCall& drawCall, const BoundingBox& bounds, SceneGrid& grid)
        {
            // Insert is given nothing but the grid, so the bounds have to be in the entry first.
            drawCall.gridEntry.bounds = bounds;
            drawCall.gridEntry.Insert(grid);
        }
    }

    // Expects a detached instance, since ranges, lights and draw calls are appended to the lists.
    // Without a mesh the scene is remembered and nothing is filed.
    void TileInstance::Attach(SceneGrid& grid, Scene& into)
    {
        scene = &into;
        if (!mesh)
            return;
        for (const MeshLight& record : mesh->Lights())
        {
            std::unique_ptr<Light> light = CreateMeshLight(record, world.value);
            if (!light)
                continue;
            // The scene gets a reference while the instance keeps ownership, so Detach has to
            // remove the light before freeing it.
            into.AddLight(*light);
            lights.push_back(std::move(light));
        }

        const TileMeshPart& ground = mesh->GroundPart();
        // Needs both an index buffer and materials from SetGroundMaterials. Otherwise a null entry
        // goes in below, which keeps the ground at index 0 and range i at index i + 1.
        if (ground.indexRange.buffer && !groundMaterials.empty())
        {
            std::unique_ptr<Ground::GroundDrawCall> call = Ground::CreateGroundDrawCall(groundLayout);
            Ground::GroundLayout layout;
            layout.groundCase = groundLayout;
            layout.invertGreenMask = blendFlag.value;
            std::copy(groundMaterials.begin(), groundMaterials.begin() + std::ptrdiff_t(std::min<std::size_t>(groundMaterials.size(), 4)),
                      layout.materials.begin());
            layout.blend1 = {blendVectors[0].value, blendVectors[1].value};
            layout.blend2 = {blendVectors[2].value, blendVectors[3].value};
            Ground::BindGroundLayout(*call, layout);
            // Layouts 1 to 3 blend through the default mask, 4 and above through the mesh's own.
            if (groundLayout >= 1 && groundLayout <= 3)
            {
                // Loaded on the first attach that needs it, then kept through Detach and passed on
                // by CopyFrom.
                if (!maskTexture.texture)
                {
                    maskTexture.sampler.srgb = 0;
                    maskTexture.texture = ::Resource::Handle<::Resource::TextureResource>::Load(DefaultMaskPath, ::Resource::GetDeviceResourceManager());
                }
                call->userBlendTexture.object = &maskTexture;
            }
            else if (groundLayout >= 4 && !ground.segments.empty())
                call->userBlendTexture.object = &ground.segments.front().maskTexture;
            call->indexBuffer.object = &ground.indexRange;
            call->vertexBuffer.object = &ground.vertexStream;
            call->worldTransform.object = &world;
            call->renderStateChange.object = &cullMode;
            BindVertexDeclaration(call->vertexDeclaration.object, ground.vertexDeclaration);
            call->SetVariant(kOpaque);
            BoundingBox bounds = BoundingBox::Empty();
            for (const TileMeshSegment& segment : ground.segments)
                bounds.Merge(TransformBox(segment.bounds, world.value));
            // A ground without segments is bounded by the whole mesh.
            if (ground.segments.empty())
                bounds = TransformBox(mesh->Bounds(), world.value);
            File(*call, bounds, grid);
            drawCalls.push_back(std::move(call));
        }
        else
            drawCalls.push_back(nullptr);

        // Runs of consecutive segments with one material draw as one range.
        const TileMeshPart& normal = mesh->NormalPart();
        std::vector<::Resource::Handle<Materials::Material>>& rangeMaterials = normalRangeMaterials;
        for (const TileMeshSegment& segment : normal.segments)
        {
            // Compares with the last range alone, so materials A, A, B, A give three ranges and
            // the drawing order stays as in the mesh.
            if (!normalRanges.empty() && rangeMaterials.back().Get() == segment.material.Get())
            {
                IndexBufferObject& range = normalRanges.back();
                // The start stays put and the count grows, so merged segments have to lie back to
                // back in the index buffer: 0 + 30 and 30 + 60 become start 0, count 90, which is
                // 30 triangles.
                range.indexCount += segment.indexCount;
                range.primitiveCount = range.primitiveType == Platform::PrimitiveType::LineList ? range.indexCount / 2 : range.indexCount / 3;
                normalRangeBounds.back().Merge(segment.bounds);
                continue;
            }
            IndexBufferObject range;
            range.buffer = segment.buffer;
            range.startIndex = segment.startIndex;
            range.indexCount = segment.indexCount;
            range.primitiveCount = segment.primitiveCount;
            range.primitiveType = segment.primitiveType;
            normalRanges.push_back(range);
            normalRangeBounds.push_back(segment.bounds);
            rangeMaterials.push_back(segment.material);
        }
        // A separate pass, because the calls take addresses of elements of normalRanges; growing
        // the vector after that could move them.
        for (std::size_t i = 0; i < normalRanges.size(); ++i)
        {
            const ::Resource::Handle<Materials::Material>& held = rangeMaterials[i];
            // The minimap's icon materials only mark the map; a range without a material has
            // nothing to draw with.
            if (!held || held->definition.minimapIconFlag != 0)
            {
                drawCalls.push_back(nullptr);
                continue;
            }
            const Materials::Material* m = held.Get();
            std::unique_ptr<DrawCall> call;
            const std::wstring& shader = m->definition.shaderType;
            if (shader == L"Ocean" || shader == L"Deep_Ocean")
            {
                auto water = std::make_unique<DrawCalls::WaterDrawCall>(shader == L"Deep_Ocean");
                water->indexBuffer.object = &normalRanges[i];
                water->renderStateChange.object = &cullMode;
                water->vertexBuffer.object = &normal.vertexStream;
                water->worldTransform.object = &world;
                BindMaterial(water->material, held);
                call = std::move(water);
            }
            else
            {
                auto tile = std::make_unique<DrawCalls::TileMeshDrawCall>();
                tile->indexBuffer.object = &normalRanges[i];
                tile->renderStateChange.object = &cullMode;
                tile->vertexBuffer.object = &normal.vertexStream;
                tile->worldTransform.object = &world;
                // Gets -1 on mirrored tiles; the water call above is not given the sign.
                tile->flipTangent.object = &mirrorSign;
                BindMaterial(tile->material, held);
                call = std::move(tile);
            }
            call->SetVariant(std::uint8_t(m->renderObject.GetVariant()));
            File(*call, TransformBox(normalRangeBounds[i], world.value), grid);
            drawCalls.push_back(std::move(call));
        }
    }

    void TileInstance::Detach()
    {
        // Draw calls go first, as they point at the ranges and materials cleared below. The mesh,
        // transform and ground choice stay, so the instance can be attached again, and a second
        // Detach finds nothing to do.
        drawCalls.clear();
        for (std::unique_ptr<Light>& light : lights)
            if (scene)
                scene->RemoveLight(*light);
        lights.clear();
        normalRanges.clear();
        normalRangeBounds.clear();
        normalRangeMaterials.clear();
        scene = nullptr;
    }
}
