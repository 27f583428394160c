// Walking through grass stirs it: the instance peer sends the sample meadow, whose grass carries a
// swaying doodad layer, the client world draws it on the GL backend (headless, software rasteriser)
// with the grass tufts streamed in around the player, and the player sets off with the held left
// button. Each footstep of its run (a sound event of its animation) reaches the in-game state's
// link to the doodads of the area in play, which disturbs the grass around the player's feet. (The
// peer moves nobody: the player runs on the spot, which is all the footsteps need.)

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "animation/effects/client_components.h"
#include "animation/animated_object_register.h"
#include "area_run_support.h"
#include "data/all_tables.h"
#include "font_fixture.h"
#include "game/client/client_object_kind.h"
#include "game/game_object_register.h"
#include "mesh_file_writers.h"
#include "platform/input/input_queue.h"
#include "platform/input/window_messages.h"
#include "gl_view.h"
#include "client_world/client_world.h"
#include "tests/fixtures/data/table_writer.h"
#include "terrain/sample_terrain.h"
#include "terrain/scene/doodad_streamer.h"
#include "ui/controls/element.h"
#include "ui/renderer_2d.h"
#include "ui/ingame/character_panel.h"
#include "ui/ingame/corner_map_frame.h"
#include "ui/ingame/in_game_settings.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/minimap_view.h"
#include "ui/ingame/inventory_panel.h"
#include "ui/ingame/passive_skill_screen.h"
#include "ui/ingame/social_panel.h"
#include "ui/ingame/world_panel.h"

namespace
{
    constexpr std::uint32_t kGrassViewWidth = 320, kGrassViewHeight = 240;
    // The client's default window.
    constexpr std::uint32_t kClientWidth = 1024, kClientHeight = 768;

    // The sample meadow as area row 0 (the row the run enters), and the player's footstep sound.
    Data::Testing::DataFiles MeadowData()
    {
        using Data::Testing::List;
        using Data::Testing::Ref;
        Data::Testing::TableWriter areas(Data::WorldAreas_Row::kLayout);
        areas.AddRow().Set(L"Id", L"meadow").Set(L"Name", L"The Quiet Meadow").Set(L"MonsterLevel", 3).Set(L"AreaHash", 0x1003u)
            .Set(L"Topologies", List{Ref{0}});
        Data::Testing::TableWriter topologies(Data::Topologies_Row::kLayout);
        topologies.AddRow().Set(L"Id", L"Meadow").Set(L"Path", Fixtures::SampleOutdoorGraph);
        return {{Data::WorldAreas_Row::kLayout.Path(), areas.Write()},
                {Data::Topologies_Row::kLayout.Path(), topologies.Write()},
                {L"Audio/step.ogg", {'O', 'g', 'g', 'S'}}};
    }

    // The player drawn by the client's components: a skeleton of one bone with every animation of
    // the player's metadata, and a footstep a tenth of a second into its run.
    struct WalkerData : RendererTest::GlView, StatesTest::AreaData
    {
        WalkerData(std::uint32_t width = kGrassViewWidth, std::uint32_t height = kGrassViewHeight)
            : RendererTest::GlView(width, height), StatesTest::AreaData(MeadowData())
        {
            w.env.factories.pop_back();
            w.env.clientKind.reset();
            clientKind = std::make_unique<Game::RegisterClientObjectKind>();
            Animation::SetClientComponentInstaller(&Animation::Components::InstallClientComponents);
            animationClientKind = std::make_unique<Animation::RegisterClientAnimatedObjectKind>();

            MeshFiles::Skeleton skeleton;
            skeleton.bones = {{"root", 255, 255, Renderer::Identity()}};
            for (const char* name : {"idle", "idle2", "run", "die", "die2", "swing", "thrown", "block", "revive"})
                skeleton.animations.push_back({name, 10, 'l', {}});
            const std::vector<std::uint8_t> bytes = skeleton.Write();
            const std::filesystem::path skeletonPath = folder.Path() / "walker.sk";
            std::ofstream(skeletonPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

            GameTest::TypeEnvironment& env = w.env;
            const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
            env.AddFile(L"Art/Walker.ao", head + L"AnimationController { metadata = \"Metadata/Hero.amd\" }\r\nAttachedAnimatedObject { }\r\n");
            env.AddFile(L"Art/Walker.aoc", head + L"AnimatedRender { }\r\nClientAnimationController { skeleton = \"" + skeletonPath.wstring() +
                                               L"\" }\r\nSoundEvents {\r\nanimation = \"run\"\r\n0.1 = \"Audio/step.ogg@\"\r\n}\r\n");
            env.AddType(L"Metadata/WalkingHero",
                        L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Art/Walker.ao\" }\nPathfinding { }\n"
                        L"Inventories { }\nActor { actor = \"Metadata/Hero.act\" team = 1 basic_action = \"Move\" basic_action = \"Interaction\" "
                        L"basic_action = \"Melee\" }\nPlayer { }");
            env.AddType(L"Metadata/WalkingHero", L"Render { }", L"nothing", L"otc");
        }
        ~WalkerData()
        {
            animationClientKind.reset();
            clientKind.reset();
        }

        std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
        std::unique_ptr<Animation::RegisterClientAnimatedObjectKind> animationClientKind;
    };

