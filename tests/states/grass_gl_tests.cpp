// Walking through grass stirs it: the instance peer sends the sample meadow, whose grass carries a
// swaying doodad layer, the client world draws it on the GL backend (headless, software rasteriser)
// with the grass tufts streamed in around the player, and the player sets off with the held left
// button. Each footstep of its run (a sound event of its animation) reaches the in-game state's
// link to the doodads of the area in play, which disturbs the grass around the player's feet. (The
// peer moves nobody: the player runs on the spot, which is all the footsteps need.)

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include <utility>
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
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/hud/corner_map_frame.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/hud/minimap_view.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/character/passive_skill_screen.h"
#include "ui/ingame/social/social_panel.h"
#include "ui/ingame/world/world_panel.h"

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

    // A tuft's blade as the doodad batch holds it: its corners after the tuft's turn, scale and
    // place, the foot first (both ends), then the top.
    struct Blade
    {
        std::array<Renderer::Vector3, 4> corners;
    };

    // The blades of every tuft filed in the streamer's window, read back from the batches'
    // vertices (eight a tuft: two blades of four corners).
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
                    const auto at = [&](std::uint32_t vertex) {
                        Renderer::Vector3 v;
                        std::memcpy(v.data(), bytes + std::size_t(vertex) * Terrain::DoodadLayer::kVertexSize, sizeof v);
                        return v;
                    };
                    for (std::uint32_t first = 0; first + 4 <= count; first += 4)
                        blades.push_back({{at(first), at(first + 1), at(first + 2), at(first + 3)}});
                    buffer->Unlock();
                }
        return blades;
    }

    // The camera's projection in double precision: row vectors times the 4 x 4 matrix, as the
    // shaders multiply.
    using Vector4d = std::array<double, 4>;
    Vector4d Project(const Renderer::Matrix4& m, double x, double y, double z, double w)
    {
        Vector4d out{};
        for (std::size_t c = 0; c < 4; ++c)
            out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + w * m[12 + c];
        return out;
    }
    // A clip-space point as a homogeneous point of the screen (pixels, y down).
    Vector4d ScreenPoint(const Vector4d& clip, double width, double height)
    {
        return {width / 2.0 * (clip[0] + clip[3]), height / 2.0 * (clip[3] - clip[1]), clip[3], 0.0};
    }
    Vector4d CrossProduct(const Vector4d& a, const Vector4d& b)
    {
        return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0};
    }
    // The inverse by Gauss-Jordan elimination with partial pivoting; false when singular.
    bool Invert(const Renderer::Matrix4& m, std::array<double, 16>& inverse)
    {
        std::array<double, 32> a{};
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t c = 0; c < 4; ++c)
            {
                a[r * 8 + c] = m[r * 4 + c];
                a[r * 8 + 4 + c] = r == c ? 1.0 : 0.0;
            }
        for (std::size_t c = 0; c < 4; ++c)
        {
            std::size_t pivot = c;
            for (std::size_t r = c + 1; r < 4; ++r)
                if (std::abs(a[r * 8 + c]) > std::abs(a[pivot * 8 + c]))
                    pivot = r;
            if (a[pivot * 8 + c] == 0.0)
                return false;
            for (std::size_t k = 0; k < 8; ++k)
                std::swap(a[c * 8 + k], a[pivot * 8 + k]);
            const double d = a[c * 8 + c];
            for (std::size_t k = 0; k < 8; ++k)
                a[c * 8 + k] /= d;
            for (std::size_t r = 0; r < 4; ++r)
                if (r != c)
                {
                    const double f = a[r * 8 + c];
                    for (std::size_t k = 0; k < 8; ++k)
                        a[r * 8 + k] -= f * a[c * 8 + k];
                }
        }
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t c = 0; c < 4; ++c)
                inverse[r * 4 + c] = a[r * 8 + 4 + c];
        return true;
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
    // rasteriser, with a blade of a tuft seen edge on where it costs a perspective-correct sampler
    // most: the eye nearly in the blade's plane, the blade draws as a sliver a fraction of a pixel
    // from the plane's vanishing line, where the plane's depth goes to infinity. A pixel beside
    // the one the sliver covers, in the block the sampler takes its derivatives over, whose centre
    // lies a thousandth of a pixel or so beyond that line extrapolates enormous texture coordinates,
    // and the derivatives with them: an anisotropic filter whose footprint follows them fetches
    // texels for seconds, or for good. The test finds
    // such a pixel beside the vanishing line of a blade, puts the player where the eye sees the
    // blade's middle through its neighbour, and draws frames there while the panels open and close.
    // No frame may take ten seconds; the limit is on a frame never coming, not on speed.
    TEST_F(GrassPanelsGlTest, PanelsOpenAndCloseOverGrassSeenEdgeOnWithEveryFrameDrawn)
    {
        Game::GameObject* hero = nullptr;
        ASSERT_NO_THROW(hero = &run->Enter());
        Client::ClientWorld& world = *run->game->GetCurrentWorld();
        Renderer::Camera& camera = run->game->GetCamera();
        camera.SetViewport(kClientHeight, kClientWidth);
        const Terrain::DoodadStreamer& grass = world.GetAreaGrid().Doodads();
        const auto fileGrass = [&] {
            for (int i = 0; i < 600 && (grass.PendingBlockCount() != 0 || grass.ActiveBatchCount() == 0); ++i)
                run->Frame();
        };
        fileGrass();
        ASSERT_EQ(grass.PendingBlockCount(), 0u) << "every tuft of the window is filed";

        // The camera settled on the player it follows, and the scene's programs built (they
        // compile in the background).
        const auto builtBy = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (int i = 0; i < 60 || (rs->GetShaderLibrary().PendingCount() != 0 && std::chrono::steady_clock::now() < builtBy); ++i)
            DrawFrame();
        ASSERT_EQ(camera.width, kClientWidth);
        ASSERT_EQ(camera.height, kClientHeight);
        const double width = kClientWidth, height = kClientHeight;

        // The camera turns with nothing here: its rotation, and so every plane's vanishing line on
        // the screen, is the same wherever the player stands; only the eye moves with the player.
        const Renderer::Matrix4 turned = camera.viewProjection.value;
        std::array<double, 16> inverse{};
        ASSERT_TRUE(Invert(turned, inverse));
        // The blades as the grass program draws them: the wind moves each vertex along x.
        const float time = rs->GetTime();
        const auto inTheWind = [time](Renderer::Vector3 v) {
            v[0] += 2.0f * std::sin(time + v[1] * 0.02f);
            return v;
        };

        // For each blade, a pixel P in the middle of the screen whose right neighbour lies a given
        // gap beyond the blade plane's vanishing line (pixel centres lie on whole coordinates, as
        // the shaders place them). How long the filter takes there swings by
        // orders of magnitude with the gap and with where P falls in its 2 x 2 block (at a gap small
        // enough the coordinates overflow and it gives up at once), so the rounds try a few gaps,
        // with P on either side of its block.
        struct Target
        {
            double miss;
            Blade blade;
            double gap;
            std::int32_t column, row;
        };
        const std::pair<double, std::int32_t> tries[] = {{0.001, 1}, {0.001, 0}, {0.0013, 1}, {0.0013, 0}, {0.0016, 1}, {0.0016, 0}};
        std::vector<Target> rounds(std::size(tries), Target{1.0, {}, 0.0, 0, 0});
        for (const Blade& filed : FiledBlades(grass))
        {
            Blade blade;
            for (std::size_t k = 0; k < 4; ++k)
                blade.corners[k] = inTheWind(filed.corners[k]);
            const auto& c = blade.corners;
            const Vector4d along = ScreenPoint(Project(turned, c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2], 0.0), width, height);
            const Vector4d up = ScreenPoint(Project(turned, c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2], 0.0), width, height);
            Vector4d line = CrossProduct(along, up);
            const double norm = std::hypot(line[0], line[1]);
            if (!(norm > 0.0))
                continue;
            for (double& v : line)
                v /= line[0] < 0.0 ? -norm : norm;
            // Lines near the vertical only, so that a pixel's right neighbour lies across them.
            if (line[0] < 0.8)
                continue;
            for (std::int32_t row = std::int32_t(kClientHeight / 4); row < std::int32_t(3 * kClientHeight / 4); ++row)
            {
                const double x = -(line[1] * row + line[2]) / line[0];
                if (x < width / 4 || x > 3 * width / 4)
                    continue;
                for (std::int32_t q = std::int32_t(x) - 3; q <= std::int32_t(x) + 3; ++q)
                {
                    const double beyond = line[0] * q + line[1] * row + line[2];
                    for (std::size_t t = 0; t < std::size(tries); ++t)
                        if ((q - 1) % 2 == tries[t].second && std::abs(beyond - tries[t].first) < rounds[t].miss)
                            rounds[t] = {std::abs(beyond - tries[t].first), blade, tries[t].first, q - 1, row};
                }
            }
        }
        for (const Target& target : rounds)
            ASSERT_LT(target.miss, 0.0001) << "a blade whose vanishing line passes " << target.gap << " beyond a pixel centre";

        // Puts the player where the eye sees the target's blade through P, between its end nearer
        // the eye and the middle, where the tuft's other blade (face on) crosses it behind; the
        // camera follows the player and its height the ground's.
        const auto aim = [&](const Target& target) {
            const auto& c = target.blade.corners;
            const Renderer::Vector3 eye = camera.Eye();
            const auto away = [&](std::size_t k) { return std::hypot(c[k][0] - eye[0], c[k][1] - eye[1]); };
            const std::size_t nearEnd = away(0) < away(1) ? 0 : 1, farEnd = 1 - nearEnd;
            std::array<double, 3> seen{};
            for (std::size_t k = 0; k < 3; ++k)
                seen[k] = c[nearEnd][k] + 0.2 * (double(c[farEnd][k]) - c[nearEnd][k]) + 0.6 * (double(c[2][k]) - c[0][k]);
            const double nx = 2.0 * target.column / width - 1.0, ny = 1.0 - 2.0 * target.row / height;
            std::array<std::array<double, 3>, 2> ends{};
            for (std::size_t e = 0; e < 2; ++e)
            {
                std::array<double, 4> h{};
                const double v[4] = {nx, ny, e == 0 ? 0.25 : 0.75, 1.0};
                for (std::size_t col = 0; col < 4; ++col)
                    for (std::size_t k = 0; k < 4; ++k)
                        h[col] += v[k] * inverse[k * 4 + col];
                for (std::size_t k = 0; k < 3; ++k)
                    ends[e][k] = h[k] / h[3];
            }
            const double dx = ends[1][0] - ends[0][0], dy = ends[1][1] - ends[0][1], dz = ends[1][2] - ends[0][2];
            for (int pass = 0; pass < 3; ++pass)
            {
                const Renderer::Vector3 eye = camera.Eye();
                const Utility::FloatPoint standing = hero->GetPositioned().GetWorldPoint();
                const double along = (seen[2] - eye[2]) / dz;
                const Utility::FloatPoint at{float(seen[0] - along * dx - (eye[0] - standing.x)), float(seen[1] - along * dy - (eye[1] - standing.y))};
                hero->GetPositioned().SetPosition({std::int32_t(at.x * 23.0f / 250.0f), std::int32_t(at.y * 23.0f / 250.0f)}, at);
                for (int i = 0; i < 40; ++i)
                    run->Frame();
                fileGrass();
            }
        };
        // Whether P's centre falls inside the blade as the camera now projects it.
        const auto covered = [&](const Target& target) {
            const Renderer::Matrix4 now = camera.viewProjection.value;
            std::array<std::array<double, 2>, 4> screen{};
            for (std::size_t k = 0; k < 4; ++k)
            {
                const auto& v = target.blade.corners[k];
                const Vector4d clip = Project(now, v[0], v[1], v[2], 1.0);
                screen[k] = {width / 2.0 * (clip[0] / clip[3] + 1.0), height / 2.0 * (1.0 - clip[1] / clip[3])};
            }
            const double px = target.column, py = target.row;
            const auto side = [&](std::size_t a, std::size_t b) {
                return (screen[b][0] - screen[a][0]) * (py - screen[a][1]) - (screen[b][1] - screen[a][1]) * (px - screen[a][0]);
            };
            const auto inside = [&](std::size_t a, std::size_t b, std::size_t c) {
                const double s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
                return (s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0);
            };
            return inside(0, 1, 2) || inside(1, 3, 2);
        };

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
        // Each round draws its blade from its place while three panels open and close in turn (every
        // panel twice over the rounds); the frames between a close and the next open see the blade
        // as aimed.
        constexpr int kFrames = 60;
        for (std::size_t r = 0; r < rounds.size(); ++r)
        {
            const Target& target = rounds[r];
            aim(target);
            const std::string where = "round " + std::to_string(r + 1);
            ASSERT_TRUE(covered(target)) << where << ": the blade lies over pixel (" << target.column << ", " << target.row << ")";
            std::printf("%s: a blade over pixel (%d, %d), the next pixel %.4f (%.6f) beyond its plane's vanishing line\n", where.c_str(), target.column,
                        target.row, target.gap, target.miss);
            std::fflush(stdout);
            // Where exactly the block finds the plane's infinity, the rasteriser extrapolates from
            // the rounded positions of the vertices, over a hundred times the sliver's width: a
            // last-bit change in them moves it by thousandths of a pixel, as much as the gap. Each
            // hundredth of a unit the player steps along the blade (the eye staying in its plane,
            // the blade over P) rounds them anew, so the frames land about the aimed gap.
            const Utility::FloatPoint aimed = hero->GetPositioned().GetWorldPoint();
            const auto& c = target.blade.corners;
            const float run = std::hypot(c[1][0] - c[0][0], c[1][1] - c[0][1]);
            const float stepX = (c[1][0] - c[0][0]) / run * 0.01f, stepY = (c[1][1] - c[0][1]) / run * 0.01f;
            for (int i = 0; i < kFrames; ++i)
            {
                const Utility::FloatPoint at{aimed.x + stepX * float(i), aimed.y + stepY * float(i)};
                hero->GetPositioned().SetPosition({std::int32_t(at.x * 23.0f / 250.0f), std::int32_t(at.y * 23.0f / 250.0f)}, at);
                std::string doing = where + ", the blade seen edge on";
                if (i % 10 == 9)
                {
                    const auto& panel = panels[(r * 3 + std::size_t(i / 20)) % std::size(panels)];
                    const bool opening = (i / 10) % 2 == 0;
                    Press(panel.key);
                    EXPECT_EQ(panel.open(), opening) << panel.name << " " << where;
                    doing = where + ", the " + panel.name + (opening ? " opened" : " closed");
                }
                watch.Time(doing, [&] { DrawFrame(); });
            }
        }
        EXPECT_EQ(watch.Frames(), rounds.size() * std::size_t(kFrames));
        std::printf("%zu frames, the longest %lld ms\n", watch.Frames(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(watch.Longest()).count()));
    }
}
