#pragma once
// One client that plays the sample account, for the benchmarks and tests that play it as a person
// does: the client's own start-up functions, window, frame callbacks, render system and states, on
// the GL backend headless through EGL or on the null device, against the login peer and the
// instance peer it sends players to. It starts to the character selection with the list shown and
// the account's last played character chosen, and plays it into the sample area the peer serves.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "settings/client_settings.h"
#include "app/client_start.h"
#include "app/device_listener.h"
#include "app/loading_states.h"
#include "app/music_player.h"
#include "app/object_kinds.h"
#include "app/sound_settings.h"
#include "app/state_manager.h"
#include "file/pack_file.h"
#include "instance_server.h"
#include "login_server.h"
#include "platform/window/sdl/window_backend.h"
#include "platform/input/window_messages.h"
#include "renderer/render_system.h"
#include "renderer/shader_library.h"
#include "resource/manager.h"
#include "sample_area.h"
#include "states/front_end/login_state.h"
#include "states/front_end/pre_game_host.h"
#include "states/front_end/select_character_state.h"
#include "states/game/in_game_state.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"
#include "utility/string_conversion.h"


namespace PlayedClient
{
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;

    // The character played: the sample account's first, whom the peer names as last played.
    constexpr const wchar_t* kCharacter = L"Wavecutter";
    constexpr std::uint8_t kCharacterClass = 2;
    constexpr const wchar_t* kCharacterType = L"Metadata/Characters/Dex/Dex";

    struct NoClicks : UI::Controls::Standard::ClickSoundPlayer
    {
        std::shared_ptr<UI::Controls::Standard::ClickSound> Load(const std::wstring&) override { return nullptr; }
        void Play(const UI::Controls::Standard::ClickSound&) override {}
    };

    // The process's folder: the documents (settings, saved login, explored maps) for the whole run,
    // and beside them one run folder for each device, which holds that device's shader cache folder.
    class ProcessFolder
    {
    public:
        ProcessFolder()
        {
            std::string pattern = (fs::temp_directory_path() / "kestrune-play-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
                throw std::runtime_error("no temporary folder");
            root_ = pattern;
            previous_ = fs::current_path();
            fs::create_directories(root_ / "documents");
            ::setenv("XDG_DOCUMENTS_DIR", (root_ / "documents").c_str(), 1);
        }
        ~ProcessFolder()
        {
            std::error_code ignored;
            fs::current_path(previous_, ignored);
            fs::remove_all(root_, ignored);
        }
        void EnterRunFolder(const char* name)
        {
            fs::create_directories(root_ / name);
            fs::current_path(root_ / name);
        }

    private:
        fs::path root_, previous_;
    };

    inline ProcessFolder& Folder()
    {
        static ProcessFolder folder;
        return folder;
    }

    // What stays for the whole process, as it does in the client: the object-kind names, the sound
    // system and the state stack as the one device listener.
    inline void StartProcessOnce()
    {
        static const bool started = [] {
            ::setenv("KESTRUNE_WINDOW", "headless", 1);
            Folder();
            Client::RegisterObjectKinds();
            Client::InitialiseSound(Client::Settings::Get());
            Client::AddDeviceListener(States::StateManager::GetInstance().get());
            return true;
        }();
        (void)started;
    }

    // One client from its start to the character selection, then the road under measurement. Kept
    // until the next one's set-up so that tearing it down is not timed.
    class ClientRun
    {
    public:
        // What the instance peer's area holds beyond the player: nothing unless the set-up adds it.
        using AreaSetUp = std::function<void(Peers::SampleArea&)>;
        explicit ClientRun(bool gl, AreaSetUp setUp = {}) : gl_(gl), setUp_(std::move(setUp)) {}
        ClientRun(const ClientRun&) = delete;
        ClientRun& operator=(const ClientRun&) = delete;

        // Start-up to the character selection with the list shown and a character chosen.
        void StartToSelection()
        {
            StartPeers();
            pack_ = std::make_unique<File::PackFile>(Utility::ToWideString(KESTRUNE_SAMPLE_PACK), false);
            File::CurrentPack = pack_.get();
            objectKinds_.emplace();
            Client::AddUiFonts(fonts_);
            if (UI::ReadUISettings(L"Metadata/UI/UISettings.xml", UI::Renderer2D::Get()) != 0)
                throw std::runtime_error("the sample UI settings do not read");
            Client::ClientStateSources sources;
            sources.window = [this] { return window_.get(); };
            sources.renderSystem = [this] { return renderSystem_.get(); };
            sources.ambience = &ambience_;
            Client::MakeClientStates(states_, sources);
            // No news host on this machine: the request fails at once.
            states_.login->SetWebHost(L"127.0.0.1:9");
            MakeWindowAndRenderer();
            Client::Preload(preloaded_, {});

            stack().ChangeState(states_.preGame);
            states_.login->SetLoginPort(std::to_wstring(login_->Port()));
            if (!FramesUntil([&] { return LoginBox(L"usernameBox") != nullptr; }, std::chrono::seconds(30)))
                throw std::runtime_error("the login screen did not come up");
            SetText(L"gatewayBox", L"127.0.0.1");
            SetText(L"usernameBox", L"sailor");
            SetText(L"passwordBox", L"harbour-lights");
            PressKey(13);
            if (!FramesUntil([&] { return ListShown(); }, std::chrono::seconds(30)))
                throw std::runtime_error("the character selection did not list the account's characters");
            if (states_.selectCharacter->GetSelectedCharacterName() != kCharacter)
                throw std::runtime_error("the last played character is not chosen");
        }

