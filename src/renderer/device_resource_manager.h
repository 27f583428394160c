#pragma once
// The cache of resources that live on the graphics device. Besides the cache's own duties it knows
// which device events each resource has seen and keeps it in one of three groups (not created;
// created or lost; reset), so that a resource added at any time is brought up to the device's state
// at once and every later event reaches it exactly once.

#include "platform/device/graphics_device.h"
#include "resource/manager.h"

#include <unordered_map>

namespace Resource
{
    enum class DeviceEvent
    {
        Create = 0,
        Reset = 1,
        Lost = 2,
        Destroy = 3,
        // Does the resource's look depend on the texture quality?
        DependsOnTextureQuality = 4,
    };

    // Takes (event, resource, device: null for lost) and answers a bool (only the quality question's
    // answer means anything). Failures throw.
    using DeviceResourceHandler = bool (*)(DeviceEvent event, Resource& resource, Platform::GraphicsDevice* device);

    class TextureResource;

    class DeviceResourceManager : public Manager
    {
    public:
        DeviceResourceManager();
        ~DeviceResourceManager() override;

        int GetDeviceState() const { return m_deviceState; }
        Platform::GraphicsDevice* GetDevice() const { return m_device; }

        // Brings the resource up to the device's state (create, then reset when the device is reset),
        // files it in the group of that state and registers its path. A throwing handler is
        // reported and rethrown, and the resource is neither filed nor registered.
        void Add(Resource& resource, DeviceResourceHandler handler);
        void AddTexture(TextureResource& texture);

        void OnDeviceCreated(Platform::GraphicsDevice& device);
        void OnDeviceReset(Platform::GraphicsDevice& device);
        void OnDeviceLost();
        void OnDeviceDestroyed();

        // Lost and destroyed as its group needs, then out of the groups and the path map.
        void Remove(Resource& resource);
        // Re-creates every resource that depends on the texture quality.
        void ReloadAll();

        // Which group the resource is in: 0, 1, 2, or -1 when it is in none.
        int GroupOf(const Resource& resource) const;
        std::size_t GroupSize(int group) const { return m_groups[group].size(); }

    protected:
        void DestroyResources(std::span<Resource* const> resources) override;

    private:
        using Group = std::unordered_map<Resource*, DeviceResourceHandler>;
        int m_deviceState = 0;
        Platform::GraphicsDevice* m_device = nullptr;
        Group m_groups[3];
    };

    // The process's one manager, built on first use.
    DeviceResourceManager& GetDeviceResourceManager();
}
