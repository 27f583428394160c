// The client process: the crash net around the program main, and the program main with its
// start-up order and shutdown.

#include "settings/client_settings.h"
#include "app/client_start.h"
#include "settings/current_account.h"
#include "utility/clock.h"
#include "app/command_line.h"
#include "app/deployment.h"
#include "app/device_listener.h"
#include "app/loading_states.h"
#include "app/music_player.h"
#include "actions/action_registry.h"
#include "app/object_kinds.h"
#include "app/sound_settings.h"
#include "utility/log.h"
#include "app/program_entry.h"
#include "app/state_manager.h"
#include "utility/string_conversion.h"
#include "app/testing_master.h"
#include "app/window_callbacks.h"
#include "file/file_exceptions.h"
#include "file/pack_file.h"
#include "patching/patch_run.h"
#include "patching/window/windows_patching_ui.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"
#include "platform/window/sdl/window_backend.h"
#include "renderer/render_system.h"
#include "renderer/shader_library.h"
#include "resource/manager.h"
#include "states/game/in_game_state.h"
#include "states/front_end/create_account_state.h"
#include "states/front_end/login_state.h"
#include "states/front_end/pre_game_host.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Client
{
    // The message loop met the quit message during start-up.
    class UserQuitException : public std::exception
    {
    public:
        const char* what() const noexcept override { return "User quit"; }
    };

    namespace
    {
        std::unique_ptr<Platform::Window> g_window;
        // Lives from the renderer's initialisation until after the device is gone.
        std::unique_ptr<Renderer::RenderSystem> g_renderSystem;
        // The saved login name in narrow form, for the login step.
        bool g_subscribedDisplayHandler = false;
        // The preloaded sounds, sound groups, effects and objects, held until main ends.
        PreloadedResources g_preloaded;
        // The global slots of the states and their settings adapters.
        ClientStates g_states;
        // The front end's two ambient loops, made on each entry to the front end.
        FrontEndAmbience g_frontEndAmbience;

        void ShowMessage(const std::string& title, const std::string& text) { Platform::ShowMessageBox(title, text); }

        void LogMessageBox(const std::string& title, const std::string& text)
        {
            LOG_INFO(L"Message box [" << Utility::ToWideString(title) << L"] " << Utility::ToWideString(text));
        }

        // Waits for a process that is not our child; false when it still runs after the time-out.
        bool WaitForProcessExit(int processId, std::chrono::milliseconds timeout)
        {
            const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, processId, 0));
            if (pidfd >= 0)
            {
                pollfd waiting{pidfd, POLLIN, 0};
                int ready;
                do
                    ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
                while (ready < 0 && errno == EINTR);
                ::close(pidfd);
                return ready > 0;
            }
            if (errno == ESRCH || processId <= 0)
                return true;  // cannot be opened: already gone
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            while (::kill(processId, 0) == 0 || errno == EPERM)
            {
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return true;
        }

        // The five UI fonts' handles; removed at shutdown.
        std::vector<std::uint32_t> g_fontHandles;

        // The executable's file name for the usage text; a path that is not UTF-8 still gives one.
        std::wstring ProgramName(const ProcessInstance& instance)
        {
            const std::wstring path = Utility::WidenProgramPath(instance.argc > 0 && instance.argv[0] ? instance.argv[0] : "kestrune");
            const std::size_t slash = path.rfind(L'/');
            return slash == std::wstring::npos ? path : path.substr(slash + 1);
        }
    }

    void PumpMessages()
    {
        if (g_window && !g_window->PumpMessages())
            throw UserQuitException();
    }

    bool InitialiseFontsAndStates()
    {
        // 1, 2. The sound system is made here by its first use and takes the volumes; later changes
        //    of the settings reach it through VolumesChanged.
        InitialiseSound(Settings::Get());
        // 3. The five UI fonts from the pack; a missing file throws File::FileNotFound out of main.
        //    A file FreeType cannot read adds no face and is logged.
        AddUiFonts(g_fontHandles);
        // 4. The UI settings; the fonts stay added either way.
        if (UI::ReadUISettings(L"Metadata/UI/UISettings.xml", UI::Renderer2D::Get()) != 0)
            return false;
        // 5, 6. The states are made and registered by name in their order.
        ClientStateSources sources;
        sources.window = [] { return g_window.get(); };
        sources.renderSystem = [] { return g_renderSystem.get(); };
        sources.ambience = &g_frontEndAmbience;
        MakeClientStates(g_states, sources);
        // 7. The state stack is the one device listener.
        AddDeviceListener(States::StateManager::GetInstance().get());
        return true;
    }

    bool InitialiseRenderer()
    {
        // 1. The displays and their modes; none leaves nothing to draw on.
        if (!EnumerateDisplays(*g_window))
            return false;
        // 2. The render system, then the display record applied.
        g_renderSystem = MakeRenderSystem(g_states.inGame.get());
        // 3. The display record's handler.
        Settings::Get().DisplaySettingsChanged.Subscribe(&ApplyDisplaySettings);
        g_subscribedDisplayHandler = true;
        return true;
    }

    void Shutdown()
    {
        if (g_subscribedDisplayHandler)
        {
            Settings::Get().DisplaySettingsChanged.Unsubscribe(&ApplyDisplaySettings);
            g_subscribedDisplayHandler = false;
        }
        // 3. The state slots, in their order.
        ReleaseClientStates(g_states);
        // 4. The post transform's device resource.
        if (g_renderSystem)
            g_renderSystem->Parts().ReleasePostProcessingResources();
        // 5. No music stream outlives the sound system, nor do the front end's ambient loops.
        MusicPlayer::GetInstance().DeleteStreams();
        g_frontEndAmbience.aboveDeck.reset();
        g_frontEndAmbience.belowDeck.reset();
        // 6. The five UI fonts are removed in the order they were added.
        RemoveUiFonts(g_fontHandles);
    }

    int Main(const ProcessInstance& instance)
    {
        // 1. The saved user name is the current account until a login names one (this first use
        // creates the settings); crash reports write it.
        CurrentAccountName::Set(Settings::Get().GetUsername());

        // 2. The file log "Client"; without it start-up goes on with the console log.
        std::unique_ptr<Utility::FileLog> log;
        try
        {
            log = std::make_unique<Utility::FileLog>("Client");
            log->SetName("Client");
            log->SetProcessId(static_cast<std::uint32_t>(::getpid()));
            Utility::CurrentLog = log.get();
        }
        catch (const std::exception&)
        {
            log.reset();
        }
        Platform::InstallMessageBoxPresenter();
        Platform::SetMessageBoxLogSink(LogMessageBox);
        // A display that goes away ends the client at once: this line is all it leaves.
        Platform::SetDisplayLostHandler([] { LOG_CRIT(L"The display was lost: the client ends"); });
        // Undone before the log goes, whichever way main ends.
        struct LogRelease
        {
            std::unique_ptr<Utility::FileLog>& log;
            ~LogRelease()
            {
                Platform::SetMessageBoxLogSink(nullptr);
                if (Utility::CurrentLog == log.get())
                    Utility::CurrentLog = &Utility::ConsoleLog::Instance();
            }
        } logRelease{log};

        // 3. Sockets need no start-up here; writes to a closed peer must not end the process.
        ::signal(SIGPIPE, SIG_IGN);
        // 4. The shader compiler needs nothing here: its process starts with the first compile.
        // 5. Every reported load failure shows a message box.
        Resource::SetErrorReportHook(ShowExceptionMessage);

        // 6, 7. The option table and the arguments.
        const std::wstring programName = ProgramName(instance);
        Utility::CommandLineOptions options(programName.c_str());
        Utility::DeclareClientOptions(options);

        // 8. Patching defaults.
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        std::string patchingHost = Deployment::LoginServerHosts[std::rand() % 3];
        std::string patchingPort = Deployment::PatchingPort;
        std::string patchingCredential = std::string("patch:") + Deployment::PatchContentPassword;

        // 9. The switches.
        std::unique_ptr<Utility::CommandLine> commandLine;
        try
        {
            // An argument that is not UTF-8 makes the command line malformed, like a missing value.
            commandLine = std::make_unique<Utility::CommandLine>(options, instance.argc, instance.argv);
            if (commandLine->IsSet(L"--fail"))
                throw std::runtime_error("Successfully failing");
            if (commandLine->IsSet(L"--patching-server"))
            {
                const std::string value = Utility::ToNarrowString(commandLine->GetValue(L"--patching-server"));
                const std::size_t colon = value.find(':');
                patchingHost = value.substr(0, colon);
                if (colon != std::string::npos)
                    patchingPort = value.substr(colon + 1);
            }
            if (commandLine->IsSet(L"--patching-auth"))
                patchingCredential = Utility::ToNarrowString(commandLine->GetValue(L"--patching-auth"));
            if (commandLine->IsSet(L"--nosound"))
                Audio::NoSoundSwitch = true;
            else if (commandLine->IsSet(L"--softwareaudio"))
                Audio::SoftwareAudioSwitch = true;
        }
        catch (const Utility::CommandLineFormatIncorrect& e)
        {
            ShowMessage("Command Line format error", std::string(e.what()) + "\n" + Utility::ToNarrowString(options.GetUsage()));
            return 1;
        }

        // 11. The process that started this one (the patcher) must have ended.
        if (commandLine->IsSet(L"--prev-proc-id"))
        {
            const int previous = commandLine->GetInt(L"--prev-proc-id");
            if (!WaitForProcessExit(previous, std::chrono::milliseconds(5000)))
            {
                ShowMessage("Error", "Timed out waiting for patching process to exit.");
                return 1;
            }
        }

        // 12. The testing master. The game states send their statuses through it while it exists.
        CreateTestingMasterConnection(*commandLine);
        States::SetStatusSender([](const std::wstring& name, const std::wstring& value) {
            if (g_testingMaster)
                g_testingMaster->SendStatus(name, value);
        });

        // 13. The HTTP library, once, with no flags.
        curl_global_init(CURL_GLOBAL_NOTHING);

        // 14. The content pack.
        std::unique_ptr<File::PackFile> pack;
        try
        {
            pack = std::make_unique<File::PackFile>(L"Content.vrak", false);
            File::CurrentPack = pack.get();
        }
        catch (const File::InvalidPackFormat& e)
        {
            ShowMessage("Error", e.Number() == 0
                                     ? "Content.vrak is not a pack file."
                                     : "Content.vrak is an unsupported version. Delete the pack file and redownload the assets.");
            return 1;
        }
        catch (const File::FileNotFound&)
        {
            ShowMessage("Error", "Unable to open Content.vrak. You might have another copy of the game already running.");
            return 1;
        }
        struct PackRelease
        {
            std::unique_ptr<File::PackFile>& pack;
            ~PackRelease()
            {
                if (File::CurrentPack == pack.get())
                    File::CurrentPack = nullptr;
            }
        } packRelease{pack};

        // Step 18's registry scopes: they end after the framework's clean-up and before the pack.
        std::optional<ObjectKindScopes> objectKinds;

        // The framework's 3D environment is cleaned up after the shutdown, however main ends.
        struct FrameworkRelease
        {
            ~FrameworkRelease() { ReleaseWindowAndRenderer(g_window, g_renderSystem); }
        } frameworkRelease;

        try
        {
            // 15. The patcher, in a window of its own. Its exceptions (the window's above all) are
            // not start-up's to catch. When it ends the run, main returns 0.
            if (!commandLine->IsSet(L"--nopatch"))
            {
                bool carryOn = false;
                {
                    WindowsPatchingUI patchingWindow;
                    carryOn = Patching::RunPatcher(patchingHost, patchingPort, L"~", patchingWindow, pack, patchingCredential);
                }
                if (!carryOn)
                    return 0;
            }

            // 16, 17.
            g_testingMaster->SendStatus(L"PatchingComplete", L"");
            const std::int64_t startTime = Utility::GetMilliseconds();

            // 18. The action names and the skill classes, the client rendering pieces (the client
            // animated-object components, mesh materials and mesh lights), then the registry scopes.
            // A table or register file the pack lacks has been shown by the resource cache's report;
            // start-up ends with a message instead of leaving main.
            RegisterObjectKinds();
            LOG_INFO(L"Action registry holds " << Actions::RegisteredFactoryCount() << L" entries");
            try
            {
                objectKinds.emplace();
            }
            catch (const std::exception& e)
            {
                ShowMessage("Kestrune", std::string("Unable to load the game data: ") + e.what());
                return 1;
            }

            // 19.
            if (!InitialiseFontsAndStates())
            {
                Shutdown();
                ShowMessage("Kestrune", "Failed to initialise.");
                return 1;
            }

            // 20. The login port of the command line, for the login and account-creation screens.
            if (commandLine->IsSet(L"--login-port"))
            {
                g_states.login->SetLoginPort(commandLine->GetValue(L"--login-port"));
                g_states.createAccount->SetLoginPort(commandLine->GetValue(L"--login-port"));
            }
            // 21.
            if (commandLine->IsSet(L"--garbage-generations"))
            {
                const int generations = commandLine->GetInt(L"--garbage-generations");
                if (generations < 1)
                    throw std::runtime_error("Must set a garbage generations to 1 or higher");
                g_states.inGame->SetGarbageGenerations(generations);
            }
            // 22.
            if (commandLine->IsSet(L"--use-defaults"))
                Settings::Get().ResetToDefaults();

            // 23. The framework with the seven callbacks; its own hot keys and Alt+Enter are off.
            g_window = Platform::CreateWindowBackend();
            AttachClientWindow(*g_window);

            // 24. The window with the program's icon, then the renderer.
            const DisplaySettings record = Settings::Get().GetDisplaySettings();
            const bool created = g_window->Create(L"Kestrune", std::uint32_t(record.width), std::uint32_t(record.height));
            if (created)
                SetWindowIcon(*g_window);
            if (!created || !InitialiseRenderer())
            {
                Shutdown();
                ShowMessage("Kestrune", "Failed to initialise renderer subsystem.");
                return 1;
            }

            // 25. The device. The renderer's two device-selection callbacks reach its creation
            // through the frame callbacks; the record's adapter chooses nothing, as the backend
            // draws through its one adapter.
            if (CreateClientDevice(*g_window) < 0)
            {
                // Nothing makes a device later on, so a run without one would only show a window
                // that stays black: start-up ends here, as its other failures do.
                ShowMessage("Error", "DXUTCreateDevice failed");
                Shutdown();
                return 1;
            }
            const DisplaySettings& applied = GetAppliedDisplaySettings();

            // 26. The pack's pointer over the window.
            SetWindowCursor(*g_window);
            g_window->SetCursorVisibleInFullScreen(true);
            g_window->BringToForeground();

            // 27. The loading screen is the first state. Between the pumps the renderer loads its
            // shader fragments once; their errors (a bad fragment file, a missing one, a bad
            // ShaderCache.dat) end start-up with a message.
            States::StateManager::GetInstance()->ChangeState(g_states.loading);
            g_window->Pause(true, true);
            PumpMessages();
            g_renderSystem->GetShaderLibrary().LoadFragmentFiles();
            PumpMessages();
            // 28.
            if (!commandLine->IsSet(L"--nopreload"))
                Preload(g_preloaded, &PumpMessages);
            // 29. The front end replaces the loading screen and shows the login screen.
            States::StateManager::GetInstance()->ChangeState(g_states.preGame);
            g_window->Pause(false, false);

            // 30.
            g_testingMaster->SendStatus(L"ClientResolution",
                                        std::to_wstring(std::uint32_t(applied.width)) + L" " + std::to_wstring(std::uint32_t(applied.height)));
            g_testingMaster->SendStatus(L"StartupTime", std::to_wstring(Utility::GetMilliseconds() - startTime));

            // 31.
            const int exitCode = g_window->MainLoop();

            // 32, 33. The registry scopes of step 18 end after the framework's clean-up.
            Shutdown();
            g_preloaded.Clear();
            return exitCode;
        }
        catch (const UserQuitException&)
        {
            Shutdown();
            g_preloaded.Clear();
            return 0;
        }
    }
}

int main(int argc, char** argv)
{
    // The heap needs no switching here: the allocator already keeps fragmentation low. The control
    // type "Frame" has registered itself during static initialisation, before this.
    const Client::ProcessInstance instance{argc, argv};
    try
    {
        return Client::RunMainProtected(instance, &Client::Main);
    }
    catch (const std::exception& e)
    {
        Client::ShowExceptionMessage(e);
        throw;
    }
}
