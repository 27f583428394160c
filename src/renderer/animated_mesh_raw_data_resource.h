#pragma once
// The device resource that holds the mesh proper of a skinned mesh: its vertex and index buffers
// with the segments and bounds, read from the file whenever the device is created and released
// when it is destroyed. A mesh asked for before the device exists stays an empty shell until then.

#include "renderer/animated_mesh_raw_data.h"
#include "renderer/device_resource_manager.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <memory>
#include <string>
#include <utility>

namespace Animation
{
    class AnimatedMeshRawDataResource : public ::Resource::Resource
    {
    public:
        // The shell: nothing is read yet.
        AnimatedMeshRawDataResource(const std::wstring& path, ::Resource::Manager& manager);

        // Null until the device has been created (and after it is destroyed).
        const Mesh::AnimatedMeshRawData* Data() const { return m_data.get(); }

        // created: read the file ("Failed to load file" when it cannot be opened) and build the
        // buffers; reset and lost: nothing; destroyed: the buffers go. True for those four, false
        // (and nothing done) for any other value.
        static bool OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device);

        // While the replacement table is active and names a replacement: a shell under that path.
        static std::pair<bool, std::unique_ptr<AnimatedMeshRawDataResource>> LoadReplacement(const std::wstring& path,
                                                                                           ::Resource::DeviceResourceManager& manager);

    private:
        std::unique_ptr<Mesh::AnimatedMeshRawData> m_data;
    };

    // Get-or-load: the cached mesh of the path, or a new shell added to the manager (read at once
    // when a device exists).
    ::Resource::Handle<AnimatedMeshRawDataResource> GetAnimatedMeshRawData(
        const std::wstring& path, ::Resource::DeviceResourceManager& manager = ::Resource::GetDeviceResourceManager());
}

namespace Resource
{
    // Brings the mesh to the device's state, files it and registers its path.
    void AddAnimatedMeshRawData(DeviceResourceManager& manager, Animation::AnimatedMeshRawDataResource& resource);
}
