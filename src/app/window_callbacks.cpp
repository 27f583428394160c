#include "app/window_callbacks.h"

#include "app/client_settings.h"
#include "app/device_listener.h"
#include "app/testing_master.h"

#include <algorithm>

#include <unistd.h>

namespace Client
{
    bool ApplyingDisplaySettings = false;

    namespace
    {
        Platform::Window* g_framework = nullptr;
        bool g_firstFrameDone = false;
        DisplaySettings g_applied;
        float g_activityFactor = 1.0f;

        void TerminateNow(int exitCode) { ::_exit(exitCode); }
        ProcessTerminator g_terminator = TerminateNow;

        // Moves the device to a record: its size and whether it covers the screen. A stand-in that
        // talks to the window's device directly; not wired yet: the renderer (renderer) takes this
        // over and decides between a reset and a new device.
        void ChangeDeviceTo(const DisplaySettings& record)
        {
            if (g_framework && g_framework->GetDevice())
            {
                Platform::PresentParameters parameters = g_framework->GetPresentParameters();
                parameters.width = std::uint32_t(record.width);
                parameters.height = std::uint32_t(record.height);
                parameters.windowed = !record.fullScreen;
                g_framework->ChangeDevice(parameters);
            }
            const std::int32_t adapter = g_applied.adapter;
            g_applied = record;
            g_applied.adapter = adapter;
            if (g_framework && g_framework->GetDevice())
            {
                // What the device really took.
                const Platform::SurfaceDescription surface = g_framework->GetBackBufferDescription();
                g_applied.width = std::int32_t(surface.width);
                g_applied.height = std::int32_t(surface.height);
                g_applied.fullScreen = !g_framework->IsWindowed();
            }
        }
    }

    void SetFramework(Platform::Window* window) { g_framework = window; }
    Platform::Window* GetFramework() { return g_framework; }
    DisplaySettings& GetAppliedDisplaySettings() { return g_applied; }
    float GetSoundActivityFactor() { return g_activityFactor; }
    void SetProcessTerminator(ProcessTerminator terminator) { g_terminator = terminator ? terminator : TerminateNow; }

    Platform::FrameCallbacks GetFrameCallbacks()
    {
        Platform::FrameCallbacks callbacks;
        callbacks.deviceCreated = OnDeviceCreated;
        callbacks.deviceReset = OnDeviceReset;
        callbacks.deviceLost = OnDeviceLost;
        callbacks.deviceDestroyed = OnDeviceDestroyed;
        callbacks.frameMove = OnFrameMove;
        callbacks.frameRender = OnFrameRender;
        callbacks.messageProc = MsgProc;
        return callbacks;
    }

