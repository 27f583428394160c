// From the play request to the first in-world frame, as the client plays a character: on the
// character selection of the sample account, with a character chosen, Enter is pressed; the
// selection pushes the waiting state and sends the play request to the login peer, which answers
// with instance details naming its instance peer (until then each frame draws the front end with
// the ship's hold behind it, under the waiting state); the pre-game state pops every state at its
// next frame, which takes the hold out of the scene and stops the front end's music and ambient
// loops, and hands the session and the details to the in-game state, which shows the area-loading
// screen with the area's loading picture, connects, receives the sample area "harbour", generates
// its terrain from the seed, makes the player and the area's objects and builds the HUD. The road
// ends with the first in-world frame: the first frame drawn after one whole frame in world (player
// named, scene drawn) in which no shader program the world asked for was still awaited, so that it
// shows the terrain, the objects and the HUD. On the GL device that frame is read back, so its
// drawing is paid.
//
// Measured on the GL backend headless through EGL against the same road on the null device in the
// same run (every file loaded, nothing drawn); both through the client's own window, frame
// callbacks, render system and states, made by the client's own start-up functions, frames run
// back to back without the main loop's pacing.
//
// Timed: from the key press to the end of that frame (and its read-back). Not timed: the start-up
// before it (pack, object kinds, sound, fonts, UI settings, states, window, device, render system,
// shader fragments, preload, front end with the ship's hold, login on the peer, character list
// shown) and the teardown.
// Every iteration starts the client afresh, so the area's files are read again; the shader cache
// folder (ShaderCache/ in the run folder) is kept between iterations, as between a player's runs:
// shader compiles are in the figure only as the returning player pays them (a folder read, and on
// GL the driver's compile of the translated program). The first play of each device, which fills
// the folder, is run before timing and reported as first_play_ms.
//
// Counters: the mean frames of the road, the draws of its last frame, the shader compiles of the
// last road (0 once the folder is filled), when each step was first seen after the key press:
// hand_over_ms (the in-game state or its area-loading screen on top), in_world_ms (the player
// named in the generated area), shaders_ready_ms (the first frame in world with no shader program
// awaited); and world_frame_ms, the first in-world frame alone with its read-back.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
#include "bench_run.h"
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

namespace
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

    ProcessFolder& Folder()
    {
        static ProcessFolder folder;
        return folder;
    }

    // What stays for the whole process, as it does in the client: the object-kind names, the sound
    // system and the state stack as the one device listener.
    void StartProcessOnce()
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
        explicit ClientRun(bool gl) : gl_(gl) {}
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
            Platform::Image image;
            window_->GetDevice()->ReadBackBuffer(image);
            benchmark::DoNotOptimize(image.pixels.data());
            road.worldFrame = since() - frameStart;
            return road;
        }

        std::uint64_t DrawsInFrame() const { return renderSystem_->FrameDrawCount(); }
        std::uint64_t ShaderCompiles() const { return renderSystem_->GetShaderLibrary().CompileCount(); }
        const Peers::InstanceServer& Instance() const { return *instance_; }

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

    private:
        static States::StateManager& stack() { return *States::StateManager::GetInstance(); }

        // The login peer for the sample account and the instance peer it sends players to.
        void StartPeers()
        {
            Peers::InstanceServer::KeyBlock keys{};
            for (std::size_t i = 0; i < keys.size(); ++i)
                keys[i] = static_cast<std::uint8_t>(i * 7 + 3);
            instance_ = std::make_unique<Peers::InstanceServer>(keys, 0, [](const Peers::InstanceClientMessage& enter) {
                Peers::SampleArea area;
                area.playerName = enter.strings.empty() ? std::wstring(kCharacter) : enter.strings.front();
                area.characterClass = kCharacterClass;
                area.playerType = kCharacterType;
                // The player alone, as the measure has always been taken.
                area.objects.clear();
                area.party.clear();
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

        bool InWorld() const
        {
            return stack().GetTopState() == states_.inGame && states_.inGame->GetCurrentWorld() && states_.inGame->GetCurrentSession();
        }

        bool gl_;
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
    };

    void PlayToWorld(benchmark::State& state, bool gl)
    {
        StartProcessOnce();
        NoClicks clicks;
        UI::Controls::Standard::ClickSoundPlayer* previous = UI::Controls::Standard::SetClickSoundPlayer(&clicks);
        std::unique_ptr<ClientRun> run;
        Folder().EnterRunFolder(gl ? "gl" : "null");
        // The first play of this run folder, with its shader cache empty; a smoke run only checks
        // the road and leaves it out.
        if (!Bench::IsSmokeRun())
            try
            {
                run = std::make_unique<ClientRun>(gl);
                run->StartToSelection();
                const auto start = Clock::now();
                run->PlayToFirstWorldFrame(std::chrono::seconds(600));
                state.counters["first_play_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                state.counters["first_play_shader_compiles"] = double(run->ShaderCompiles());
            }
            catch (const std::exception& e)
            {
                state.SkipWithError(e.what());
            }
        std::uint64_t frames = 0, draws = 0, iterations = 0;
        double handOver = 0, inWorld = 0, shadersReady = 0, worldFrame = 0;
        for (auto _ : state)
        {
            if (state.error_occurred())
                break;
            state.PauseTiming();
            run.reset();
            try
            {
                run = std::make_unique<ClientRun>(gl);
                run->StartToSelection();
            }
            catch (const std::exception& e)
            {
                state.SkipWithError(e.what());
                state.ResumeTiming();
                break;
            }
            state.ResumeTiming();
            try
            {
                const ClientRun::Road road = run->PlayToFirstWorldFrame(std::chrono::seconds(120));
                frames += road.frames;
                handOver += road.handOver;
                inWorld += road.inWorld;
                shadersReady += road.shadersReady;
                worldFrame += road.worldFrame;
            }
            catch (const std::exception& e)
            {
                state.SkipWithError(e.what());
                break;
            }
            draws += run->DrawsInFrame();
            ++iterations;
        }
        if (iterations > 0)
        {
            state.counters["frames"] = double(frames) / double(iterations);
            state.counters["hand_over_ms"] = handOver / double(iterations);
            state.counters["in_world_ms"] = inWorld / double(iterations);
            state.counters["shaders_ready_ms"] = shadersReady / double(iterations);
            state.counters["world_frame_ms"] = worldFrame / double(iterations);
            state.counters["draws_in_world_frame"] = double(draws) / double(iterations);
            state.counters["shader_compiles"] = double(run->ShaderCompiles());
        }
        run.reset();
        UI::Controls::Standard::SetClickSoundPlayer(previous);
    }
}

// The baseline: the same road with every file loaded and nothing drawn.
BENCHMARK_CAPTURE(PlayToWorld, null_device, false)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(5));
BENCHMARK_CAPTURE(PlayToWorld, gl_headless, true)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(5));

BENCHMARK_MAIN();
