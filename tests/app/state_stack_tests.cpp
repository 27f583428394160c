/*
 * Pins down how a stack of states, a registry of device listeners and a frame clock pass on
 * frames, window messages and device events. Recording states and listeners append "name:event" to
 * the log of the fixture, and each test compares that log with the exact sequence it expects, so
 * order, omissions and repeats all count. Take empties the log between steps; where its result is
 * dropped, it discards the events of the setup. The later tests do the same for
 * DeviceListenerRegistry and then check the frame times and statistics derived from its ticks.
 */
#include "app/device_listener.h"
#include "app/state_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include "platform/device/null_device.h"

using States::State;
using States::StateManager;

namespace
{
    using Log = std::vector<std::string>;

    // Turns each callback into a log entry. What a test can steer is the answer to a window
    // message, the result of the created and reset callbacks, and an action to run inside
    // FrameMove. The log is held by reference and must outlive the state.
    class RecordingState : public State
    {
    public:
        RecordingState(const std::string& name, Log& log, bool stopUpdate = false, bool stopRender = false, bool modal = false)
            : State(std::wstring(name.begin(), name.end()), stopUpdate, stopRender, modal), m_name(name), m_log(log)
        {
        }

        // The entry is written before the action runs, so whatever the action causes appears after
        // "move" in the log.
        void FrameMove(std::uint64_t, std::uint32_t) override { Note("move"); if (onMove) onMove(); }
        void FrameRender(Platform::GraphicsDevice&, double, double) override { Note("render"); }
        Platform::HResult OnDeviceCreated(Platform::GraphicsDevice&, const Platform::SurfaceDescription&) override { Note("created"); return result; }
        Platform::HResult OnDeviceReset(Platform::GraphicsDevice&, const Platform::SurfaceDescription&) override { Note("reset"); return result; }
        void OnDeviceLost() override { Note("lost"); }
        void OnDeviceDestroyed() override { Note("destroyed"); }
        bool HandleWindowMessage(Platform::WindowHandle, std::uint32_t, Platform::WParam, Platform::LParam) override
        {
            Note("message");
            return handles;
        }
        void Enter() override { Note("enter"); }
        void Exit() override { Note("exit"); }
        void Covered() override { Note("covered"); }
        void Uncovered() override { Note("uncovered"); }

        bool handles = false;
        Platform::HResult result = Platform::kOk;
        std::function<void()> onMove;

    private:
        void Note(const char* what) { m_log.push_back(m_name + ":" + what); }
        std::string m_name;
        Log& m_log;
    };

    struct StackFixture : testing::Test
    {
        // Declared before the stack and so destroyed after it: states the stack still holds at the
        // end of a test keep a valid reference.
        Log log;
        StateManager stack;
        std::unique_ptr<Platform::GraphicsDevice> device = std::make_unique<Platform::NullDevice>(Platform::PresentParameters{});
        Platform::SurfaceDescription surface;

        std::shared_ptr<RecordingState> Make(const std::string& name, bool stopUpdate = false, bool stopRender = false, bool modal = false)
        {
            return std::make_shared<RecordingState>(name, log, stopUpdate, stopRender, modal);
        }
        // Hands over the entries gathered since the last call and leaves the log empty, so each
        // check sees just the events of its own step.
        Log Take()
        {
            Log taken;
            taken.swap(log);
            return taken;
        }
    };
}

TEST_F(StackFixture, EmptyStack)
{
    stack.FrameMove(1, 1);
    stack.FrameRender(*device, 0, 0);
    EXPECT_FALSE(stack.HandleWindowMessage(nullptr, 0x100, 0, 0));
    EXPECT_EQ(stack.GetTopState(), nullptr);
    EXPECT_EQ(stack.GetState(0), nullptr);
    EXPECT_TRUE(log.empty());

    // A registered state that is not on the stack still gets device events, though frames and
    // messages go to stacked states.
    auto registered = Make("R");
    stack.RegisterState(registered);
    EXPECT_EQ(stack.OnDeviceReset(*device, surface), Platform::kOk);
    stack.OnDeviceLost();
    EXPECT_EQ(Take(), (Log{"R:reset", "R:lost"}));
}

