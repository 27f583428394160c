// One frame of the state stack: the frame clock's tick (which updates the listeners) and the frame
// render, with five stacked states. The steady state must not touch the heap; every allocation of
// the program is counted through the replaced global operator new, and a frame that allocates fails
// the benchmark. The baseline is the same ten virtual calls made directly, the least a frame can cost.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "allocation_counter.h"
#include "app/device_listener.h"
#include "app/state_manager.h"
#include "platform/device/null_device.h"

namespace
{
    class CountingState : public States::State
    {
    public:
        explicit CountingState(bool stopUpdate = false) : State(L"Counting", stopUpdate, false, false) {}
        void FrameMove(std::uint64_t frameTime, std::uint32_t elapsed) override { m_sum += frameTime + elapsed; }
        void FrameRender(Platform::GraphicsDevice&, double time, double) override { m_sum += static_cast<std::uint64_t>(time); }
        std::uint64_t Sum() const { return m_sum; }

    private:
        std::uint64_t m_sum = 0;
    };

    struct Frame
    {
        Client::DeviceListenerRegistry registry;
        std::shared_ptr<States::StateManager> stack = std::make_shared<States::StateManager>();
        std::vector<std::shared_ptr<CountingState>> states;
        Platform::NullDevice device{Platform::PresentParameters{}};

        Frame()
        {
            for (int i = 0; i < 5; ++i)
            {
                states.push_back(std::make_shared<CountingState>());
                stack->PushState(states.back());
            }
            registry.AddListener(stack.get());
        }

        void Run(double time)
        {
            registry.Tick();
            registry.FrameRender(device, time, 0.016);
        }
    };

    void BM_StateStackFrame(benchmark::State& state)
    {
        Frame frame;
        for (int i = 0; i < 1000; ++i) // warm-up: the listener lists settle
            frame.Run(i);
        const std::uint64_t before = Bench::Allocations();
        double time = 0;
        for (auto _ : state)
            frame.Run(time += 0.016);
        const std::uint64_t allocations = Bench::Allocations() - before;
        state.counters["allocations"] = static_cast<double>(allocations);
        benchmark::DoNotOptimize(frame.states[0]->Sum());
        if (allocations != 0)
            state.SkipWithError("a steady-state frame allocated on the heap");
    }
    BENCHMARK(BM_StateStackFrame);

    // The same state work called directly: five updates and five renders.
    void BM_BaselineDirectCalls(benchmark::State& state)
    {
        Frame frame;
        std::vector<States::State*> states;
        for (const auto& s : frame.states)
            states.push_back(s.get());
        benchmark::DoNotOptimize(states.data());
        double time = 0;
        std::uint64_t now = 0;
        for (auto _ : state)
        {
            ++now;
            for (auto it = states.rbegin(); it != states.rend(); ++it)
                (*it)->FrameMove(now, 16);
            for (States::State* s : states)
                s->FrameRender(frame.device, time += 0.016, 0.016);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(frame.states[0]->Sum());
    }
    BENCHMARK(BM_BaselineDirectCalls);
}

BENCHMARK_MAIN();
