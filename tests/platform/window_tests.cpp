/*
 * Drives the headless window and its helpers without a display: device creation and loss, the
 * frame loop, window messages, message boxes and the pacing of passes. The window tests install
 * FrameCallbacks, in most cases from a Recorder, then call the window and compare the recorded
 * order of events with the expected one. Callbacks go in before Create and CreateDevice, because
 * creating the device already calls them. Time is simulated throughout, by a fixed step per loop
 * pass or by numbers handed to the pacing classes, so no result depends on the speed of the
 * machine.
 */
#include "platform/window/headless_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Platform;

namespace
{
    // Records every callback in order, with the back-buffer size for device events.
    struct Recorder
    {
        std::vector<std::string> events;
        // Read when the callback runs, not when it is installed, so a test can make the next
        // device creation fail by changing these fields after SetCallbacks.
        HResult createdResult = kOk;
        HResult resetResult = kOk;
        std::vector<std::uint32_t> messages;
        std::vector<double> times;
        std::vector<float> elapsed;

        // The lambdas capture this, so all copies of the returned callbacks write into the same
        // recorder. Tests may replace single members before installing the set.
        FrameCallbacks Callbacks()
        {
            FrameCallbacks callbacks;
            callbacks.deviceCreated = [this](GraphicsDevice&, const SurfaceDescription& d) {
                events.push_back("created " + Size(d));
                return createdResult;
            };
            callbacks.deviceReset = [this](GraphicsDevice&, const SurfaceDescription& d) {
                events.push_back("reset " + Size(d));
                return resetResult;
            };
            callbacks.deviceLost = [this] { events.push_back("lost"); };
            callbacks.deviceDestroyed = [this] { events.push_back("destroyed"); };
            callbacks.frameMove = [this](double time, float dt) {
                events.push_back("move");
                times.push_back(time);
                elapsed.push_back(dt);
            };
            callbacks.frameRender = [this](GraphicsDevice& device, double, float) {
                events.push_back("render");
                // A known colour, so that a test can read the back buffer and tell that the frame
                // was really drawn.
                device.Clear(kClearTarget, 0x00204060, 1.0f, 0);
            };
            callbacks.messageProc = [this](WindowHandle, std::uint32_t message, WParam, LParam, bool&) -> LParam {
                // Messages go to a list of their own, which keeps them out of the event sequences
                // that tests compare exactly.
                messages.push_back(message);
                return 0;
            };
            return callbacks;
        }

        static std::string Size(const SurfaceDescription& d) { return std::to_string(d.width) + "x" + std::to_string(d.height); }

        // Hands over the events and leaves the list empty, so each comparison sees just what
        // happened since the previous Take. times, elapsed and messages are not cleared by it.
        std::vector<std::string> Take()
        {
            std::vector<std::string> taken;
            taken.swap(events);
            return taken;
        }
    };

    using Events = std::vector<std::string>;
}

// Follows one device through its whole life. The rule checked throughout is the pairing: created
// before reset, lost before another reset, and destroyed last.
TEST(HeadlessWindow, DeviceEventsFollowCreationResetLossAndDestruction)
{
    InputQueue queue;
    HeadlessWindow window({}, queue);
    Recorder recorder;
    window.SetCallbacks(recorder.Callbacks());
    ASSERT_TRUE(window.Create(L"Kestrune", 1024, 768));
    ASSERT_EQ(window.CreateDevice({1024, 768, PixelFormat::X8R8G8B8, true}), kOk);
    EXPECT_EQ(recorder.Take(), (Events{"created 1024x768", "reset 1024x768"}));

    // A new client size resets the device to it; the same size does nothing.
    window.DragClientSize(1280, 720);
    EXPECT_EQ(recorder.Take(), (Events{"lost", "reset 1280x720"}));
    window.DragClientSize(1280, 720);
    EXPECT_EQ(recorder.Take(), Events{});

    ASSERT_EQ(window.ToggleFullScreen(), kOk);
    EXPECT_FALSE(window.IsWindowed());
    // The full-screen size comes from the headless options, which are the defaults here, and not
    // from the window's own size.
    EXPECT_EQ(recorder.Take(), (Events{"lost", "reset 1920x1080"}));
    ASSERT_EQ(window.ToggleFullScreen(), kOk);
    EXPECT_TRUE(window.IsWindowed());
    // Leaving full screen returns to the last dragged size, 1280x720, not to the 1024x768 the
    // window was created with.
    EXPECT_EQ(recorder.Take(), (Events{"lost", "reset 1280x720"}));
    EXPECT_EQ(window.GetClientSize(), (Extent{1280, 720}));

    // A device lost by the system: the frame that finds it lost tells the listeners; a later frame
    // resets it before drawing again.
    window.Render3DEnvironment();
    // Drops the events of an ordinary frame, so that the next comparison starts at the loss.
    recorder.Take();
    window.GetNullDevice()->Lose();
    window.Render3DEnvironment();
    // The frame in which the loss is found still moves and renders; "lost" comes after the
    // drawing.
    EXPECT_EQ(recorder.Take(), (Events{"move", "render", "lost"}));
    window.Render3DEnvironment();
    // "lost" is not sent a second time: the listeners already know, so the next frame begins with
    // the reset.
    EXPECT_EQ(recorder.Take(), (Events{"reset 1280x720", "move", "render"}));

    window.Cleanup3DEnvironment();
    EXPECT_EQ(recorder.Take(), (Events{"lost", "destroyed"}));
    EXPECT_EQ(window.GetDevice(), nullptr);
    // A second cleanup finds no device and must not report "lost" or "destroyed" again.
    window.Cleanup3DEnvironment();
    EXPECT_EQ(recorder.Take(), Events{});
}

