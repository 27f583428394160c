/*
 * Builds the client's shared parts at start-up and takes them down again at shutdown. The states
 * are made before the window and the render system, so their callbacks hold functions that look
 * both up when called. MakeRenderSystem then hands the render system to the in-game state and
 * applies the display record, which CreateClientDevice reads back to size the device. Teardown
 * detaches users before the things they use: states exit before they are released, adapters
 * outlast the states reading them, and global pointers are cleared before their objects are
 * destroyed.
 */
#include "app/client_start.h"

#include "settings/client_settings.h"
#include "app/in_game_settings_adapter.h"
#include "app/loading_states.h"
#include "app/login_settings_adapter.h"
#include "app/music_player.h"
#include "app/options_wiring.h"
#include "app/preload_lists.h"
#include "app/screenshots.h"
#include "app/state_manager.h"
#include "app/testing_master.h"
#include "app/window_callbacks.h"
#include "data/audio_environment_tables.h"
#include "data/base_item_types.h"
#include "data/monster_type_tables.h"
#include "data/object_tables.h"
#include "data/stats_tables.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "items/base.h"
#include "platform/device/png_file.h"
#include "platform/text/text_font.h"
#include "platform/input/window_messages.h"
#include "renderer/environment_settings.h"
#include "renderer/lit_scene_frame.h"
#include "renderer/render_system.h"
#include "client_world/client_world.h"
#include "states/front_end/change_password_state.h"
#include "states/front_end/create_account_state.h"
#include "states/front_end/create_character_state.h"
#include "states/front_end/delete_character_state.h"
#include "states/front_end/login_screen_parts.h"
#include "states/front_end/login_state.h"
#include "states/front_end/pre_game_host.h"
#include "states/front_end/select_character_state.h"
#include "states/front_end/web_host.h"
#include "states/game/escape_state.h"
#include "states/game/in_game_state.h"
#include "ui/image_details.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/in_game_settings.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <utility>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Client
{
    namespace
    {
        // The five UI fonts, added for this process from the pack.
        const wchar_t* const kFontFiles[] = {
            L"Art/2DArt/Fonts/UiFont-Regular.ttf", L"Art/2DArt/Fonts/UiFont-Bold.ttf", L"Art/2DArt/Fonts/UiFont-Italic.ttf",
            L"Art/2DArt/Fonts/UiFont-SmallCaps.ttf", L"Art/2DArt/Fonts/TitleFont-SemiBold.ttf",
        };

        // The client world's music goes to the one music player; its streams open as they are.
        class ApplicationWorldAudio : public Client::WorldAudio
        {
        public:
            void PlayAreaMusic(const Data::Environments_Row& environment, bool corrupted) override
            {
                MusicPlayer::GetInstance().PlayAreaMusic(environment, corrupted);
            }
        };
        // MakeClientStates installs the address of this object and ReleaseClientStates withdraws
        // it. It holds no state of its own, so making the states again can reuse it.
        ApplicationWorldAudio g_worldAudio;

        // The desktop's handler for a web address, started without waiting for it; a thread of its
        // own reaps it.
        void OpenInBrowser(const std::wstring& url)
        {
            // The argument array points into this string's buffer, so the string has to live until
            // the spawn call returns. The address travels as one argument with no shell between,
            // so characters such as & or ? in it are not interpreted.
            const std::string narrow = Utility::ToNarrowString(url);
            char* const arguments[] = {const_cast<char*>("xdg-open"), const_cast<char*>(narrow.c_str()), nullptr};
            pid_t child = 0;
            // posix_spawnp searches PATH for the program and returns an error number directly,
            // with zero for success. What the program itself makes of the address is not looked
            // at.
            if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, arguments, environ) != 0)
            {
                LOG_WARN(L"The web page " << url << L" could not be opened: no xdg-open");
                return;
            }
            // The process id is captured by value because this function returns while the thread
            // is still waiting. Without the wait, each finished child would stay behind as a
            // zombie until the client ends.
            std::thread([child] {
                int status = 0;
                ::waitpid(child, &status, 0);
            }).detach();
        }

        // Milliseconds of a clock that is not moved by changes to the system time, cut to 32 bits.
        // The count wraps after 4294967296 ms, about 49.7 days, so compare two readings by
        // unsigned subtraction: from 4294967290 to 4 the difference is 10 ms, correct across the
        // wrap.
        std::uint32_t TickCount()
        {
            using namespace std::chrono;
            return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        }

        // The front end's music, the "MainMenu" track (a pack without the row plays none), and its
        // ambient loops: the upper deck plays at once, the lower deck when the character selection
        // takes the view down.
        States::PreGameHost::Audio FrontEndAudio(FrontEndAmbience& ambience)
        {
            States::PreGameHost::Audio audio;
            // The callbacks keep a reference to the ambience, so the caller's object has to
            // outlive the host that runs them. Music and ambience have separate try blocks so that
            // a failure in the first does not cost the second.
            audio.enter = [&ambience] {
                try
                {
                    const auto music = Data::GetMusicTable();
                    const Data::RowReference row = Data::FindRowById(music, L"MainMenu");
                    if (!row.IsNull())
                    {
                        MusicPlayer::GetInstance().SetCurrentMusicPath(std::wstring(row.Get<Data::Music_Row>()->Path()));
                        MusicPlayer::GetInstance().Play();
                    }
                }
                catch (const std::exception& e)
                {
                    LOG_WARN(L"No menu music: " << Utility::ToWideStringReplacingInvalid(e.what()));
                }
                try
                {
                    // The lower loop is made along with the upper one but not started, so that the
                    // later cross-fade between the decks finds a stream ready.
                    ambience.belowDeck = std::make_unique<Audio::Stream>(0, L"Audio/Sound Effects/Ambient/login_below_deck_longer.ogg", true);
                    ambience.aboveDeck = std::make_unique<Audio::Stream>(0, L"Audio/Sound Effects/Ambient/login_above_deck_longer.ogg", true);
                    ambience.aboveDeck->Play(1.0f);
                }
                catch (const std::exception& e)
                {
                    LOG_WARN(L"No front-end ambience: " << Utility::ToWideStringReplacingInvalid(e.what()));
                }
            };
            audio.exit = [&ambience] {
                // Resetting an empty pointer does nothing, so leaving works equally after an entry
                // whose streams failed to load.
                ambience.aboveDeck.reset();
                ambience.belowDeck.reset();
            };
            return audio;
        }

        void CloseWindow(const ClientStateSources& sources)
        {
            // The window is asked for at the moment of closing. Before one exists, or once the
            // source returns null, the request is dropped.
            if (Platform::Window* window = sources.window())
                window->SendMessage(Platform::Message::kClose, 0, 0);
        }

        // The in-game UI reads the key bindings and "UI" settings through this adapter, the HUD's
        // slot labels take the keys' short names, and its screenshot key saves through the framework.
        void RegisterInGameSettings(ClientStates& states)
        {
            // The adapter is created before its raw pointer is handed to the UI.
            // UnregisterInGameSettings goes the other way round: it takes the pointer back first
            // and destroys the adapter last, so the UI is not left pointing at a dead object.
            states.inGameSettings = std::make_unique<InGameSettingsAdapter>(Settings::Get());
            UI::Controls::InGame::SetInGameSettings(states.inGameSettings.get());
            UI::Controls::InGame::SetKeyNameSource(
                [](int action, std::wstring& name) { return Settings::Get().GetActionKeyShortName(action, name); });
            UI::Controls::InGame::SetScreenshotTaker([] { return TakeScreenshot(); });
        }

        void UnregisterInGameSettings(ClientStates& states)
        {
            UI::Controls::InGame::SetScreenshotTaker({});
            UI::Controls::InGame::SetKeyNameSource({});
            UI::Controls::InGame::SetInGameSettings(nullptr);
            states.inGameSettings.reset();
        }
    }

    void AddUiFonts(std::vector<std::uint32_t>& handles)
    {
        for (const wchar_t* path : kFontFiles)
        {
            // Opening a stream can throw in the middle of the walk. The handles appended up to
            // then are already in the caller's list, so RemoveUiFonts can still take those fonts
            // back.
            File::InputFileStream stream(path, File::CurrentPack);
            std::uint32_t faces = 0;
            const std::uint32_t handle = Platform::FontFiles::Add(stream.Bytes(), faces);
            if (handle == 0)
                LOG_WARN(L"Font file " << path << L" holds no font");
            // A zero is stored too, so a completed walk appends one entry per font file, in the
            // order of kFontFiles. RemoveUiFonts skips the zeros.
            handles.push_back(handle);
        }
    }

    void RemoveUiFonts(std::vector<std::uint32_t>& handles)
    {
        for (std::uint32_t handle : handles)
            if (handle != 0)
                Platform::FontFiles::Remove(handle);
        // Emptying the list makes a second call harmless: it finds no handle to remove twice.
        handles.clear();
    }

    // This is the reverse of the members' declaration order, the same order their destruction
    // would follow, but at a moment the caller chooses. A new vector in the struct needs its line
    // here at the matching place.
    void PreloadedResources::Clear()
    {
        effectPacks.clear();
        animatedObjects.clear();
        objectTypes.clear();
        imageDetails.clear();
        itemTypes.clear();
        particleEffects.clear();
        soundGroups.clear();
        sounds.clear();
    }

    void Preload(PreloadedResources& into, const std::function<void()>& between)
    {
        // An empty function is allowed and skipped. In the table walks this runs outside the try
        // blocks, so an exception thrown by `between` is not swallowed as a failed load but leaves
        // Preload, and `into` keeps what was loaded by then.
        const auto next = [&between] {
            if (between)
                between();
        };
        for (const wchar_t* path : PreloadSoundPaths())
        {
            // The accessor fills a handle passed to it, so an empty one is appended first and
            // completed in place.
            into.sounds.emplace_back();
            Audio::GetSoundBuffer(into.sounds.back(), path);
            next();
        }
        for (const wchar_t* path : PreloadSoundGroupPaths())
        {
            into.soundGroups.emplace_back();
            Audio::GetSoundGroup(into.soundGroups.back(), path);
            next();
        }
        for (const wchar_t* path : PreloadParticleEffectPaths())
        {
            into.particleEffects.push_back(Animation::GetParticleEffect(path));
            next();
        }
        // The accessors report a failed load through the error hook; the walks go on past it.
        const auto tryLoad = [](auto load) {
            try
            {
                // Exceptions derived from std::exception stop here; anything else passes through
                // to the caller.
                load();
            }
            catch (const std::exception&)
            {
            }
        };
        {
            // Each item type, and the animated object and image details of its visual identity.
            const auto table = Data::GetBaseItemTypesTable();
            for (std::uint32_t i = 0; i < table->RowCount(); ++i)
            {
                // The outer attempt covers the whole item: when its type cannot be loaded nothing
                // is appended and its art is skipped, so back() below refers to the type just
                // added. The early return leaves this lambda and not the loop, so `between` still
                // runs for an item with no base component or no visual identity.
                tryLoad([&] {
                    into.itemTypes.push_back(Items::GetItemType((*table)[i].Id()));
                    const auto* base = into.itemTypes.back()->FindComponentType<Items::BaseType>();
                    const auto* identity = base != nullptr ? base->GetInitialIdentity().Get<Data::ItemVisualIdentity_Row>() : nullptr;
                    if (identity == nullptr)
                        return;
                    // The animated object has an attempt of its own, so that its failure does not
                    // keep the image details after it from loading.
                    if (!identity->AnimatedObject().empty())
                        tryLoad([&] {
                            into.animatedObjects.push_back(Animation::GetAnimatedObjectTypeFromCString(std::wstring(identity->AnimatedObject()).c_str()));
                        });
                    if (!identity->ImageDetails().empty())
                        into.imageDetails.push_back(Resource::Handle<UI::ImageDetails>::Load(identity->ImageDetails()));
                });
                next();
            }
        }
        {
            const auto table = Data::GetMiscObjectsTable();
            for (std::uint32_t i = 0; i < table->RowCount(); ++i)
            {
                tryLoad([&] { into.objectTypes.push_back(Game::GetObjectType((*table)[i].ObjectType())); });
                next();
            }
        }
        {
            const auto table = Data::GetProjectilesTable();
            for (std::uint32_t i = 0; i < table->RowCount(); ++i)
            {
                // The projectile's own Id names its object type, where the misc objects have a
                // separate column for it. Both walks append to the same list.
                tryLoad([&] { into.objectTypes.push_back(Game::GetObjectType((*table)[i].Id())); });
                next();
            }
        }
        {
            const auto table = Data::GetMiscAnimatedTable();
            for (std::uint32_t i = 0; i < table->RowCount(); ++i)
            {
                // The accessor reports a failed load; the walk goes on.
                try
                {
                    // The temporary string lasts until the end of the full expression, so the C
                    // string taken from it stays valid throughout the call.
                    into.animatedObjects.push_back(Animation::GetAnimatedObjectTypeFromCString(std::wstring((*table)[i].AnimatedObject()).c_str()));
                }
                catch (const std::exception&)
                {
                }
                next();
            }
        }
        {
            const auto table = Data::GetBuffDefinitionsTable();
            for (std::uint32_t i = 0; i < table->RowCount(); ++i)
            {
                const std::wstring path((*table)[i].EffectPack());
                // A row that names no effect pack loads nothing but still runs `between`, so the
                // number of those calls follows the rows and not the loads.
                if (!path.empty())
                    into.effectPacks.push_back(Animation::GetEffectPack(path));
                next();
            }
        }
    }

    // Constructor and destructor are defined here because the header only forward-declares the
    // adapters and states. Destroying a unique_ptr needs the complete type, which this file
    // includes.
    ClientStates::ClientStates() = default;
    ClientStates::~ClientStates() = default;

    void MakeClientStates(ClientStates& states, const ClientStateSources& sources)
    {
        Client::SetWorldAudio(&g_worldAudio);
        // An area's settings file names its global particle effect and the types of its effect
        // spawners, which the animation layer loads. A file that cannot be read leaves the area
        // without that effect, not without its environment.
        Client::InstallEnvironmentResourceLoaders();
        // The options panels of the front end and the game edit these settings on this device.
        RegisterOptionsPanelServices();
        States::PreGameHost::SetScreenshotTaker([] { TakeScreenshot(); });
        const auto stack = States::StateManager::GetInstance();
        // The front end hands the login session and the instance details to the game, which keeps
        // the session read while it plays; the front end makes a new one on its next entry.
        states.preGame = std::make_shared<States::PreGameHost>(
            *stack, [](const std::shared_ptr<States::State>& inGame, std::shared_ptr<Sessions::LoginSession> session,
                       const Sessions::InstanceDetails& details) {
                // The host passes the state by its base type. Anything other than the in-game
                // state receives neither session nor details. The session goes in first so that it
                // is in place when OnInstanceDetails runs.
                if (auto* game = dynamic_cast<States::InGameState*>(inGame.get()))
                {
                    game->SetLoginSession(std::move(session));
                    game->OnInstanceDetails(details);
                }
            });
        // The login state is constructed with a reference to this adapter, so the adapter is made
        // before it, and ReleaseClientStates lets go of the login state before destroying the
        // adapter.
        states.loginSettings = std::make_unique<LoginSettingsAdapter>(Settings::Get());
        States::LoginState::Services loginServices;
        loginServices.tickCount = &TickCount;
        // This is calendar time, which can jump when the system clock is set; tickCount above is
        // the one suited to measuring intervals.
        loginServices.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
        loginServices.openBrowser = &OpenInBrowser;
        // The in-game shop button opens its page the same way.
        UI::Controls::InGame::SetWebPageOpener(&OpenInBrowser);
        UI::Controls::InGame::SetWebHost(States::Deployment::WebHost);
        loginServices.closeWindow = [sources] { CloseWindow(sources); };
        loginServices.sendStatus = [](const std::string& status) {
            // The testing master is looked up at each report, so a status sent while there is none
            // is dropped.
            if (g_testingMaster)
                g_testingMaster->SendStatus(Utility::ToWideString(status), L"");
        };
        // The services are moved into the state, so each callback has to be assigned above this
        // line; loginServices is not to be used afterwards.
        states.login = std::make_shared<States::LoginState>(*stack, *states.loginSettings, std::move(loginServices));
        States::InstallLoginScreenParts(*states.login);
        // The ship's hold behind the front end's screens, in the render system's scene at the back
        // buffer's size. Drawn by a software rasteriser it costs about 100 ms of processor time a
        // frame; the window then paces itself to stay within one core.
        states.preGame->SetSceneryFactory(States::MakeShipSceneryFactory(
            [sources]() -> Renderer::Scene* {
                // The render system does not exist yet when this lambda is made. It is looked up
                // on each call, and null is passed on as a null scene.
                Renderer::RenderSystem* renderSystem = sources.renderSystem();
                return renderSystem ? &renderSystem->GetScene() : nullptr;
            },
            {},
            [sources] {
                const Platform::Window* window = sources.window();
                // Without a window the size is 1 by 1, so neither dimension is zero.
                if (!window)
                    return std::pair<unsigned, unsigned>{1, 1};
                const Platform::PresentParameters& parameters = window->GetPresentParameters();
                return std::pair<unsigned, unsigned>{parameters.width, parameters.height};
            }));
        states.createAccount = std::make_shared<States::CreateAccountState>(*stack);
        states.changePassword = std::make_shared<States::ChangePasswordState>(*stack);
        // With no ambience object the front end gets no audio callbacks at all. That includes the
        // menu music, because FrontEndAudio sets up both together.
        if (sources.ambience)
        {
            FrontEndAmbience& ambience = *sources.ambience;
            states.preGame->SetAudio(FrontEndAudio(ambience));
            states.preGame->SetDeckAudio([&ambience](bool toLowerDeck) {
                // The streams are remade on each entry to the front end, so their pointers are
                // read at the moment of the change and not kept. Going down, with toLowerDeck
                // true, aboveDeck is the one leaving and belowDeck the one reached; coming up
                // swaps them. Either may be null if its file failed to load.
                Audio::Stream* leaving = toLowerDeck ? ambience.aboveDeck.get() : ambience.belowDeck.get();
                Audio::Stream* reached = toLowerDeck ? ambience.belowDeck.get() : ambience.aboveDeck.get();
                States::PreGameHost::CrossFadeDeckLoops(leaving, reached);
            });
        }
        states.selectCharacter = std::make_shared<States::SelectCharacterState>(*stack);
        // The settings adapter, key names and screenshot key are in place before the in-game state
        // is constructed, and ReleaseClientStates removes them after releasing its hold on that
        // state.
        RegisterInGameSettings(states);
        // There is no render system to give the game at this point; MakeRenderSystem supplies it
        // later through SetRenderer.
        states.inGame = std::make_shared<States::InGameState>(nullptr, *stack);
        states.inGame->SetMouseWheelZoom([] { return Settings::Get().GetMouseWheelZoom(); });
        states.inGame->SetMainWindow(sources.window);
        states.escape = std::make_shared<States::EscapeState>(*stack, [sources] { CloseWindow(sources); });
        states.areaLoading = std::make_shared<States::AreaLoadingState>();
        states.loading = std::make_shared<States::LoadingState>();
        states.waiting = std::make_shared<States::WaitingState>();
        stack->RegisterState(states.preGame);
        stack->RegisterState(states.inGame);
        stack->RegisterState(states.escape);
        stack->RegisterState(states.areaLoading);
        stack->RegisterState(states.loading);
        stack->RegisterState(states.waiting);
        stack->RegisterState(states.login);
        stack->RegisterState(states.createAccount);
        stack->RegisterState(states.selectCharacter);
        stack->RegisterState(states.changePassword);
        // Character creation and deletion, pushed by name over the selection screen. Creation
        // records in the settings file, at once, that the player has made a character.
        States::CreateCharacterState::Services creation;
        creation.markCreationDone = [] {
            Settings::Get().SetCharacterCreationDone();
            // The result of the save is returned to the creation screen's callback, not just the
            // fact that the flag was set.
            return Settings::Get().SaveIfDirty();
        };
        states.createCharacter = std::make_shared<States::CreateCharacterState>(*stack, std::move(creation));
        states.deleteCharacter = std::make_shared<States::DeleteCharacterState>(*stack);
        stack->RegisterState(states.createCharacter);
        stack->RegisterState(states.deleteCharacter);
    }

    void ReleaseClientStates(ClientStates& states)
    {
        // The states exit while all of them, their adapters and the installed hooks still exist,
        // because leaving a state may call into any of these. Releasing first would take those
        // away from under the exit code.
        States::StateManager::GetInstance()->ExitAllAndClear();
        states.preGame.reset();
        states.login.reset();
        states.createAccount.reset();
        states.selectCharacter.reset();
        states.changePassword.reset();
        states.createCharacter.reset();
        states.deleteCharacter.reset();
        states.loginSettings.reset();
        states.inGame.reset();
        UnregisterInGameSettings(states);
        states.escape.reset();
        states.areaLoading.reset();
        states.loading.reset();
        states.waiting.reset();
        // The world audio, environment loaders and options services are withdrawn last, once the
        // states that may use them have been let go.
        Client::SetWorldAudio(nullptr);
        Renderer::SetEnvironmentResourceLoaders({});
        UnregisterOptionsPanelServices();
    }

    namespace
    {
        // Returns true only for a decoded picture. An unreadable file and a file that is not a PNG
        // are logged with different messages but give the same false, on which the callers leave
        // the window untouched.
        bool ReadPicture(const wchar_t* path, Platform::Image& picture)
        {
            try
            {
                File::InputFileStream stream(path, File::CurrentPack);
                if (Platform::DecodePng(stream.Bytes(), picture))
                    return true;
                LOG_WARN(L"The window's picture " << path << L" is not a PNG file");
            }
            catch (const std::exception& error)
            {
                LOG_WARN(L"The window's picture " << path << L" cannot be read: " << Utility::ToWideStringReplacingInvalid(error.what()));
            }
            return false;
        }
    }

    void SetWindowIcon(Platform::Window& window)
    {
        Platform::Image icon;
        if (ReadPicture(ProgramIconPath, icon))
            window.SetIcon(icon);
    }

    void SetWindowCursor(Platform::Window& window)
    {
        Platform::Image cursor;
        if (ReadPicture(ProgramCursorPath, cursor))
            window.SetCursorImage(cursor, 0, 0);
    }

    void AttachClientWindow(Platform::Window& window)
    {
        // ReleaseWindowAndRenderer undoes the framework registration before it destroys the
        // window.
        window.SetCallbacks(GetFrameCallbacks());
        SetFramework(&window);
    }

    bool EnumerateDisplays(const Platform::Window& window)
    {
        const std::vector<std::vector<Platform::Extent>> displays = window.EnumerateDisplays();
        bool anyMode = false;
        for (std::size_t d = 0; d < displays.size(); ++d)
        {
            std::wstring modes;
            // Each mode brings its own leading space, so a second display with two modes logs as
            // "Display 1: 2 modes 1280x720 1920x1080".
            for (const Platform::Extent& mode : displays[d])
                modes += L" " + std::to_wstring(mode.width) + L"x" + std::to_wstring(mode.height);
            LOG_INFO(L"Display " << d << L": " << displays[d].size() << L" modes" << modes);
            anyMode = anyMode || !displays[d].empty();
        }
        // An empty list of displays and a list in which each display has no modes both end here.
        // One display with a mode is enough to go on, even beside others that have none.
        if (!anyMode)
        {
            LOG_CRIT(L"No display with a mode to draw on (" << displays.size() << L" displays)");
            return false;
        }
        // Only the window knows what it draws through: the settings file names the adapter by
        // this description, and the options panel lists it.
        const std::wstring adapter = window.GetAdapterDescription();
        LOG_INFO(L"Adapter 0: " << adapter);
        SetDisplayAdapters({DisplayAdapter{0, adapter}});
        return true;
    }

    std::unique_ptr<Renderer::RenderSystem> MakeRenderSystem(States::InGameState* inGame)
    {
        // The scene and the camera's passes are its parts; states give the scene content and a
        // camera through GetRenderSystem()->GetScene().
        auto renderSystem = std::make_unique<Renderer::RenderSystem>(std::make_unique<Renderer::LitSceneFrame>());
        // The frame callbacks and the in-game state receive a raw pointer while ownership goes to
        // the caller. Moving the unique_ptr out does not move the object, so those pointers stay
        // valid until the caller destroys it.
        SetRenderSystem(renderSystem.get());
        if (inGame)
            inGame->SetRenderer(renderSystem.get());
        // A copy of the stored record is applied. CreateClientDevice takes its size and mode from
        // the applied record, so this function has to run before it.
        DisplaySettings record = Settings::Get().GetDisplaySettings();
        ApplyDisplaySettings(record);
        return renderSystem;
    }

    Platform::HResult CreateClientDevice(Platform::Window& window)
    {
        const DisplaySettings& applied = GetAppliedDisplaySettings();
        ApplyWindowStyle(applied);
        Platform::PresentParameters parameters;
        parameters.width = std::uint32_t(applied.width);
        parameters.height = std::uint32_t(applied.height);
        parameters.windowed = !applied.fullScreen;
        const Platform::HResult result = window.CreateDevice(parameters);
        // Negative results are failures, while zero and positive ones count as success. On failure
        // the window is not styled again and the caller gets the code unchanged.
        if (result < 0)
            return result;
        ApplyWindowStyle(applied);
        ApplyBorderlessSize(applied);
        return result;
    }

    void ReleaseWindowAndRenderer(std::unique_ptr<Platform::Window>& window, std::unique_ptr<Renderer::RenderSystem>& renderSystem)
    {
        // The 3D environment is cleaned up while the window and the render system both still
        // exist, so whatever reacts to the device going away can still reach them. Either pointer
        // may already be null.
        if (window)
            window->Cleanup3DEnvironment();
        // The global pointer is cleared before the window is destroyed, and the same order holds
        // for the render system below, so that neither global is left pointing at a destroyed
        // object. The caller's own pointers end up null.
        SetFramework(nullptr);
        window.reset();
        SetRenderSystem(nullptr);
        renderSystem.reset();
    }
}