        // When each step of the road was first seen, in milliseconds after the key press: the
        // in-game state or its area-loading screen on top (the hand-over), the player named in the
        // area, and the first frame in world with no shader program awaited.
        struct Road
        {
            std::uint32_t frames = 0;
            double handOver = 0, inWorld = 0, shadersReady = 0;
            // The first in-world frame alone, with its read-back.
            double worldFrame = 0;
        };

        // Enter plays the chosen character; frames until the first in-world frame is drawn.
        Road PlayToFirstWorldFrame(std::chrono::seconds limit)
        {
            const auto start = Clock::now();
            const auto since = [start] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
            PressKey(13);
            Road road;
            bool wholeFrameReady = false;
            const auto deadline = start + limit;
            double frameStart = 0;
            for (;;)
            {
                frameStart = since();
                Frame();
                ++road.frames;
                if (road.frames == 1 && stack().FindState(L"WaitingState") != stack().GetTopState() && !InWorld())
                    throw std::runtime_error("Enter did not play the chosen character");
                if (road.handOver == 0 && (stack().GetTopState() == states_.inGame || stack().GetTopState() == states_.areaLoading))
                    road.handOver = since();
                if (road.inWorld == 0 && InWorld())
                    road.inWorld = since();
                const bool ready = InWorld() && renderSystem_->FrameDrawCount() > 0 && renderSystem_->GetShaderLibrary().PendingCount() == 0;
                if (ready && road.shadersReady == 0)
                    road.shadersReady = since();
                if (ready && wholeFrameReady)
                    break;
                wholeFrameReady = ready;
                if (Clock::now() > deadline)
                    throw std::runtime_error("no in-world frame within the time limit");
            }
            window_->GetDevice()->ReadBackBuffer(lastFrame_);
            road.worldFrame = since() - frameStart;
            return road;
        }

        std::uint64_t DrawsInFrame() const { return renderSystem_->FrameDrawCount(); }
        std::uint64_t ShaderCompiles() const { return renderSystem_->GetShaderLibrary().CompileCount(); }
        Peers::InstanceServer& Instance() { return *instance_; }
        States::InGameState& InGame() const { return *states_.inGame; }
        Renderer::RenderSystem& Render() const { return *renderSystem_; }
        // The first in-world frame's pixels, as read back.
        const Platform::Image& LastFrame() const { return lastFrame_; }

        ~ClientRun()
        {
            // As the client's shutdown: states, settings hooks, streams; then the window with its
            // device, the render system, the preload, the registry scopes, the fonts and the pack.
            Client::ReleaseClientStates(states_);
            if (renderSystem_)
                renderSystem_->Parts().ReleasePostProcessingResources();
            Client::MusicPlayer::GetInstance().DeleteStreams();
            ambience_.aboveDeck.reset();
            ambience_.belowDeck.reset();
            Client::ReleaseWindowAndRenderer(window_, renderSystem_);
            preloaded_.Clear();
            // The UI settings are read once a process: the next start reads them afresh.
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            renderer.referenceWidth = renderer.referenceHeight = 0;
            renderer.imageDefinitionFiles.clear();
            renderer.uiSettingsLoaded = false;
            UI::ImageLibrary::Get().Clear();
            UI::Controls::ClearStyleTables();
            objectKinds_.reset();
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            Client::RemoveUiFonts(fonts_);
            File::CurrentPack = nullptr;
            pack_.reset();
        }

        // One pass of the client's main loop without its pacing: the waiting messages, then a frame.
        void Frame()
        {
            window_->PumpMessages();
            window_->Render3DEnvironment();
        }

