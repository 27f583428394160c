#pragma once
// The patcher's window: a fixed 700 x 400 window on a platform window and thread of its own, with
// its own input queue, so that it stays responsive while the patch run blocks the main thread.
// It shows the status as its title and status line, a progress bar (a marquee until a total is
// known), the news and a Launch button; the run reaches it only through PatchingUI.
//
// Closing the window ends the process at once with exit code 2, the pack left as a kill leaves it.
// KESTRUNE_PATCHER_PRESS=launch presses Launch as soon as it is enabled, =close closes the window:
// runs without a user (tests, automation) end this way.
//
// What it draws: the button-face background, the news frame, the news text, the status line, the
// progress bar (or its moving marquee) and the Launch button in its three states. Still to come: the
// background and button pictures, so the window looks as it does when its pictures are missing,
// with a plain button face standing in for the button's picture.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "patching/patching_ui.h"
#include "platform/input/input_queue.h"
#include "platform/text/text_font.h"
#include "platform/window/window.h"

class WindowsPatchingUI : public PatchingUI
{
public:
    // A standard exception, so that the start-up's exception box shows its text.
    class CannotCreatePatchingUI : public std::exception
    {
    public:
        const char* what() const noexcept override { return "Could not create the User Interface for the patcher"; }
    };

    using WindowFactory = std::function<std::unique_ptr<Platform::Window>(Platform::InputQueue&)>;

    struct State
    {
        std::wstring title = L"Connecting...";
        std::wstring status = L"Connecting...";
        bool marquee = true;
        std::uint32_t rangeMaximum = 100;
        std::uint32_t position = 0;
        bool launchEnabled = false;
        bool launchHovered = false;
        bool newsShown = false;
        std::wstring news;
    };

    static constexpr std::int32_t Width = 700;
    static constexpr std::int32_t Height = 400;
    // The Launch button's rectangle in client coordinates.
    static constexpr std::int32_t LaunchX = 595, LaunchY = 305, LaunchWidth = 95, LaunchHeight = 35;

    // Starts the window thread and waits for its window; CannotCreatePatchingUI when there is none
    // in time (a late thread gives up by itself).
    explicit WindowsPatchingUI(WindowFactory factory = {}, std::chrono::milliseconds wait = std::chrono::seconds(10));
    ~WindowsPatchingUI() override;
    WindowsPatchingUI(const WindowsPatchingUI&) = delete;
    WindowsPatchingUI& operator=(const WindowsPatchingUI&) = delete;

    void ShowCheckingResources() override;
    void ShowAllocatingSpace(std::uint64_t totalBytes) override;
    void SetAllocationProgress(std::uint64_t bytesAllocated) override;
    void SetDownloadTotal(std::uint64_t totalBytes) override;
    void ShowDownloadProgress(std::uint64_t bytesDone, float bytesPerSecond) override;
    bool Finish() override;
    bool WantsNews() override { return true; }
    void ShowNews(const std::wstring& url, const std::string& credentials) override;
    void ShowError(const std::wstring& text) override;

    State Snapshot();
    // The window's own input: tests post mouse input here as the platform would.
    Platform::InputQueue& Input() { return shared_->queue; }
    // The exit code the window thread ends the process with when the window is closed; replaced
    // by tests, which must not end.
    static void SetProcessExit(std::function<void(int)> exit);

    // "1024B", "1.00KB", "12.50MB", "1.00GB".
    static std::wstring FormatSize(std::uint64_t bytes);
    // "42.17%  Speed: 1.25MB/sec  120.50MB of 285.75MB".
    static std::wstring FormatProgress(std::uint64_t bytes, float speed, std::uint64_t total);
    // The window's two fonts on a device: the news box's and the status line's (bold, 15 points).
    // Made from the fonts built into the program and added for the process only while they live.
    class Fonts
    {
    public:
        explicit Fonts(Platform::GraphicsDevice& device);
        ~Fonts();
        Fonts(const Fonts&) = delete;
        Fonts& operator=(const Fonts&) = delete;
        std::unique_ptr<Platform::TextFont> news;
        std::unique_ptr<Platform::TextFont> status;

    private:
        std::uint32_t sans_ = 0;
        std::uint32_t bold_ = 0;
    };

    // Draws the state into the device's back buffer; marqueeTime in seconds moves the marquee.
    // Without fonts the texts are left out.
    static void Draw(Platform::GraphicsDevice& device, const State& state, double marqueeTime, Fonts* fonts = nullptr);
    // The last frame drawn, once one was (tests).
    bool ReadLastFrame(Platform::Image& out);

private:
    struct Shared
    {
        Platform::InputQueue queue;
        std::mutex mutex;
        State state;
        bool ready = false;
        bool failed = false;
        bool abandoned = false;
        int exitCode = 0;
        Platform::Image lastFrame;
        std::uint64_t frames = 0;
        std::condition_variable changed;
    };
    static void RunWindow(std::shared_ptr<Shared> shared, WindowFactory factory);
public:
    // Frames drawn so far (tests wait for one after a change).
    std::uint64_t Frames();
private:
    void SetStatus(const std::wstring& text);
    void NewsThread();

    std::shared_ptr<Shared> shared_;
    std::thread windowThread_;
    std::thread newsThread_;
    std::uint64_t progressTotal_ = 0;
    std::wstring newsUrl_;
    std::string newsCredentials_;
    std::atomic<bool> newsCancel_{false};
};