    class GrassGlTest : public ::testing::Test, protected WalkerData
    {
    protected:
        GrassGlTest()
        {
            // The in-game UI's labels make their fonts on the GL device.
            EXPECT_TRUE(UITest::AddTestFonts());
            run = std::make_unique<StatesTest::AreaRun>(static_cast<StatesTest::AreaData&>(*this), [this](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
                return std::make_shared<States::InGameState>(rs.get(), stack, std::move(clock));
            });
        }
        ~GrassGlTest() override
        {
            Platform::GetKeyboardState().Set({});
            Platform::GetCursorState().Forget();
            run.reset();
            w.world.registry.DestroyAll();
        }

        static void HoldLeftButton(bool down)
        {
            Platform::KeyboardState::Keys keys{};
            keys[0x01] = down ? 0x80 : 0;
            Platform::GetKeyboardState().Set(keys);
        }

        std::unique_ptr<StatesTest::AreaRun> run;
    };

    TEST_F(GrassGlTest, ThePlayersFootstepsInTheMeadowsGrassDisturbIt)
    {
        Game::GameObject* hero = nullptr;
        ASSERT_NO_THROW(hero = &run->Enter());
        Client::ClientWorld& world = *run->game->GetCurrentWorld();
        ASSERT_EQ(world.GetArea()->id, L"meadow");
        run->game->GetCamera().SetViewport(kGrassViewHeight, kGrassViewWidth);
        run->Frame();
        const Terrain::DoodadStreamer& grass = world.GetAreaGrid().Doodads();
        ASSERT_TRUE(grass.Attached()) << "the world is the scene's content on a device";
        EXPECT_GT(grass.ActiveBatchCount(), 0u) << "tufts stand on the grass around the player";
        for (int i = 0; i < 30; ++i)
            run->Frame();
        EXPECT_EQ(grass.DisturbanceCount(), 0u) << "standing still stirs nothing";

        // The held left button asks the server to walk the player towards the ground under the
        // pointer, right of the player, and the player runs; each footstep of the run stirs the grass
        // around the player's feet.
        Platform::GetCursorState().Set(kGrassViewWidth - 20, kGrassViewHeight / 2);
        HoldLeftButton(true);
        UI::Controls::MouseEventArgs args;
        args.button = static_cast<decltype(args.button)>(1);
        run->game->OnWorldMouseDown(nullptr, &args);
        for (int i = 0; i < 120 && grass.DisturbanceCount() == 0; ++i)
            run->Frame();
        EXPECT_FALSE(run->ReceivedSoFar().empty()) << "the walk was asked of the server";
        ASSERT_GT(grass.DisturbanceCount(), 0u) << "the footsteps disturbed the grass";
        const Utility::FloatPoint feet = hero->GetPositioned().GetWorldPoint();
        const Utility::Point tile = hero->GetPositioned().GetCell();
        const Terrain::DoodadDisturbance* here = grass.Disturbance(tile.x / 23 / 3, tile.y / 23 / 3);
        ASSERT_NE(here, nullptr) << "the block the player stands in";
        const bool atTheFeet = std::any_of(here->slots.begin(), here->slots.end(), [&](const Terrain::DoodadDisturbance::Slot& slot) {
            return slot.x == feet.x && slot.y == feet.y && slot.remaining > 0.0f && slot.remaining <= Terrain::DoodadStreamer::kDisturbanceTime;
        });
        EXPECT_TRUE(atTheFeet) << "a disturbance point where the player treads";
        HoldLeftButton(false);
        run->game->OnWorldMouseUp(nullptr, &args);
    }

