// The patcher window's behaviour on a headless platform window: texts, progress, Launch, closing,
// news, and a window that cannot be made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <tuple>

#include "../platform/golden_image.h"
#include "http_server.h"
#include "patching/window/embedded_pictures.h"
#include "patching/window/news_text.h"
#include "patching/window/windows_patching_ui.h"
#include "platform/device/gl/gl_context.h"
#include "platform/device/gl/gl_device.h"
#include "platform/window/headless_window.h"

namespace
{
    // For tests that never look at the platform window itself; nothing is made until the UI calls
    // the factory.
    WindowsPatchingUI::WindowFactory Headless()
    {
        return [](Platform::InputQueue& queue) { return std::make_unique<Platform::HeadlessWindow>(Platform::HeadlessOptions{}, queue); };
    }

    // Packs a position as mouse messages carry it, y in the high 16 bits and x in the low: (600,
    // 310) gives 310 * 65536 + 600 = 20316760. x must lie in 0..65535, or its bits run into y.
    Platform::LParam Point(int x, int y) { return static_cast<Platform::LParam>((y << 16) | x); }

    // Polls every 5 ms for up to ten seconds, because posted input takes effect some time after
    // Post returns. The condition is tried before the clock, so one that already holds returns at
    // once; a timeout gives false for the caller to assert on.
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
    // The unit changes only above a multiple of 1024, not at it: 1024 stays in bytes and 1025
    // becomes 1.00KB. GB is the largest unit, so 5 * 2^40 bytes read as 5120.00GB.
    const std::vector<std::pair<std::uint64_t, std::wstring>> cases = {
        {0, L"0B"}, {1024, L"1024B"}, {1025, L"1.00KB"}, {1048576, L"1024.00KB"}, {1048577, L"1.00MB"},
        {1073741824, L"1024.00MB"}, {1073741825, L"1.00GB"}, {5ULL << 40, L"5120.00GB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(WindowsPatchingUI::FormatSize(bytes), text) << bytes;
    // 4217 / 10000 is 42.17%, 4217 / 1024 rounds to 4.12 and 10000 / 1024 to 9.77. The speed
    // follows the size rule, so exactly 1024 stays in bytes.
    EXPECT_EQ(WindowsPatchingUI::FormatProgress(4217, 1024.0f, 10000), L"42.17%  Speed: 1024B/sec  4.12KB of 9.77KB");
    // No overflow for the largest counts.
    EXPECT_EQ(WindowsPatchingUI::FormatProgress(~0ULL, 0.0f, ~0ULL).substr(0, 7), L"100.00%");
}

TEST(PatchingWindow, ShowsEachStepAndLaunches)
{
    // A borrowed pointer: the factory hands ownership on with the unique_ptr, so this may be used
    // only while the UI below is alive.
    Platform::HeadlessWindow* platformWindow = nullptr;
    WindowsPatchingUI window([&](Platform::InputQueue& queue) {
        auto made = std::make_unique<Platform::HeadlessWindow>(Platform::HeadlessOptions{}, queue);
        platformWindow = made.get();
        return made;
    });
    auto state = window.Snapshot();
    EXPECT_EQ(state.title, L"Connecting...");
    EXPECT_TRUE(state.marquee);
    window.ShowCheckingResources();
    EXPECT_EQ(window.Snapshot().status, L"Checking resources...");
    window.ShowAllocatingSpace(1600);
    state = window.Snapshot();
    EXPECT_EQ(state.title, L"Allocating Space...");
    // The snapshot's title changes with the call itself, but the platform window's own title
    // follows later and has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return window.Snapshot().windowTitle == L"Allocating Space..."; }));
    EXPECT_FALSE(state.marquee);
    EXPECT_EQ(state.rangeMaximum, 100u);
    // The bar runs in percent whatever the total is: 800 of 1600 bytes is position 50.
    window.SetAllocationProgress(800);
    EXPECT_EQ(window.Snapshot().position, 50u);
    // No download total was set, so the 1600 from ShowAllocatingSpace still counts: 160 bytes are
    // 10%, and 1600 / 1024 shows as 1.56KB.
    window.ShowDownloadProgress(160, 10.0f);
    state = window.Snapshot();
    EXPECT_EQ(state.position, 10u);
    EXPECT_EQ(state.status, L"10.00%  Speed: 10B/sec  160B of 1.56KB");

    // A click while Launch is disabled does nothing.
    window.Input().Post(Platform::Message::kLeftButtonDown, 0, Point(600, 310));
    window.Input().Post(Platform::Message::kLeftButtonUp, 0, Point(600, 310));
    // An empty queue shows only that the messages were taken out, not that the last one was
    // handled; the short sleep leaves time for that.
    ASSERT_TRUE(WaitFor([&] { return window.Input().Size() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Finish blocks until the user decides, so it runs on its own thread. finished stays -1 while
    // it waits, then becomes 1 for true or 0 for false.
    std::thread finisher;
    std::atomic<int> finished{-1};
    finisher = std::thread([&] { finished = window.Finish() ? 1 : 0; });
    ASSERT_TRUE(WaitFor([&] { return window.Snapshot().launchEnabled; }));
    EXPECT_EQ(window.Snapshot().status, L"Done");
    // The title reaches the platform window and the window asks for the user once.
    ASSERT_TRUE(WaitFor([&] { return window.Snapshot().windowTitle == L"Done" && window.Snapshot().flashes == 1; }));
    EXPECT_EQ(platformWindow->GetTitle(), L"Done");
    EXPECT_EQ(platformWindow->GetFlashCount(), 1u);
    // Still waiting: enabling Launch is not a click, and the click posted earlier was not saved
    // up.
    EXPECT_EQ(finished, -1);
    // The same point as the early click, now with Launch enabled, so the hover proves that the
    // early click did land on the button.
    window.Input().Post(Platform::Message::kMouseMove, 0, Point(600, 310));
    ASSERT_TRUE(WaitFor([&] { return window.Snapshot().launchHovered; }));
    // Pressed on the button, released outside it: no click.
    window.Input().Post(Platform::Message::kLeftButtonDown, 0, Point(600, 310));
    ASSERT_TRUE(WaitFor([&] { return window.Snapshot().launchPushed; }));
    window.Input().Post(Platform::Message::kLeftButtonUp, 0, Point(10, 10));
    ASSERT_TRUE(WaitFor([&] { return !window.Snapshot().launchPushed; }));
    // Pressed outside, released on it: no click either.
    window.Input().Post(Platform::Message::kLeftButtonDown, 0, Point(10, 10));
    window.Input().Post(Platform::Message::kLeftButtonUp, 0, Point(600, 310));
    // A click that must not happen changes nothing that could be polled, hence a fixed wait before
    // looking.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(finished, -1);
    // Another point on the button, 89 to the right and 29 below the first, so the clickable area
    // must reach at least this far. Press and release both land on it, which makes the click.
    window.Input().Post(Platform::Message::kLeftButtonDown, 0, Point(689, 339));
    window.Input().Post(Platform::Message::kLeftButtonUp, 0, Point(689, 339));
    // Returns only once Finish has; after the join the result is final.
    finisher.join();
    EXPECT_EQ(finished, 1);
}

TEST(PatchingWindow, ProgressWithoutATotalLeavesTheTexts)
{
    // Neither ShowAllocatingSpace nor SetDownloadTotal came first, so there is no total to take a
    // percentage of, and the opening text has to stay.
    WindowsPatchingUI window(Headless());
    window.ShowDownloadProgress(100, 1.0f);
    EXPECT_EQ(window.Snapshot().status, L"Connecting...");
}

TEST(PatchingWindow, ClosingEndsTheProcessWithCodeTwo)
{
    std::atomic<int> code{-1};
    // The handler is static, shared by every window, and refers to the local code. It replaces the
    // real exit, which would end the test program.
    WindowsPatchingUI::SetProcessExit([&](int exit) { code = exit; });
    {
        // The inner scope destroys the window before the handler is reset below, so a close
        // handled late still reaches the test's handler.
        WindowsPatchingUI window(Headless());
        window.ShowAllocatingSpace(100);
        window.Input().Post(Platform::Message::kClose, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return code == 2; }));
        // After a close Finish must return false at once; waiting for a Launch click here would
        // hang the test.
        EXPECT_FALSE(window.Finish());
    }
    // Takes away the handler before code goes out of scope, so that no later test calls into a
    // dead variable.
    WindowsPatchingUI::SetProcessExit({});
}

TEST(PatchingWindow, AWindowThatCannotBeMadeThrows)
{
    // A factory may fail by returning null instead of throwing; the constructor has to turn that
    // into its own exception.
    EXPECT_THROW(WindowsPatchingUI([](Platform::InputQueue&) { return std::unique_ptr<Platform::Window>(); }),
                 WindowsPatchingUI::CannotCreatePatchingUI);
    // Later than the wait: the constructor gives up, the thread ends by itself.
    EXPECT_THROW(WindowsPatchingUI(
                     [](Platform::InputQueue& queue) {
                         // Ten times the 20 ms that the constructor is given below, so it gives up
                         // while the factory is still running.
                         std::this_thread::sleep_for(std::chrono::milliseconds(200));
                         return std::make_unique<Platform::HeadlessWindow>(Platform::HeadlessOptions{}, queue);
                     },
                     std::chrono::milliseconds(20)),
                 WindowsPatchingUI::CannotCreatePatchingUI);
    // Binding to std::exception checks that callers catching the standard type get this text too.
    // The reference keeps the temporary alive to the end of the test.
    const std::exception& asStandard = WindowsPatchingUI::CannotCreatePatchingUI();
    EXPECT_STREQ(asStandard.what(), "Could not create the User Interface for the patcher");
    // Outlasts the factory's 200 ms sleep, so the abandoned thread can finish before the next test
    // starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(PatchingWindow, NewsIsFetchedAndShown)
{
    // Declared before the windows, so it is destroyed after them and answers for as long as a
    // transfer can run.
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
    {
        // RTF styles reach the window as runs and as the toolkit's markup.
        WindowsPatchingUI window(Headless());
        window.ShowNews(http.Url("/news.rtf"), "");
        ASSERT_TRUE(WaitFor([&] { return window.Snapshot().newsShown; }));
        EXPECT_EQ(window.Snapshot().newsMarkup, L"<b>{Bold}\ncaf\u00e9 \u20ac end");
        // One run for the bold word and one for all the rest, since the newline and the text after
        // it share the plain style.
        EXPECT_EQ(window.Snapshot().newsRuns.size(), 2u);
    }
    // One body is a byte over MaximumNewsBytes, the other path has no route and gets a 404;
    // neither may be shown. Absence cannot be polled for, so the loop waits 300 ms and looks once.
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
        // The server announces 10000 bytes, sends 10 and then holds the connection open, so a
        // destructor that waited for the whole body would not return.
        slow.stallAfter = 10;
        http.Route("/slow.txt", slow);
        WindowsPatchingUI window(Headless());
        window.ShowNews(http.Url("/slow.txt"), "");
        // Lets the request get under way before the end of the scope destroys the window.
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
    // 200000 groups that never close: a reader that called itself for each brace could run out of
    // stack here, yet the letter at the bottom must still come out.
    std::string deep(200000, '{');
    deep += "z";
    EXPECT_EQ(Patching::RtfToText(deep), L"z");
}

TEST(PatchingWindowPictures, BuiltInPicturesDecodeAndCellsDivideThem)
{
    const auto background = Patching::DecodePng(Patching::PatcherBackgroundPicture());
    const auto button = Patching::DecodePng(Patching::PatcherButtonPicture());
    ASSERT_TRUE(background && button);
    EXPECT_EQ(background->height % 2, 0u);
    // One element per pixel, with no padding at the ends of rows.
    EXPECT_EQ(background->pixels.size(), std::size_t(background->width) * background->height);
    // Three cells of 95/128 x 35/128, stacked from the top, in the picture's own units.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, int, Platform::Rect>> cells = {
        {128, 128, 0, {0, 0, 95, 35}}, {128, 128, 2, {0, 70, 95, 105}}, {100, 50, 1, {0, 13, 74, 26}}};
    for (const auto& [width, height, cell, rect] : cells)
    {
        const Platform::Rect got = WindowsPatchingUI::LaunchCell(width, height, cell);
        EXPECT_EQ(std::tie(got.left, got.top, got.right, got.bottom), std::tie(rect.left, rect.top, rect.right, rect.bottom)) << width << "x" << height;
    }
    // Bytes that are not a whole PNG file give no picture.
    const auto bytes = Patching::PatcherButtonPicture();
    // The first half of a real file: the signature is right but the data ends early, unlike the
    // junk below, which fails in the signature.
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    EXPECT_FALSE(Patching::DecodePng(cut));
    EXPECT_FALSE(Patching::DecodePng({}));
    const std::vector<std::uint8_t> junk(64, 0x89);
    EXPECT_FALSE(Patching::DecodePng(junk));
}

namespace
{
    // With the defaults a run has the box's own style; an empty colour means none was chosen,
    // which differs from choosing black.
    Patching::NewsRun Styled(std::wstring text, bool bold = false, bool italic = false, bool underline = false,
                          std::optional<std::uint32_t> colour = std::nullopt)
    {
        Patching::NewsRun run;
        run.text = std::move(text);
        run.bold = bold;
        run.italic = italic;
        run.underline = underline;
        run.colour = colour;
        return run;
    }
}

TEST(RtfReader, StylesAndColoursBecomeRuns)
{
    using Runs = std::vector<Patching::NewsRun>;
    const std::vector<std::pair<std::string, Runs>> cases = {
        {"{\\rtf1 a\\b b\\b0 c}", {Styled(L"a"), Styled(L"b", true), Styled(L"c")}},
        {"{\\rtf1 {\\i x}y}", {Styled(L"x", false, true), Styled(L"y")}},
        {"\\ul u\\ulnone n\\ul0 m", {Styled(L"u", false, false, true), Styled(L"nm")}},
        {"\\b\\i\\ul all\\plain none", {Styled(L"all", true, true, true), Styled(L"none")}},
        {"{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}\\cf1 r\\cf2 b\\cf0 d\\cf9 o",
         {Styled(L"r", false, false, false, 0xFFFF0000u), Styled(L"b", false, false, false, 0xFF0080FFu), Styled(L"do")}},
        // Colour components past a byte are clamped; a group's style ends with it.
        {"{\\colortbl;\\red99999\\green-5\\blue7;}{\\cf1\\b x}y", {Styled(L"x", true, false, false, 0xFFFF0007u), Styled(L"y")}},
        {"a\\par b\\line c\\tab d", {Styled(L"a\nb\nc\td")}},
        {"\\uc2\\u233 xyz \\uc0\\u-10179\\u-8704 ", {Styled(L"\u00e9z \U0001F600")}},
    };
    for (const auto& [rtf, runs] : cases)
        EXPECT_EQ(Patching::ReadRtf(rtf), runs) << rtf;
}

TEST(RtfReader, MarkupOfTheToolkit)
{
    // Braces delimit styles in the markup, so those in the text turn into their full-width forms.
    // A run with several styles nests them: colour outside, then italic, then underline.
    const std::vector<Patching::NewsRun> runs = {Styled(L"Patch {1}\n"), Styled(L"bold", true), Styled(L"red", false, true, true, 0xFFFF0000u)};
    EXPECT_EQ(Patching::NewsMarkup(runs), L"Patch \uFF5B1\uFF5D\n<b>{bold}<colour:argb(255,255,0,0)>{<i>{<u>{red}}}");
    EXPECT_EQ(Patching::NewsMarkup({}), L"");
    // A plain body is one run in the box's own style.
    EXPECT_EQ(Patching::NewsRuns(L"http://h/n.txt", "x\\b y"), std::vector<Patching::NewsRun>{Styled(L"x\\b y")});
    // An empty body gives no runs at all, not one run with empty text.
    EXPECT_TRUE(Patching::NewsRuns(L"http://h/n.txt", "").empty());
}

TEST(RtfReader, HostileDocumentsStayBounded)
{
    // Deep groups: the style of the deepest kept group holds until the kept groups close.
    std::string deep = "\\b" + std::string(100000, '{') + "\\i x" + std::string(100000, '}') + "y";
    // Bold is set before the first brace and italic inside the innermost group, so x carries both,
    // and after the closes y is back to bold alone.
    EXPECT_EQ(Patching::ReadRtf(deep), (std::vector<Patching::NewsRun>{Styled(L"x", true, true), Styled(L"y", true)}));
    // Huge numbers saturate; a control word longer than the bound is no known word.
    EXPECT_EQ(Patching::RtfToText("\\u99999999999999999999? \\cf99999999999999999999 a"), L"\uFFFD a");
    // The word is 102 letters long. It has to be consumed whole, with the space that ends it;
    // stopping at the bound would leak its tail into the text or find a \par in it.
    EXPECT_EQ(Patching::RtfToText("\\" + std::string(100, 'p') + "ar x"), L"x");
    // Truncated control words and escapes end the text without reading past it.
    for (const std::string cut : {"a\\", "a\\'", "a\\'4", "a\\u", "a\\u-", "a\\b", "a{\\colortbl\\red"})
        EXPECT_EQ(Patching::RtfToText(cut), L"a") << cut;
    // A colour table of a million entries keeps a bounded one.
    std::string colours = "{\\colortbl";
    // Every entry is a visible red, so a reference that found one would give the run a colour.
    for (int n = 0; n < 100000; ++n)
        colours += "\\red1;";
    // Entry 5000 was written but lies past what the reader keeps, so it counts as unlisted and z
    // has no colour.
    colours += "}\\cf5000 z";
    EXPECT_EQ(Patching::ReadRtf(colours), std::vector<Patching::NewsRun>{Styled(L"z")});
    // A lone high surrogate is replaced, not joined with a later character.
    EXPECT_EQ(Patching::RtfToText("\\u55296?a"), L"\uFFFDa");
}

// The window's pixels, drawn on llvmpipe through the GL device and compared with golden images
// (tests/patching_window/golden/<case>.png); a difference writes <case>-Actual.png beside them.
namespace
{
    // Gives null when no context can be made, which lets the caller skip instead of fail. The back
    // buffer has the patcher window's size, so the picture compared is the whole window.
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

    // The time is passed in, not read from a clock, so the moving marquee is drawn at the same
    // place on every run. A failed ASSERT leaves only this helper; the test goes on with its next
    // picture.
    void ExpectLooksLikeGolden(const std::string& name, Platform::GraphicsDevice& device, WindowsPatchingUI::Fonts& fonts,
                               WindowsPatchingUI::Pictures& pictures, const WindowsPatchingUI::State& state, double time)
    {
        ASSERT_GE(device.BeginScene(), 0);
        WindowsPatchingUI::Draw(device, state, time, &fonts, &pictures);
        Platform::Image actual;
        ASSERT_GE(device.ReadBackBuffer(actual), 0);
        device.EndScene();
        GoldenImage::Expect(name, actual);
    }
}

TEST(PatchingWindowPixels, EachStateAsDrawn)
{
    auto device = GlDevice();
    if (!device)
        GTEST_SKIP() << "no headless OpenGL (EGL on Mesa's llvmpipe) on this machine";
    // Made from the device and declared after it, so the fonts are destroyed before the device is.
    WindowsPatchingUI::Fonts fonts(*device);
    ASSERT_TRUE(fonts.news && fonts.status);
    WindowsPatchingUI::Pictures pictures;
    ASSERT_TRUE(pictures.Background() && pictures.Button());
    // A fresh state is the connecting screen. The steps below change this one object, so each
    // picture inherits what the earlier ones set.
    WindowsPatchingUI::State state;
    {
        // Pictures that did not decode: the button face and plain Launch faces stand in.
        WindowsPatchingUI::Pictures none(std::nullopt, std::nullopt);
        ExpectLooksLikeGolden("pictures-missing", *device, fonts, none, state, 0.5);
    }
    ExpectLooksLikeGolden("connecting-marquee", *device, fonts, pictures, state, 0.5);
    // Without the marquee the bar shows position out of rangeMaximum, and the time no longer
    // matters, hence 0 from here on.
    state.marquee = false;
    state.rangeMaximum = 100;
    state.position = 0;
    state.status = L"Allocating Space...";
    ExpectLooksLikeGolden("allocating", *device, fonts, pictures, state, 0);
    // Draw only shows what the state holds, so bar and text are set separately: 42 beside a text
    // of 42.17%.
    state.position = 42;
    state.status = WindowsPatchingUI::FormatProgress(4217, 1024.0f, 10000);
    ExpectLooksLikeGolden("progress", *device, fonts, pictures, state, 0);
    state.position = 100;
    state.launchEnabled = true;
    state.status = L"Done";
    ExpectLooksLikeGolden("done-launch-enabled", *device, fonts, pictures, state, 0);
    state.launchHovered = true;
    ExpectLooksLikeGolden("launch-hovered", *device, fonts, pictures, state, 0);
    // Hover stays set, as it does when a real pointer presses the button.
    state.launchPushed = true;
    ExpectLooksLikeGolden("launch-pushed", *device, fonts, pictures, state, 0);
    // Puts Launch back at rest, so the news picture differs from the done picture by the news
    // alone.
    state.launchHovered = false;
    state.launchPushed = false;
    state.newsShown = true;
    // Covers bold, italic, underline, a colour and a line that has to wrap, all in one picture.
    state.newsRuns = Patching::ReadRtf(
        "{\\rtf1{\\colortbl;\\red230\\green80\\blue60;}\\b Patch notes\\b0\\par "
        "The caves are {\\i deeper} now, and the lanterns last {\\ul longer} than they used to. "
        "{\\cf1 This line is long enough to be wrapped at the news box's right edge.}}");
    ExpectLooksLikeGolden("news-shown", *device, fonts, pictures, state, 0);
}

namespace
{
    // Global because the presenter is installed as a plain function, which cannot capture a test's
    // local.
    std::vector<std::string> g_boxes;
    void CaptureBox(const std::string& title, const std::string& text) { g_boxes.push_back(title + ": " + text); }
}

TEST(PatchingWindow, ErrorsShowInABoxTitledConnectionFailure)
{
    // Drops what an earlier run in the same process may have left, as when tests are repeated.
    g_boxes.clear();
    Platform::SetMessageBoxPresenter(&CaptureBox);
    {
        // The window is gone before the presenter is removed, so a box shown as late as its
        // destruction is still captured.
        WindowsPatchingUI window(Headless());
        window.ShowError(L"Unable to connect to patching server");
    }
    Platform::SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Connection Failure: Unable to connect to patching server"});
}