TEST_F(StackFixture, UpdateStopsBelowAndRenderRunsBottomUp)
{
    // B stops updates below itself, so the walk from the top moves C and B and leaves out A.
    // Drawing has its own flag, which none of the three sets, so A is still rendered, and first,
    // because the upper states draw over it.
    auto a = Make("A"), b = Make("B", true), c = Make("C");
    stack.PushState(a);
    stack.PushState(b);
    stack.PushState(c);
    Take();
    stack.FrameMove(1, 1);
    EXPECT_EQ(Take(), (Log{"C:move", "B:move"}));
    stack.FrameRender(*device, 0, 0);
    EXPECT_EQ(Take(), (Log{"A:render", "B:render", "C:render"}));

    // A loading screen (stops rendering below) over a state: both updated, only it drawn.
    StateManager other;
    // The second state sets the render flag and not the update flag, the reverse of B above, which
    // shows that the two work independently.
    auto below = Make("Below"), loading = Make("LoadingState", false, true);
    other.PushState(below);
    other.PushState(loading);
    Take();
    other.FrameMove(1, 1);
    other.FrameRender(*device, 0, 0);
    EXPECT_EQ(Take(), (Log{"LoadingState:move", "Below:move", "LoadingState:render"}));
}

TEST_F(StackFixture, WindowMessagesGoFromTheTopAndStopAtAModalState)
{
    auto a = Make("A"), b = Make("B"), c = Make("C");
    stack.PushState(a);
    stack.PushState(b);
    stack.PushState(c);
    Take();
    EXPECT_FALSE(stack.HandleWindowMessage(nullptr, 0x100, 0, 0));
    EXPECT_EQ(Take(), (Log{"C:message", "B:message", "A:message"}));
    // A state that returns true ends the walk and makes the manager return true. C was asked first
    // and declined; A below is not asked.
    b->handles = true;
    EXPECT_TRUE(stack.HandleWindowMessage(nullptr, 0x100, 0, 0));
    EXPECT_EQ(Take(), (Log{"C:message", "B:message"}));

    // A modal state blocks the states below even when it does not handle the message: the result
    // is false, yet C, B and A see nothing.
    auto modal = Make("Waiting", false, false, true);
    stack.PushState(modal);
    Take();
    EXPECT_FALSE(stack.HandleWindowMessage(nullptr, 0x100, 0, 0));
    EXPECT_EQ(Take(), (Log{"Waiting:message"}));
}

TEST_F(StackFixture, PushPopAndChangeCallbacksInOrder)
{
    auto a = Make("A"), b = Make("B"), c = Make("C");
    stack.PushState(a);
    EXPECT_EQ(Take(), (Log{"A:enter"}));
    stack.PushState(b);
    EXPECT_EQ(Take(), (Log{"A:covered", "B:enter"}));
    // Replacing the top is not a pop followed by a push: A below gets neither uncovered nor
    // covered, since it stays covered throughout.
    stack.ChangeState(c);
    EXPECT_EQ(Take(), (Log{"B:exit", "C:enter"}));
    stack.ChangeState(c); // the top itself: nothing at all
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(stack.GetTopState(), c);
    // Index 0 is the bottom of the stack, here A with C above it.
    EXPECT_EQ(stack.GetState(0), a);
    stack.PopStates(0);
    EXPECT_TRUE(Take().empty());
    stack.PopStates(1);
    EXPECT_EQ(Take(), (Log{"C:exit", "A:uncovered"}));
    stack.PopStates(1);
    EXPECT_EQ(Take(), (Log{"A:exit"}));
    EXPECT_EQ(stack.GetStateCount(), 0u);
    stack.ChangeState(b); // on an empty stack: just enters
    EXPECT_EQ(Take(), (Log{"B:enter"}));
    // The stack is now B, A, C from the bottom up. Popping goes one state at a time, so A is
    // uncovered and then exits at once, and B likewise. ExitAllAndClear, by contrast, uncovers
    // nothing.
    stack.PushState(a);
    stack.PushState(c);
    Take();
    stack.PopStates(5); // more than there are: the stack empties
    EXPECT_EQ(Take(), (Log{"C:exit", "A:uncovered", "A:exit", "B:uncovered", "B:exit"}));
}

TEST_F(StackFixture, StatesChangedDuringAFrameTakeEffectNextFrame)
{
    auto a = Make("A"), b = Make("B"), pushed = Make("P");
    stack.PushState(a);
    stack.PushState(b);
    Take();
    // B pops itself and pushes P during its update: A is still updated this frame, B stays alive.
    b->onMove = [&] {
        // Drops the test's own reference, so that only the manager can keep B alive. The function
        // now running is stored inside B, so freeing B during the pop would destroy it in
        // mid-call.
        std::weak_ptr<RecordingState> self = b;
        b.reset();
        stack.PopStates(1);
        EXPECT_FALSE(self.expired());
        stack.PushState(pushed);
    };
    stack.FrameMove(1, 1);
    // The frame walks the states that were stacked when it began: P is entered but not moved, and
    // A is moved once although it was uncovered and covered again in between. The next frame moves
    // P and then A.
    EXPECT_EQ(Take(), (Log{"B:move", "B:exit", "A:uncovered", "A:covered", "P:enter", "A:move"}));
    stack.FrameMove(2, 1);
    EXPECT_EQ(Take(), (Log{"P:move", "A:move"}));
}

