/*
 * Turns plain vertex and index lists into draw calls that a scene can file and draw. A Shape
 * copies its mesh and a single texel into device resources and links binding records that point at
 * its own members; Box makes the lists for one; Content puts the grid entries of its draw calls
 * into the scene's grid and takes them out again. Content does not own the draw calls, so their
 * owner keeps them alive until it is detached.
 */
#pragma once
// What the renderer's GL scene tests draw: boxes and quads of one texel's colour in the fixed
// chain, filed by a scene content that holds them.

#include "renderer/draw_call.h"
#include "renderer/graphics_object.h"
#include "renderer/matrix_maths.h"
#include "renderer/scene.h"
#include "renderer/scene_grid.h"
#include "renderer/standard_chains.h"

#include <cstring>
#include <utility>
#include <vector>

namespace GlSceneShapes
{
    using namespace Renderer;

    // Twelve floats, 48 bytes without padding; Shape copies them to the buffer byte for byte, so
    // the member order is the stream layout.
    struct Vertex
    {
        float position[3], normal[3], tangent[4], uv[2];
    };

    // A box or a flat quad with one texel's colour, unculled.
    class Shape final : public DrawCall
    {
    public:
        Shape(Platform::GraphicsDevice& device, const std::vector<Vertex>& vertices, const std::vector<std::uint16_t>& indices, std::uint32_t texel)
            : DrawCall(FixedChain())
        {
            device.CreateVertexBuffer(std::uint32_t(vertices.size() * sizeof(Vertex)), 0, 0, Platform::Pool::Managed, vertexObject.buffer);
            void* data = nullptr;
            vertexObject.buffer->Lock(0, 0, &data, 0);
            std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
            vertexObject.buffer->Unlock();
            vertexObject.vertexCount = std::uint32_t(vertices.size());
            device.CreateIndexBuffer(std::uint32_t(indices.size() * 2), 0, Platform::PixelFormat::Index16, Platform::Pool::Managed, indexObject.buffer);
            indexObject.buffer->Lock(0, 0, &data, 0);
            std::memcpy(data, indices.data(), indices.size() * 2);
            indexObject.buffer->Unlock();
            indexObject.indexCount = std::uint32_t(indices.size());
            indexObject.primitiveCount = std::uint32_t(indices.size() / 3);
            std::shared_ptr<Platform::Texture> t;
            device.CreateTexture(1, 1, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, t);
            Platform::LockedRect rect;
            t->LockRect(0, rect, nullptr, 0);
            *static_cast<std::uint32_t*>(rect.bits) = texel;
            t->UnlockRect(0);
            texture.texture = t;
            world.value = Identity();
            // The records store the addresses of this object's own members, so a Shape must stay
            // where it was built; GlScene holds each one by unique_ptr.
            for (GraphicsObjectLink* r : {&textureRecord, &indexRecord, &vertexRecord, &cullRecord})
                LinkBinding(*r);
            LinkBinding(worldRecord);
            textureRecord.object = &texture;
            indexRecord.object = &indexObject;
            vertexRecord.object = &vertexObject;
            cullRecord.object = &cullNone;
            worldRecord.object = &world;
        }
        // Takes the entry out of the grid before the memory goes, even if no Detach came first.
        ~Shape() override { gridEntry.Remove(); }

        RawTextureObject texture;
        IndexBufferObject indexObject;
        StreamSourceObject vertexObject;
        MatrixObject world;
        RenderStateObject cullNone{Platform::kRsCullMode, Platform::kCullNone};
        GraphicsObjectLink textureRecord{1, false}, indexRecord{80, false}, vertexRecord{81, false}, cullRecord{97, false};
        WorldTransformLink worldRecord{82, true};
    };

    // An axis-aligned box from min to max: 24 vertices with their face normals.
    inline std::pair<std::vector<Vertex>, std::vector<std::uint16_t>> Box(const Vector3& lo, const Vector3& hi)
    {
        std::vector<Vertex> v;
        std::vector<std::uint16_t> i;
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side)
            {
                const int u = (axis + 1) % 3, w = (axis + 2) % 3;
                const std::uint16_t base = std::uint16_t(v.size());
                for (int corner = 0; corner < 4; ++corner)
                {
                    // Zeroed, so uv stays (0, 0) at every corner; with a one-texel texture that is
                    // enough to give the whole face its colour.
                    Vertex x{};
                    float p[3];
                    p[axis] = side ? hi[std::size_t(axis)] : lo[std::size_t(axis)];
                    // Bit 0 of corner picks the end along u and bit 1 the end along w, so corners
                    // 0 to 3 are (lo, lo), (hi, lo), (lo, hi), (hi, hi).
                    p[u] = (corner & 1) ? hi[std::size_t(u)] : lo[std::size_t(u)];
                    p[w] = (corner & 2) ? hi[std::size_t(w)] : lo[std::size_t(w)];
                    std::copy(p, p + 3, x.position);
                    x.normal[axis] = side ? 1.0f : -1.0f;
                    x.tangent[u] = 1.0f;
                    x.tangent[3] = 1.0f;
                    v.push_back(x);
                }
                // Triangles 0 1 2 and 2 1 3 share the edge between corners 1 and 2. Both sides of
                // an axis wind the same way, so one of them winds against its normal; that works
                // because Shape turns culling off.
                for (const int k : {0, 1, 2, 2, 1, 3})
                    i.push_back(std::uint16_t(base + k));
            }
        return {v, i};
    }

    class Content final : public SceneContent
    {
    public:
        // Together with Origin this spans -500 to 500 on both axes, which CellSize divides into 20
        // cells each way.
        std::pair<float, float> Extent() const override { return {1000, 1000}; }
        std::pair<float, float> Origin() const override { return {-500, -500}; }
        float CellSize() const override { return 50; }
        void CreateDeviceResources(Platform::GraphicsDevice&) override {}
        void ReleaseDeviceResources() override {}
        void Attach(SceneGrid& grid, SceneGrid&, Scene&) override
        {
            for (DrawCall* d : drawCalls)
                d->gridEntry.Insert(grid);
        }
        void Detach(SceneGrid&, SceneGrid&, Scene&) override
        {
            // Reads the draw calls through raw pointers, so they must still exist here.
            for (DrawCall* d : drawCalls)
                d->gridEntry.Remove();
        }
        std::vector<DrawCall*> drawCalls;
    };
}