TEST(HeadlessWindow, FailingDeviceCallbacksUndoOnlyWhatSucceeded)
{
    InputQueue queue;
    HeadlessWindow window({}, queue);
    Recorder recorder;
    window.SetCallbacks(recorder.Callbacks());
    window.Create(L"Kestrune", 800, 600);

    recorder.createdResult = kFail;
    EXPECT_EQ(window.CreateDevice({800, 600, PixelFormat::X8R8G8B8, true}), kFail);
    // The created callback failed, so there is nothing for the listener to release: neither
    // "reset" nor "destroyed" follows.
    EXPECT_EQ(recorder.Take(), (Events{"created 800x600"}));
    EXPECT_EQ(window.GetDevice(), nullptr);

    recorder.createdResult = kOk;
    recorder.resetResult = kFail;
    EXPECT_EQ(window.CreateDevice({800, 600, PixelFormat::X8R8G8B8, true}), kFail);
    // Here created succeeded and must be undone by "destroyed". No "lost" comes before it, because
    // the reset it would undo has failed.
    EXPECT_EQ(recorder.Take(), (Events{"created 800x600", "reset 800x600", "destroyed"}));
    EXPECT_EQ(window.GetDevice(), nullptr);
}

// Covers the two questions asked before a device is used: isDeviceAcceptable judges the
// capabilities, and modifyDeviceSettings may change the parameters or refuse them by returning
// false.
TEST(HeadlessWindow, DeviceSelectionRefusesOrAdjustsParametersBeforeAnyCallback)
{
    InputQueue queue;
    DeviceCaps weak;
    weak.pixelShaderMajor = 1;
    HeadlessOptions options;
    bool useWeak = true;
    // useWeak is captured by reference, so switching it later changes what the next CreateDevice
    // finds without installing a new factory.
    options.deviceFactory = [&](const PresentParameters& p) { return std::make_unique<NullDevice>(p, useWeak ? weak : DeviceCaps{}); };
    HeadlessWindow window(options, queue);
    Recorder recorder;
    FrameCallbacks callbacks = recorder.Callbacks();
    std::vector<std::string> asked;
    callbacks.isDeviceAcceptable = [&](const DeviceCaps& caps, PixelFormat, bool) {
        asked.push_back("acceptable?");
        return caps.pixelShaderMajor >= 2;
    };
    callbacks.modifyDeviceSettings = [&](PresentParameters& p, const DeviceCaps&) {
        asked.push_back("modify " + std::to_string(p.width));
        p.format = PixelFormat::A8R8G8B8;
        // Width 640 is this test's refused setting. The format has already been changed by then,
        // so the checks further down also show that a refused proposal leaves no trace in the
        // device.
        return p.width != 640;
    };
    window.SetCallbacks(callbacks);
    window.Create(L"Kestrune", 800, 600);

    EXPECT_EQ(window.CreateDevice({800, 600, PixelFormat::X8R8G8B8, true}), kNotAvailable);
    EXPECT_EQ(window.GetDevice(), nullptr);
    EXPECT_EQ(recorder.Take(), Events{}) << "a refused device reaches no callback";
    // The first question was answered with no, so the second is not asked.
    EXPECT_EQ(asked, (std::vector<std::string>{"acceptable?"}));

    useWeak = false;
    asked.clear();
    ASSERT_EQ(window.CreateDevice({800, 600, PixelFormat::X8R8G8B8, true}), kOk);
    EXPECT_EQ(asked, (std::vector<std::string>{"acceptable?", "modify 800"}));
    EXPECT_EQ(window.GetDevice()->GetBackBufferDescription().format, PixelFormat::A8R8G8B8) << "the device took the changed parameters";
    EXPECT_EQ(window.GetPresentParameters().format, PixelFormat::A8R8G8B8);
    EXPECT_EQ(recorder.Take(), (Events{"created 800x600", "reset 800x600"}));

    // A change of the device asks again; refused parameters leave the device as it was.
    asked.clear();
    EXPECT_EQ(window.ChangeDevice({640, 480, PixelFormat::X8R8G8B8, true}), kNotAvailable);
    // The device stays the same and was accepted before, so just the settings are asked about
    // again.
    EXPECT_EQ(asked, (std::vector<std::string>{"modify 640"}));
    EXPECT_EQ(recorder.Take(), Events{});
    EXPECT_EQ(window.GetBackBufferDescription().width, 800u);
    ASSERT_EQ(window.ChangeDevice({1024, 768, PixelFormat::X8R8G8B8, true}), kOk);
    // The request names X8R8G8B8 once more, and the callback turns it into A8R8G8B8 as it did at
    // creation.
    EXPECT_EQ(window.GetBackBufferDescription().format, PixelFormat::A8R8G8B8);
    EXPECT_EQ(recorder.Take(), (Events{"lost", "reset 1024x768"}));
}

