/*
 * Fans window and device callbacks out to the registered listeners. Registrations collect in a
 * pending list, and each fan-out first makes that list the active one, then walks it in order. The
 * registry holds plain pointers and never deletes them, so a listener has to outlive its use here.
 */
#include "app/device_listener.h"

namespace Client
{
    void DeviceListenerRegistry::AddListener(DeviceListener* listener)
    {
        // The first registration since the last fan-out copies the active list, since the pending
        // list later replaces it whole. With A active, adding B and C gives a pending list of A,
        // B, C. A listener added twice is called twice.
        if (!m_pendingChanges)
        {
            m_pending = m_active;
            m_pendingChanges = true;
        }
        m_pending.push_back(listener);
    }

    void DeviceListenerRegistry::ApplyPendingChanges()
    {
        if (m_pendingChanges)
        {
            m_active = m_pending;
            m_pendingChanges = false;
        }
    }

    // The walks go by index over the active list: a registration during a fan-out only touches the
    // pending list, so the active list does not change under the walk.

    Platform::HResult DeviceListenerRegistry::OnDeviceCreated(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface)
    {
        ApplyPendingChanges();
        // If the third listener fails, the first two get OnDeviceDestroyed and the third does not,
        // so a failing listener has to release what it had already created.
        for (std::size_t i = 0; i < m_active.size(); ++i)
            if (const Platform::HResult result = m_active[i]->OnDeviceCreated(device, surface); result < 0)
            {
                // The device is about to be dropped: the listeners that took it let it go again.
                for (std::size_t done = 0; done < i; ++done)
                    m_active[done]->OnDeviceDestroyed();
                return result;
            }
        return Platform::kOk;
    }

    // Undoes a partial reset with OnDeviceLost, not OnDeviceDestroyed, since the device itself
    // still exists.
    Platform::HResult DeviceListenerRegistry::OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface)
    {
        ApplyPendingChanges();
        for (std::size_t i = 0; i < m_active.size(); ++i)
            if (const Platform::HResult result = m_active[i]->OnDeviceReset(device, surface); result < 0)
            {
                // The window counts the reset as not done and sends no loss for it.
                for (std::size_t done = 0; done < i; ++done)
                    m_active[done]->OnDeviceLost();
                return result;
            }
        return Platform::kOk;
    }

    void DeviceListenerRegistry::OnDeviceLost()
    {
        ApplyPendingChanges();
        for (std::size_t i = 0; i < m_active.size(); ++i)
            m_active[i]->OnDeviceLost();
    }

    void DeviceListenerRegistry::OnDeviceDestroyed()
    {
        ApplyPendingChanges();
        for (std::size_t i = 0; i < m_active.size(); ++i)
            m_active[i]->OnDeviceDestroyed();
    }

    void DeviceListenerRegistry::FrameRender(Platform::GraphicsDevice& device, double time, double elapsed)
    {
        ApplyPendingChanges();
        for (std::size_t i = 0; i < m_active.size(); ++i)
            m_active[i]->FrameRender(device, time, elapsed);
    }

    // Registration order is also priority: listeners after the one that handles the message do not
    // see it.
    bool DeviceListenerRegistry::HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
    {
        ApplyPendingChanges();
        for (std::size_t i = 0; i < m_active.size(); ++i)
            if (m_active[i]->HandleWindowMessage(window, message, wParam, lParam))
                return true;
        return false;
    }

    // FrameClock::Tick calls this override once per frame, which drives the listeners' FrameMove.
    void DeviceListenerRegistry::Update(std::uint64_t frameTime, std::uint32_t elapsed)
    {
        ApplyPendingChanges();
        for (std::size_t i = 0; i < m_active.size(); ++i)
            m_active[i]->FrameMove(frameTime, elapsed);
    }

    DeviceListenerRegistry& GetDeviceListenerRegistry()
    {
        // Built on first use, so listeners can register even during static initialisation of other
        // files.
        static DeviceListenerRegistry registry;
        return registry;
    }

    void AddDeviceListener(DeviceListener* listener)
    {
        GetDeviceListenerRegistry().AddListener(listener);
    }
}
