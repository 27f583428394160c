#pragma once
// The frame and device callbacks as the application sees them, and the one registry that fans each
// callback out to every registered listener in registration order.

#include <cstdint>
#include <vector>

#include "app/frame_clock.h"
#include "platform/device/graphics_device.h"
#include "platform/input/window_messages.h"

namespace Client
{
    class DeviceListener
    {
    public:
        virtual ~DeviceListener() = default;
        virtual void FrameMove(std::uint64_t frameTime, std::uint32_t elapsed) = 0;
        virtual void FrameRender(Platform::GraphicsDevice& device, double time, double elapsed) = 0;
        virtual Platform::HResult OnDeviceCreated(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface) = 0;
        virtual Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface) = 0;
        virtual void OnDeviceLost() = 0;
        virtual void OnDeviceDestroyed() = 0;
        virtual bool HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam) = 0;
    };

    // Listeners stay registered for the whole run (there is no removal). A listener registered while
    // a fan-out runs is first called by the next fan-out.
    class DeviceListenerRegistry : public FrameClock
    {
    public:
        void AddListener(DeviceListener* listener);

        // Stop at the first negative result and return it, after the listeners before it have been
        // destroyed (creation) or lost (reset) again; otherwise 0.
        Platform::HResult OnDeviceCreated(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface);
        Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface);
        void OnDeviceLost();
        void OnDeviceDestroyed();
        void FrameRender(Platform::GraphicsDevice& device, double time, double elapsed);
        // Stops at the first listener that handles the message.
        bool HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam);
        // Frame move of every listener.
        void Update(std::uint64_t frameTime, std::uint32_t elapsed) override;

    private:
        void ApplyPendingChanges();

        std::vector<DeviceListener*> m_active;
        bool m_pendingChanges = false;
        std::vector<DeviceListener*> m_pending;
    };

    // The process's one registry.
    DeviceListenerRegistry& GetDeviceListenerRegistry();
    void AddDeviceListener(DeviceListener* listener);
}
