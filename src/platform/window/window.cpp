/*
 * Runs the window's life above the platform backend: the device with the client's objects on it,
 * the message pump, the frame clock, loop pacing and message boxes. CreateDevice and ResetDevice
 * call the client's callbacks in pairs, created with destroyed and reset with lost, and two flags
 * record which half is still owed. MainLoop empties the queue, draws a frame unless rendering is
 * paused, then lets the backend wait in AfterLoopPass. A lost device is noted when presenting and
 * reset at the start of a later frame. The message-box functions stand apart from the window and
 * share a presenter and a log sink under one mutex.
 */
#include "platform/window/window.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace Platform
{
    Window::Window(InputQueue& queue) : m_queue(queue) {}
    Window::~Window() = default;

    // Builds a device from nothing, after dropping any earlier one together with the client's
    // objects on it. Each failure returns with no device held, so a caller can try again with
    // other parameters.
    HResult Window::CreateDevice(const PresentParameters& parameters)
    {
        Cleanup3DEnvironment();
        ApplyPresentation(parameters);
        m_device = NewDevice(parameters);
        if (!m_device)
            return kFail;
        // A copy the client may edit; the original is kept to tell whether anything changed and a
        // Reset is needed.
        PresentParameters chosen = parameters;
        const DeviceCaps caps = m_device->GetCaps();
        if (m_callbacks.isDeviceAcceptable && !m_callbacks.isDeviceAcceptable(caps, parameters.format, parameters.windowed))
        {
            m_device.reset();
            return kNotAvailable;
        }
        if (m_callbacks.modifyDeviceSettings)
        {
            if (!m_callbacks.modifyDeviceSettings(chosen, caps))
            {
                m_device.reset();
                return kNotAvailable;
            }
            // The device holds nothing of the client's yet, so a reset takes the chosen parameters.
            if (chosen != parameters)
            {
                ApplyPresentation(chosen);
                const HResult result = m_device->Reset(chosen);
                if (result < 0)
                {
                    m_device.reset();
                    return result;
                }
            }
        }
        m_parameters = chosen;
        if (chosen.windowed)
            m_windowedSize = {chosen.width, chosen.height};
        m_deviceLost = false;

        const SurfaceDescription description = m_device->GetBackBufferDescription();
        HResult result = m_callbacks.deviceCreated ? m_callbacks.deviceCreated(*m_device, description) : kOk;
        if (result < 0)
        {
            // Neither flag is set yet, so the device goes without deviceLost or deviceDestroyed
            // being called.
            m_device.reset();
            return result;
        }
        // Set before deviceReset runs: if that callback fails, Cleanup3DEnvironment calls
        // deviceDestroyed but not deviceLost, matching what has succeeded so far.
        m_objectsCreated = true;
        result = m_callbacks.deviceReset ? m_callbacks.deviceReset(*m_device, description) : kOk;
        if (result < 0)
        {
            Cleanup3DEnvironment();
            return result;
        }
        m_objectsReset = true;
        return kOk;
    }

    // Changes the parameters of the existing device; the caller must have made sure there is one.
    // The client's deviceLost runs before Reset and its deviceReset after, so objects tied to the
    // old back buffer are gone while the device changes.
    HResult Window::ResetDevice(const PresentParameters& requested)
    {
        // The client edits this copy. Render3DEnvironment passes m_parameters itself as the
        // request, and that must stay as it was if the client refuses. A refusal comes before
        // anything is released, so the device carries on unchanged.
        PresentParameters parameters = requested;
        if (m_callbacks.modifyDeviceSettings && !m_callbacks.modifyDeviceSettings(parameters, m_device->GetCaps()))
            return kNotAvailable;
        if (m_objectsReset)
        {
            // Cleared before the callback, so a Reset that fails and is tried again on later
            // frames does not call deviceLost a second time.
            m_objectsReset = false;
            if (m_callbacks.deviceLost)
                m_callbacks.deviceLost();
        }
        ApplyPresentation(parameters);
        HResult result = m_device->Reset(parameters);
        if (result < 0)
        {
            // The device cannot take these parameters: keep trying with them on later frames.
            m_deviceLost = true;
            return result;
        }
        // Stored only after Reset has succeeded. After a failure m_parameters still holds the last
        // accepted set, which is what Render3DEnvironment hands back in.
        m_parameters = parameters;
        if (parameters.windowed)
            m_windowedSize = {parameters.width, parameters.height};
        m_deviceLost = false;
        result = m_callbacks.deviceReset ? m_callbacks.deviceReset(*m_device, m_device->GetBackBufferDescription()) : kOk;
        if (result < 0)
            return result;
        m_objectsReset = true;
        return kOk;
    }

    HResult Window::ChangeDevice(const PresentParameters& parameters)
    {
        if (!m_device)
            return CreateDevice(parameters);
        return ResetDevice(parameters);
    }

    // Swaps between the screen's size and the remembered windowed size. From a 1280x720 window on
    // a 1920x1080 screen it asks for 1920x1080 full screen, and the next call asks for 1280x720
    // windowed again.
    HResult Window::ToggleFullScreen()
    {
        if (!m_device)
            return kFail;
        PresentParameters next = m_parameters;
        if (m_parameters.windowed)
        {
            m_windowedSize = {m_parameters.width, m_parameters.height};
            const Extent screen = GetScreenSize();
            next.width = screen.width;
            next.height = screen.height;
            next.windowed = false;
        }
        else
        {
            next.width = m_windowedSize.width;
            next.height = m_windowedSize.height;
            next.windowed = true;
        }
        return ResetDevice(next);
    }

    // Undoes creation in reverse: lost, then destroyed, then the device itself, so the client
    // releases its objects while the device still exists. Calling it with no device does nothing.
    void Window::Cleanup3DEnvironment()
    {
        if (!m_device)
            return;
        if (m_objectsReset)
        {
            m_objectsReset = false;
            if (m_callbacks.deviceLost)
                m_callbacks.deviceLost();
        }
        if (m_objectsCreated)
        {
            m_objectsCreated = false;
            if (m_callbacks.deviceDestroyed)
                m_callbacks.deviceDestroyed();
        }
        m_device.reset();
    }

    SurfaceDescription Window::GetBackBufferDescription() const
    {
        return m_device ? m_device->GetBackBufferDescription() : SurfaceDescription{};
    }

    // Pauses nest by counting. Each call moves both counts, so false takes one pause off rather
    // than leaving that count alone; the floor of zero keeps a surplus release from cancelling a
    // later pause.
    void Window::Pause(bool pauseTime, bool pauseRendering)
    {
        const double now = Now();
        const bool timeWasPaused = IsTimePaused();
        m_timePauseCount += pauseTime ? 1 : -1;
        if (m_timePauseCount < 0)
            m_timePauseCount = 0;
        m_renderingPauseCount += pauseRendering ? 1 : -1;
        if (m_renderingPauseCount < 0)
            m_renderingPauseCount = 0;
        // Only the outermost pause and its matching release touch the clock. A pause released
        // before the first frame adds nothing, as the clock has not started counting.
        if (!timeWasPaused && IsTimePaused())
            m_pausedAt = now;
        else if (timeWasPaused && !IsTimePaused() && m_clockStarted)
            m_pausedTotal += now - m_pausedAt;
    }

    void Window::PostMessage(std::uint32_t message, WParam wParam, LParam lParam)
    {
        m_queue.Post(message, wParam, lParam);
    }

    // Calls the client at once, bypassing the queue, and returns its answer. The default handling
    // in DispatchMessage does not apply here, so a close sent this way posts no quit.
    LParam Window::SendMessage(std::uint32_t message, WParam wParam, LParam lParam)
    {
        bool noFurtherProcessing = false;
        return m_callbacks.messageProc ? m_callbacks.messageProc(GetHandle(), message, wParam, lParam, noFurtherProcessing) : 0;
    }

    void Window::DispatchMessage(const InputMessage& message)
    {
        bool noFurtherProcessing = false;
        if (m_callbacks.messageProc)
            m_callbacks.messageProc(GetHandle(), message.message, message.wParam, message.lParam, noFurtherProcessing);
        if (noFurtherProcessing)
            return;
        // The default handling of a close: the window goes and the loop ends with code 0.
        if (message.message == Message::kClose)
            PostQuitMessage(0);
    }

    // Looks at the front message only, so a quit queued behind another message is not seen. The
    // message taken out is held in m_peeked, and PumpMessages handles it first, which keeps the
    // order.
    bool Window::IsQuitWaiting()
    {
        PollEvents();
        if (!m_hasPeeked)
            m_hasPeeked = m_queue.TryPop(m_peeked);
        return m_hasPeeked && m_peeked.message == Message::kQuit;
    }

    // Handles messages until the queue is empty, including those posted by the handlers meanwhile.
    // A quit stops it at once, leaving later messages queued, and its wParam becomes the exit
    // code.
    bool Window::PumpMessages()
    {
        PollEvents();
        for (;;)
        {
            InputMessage message;
            if (m_hasPeeked)
            {
                message = m_peeked;
                m_hasPeeked = false;
            }
            else if (!m_queue.TryPop(message))
                break;
            if (message.message == Message::kQuit)
            {
                m_exitCode = static_cast<int>(message.wParam);
                return false;
            }
            DispatchMessage(message);
        }
        return true;
    }

    int Window::MainLoop()
    {
        for (;;)
        {
            if (!PumpMessages())
                return m_exitCode;
            if (!IsRenderingPaused())
                Render3DEnvironment();
            AfterLoopPass();
            ++m_loopPasses;
            // Zero turns this off. The equality holds for one pass only, so the close is posted
            // once; the next pump delivers it, and the client can still decline it.
            if (m_closeAfterLoopPasses != 0 && m_loopPasses == m_closeAfterLoopPasses)
                PostMessage(Message::kClose, 0, 0);
        }
    }

    // Follows a resize of the window with a reset of the device. Empty sizes are ignored because a
    // back buffer needs an area, and a size already in use is ignored so that no needless reset
    // follows.
    void Window::OnClientSizeChanged(Extent size)
    {
        if (!m_device || !m_parameters.windowed || size.width == 0 || size.height == 0)
            return;
        if (size.width == m_parameters.width && size.height == m_parameters.height)
            return;
        PresentParameters next = m_parameters;
        next.width = size.width;
        next.height = size.height;
        ResetDevice(next);
    }

    void Window::Render3DEnvironment()
    {
        if (!m_device)
            return;
        // A device lost since the last frame shows itself when presenting; only then is it reset.
        if (m_deviceLost)
        {
            const HResult level = m_device->TestCooperativeLevel();
            if (level == kDeviceLost)
                return;  // not yet: the device comes back on a later frame
            if (ResetDevice(m_parameters) < 0)
                return;
        }

        const double now = Now();
        if (!m_clockStarted)
        {
            m_clockStarted = true;
            m_startTime = now;
            m_lastFrameTime = 0.0;
            // A pause made before the first frame recorded an earlier moment; moving it to the
            // clock's start makes the first frame's time 0 instead of negative.
            if (IsTimePaused())
                m_pausedAt = now;
        }
        // Client time leaves out pauses. With a start at 100, 2 seconds of earlier pauses and now
        // at 110, it is 8; paused since 105, it stays at 3. On release Pause adds the pause's
        // length to the total, so time goes on from 3 without a jump.
        const double time = (IsTimePaused() ? m_pausedAt : now) - m_startTime - m_pausedTotal;
        const float elapsed = IsTimePaused() ? 0.0f : static_cast<float>(time - m_lastFrameTime);
        m_lastFrameTime = time;

        if (m_callbacks.frameMove)
            m_callbacks.frameMove(time, elapsed);
        if (!m_device)
            return;  // a callback released the device
        if (m_callbacks.frameRender)
            m_callbacks.frameRender(*m_device, time, elapsed);
        if (m_device->Present() == kDeviceLost)
        {
            m_deviceLost = true;
            if (m_objectsReset)
            {
                m_objectsReset = false;
                if (m_callbacks.deviceLost)
                    m_callbacks.deviceLost();
            }
        }
    }

    // Gives the least seconds a pass may take: a rate of 60 gives about 0.0167, while a reported 0
    // falls back to the default rate.
    double FramePacer::ShortestPass(bool vsync, int refreshRate)
    {
        if (!vsync)
            return 1.0 / kUnsyncedFrameRate;
        // Displays that report nonsense rates are taken at the common rate.
        return 1.0 / (refreshRate >= 24 && refreshRate <= 500 ? refreshRate : kDefaultRefreshRate);
    }

    // Returns the seconds to wait, keeping passes on a fixed grid so small delays do not add up.
    // With passes of 0.1 started at 10.0, the next is due at 10.1: arriving at 10.04 waits 0.06
    // and moves the due time to 10.2. Arriving at 10.25 waits nothing but keeps the grid, with
    // 10.3 next; arriving at 10.45 restarts it at 10.55.
    double FramePacer::WaitBeforeNextPass(double now, double shortestPass)
    {
        if (!m_started || now >= m_nextPass + shortestPass)
        {
            // The first pass, or one that ran late by a whole pass: the pace starts again from
            // now rather than running passes back to back to catch up.
            m_started = true;
            m_nextPass = now + shortestPass;
            return 0.0;
        }
        const double wait = std::max(0.0, m_nextPass - now);
        m_nextPass += shortestPass;
        return wait;
    }

    // Turns a running total of processor time into a least pass length. If passes average 0.04
    // processor seconds and m_cores is 0.8, each must last 0.05 seconds.
    double ProcessorShare::ShortestPass(double processorSeconds)
    {
        const double spent = std::max(0.0, processorSeconds - m_lastProcessorSeconds);
        m_lastProcessorSeconds = processorSeconds;
        if (!m_started)
        {
            // The first reading only sets the baseline, since the time spent before it belongs to
            // no pass.
            m_started = true;
            return 0.0;
        }
        // An average of the passes' processor time that forgets a pass over about sixteen passes.
        constexpr double kWeight = 1.0 / 16;
        // An average of zero takes the next cost whole instead of creeping up to it. After that, a
        // pass of 0.064 against an average of 0.032 raises it only to 0.034.
        m_secondsPerPass = m_secondsPerPass == 0.0 ? spent : m_secondsPerPass + kWeight * (spent - m_secondsPerPass);
        return m_secondsPerPass / m_cores;
    }

    namespace
    {
        std::mutex g_messageBoxMutex;
        MessageBoxPresenter g_presenter = nullptr;
        std::function<void(const std::string&, const std::string&)> g_logSink;
    }

    void SetMessageBoxPresenter(MessageBoxPresenter presenter)
    {
        std::lock_guard lock(g_messageBoxMutex);
        g_presenter = presenter;
    }

    void SetMessageBoxLogSink(std::function<void(const std::string&, const std::string&)> sink)
    {
        std::lock_guard lock(g_messageBoxMutex);
        g_logSink = std::move(sink);
    }

    void WriteMessageBoxToStandardError(const std::string& title, const std::string& text)
    {
        std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
        std::fflush(stderr);
    }

    // Passes the text to the log sink first, then to the presenter, or to standard error when none
    // is set.
    void ShowMessageBox(const std::string& title, const std::string& text)
    {
        MessageBoxPresenter presenter;
        std::function<void(const std::string&, const std::string&)> sink;
        {
            // Both are copied under the lock and called after it is released, so a box that stays
            // open does not block other threads, and a callback may itself use these functions
            // without deadlocking.
            std::lock_guard lock(g_messageBoxMutex);
            presenter = g_presenter;
            sink = g_logSink;
        }
        if (sink)
            sink(title, text);
        (presenter ? presenter : WriteMessageBoxToStandardError)(title, text);
    }

    std::vector<Extent> Window::GetFullScreenResolutions() const
    {
        // Without a display: a fixed list of common sizes up to the screen this window reports.
        std::vector<Extent> sizes;
        const Extent screen = GetScreenSize();
        // The floor of 800 by 600 keeps the smallest entry in the list even on a smaller or
        // unknown screen. A 1366x768 screen gets 800x600, 1024x768 and 1280x720.
        for (const Extent size : {Extent{800, 600}, Extent{1024, 768}, Extent{1280, 720}, Extent{1280, 1024}, Extent{1600, 900}, Extent{1920, 1080},
                                  Extent{2560, 1440}})
            if (size.width <= std::max(screen.width, 800u) && size.height <= std::max(screen.height, 600u))
                sizes.push_back(size);
        return sizes;
    }
}
