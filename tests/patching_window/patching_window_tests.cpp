// The patcher window's behaviour on a headless platform window: texts, progress, Launch, closing,
// news, and a window that cannot be made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "http_server.h"
#include "patching/window/news_text.h"
#include "patching/window/windows_patching_ui.h"
#include "platform/device/gl/gl_context.h"
#include "platform/device/gl/gl_device.h"
#include "platform/window/headless_window.h"

namespace
{
    WindowsPatchingUI::WindowFactory Headless()
    {
        return [](Platform::InputQueue& queue) { return std::make_unique<Platform::HeadlessWindow>(Platform::HeadlessOptions{}, queue); };
    }

    Platform::LParam Point(int x, int y) { return static_cast<Platform::LParam>((y << 16) | x); }

    template <typename Condition>
    bool WaitFor(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
}

TEST(PatchingWindowText, Sizes)
{
    const std::vector<std::pair<std::uint64_t, std::wstring>> cases = {
        {0, L"0B"}, {1024, L"1024B"}, {1025, L"1.00KB"}, {1048576, L"1024.00KB"}, {1048577, L"1.00MB"},
        {1073741824, L"1024.00MB"}, {1073741825, L"1.00GB"}, {5ULL << 40, L"5120.00GB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(WindowsPatchingUI::FormatSize(bytes), text) << bytes;
    EXPECT_EQ(WindowsPatchingUI::FormatProgress(4217, 1024.0f, 10000), L"42.17%  Speed: 1024B/sec  4.12KB of 9.77KB");
    // No overflow for the largest counts.
    EXPECT_EQ(WindowsPatchingUI::FormatProgress(~0ULL, 0.0f, ~0ULL).substr(0, 7), L"100.00%");
}

TEST(PatchingWindow, ShowsEachStepAndLaunches)
{
    WindowsPatchingUI window(Headless());
    auto state = window.Snapshot();
    EXPECT_EQ(state.title, L"Connecting...");
    EXPECT_TRUE(state.marquee);
    window.ShowCheckingResources();
    EXPECT_EQ(window.Snapshot().status, L"Checking resources...");
    window.ShowAllocatingSpace(1600);
    state = window.Snapshot();
    EXPECT_EQ(state.title, L"Allocating Space...");
    EXPECT_FALSE(state.marquee);
    EXPECT_EQ(state.rangeMaximum, 100u);
    window.SetAllocationProgress(800);
    EXPECT_EQ(window.Snapshot().position, 50u);
    window.ShowDownloadProgress(160, 10.0f);
    state = window.Snapshot();
    EXPECT_EQ(state.position, 10u);
    EXPECT_EQ(state.status, L"10.00%  Speed: 10B/sec  160B of 1.56KB");

    // A click while Launch is disabled does nothing.
    window.Input().Post(Platform::Message::kLeftButtonUp, 0, Point(600, 310));
    ASSERT_TRUE(WaitFor([&] { return window.Input().Size() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::thread finisher;
    std::atomic<int> finished{-1};
    finisher = std::thread([&] { finished = window.Finish() ? 1 : 0; });
    ASSERT_TRUE(WaitFor([&] { return window.Snapshot().launchEnabled; }));
    EXPECT_EQ(window.Snapshot().status, L"Done");
    EXPECT_EQ(finished, -1);
    window.Input().Post(Platform::Message::kMouseMove, 0, Point(600, 310));
    ASSERT_TRUE(WaitFor([&] { return window.Snapshot().launchHovered; }));
    window.Input().Post(Platform::Message::kLeftButtonUp, 0, Point(10, 10));  // outside the button
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(finished, -1);
    window.Input().Post(Platform::Message::kLeftButtonUp, 0, Point(689, 339));
    finisher.join();
    EXPECT_EQ(finished, 1);
}

TEST(PatchingWindow, ProgressWithoutATotalLeavesTheTexts)
{
    WindowsPatchingUI window(Headless());
    window.ShowDownloadProgress(100, 1.0f);
    EXPECT_EQ(window.Snapshot().status, L"Connecting...");
}

TEST(PatchingWindow, ClosingEndsTheProcessWithCodeTwo)
{
    std::atomic<int> code{-1};
    WindowsPatchingUI::SetProcessExit([&](int exit) { code = exit; });
    {
        WindowsPatchingUI window(Headless());
        window.ShowAllocatingSpace(100);
        window.Input().Post(Platform::Message::kClose, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return code == 2; }));
        EXPECT_FALSE(window.Finish());
    }
    WindowsPatchingUI::SetProcessExit({});
}

TEST(PatchingWindow, AWindowThatCannotBeMadeThrows)
{
    EXPECT_THROW(WindowsPatchingUI([](Platform::InputQueue&) { return std::unique_ptr<Platform::Window>(); }),
                 WindowsPatchingUI::CannotCreatePatchingUI);
    // Later than the wait: the constructor gives up, the thread ends by itself.
    EXPECT_THROW(WindowsPatchingUI(
                     [](Platform::InputQueue& queue) {
                         std::this_thread::sleep_for(std::chrono::milliseconds(200));
                         return std::make_unique<Platform::HeadlessWindow>(Platform::HeadlessOptions{}, queue);
                     },
                     std::chrono::milliseconds(20)),
                 WindowsPatchingUI::CannotCreatePatchingUI);
    const std::exception& asStandard = WindowsPatchingUI::CannotCreatePatchingUI();
    EXPECT_STREQ(asStandard.what(), "Could not create the User Interface for the patcher");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(PatchingWindow, NewsIsFetchedAndShown)
{
    Peers::HttpServer http;
    http.Route("/news.txt", {200, "Hello \xff world"});
    http.Route("/news.RTF", {200, "{\\rtf1 plain}"});
    http.Route("/news.rtf", {200, "{\\rtf1{\\fonttbl{\\f0 Sans;}}\\b Bold\\b0\\par caf\\'e9 \\u8364? end}"});
    http.Route("/big.txt", {200, std::string(Patching::MaximumNewsBytes + 1, 'x')});
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"/news.txt", L"Hello \uFFFD world"}, {"/news.RTF", L"{\\rtf1 plain}"}, {"/news.rtf", L"Bold\ncaf\u00e9 \u20ac end"}};
    for (const auto& [path, text] : cases)
    {
        SCOPED_TRACE(path);
        WindowsPatchingUI window(Headless());
        window.ShowNews(http.Url(path), "");
        ASSERT_TRUE(WaitFor([&] { return window.Snapshot().newsShown; }));
        EXPECT_EQ(window.Snapshot().news, text);
    }
    for (const std::string path : {"/big.txt", "/missing.txt"})
    {
        WindowsPatchingUI window(Headless());
        window.ShowNews(http.Url(path), "");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(window.Snapshot().newsShown) << path;
    }
    {
        // Destroyed while the news is still on its way: the transfer stops.
        Peers::HttpServer::Response slow{200, std::string(10000, 'n')};
        slow.stallAfter = 10;
        http.Route("/slow.txt", slow);
        WindowsPatchingUI window(Headless());
        window.ShowNews(http.Url("/slow.txt"), "");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TEST(RtfToText, BoundedReaderOfHostileInput)
{
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"", L""},
        {"{{{{{{{{", L""},
        {"}}}}a", L"a"},
        {"\\", L""},
        {"\\'4", L""},
        {"\\u-3? x", L"\uFFFD x"},
        {"\\u55296?", L"\uFFFD"},
        {"{\\*\\generator x}y", L"y"},
        {"a\\\\b\\{c\\}", L"a\\b{c}"},
        {"\\uc0\\ulnone x", L"x"},
    };
    for (const auto& [rtf, text] : cases)
        EXPECT_EQ(Patching::RtfToText(rtf), text) << rtf;
    std::string deep(200000, '{');
    deep += "z";
    EXPECT_EQ(Patching::RtfToText(deep), L"z");
}

// The window's pixels, drawn on llvmpipe through the GL device and compared with golden images
// (tests/patching_window/golden/<case>.png); a difference writes <case>-Actual.png beside them.
namespace
{
    std::unique_ptr<Platform::GraphicsDevice> GlDevice()
    {
        std::string error;
        Platform::PresentParameters parameters;
        parameters.width = WindowsPatchingUI::Width;
        parameters.height = WindowsPatchingUI::Height;
        if (auto context = Platform::CreateHeadlessGlContext(error))
            return Platform::GlDevice::Create(std::move(context), parameters, error);
        return nullptr;
    }

    void ExpectLooksLikeGolden(const std::string& name, Platform::GraphicsDevice& device, WindowsPatchingUI::Fonts& fonts,
                               const WindowsPatchingUI::State& state, double time)
    {
        ASSERT_GE(device.BeginScene(), 0);
        WindowsPatchingUI::Draw(device, state, time, &fonts);
        Platform::Image actual;
        ASSERT_GE(device.ReadBackBuffer(actual), 0);
        device.EndScene();
        const std::string folder = std::string(KESTRUNE_GOLDEN_DIR) + "/";
        Platform::Image golden;
        bool same = Platform::LoadPng(folder + name + ".png", golden) && golden.width == actual.width && golden.height == actual.height;
        for (std::size_t i = 0; same && i < actual.pixels.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8)
            {
                const int a = static_cast<int>((actual.pixels[i] >> shift) & 0xFF);
                const int b = static_cast<int>((golden.pixels[i] >> shift) & 0xFF);
                if (std::abs(a - b) > 2)
                    same = false;
            }
        if (!same)
            Platform::SavePng(folder + name + "-Actual.png", actual);
        EXPECT_TRUE(same) << name << " differs from its golden image; see " << folder << name << "-Actual.png";
    }
}

TEST(PatchingWindowPixels, EachStateAsDrawn)
{
    auto device = GlDevice();
    if (!device)
        GTEST_SKIP() << "no headless OpenGL (EGL on Mesa's llvmpipe) on this machine";
    WindowsPatchingUI::Fonts fonts(*device);
    ASSERT_TRUE(fonts.news && fonts.status);
    WindowsPatchingUI::State state;
    ExpectLooksLikeGolden("connecting-marquee", *device, fonts, state, 0.5);
    state.marquee = false;
    state.rangeMaximum = 100;
    state.position = 0;
    state.status = L"Allocating Space...";
    ExpectLooksLikeGolden("allocating", *device, fonts, state, 0);
    state.position = 42;
    state.status = WindowsPatchingUI::FormatProgress(4217, 1024.0f, 10000);
    ExpectLooksLikeGolden("progress", *device, fonts, state, 0);
    state.position = 100;
    state.launchEnabled = true;
    state.status = L"Done";
    ExpectLooksLikeGolden("done-launch-enabled", *device, fonts, state, 0);
    state.launchHovered = true;
    ExpectLooksLikeGolden("launch-hovered", *device, fonts, state, 0);
    state.launchHovered = false;
    state.newsShown = true;
    state.news = L"Patch notes\nThe caves are deeper now, and the lanterns last longer than they used to. "
                 L"This line is long enough to be wrapped at the news box's right edge.";
    ExpectLooksLikeGolden("news-shown", *device, fonts, state, 0);
}

namespace
{
    std::vector<std::string> g_boxes;
    void CaptureBox(const std::string& title, const std::string& text) { g_boxes.push_back(title + ": " + text); }
}

TEST(PatchingWindow, ErrorsShowInABoxTitledConnectionFailure)
{
    g_boxes.clear();
    Platform::SetMessageBoxPresenter(&CaptureBox);
    {
        WindowsPatchingUI window(Headless());
        window.ShowError(L"Unable to connect to patching server");
    }
    Platform::SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Connection Failure: Unable to connect to patching server"});
}
