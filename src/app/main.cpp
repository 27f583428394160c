// The client process: the crash net around the program main, and the program main with its
// start-up order and shutdown.

#include "app/client_settings.h"
#include "utility/clock.h"
#include "app/command_line.h"
#include "app/deployment.h"
#include "app/device_listener.h"
#include "app/loading_states.h"
#include "app/music_player.h"
#include "app/options_wiring.h"
#include "app/screenshots.h"
#include "actions/action_registry.h"
#include "app/object_kinds.h"
#include "app/preload_lists.h"
#include "app/sound_settings.h"
#include "utility/log.h"
#include "app/program_entry.h"
#include "app/state_manager.h"
#include "utility/string_conversion.h"
#include "app/testing_master.h"
#include "app/window_callbacks.h"
#include "animation/animated_object_type.h"
#include "animation/effects/effect_pack.h"
#include "animation/particles/particle_effect.h"
#include "audio/sound_buffer.h"
#include "data/audio_environment_tables.h"
#include "data/object_tables.h"
#include "data/stats_tables.h"
#include "audio/sound_group.h"
#include "audio/stream.h"
#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "patching/patch_run.h"
#include "patching/window/windows_patching_ui.h"
#include "platform/text/text_font.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"
#include "platform/window/window_backend.h"
#include "renderer/render_system.h"
#include "renderer/lit_scene_frame.h"
#include "renderer/shader_library.h"
#include "resource/manager.h"
#include "states/client_world.h"
#include "states/game/escape_state.h"
#include "states/game/in_game_state.h"
#include "states/front_end/change_password_state.h"
#include "states/front_end/create_account_state.h"
#include "states/front_end/create_character_state.h"
#include "states/front_end/delete_character_state.h"
#include "states/front_end/login_screen_parts.h"
#include "states/front_end/login_state.h"
#include "states/front_end/select_character_state.h"
#include "states/front_end/pre_game_host.h"
#include "app/login_settings_adapter.h"
#include "app/in_game_settings_adapter.h"
#include "app/screenshots.h"
#include "ui/ingame/hud_services.h"
#include "ui/ingame/in_game_settings.h"
#include "states/game/pre_game_state.h"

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
#include <spawn.h>
#include <sys/wait.h>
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
        std::string g_savedUserName;
        bool g_subscribedDisplayHandler = false;
        // The preloaded sounds and sound groups, held until main ends.
        std::vector<Resource::Handle<Audio::SoundBuffer>> g_preloadedSounds;
        std::vector<Resource::Handle<Audio::SoundGroup>> g_preloadedSoundGroups;
        std::vector<Animation::AnimatedObjectTypeHandle> g_preloadedAnimatedObjects;
        std::vector<Animation::ParticleEffectHandle> g_preloadedParticleEffects;
        std::vector<Animation::EffectPackHandle> g_preloadedEffectPacks;
        // The global slots of the states built so far, in the order of the twelve.
        std::shared_ptr<States::AreaLoadingState> g_areaLoadingState;
        std::shared_ptr<States::LoadingState> g_loadingState;
        std::shared_ptr<States::WaitingState> g_waitingState;
        std::shared_ptr<States::PreGameState> g_preGameState;
        std::shared_ptr<States::LoginState> g_loginState;
        std::shared_ptr<States::CreateAccountState> g_createAccountState;
        std::shared_ptr<States::SelectCharacterState> g_selectCharacterState;
        std::shared_ptr<States::ChangePasswordState> g_changePasswordState;
        std::shared_ptr<States::CreateCharacterState> g_createCharacterState;
        std::shared_ptr<States::DeleteCharacterState> g_deleteCharacterState;
        std::unique_ptr<LoginSettingsAdapter> g_loginSettings;
        std::shared_ptr<States::InGameState> g_inGameState;
        // The front end's two ambient loops, made on each entry to the front end.
        std::unique_ptr<Audio::Stream> g_aboveDeckAmbience;
        std::unique_ptr<Audio::Stream> g_belowDeckAmbience;
        std::shared_ptr<States::EscapeState> g_escapeState;

        // The client world's music goes to the one music player; its streams open as they are.
        class ApplicationWorldAudio : public Client::WorldAudio
        {
        public:
            void PlayAreaMusic(const Data::Environments_Row& environment, bool corrupted) override
            {
                MusicPlayer::GetInstance().PlayAreaMusic(environment, corrupted);
            }
        };
        ApplicationWorldAudio g_worldAudio;

        void ShowMessage(const std::string& title, const std::string& text) { Platform::ShowMessageBox(title, text); }

        // The desktop's handler for a web address, started without waiting for it; a thread of its
        // own reaps it.
        void OpenInBrowser(const std::wstring& url)
        {
            const std::string narrow = Utility::ToNarrowString(url);
            char* const arguments[] = {const_cast<char*>("xdg-open"), const_cast<char*>(narrow.c_str()), nullptr};
            pid_t child = 0;
            if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, arguments, environ) != 0)
            {
                LOG_WARN(L"The web page " << url << L" could not be opened: no xdg-open");
                return;
            }
            std::thread([child] {
                int status = 0;
                ::waitpid(child, &status, 0);
            }).detach();
        }

        std::uint32_t TickCount()
        {
            using namespace std::chrono;
            return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        }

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

        // The five UI fonts, added for this process from the pack; removed at shutdown.
        const wchar_t* const kFontFiles[] = {
            L"Art/2DArt/Fonts/UiFont-Regular.ttf", L"Art/2DArt/Fonts/UiFont-Bold.ttf", L"Art/2DArt/Fonts/UiFont-Italic.ttf",
            L"Art/2DArt/Fonts/UiFont-SmallCaps.ttf", L"Art/2DArt/Fonts/TitleFont-SemiBold.ttf",
        };
        std::vector<std::uint32_t> g_fontHandles;

        // Character creation and deletion, pushed by name over the selection screen. Creation
        // records in the settings file, at once, that the player has made a character.
        void RegisterCharacterScreens(States::StateManager& stack)
        {
            States::CreateCharacterState::Services creation;
            creation.markCreationDone = [] {
                Settings::Get().SetCharacterCreationDone();
                return Settings::Get().SaveIfDirty();
            };
            g_createCharacterState = std::make_shared<States::CreateCharacterState>(stack, std::move(creation));
            g_deleteCharacterState = std::make_shared<States::DeleteCharacterState>(stack);
            stack.RegisterState(g_createCharacterState);
            stack.RegisterState(g_deleteCharacterState);
        }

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

    void Preload()
    {
        for (const wchar_t* path : PreloadSoundPaths())
        {
            g_preloadedSounds.emplace_back();
            Audio::GetSoundBuffer(g_preloadedSounds.back(), path);
            PumpMessages();
        }
        for (const wchar_t* path : PreloadSoundGroupPaths())
        {
            g_preloadedSoundGroups.emplace_back();
            Audio::GetSoundGroup(g_preloadedSoundGroups.back(), path);
            PumpMessages();
        }
        for (const wchar_t* path : PreloadParticleEffectPaths())
        {
            g_preloadedParticleEffects.push_back(Animation::GetParticleEffect(path));
            PumpMessages();
        }
        // Not wired yet: the walks over the item types, misc objects and projectiles, which come
        // before the misc animated objects.
        {
            const auto table = Data::GetMiscAnimatedTable();
            for (std::uint32_t i = 0; i < table->RowCount(); ++i)
            {
                // The accessor reports a failed load; the walk goes on.
                try
                {
                    g_preloadedAnimatedObjects.push_back(
                        Animation::GetAnimatedObjectTypeFromCString(std::wstring((*table)[i].AnimatedObject()).c_str()));
                }
                catch (const std::exception&)
                {
                }
                PumpMessages();
            }
        }
        {
            const auto table = Data::GetBuffDefinitionsTable();
            for (std::uint32_t i = 0; i < table->RowCount(); ++i)
            {
                const std::wstring path((*table)[i].EffectPack());
                if (!path.empty())
                    g_preloadedEffectPacks.push_back(Animation::GetEffectPack(path));
                PumpMessages();
            }
        }
    }

    // The in-game UI reads the key bindings and "UI" settings through this adapter, the HUD's slot
    // labels take the keys' short names, and its screenshot key saves through the framework.
    std::unique_ptr<InGameSettingsAdapter> g_inGameSettings;

    void RegisterInGameSettings()
    {
        g_inGameSettings = std::make_unique<InGameSettingsAdapter>(Settings::Get());
        UI::Controls::InGame::SetInGameSettings(g_inGameSettings.get());
        UI::Controls::InGame::SetKeyNameSource([](int action, std::wstring& name) { return Settings::Get().GetActionKeyShortName(action, name); });
        UI::Controls::InGame::SetScreenshotTaker([] { return TakeScreenshot(); });
    }

    void UnregisterInGameSettings()
    {
        UI::Controls::InGame::SetScreenshotTaker({});
        UI::Controls::InGame::SetKeyNameSource({});
        UI::Controls::InGame::SetInGameSettings(nullptr);
        g_inGameSettings.reset();
    }

    bool InitialiseFontsAndStates()
    {
        // 1, 2. The sound system is made here by its first use and takes the volumes; later changes
        //    of the settings reach it through VolumesChanged.
        InitialiseSound(Settings::Get());
        // 3. The five UI fonts from the pack; a missing file throws File::FileNotFound out of main.
        //    A file FreeType cannot read adds no face and is logged.
        {
            std::vector<std::unique_ptr<File::InputFileStream>> streams;
            for (const wchar_t* path : kFontFiles)
            {
                streams.push_back(std::make_unique<File::InputFileStream>(path, File::CurrentPack));
                std::uint32_t faces = 0;
                const std::uint32_t handle = Platform::FontFiles::Add(streams.back()->Bytes(), faces);
                if (handle == 0)
                    LOG_WARN(L"Font file " << path << L" holds no font");
                g_fontHandles.push_back(handle);
            }
            // 4. The UI settings; the streams close either way, the fonts stay added.
            if (UI::ReadUISettings(L"Metadata/UI/UISettings.xml", UI::Renderer2D::Get()) != 0)
                return false;
        }
        // 5, 6. The states are made and registered by name in their order.
        Client::SetWorldAudio(&g_worldAudio);
        // The options panels of the front end and the game edit these settings on this device.
        RegisterOptionsPanelServices();
        States::PreGameHost::SetScreenshotTaker([] { TakeScreenshot(); });
        const auto stack = States::StateManager::GetInstance();
        // The front end hands the login session and the instance details to the game.
        g_preGameState = std::make_shared<States::PreGameHost>(
            *stack, [](const std::shared_ptr<States::State>& inGame, std::shared_ptr<Sessions::LoginSession>,
                       const Sessions::InstanceDetails& details) {
                if (auto* game = dynamic_cast<States::InGameState*>(inGame.get()))
                    game->OnInstanceDetails(details);
            });
        g_loginSettings = std::make_unique<LoginSettingsAdapter>(Settings::Get());
        States::LoginState::Services loginServices;
        loginServices.tickCount = &TickCount;
        loginServices.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
        loginServices.openBrowser = &OpenInBrowser;
        loginServices.closeWindow = [] {
            if (g_window)
                g_window->SendMessage(Platform::Message::kClose, 0, 0);
        };
        loginServices.sendStatus = [](const std::string& status) {
            if (g_testingMaster)
                g_testingMaster->SendStatus(Utility::ToWideString(status), L"");
        };
        g_loginState = std::make_shared<States::LoginState>(*stack, *g_loginSettings, std::move(loginServices));
        States::InstallLoginScreenParts(*g_loginState);
        // The ship's hold behind the front end's screens, in the render system's scene at the back
        // buffer's size. Drawn by a software rasteriser it costs about 100 ms of processor time a
        // frame; the window then paces itself to stay within one core.
        std::static_pointer_cast<States::PreGameHost>(g_preGameState)
            ->SetSceneryFactory(States::MakeShipSceneryFactory(
                [] { return g_renderSystem ? &g_renderSystem->GetScene() : nullptr; }, {}, [] {
                    if (!g_window)
                        return std::pair<unsigned, unsigned>{1, 1};
                    const Platform::PresentParameters& parameters = g_window->GetPresentParameters();
                    return std::pair<unsigned, unsigned>{parameters.width, parameters.height};
                }));
        g_createAccountState = std::make_shared<States::CreateAccountState>(*stack);
        g_changePasswordState = std::make_shared<States::ChangePasswordState>(*stack);
        // The front end's music: the "MainMenu" track; a pack without the row plays none.
        States::PreGameHost::Audio frontEndAudio;
        frontEndAudio.enter = [] {
            try
            {
                const auto music = Data::GetMusicTable();
                const Data::RowReference row = Data::FindRowById(music, L"MainMenu");
                if (row.IsNull())
                    return;
                MusicPlayer::GetInstance().SetCurrentMusicPath(std::wstring(row.Get<Data::Music_Row>()->Path()));
                MusicPlayer::GetInstance().Play();
            }
            catch (const std::exception& e)
            {
                LOG_WARN(L"No menu music: " << Utility::ToWideStringReplacingInvalid(e.what()));
            }
        };
        frontEndAudio.enter = [music = std::move(frontEndAudio.enter)] {
            music();
            // The ambient loops: the upper deck plays at once, the lower deck when the character
            // selection takes the view down.
            try
            {
                g_belowDeckAmbience = std::make_unique<Audio::Stream>(0, L"Audio/Sound Effects/Ambient/login_below_deck_longer.ogg", true);
                g_aboveDeckAmbience = std::make_unique<Audio::Stream>(0, L"Audio/Sound Effects/Ambient/login_above_deck_longer.ogg", true);
                g_aboveDeckAmbience->Play(1.0f);
            }
            catch (const std::exception& e)
            {
                LOG_WARN(L"No front-end ambience: " << Utility::ToWideStringReplacingInvalid(e.what()));
            }
        };
        frontEndAudio.exit = [] {
            g_aboveDeckAmbience.reset();
            g_belowDeckAmbience.reset();
        };
        std::static_pointer_cast<States::PreGameHost>(g_preGameState)->SetAudio(std::move(frontEndAudio));
        std::static_pointer_cast<States::PreGameHost>(g_preGameState)->SetDeckAudio([](bool toLowerDeck) {
            Audio::Stream* leaving = toLowerDeck ? g_aboveDeckAmbience.get() : g_belowDeckAmbience.get();
            Audio::Stream* reached = toLowerDeck ? g_belowDeckAmbience.get() : g_aboveDeckAmbience.get();
            States::PreGameHost::CrossFadeDeckLoops(leaving, reached);
        });
        g_selectCharacterState = std::make_shared<States::SelectCharacterState>(*stack);
        RegisterInGameSettings();
        g_inGameState = std::make_shared<States::InGameState>(nullptr, *stack);
        g_inGameState->SetMouseWheelZoom([] { return Settings::Get().GetMouseWheelZoom(); });
        g_escapeState = std::make_shared<States::EscapeState>(*stack, [] {
            if (g_window)
                g_window->SendMessage(Platform::Message::kClose, 0, 0);
        });
        g_areaLoadingState = std::make_shared<States::AreaLoadingState>();
        g_loadingState = std::make_shared<States::LoadingState>();
        g_waitingState = std::make_shared<States::WaitingState>();
        stack->RegisterState(g_preGameState);
        stack->RegisterState(g_inGameState);
        stack->RegisterState(g_escapeState);
        stack->RegisterState(g_areaLoadingState);
        stack->RegisterState(g_loadingState);
        stack->RegisterState(g_waitingState);
        stack->RegisterState(g_loginState);
        stack->RegisterState(g_createAccountState);
        stack->RegisterState(g_selectCharacterState);
        stack->RegisterState(g_changePasswordState);
        RegisterCharacterScreens(*stack);
        // 7. The state stack is the one device listener.
        AddDeviceListener(States::StateManager::GetInstance().get());
        return true;
    }

    bool InitialiseRenderer()
    {
        // 1. The render system. Not wired yet: it enumerates the adapters, modes and devices here
        //    and fails when there is no usable device (renderer).
        // The scene and the camera's passes are its parts; states give the scene content and a
        // camera through GetRenderSystem()->GetScene().
        g_renderSystem = std::make_unique<Renderer::RenderSystem>(std::make_unique<Renderer::LitSceneFrame>());
        SetRenderSystem(g_renderSystem.get());
        if (g_inGameState)
            g_inGameState->SetRenderer(g_renderSystem.get());
        // 2, 3. The display record is applied and its handler subscribed.
        DisplaySettings record = Settings::Get().GetDisplaySettings();
        ApplyDisplaySettings(record);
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
        States::StateManager::GetInstance()->ExitAllAndClear();
        // 3. The state slots, in their order.
        g_preGameState.reset();
        g_loginState.reset();
        g_createAccountState.reset();
        g_selectCharacterState.reset();
        g_changePasswordState.reset();
        g_createCharacterState.reset();
        g_deleteCharacterState.reset();
        g_loginSettings.reset();
        g_inGameState.reset();
        UnregisterInGameSettings();
        g_escapeState.reset();
        g_areaLoadingState.reset();
        g_loadingState.reset();
        g_waitingState.reset();
        Client::SetWorldAudio(nullptr);
        UnregisterOptionsPanelServices();
        // 4. The post transform's device resource.
        if (g_renderSystem)
            g_renderSystem->Parts().ReleasePostProcessingResources();
        // 5. No music stream outlives the sound system, nor do the front end's ambient loops.
        MusicPlayer::GetInstance().DeleteStreams();
        g_aboveDeckAmbience.reset();
        g_belowDeckAmbience.reset();
        // 6. The five UI fonts are removed in the order they were added.
        for (std::uint32_t handle : g_fontHandles)
            if (handle != 0)
                Platform::FontFiles::Remove(handle);
        g_fontHandles.clear();
    }

    int Main(const ProcessInstance& instance)
    {
        // 1. The saved user name for the crash report (this first use creates the settings).
        const std::wstring userName = Settings::Get().GetUsername();
        CrashReportInfo::SetUserName(userName);
        g_savedUserName = Utility::ToNarrowString(userName);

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
            ~FrameworkRelease()
            {
                if (g_window)
                    g_window->Cleanup3DEnvironment();
                SetFramework(nullptr);
                g_window.reset();
                SetRenderSystem(nullptr);
                g_renderSystem.reset();
            }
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
                g_loginState->SetLoginPort(commandLine->GetValue(L"--login-port"));
                g_createAccountState->SetLoginPort(commandLine->GetValue(L"--login-port"));
            }
            // 21.
            if (commandLine->IsSet(L"--garbage-generations"))
            {
                const int generations = commandLine->GetInt(L"--garbage-generations");
                if (generations < 1)
                    throw std::runtime_error("Must set a garbage generations to 1 or higher");
                g_inGameState->SetGarbageGenerations(generations);
            }
            // 22.
            if (commandLine->IsSet(L"--use-defaults"))
                Settings::Get().ResetToDefaults();

            // 23. The framework with the seven callbacks; its own hot keys and Alt+Enter are off.
            g_window = Platform::CreateWindowBackend();
            g_window->SetCallbacks(GetFrameCallbacks());
            SetFramework(g_window.get());

            // 24. The window, then the renderer. Not wired yet: icon resource 101 (window layer).
            const DisplaySettings record = Settings::Get().GetDisplaySettings();
            if (!g_window->Create(L"Kestrune", std::uint32_t(record.width), std::uint32_t(record.height)) || !InitialiseRenderer())
            {
                Shutdown();
                ShowMessage("Kestrune", "Failed to initialise renderer subsystem.");
                return 1;
            }

            // 25. The device. Not wired yet: the renderer's two device-selection callbacks and the
            // record's adapter go to the device creation here (renderer).
            const DisplaySettings& applied = GetAppliedDisplaySettings();
            ApplyWindowStyle(applied);
            Platform::PresentParameters parameters;
            parameters.width = std::uint32_t(applied.width);
            parameters.height = std::uint32_t(applied.height);
            parameters.windowed = !applied.fullScreen;
            if (g_window->CreateDevice(parameters) < 0)
            {
                // Nothing makes a device later on, so a run without one would only show a window
                // that stays black: start-up ends here, as its other failures do.
                ShowMessage("Error", "DXUTCreateDevice failed");
                Shutdown();
                return 1;
            }
            ApplyWindowStyle(applied);
            ApplyBorderlessSize(applied);

            // 26. Not wired yet: cursor resource 102 becomes the window class's cursor here
            // (window layer).
            g_window->SetCursorVisibleInFullScreen(true);
            g_window->BringToForeground();

            // 27. The loading screen is the first state. Between the pumps the renderer loads its
            // shader fragments once; their errors (a bad fragment file, a missing one, a bad
            // ShaderCache.dat) end start-up with a message.
            States::StateManager::GetInstance()->ChangeState(g_loadingState);
            g_window->Pause(true, true);
            PumpMessages();
            g_renderSystem->GetShaderLibrary().LoadFragmentFiles();
            PumpMessages();
            // 28.
            if (!commandLine->IsSet(L"--nopreload"))
                Preload();
            // 29. The front end replaces the loading screen and shows the login screen.
            States::StateManager::GetInstance()->ChangeState(g_preGameState);
            g_window->Pause(false, false);

            // 30.
            g_testingMaster->SendStatus(L"ClientResolution",
                                        std::to_wstring(std::uint32_t(applied.width)) + L" " + std::to_wstring(std::uint32_t(applied.height)));
            g_testingMaster->SendStatus(L"StartupTime", std::to_wstring(Utility::GetMilliseconds() - startTime));

            // 31.
            const int exitCode = g_window->MainLoop();

            // 32, 33. The registry scopes of step 18 end after the framework's clean-up.
            Shutdown();
            g_preloadedEffectPacks.clear();
            g_preloadedAnimatedObjects.clear();
            g_preloadedParticleEffects.clear();
            g_preloadedSoundGroups.clear();
            g_preloadedSounds.clear();
            return exitCode;
        }
        catch (const UserQuitException&)
        {
            Shutdown();
            g_preloadedEffectPacks.clear();
            g_preloadedAnimatedObjects.clear();
            g_preloadedParticleEffects.clear();
            g_preloadedSoundGroups.clear();
            g_preloadedSounds.clear();
            return 0;
        }
    }
}

int main(int argc, char** argv)
{
    // The heap needs no switching here: the allocator already keeps fragmentation low.
    // Not wired yet: the registrar of the control type "Frame" runs during static initialisation,
    // before this, once the UI toolkit exists.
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
