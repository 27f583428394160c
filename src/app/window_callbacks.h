#pragma once
// The seven callbacks the window calls (device created, reset, lost, destroyed; frame move; frame
// render; window messages) and the handlers that apply a display record to the window: its style,
// the frameless size and the rule that keeps the client area at least 800 × 600 and never taller
// than 4:3.

#include <cstdint>

#include "settings/display_settings.h"
#include "platform/window/window.h"

namespace Renderer
{
    class RenderSystem;
}

namespace Client
{
    // The window and message loop of the run; null before main creates it.
    void SetFramework(Platform::Window* window);
    Platform::Window* GetFramework();
    Platform::FrameCallbacks GetFrameCallbacks();

    // The render system the device callbacks and the display records reach; main creates it before
    // the window and destroys it after the device. Setting one connects its hooks to the testing
    // master, the framework's device change and the device resources. Without one the callbacks
    // reach the listeners only.
    void SetRenderSystem(Renderer::RenderSystem* renderSystem);
    Renderer::RenderSystem* GetRenderSystem();

    Platform::HResult OnDeviceCreated(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface);
    Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface);
    void OnDeviceLost();
    void OnDeviceDestroyed();
    // Device selection: the render system's answers (any device and unchanged parameters without one).
    bool IsDeviceAcceptable(const Platform::DeviceCaps& caps, Platform::PixelFormat backBufferFormat, bool windowed);
    bool ModifyDeviceSettings(Platform::PresentParameters& parameters, const Platform::DeviceCaps& caps);
    void OnFrameMove(double time, float elapsed);
    void OnFrameRender(Platform::GraphicsDevice& device, double time, float elapsed);
    Platform::LParam MsgProc(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam,
                             Platform::LParam lParam, bool& noFurtherProcessing);

    // True while ApplyDisplaySettings runs; the client-size rule then leaves size changes alone.
    extern bool ApplyingDisplaySettings;
    // The display record the device really uses.
    DisplaySettings& GetAppliedDisplaySettings();
    void ApplyDisplaySettings(DisplaySettings& record);
    void ApplyWindowStyle(const DisplaySettings& record);
    void ApplyBorderlessSize(const DisplaySettings& record);
    void OnWindowPosChanging(Platform::WindowPos& proposal);
    void ConstrainClientSize(std::uint32_t& height, std::uint32_t& width);

    // 1.0 audible, 0.0 muted while the client is in the background (when the player asks for it).
    float GetSoundActivityFactor();

    // Closing the window ends the process at once with code 0; tests replace the ending.
    using ProcessTerminator = void (*)(int exitCode);
    void SetProcessTerminator(ProcessTerminator terminator);
}