TEST(HeadlessWindow, FramesRunMoveThenRenderOnAFixedClockAndHonourPauses)
{
    InputQueue queue;
    HeadlessOptions options;
    // A quarter of a second is exact in binary, so the times below can be compared for equality
    // without a tolerance.
    options.frameSeconds = 0.25;
    HeadlessWindow window(options, queue);
    Recorder recorder;
    window.SetCallbacks(recorder.Callbacks());
    window.Create(L"Kestrune", 800, 600);
    window.CreateDevice({800, 600, PixelFormat::X8R8G8B8, true});
    recorder.Take();

    window.SetCloseAfterLoopPasses(3);
    EXPECT_EQ(window.MainLoop(), 0);
    EXPECT_EQ(recorder.Take(), (Events{"move", "render", "move", "render", "move", "render"}));
    EXPECT_EQ(recorder.times, (std::vector<double>{0.0, 0.25, 0.5}));
    // The first frame has no frame before it and gets 0; each later one gets the fixed step.
    EXPECT_EQ(recorder.elapsed, (std::vector<float>{0.0f, 0.25f, 0.25f}));
    // The pass limit ends the loop through an ordinary close message, which the message procedure
    // sees as well.
    EXPECT_EQ(recorder.messages, (std::vector<std::uint32_t>{Message::kClose}));

    // The frame drawn last is in the back buffer.
    Image image;
    ASSERT_EQ(window.GetDevice()->ReadBackBuffer(image), kOk);
    // The clear colour was 0x00204060. The X8R8G8B8 buffer has no alpha of its own and reads back
    // as opaque, which gives 0xFF204060.
    EXPECT_EQ(image.At(0, 0), 0xFF204060u);

    // Paused rendering runs no frames; paused time keeps the clock still.
    window.Pause(true, true);
    window.Render3DEnvironment();  // a direct call still draws, with time held
    // With rendering paused no frame would end the loop, so the quit message is posted beforehand.
    // MainLoop returns its code, and the one move and render recorded below belong to the direct
    // call above.
    window.PostQuitMessage(5);
    EXPECT_EQ(window.MainLoop(), 5);
    EXPECT_EQ(recorder.Take(), (Events{"move", "render"}));
    window.Pause(false, false);
    recorder.times.clear();
    recorder.elapsed.clear();
    window.Render3DEnvironment();
    window.Render3DEnvironment();
    ASSERT_EQ(recorder.elapsed.size(), 2u);
    // The first step after the pause is left unchecked; the second must be 0 because no loop pass
    // lies between the two calls.
    EXPECT_EQ(recorder.elapsed[1], 0.0f) << "the headless clock moves only between loop passes";
}