    // Watches a test's frames from a thread of its own: a frame that has not ended after the limit
    // ends the process with a message naming the step, since the thread drawing it may never
    // return to report it.
    class FrameWatch
    {
    public:
        using Clock = std::chrono::steady_clock;
        explicit FrameWatch(Clock::duration limit) : limit_(limit), thread_([this] { Watch(); }) {}
        ~FrameWatch()
        {
            {
                std::lock_guard lock(mutex_);
                stop_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
        FrameWatch(const FrameWatch&) = delete;
        FrameWatch& operator=(const FrameWatch&) = delete;

        // Runs one frame of the named step under the watch.
        template <typename Frame>
        void Time(const std::string& step, Frame&& frame)
        {
            {
                std::lock_guard lock(mutex_);
                step_ = step;
                started_ = Clock::now();
                running_ = true;
            }
            frame();
            std::lock_guard lock(mutex_);
            running_ = false;
            longest_ = std::max(longest_, Clock::now() - started_);
            ++frames_;
        }
        Clock::duration Longest() const { return longest_; }
        std::size_t Frames() const { return frames_; }

    private:
        void Watch()
        {
            std::unique_lock lock(mutex_);
            while (!stop_)
            {
                if (running_ && Clock::now() - started_ > limit_)
                {
                    std::fprintf(stderr, "A frame took more than %lld seconds (%s): the renderer never finished it\n",
                                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit_).count()), step_.c_str());
                    std::fflush(stderr);
                    std::_Exit(1);
                }
                changed_.wait_for(lock, std::chrono::milliseconds(100));
            }
        }

        const Clock::duration limit_;
        std::mutex mutex_;
        std::condition_variable changed_;
        bool stop_ = false;
        bool running_ = false;
        std::string step_;
        Clock::time_point started_;
        Clock::duration longest_{};
        std::size_t frames_ = 0;
        std::thread thread_;
    };

    // A tuft's blade as the doodad batch holds it: the ends of its foot, after the tuft's turn,
    // scale and place.
    struct Blade
    {
        float x0, y0, x1, y1;
    };

    // The blades of every tuft filed in the streamer's window, read back from the batches'
    // vertices (eight a tuft: two blades of four corners, the foot first).
    std::vector<Blade> FiledBlades(const Terrain::DoodadStreamer& grass)
    {
        std::vector<Blade> blades;
        const Terrain::DoodadBlockRect& window = grass.Window();
        for (std::int32_t y = window.y0; y < window.y1; ++y)
            for (std::int32_t x = window.x0; x < window.x1; ++x)
                for (const Terrain::DoodadBatch* batch : grass.BlockBatches(x, y))
                {
                    const auto& buffer = batch->Vertices().buffer;
                    const std::uint32_t count = batch->Vertices().vertexCount;
                    void* data = nullptr;
                    if (!buffer || count == 0 || buffer->Lock(0, count * Terrain::DoodadLayer::kVertexSize, &data, Platform::kLockReadOnly) < 0)
                        continue;
                    const auto* bytes = static_cast<const std::uint8_t*>(data);
                    const auto at = [&](std::uint32_t vertex, int k) {
                        float f;
                        std::memcpy(&f, bytes + std::size_t(vertex) * Terrain::DoodadLayer::kVertexSize + std::size_t(k) * 4, 4);
                        return f;
                    };
                    for (std::uint32_t tuft = 0; tuft + 8 <= count; tuft += 8)
                        for (std::uint32_t foot : {tuft, tuft + 4})
                            blades.push_back({at(foot, 0), at(foot, 1), at(foot + 1, 0), at(foot + 1, 1)});
                    buffer->Unlock();
                }
        return blades;
    }

