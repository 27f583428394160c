#pragma once
// The application's device callbacks as they reach the renderer, in one ordered place: created and
// reset go to the device resources, the UI renderer, the render system, then the state listeners;
// lost and destroyed go to the listeners first, then the render system, the device resources and
// the UI renderer. Creation and reset stop at the first failing result and undo what had taken the
// device (destroyed or lost, in that same order), so nothing keeps a device the window then drops.

#include "renderer/device_resource_manager.h"
#include "renderer/render_system.h"

#include <functional>

namespace Renderer
{
    class DeviceCallbacks
    {
    public:
        DeviceCallbacks(Resource::DeviceResourceManager& resources, RenderSystem& renderSystem)
            : m_resources(resources), m_renderSystem(renderSystem)
        {
        }

        // The UI renderer and the state listeners (the application's registry); unset ones are skipped.
        std::function<Platform::HResult(Platform::GraphicsDevice&)> uiCreated, uiReset, listenersCreated, listenersReset;
        std::function<void()> uiLost, uiDestroyed, listenersLost, listenersDestroyed;
        // Called on reset when the render system's settings differ from the stored ones.
        std::function<bool(const DisplaySettings&)> settingsDiffer;
        std::function<void(const DisplaySettings&)> writeBackSettings;

        Platform::HResult OnDeviceCreated(Platform::GraphicsDevice& device);
        Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device);
        void OnDeviceLost();
        void OnDeviceDestroyed();
        // Clears the back buffer (colour 0, depth 1, stencil 0), then begin scene, the render
        // system's frame, the frame listeners and end scene.
        void OnFrameRender(Platform::GraphicsDevice& device, float elapsed, const std::function<void()>& frameListeners);

    private:
        // How far a creation or reset got: each step holds the device from its start.
        enum class Step
        {
            None,
            Resources,
            Interface,
            RenderSystem,
        };
        void UndoCreation(Step held);
        void UndoReset(Step held);

        Resource::DeviceResourceManager& m_resources;
        RenderSystem& m_renderSystem;
    };
}