        bool FramesUntil(const std::function<bool()>& done, std::chrono::seconds limit)
        {
            const auto deadline = Clock::now() + limit;
            while (!done())
            {
                if (Clock::now() > deadline)
                    return false;
                Frame();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        }

        // A key as the keyboard gives it to the window.
        void PressKey(std::uint32_t key)
        {
            window_->PostMessage(Platform::Message::kKeyDown, key, 1);
            window_->PostMessage(Platform::Message::kChar, key, 1);
            window_->PostMessage(Platform::Message::kKeyUp, key, static_cast<Platform::LParam>(0xC0000001u));
        }

        bool InWorld() const
        {
            return stack().GetTopState() == states_.inGame && states_.inGame->GetCurrentWorld() && states_.inGame->GetCurrentSession();
        }

    private:
        static States::StateManager& stack() { return *States::StateManager::GetInstance(); }

        // The login peer for the sample account and the instance peer it sends players to.
        void StartPeers()
        {
            Peers::InstanceServer::KeyBlock keys{};
            for (std::size_t i = 0; i < keys.size(); ++i)
                keys[i] = static_cast<std::uint8_t>(i * 7 + 3);
            instance_ = std::make_unique<Peers::InstanceServer>(keys, 0, [this](const Peers::InstanceClientMessage& enter) {
                Peers::SampleArea area;
                area.playerName = enter.strings.empty() ? std::wstring(kCharacter) : enter.strings.front();
                area.characterClass = kCharacterClass;
                area.playerType = kCharacterType;
                // The player alone unless the set-up adds more.
                area.objects.clear();
                area.party.clear();
                if (setUp_)
                    setUp_(area);
                return Peers::SampleAreaEntry(area);
            });
            Peers::LoginServer::Options options;
            options.account = Peers::LoginServer::Options::Account{L"sailor", L"harbour-lights"};
            options.leagues = {{L"Standard", false}, {L"Hardcore", true}};
            options.characters = {{kCharacter, L"Standard", 12, kCharacterClass}, {L"Ironkeel", L"Hardcore", 7, 1}, {L"Saltwhisper", L"Standard", 3, 3}};
            options.lastPlayed = 0;
            Peers::LoginServer::Options::Instance details;
            details.port = instance_->Port();
            details.ticket = 1;
            details.areaHash = Peers::SampleArea{}.areaHash;
            std::copy(keys.begin(), keys.end(), details.keyBlock.begin());
            options.instance = details;
            login_ = std::make_unique<Peers::LoginServer>(options);
        }

        // The window, then the render system and the device the environment asks for, then the
        // shader fragments: the client's order.
        void MakeWindowAndRenderer()
        {
            if (gl_)
                ::unsetenv("KESTRUNE_DEVICE");
            else
                ::setenv("KESTRUNE_DEVICE", "null", 1);
            window_ = Platform::CreateWindowBackend();
            Client::AttachClientWindow(*window_);
            const Client::DisplaySettings record = Client::Settings::Get().GetDisplaySettings();
            if (!window_->Create(L"Kestrune", std::uint32_t(record.width), std::uint32_t(record.height)))
                throw std::runtime_error("no window");
            renderSystem_ = Client::MakeRenderSystem(states_.inGame.get());
            if (Client::CreateClientDevice(*window_) < 0)
                throw std::runtime_error("no device");
            if (gl_ && window_->GetDevice()->GetBackBufferDescription().width == 0)
                throw std::runtime_error("the GL device has no back buffer");
            renderSystem_->GetShaderLibrary().LoadFragmentFiles();
        }

        UI::Controls::Element* LoginBox(const wchar_t* name) const
        {
            UI::Controls::Element* area = states_.preGame->GetArea(0);
            UI::Controls::Element* frame = area ? area->children.FindByPath(L"LoginFrame") : nullptr;
            return frame ? frame->children.FindByPath(name) : nullptr;
        }

        void SetText(const wchar_t* box, const std::wstring& text)
        {
            UI::Controls::Element* control = LoginBox(box);
            if (auto* textBox = dynamic_cast<UI::Controls::Standard::TextBox*>(control))
                textBox->SetText(text);
            else if (auto* comboBox = dynamic_cast<UI::Controls::Standard::ComboBox*>(control))
                comboBox->SetText(text);
            else
                throw std::runtime_error("the login screen has no text box " + Utility::ToNarrowString(box));
        }

        bool ListShown() const
        {
            return stack().GetTopState() == states_.selectCharacter && states_.selectCharacter->GetAccountPanel() != nullptr &&
                   !states_.selectCharacter->GetSelectedCharacterName().empty();
        }

        bool gl_;
        AreaSetUp setUp_;
        std::unique_ptr<Peers::InstanceServer> instance_;
        std::unique_ptr<Peers::LoginServer> login_;
        std::unique_ptr<File::PackFile> pack_;
        std::optional<Client::ObjectKindScopes> objectKinds_;
        std::vector<std::uint32_t> fonts_;
        Client::FrontEndAmbience ambience_;
        Client::ClientStates states_;
        std::unique_ptr<Platform::Window> window_;
        std::unique_ptr<Renderer::RenderSystem> renderSystem_;
        Client::PreloadedResources preloaded_;
        Platform::Image lastFrame_;
    };
}
