// The in-game state's in-world frame over the generated sample area with 1,000 awake objects
// around the player, against the bare object-registry update of the same world in the same run.
//
// The frame is the application's: the session update (socket poll, message dispatch and the client
// world's update, whose first part is the registry update), then the ground point, camera and
// listener, effects around the player, minimap reveal, UI, queued sounds, pruning, zoom, the ground
// point again and the hover target (the pointer stays over the world frame). Each step's share is
// timed inside the frame; what the steps leave over is the session update. Steady frames are
// counted for heap allocations, the whole process's and the frame thread's.
//
// The world is the in-game suites' fixture: the loopback instance peer, a local player with a real
// Actor, Life and Player on open ground of the sample dungeon.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "allocation_counter.h"
#include "area_run_support.h"
#include "bench_run.h"
#include "game/components/positioned.h"
#include "client_world/client_world.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/in_game_ui.h"

namespace
{
    using Clock = std::chrono::steady_clock;

    enum Step : std::size_t
    {
        Ground,
        Camera,
        Effects,
        Reveal,
        Ui,
        Zoom,
        Hover,
        StepCount
    };
    constexpr std::array<const char*, StepCount> StepNames{"ground_point", "camera_listener", "effects", "reveal", "ui", "zoom_prune_sounds", "hover"};

    // The state with every frame step timed; the hover step runs as the frame asks for it.
    class TimedGame : public States::InGameState
    {
    public:
        using InGameState::InGameState;
        std::array<double, StepCount> seconds{};
        std::uint64_t hovers = 0;

    protected:
        template <typename F>
        void Time(Step step, F&& f)
        {
            const auto start = Clock::now();
            f();
            seconds[step] += std::chrono::duration<double>(Clock::now() - start).count();
        }
        void UpdateGroundPoint() override { Time(Ground, [this] { InGameState::UpdateGroundPoint(); }); }
        void UpdateCameraAndListener(float dt) override { Time(Camera, [&] { InGameState::UpdateCameraAndListener(dt); }); }
        void UpdateEffects(float dt) override { Time(Effects, [&] { InGameState::UpdateEffects(dt); }); }
        void RevealOrCountDown(float dt) override { Time(Reveal, [&] { InGameState::RevealOrCountDown(dt); }); }
        void UpdateUI(std::uint32_t elapsed) override { Time(Ui, [&] { InGameState::UpdateUI(elapsed); }); }
        void PlayPendingSounds() override { Time(Zoom, [this] { InGameState::PlayPendingSounds(); }); }
        void PruneHeldInputs() override { Time(Zoom, [this] { InGameState::PruneHeldInputs(); }); }
        void UpdateZoom(float dt) override { Time(Zoom, [&] { InGameState::UpdateZoom(dt); }); }
        void UpdateHover() override
        {
            ++hovers;
            Time(Hover, [this] { InGameState::UpdateHover(); });
        }
    };

    struct FrameWorld : StatesTest::AreaData
    {
        static constexpr int Objects = 1000;

        StatesTest::AreaRun run{*this, [](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
                                    return std::make_shared<TimedGame>(nullptr, stack, std::move(clock));
                                }};
        TimedGame& game = static_cast<TimedGame&>(*run.game);

        FrameWorld()
        {
            run.Enter();
            // A ring of rare beasts and coffers around the player, all awake as the server keeps
            // what is near the player.
            Client::ClientWorld& world = *game.GetCurrentWorld();
            for (int i = 0; i < Objects; ++i)
            {
                const Utility::Point at{run.ground.x - 100 + (i * 37) % 200, run.ground.y - 100 + (i * 53) % 200};
                Game::GameObject& object = run.MakeAt(i % 2 == 0 ? L"Metadata/RareBeast" : L"Metadata/Coffer", at);
                object.team = 2;
                world.GetRegistry().Wake(object.GetId());
            }
            awake = CountAwake();
            // Steady state: a few frames for the camera to settle and the pools to fill.
            for (int i = 0; i < 20; ++i)
                Frame();
            game.seconds = {};
            game.hovers = 0;
        }

        std::size_t CountAwake() const
        {
            std::vector<Game::GameObject*> objects;
            game.GetCurrentWorld()->GetRegistry().CollectObjects(true, objects);
            return objects.size();
        }

        // The pointer stays over the world frame, as when the player looks at the world.
        void Frame()
        {
            game.GetUIRoot().hovered = &game.GetInGameUI()->GetWorldFrame();
            run.Frame();
        }

        std::size_t awake = 0;
    };

    FrameWorld& World()
    {
        static FrameWorld world;
        return world;
    }

    void BM_InWorldFrame(benchmark::State& state)
    {
        FrameWorld& world = World();
        world.game.seconds = {};
        world.game.hovers = 0;
        std::uint64_t allocations = 0, ownAllocations = 0, frames = 0;
        double total = 0.0;
        for (auto _ : state)
        {
            const std::uint64_t before = Bench::Allocations(), ownBefore = Bench::ThreadAllocations();
            const auto start = Clock::now();
            world.Frame();
            total += std::chrono::duration<double>(Clock::now() - start).count();
            allocations += Bench::Allocations() - before;
            ownAllocations += Bench::ThreadAllocations() - ownBefore;
            ++frames;
        }
        double steps = 0.0;
        for (std::size_t k = 0; k < StepCount; ++k)
        {
            state.counters[std::string("share_") + StepNames[k]] = total > 0.0 ? world.game.seconds[k] / total : 0.0;
            steps += world.game.seconds[k];
        }
        state.counters["share_session_update"] = total > 0.0 ? (total - steps) / total : 0.0;
        state.counters["allocations_per_frame"] = frames == 0 ? 0.0 : double(allocations) / double(frames);
        // Those of the frame's own thread: the rest are other threads' (the loopback peer's among them).
        state.counters["frame_thread_allocations_per_frame"] = frames == 0 ? 0.0 : double(ownAllocations) / double(frames);
        state.counters["awake_objects"] = double(world.CountAwake());
        state.counters["hover_runs_per_frame"] = frames == 0 ? 0.0 : double(world.game.hovers) / double(frames);
    }
    BENCHMARK(BM_InWorldFrame)->Unit(benchmark::kMicrosecond);

    // The bare registry update of the same world: every awake object's components once.
    void BM_RegistryUpdate(benchmark::State& state)
    {
        FrameWorld& world = World();
        Game::ObjectRegistry& registry = world.game.GetCurrentWorld()->GetRegistry();
        std::uint64_t allocations = 0, frames = 0;
        for (auto _ : state)
        {
            const std::uint64_t before = Bench::Allocations();
            registry.Update(0.016f);
            allocations += Bench::Allocations() - before;
            ++frames;
        }
        state.counters["allocations_per_frame"] = frames == 0 ? 0.0 : double(allocations) / double(frames);
        state.counters["awake_objects"] = double(world.CountAwake());
    }
    BENCHMARK(BM_RegistryUpdate)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
