// From start to the login screen's first frame (the first frame after "AtLoginScreen"), as the
// client starts its front end: the sample pack opened, its five UI fonts added, the UI settings
// read, the device and the 2D renderer brought up, the pre-game state and the login screen made and
// entered on the sample layouts, then frames until the screen reports itself and one frame more.
// Measured on the GL backend headless through EGL (the frame drawn and read back, so its drawing is
// paid) against the same start on the null device in the same run: every file loaded, nothing drawn.
// The ship scene behind the screen is not part of it: it needs the render system's shaders, whose
// compiles would swamp the figure.

#include "recording_state_stack.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_run.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "platform/device/gl/gl_context.h"
#include "platform/device/gl/gl_device.h"
#include "platform/device/null_device.h"
#include "platform/text/text_font.h"
#include "renderer/device_resource_manager.h"
#include "resource/manager.h"
#include "state_stack/state_stack.h"
#include "states/front_end/login_screen_parts.h"
#include "states/front_end/login_state.h"
#include "states/front_end/pre_game_host.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"
#include "utility/string_conversion.h"

namespace
{
    constexpr std::uint32_t kStartWidth = 1280, kStartHeight = 800;

    struct StartStack : Fixtures::RecordingStateStack
    {
        StartStack() : RecordingStateStack(false) {}
    };

    struct StartSettings : States::LoginSettings
    {
        bool GetSaveLogin() const override { return true; }
        void SetUsername(const std::wstring&) override {}
        void SetGateway(const std::wstring&) override {}
        void RemoveHashedPasswordAndSave() override {}
        std::wstring GetUsername() const override { return L"sailor"; }
        std::wstring GetGateway() const override { return L""; }
        void SetSaveLogin(bool) override {}
        ChangedEvent* SettingChanged() override { return &changed; }
        ChangedEvent changed;
    };

    struct NoClicks : UI::Controls::Standard::ClickSoundPlayer
    {
        std::shared_ptr<UI::Controls::Standard::ClickSound> Load(const std::wstring&) override { return nullptr; }
        void Play(const UI::Controls::Standard::ClickSound&) override {}
    };

    // One start of the front end, kept until the next one's set-up so that tearing it down is not timed.
    struct FrontEndStart
    {
        std::unique_ptr<File::PackFile> pack;
        std::vector<std::uint32_t> fonts;
        std::unique_ptr<Platform::GraphicsDevice> device;
        StartStack stack;
        StartSettings settings;
        std::shared_ptr<States::PreGameHost> host;
        std::shared_ptr<States::LoginState> login;
        bool atLoginScreen = false;

