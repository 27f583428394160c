#include "app/window_callbacks.h"

#include "settings/client_settings.h"
#include "app/device_listener.h"
#include "app/state_manager.h"
#include "app/testing_master.h"
#include "audio/sound_system.h"
#include "platform/text/digit_substitution.h"
#include "renderer/device_callbacks.h"
#include "renderer/device_resource_manager.h"
#include "renderer/render_system.h"
#include "states/game/in_game_state.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/renderer_2d.h"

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

        Renderer::RenderSystem* g_renderSystem = nullptr;

        // The in-game UI shows one panel over both side slots.
        bool InGameUIHidesScene()
        {
            // Asked every frame: the name is made once, not as a new string each time.
            static const std::wstring kInGame = L"InGameState";
            const auto game = std::dynamic_pointer_cast<States::InGameState>(States::StateManager::GetInstance()->FindState(kInGame));
            return game && game->GetInGameUI() != nullptr && game->GetInGameUI()->IsOnePanelInBothSlots();
        }

        // Moves the window's device to the record's size and mode; the framework resets or rebuilds
        // it, calling back into the device callbacks.
        void ChangeDeviceTo(std::int32_t width, std::int32_t height, bool fullScreen)
        {
            if (!g_framework || !g_framework->GetDevice())
                return;
            Platform::PresentParameters parameters = g_framework->GetPresentParameters();
            parameters.width = std::uint32_t(width);
            parameters.height = std::uint32_t(height);
            parameters.windowed = !fullScreen;
            g_framework->ChangeDevice(parameters);
        }

        // The record is in force: keep it (but the adapter in use) with what the device really took.
        void RecordApplied(const DisplaySettings& record)
        {
            const std::int32_t adapter = g_applied.adapter;
            g_applied = record;
            g_applied.adapter = adapter;
            if (g_framework && g_framework->GetDevice())
            {
                const Platform::SurfaceDescription surface = g_framework->GetBackBufferDescription();
                g_applied.width = std::int32_t(surface.width);
                g_applied.height = std::int32_t(surface.height);
                g_applied.fullScreen = !g_framework->IsWindowed();
            }
        }

        // After a reset the applied record follows the mode in use, and the stored settings follow
        // it when they differ (a full-screen toggle or a resize).
        bool AppliedDiffersFromStored(std::int32_t width, std::int32_t height, bool fullScreen)
        {
            if (g_framework)
            {
                g_applied.width = width;
                g_applied.height = height;
                g_applied.fullScreen = fullScreen;
            }
            return Settings::Get().GetDisplaySettings() != g_applied;
        }

        void WriteBackApplied()
        {
            DisplaySettings applied = g_applied;
            Settings::Get().SetDisplaySettings(applied);
        }

        // The device steps in their order across the device resources, the UI renderer, the render
        // system and the listeners. The UI renderer's created and reset steps answer E_FAIL until the
        // UI settings are loaded.
        Renderer::DeviceCallbacks MakeDeviceCallbacks(const Platform::SurfaceDescription& surface)
        {
            Renderer::DeviceCallbacks callbacks(Resource::GetDeviceResourceManager(), *g_renderSystem);
            callbacks.uiCreated = [](Platform::GraphicsDevice& device) { return UI::Renderer2D::Get().OnCreateDevice(device); };
            callbacks.uiReset = [&surface](Platform::GraphicsDevice& device) { return UI::Renderer2D::Get().OnResetDevice(device, surface); };
            callbacks.uiLost = [] { UI::Renderer2D::Get().OnLostDevice(); };
            callbacks.uiDestroyed = [] { UI::Renderer2D::Get().OnDestroyDevice(); };
            callbacks.listenersCreated = [&surface](Platform::GraphicsDevice& device) {
                return GetDeviceListenerRegistry().OnDeviceCreated(device, surface);
            };
            callbacks.listenersReset = [&surface](Platform::GraphicsDevice& device) {
                return GetDeviceListenerRegistry().OnDeviceReset(device, surface);
            };
            callbacks.listenersLost = [] { GetDeviceListenerRegistry().OnDeviceLost(); };
            callbacks.listenersDestroyed = [] { GetDeviceListenerRegistry().OnDeviceDestroyed(); };
            callbacks.settingsDiffer = [](const Renderer::DisplaySettings& s) {
                return AppliedDiffersFromStored(s.width, s.height, s.fullscreen);
            };
            callbacks.writeBackSettings = [](const Renderer::DisplaySettings&) { WriteBackApplied(); };
            return callbacks;
        }
    }

    void SetRenderSystem(Renderer::RenderSystem* renderSystem)
    {
        if (g_renderSystem)
        {
            g_renderSystem->sendStatus = nullptr;
            g_renderSystem->changeDevice = nullptr;
            g_renderSystem->reloadQualityDependentResources = nullptr;
        }
        g_renderSystem = renderSystem;
        if (!g_renderSystem)
            return;
        g_renderSystem->sendStatus = [](const std::wstring& name, const std::wstring& text) {
            if (g_testingMaster)
                g_testingMaster->SendStatus(name, text);
        };
        g_renderSystem->changeDevice = [](const Renderer::DisplaySettings& s) { ChangeDeviceTo(s.width, s.height, s.fullscreen); };
        g_renderSystem->reloadQualityDependentResources = [] { Resource::GetDeviceResourceManager().ReloadAll(); };
    }

    Renderer::RenderSystem* GetRenderSystem() { return g_renderSystem; }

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
        callbacks.isDeviceAcceptable = IsDeviceAcceptable;
        callbacks.modifyDeviceSettings = ModifyDeviceSettings;
        callbacks.frameMove = OnFrameMove;
        callbacks.frameRender = OnFrameRender;
        callbacks.messageProc = MsgProc;
        return callbacks;
    }

    // Device creation and reset go from the resources up to the states, stopping at the first
    // failure; loss and destruction from the states down.
    Platform::HResult OnDeviceCreated(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface)
    {
        if (g_renderSystem)
        {
            const Platform::HResult result = MakeDeviceCallbacks(surface).OnDeviceCreated(device);
            return result < 0 ? result : 0;
        }
        const Platform::HResult result = GetDeviceListenerRegistry().OnDeviceCreated(device, surface);
        return result < 0 ? result : 0;
    }

    Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface)
    {
        if (g_renderSystem)
        {
            const Platform::HResult result = MakeDeviceCallbacks(surface).OnDeviceReset(device);
            return result < 0 ? result : 0;
        }
        if (AppliedDiffersFromStored(std::int32_t(surface.width), std::int32_t(surface.height),
                                     g_framework && !g_framework->IsWindowed()))
            WriteBackApplied();
        const Platform::HResult result = GetDeviceListenerRegistry().OnDeviceReset(device, surface);
        return result < 0 ? result : 0;
    }

    void OnDeviceLost()
    {
        if (g_renderSystem)
            return MakeDeviceCallbacks({}).OnDeviceLost();
        GetDeviceListenerRegistry().OnDeviceLost();
    }

    bool IsDeviceAcceptable(const Platform::DeviceCaps& caps, Platform::PixelFormat backBufferFormat, bool /*windowed*/)
    {
        return !g_renderSystem || g_renderSystem->IsDeviceAcceptable(caps, backBufferFormat);
    }

    bool ModifyDeviceSettings(Platform::PresentParameters& parameters, const Platform::DeviceCaps& caps)
    {
        if (!g_renderSystem)
            return true;
        Renderer::DeviceSettings settings;
        settings.adapter = g_applied.adapter;
        settings.present = parameters;
        std::vector<std::wstring> adapters;
        for (const DisplayAdapter& adapter : GetDisplayAdapters())
            adapters.push_back(adapter.description);
        // Both device backends show an A8R8G8B8 back buffer. The device layer draws through one
        // adapter and has no reference device, so the adapter and device type chosen change nothing.
        if (!g_renderSystem->ModifyDeviceSettings(settings, caps, true, adapters))
            return false;
        parameters = settings.present;
        return true;
    }

    void OnDeviceDestroyed()
    {
        if (g_renderSystem)
            return MakeDeviceCallbacks({}).OnDeviceDestroyed();
        GetDeviceListenerRegistry().OnDeviceDestroyed();
    }

    void OnFrameMove(double time, float elapsed)
    {
        if (!g_firstFrameDone)
        {
            g_firstFrameDone = true;
            if (g_testingMaster)
                g_testingMaster->SendStatus(L"EnterFrameLoop", L"");
        }
        if (g_testingMaster && g_testingMaster->IsConnected() && g_framework)
            g_testingMaster->Poll(g_framework->GetQueue());
        if (g_renderSystem)
            g_renderSystem->SetTime(float(time));
        // Main makes the sound system before the first frame; a run without one has nothing to update.
        if (Audio::SoundSystem* sound = Audio::SoundSystem::PeekInstance())
            sound->Update(elapsed);
        GetDeviceListenerRegistry().Tick();
    }

    void OnFrameRender(Platform::GraphicsDevice& device, double time, float elapsed)
    {
        // One captured reference, so that the std::function the render system takes holds it in
        // place instead of allocating every frame.
        const struct
        {
            Platform::GraphicsDevice& device;
            double time;
            double elapsed;
        } frame{device, time, double(elapsed)};
        const auto listeners = [&frame] { GetDeviceListenerRegistry().FrameRender(frame.device, frame.time, frame.elapsed); };
        // A panel spread over both side slots hides the whole 3-D scene: it is not drawn then.
        if (g_renderSystem && InGameUIHidesScene())
        {
            device.Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, 0x00000000, 1.0f, 0);
            if (device.BeginScene() < 0)
                return;
            listeners();
            device.EndScene();
            return;
        }
        if (g_renderSystem)
            return Renderer::DeviceCallbacks(Resource::GetDeviceResourceManager(), *g_renderSystem)
                .OnFrameRender(device, elapsed, listeners);
        device.Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, 0x00000000, 1.0f, 0);
        if (device.BeginScene() < 0)
            return;
        listeners();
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
            // The music and effects volumes and the dialogue streams take the factor at once.
            if (::Audio::SoundSystem* sound = ::Audio::SoundSystem::PeekInstance())
                sound->SetActivityFactor(g_activityFactor);
            break;
        }
        case Message::kClose:
            // The game may keep the window open for a timed logout: the states see the message
            // first, but never the quit timer's own close (wParam 1).
            if (wParam != 1 && GetDeviceListenerRegistry().HandleWindowMessage(window, message, wParam, lParam))
            {
                noFurtherProcessing = true;
                return 0;
            }
            // The sound system first: its thread stops and its device closes. Nothing else runs:
            // no shutdown, no destructors.
            ::Audio::SoundSystem::DestroyInstance();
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

        // The desktop's settings changed: the user's locale may now write its numbers otherwise.
        if (message == Message::kSettingChange && UI::Renderer2D::Get().uiSettingsLoaded)
            Platform::RecordDigitSubstitution();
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
        // Cleared however the apply ends.
        struct Applying
        {
            ~Applying() { ApplyingDisplaySettings = false; }
        } applying;
        ApplyWindowStyle(record);
        // The render system decides what the change needs, moving the device only for a change of
        // size, mode, multisampling or vsync.
        if (g_renderSystem)
            g_renderSystem->ApplyDisplaySettings(ToRendererSettings(record));
        else
            ChangeDeviceTo(record.width, record.height, record.fullScreen);
        RecordApplied(record);
        ApplyWindowStyle(record);
        ApplyBorderlessSize(record);
        const std::int32_t adapter = record.adapter;
        record = g_applied;
        record.adapter = adapter;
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
