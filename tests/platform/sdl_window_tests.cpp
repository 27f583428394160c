#include "platform/device/gl/gl_device.h"
#include "platform/window/clipboard.h"
#include "platform/window/sdl/sdl_window.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include <sys/wait.h>

using namespace Platform;

namespace
{
    bool HasProgram(const char* name)
    {
        const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    std::string SelfPath()
    {
        char path[4096];
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
        return length > 0 ? std::string(path, std::size_t(length)) : std::string();
    }

    // Runs one test of this program again in a child under a virtual X server (display number
    // base + a share of the process id, so that parallel runs do not meet).
    void RunUnderXvfb(const std::string& test, int base)
    {
        // The display's system libraries keep allocations until exit that the leak checker cannot
        // attribute (no frame pointers there), so leak checking is off in this child only.
        const std::string command = "KESTRUNE_UNDER_XVFB=1 ASAN_OPTIONS=detect_leaks=0 timeout 60 xvfb-run -a -n " +
                                    std::to_string(base + ::getpid() % 800) + " '" + SelfPath() + "' --gtest_filter=" + test;
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the check under xvfb-run failed; see its output above";
    }
}

TEST(SdlKeys, PlatformKeysMapToVirtualKeyCodes)
{
    const std::pair<SDL_Keycode, std::uint32_t> cases[] = {
        {SDLK_a, 'A'},           {SDLK_z, 'Z'},        {SDLK_0, '0'},           {SDLK_9, '9'},
        {SDLK_F1, 0x70},         {SDLK_F12, 0x7B},     {SDLK_RETURN, 0x0D},     {SDLK_ESCAPE, 0x1B},
        {SDLK_LALT, 0x12},       {SDLK_RSHIFT, 0x10},  {SDLK_LCTRL, 0x11},      {SDLK_LEFT, 0x25},
        {SDLK_DOWN, 0x28},       {SDLK_KP_0, 0x60},    {SDLK_KP_9, 0x69},       {SDLK_PRINTSCREEN, 0x2C},
        {SDLK_BACKQUOTE, 0xC0},  {SDLK_SPACE, 0x20},   {SDLK_UNKNOWN, 0},
    };
    for (const auto& [sdl, expected] : cases)
        EXPECT_EQ(VirtualKeyFromSdl(sdl), expected) << SDL_GetKeyName(sdl);
}

// The desktop window on a virtual X server: it opens, runs frames, its cleared back buffer reads
// back as the clear colour and a close ends the loop with code 0. The check itself runs in a child
// started under xvfb-run.
TEST(SdlWindow, OpensRunsFramesAndClosesOnAVirtualDisplay)
{
    if (std::getenv("KESTRUNE_UNDER_XVFB") == nullptr)
    {
        if (!HasProgram("xvfb-run"))
            GTEST_SKIP() << "xvfb-run is not installed (package xvfb); the SDL window cannot be opened without a display";
        RunUnderXvfb("SdlWindow.OpensRunsFramesAndClosesOnAVirtualDisplay", 100);
        return;
    }

    SdlWindow window;
    int frames = 0;
    Image captured;
    std::vector<std::string> events;
    FrameCallbacks callbacks;
    callbacks.deviceCreated = [&](GraphicsDevice&, const SurfaceDescription&) { events.push_back("created"); return kOk; };
    callbacks.deviceReset = [&](GraphicsDevice&, const SurfaceDescription&) { events.push_back("reset"); return kOk; };
    callbacks.deviceLost = [&] { events.push_back("lost"); };
    callbacks.deviceDestroyed = [&] { events.push_back("destroyed"); };
    callbacks.frameMove = [&](double, float) { ++frames; };
    bool drawnWithGl = false;
    callbacks.frameRender = [&](GraphicsDevice& device, double, float) {
        drawnWithGl = dynamic_cast<GlDevice*>(&device) != nullptr;
        ASSERT_EQ(device.Clear(kClearTarget | kClearZBuffer | kClearStencil, 0xFF3366CC, 1.0f, 0), kOk);
        ASSERT_EQ(device.BeginScene(), kOk);
        // A white square in the top left corner.
        struct Vertex
        {
            float x, y, z, rhw;
            std::uint32_t colour;
        };
        const Vertex square[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu}, {16, 0, 0.5f, 1, 0xFFFFFFFFu}, {0, 16, 0.5f, 1, 0xFFFFFFFFu}, {16, 16, 0.5f, 1, 0xFFFFFFFFu}};
        ASSERT_EQ(device.SetFVF(kFvfXyzRhw | kFvfDiffuse), kOk);
        ASSERT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, square, sizeof(Vertex)), kOk);
        ASSERT_EQ(device.EndScene(), kOk);
        if (frames == 3)
        {
            ASSERT_EQ(device.ReadBackBuffer(captured), kOk);
        }
    };
    window.SetCallbacks(callbacks);
    ASSERT_TRUE(window.Create(L"Kestrune", 320, 240)) << SDL_GetError();
    ASSERT_EQ(window.CreateDevice({320, 240, PixelFormat::X8R8G8B8, true}), kOk) << SDL_GetError();

    // Platform input arrives as the client's messages, and real key presses set the key state.
    std::vector<std::tuple<std::uint32_t, WParam, LParam>> input;
    FrameCallbacks recording = callbacks;
    recording.messageProc = [&](WindowHandle, std::uint32_t message, WParam wParam, LParam lParam, bool&) -> LParam {
        if (message >= Message::kKeyDown && message <= Message::kMouseWheel)
            input.emplace_back(message, wParam, lParam);
        return 0;
    };
    window.SetCallbacks(recording);
    auto pushKey = [](Uint32 type, SDL_Keycode key, Uint16 modifiers) {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = key;
        event.key.keysym.mod = modifiers;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&event);
    };
    pushKey(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT);
    pushKey(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT);
    pushKey(SDL_KEYUP, SDLK_a, KMOD_LSHIFT);
    pushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.clicks = 1;
    click.button.x = 100;
    click.button.y = 200;
    SDL_PushEvent(&click);
    // The wheel's point arrives in client coordinates like the click's, wherever the window is.
    const WindowRect outer = window.GetWindowRect();
    window.SetWindowPos(70, 90, outer.width, outer.height, 0);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    wheel.wheel.mouseX = 30;
    wheel.wheel.mouseY = 40;
    SDL_PushEvent(&wheel);
    ASSERT_TRUE(window.PumpMessages());
    EXPECT_TRUE(GetKeyboardState().IsPressed(Key::kShift));
    EXPECT_TRUE(GetKeyboardState().IsPressed(Key::kLeftShift));
    EXPECT_FALSE(GetKeyboardState().IsPressed('A'));
    std::vector<std::pair<std::uint32_t, WParam>> kinds;
    for (const auto& [message, wParam, lParam] : input)
        if (message != Message::kMouseMove && message != Message::kChar && message != Message::kMouseWheel)
            kinds.emplace_back(message, wParam);
    const std::vector<std::pair<std::uint32_t, WParam>> expected = {
        {Message::kKeyDown, Key::kShift}, {Message::kKeyDown, 'A'}, {Message::kKeyUp, 'A'},
        {Message::kSysKeyDown, Key::kReturn}, {Message::kLeftButtonDown, 0}};
    ASSERT_EQ(kinds.size(), expected.size());
    for (std::size_t i = 0; i + 1 < expected.size(); ++i)
        EXPECT_EQ(kinds[i], expected[i]) << i;
    EXPECT_EQ(kinds.back().first, Message::kLeftButtonDown);
    for (const auto& [message, wParam, lParam] : input)
    {
        if (message == Message::kLeftButtonDown)
        {
            EXPECT_EQ(lParam, LParam(200 * 65536 + 100));
        }
    }
    const auto wheelMessage = std::find_if(input.begin(), input.end(), [](const auto& m) { return std::get<0>(m) == Message::kMouseWheel; });
    ASSERT_NE(wheelMessage, input.end());
    EXPECT_EQ(std::get<1>(*wheelMessage) >> 16, WParam(120));
    EXPECT_EQ(std::get<2>(*wheelMessage), LParam(40 * 65536 + 30));

    // Keys pressed and let go within one pass: each message is handled with the keys as they were
    // at it, not as the pass left them. Shift+I typed in a slow frame opened nothing when the
    // state was set as the events were read (Shift was already up when the I was handled).
    std::vector<std::pair<WParam, bool>> shiftAtKey;
    recording.messageProc = [&](WindowHandle, std::uint32_t message, WParam wParam, LParam, bool&) -> LParam {
        if (message == Message::kKeyDown || message == Message::kKeyUp)
            shiftAtKey.emplace_back(wParam, GetKeyboardState().IsPressed(Key::kShift));
        return 0;
    };
    window.SetCallbacks(recording);
    pushKey(SDL_KEYDOWN, SDLK_i, KMOD_LSHIFT);
    pushKey(SDL_KEYUP, SDLK_i, KMOD_LSHIFT);
    pushKey(SDL_KEYUP, SDLK_LSHIFT, KMOD_NONE);
    pushKey(SDL_KEYDOWN, SDLK_i, KMOD_NONE);
    ASSERT_TRUE(window.PumpMessages());
    EXPECT_EQ(shiftAtKey, (std::vector<std::pair<WParam, bool>>{{'I', true}, {'I', true}, {Key::kShift, false}, {'I', false}}));
    EXPECT_FALSE(GetKeyboardState().IsPressed(Key::kShift));
    EXPECT_TRUE(GetKeyboardState().IsPressed('I'));
    pushKey(SDL_KEYUP, SDLK_i, KMOD_NONE);
    ASSERT_TRUE(window.PumpMessages());
    EXPECT_FALSE(GetKeyboardState().IsPressed('I'));

    // The cursor state follows the pointer over the window in client coordinates, as the in-game
    // world's hover reads it each frame: each move of the pointer by the X server's test input (as
    // a desktop pointer moves it), not only the first.
    if (HasProgram("xdotool"))
    {
        SDL_Window* sdlWindow = SDL_GL_GetCurrentWindow();
        ASSERT_NE(sdlWindow, nullptr);
        int originX = 0, originY = 0;
        SDL_GetWindowPosition(sdlWindow, &originX, &originY);
        for (const auto& [x, y] : {std::pair{123, 45}, std::pair{201, 160}, std::pair{17, 200}})
        {
            const std::string move = "xdotool mousemove " + std::to_string(originX + x) + " " + std::to_string(originY + y);
            ASSERT_EQ(std::system(move.c_str()), 0);
            std::int32_t cx = -1, cy = -1;
            for (int pass = 0; pass < 400 && !(cx == x && cy == y); ++pass)
            {
                SDL_Delay(5);
                ASSERT_TRUE(window.PumpMessages());
                GetCursorState().Get(cx, cy);
            }
            EXPECT_EQ(cx, x);
            EXPECT_EQ(cy, y);
        }
    }
    window.SetCallbacks(callbacks);

    window.SetCloseAfterLoopPasses(10);
    EXPECT_EQ(window.MainLoop(), 0);
    EXPECT_GE(frames, 3);
    window.Cleanup3DEnvironment();
    EXPECT_EQ(events, (std::vector<std::string>{"created", "reset", "lost", "destroyed"}));

    EXPECT_TRUE(drawnWithGl) << "the window draws through its GL context";
    ASSERT_EQ(captured.width, 320u);
    ASSERT_EQ(captured.height, 240u);
    EXPECT_EQ(captured.At(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(captured.At(15, 15), 0xFFFFFFFFu);
    EXPECT_EQ(captured.At(16, 0), 0xFF3366CCu);
    EXPECT_EQ(captured.At(319, 239), 0xFF3366CCu);
    TestFolder folder;
    const std::string path = (folder.Path() / "screenshot-0000.png").string();
    ASSERT_TRUE(SavePng(path, captured));
    Image loaded;
    ASSERT_TRUE(LoadPng(path, loaded));
    EXPECT_EQ(loaded.pixels, captured.pixels);
}

// The desktop window's clipboard replaces the process-local one while the window exists and takes
// text outside the basic plane; Control with a letter types the letter's control code.
TEST(SdlWindow, ClipboardAndControlLettersOnAVirtualDisplay)
{
    if (std::getenv("KESTRUNE_UNDER_XVFB") == nullptr)
    {
        if (!HasProgram("xvfb-run"))
            GTEST_SKIP() << "xvfb-run is not installed (package xvfb); the SDL window cannot be opened without a display";
        RunUnderXvfb("SdlWindow.ClipboardAndControlLettersOnAVirtualDisplay", 900);
        return;
    }
    ASSERT_EQ(&GetClipboard(), &GetLocalClipboard());
    GetLocalClipboard().SetText(u"local");
    {
        SdlWindow window;
        ASSERT_TRUE(window.Create(L"Kestrune", 320, 240)) << SDL_GetError();
        Clipboard& desktop = GetClipboard();
        EXPECT_NE(&desktop, &GetLocalClipboard());
        const std::u16string text = u"caf\u00E9 \U0001F600 end";
        ASSERT_TRUE(desktop.SetText(text));
        EXPECT_EQ(desktop.GetText(), text);
        char* raw = SDL_GetClipboardText();
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(std::string(raw), "caf\xC3\xA9 \xF0\x9F\x98\x80 end") << "UTF-8 on the desktop";
        SDL_free(raw);

        std::vector<std::pair<std::uint32_t, WParam>> input;
        FrameCallbacks callbacks;
        callbacks.messageProc = [&](WindowHandle, std::uint32_t message, WParam wParam, LParam, bool&) -> LParam {
            if (message == Message::kKeyDown || message == Message::kChar)
                input.emplace_back(message, wParam);
            return 0;
        };
        window.SetCallbacks(callbacks);
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = SDLK_v;
        event.key.keysym.mod = KMOD_LCTRL;
        SDL_PushEvent(&event);
        event.key.keysym.sym = SDLK_v;
        event.key.keysym.mod = KMOD_NONE;
        SDL_PushEvent(&event);
        ASSERT_TRUE(window.PumpMessages());
        const std::vector<std::pair<std::uint32_t, WParam>> expected = {{Message::kKeyDown, 'V'}, {Message::kChar, 22}, {Message::kKeyDown, 'V'}};
        EXPECT_EQ(input, expected) << "Control+V types 22; V alone types nothing without text input";
    }
    EXPECT_EQ(&GetClipboard(), &GetLocalClipboard()) << "the window's clipboard goes with it";
    EXPECT_EQ(GetLocalClipboard().GetText(), u"local");
}
