#include "renderer/device_callbacks.h"

namespace Renderer
{
    using namespace Platform;

    // The window drops a device whose creation or reset failed without calling destroyed or lost
    // for it, so a failing step undoes the steps before it here. The resources and the render system
    // hold the device from the start of their own step, so theirs is undone even when it is the one
    // that failed; the interface and the listeners answer for their own failed step.
    HResult DeviceCallbacks::OnDeviceCreated(GraphicsDevice& device)
    {
        Step held = Step::None;
        try
        {
            held = Step::Resources;
            m_resources.OnDeviceCreated(device);
            HResult result = uiCreated ? uiCreated(device) : kOk;
            if (result >= 0)
            {
                held = Step::RenderSystem;
                if ((result = m_renderSystem.OnDeviceCreated(device)) >= 0 && (result = listenersCreated ? listenersCreated(device) : kOk) >= 0)
                    return result;
            }
            UndoCreation(held);
            return result;
        }
        catch (...)
        {
            UndoCreation(held);
            throw;
        }
    }

    HResult DeviceCallbacks::OnDeviceReset(GraphicsDevice& device)
    {
        Step held = Step::None;
        try
        {
            held = Step::Resources;
            m_resources.OnDeviceReset(device);
            HResult result = uiReset ? uiReset(device) : kOk;
            if (result >= 0)
            {
                held = Step::RenderSystem;
                if ((result = m_renderSystem.OnDeviceReset(device)) >= 0)
                {
                    if (writeBackSettings && settingsDiffer && settingsDiffer(m_renderSystem.GetSettings()))
                        writeBackSettings(m_renderSystem.GetSettings());
                    if ((result = listenersReset ? listenersReset(device) : kOk) >= 0)
                        return result;
                }
            }
            UndoReset(held);
            return result;
        }
        catch (...)
        {
            UndoReset(held);
            throw;
        }
    }

    void DeviceCallbacks::UndoCreation(Step held)
    {
        if (held >= Step::RenderSystem)
            m_renderSystem.OnDeviceDestroyed();
        if (held >= Step::Resources)
            m_resources.OnDeviceDestroyed();
        if (held >= Step::Interface && uiDestroyed)
            uiDestroyed();
    }

    void DeviceCallbacks::UndoReset(Step held)
    {
        if (held >= Step::RenderSystem)
            m_renderSystem.OnDeviceLost();
        if (held >= Step::Resources)
            m_resources.OnDeviceLost();
        if (held >= Step::Interface && uiLost)
            uiLost();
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
