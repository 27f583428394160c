/*
 * Keeps device resources in step with the graphics device by moving them between three groups,
 * where the group's index is the device state its members have reached: 0 nothing, 1 created, 2
 * reset. Each device event drains one group into its neighbour and calls the handler before moving
 * the entry, so a resource whose handler throws stays in its old group. Events are expected in the
 * order created, reset, lost, destroyed, with lost and reset repeating in between.
 */
#include "renderer/device_resource_manager.h"

#include "renderer/texture_resource.h"

#include <vector>

namespace Resource
{
    DeviceResourceManager::DeviceResourceManager()
    {
        for (Group& group : m_groups)
        {
            group.max_load_factor(1.0f);
            group.rehash(8);
        }
    }

    // Done here and not left to the base class: once this destructor has ended, a virtual call to
    // DestroyResources no longer reaches this class's override.
    DeviceResourceManager::~DeviceResourceManager()
    {
        // Collect what is parked while the groups can still be consulted.
        CollectGarbage(0);
    }

    void DeviceResourceManager::Add(Resource& resource, DeviceResourceHandler handler)
    {
        try
        {
            // State 0 calls no handler, state 1 only Create, state 2 Create and then Reset, so the
            // resource has seen just the events that its group stands for.
            if (m_deviceState > 0)
                handler(DeviceEvent::Create, resource, m_device);
            if (m_deviceState > 1)
                handler(DeviceEvent::Reset, resource, m_device);
        }
        catch (const std::exception& error)
        {
            ReportError(error);
            throw;
        }
        // Registered first: a path already taken throws before the resource is filed anywhere.
        Register(resource);
        m_groups[m_deviceState].emplace(&resource, handler);
    }

    void DeviceResourceManager::AddTexture(TextureResource& texture) { Add(texture, &TextureResource::Handle); }

    void DeviceResourceManager::OnDeviceCreated(Platform::GraphicsDevice& device)
    {
        // Set before the loop, so a resource that a handler adds meanwhile is created at once and
        // filed in group 1, not in the group being drained. If a handler throws, group 1 holds
        // exactly those already created, which is what OnDeviceDestroyed undoes.
        m_deviceState = 1;
        m_device = &device;
        while (!m_groups[0].empty())
        {
            // A copy, because the erase destroys the map's own entry before the insert needs it.
            const auto entry = *m_groups[0].begin();
            entry.second(DeviceEvent::Create, *entry.first, &device);
            m_groups[0].erase(m_groups[0].begin());
            m_groups[1].insert(entry);
        }
    }

    void DeviceResourceManager::OnDeviceReset(Platform::GraphicsDevice& device)
    {
        // The device pointer is not stored here; m_device still comes from OnDeviceCreated. After
        // a throw, the resources already reset are in group 2, where OnDeviceLost finds them.
        m_deviceState = 2;
        while (!m_groups[1].empty())
        {
            const auto entry = *m_groups[1].begin();
            entry.second(DeviceEvent::Reset, *entry.first, &device);
            m_groups[1].erase(m_groups[1].begin());
            m_groups[2].insert(entry);
        }
    }

    void DeviceResourceManager::OnDeviceLost()
    {
        while (!m_groups[2].empty())
        {
            const auto entry = *m_groups[2].begin();
            entry.second(DeviceEvent::Lost, *entry.first, nullptr);
            m_groups[2].erase(m_groups[2].begin());
            m_groups[1].insert(entry);
        }
        m_deviceState = 1;
    }

    void DeviceResourceManager::OnDeviceDestroyed()
    {
        // Only group 1 is drained, so OnDeviceLost must have emptied group 2 first.
        while (!m_groups[1].empty())
        {
            const auto entry = *m_groups[1].begin();
            entry.second(DeviceEvent::Destroy, *entry.first, m_device);
            m_groups[1].erase(m_groups[1].begin());
            m_groups[0].insert(entry);
        }
        m_deviceState = 0;
        // Cleared last, since the Destroy handlers above are still given the device.
        m_device = nullptr;
    }

    // Looks for the resource in the most advanced group first and sends the events that undo that
    // group's state. The entry leaves its group before the handlers run, so the handler is copied
    // out first; a resource in group 0 has nothing on the device and gets no event.
    void DeviceResourceManager::Remove(Resource& resource)
    {
        if (auto found = m_groups[2].find(&resource); found != m_groups[2].end())
        {
            const DeviceResourceHandler handler = found->second;
            m_groups[2].erase(found);
            handler(DeviceEvent::Lost, resource, nullptr);
            handler(DeviceEvent::Destroy, resource, m_device);
        }
        else if (auto inOne = m_groups[1].find(&resource); inOne != m_groups[1].end())
        {
            const DeviceResourceHandler handler = inOne->second;
            m_groups[1].erase(inOne);
            handler(DeviceEvent::Destroy, resource, m_device);
        }
        else
            m_groups[0].erase(&resource);
        Unregister(resource);
    }

    void DeviceResourceManager::ReloadAll()
    {
        // Snapshots: a handler may not move entries, but the groups are walked while handlers run.
        const std::vector<std::pair<Resource*, DeviceResourceHandler>> reset(m_groups[2].begin(), m_groups[2].end());
        // The full cycle ends in the state it began in, so the entries need not change groups.
        for (const auto& [resource, handler] : reset)
            if (handler(DeviceEvent::DependsOnTextureQuality, *resource, m_device))
            {
                handler(DeviceEvent::Lost, *resource, nullptr);
                handler(DeviceEvent::Destroy, *resource, m_device);
                handler(DeviceEvent::Create, *resource, m_device);
                handler(DeviceEvent::Reset, *resource, m_device);
            }
        // These were never reset or have been lost since, so Lost and Reset are left out. Group 0
        // holds nothing on the device and is skipped.
        const std::vector<std::pair<Resource*, DeviceResourceHandler>> created(m_groups[1].begin(), m_groups[1].end());
        for (const auto& [resource, handler] : created)
            if (handler(DeviceEvent::DependsOnTextureQuality, *resource, m_device))
            {
                handler(DeviceEvent::Destroy, *resource, m_device);
                handler(DeviceEvent::Create, *resource, m_device);
            }
    }

    // The cast only fits the map's key type; the look-up does not change the resource.
    int DeviceResourceManager::GroupOf(const Resource& resource) const
    {
        for (int group = 0; group < 3; ++group)
            if (m_groups[group].count(const_cast<Resource*>(&resource)))
                return group;
        return -1;
    }

    // Remove passes the resource to its handler and to Unregister, so it must come before the
    // delete.
    void DeviceResourceManager::DestroyResources(std::span<Resource* const> resources)
    {
        for (Resource* resource : resources)
        {
            Remove(*resource);
            delete resource;
        }
    }

    DeviceResourceManager& GetDeviceResourceManager()
    {
        // The language makes the first call's construction thread-safe; the manager's methods here
        // take no lock of their own.
        static DeviceResourceManager manager;
        return manager;
    }
}
