// The instance manager in the in-game frame, update and draw through the UI root on the null
// device, the in-game UI built from the sample layout and bound through the loopback instance
// peer's session: the frame in which the server's list of 255 instances (the most a message holds)
// opens the window, and a steady frame with the window open and all 255 countdowns running,
// against the in-game frame with every window hidden, in the same run. The list reaches the UI by
// the session's own event, with the records the session read from the peer's message once. The
// wall clock is pinned and moved by each frame's time: frames where the countdowns' whole seconds
// change are counted apart from the steady ones, which are counted for heap allocations.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "frame_bench_support.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "session/instance_session.h"
#include "ui/controls/standard/table.h"
#include "ui/ingame/dialogs/instance_manager.h"

namespace
{
    namespace InGame = UI::Controls::InGame;
    // 2026-03-14 14:03:05 UTC.
    constexpr std::int64_t kNow = 1773496985;
    constexpr std::size_t kInstances = 255;

    struct ManagerWorld : FrameBench::LoadedPlayer<InGameUiTesting::InGameUiTest>
    {
        double now = double(kNow);
        Data::RowReference area;
        std::vector<Sessions::InstanceListEntry> instances;

        ManagerWorld()
        {
            InGame::InstanceManagerWindow::wallClock = [this] { return std::int64_t(now); };
            EnterWorld();
            ui_ = Make();
            ui_->SetSession(session.get(), &world, nullptr);
            // The server's list: 255 empty instances made over the last hour, closing 10 to 264
            // minutes from now, each counting down.
            session->InstanceListReceived.Subscribe(this, &ManagerWorld::Keep);
            Peers::InstanceWriter message(68);
            message.U32(0x1111u).U8(0).U8(std::uint8_t(kInstances));
            for (std::size_t i = 0; i < kInstances; ++i)
            {
                const std::int64_t created = kNow - 3600 + std::int64_t(i) * 14;
                std::array<std::uint8_t, 8> bytes{};
                for (std::size_t b = 0; b < 8; ++b)
                    bytes[b] = std::uint8_t(std::uint64_t(created) >> (8 * b));
                message.Raw(bytes).U32(std::uint32_t(600 + 60 * i)).U8(std::uint8_t(1 + i % 2)).U8(0);
            }
            Deliver(message);
            session->InstanceListReceived.Unsubscribe(this, &ManagerWorld::Keep);
            if (instances.size() != kInstances || Manager().GetCountdowns().size() != kInstances)
                throw std::runtime_error("the list did not open the window with 255 countdowns");
            Hide();
        }
        ~ManagerWorld() override
        {
            InGame::InstanceManagerWindow::wallClock = nullptr;
            ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
        }
        void Keep(const Data::RowReference& listArea, const std::vector<Sessions::InstanceListEntry>& list)
        {
            area = listArea;
            instances = list;
        }
        InGame::InstanceManagerWindow& Manager() { return *ui_->GetInstanceManager(); }
        // The list arriving, as the session raises it.
        void Open() { session->InstanceListReceived.Raise(area, instances); }
        void Hide() { Manager().SetVisible(false); }
        // A frame's time on the wall clock; true when its whole second changed.
        bool Advance(float elapsed)
        {
            const std::int64_t before = std::int64_t(now);
            now += double(elapsed);
            Tick(elapsed);
            return std::int64_t(now) != before;
        }
        void Settle()
        {
            for (int frame = 0; frame < 30; ++frame)
            {
                Advance(0.016f);
                Frame();
            }
        }
    };

    // Steady frames of the world as it stands, the frames where a second turns counted apart.
    void MeasureSteady(benchmark::State& state, ManagerWorld& world)
    {
        world.Settle();
        std::uint64_t steady = 0, steadyFrames = 0, turns = 0, turnAllocations = 0;
        for (auto _ : state)
        {
            const bool turned = world.Advance(0.016f);
            const std::uint64_t before = Bench::Allocations();
            world.Frame();
            const std::uint64_t made = Bench::Allocations() - before;
            if (turned)
            {
                ++turns;
                turnAllocations += made;
            }
            else
            {
                ++steadyFrames;
                steady += made;
            }
        }
        world.all.clear();
        world.Collect(world.Top());
        state.counters["elements"] = double(world.all.size());
        state.counters["steady_allocations_per_frame"] = steadyFrames == 0 ? 0.0 : double(steady) / double(steadyFrames);
        state.counters["second_turn_allocations_per_frame"] = turns == 0 ? 0.0 : double(turnAllocations) / double(turns);
    }

    // The baseline, fixed before the first run: the same in-game frame with every window hidden.
    void BM_InGameFrameWindowsHidden(benchmark::State& state)
    {
        ManagerWorld world;
        MeasureSteady(state, world);
    }
    BENCHMARK(BM_InGameFrameWindowsHidden);

    // The frame in which the list arrives and opens the window (the window is hidden again between
    // frames, untimed).
    void BM_FrameThatOpensTheInstanceManager(benchmark::State& state)
    {
        ManagerWorld world;
        world.Settle();
        std::uint64_t allocations = 0, frames = 0;
        for (auto _ : state)
        {
            world.Advance(0.016f);
            const std::uint64_t before = Bench::Allocations();
            world.Open();
            world.Frame();
            allocations += Bench::Allocations() - before;
            ++frames;
            state.PauseTiming();
            if (world.Manager().GetTable().rows.size() != kInstances + 1)
                state.SkipWithError("the window does not hold the 255 rows and New");
            world.Hide();
            world.Frame();
            state.ResumeTiming();
        }
        state.counters["allocations_per_frame"] = frames == 0 ? 0.0 : double(allocations) / double(frames);
    }
    BENCHMARK(BM_FrameThatOpensTheInstanceManager);

    // Steady frames with the window open and its 255 countdowns running.
    void BM_InGameFrameInstanceManagerOpen(benchmark::State& state)
    {
        ManagerWorld world;
        world.Open();
        if (!world.Manager().IsVisible())
        {
            state.SkipWithError("the window did not open");
            return;
        }
        MeasureSteady(state, world);
    }
    BENCHMARK(BM_InGameFrameInstanceManagerOpen);
}

BENCHMARK_MAIN();
