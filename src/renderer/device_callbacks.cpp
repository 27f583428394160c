#include "renderer/device_callbacks.h"

namespace Renderer
{
    using namespace Platform;

    HResult DeviceCallbacks::OnDeviceCreated(GraphicsDevice& device)
    {
        m_resources.OnDeviceCreated(device);
        HResult result = uiCreated ? uiCreated(device) : kOk;
        if (result < 0)
            return result;
        if ((result = m_renderSystem.OnDeviceCreated(device)) < 0)
            return result;
        return listenersCreated ? listenersCreated(device) : kOk;
    }

    HResult DeviceCallbacks::OnDeviceReset(GraphicsDevice& device)
    {
        m_resources.OnDeviceReset(device);
        HResult result = uiReset ? uiReset(device) : kOk;
        if (result < 0)
            return result;
        if ((result = m_renderSystem.OnDeviceReset(device)) < 0)
            return result;
        if (writeBackSettings && settingsDiffer && settingsDiffer(m_renderSystem.GetSettings()))
            writeBackSettings(m_renderSystem.GetSettings());
        return listenersReset ? listenersReset(device) : kOk;
    }

    void DeviceCallbacks::OnDeviceLost()
    {
        if (listenersLost)
            listenersLost();
        m_renderSystem.OnDeviceLost();
        m_resources.OnDeviceLost();
        if (uiLost)
            uiLost();
    }

    void DeviceCallbacks::OnDeviceDestroyed()
    {
        if (listenersDestroyed)
            listenersDestroyed();
        m_renderSystem.OnDeviceDestroyed();
        m_resources.OnDeviceDestroyed();
        if (uiDestroyed)
            uiDestroyed();
    }

    void DeviceCallbacks::OnFrameRender(GraphicsDevice& device, float elapsed, const std::function<void()>& frameListeners)
    {
        device.Clear(kClearTarget | kClearZBuffer | kClearStencil, 0, 1.0f, 0);
        if (device.BeginScene() < 0)
            return;
        // The scene is ended whatever the frame throws.
        struct EndScene
        {
            GraphicsDevice& device;
            ~EndScene() { device.EndScene(); }
        } end{device};
        m_renderSystem.RenderFrame(elapsed);
        if (frameListeners)
            frameListeners();
    }
}