TEST(HeadlessWindow, MessagesArriveInOrderAndCloseEndsTheLoopUnlessHandled)
{
    InputQueue queue;
    HeadlessWindow window({}, queue);
    Recorder recorder;
    FrameCallbacks callbacks = recorder.Callbacks();
    bool keepOpen = true;
    std::vector<std::uint32_t> seen;
    // Captures keepOpen by reference, so the same procedure first handles the close itself and
    // later lets it through.
    callbacks.messageProc = [&](WindowHandle handle, std::uint32_t message, WParam, LParam, bool& noFurther) -> LParam {
        EXPECT_EQ(handle, window.GetHandle());
        seen.push_back(message);
        if (message == Message::kClose)
            noFurther = keepOpen;
        return 0;
    };
    window.SetCallbacks(callbacks);
    window.Create(L"Kestrune", 800, 600);

    window.PostMessage(Message::kKeyDown, Key::kEscape, 0);
    window.PostMessage(Message::kClose, 0, 0);
    window.PostMessage(Message::kKeyUp, Key::kEscape, LParam(0xC0000001));
    EXPECT_TRUE(window.PumpMessages()) << "a handled close does not end the loop";
    // The close lies between two key messages. The key-up after it must still arrive, so a handled
    // close does not cut the queue short.
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{Message::kKeyDown, Message::kClose, Message::kKeyUp}));

    keepOpen = false;
    window.PostMessage(Message::kClose, 0, 0);
    EXPECT_FALSE(window.PumpMessages());
    EXPECT_EQ(window.GetExitCode(), 0);

    window.PostQuitMessage(7);
    EXPECT_TRUE(window.IsQuitWaiting());
    // The quit message is taken from the queue here: it sets the exit code to 7, ends the loop and
    // is no longer waiting afterwards.
    EXPECT_FALSE(window.PumpMessages());
    EXPECT_EQ(window.GetExitCode(), 7);
    EXPECT_FALSE(window.IsQuitWaiting());
}

TEST(HeadlessWindow, PositionChangesPassThroughTheMessageProcedure)
{
    InputQueue queue;
    HeadlessWindow window({}, queue);
    FrameCallbacks callbacks;
    int proposals = 0;
    callbacks.messageProc = [&](WindowHandle, std::uint32_t message, WParam, LParam lParam, bool&) -> LParam {
        if (message != Message::kWindowPosChanging)
            return 0;
        ++proposals;
        // The message carries a pointer to the proposed position. Changes made through it take
        // effect, because the window uses the structure after the procedure returns.
        auto* proposal = reinterpret_cast<WindowPos*>(lParam);
        proposal->width = std::max(proposal->width, 900);
        return 0;
    };
    window.SetCallbacks(callbacks);
    window.Create(L"Kestrune", 800, 600);
    EXPECT_EQ(window.GetFrameSize(kStyleOverlappedWindow), (Extent{16, 39}));
    EXPECT_EQ(window.GetFrameSize(kStylePopup | kStyleVisible), (Extent{0, 0}));

    window.SetWindowPos(10, 20, 500, 700, kPosNoZOrder);
    // One call makes one proposal. The count also shows that Create sent none, as it was not reset
    // after it.
    EXPECT_EQ(proposals, 1);
    const WindowRect rect = window.GetWindowRect();
    EXPECT_EQ(rect.x, 10);
    EXPECT_EQ(rect.y, 20);
    // The procedure raised the requested 500 to its minimum of 900, while the height of 700 passed
    // unchanged.
    EXPECT_EQ(rect.width, 900);
    EXPECT_EQ(rect.height, 700);
    // The frame of 16 by 39 is taken off the outer size: 900 - 16 = 884 and 700 - 39 = 661.
    EXPECT_EQ(window.GetClientSize(), (Extent{884, 661}));

    window.SetStyle(kStylePopup | kStyleVisible);
    // A popup has no frame, and the new style keeps the outer size, so the client area grows to
    // the full 900 by 700.
    EXPECT_EQ(window.GetClientSize(), (Extent{900, 700}));
}

TEST(MessageBox, GoesToThePresenterAndTheLogSink)
{
    // Static so that the presenter's lambda, which has no captures, can reach it.
    static std::vector<std::string> presented;
    std::vector<std::string> logged;
    SetMessageBoxPresenter([](const std::string& title, const std::string& text) { presented.push_back(title + "|" + text); });
    SetMessageBoxLogSink([&](const std::string& title, const std::string& text) { logged.push_back(title + "|" + text); });
    ShowMessageBox("Error", "Content.vrak is not a pack file.");
    // Both hooks outlast this test unless they are removed, and the log sink refers to a local
    // vector.
    SetMessageBoxPresenter(nullptr);
    SetMessageBoxLogSink(nullptr);
    EXPECT_EQ(presented, (std::vector<std::string>{"Error|Content.vrak is not a pack file."}));
    EXPECT_EQ(logged, presented);
}