    // The UI's screen as the client sets it up before any state exists: the sample content's
    // reference resolution over the view's back buffer, so that the panels have a size.
    struct PanelScreen
    {
        PanelScreen()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            saved = {r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor};
            std::tie(r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor) =
                std::tuple{2560u, 1600u, kClientWidth, kClientHeight, 1.0f};
            r.ComputeScale();
        }
        ~PanelScreen()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            std::tie(r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor) = saved;
            r.ComputeScale();
        }
        std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, float> saved;
    };

    class GrassPanelsGlTest : public ::testing::Test, protected PanelScreen, protected WalkerData
    {
    protected:
        GrassPanelsGlTest() : WalkerData(kClientWidth, kClientHeight)
        {
            using namespace UI::Controls::InGame;
            for (const auto& [action, key] : {std::pair{kActionOpenInventory, 'I'}, {kActionOpenCharacter, 'C'}, {kActionOpenPassives, 'P'},
                                               {kActionOpenSocial, 'S'}, {kActionOpenWorld, 'U'}, {kActionOpenMap, '\t'}})
                settings.SetActionKey(action, key);
            previousSettings = SetInGameSettings(&settings);
            EXPECT_TRUE(UITest::AddTestFonts());
            run = std::make_unique<StatesTest::AreaRun>(static_cast<StatesTest::AreaData&>(*this), [this](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
                return std::make_shared<States::InGameState>(rs.get(), stack, std::move(clock));
            });
        }
        ~GrassPanelsGlTest() override
        {
            Platform::GetKeyboardState().Set({});
            Platform::GetCursorState().Forget();
            run.reset();
            w.world.registry.DestroyAll();
            UI::Controls::InGame::SetInGameSettings(previousSettings);
        }

        // A frame as the client draws it: the states' step, the scene, the UI over it, and the
        // picture read back, which waits for the rasteriser to finish it.
        void DrawFrame()
        {
            run->Frame();
            device->Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, 0, 1.0f, 0);
            device->BeginScene();
            rs->RenderFrame(0.016f);
            run->game->FrameRender(*device, 0.0, 0.016);
            device->EndScene();
            device->ReadBackBuffer(picture);
        }

        // A key as the window delivers it: down, its character, up.
        void Press(wchar_t code)
        {
            run->game->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, Platform::WParam(code), 0);
            if (code >= L'A' && code <= L'Z')
                run->game->HandleWindowMessage(nullptr, Platform::Message::kChar, Platform::WParam(code + 32), 0);
            run->game->HandleWindowMessage(nullptr, Platform::Message::kKeyUp, Platform::WParam(code), 0);
        }

        UI::Controls::InGame::InGameSettingsStore settings{{}};
        UI::Controls::InGame::InGameSettings* previousSettings = nullptr;
        std::unique_ptr<StatesTest::AreaRun> run;
        Platform::Image picture;
    };

    // The panels open and close over the meadow's grass, on the GL device on the software
    // rasteriser, with the camera where a blade of a tuft points at the eye: seen edge on, the blade
    // is a sliver whose texture coordinates change by the whole texture within a fraction of a
    // pixel. No frame may take ten seconds, however the grass lies; the limit is on a frame never
    // coming, not on speed.
    TEST_F(GrassPanelsGlTest, PanelsOpenAndCloseOverGrassSeenEdgeOnWithEveryFrameDrawn)
    {
        Game::GameObject* hero = nullptr;
        ASSERT_NO_THROW(hero = &run->Enter());
        Client::ClientWorld& world = *run->game->GetCurrentWorld();
        run->game->GetCamera().SetViewport(kClientHeight, kClientWidth);
        const Terrain::DoodadStreamer& grass = world.GetAreaGrid().Doodads();
        for (int i = 0; i < 600 && (grass.PendingBlockCount() != 0 || grass.ActiveBatchCount() == 0); ++i)
            run->Frame();
        ASSERT_EQ(grass.PendingBlockCount(), 0u) << "every tuft of the window is filed";
        const std::vector<Blade> blades = FiledBlades(grass);
        ASSERT_FALSE(blades.empty());

        // The camera's offset from the player it follows, settled, and the scene's programs built
        // (they compile in the background).
        const auto builtBy = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (int i = 0; i < 60 || (rs->GetShaderLibrary().PendingCount() != 0 && std::chrono::steady_clock::now() < builtBy); ++i)
            DrawFrame();
        const Utility::FloatPoint start = hero->GetPositioned().GetWorldPoint();
        const Renderer::Vector3 eye = run->game->GetCamera().Eye();
        const float offsetX = eye[0] - start.x, offsetY = eye[1] - start.y;
        const float reach = std::sqrt(offsetX * offsetX + offsetY * offsetY);
        ASSERT_GT(reach, 100.0f);

        // Blades nearest the line of sight first: each puts the player where the eye lies on the
        // blade's line, the tuft near the player on the screen.
        struct Place
        {
            float across;
            Utility::FloatPoint player;
            float acrossX, acrossY;
        };
        std::vector<Place> places;
        for (const Blade& b : blades)
        {
            const float dx = b.x1 - b.x0, dy = b.y1 - b.y0, length = std::sqrt(dx * dx + dy * dy);
            if (length <= 0.0f)
                continue;
            const float ux = dx / length, uy = dy / length;
            const float along = offsetX * ux + offsetY * uy;
            // The player stands where the eye (player + offset) falls on the blade's line.
            const Utility::FloatPoint player{b.x0 + along * ux - offsetX, b.y0 + along * uy - offsetY};
            const float across = std::abs(offsetX * uy - offsetY * ux) / reach;
            places.push_back({across, player, -uy, ux});
        }
        std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.across < b.across; });
        const std::size_t placeCount = std::min<std::size_t>(places.size(), 3);

        UI::Controls::InGame::InGameUI& ui = *run->game->GetInGameUI();
        const struct
        {
            wchar_t key;
            const char* name;
            std::function<bool()> open;
        } panels[] = {
            {L'I', "inventory", [&] { return ui.GetInventoryPanel()->IsVisible(); }},
            {L'C', "character", [&] { return ui.GetCharacterPanel()->IsVisible(); }},
            {L'P', "passive tree", [&] { return ui.GetPassiveSkillScreen()->IsVisible(); }},
            {L'S', "social", [&] { return ui.GetSocialPanel()->IsVisible(); }},
            {L'U', "world", [&] { return ui.GetWorldPanel()->IsVisible(); }},
            {L'\t', "map", [&] { return ui.GetMapFrame()->bigView->IsVisible(); }},
        };
        FrameWatch watch(std::chrono::seconds(10));
        // Each round sweeps the eye across the blade's plane in steps of 0.004 units, about half a
        // unit to either side, while the panels open and close in turn (each twice a round).
        constexpr int kSweep = 240;
        constexpr float kStep = 0.004f;
        for (std::size_t p = 0; p < placeCount; ++p)
        {
            const Place& place = places[p];
            const std::string where = "round " + std::to_string(p + 1);
            for (int i = 0; i < kSweep; ++i)
            {
                const float e = float(i - kSweep / 2) * kStep;
                const Utility::FloatPoint at{place.player.x + place.acrossX * e, place.player.y + place.acrossY * e};
                hero->GetPositioned().SetPosition({std::int32_t(at.x * 23.0f / 250.0f), std::int32_t(at.y * 23.0f / 250.0f)}, at);
                std::string doing = where + ", the eye " + std::to_string(e) + " off the blade's plane";
                if (i % 10 == 9)
                {
                    const auto& panel = panels[std::size_t(i / 20) % std::size(panels)];
                    const bool opening = (i / 10) % 2 == 0;
                    Press(panel.key);
                    EXPECT_EQ(panel.open(), opening) << panel.name << " " << where;
                    doing = where + ", the " + panel.name + (opening ? " opened" : " closed");
                }
                watch.Time(doing, [&] { DrawFrame(); });
            }
        }
        EXPECT_EQ(watch.Frames(), placeCount * std::size_t(kSweep));
        EXPECT_EQ(placeCount, 3u) << "blades to look along";
        std::printf("%zu frames, the longest %lld ms\n", watch.Frames(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(watch.Longest()).count()));
    }
}