        void Run(bool gl)
        {
            pack = std::make_unique<File::PackFile>(Utility::ToWideString(KESTRUNE_SAMPLE_PACK), false);
            File::CurrentPack = pack.get();
            for (const wchar_t* path : {L"Art/2DArt/Fonts/UiFont-Regular.ttf", L"Art/2DArt/Fonts/UiFont-Bold.ttf", L"Art/2DArt/Fonts/UiFont-Italic.ttf",
                                        L"Art/2DArt/Fonts/UiFont-SmallCaps.ttf", L"Art/2DArt/Fonts/TitleFont-SemiBold.ttf"})
            {
                File::InputFileStream stream(path, File::CurrentPack);
                std::uint32_t faces = 0;
                fonts.push_back(Platform::FontFiles::Add(stream.Bytes(), faces));
            }
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            if (UI::ReadUISettings(L"Metadata/UI/UISettings.xml", renderer) != 0)
                throw std::runtime_error("the sample UI settings do not read");
            const Platform::PresentParameters present{kStartWidth, kStartHeight, Platform::PixelFormat::X8R8G8B8, true};
            if (gl)
            {
                std::string error;
                auto context = Platform::CreateHeadlessGlContext(error);
                if (!context)
                    throw std::runtime_error(error);
                device = Platform::GlDevice::Create(std::move(context), present, error);
                if (!device)
                    throw std::runtime_error(error);
            }
            else
                device = std::make_unique<Platform::NullDevice>(present);
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(*device);
            manager.OnDeviceReset(*device);
            renderer.OnCreateDevice(*device);
            renderer.OnResetDevice(*device, device->GetBackBufferDescription());

            host = std::make_shared<States::PreGameHost>(stack, nullptr);
            States::LoginState::Services services;
            services.tickCount = [] { return 1000u; };
            services.now = [] { return std::int64_t(1893456000); };
            services.openBrowser = [](const std::wstring&) {};
            services.closeWindow = [] {};
            services.sendStatus = [this](const std::string& status) { atLoginScreen = atLoginScreen || status == "AtLoginScreen"; };
            login = std::make_shared<States::LoginState>(stack, settings, services);
            login->SetWebHost(L"127.0.0.1:9");
            States::InstallLoginScreenParts(*login);
            stack.registry = {{host->GetName(), host}, {login->GetName(), login}};
            stack.PushState(host);
            host->OnDeviceReset(*device, device->GetBackBufferDescription());
            for (int frame = 0; frame < 100 && !atLoginScreen; ++frame)
                Frame();
            if (!atLoginScreen)
                throw std::runtime_error("the login screen never reported itself");
            Frame();
            if (gl)
            {
                Platform::Image image;
                device->ReadBackBuffer(image);
                benchmark::DoNotOptimize(image.pixels.data());
            }
        }

        void Frame()
        {
            const auto states = stack.stack;
            for (auto it = states.rbegin(); it != states.rend(); ++it)
                (*it)->FrameMove(0, 16);
            device->Clear(Platform::kClearTarget | Platform::kClearZBuffer, 0xFF000000u, 1.0f, 0);
            device->BeginScene();
            for (const auto& state : stack.stack)
                state->FrameRender(*device, 0.0, 0.016);
            device->EndScene();
        }

        ~FrontEndStart()
        {
            stack.PopStates(stack.GetStateCount());
            stack.registry.clear();
            login.reset();
            host.reset();
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            if (device)
            {
                renderer.OnLostDevice();
                renderer.OnDestroyDevice();
            }
            // The settings are read once a process: the next start reads them afresh.
            renderer.referenceWidth = renderer.referenceHeight = 0;
            renderer.imageDefinitionFiles.clear();
            renderer.uiSettingsLoaded = false;
            UI::ImageLibrary::Get().Clear();
            UI::Controls::ClearStyleTables();
            auto& manager = Resource::GetDeviceResourceManager();
            if (manager.GetDeviceState() == 2)
                manager.OnDeviceLost();
            if (manager.GetDeviceState() == 1)
                manager.OnDeviceDestroyed();
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            for (std::uint32_t handle : fonts)
                if (handle != 0)
                    Platform::FontFiles::Remove(handle);
            File::CurrentPack = nullptr;
            device.reset();
        }
    };

    void StartToLoginScreen(benchmark::State& state, bool gl)
    {
        NoClicks clicks;
        UI::Controls::Standard::ClickSoundPlayer* previous = UI::Controls::Standard::SetClickSoundPlayer(&clicks);
        for (auto _ : state)
        {
            auto start = std::make_unique<FrontEndStart>();
            try
            {
                start->Run(gl);
            }
            catch (const std::exception& e)
            {
                state.SkipWithError(e.what());
                break;
            }
            state.PauseTiming();
            start.reset();
            state.ResumeTiming();
        }
        UI::Controls::Standard::SetClickSoundPlayer(previous);
    }
}

// The baseline: the same start with every file loaded and nothing drawn.
BENCHMARK_CAPTURE(StartToLoginScreen, null_device, false)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(10));
BENCHMARK_CAPTURE(StartToLoginScreen, gl_headless, true)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(10));

BENCHMARK_MAIN();