TEST_F(StackFixture, AtMost33StatesAreWalked)
{
    std::vector<std::shared_ptr<RecordingState>> states;
    // The states are S0 at the bottom to S39 on top. The 33 uppermost are S39 down to S7, so S0 to
    // S6 are neither moved nor drawn. Rendering picks the same 33 and runs through them from S7
    // upwards.
    for (int i = 0; i < 40; ++i)
    {
        // Appended rather than "S" + std::to_string(i): GCC 12 reports a false overlap (-Wrestrict)
        // for a literal put in front of a temporary string in optimised builds.
        std::string name = "S";
        name += std::to_string(i);
        states.push_back(Make(name));
        stack.PushState(states.back());
    }
    Take();
    stack.FrameMove(1, 1);
    Log moves = Take();
    ASSERT_EQ(moves.size(), 33u);
    EXPECT_EQ(moves.front(), "S39:move");
    EXPECT_EQ(moves.back(), "S7:move");
    stack.FrameRender(*device, 0, 0);
    Log renders = Take();
    ASSERT_EQ(renders.size(), 33u);
    EXPECT_EQ(renders.front(), "S7:render");
    EXPECT_EQ(renders.back(), "S39:render");
}

TEST_F(StackFixture, DeviceEventsReachEveryStateOnce)
{
    auto a = Make("A"), b = Make("B"), idle = Make("Idle");
    // A is both registered and stacked and must still get each event once. The expected order is
    // the stack from the top, then registered states that are not on it.
    stack.RegisterState(a);
    stack.RegisterState(idle);
    stack.PushState(a);
    stack.PushState(b); // stacked, not registered
    Take();
    EXPECT_EQ(stack.OnDeviceCreated(*device, surface), Platform::kOk);
    EXPECT_EQ(Take(), (Log{"B:created", "A:created", "Idle:created"}));
    stack.OnDeviceDestroyed();
    EXPECT_EQ(Take(), (Log{"B:destroyed", "A:destroyed", "Idle:destroyed"}));

    // B succeeds, A fails, and Idle is not reached. Only B is told to undo its work, because the
    // failing state gets no counterpart call. A failed reset is undone with lost, and a failed
    // creation with destroyed.
    a->result = Platform::kFail;
    EXPECT_EQ(stack.OnDeviceReset(*device, surface), Platform::kFail);
    EXPECT_EQ(Take(), (Log{"B:reset", "A:reset", "B:lost"})); // the walk stops at the failure, and undoes what it did
    EXPECT_EQ(stack.OnDeviceCreated(*device, surface), Platform::kFail);
    EXPECT_EQ(Take(), (Log{"B:created", "A:created", "B:destroyed"}));
    a->result = Platform::kOk;
    // The failure now comes from the last state in the walk, so both stacked states are undone, in
    // the order in which they were visited and not in reverse.
    idle->result = Platform::kFail;
    EXPECT_EQ(stack.OnDeviceCreated(*device, surface), Platform::kFail);
    EXPECT_EQ(Take(), (Log{"B:created", "A:created", "Idle:created", "B:destroyed", "A:destroyed"})) << "a registered state fails";

    EXPECT_EQ(stack.FindState(L"Idle"), idle);
    // Names are compared with regard to case.
    EXPECT_EQ(stack.FindState(L"idle"), nullptr);
    // Registering a second state under a name already in use replaces the first one for lookups.
    auto replacement = Make("Idle");
    stack.RegisterState(replacement);
    EXPECT_EQ(stack.FindState(L"Idle"), replacement);
}

namespace
{
    // The listener counterpart of RecordingState. It also keeps the time and elapsed values of
    // each move. A test that sets toAdd must set registry too, because the render callback uses it
    // to add that listener.
    struct ListenerRecorder : Client::DeviceListener
    {
        std::string name;
        Log& log;
        Client::DeviceListenerRegistry* registry = nullptr;
        Client::DeviceListener* toAdd = nullptr;
        bool handles = false;
        Platform::HResult result = Platform::kOk;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> moves;
        ListenerRecorder(std::string n, Log& l) : name(std::move(n)), log(l) {}

