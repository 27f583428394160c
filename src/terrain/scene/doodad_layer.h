#pragma once
// Doodad layers: the small meshes (grass, pebbles, flowers) a ground material scatters, read from
// a layer properties file that lists fixed meshes with a density each, the range of their scale
// and rotation and whether they sway. Once the device exists, the meshes are checked to share one
// material and one index buffer is laid out that draws any number of placed doodads of the layer,
// up to its per-block count, with one draw call; FillVertices writes the matching vertices.

#include "platform/device/graphics_device.h"
#include "renderer/device_resource_manager.h"
#include "renderer/material.h"
#include "renderer/matrix_maths.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Terrain
{
    struct DoodadLayerEntry
    {
        std::wstring meshPath;
        // Per block of 3 x 3 tiles: the file's number per tile times 9, truncated.
        std::int32_t count = 0;
    };

    struct DoodadMeshBuffer
    {
        std::shared_ptr<Platform::VertexBuffer> vertices;
        std::uint32_t vertexCount = 0;
        std::uint32_t indexCount = 0;
    };

    struct DoodadLayer
    {
        static constexpr std::uint32_t kVertexSize = 60;

        // Largest count first; equal counts keep the file's order.
        std::vector<DoodadLayerEntry> entries;
        std::int32_t totalCount = 0;
        float minimumScale = 0.0f, maximumScale = 0.0f;
        std::uint32_t maximumRotation = 180;
        bool wind = false;
        // Mesh-local, over every mesh's box; set when the group is built.
        float minimumZ = 0.0f, maximumZ = 0.0f;
        ::Resource::Handle<Materials::Material> material;
        std::vector<DoodadMeshBuffer> meshBuffers;
        std::shared_ptr<Platform::IndexBuffer> indexBuffer;
        std::uint32_t totalVertices = 0;
        std::uint32_t totalIndices = 0;

        // Each placed doodad in slot-then-entry order takes the next matrix; the vertices go to
        // the target as 60-byte doodad vertices, each doodad's at its place. Writes the doodads
        // from `first` on while `budget` vertices last (at least one), taking what they write
        // from it, and returns how many it wrote (all that are left when the group is not built).
        // Throws std::runtime_error "Failed to lock buffer ..." when a buffer cannot be locked.
        std::size_t FillVertices(std::span<const Renderer::Matrix4> matrices, std::size_t first, std::uint32_t& budget, Platform::VertexBuffer& target) const;
        // (vertices, indices) that FillVertices writes for this many placed doodads.
        std::pair<std::uint32_t, std::uint32_t> FilledCounts(std::size_t doodads) const;
        // The (slot, entry) pairs in the order placements and indices follow.
        template <typename Visit>
        void ForEachSlot(Visit visit) const
        {
            const std::int32_t slots = entries.empty() ? 0 : entries.front().count;
            for (std::int32_t s = 0; s < slots; ++s)
                for (std::size_t e = 0; e < entries.size() && entries[e].count > s; ++e)
                    if (!visit(s, e))
                        return;
        }
    };

    // The file's values (entries sorted); throws Resource::Exception named by the path.
    DoodadLayer ReadDoodadLayerProperties(std::wistream& stream, const std::wstring& path);

    class DoodadLayerProperties final : public ::Resource::Resource
    {
    public:
        // Reads the file through the pack-or-disk stream.
        DoodadLayerProperties(const std::wstring& path, ::Resource::Manager& manager);
        ~DoodadLayerProperties() override;

        // Loads the meshes, checks them and lays out the group index buffer; a failure leaves the
        // group as it was.
        void Build(Platform::GraphicsDevice& device);
        void Release();

        static bool OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device);

        DoodadLayer layer;
    };

    ::Resource::Handle<DoodadLayerProperties> GetDoodadLayerProperties(
        const std::wstring& path, ::Resource::DeviceResourceManager& manager = ::Resource::GetDeviceResourceManager());
}
