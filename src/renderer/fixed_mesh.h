#pragma once
// Fixed meshes: meshes without a skeleton, read from a little-endian binary file (versions 2 and
// 1) into device buffers whenever the device is created, split into named sections that each carry
// a material (consecutive sections of one material merged), with named point groups and lights.
// Animated objects and the terrain's doodads draw them.

#include "platform/device/graphics_device.h"
#include "renderer/device_resource_manager.h"
#include "renderer/graphics_object.h"
#include "renderer/matrix_maths.h"
#include "renderer/mesh_light.h"
#include "renderer/mesh_material.h"
#include "renderer/mesh_section.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Renderer
{
    struct FixedMeshSection
    {
        MeshSection section;
        MeshMaterial material;
        std::wstring name;
    };

    struct FixedMeshPointGroup
    {
        std::string name;
        std::vector<Vector3> points;
    };

    // The buffer calls a mesh makes while it loads; tests replace them to make each one fail.
    struct MeshBufferCalls
    {
        virtual ~MeshBufferCalls() = default;
        virtual Platform::HResult CreateIndexBuffer(Platform::GraphicsDevice& device, std::uint32_t length, std::uint32_t usage,
                                                    Platform::PixelFormat format, Platform::Pool pool,
                                                    std::shared_ptr<Platform::IndexBuffer>& out);
        virtual Platform::HResult CreateVertexBuffer(Platform::GraphicsDevice& device, std::uint32_t length, std::uint32_t usage,
                                                     Platform::Pool pool, std::shared_ptr<Platform::VertexBuffer>& out);
        virtual Platform::HResult Lock(Platform::Buffer& buffer, void** data);
        virtual Platform::HResult Unlock(Platform::Buffer& buffer);
    };

    class FixedMesh : public ::Resource::Resource
    {
    public:
        // Only the path: the file is read when the device is created.
        FixedMesh(const std::wstring& path, ::Resource::Manager& manager);

        // Reads the file through the pack-or-disk stream and builds the buffers. Throws
        // Resource::Exception for a bad file and Resource::D3DError ("Mesh\FixedMesh") for a failing
        // buffer call; a failed load leaves the mesh as it was.
        void Load(Platform::GraphicsDevice& device);
        void Load(std::span<const std::uint8_t> bytes, Platform::GraphicsDevice& device);
        void Load(std::span<const std::uint8_t> bytes, Platform::GraphicsDevice& device, MeshBufferCalls& calls);
        // The sections (and their materials), both buffers and the counts go.
        void ReleaseDeviceObjects();

        // created: load; reset and lost: nothing; destroyed: release. True for those four.
        static bool OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device);

        const std::vector<FixedMeshSection>& Sections() const { return m_sections; }
        const StreamSourceObject& VertexStream() const { return m_vertexStream; }
        const MeshSection& WholeMesh() const { return m_wholeMesh; }
        // Minimum x, maximum x, minimum y, maximum y, minimum z, maximum z.
        const std::array<float, 6>& BoundingBox() const { return m_boundingBox; }
        const std::vector<FixedMeshPointGroup>& PointGroups() const { return m_pointGroups; }
        const std::vector<MeshLight>& Lights() const { return m_lights; }
        // Set before the device objects are made: buffers in system memory with no usage flags.
        void SetSystemMemory(bool systemMemory) { m_systemMemory = systemMemory; }
        bool SystemMemory() const { return m_systemMemory; }

    private:
        std::vector<FixedMeshSection> m_sections;
        StreamSourceObject m_vertexStream;
        MeshSection m_wholeMesh;
        std::array<float, 6> m_boundingBox{};
        std::vector<FixedMeshPointGroup> m_pointGroups;
        std::vector<MeshLight> m_lights;
        bool m_systemMemory = false;
    };

    // Get-or-load through the device-resource manager; a missing file is tried once more under its
    // replacement name while the replacement table is active.
    ::Resource::Handle<FixedMesh> GetFixedMesh(const std::wstring& path,
                                               ::Resource::DeviceResourceManager& manager = ::Resource::GetDeviceResourceManager());
}

namespace Resource
{
    // Releases each handle of the range the device-resource way and nulls it.
    template <typename T>
    void ReleaseDeviceResources(Handle<T>* first, Handle<T>* last)
    {
        for (; first != last; ++first)
            first->Release();
    }
}