        void FrameMove(std::uint64_t t, std::uint32_t e) override { log.push_back(name + ":move"); moves.emplace_back(t, e); }
        void FrameRender(Platform::GraphicsDevice&, double, double) override
        {
            log.push_back(name + ":render");
            if (toAdd != nullptr)
                registry->AddListener(std::exchange(toAdd, nullptr));
        }
        Platform::HResult OnDeviceCreated(Platform::GraphicsDevice&, const Platform::SurfaceDescription&) override { log.push_back(name + ":created"); return result; }
        Platform::HResult OnDeviceReset(Platform::GraphicsDevice&, const Platform::SurfaceDescription&) override { log.push_back(name + ":reset"); return result; }
        void OnDeviceLost() override { log.push_back(name + ":lost"); }
        void OnDeviceDestroyed() override { log.push_back(name + ":destroyed"); }
        bool HandleWindowMessage(Platform::WindowHandle, std::uint32_t, Platform::WParam, Platform::LParam) override
        {
            log.push_back(name + ":message");
            return handles;
        }
    };
}

TEST_F(StackFixture, RegistryFansOutInRegistrationOrder)
{
    Client::DeviceListenerRegistry registry;
    ListenerRecorder first("1", log), second("2", log), late("3", log);
    registry.AddListener(&first);
    registry.AddListener(&second);
    first.registry = &registry;
    first.toAdd = &late;
    // A listener added while a call is being handed out is not part of that call; it joins from
    // the next one, as the second render shows.
    registry.FrameRender(*device, 0, 0); // registers late during the fan-out
    EXPECT_EQ(Take(), (Log{"1:render", "2:render"}));
    registry.FrameRender(*device, 0, 0);
    EXPECT_EQ(Take(), (Log{"1:render", "2:render", "3:render"}));

    // The first listener declines and the second handles the message, so the third, by now
    // registered, is not asked.
    second.handles = true;
    EXPECT_TRUE(registry.HandleWindowMessage(nullptr, 0x100, 0, 0));
    EXPECT_EQ(Take(), (Log{"1:message", "2:message"}));
    // A failing listener stops the walk, and those before it give the device back: the window
    // drops it without a destroyed or lost of its own.
    second.result = Platform::kFail;
    EXPECT_EQ(registry.OnDeviceCreated(*device, surface), Platform::kFail);
    EXPECT_EQ(Take(), (Log{"1:created", "2:created", "1:destroyed"}));
    EXPECT_EQ(registry.OnDeviceReset(*device, surface), Platform::kFail);
    EXPECT_EQ(Take(), (Log{"1:reset", "2:reset", "1:lost"}));
    second.result = Platform::kOk;
    // Lost has no result that could stop the walk, so all three listeners get it.
    registry.OnDeviceLost();
    EXPECT_EQ(Take(), (Log{"1:lost", "2:lost", "3:lost"}));

    // The clock: the first tick passes elapsed 0, later ticks the time between them.
    registry.Tick(5000);
    registry.Tick(5016);
    registry.Tick(5049);
    // Each pair is the tick time and the time since the tick before: 5016 - 5000 = 16 and 5049 -
    // 5016 = 33.
    EXPECT_EQ(first.moves, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{5000, 0}, {5016, 16}, {5049, 33}}));
    EXPECT_DOUBLE_EQ(registry.GetMeanFrameTime(), (0.0 + 16 + 33) / 3);
    // The deviation divides by the number of samples less one. With a mean of 49 / 3, the squared
    // differences of 0, 16 and 33 add up to about 544.67; half of that is 272.33, whose root is
    // 16.5025. Dividing by 3 would give about 13.47.
    EXPECT_NEAR(registry.GetFrameTimeDeviation(), 16.5025, 1e-3);
}

TEST(FrameClockTest, RingKeepsTheLast100Samples)
{
    Client::FrameClock clock;
    std::uint64_t now = 1;
    clock.Tick(now);
    // There are 151 samples in all: the first tick's 0, a hundred of 50 and fifty of 20. The last
    // 100 are fifty of each, so the mean is 3500 / 100 = 35.
    for (int i = 0; i < 150; ++i)
        clock.Tick(now += (i < 100 ? 50 : 20));
    EXPECT_EQ(clock.GetSampleCount(), 100);
    EXPECT_DOUBLE_EQ(clock.GetMeanFrameTime(), (50 * 50 + 50 * 20) / 100.0);
}