// The loop's pace: the display's refresh rate with vertical sync, a cap without it, and neither
// bursts after a stall nor waits for passes that are slow already.
TEST(FramePacer, KeepsTheDisplaysPaceOrTheCap)
{
    EXPECT_DOUBLE_EQ(FramePacer::ShortestPass(true, 75), 1.0 / 75);
    EXPECT_DOUBLE_EQ(FramePacer::ShortestPass(true, 0), 1.0 / 60) << "a display that does not say its rate";
    // A rate this high cannot be right and is treated like an unknown one, so the pace falls back
    // to 60 passes a second.
    EXPECT_DOUBLE_EQ(FramePacer::ShortestPass(true, 100000), 1.0 / 60);
    // Without vertical sync the display's rate is ignored and the fixed cap applies.
    EXPECT_DOUBLE_EQ(FramePacer::ShortestPass(false, 60), 1.0 / FramePacer::kUnsyncedFrameRate);

    // Work shorter than 1/60 s is filled up with waiting, so 0 and 4 ms both give 60 passes. Work
    // of 20 ms is longer than the interval, needs no wait and gives 1 / 0.02 = 50.
    struct Case
    {
        double work;     // seconds each pass takes
        int passes;      // passes made in one second
    } cases[] = {{0.0, 60}, {0.004, 60}, {0.02, 50}};
    for (const Case& c : cases)
    {
        FramePacer pacer;
        double now = 0.0;
        int passes = 0;
        while (now < 1.0)
        {
            now += c.work;
            // The wait is added to the simulated clock instead of being slept, so the second
            // passes at once.
            now += pacer.WaitBeforeNextPass(now, 1.0 / 60);
            ++passes;
        }
        // One pass of tolerance covers the first pass, which does not wait, and the rounding at
        // the end of the second.
        EXPECT_NEAR(passes, c.passes, 1) << "work " << c.work;
    }

    // After a stall the pace starts again: no passes back to back to catch up.
    FramePacer pacer;
    EXPECT_EQ(pacer.WaitBeforeNextPass(0.0, 0.1), 0.0);
    EXPECT_NEAR(pacer.WaitBeforeNextPass(0.0, 0.1), 0.1, 1e-12);
    // The next pass was due long before 5.0, so there is no wait. The pace then counts from 5.0
    // and the call after it waits the full 0.1; keeping the old schedule would let dozens of
    // passes through without a wait.
    EXPECT_EQ(pacer.WaitBeforeNextPass(5.0, 0.1), 0.0);
    EXPECT_NEAR(pacer.WaitBeforeNextPass(5.0, 0.1), 0.1, 1e-12);
}

// A window drawn by the processor: passes are spaced so the process's processor time stays within
// its share, a single slow pass barely moves the pace, and a cheaper scene brings the pace back.
TEST(ProcessorShare, SpacesPassesByTheProcessorTimeTheyTake)
{
    // The argument is the share in processor cores: the same work may run twice as often with 2.0
    // as with 1.0.
    ProcessorShare oneCore(1.0), twoCores(2.0);
    double processor = 0.0;
    // The argument is a running total, so the first call has nothing to subtract from and just
    // sets the starting point. Every call counts as one pass, which is why each object is called
    // once per round.
    EXPECT_EQ(oneCore.ShortestPass(processor), 0.0) << "nothing is known before the first pass";
    twoCores.ShortestPass(processor);
    for (int pass = 0; pass < 100; ++pass)
    {
        processor += 0.1;
        oneCore.ShortestPass(processor);
        twoCores.ShortestPass(processor);
    }
    processor += 0.1;
    EXPECT_NEAR(oneCore.ShortestPass(processor), 0.1, 1e-9) << "100 ms of processor time a pass: ten passes a second";
    // 0.1 s of processor time spread over two cores allows a pass every 0.1 / 2 = 0.05 s.
    EXPECT_NEAR(twoCores.ShortestPass(processor), 0.05, 1e-9);

    processor += 2.0;
    // Taken directly, this pass would ask for an interval of 2 s. Staying below 0.25 shows that
    // earlier passes still dominate the estimate.
    EXPECT_LT(oneCore.ShortestPass(processor), 0.25) << "one stalled pass";
    for (int pass = 0; pass < 200; ++pass)
    {
        processor += 0.01;
        oneCore.ShortestPass(processor);
    }
    // After 200 passes of 10 ms the stall and the costlier passes have faded, and the interval is
    // within 1 ms of the new cost.
    EXPECT_NEAR(oneCore.ShortestPass(processor + 0.01), 0.01, 1e-3);
    // The total lies 5 s before earlier readings, so the plain difference is negative. It must not
    // turn into a negative interval.
    EXPECT_GE(oneCore.ShortestPass(processor - 5.0), 0.0) << "a clock that goes back counts as no time";
}
