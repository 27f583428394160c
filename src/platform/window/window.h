#pragma once
// The client's window, its device and its message loop: the seven frame and device callbacks run
// from here in the order the client relies on (created, reset after creation and after every loss,
// lost before every reset and before destruction, destroyed last; frame move then frame render).
// Backends supply the platform window, its input and the device; the loop and the device life are
// shared.

#include "platform/device/graphics_device.h"
#include "platform/input/input_queue.h"
#include "platform/input/window_messages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform
{
    struct FrameCallbacks
    {
        std::function<HResult(GraphicsDevice&, const SurfaceDescription&)> deviceCreated;
        std::function<HResult(GraphicsDevice&, const SurfaceDescription&)> deviceReset;
        std::function<void()> deviceLost;
        std::function<void()> deviceDestroyed;
        // Device selection, asked before a device is used with new parameters: whether the device's
        // capabilities will do for the back-buffer format (creation only), then the last word on the
        // parameters, which it may change; false refuses them.
        std::function<bool(const DeviceCaps&, PixelFormat backBufferFormat, bool windowed)> isDeviceAcceptable;
        std::function<bool(PresentParameters&, const DeviceCaps&)> modifyDeviceSettings;
        // time: seconds since the loop started (paused time excluded); elapsed: seconds since the
        // last frame.
        std::function<void(double time, float elapsed)> frameMove;
        std::function<void(GraphicsDevice&, double time, float elapsed)> frameRender;
        // Sets noFurtherProcessing to keep the window's default handling away from a message.
        std::function<LParam(WindowHandle, std::uint32_t message, WParam, LParam, bool& noFurtherProcessing)> messageProc;
    };

    struct Extent
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        friend bool operator==(const Extent&, const Extent&) = default;
    };

    // Outer window rectangle: position and size including the frame.
    struct WindowRect
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    class Window
    {
    public:
        // The window delivers what is posted to its input queue: the process's one queue by default.
        explicit Window(InputQueue& queue = GetInputQueue());
        virtual ~Window();
        Window(const Window&) = delete;
        Window& operator=(const Window&) = delete;

        void SetCallbacks(FrameCallbacks callbacks) { m_callbacks = std::move(callbacks); }

        // Creates the window, framed, with a client area of the given size.
        virtual bool Create(const std::wstring& title, std::uint32_t clientWidth, std::uint32_t clientHeight) = 0;
        // Replaces the title bar's text; on the window's own thread.
        virtual void SetTitle(const std::wstring&) {}
        // Draws the user's eye to the window until it has the focus (its task-bar entry flashes);
        // nothing for a window that has it already. On the window's own thread.
        virtual void FlashUntilFocused() {}
        WindowHandle GetHandle() { return this; }

        // Device life. CreateDevice asks the selection callbacks (a device they refuse is dropped:
        // D3DERR_NOTAVAILABLE), then runs the created then the reset callback; a failing callback
        // releases the device again (lost/destroyed for what had succeeded) and its result is returned.
        // A failing created or reset callback gets no destroyed or lost of its own, so it gives back
        // whatever of the device it had taken before it returns.
        HResult CreateDevice(const PresentParameters& parameters);
        // Moves the device to new parameters (size, window or full screen): lost, reset, reset callback.
        HResult ChangeDevice(const PresentParameters& parameters);
        HResult ToggleFullScreen();
        // Lost and destroyed callbacks, then the device goes.
        void Cleanup3DEnvironment();
        GraphicsDevice* GetDevice() { return m_device.get(); }
        SurfaceDescription GetBackBufferDescription() const;
        const PresentParameters& GetPresentParameters() const { return m_parameters; }
        bool IsWindowed() const { return m_parameters.windowed; }

        // Pauses nest: each pause is undone by one resume of the same kind.
        void Pause(bool pauseTime, bool pauseRendering);
        bool IsRenderingPaused() const { return m_renderingPauseCount > 0; }
        bool IsTimePaused() const { return m_timePauseCount > 0; }

        InputQueue& GetQueue() { return m_queue; }
        // Messages. Posted ones wait in the queue; sent ones reach the message procedure at once.
        void PostMessage(std::uint32_t message, WParam wParam, LParam lParam);
        void PostQuitMessage(int exitCode) { PostMessage(Message::kQuit, WParam(exitCode), 0); }
        LParam SendMessage(std::uint32_t message, WParam wParam, LParam lParam);
        // Dispatches every waiting message. Returns false when it met the quit message, which stays
        // removed; the exit code is kept.
        bool PumpMessages();
        bool IsQuitWaiting();
        // Runs frames and messages until the quit message; returns its exit code.
        int MainLoop();
        // One frame: the frame move and render callbacks, then present (or recovery of a lost device).
        void Render3DEnvironment();
        int GetExitCode() const { return m_exitCode; }
        // After this many passes of the main loop the window is closed as a user would close it
        // (WM_CLOSE); 0 keeps it open. Runs without a user (tests, automation) end this way.
        void SetCloseAfterLoopPasses(std::uint64_t passes) { m_closeAfterLoopPasses = passes; }
        std::uint64_t LoopPasses() const { return m_loopPasses; }

        // Window geometry.
        virtual std::uint32_t GetStyle() const = 0;
        virtual void SetStyle(std::uint32_t style) = 0;
        virtual WindowRect GetWindowRect() const = 0;
        // Proposes a new position and size: WM_WINDOWPOSCHANGING goes to the message procedure,
        // which may change the proposal, then the result is applied.
        virtual void SetWindowPos(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t flags) = 0;
        virtual Extent GetClientSize() const = 0;
        virtual Extent GetScreenSize() const = 0;
        // Width and height the frame adds to a client area for the given style.
        virtual Extent GetFrameSize(std::uint32_t style) const = 0;
        virtual void BringToForeground() {}
        virtual void SetCursorVisibleInFullScreen(bool) {}
        // The picture of the title and task bars, and the pointer shown over the client area with
        // its hot spot (pixels 0xAARRGGBB). False where the backend shows neither or refuses the
        // picture; the window keeps what it had.
        virtual bool SetIcon(const Image&) { return false; }
        virtual bool SetCursorImage(const Image&, std::int32_t hotX, std::int32_t hotY)
        {
            (void)hotX, (void)hotY;
            return false;
        }
        // The full-screen modes the display offers, each size once, smallest first; and the one
        // adapter this backend draws through, by a description that stays the same between runs.
        virtual std::vector<Extent> GetFullScreenResolutions() const;
        // Every display the backend reports, each with its modes (a display may report none); an
        // empty list when it reports no display at all.
        virtual std::vector<std::vector<Extent>> EnumerateDisplays() const { return {GetFullScreenResolutions()}; }
        virtual std::wstring GetAdapterDescription() const { return L"Kestrune headless device"; }

    protected:
        virtual std::unique_ptr<GraphicsDevice> NewDevice(const PresentParameters& parameters) = 0;
        // Makes the window match parameters about to be applied (full screen on or off, client size).
        virtual void ApplyPresentation(const PresentParameters& parameters) = 0;
        // Turns platform input into posted messages.
        virtual void PollEvents() = 0;
        // Seconds of the backend's clock.
        virtual double Now() = 0;
        // Called after every pass of the main loop; the backend may wait, count or end the run.
        virtual void AfterLoopPass() {}

        void DispatchMessage(const InputMessage& message);
        // A size change of the client area while windowed resets the device to the new size.
        void OnClientSizeChanged(Extent size);

        FrameCallbacks m_callbacks;

    private:
        HResult ResetDevice(const PresentParameters& parameters);

        InputQueue& m_queue;
        // A message taken from the queue to look at it, not yet dispatched.
        bool m_hasPeeked = false;
        InputMessage m_peeked;
        std::unique_ptr<GraphicsDevice> m_device;
        PresentParameters m_parameters;
        Extent m_windowedSize{800, 600};
        bool m_objectsCreated = false;
        bool m_objectsReset = false;
        bool m_deviceLost = false;
        int m_timePauseCount = 0;
        int m_renderingPauseCount = 0;
        bool m_clockStarted = false;
        double m_startTime = 0.0;
        double m_pausedAt = 0.0;
        double m_pausedTotal = 0.0;
        double m_lastFrameTime = 0.0;
        int m_exitCode = 0;
        std::uint64_t m_closeAfterLoopPasses = 0;
        std::uint64_t m_loopPasses = 0;
    };

    // Keeps a frame loop to a pace: with vertical sync the display's refresh rate (60 Hz when the
    // display does not say), without it a cap of kUnsyncedFrameRate. The pace holds even where the
    // swap does not wait for the display (virtual and remote displays), so a window with nothing
    // changing does not draw as fast as the processor allows.
    class FramePacer
    {
    public:
        static constexpr int kDefaultRefreshRate = 60;
        static constexpr int kUnsyncedFrameRate = 144;
        static double ShortestPass(bool vsync, int refreshRate);
        // Seconds to wait before the next pass, given the time now and the shortest pass; the
        // pass is then counted as made at the end of that wait.
        double WaitBeforeNextPass(double now, double shortestPass);

    private:
        double m_nextPass = 0.0;
        bool m_started = false;
    };

    // The pace at which a process whose frames are drawn by the processor stays within a share of
    // the machine's cores: each pass is given at least the processor time the passes take, divided
    // by the share. The processor time a pass takes is averaged over about a second of passes, so a
    // single slow pass (a shader compile, a file read) does not hold the window back.
    class ProcessorShare
    {
    public:
        explicit ProcessorShare(double cores) : m_cores(cores) {}
        // The shortest pass that keeps within the share, given the process's processor seconds
        // now (all its threads, the rasteriser's among them). The first call gives 0.
        double ShortestPass(double processorSeconds);

    private:
        double m_cores;
        double m_lastProcessorSeconds = 0.0;
        double m_secondsPerPass = 0.0;
        bool m_started = false;
    };

    // Message boxes: one OK button, no owner. Before any backend installs its presenter they go to
    // standard error. The log sink, when set, also receives every message box.
    using MessageBoxPresenter = void (*)(const std::string& title, const std::string& text);
    void SetMessageBoxPresenter(MessageBoxPresenter presenter);
    void SetMessageBoxLogSink(std::function<void(const std::string& title, const std::string& text)> sink);
    void ShowMessageBox(const std::string& title, const std::string& text);
    void WriteMessageBoxToStandardError(const std::string& title, const std::string& text);
}