    // Device creation and reset go from the resources up to the states; loss and destruction from
    // the states down.
    Platform::HResult OnDeviceCreated(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface)
    {
        // Not wired yet: 1. the device-resource manager (renderer); 2. E_FAIL until the UI settings
        // are loaded and 3. the sprite batch (UI toolkit); 4. the renderer (renderer). Each
        // negative result returns at once.
        const Platform::HResult result = GetDeviceListenerRegistry().OnDeviceCreated(device, surface);
        return result < 0 ? result : 0;
    }

    Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface)
    {
        // Not wired yet: 1. the device-resource manager (renderer); 2. E_FAIL until the UI settings
        // are loaded, 3. the sprite batch and 4. the UI screen size (UI toolkit); 5. the renderer
        // (renderer). Each negative result returns at once.
        if (g_framework)
        {
            g_applied.width = std::int32_t(surface.width);
            g_applied.height = std::int32_t(surface.height);
            g_applied.fullScreen = !g_framework->IsWindowed();
        }
        // So that after a full-screen toggle or a resize the settings follow the mode in use.
        Settings& settings = Settings::Get();
        if (settings.GetDisplaySettings() != g_applied)
        {
            DisplaySettings applied = g_applied;
            settings.SetDisplaySettings(applied);
        }
        const Platform::HResult result = GetDeviceListenerRegistry().OnDeviceReset(device, surface);
        return result < 0 ? result : 0;
    }

    void OnDeviceLost()
    {
        GetDeviceListenerRegistry().OnDeviceLost();
        // Not wired yet: then the renderer and the device-resource manager (renderer), and the
        // sprite batch once the UI settings are loaded (UI toolkit).
    }

    void OnDeviceDestroyed()
    {
        GetDeviceListenerRegistry().OnDeviceDestroyed();
        // Not wired yet: then the renderer and the device-resource manager (renderer), and the
        // sprite batch once the UI settings are loaded (UI toolkit).
    }

    void OnFrameMove(double /*time*/, float /*elapsed*/)
    {
        if (!g_firstFrameDone)
        {
            g_firstFrameDone = true;
            if (g_testingMaster)
                g_testingMaster->SendStatus(L"EnterFrameLoop", L"");
        }
        if (g_testingMaster && g_testingMaster->IsConnected() && g_framework)
            g_testingMaster->Poll(g_framework->GetQueue());
        // Not wired yet: the renderer's time value is set here (renderer), then the sound system
        // updates with the elapsed time (audio).
        GetDeviceListenerRegistry().Tick();
    }

    void OnFrameRender(Platform::GraphicsDevice& device, double time, float elapsed)
    {
        device.Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, 0x00000000, 1.0f, 0);
        if (device.BeginScene() < 0)
            return;
        // Not wired yet: the renderer draws the 3D scene here (renderer), unless the in-game UI
        // shows one panel over both side slots (in-game UI root and HUD).
        GetDeviceListenerRegistry().FrameRender(device, time, double(elapsed));
        device.EndScene();
    }

    Platform::LParam MsgProc(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam,
                             Platform::LParam lParam, bool& noFurtherProcessing)
    {
        using namespace Platform;
        switch (message)
        {
        case Message::kActivateApp:
        case Message::kActivate:
        {
            const bool active = message == Message::kActivate ? LowWord(wParam) != kWindowInactive : wParam != 0;
            const bool minimised = message == Message::kActivate && HighWord(wParam) != 0;
            const bool muted = Settings::Get().GetMuteInBackground() && (!active || minimised);
            g_activityFactor = muted ? 0.0f : 1.0f;
            // Not wired yet: the sound system applies the factor to its music, effects and dialogue
            // volumes here (audio).
            break;
        }
        case Message::kClose:
            // Not wired yet: the sound system is destroyed first (audio). Nothing else runs: no
            // shutdown, no destructors.
            g_terminator(0);
            noFurtherProcessing = true;
            return 0;
        case Message::kWindowPosChanging:
            if (!ApplyingDisplaySettings && lParam != 0)
                OnWindowPosChanging(*reinterpret_cast<WindowPos*>(lParam));
            break;
        case Message::kSysKeyDown:
            if (wParam == Key::kReturn)
            {
                if (g_framework)
                {
                    g_framework->Pause(true, true);
                    g_framework->ToggleFullScreen();
                    g_framework->Pause(false, false);
                }
                return 0;
            }
            break;
        default:
            break;
        }

        // Not wired yet: a settings-change message refreshes the UI's digit substitution here once
        // the UI settings are loaded (UI toolkit).
        noFurtherProcessing = false;
        const bool handled = GetDeviceListenerRegistry().HandleWindowMessage(window, message, wParam, lParam);
        noFurtherProcessing = handled;
        // Alt alone never opens the window's system menu.
        if (!handled && (message == Message::kSysKeyDown || message == Message::kSysKeyUp) && wParam == Key::kMenu)
            noFurtherProcessing = true;
        return 0;
    }

    void ApplyDisplaySettings(DisplaySettings& record)
    {
        if (record == g_applied)
            return;
        ApplyingDisplaySettings = true;
        ApplyWindowStyle(record);
        ChangeDeviceTo(record);
        ApplyWindowStyle(record);
        ApplyBorderlessSize(record);
        const std::int32_t adapter = record.adapter;
        record = g_applied;
        record.adapter = adapter;
        ApplyingDisplaySettings = false;
    }

    void ApplyWindowStyle(const DisplaySettings& record)
    {
        if (record.fullScreen || !g_framework)
            return;
        std::uint32_t style = 0;
        if (record.borderless == 0)
            style = Platform::kStyleOverlappedWindow;
        else if (record.borderless == 1)
            style = Platform::kStylePopup | Platform::kStyleVisible;
        if (g_framework->GetStyle() != style)
        {
            g_framework->SetStyle(style);
            g_framework->SetWindowPos(0, 0, 0, 0,
                                      Platform::kPosNoSize | Platform::kPosNoMove | Platform::kPosNoZOrder |
                                          Platform::kPosFrameChanged | Platform::kPosShowWindow);
        }
    }

    void ApplyBorderlessSize(const DisplaySettings& record)
    {
        if (record.borderless != 1 || record.fullScreen || !g_framework)
            return;
        const Platform::Extent screen = g_framework->GetScreenSize();
        const Platform::WindowRect rect = g_framework->GetWindowRect();
        if (std::uint32_t(rect.width) != screen.width || std::uint32_t(rect.height) != screen.height)
            g_framework->SetWindowPos(0, 0, std::int32_t(screen.width), std::int32_t(screen.height),
                                      Platform::kPosNoMove | Platform::kPosNoZOrder | Platform::kPosFrameChanged |
                                          Platform::kPosShowWindow);
    }

    void OnWindowPosChanging(Platform::WindowPos& proposal)
    {
        if ((proposal.flags & Platform::kPosNoSize) || !g_framework)
            return;
        const Platform::Extent frame = g_framework->GetFrameSize(g_framework->GetStyle());
        // A proposal smaller than the frame itself has an empty client area, not a huge one.
        std::uint32_t width = proposal.width > std::int32_t(frame.width) ? std::uint32_t(proposal.width) - frame.width : 0;
        std::uint32_t height = proposal.height > std::int32_t(frame.height) ? std::uint32_t(proposal.height) - frame.height : 0;
        ConstrainClientSize(height, width);
        proposal.width = std::int32_t(width + frame.width);
        proposal.height = std::int32_t(height + frame.height);
    }

    void ConstrainClientSize(std::uint32_t& height, std::uint32_t& width)
    {
        height = std::min(height, width * 3 / 4);
        height = std::max(height, 600u);
        width = std::max(width, height * 4 / 3);
    }
}
