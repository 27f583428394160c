/*
 * Implements the window on SDL: it turns SDL events into Windows-style messages, supplies the
 * device that draws and paces the frame loop. PollEvents drains SDL's queue through Translate,
 * which posts messages, while a size change is first sent as a proposal that handlers may alter.
 * Drawing prefers an OpenGL 3.3 context and falls back to pixels kept in memory and shown by an
 * SDL renderer. Create has to succeed first, since the methods that act on the window do nothing
 * without one. CreateWindowBackend chooses between this window and the headless one from the
 * environment.
 */
#include "platform/window/sdl/sdl_window.h"

#include "platform/device/gl/gl_device.h"
#include "platform/device/null_device.h"
#include "platform/window/clipboard.h"
#include "platform/window/headless_window.h"
#include "platform/window/sdl/window_backend.h"

#include "utility/string_conversion.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <time.h>

namespace Platform
{
    namespace
    {
        std::string ToUtf8(const std::wstring& text)
        {
            // Each wchar_t is taken as a whole code point, so no surrogate pairs are joined here.
            // Values from 0x110000 up match no branch and are left out of the result.
            std::string out;
            for (wchar_t c : text)
            {
                const auto code = static_cast<std::uint32_t>(c);
                if (code < 0x80)
                    out += char(code);
                else if (code < 0x800)
                {
                    // Two bytes carry 5 and 6 bits: U+00E9 becomes C3 A9.
                    out += char(0xC0 | (code >> 6));
                    out += char(0x80 | (code & 0x3F));
                }
                else if (code < 0x10000)
                {
                    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
                    out += char(0xE0 | (code >> 12));
                    out += char(0x80 | ((code >> 6) & 0x3F));
                    out += char(0x80 | (code & 0x3F));
                }
                else if (code < 0x110000)
                {
                    // Four bytes carry 3, 6, 6 and 6 bits: U+1F600 becomes F0 9F 98 80.
                    out += char(0xF0 | (code >> 18));
                    out += char(0x80 | ((code >> 12) & 0x3F));
                    out += char(0x80 | ((code >> 6) & 0x3F));
                    out += char(0x80 | (code & 0x3F));
                }
            }
            return out;
        }

        // The desktop's clipboard: SDL keeps it as UTF-8, the edit boxes hand it UTF-16 units.
        class SdlClipboard final : public Clipboard
        {
        public:
            bool SetText(std::u16string_view text) override
            {
                // SDL takes its own copy of the text, so the temporary string only has to last for
                // the call. SDL reports success as 0.
                return SDL_SetClipboardText(Utility::ToNarrowString(Utility::FromUtf16(text)).c_str()) == 0;
            }
            std::optional<std::u16string> GetText() override
            {
                // Asked first because SDL_GetClipboardText answers a failure with an empty string,
                // which could not be told from real text.
                if (SDL_HasClipboardText() != SDL_TRUE)
                    return std::nullopt;
                char* text = SDL_GetClipboardText();
                if (text == nullptr)
                    return std::nullopt;
                // Text from other programs is taken as it comes: bad UTF-8 becomes replacement characters.
                std::u16string units = Utility::ToUtf16(Utility::ToWideStringReplacingInvalid(text));
                // SDL allocated the string and leaves it to the caller to free with SDL_free. The
                // conversion above has already copied what is needed.
                SDL_free(text);
                return units;
            }
        };


        // Whether the current GL context draws with the processor (Mesa's llvmpipe or softpipe, or
        // another software renderer).
        bool IsSoftwareRasterizer()
        {
            using GetString = const unsigned char* (*)(unsigned int);
            constexpr unsigned int kGlRenderer = 0x1F01;
            // Looked up through SDL, so this code needs no OpenGL header. The answer describes the
            // context that is current on this thread, so one has to be current before the call.
            const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
            const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
            // A renderer that cannot be named counts as hardware, which leaves the lower software
            // pace off.
            if (name == nullptr)
                return false;
            const std::string renderer(reinterpret_cast<const char*>(name));
            for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer"})
                if (renderer.find(software) != std::string::npos)
                    return true;
            return false;
        }

        // KESTRUNE_DEVICE=null keeps drawing off the GPU: the device keeps its pixels in memory.
        bool UseNullDevice()
        {
            // Only the exact text "null" counts; an unset variable or another value leaves OpenGL
            // in use.
            const char* choice = std::getenv("KESTRUNE_DEVICE");
            return choice != nullptr && std::string(choice) == "null";
        }

        // Owns the GL context but only borrows the window, so it has to be destroyed before the
        // window is. SdlWindow's destructor keeps that order by cleaning up the 3D environment
        // first.
        class SdlGlContext final : public GlContext
        {
        public:
            SdlGlContext(SDL_Window* window, SDL_GLContext context, bool vsync) : m_window(window), m_context(context)
            {
                // The swap interval belongs to the current context, so the context is made current
                // before the interval is set.
                SDL_GL_MakeCurrent(m_window, m_context);
                SDL_GL_SetSwapInterval(vsync ? 1 : 0);
            }
            ~SdlGlContext() override { SDL_GL_DeleteContext(m_context); }
            void MakeCurrent() override { SDL_GL_MakeCurrent(m_window, m_context); }
            bool HasWindow() const override { return true; }
            void SwapBuffers() override { SDL_GL_SwapWindow(m_window); }

        private:
            SDL_Window* m_window;
            SDL_GLContext m_context;
        };

        // The headless window draws real pixels through EGL when the platform has it, and keeps
        // them in memory otherwise.
        std::unique_ptr<GraphicsDevice> NewHeadlessGlDevice(const PresentParameters& parameters)
        {
            // Both steps below take this string, and the message quotes it when either of them
            // gives no result.
            std::string error;
            if (auto context = CreateHeadlessGlContext(error))
                if (auto device = GlDevice::Create(std::move(context), parameters, error))
                    return device;
            WriteMessageBoxToStandardError("Kestrune", "Headless drawing without OpenGL (" + error + "); frames are kept in memory only");
            return std::make_unique<NullDevice>(parameters);
        }

        // Used when the window has no GL context: the device keeps its pixels in memory (the
        // null device's) and presenting uploads the back buffer to the window.
        class SdlDevice final : public NullDevice
        {
        public:
            // Takes over the renderer and destroys it in the destructor; the caller must not free
            // it once the device exists.
            SdlDevice(SDL_Renderer* renderer, const PresentParameters& parameters) : NullDevice(parameters), m_renderer(renderer) {}
            ~SdlDevice() override
            {
                // The texture goes first because destroying a renderer also frees its textures,
                // and the pointer would then be stale.
                if (m_texture)
                    SDL_DestroyTexture(m_texture);
                SDL_DestroyRenderer(m_renderer);
            }

        protected:
            HResult BackendPresent() override
            {
                // The back buffer is read into a picture in memory on each present, then uploaded
                // and drawn over the whole window. A failed read or upload returns kFail before
                // anything is shown.
                Image image;
                if (BackendReadSurface(*GetBackBuffer(), image) < 0)
                    return kFail;
                // The texture is kept from frame to frame and made anew only when the back
                // buffer's size changes. If creation failed, the null pointer makes the next
                // present try again.
                if (!m_texture || m_width != image.width || m_height != image.height)
                {
                    if (m_texture)
                        SDL_DestroyTexture(m_texture);
                    m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, int(image.width),
                                                  int(image.height));
                    m_width = image.width;
                    m_height = image.height;
                }
                // The row length is in bytes, four to a pixel: a picture 1280 wide has rows of
                // 5120.
                if (!m_texture || SDL_UpdateTexture(m_texture, nullptr, image.pixels.data(), int(image.width * 4)) != 0)
                    return kFail;
                // Null rectangles stretch the whole texture over the whole target, so the back
                // buffer and the window may differ in size.
                SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
                SDL_RenderPresent(m_renderer);
                return kOk;
            }

        private:
            SDL_Renderer* m_renderer;
            SDL_Texture* m_texture = nullptr;
            std::uint32_t m_width = 0;
            std::uint32_t m_height = 0;
        };
    }

    namespace
    {
        // The keys after a real key press, which key-state queries read from its message on; the
        // left and right variants of the modifier keys are kept as well as the shared code.
        KeyboardState::Keys KeysAfter(KeyboardState::Keys keys, SDL_Keycode sdlKey, std::uint32_t key, bool down)
        {
            // The high bit marks a pressed key, as in the Windows keyboard state array.
            const std::uint8_t value = down ? 0x80 : 0x00;
            // The mask keeps the index within 0 to 255. For a modifier this value is provisional:
            // the switch below works out the shared code again from both sides.
            keys[key & 0xFF] = value;
            // The shared code of a modifier stays pressed while either side is.
            auto sides = [&](std::uint32_t shared, std::uint32_t left, std::uint32_t right, bool isLeft) {
                keys[isLeft ? left : right] = value;
                // With both Shift keys down, releasing the left one clears its own entry, but the
                // right one's 0x80 keeps the shared code pressed.
                keys[shared] = std::uint8_t((keys[left] | keys[right]) & 0x80);
            };
            // The SDL key is needed here because VirtualKeyFromSdl gives both sides of a modifier
            // the same code.
            switch (sdlKey)
            {
            case SDLK_LSHIFT: case SDLK_RSHIFT: sides(Key::kShift, Key::kLeftShift, Key::kRightShift, sdlKey == SDLK_LSHIFT); break;
            case SDLK_LCTRL: case SDLK_RCTRL: sides(Key::kControl, Key::kLeftControl, Key::kRightControl, sdlKey == SDLK_LCTRL); break;
            case SDLK_LALT: case SDLK_RALT: sides(Key::kMenu, Key::kLeftMenu, Key::kRightMenu, sdlKey == SDLK_LALT); break;
            default: break;
            }
            return keys;
        }
    }

    // Maps an SDL key code to a Windows virtual key, first by ranges that run in step on both
    // sides, then one by one. A result of 0 means there is no counterpart, and Translate then
    // posts no key message. SDL's codes follow the keyboard layout, so a key is chosen by what it
    // types and not by its place.
    std::uint32_t VirtualKeyFromSdl(std::int32_t key)
    {
        // SDL names letters by their lower-case character while virtual keys use the capital:
        // SDLK_c becomes 'C'.
        if (key >= SDLK_a && key <= SDLK_z)
            return std::uint32_t('A' + (key - SDLK_a));
        if (key >= SDLK_0 && key <= SDLK_9)
            return std::uint32_t('0' + (key - SDLK_0));
        if (key >= SDLK_F1 && key <= SDLK_F12)
            return Key::kF1 + std::uint32_t(key - SDLK_F1);
        // SDL numbers the keypad from 1 to 9 with 0 after them, so 0 is left to the switch. Keypad
        // 3 gives kNumpad0 + 3.
        if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
            return Key::kNumpad0 + 1 + std::uint32_t(key - SDLK_KP_1);
        switch (key)
        {
        case SDLK_BACKSPACE: return Key::kBack;
        case SDLK_TAB: return Key::kTab;
        case SDLK_RETURN: case SDLK_KP_ENTER: return Key::kReturn;
        case SDLK_ESCAPE: return Key::kEscape;
        case SDLK_SPACE: return Key::kSpace;
        case SDLK_PAGEUP: return Key::kPrior;
        case SDLK_PAGEDOWN: return Key::kNext;
        case SDLK_END: return Key::kEnd;
        case SDLK_HOME: return Key::kHome;
        case SDLK_LEFT: return Key::kLeft;
        case SDLK_UP: return Key::kUp;
        case SDLK_RIGHT: return Key::kRight;
        case SDLK_DOWN: return Key::kDown;
        case SDLK_PRINTSCREEN: return Key::kSnapshot;
        case SDLK_INSERT: return Key::kInsert;
        case SDLK_DELETE: return Key::kDelete;
        case SDLK_PAUSE: return Key::kPause;
        case SDLK_CAPSLOCK: return Key::kCapital;
        case SDLK_NUMLOCKCLEAR: return Key::kNumLock;
        case SDLK_SCROLLLOCK: return Key::kScroll;
        // Both sides share one code in messages; KeysAfter records which side it was.
        case SDLK_LSHIFT: case SDLK_RSHIFT: return Key::kShift;
        case SDLK_LCTRL: case SDLK_RCTRL: return Key::kControl;
        case SDLK_LALT: case SDLK_RALT: return Key::kMenu;
        case SDLK_LGUI: return Key::kLeftWindows;
        case SDLK_RGUI: return Key::kRightWindows;
        case SDLK_KP_0: return Key::kNumpad0;
        case SDLK_KP_MULTIPLY: return Key::kMultiply;
        case SDLK_KP_PLUS: return Key::kAdd;
        case SDLK_KP_MINUS: return Key::kSubtract;
        case SDLK_KP_PERIOD: return Key::kDecimal;
        case SDLK_KP_DIVIDE: return Key::kDivide;
        case SDLK_SEMICOLON: return Key::kOem1;
        case SDLK_EQUALS: return Key::kOemPlus;
        case SDLK_COMMA: return Key::kOemComma;
        case SDLK_MINUS: return Key::kOemMinus;
        case SDLK_PERIOD: return Key::kOemPeriod;
        case SDLK_SLASH: return Key::kOem2;
        case SDLK_BACKQUOTE: return Key::kOem3;
        case SDLK_LEFTBRACKET: return Key::kOem4;
        case SDLK_BACKSLASH: return Key::kOem5;
        case SDLK_RIGHTBRACKET: return Key::kOem6;
        case SDLK_QUOTE: return Key::kOem7;
        default: return 0;
        }
    }

    namespace
    {
        // Atomic because Xlib calls its handler on whichever thread ran into the broken
        // connection.
        std::atomic<bool> g_displayLost{false};
        std::atomic<void (*)()> g_displayLostHandler{nullptr};

        // Xlib's handler of a broken connection. Xlib's own ends the process through exit(), whose
        // destructors would release everything against the lost display (and report each resource
        // still held in a message box of its own); this one does not return either.
        int OnDisplayConnectionLost(void*)
        {
            // The exchange lets the handler run only once. Should the handler touch the display
            // and fail again, the nested call goes straight to the exit below.
            if (!g_displayLost.exchange(true))
                if (void (*handler)() = g_displayLostHandler.load())
                    handler();
            // Ends the process without running exit handlers or static destructors, so whatever
            // must still be saved has to be saved by the installed handler.
            std::_Exit(DisplayLostExitCode);
        }

        // SDL's X backend has Xlib loaded once video has started: its handler of a broken connection
        // is replaced by ours. Other backends and an Xlib that is not loaded keep their own ways.
        void WatchDisplayConnection()
        {
            // SDL gives null while video has not started, so this has to be called after
            // SDL_InitSubSystem.
            const char* driver = SDL_GetCurrentVideoDriver();
            if (driver == nullptr || std::strcmp(driver, "x11") != 0)
                return;
            // RTLD_NOLOAD only finds a library that is already in the process. It never loads a
            // second one, on which a handler would have no effect.
            void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
            if (xlib == nullptr)
                return;
            using IOErrorHandler = int (*)(void*);
            using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
            // The handler stays in place after dlclose, which drops just the reference taken here
            // while SDL keeps its own.
            if (auto set = reinterpret_cast<SetIOErrorHandler>(::dlsym(xlib, "XSetIOErrorHandler")))
                set(OnDisplayConnectionLost);
            ::dlclose(xlib);
        }
    }

    // The handler runs on the thread that met the broken connection, just before the process ends.
    // Null means that nothing is called.
    void SetDisplayLostHandler(void (*handler)()) { g_displayLostHandler = handler; }

    bool IsDisplayLost() { return g_displayLost; }

    void ShowSdlMessageBox(const std::string& title, const std::string& text)
    {
        // A box on a display that is gone would only wait for it in a helper process.
        if (IsDisplayLost())
        {
            WriteMessageBoxToStandardError(title, text);
            return;
        }
        // Without a display SDL cannot show anything; the text still reaches standard error.
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr) != 0)
            WriteMessageBoxToStandardError(title, text);
    }

    SdlWindow::SdlWindow(InputQueue& queue) : Window(queue) {}

    SdlWindow::~SdlWindow()
    {
        // The installed pointer refers to the object that m_clipboard owns, so it is withdrawn
        // before that object is destroyed with the members. Callers then get the process-local
        // clipboard.
        if (m_clipboard)
            SetClipboard(nullptr);
        // The device draws through a context or renderer made for this window, so it has to go
        // while the window still exists.
        Cleanup3DEnvironment();
        if (m_cursor)
        {
            // The default cursor is put back first so that the one being freed is no longer in
            // use.
            SDL_SetCursor(SDL_GetDefaultCursor());
            SDL_FreeCursor(m_cursor);
        }
        if (m_window)
            SDL_DestroyWindow(m_window);
        // Undoes the SDL_InitSubSystem of Create, and comes last because the calls above still
        // need video.
        if (m_videoStarted)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    namespace
    {
        // A surface over the picture's own pixels (0xAARRGGBB words); none for an empty or
        // inconsistent picture.
        SDL_Surface* SurfaceOf(const Image& image)
        {
            // The pixel count must match the size exactly, because SDL reads width times height
            // words straight from the picture. The limit of 4096 a side also keeps the row length
            // well within an int.
            if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 ||
                image.pixels.size() != std::size_t(image.width) * image.height)
                return nullptr;
            // SDL does not copy the pixels, so the picture has to outlive the surface. The
            // const_cast is there for SDL's signature; both callers use the surface only as a
            // source.
            return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(image.pixels.data()), int(image.width), int(image.height), 32,
                                                      int(image.width * 4), SDL_PIXELFORMAT_ARGB8888);
        }
    }

    bool SdlWindow::SetIcon(const Image& image)
    {
        if (!m_window)
            return false;
        SDL_Surface* surface = SurfaceOf(image);
        if (!surface)
            return false;
        // SDL makes its own copy for the icon, so the surface can be freed at once.
        SDL_SetWindowIcon(m_window, surface);
        SDL_FreeSurface(surface);
        return true;
    }

    bool SdlWindow::SetCursorImage(const Image& image, std::int32_t hotX, std::int32_t hotY)
    {
        // The hot spot must lie inside the picture: for a width of 32, hotX may be 0 to 31.
        // Negative values are refused before the casts, which would turn them into large unsigned
        // numbers.
        if (!m_window || hotX < 0 || hotY < 0 || std::uint32_t(hotX) >= image.width || std::uint32_t(hotY) >= image.height)
            return false;
        SDL_Surface* surface = SurfaceOf(image);
        if (!surface)
            return false;
        // The colour cursor keeps no link to the surface, which is therefore freed whether or not
        // creation worked. On failure the previous cursor stays in use.
        SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hotX, hotY);
        SDL_FreeSurface(surface);
        if (!cursor)
            return false;
        // The new cursor is shown before the old one is freed, so SDL is never left showing a
        // freed cursor.
        SDL_SetCursor(cursor);
        if (m_cursor)
            SDL_FreeCursor(m_cursor);
        m_cursor = cursor;
        return true;
    }

    bool SdlWindow::Create(const std::wstring& title, std::uint32_t clientWidth, std::uint32_t clientHeight)
    {
        // The flag is kept when window creation fails, so another attempt does not start video
        // twice and the destructor still balances the one start.
        if (!m_videoStarted)
        {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
                return false;
            m_videoStarted = true;
            // Only possible now, because the video driver's name is known once video has started.
            WatchDisplayConnection();
        }
        // The size given is the client area's, without the frame. The OpenGL flag has to be set at
        // creation, since NewDevice later asks for a context on this same window.
        m_window = SDL_CreateWindow(ToUtf8(title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(clientWidth),
                                    int(clientHeight), SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL);
        if (!m_window)
            return false;
        m_style = kStyleOverlappedWindow;
        // SDL sends typed characters as text events only while text input is on; Translate turns
        // those into character messages.
        SDL_StartTextInput();
        if (!m_clipboard)
        {
            m_clipboard = std::make_unique<SdlClipboard>();
            // The clipboard is installed only after the window exists, so a failed Create leaves
            // the process-local one in use.
            SetClipboard(m_clipboard.get());
        }
        return true;
    }

    void SdlWindow::SetTitle(const std::wstring& title)
    {
        if (m_window)
            SDL_SetWindowTitle(m_window, ToUtf8(title).c_str());
    }

    void SdlWindow::FlashUntilFocused()
    {
        if (m_window)
            SDL_FlashWindow(m_window, SDL_FLASH_UNTIL_FOCUSED);
    }

    void SdlWindow::SetStyle(std::uint32_t style)
    {
        // Stored even without a window, so GetStyle answers with what was last set.
        m_style = style;
        if (!m_window)
            return;
        // Both bits of the mask are required: a style with only 0x00800000 set counts as
        // frameless. Resizing depends on a bit of its own, so a framed window can have a fixed
        // size.
        const bool framed = (style & 0x00C00000u) == 0x00C00000u;
        SDL_SetWindowBordered(m_window, framed ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(m_window, (style & 0x00040000u) ? SDL_TRUE : SDL_FALSE);
    }

    Extent SdlWindow::GetFrameSize(std::uint32_t style) const
    {
        // Without a frame, a window or an answer from the desktop the size is zero, and outer and
        // client size are then the same.
        if ((style & 0x00C00000u) != 0x00C00000u || !m_window)
            return {0, 0};
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) != 0)
            return {0, 0};
        return {std::uint32_t(left + right), std::uint32_t(top + bottom)};
    }

    WindowRect SdlWindow::GetWindowRect() const
    {
        if (!m_window)
            return {};
        // SDL reports the client size, and the frame is added to make it an outer size. With a
        // frame of 2 by 31, a client area of 800 by 600 is reported as 802 by 631.
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(m_window, &x, &y);
        SDL_GetWindowSize(m_window, &w, &h);
        const Extent frame = GetFrameSize(m_style);
        return {x, y, w + std::int32_t(frame.width), h + std::int32_t(frame.height)};
    }

    Extent SdlWindow::GetClientSize() const
    {
        int w = 0, h = 0;
        if (m_window)
            SDL_GetWindowSize(m_window, &w, &h);
        return {std::uint32_t(w), std::uint32_t(h)};
    }

    Extent SdlWindow::GetScreenSize() const
    {
        SDL_DisplayMode mode;
        // The display the window is on, or the first one when there is no window. SDL returns a
        // negative index on failure, which also falls back to the first.
        const int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : 0;
        if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) != 0)
            return {800, 600};
        return {std::uint32_t(mode.w), std::uint32_t(mode.h)};
    }

    std::vector<Extent> SdlWindow::GetFullScreenResolutions() const
    {
        const int display = m_window ? std::max(SDL_GetWindowDisplayIndex(m_window), 0) : 0;
        std::vector<Extent> sizes;
        // A failure gives a negative count, so the loop is skipped and the base class's list is
        // returned below.
        const int count = SDL_GetNumDisplayModes(display);
        for (int i = 0; i < count; ++i)
        {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(display, i, &mode) == 0 && mode.w > 0 && mode.h > 0)
                sizes.push_back({std::uint32_t(mode.w), std::uint32_t(mode.h)});
        }
        // Sorted by width, then height, because std::unique removes only equal neighbours. SDL
        // lists one size several times when it comes with different refresh rates.
        std::sort(sizes.begin(), sizes.end(), [](const Extent& a, const Extent& b) {
            return a.width != b.width ? a.width < b.width : a.height < b.height;
        });
        sizes.erase(std::unique(sizes.begin(), sizes.end(), [](const Extent& a, const Extent& b) { return a.width == b.width && a.height == b.height; }),
                    sizes.end());
        return sizes.empty() ? Window::GetFullScreenResolutions() : sizes;
    }

    std::vector<std::vector<Extent>> SdlWindow::EnumerateDisplays() const
    {
        std::vector<std::vector<Extent>> displays;
        const int count = SDL_GetNumVideoDisplays();
        for (int display = 0; display < count; ++display)
        {
            // Added before the modes are read, so a display without usable modes still has an
            // empty entry and the positions match SDL's display numbers. Unlike
            // GetFullScreenResolutions, this keeps SDL's order and repeated sizes.
            std::vector<Extent>& modes = displays.emplace_back();
            const int modeCount = SDL_GetNumDisplayModes(display);
            for (int i = 0; i < modeCount; ++i)
            {
                SDL_DisplayMode mode;
                if (SDL_GetDisplayMode(display, i, &mode) == 0 && mode.w > 0 && mode.h > 0)
                    modes.push_back({std::uint32_t(mode.w), std::uint32_t(mode.h)});
            }
        }
        return displays;
    }

    std::wstring SdlWindow::GetAdapterDescription() const { return L"OpenGL (SDL display " + std::to_wstring(m_window ? std::max(SDL_GetWindowDisplayIndex(m_window), 0) : 0) + L")"; }

    void SdlWindow::SetWindowPos(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t flags)
    {
        if (!m_window)
            return;
        const WindowRect current = GetWindowRect();
        // Sizes in the proposal include the frame. Where a flag says to keep the position or size,
        // the present values are filled in so that a handler sees real numbers.
        WindowPos proposal{GetHandle(), nullptr, x, y, width, height, flags};
        if (flags & kPosNoMove)
        {
            proposal.x = current.x;
            proposal.y = current.y;
        }
        if (flags & kPosNoSize)
        {
            proposal.width = current.width;
            proposal.height = current.height;
        }
        // Handlers change the proposal in place through this pointer. It refers to a local
        // variable, so they must not keep it after the message.
        SendMessage(Message::kWindowPosChanging, 0, reinterpret_cast<LParam>(&proposal));
        // While this is set OnUserResize returns at once, so a change made by the program is not
        // offered again as if the user had made it.
        m_applyingSize = true;
        // The proposal's own flags decide, so a handler can stop the move or the resize by setting
        // the flag.
        if (!(proposal.flags & kPosNoMove))
            SDL_SetWindowPosition(m_window, proposal.x, proposal.y);
        if (!(proposal.flags & kPosNoSize))
        {
            const Extent frame = GetFrameSize(m_style);
            // SDL wants the client size, so the frame comes off again: an outer 802 by 631 with a
            // frame of 2 by 31 sets 800 by 600.
            SDL_SetWindowSize(m_window, proposal.width - std::int32_t(frame.width), proposal.height - std::int32_t(frame.height));
        }
        // Shown last, so the window appears with its new place and size already requested.
        if (proposal.flags & kPosShowWindow)
            SDL_ShowWindow(m_window);
        m_applyingSize = false;
        // The size is read back from SDL instead of taken from the proposal, since SDL or the
        // desktop may have settled on another.
        OnClientSizeChanged(GetClientSize());
    }

    void SdlWindow::BringToForeground()
    {
        if (m_window)
            SDL_RaiseWindow(m_window);
    }

    std::unique_ptr<GraphicsDevice> SdlWindow::NewDevice(const PresentParameters& parameters)
    {
        if (!m_window)
            return nullptr;
        // The window's own GL context first; without one, the window still shows frames through
        // SDL's renderer from a device that keeps its pixels in memory.
        if (!UseNullDevice())
        {
            // The attributes are requests for the context created next, so they are set before
            // SDL_GL_CreateContext.
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            if (SDL_GLContext context = SDL_GL_CreateContext(m_window))
            {
                std::string error;
                // The context is handed over inside SdlGlContext, whose destructor deletes it, so
                // it is not deleted here when the device cannot be made.
                auto device = GlDevice::Create(std::make_unique<SdlGlContext>(m_window, context, parameters.vsync), parameters, error);
                if (device)
                {
                    // SdlGlContext's constructor made the context current, which the query depends
                    // on.
                    m_softwareRasterizer = IsSoftwareRasterizer();
                    return device;
                }
                WriteMessageBoxToStandardError("Kestrune", "The window cannot draw with OpenGL: " + error);
            }
            else
                WriteMessageBoxToStandardError("Kestrune", std::string("The window has no OpenGL 3.3 context: ") + SDL_GetError());
        }
        // The index -1 lets SDL take the first driver that supports the flags. If none does, its
        // software renderer is tried, and if that fails too there is no device.
        SDL_Renderer* renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
        if (!renderer)
            renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
        if (!renderer)
            return nullptr;
        // AfterLoopPass reads this to hold the loop to the software pace.
        m_softwareRasterizer = true;  // the frames are drawn in memory
        return std::make_unique<SdlDevice>(renderer, parameters);
    }

    void SdlWindow::ApplyPresentation(const PresentParameters& parameters)
    {
        if (!m_window)
            return;
        m_applyingSize = true;
        // This kind of full screen covers the desktop at its present resolution, so the width and
        // height in the parameters are used only for a window.
        SDL_SetWindowFullscreen(m_window, parameters.windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        // Comes after full screen has been left, so that the size applies to the window. It is a
        // client size, and no frame is added.
        if (parameters.windowed)
            SDL_SetWindowSize(m_window, int(parameters.width), int(parameters.height));
        m_applyingSize = false;
    }

    double SdlWindow::Now()
    {
        using namespace std::chrono;
        // The steady clock does not jump when the system time is set. Its starting point is
        // arbitrary, so only differences between two readings mean anything.
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }

    double SdlWindow::ProcessorSeconds()
    {
        // Counts processor time over all threads of the process, so it can grow faster than real
        // time. If the clock cannot be read, the answer is 0.
        timespec spent{};
        if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent) != 0)
            return 0.0;
        return double(spent.tv_sec) + double(spent.tv_nsec) * 1e-9;
    }

    void SdlWindow::AfterLoopPass()
    {
        // The swap waits for the display only where the driver does vertical sync; a virtual or
        // remote display returns at once, so the pace is kept here as well.
        int refreshRate = 0;
        // A rate of 0 stands for unknown, both when there is no window and when SDL cannot tell.
        SDL_DisplayMode mode;
        if (m_window && SDL_GetWindowDisplayMode(m_window, &mode) == 0)
            refreshRate = mode.refresh_rate;
        // This is the lower bound on the length of a pass, in seconds. The software limits below
        // can only lengthen it, because the largest value wins: 1/60 from the display and 1/20
        // from the processor share give 1/20.
        double shortest = FramePacer::ShortestPass(GetPresentParameters().vsync, refreshRate);
        // Frames drawn by the processor cost the processor: a software rasteriser keeps to a lower
        // pace whatever the display could show, and slower still where a frame costs more than one
        // core can give in that time (a 3D scene behind the screens), so a window left alone does
        // not take the machine's cores.
        if (m_softwareRasterizer)
            shortest = std::max({shortest, 1.0 / kSoftwareFrameRate, m_processorShare.ShortestPass(ProcessorSeconds())});
        // The time is read after the frame's work, so only what is left of the pass is slept away;
        // a pass that has already taken long enough does not sleep.
        const double wait = m_pacer.WaitBeforeNextPass(Now(), shortest);
        if (wait > 0.0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }

    WParam SdlWindow::MouseButtons() const
    {
        // Reads SDL's present button and modifier state, as the events do not carry it in this
        // form. The flags add up, so a left drag with Shift held gives kMouseLeftButton and
        // kMouseShift together.
        const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
        const SDL_Keymod modifiers = SDL_GetModState();
        WParam result = 0;
        if (buttons & SDL_BUTTON_LMASK)
            result |= kMouseLeftButton;
        if (buttons & SDL_BUTTON_RMASK)
            result |= kMouseRightButton;
        if (buttons & SDL_BUTTON_MMASK)
            result |= kMouseMiddleButton;
        if (modifiers & KMOD_SHIFT)
            result |= kMouseShift;
        if (modifiers & KMOD_CTRL)
            result |= kMouseControl;
        return result;
    }

    void SdlWindow::OnUserResize(std::int32_t clientWidth, std::int32_t clientHeight)
    {
        // Set while SetWindowPos, ApplyPresentation or the correction below is changing the size.
        if (m_applyingSize)
            return;
        // The size has already changed on screen; offer it as a proposal and apply the answer.
        const Extent frame = GetFrameSize(m_style);
        const WindowRect current = GetWindowRect();
        // The size is offered with the frame added, as in SetWindowPos, so handlers work with
        // outer sizes in both cases. The no-move flag tells them that only the size is in
        // question.
        WindowPos proposal{GetHandle(), nullptr, current.x, current.y, clientWidth + std::int32_t(frame.width),
                           clientHeight + std::int32_t(frame.height), kPosNoMove | kPosNoZOrder};
        SendMessage(Message::kWindowPosChanging, 0, reinterpret_cast<LParam>(&proposal));
        // A handler that sets the no-size flag leaves the window as the user made it.
        if (!(proposal.flags & kPosNoSize))
        {
            const int width = proposal.width - std::int32_t(frame.width);
            const int height = proposal.height - std::int32_t(frame.height);
            // SDL is called only when a handler changed the proposal. With a frame of 2 by 31,
            // dragging to 900 by 500 offers 902 by 531; an answer of 802 by 631 sets the client
            // area to 800 by 600, while an unchanged one needs no call.
            if (width != clientWidth || height != clientHeight)
            {
                m_applyingSize = true;
                SDL_SetWindowSize(m_window, width, height);
                m_applyingSize = false;
            }
        }
        // Reported whether the proposal was accepted, altered or refused, from the size SDL now
        // has.
        OnClientSizeChanged(GetClientSize());
    }

    void SdlWindow::PollEvents()
    {
        SDL_Event event;
        // Empties the queue on each call, so the pointer position below is set after the events
        // have been translated.
        while (SDL_PollEvent(&event))
            Translate(event);
        // Client coordinates of the pointer. Over the window, the position its motion events gave:
        // the global state may be a cached one that test input (and some servers) never refresh.
        // Outside it, the pointer on the screen less the client area's origin on it.
        if (m_window != nullptr)
        {
            int x = 0, y = 0;
            if (SDL_GetMouseFocus() == m_window)
                SDL_GetMouseState(&x, &y);
            else
            {
                // With the pointer at (500, 400) on the screen and the client area at (300, 200),
                // the result is (200, 200). Left of or above the client area the values are
                // negative.
                int originX = 0, originY = 0;
                SDL_GetGlobalMouseState(&x, &y);
                SDL_GetWindowPosition(m_window, &originX, &originY);
                x -= originX;
                y -= originY;
            }
            GetCursorState().Set(x, y);
        }
    }

    // Turns one SDL event into posted messages, with parameters packed as Windows packs them. A
    // size change is the exception: it is handled at once by OnUserResize. Events without a case
    // are ignored.
    void SdlWindow::Translate(const SDL_Event& event)
    {
        switch (event.type)
        {
        case SDL_QUIT:
            // Nothing is closed here; that is left to whoever handles the message. SDL can send
            // both a close event and a quit event for its last window, so the message may arrive
            // twice.
            PostMessage(Message::kClose, 0, 0);
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event)
            {
            case SDL_WINDOWEVENT_CLOSE:
                PostMessage(Message::kClose, 0, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                // The application's activation is posted before the window's, and a loss of focus
                // uses the same order.
                PostMessage(Message::kActivateApp, 1, 0);
                PostMessage(Message::kActivate, kWindowActive, 0);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                PostMessage(Message::kActivateApp, 0, 0);
                PostMessage(Message::kActivate, kWindowInactive, 0);
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                // The high word tells that the window is minimised, while the low word still says
                // active. Restoring posts the same message with a high word of 0.
                PostMessage(Message::kActivate, kWindowActive | (WParam(1) << 16), 0);
                break;
            case SDL_WINDOWEVENT_RESTORED:
                PostMessage(Message::kActivate, kWindowActive, 0);
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                OnUserResize(event.window.data1, event.window.data2);
                break;
            default:
                break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            // A key without a counterpart posts no key message, but the text it types still
            // arrives as a separate SDL_TEXTINPUT event.
            const std::uint32_t key = VirtualKeyFromSdl(event.key.keysym.sym);
            if (key == 0)
                break;
            const bool down = event.type == SDL_KEYDOWN;
            // When Alt itself is released SDL's modifiers may no longer include it, so the key is
            // tested as well. Its release then stays a system key message like its press.
            const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || key == Key::kMenu;
            const bool control = (event.key.keysym.mod & KMOD_CTRL) != 0;
            // Alt turns key messages into system key messages unless Control is held as well.
            const bool system = alt && !control;
            // The low word is the repeat count, held at 1, and bits 16 to 23 take the scan code:
            // scan code 6 gives 0x00060001.
            LParam lParam = 1 | (LParam(event.key.keysym.scancode & 0xFF) << 16);
            if (alt)
                lParam |= LParam(1) << 29;
            // Bit 30 says the key was down before and bit 31 that it is being released. A first
            // press sets neither, an automatic repeat only bit 30, and a release both.
            if (!down)
                lParam |= (LParam(1) << 30) | (LParam(1) << 31);
            else if (event.key.repeat)
                lParam |= LParam(1) << 30;
            const std::uint32_t message = down ? (system ? Message::kSysKeyDown : Message::kKeyDown)
                                               : (system ? Message::kSysKeyUp : Message::kKeyUp);
            // The key state after this event goes along with the message, built on the keys
            // already posted. The message is posted before a character that the same press
            // produces below, and a release produces none.
            GetQueue().PostKey(message, key, lParam, KeysAfter(GetQueue().PostedKeys(), event.key.keysym.sym, key, down));
            // Keys whose characters arrive as control codes rather than as text; Control with a letter
            // types the letter's control code (Control+C is 3), which SDL gives no text for.
            if (down && !system && (key == Key::kReturn || key == Key::kBack || key == Key::kTab || key == Key::kEscape))
                PostMessage(Message::kChar, key == Key::kEscape ? 0x1B : key, lParam);
            else if (down && !system && control && key >= 'A' && key <= 'Z')
                PostMessage(Message::kChar, key - 'A' + 1, lParam);
            break;
        }
        case SDL_TEXTINPUT:
        {
            // Characters go out as UTF-16 units, as the text controls count them.
            std::wstring text;
            // The conversion throws on malformed UTF-8. Catching it here drops this one event
            // instead of letting the exception leave the event loop.
            try
            {
                text = Utility::ToWideString(event.text.text);
            }
            catch (const std::exception&)
            {
                break;  // not UTF-8: nothing a text control could take
            }
            // A character above U+FFFF goes out as two messages, one for each surrogate: U+1F600
            // posts 0xD83D and then 0xDE00.
            for (const char16_t unit : Utility::ToUtf16(text))
                PostMessage(Message::kChar, unit, 1);
            break;
        }
        case SDL_MOUSEMOTION:
            PostMessage(Message::kMouseMove, MouseButtons(), MakePointParam(event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            // Stays 0 for buttons other than left, right and middle, which then post nothing.
            std::uint32_t message = 0;
            // The second press of a double click is posted as a double click in place of a press,
            // so the order is down, up, double click, up. A third quick press is an ordinary one
            // again, and the right and middle buttons have no double click.
            if (event.button.button == SDL_BUTTON_LEFT)
                message = down ? (event.button.clicks == 2 ? Message::kLeftButtonDoubleClick : Message::kLeftButtonDown)
                               : Message::kLeftButtonUp;
            else if (event.button.button == SDL_BUTTON_RIGHT)
                message = down ? Message::kRightButtonDown : Message::kRightButtonUp;
            else if (event.button.button == SDL_BUTTON_MIDDLE)
                message = down ? Message::kMiddleButtonDown : Message::kMiddleButtonUp;
            if (message != 0)
                PostMessage(message, MouseButtons(), MakePointParam(event.button.x, event.button.y));
            break;
        }
        case SDL_MOUSEWHEEL:
        {
            // At the pointer in client coordinates, as every other mouse message: the UI hit-tests
            // the point as it comes.
#if SDL_VERSION_ATLEAST(2, 26, 0)
            const int x = event.wheel.mouseX, y = event.wheel.mouseY;
#else
            // Wheel events of older SDL releases carry no position, so the pointer's present one
            // is used.
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
#endif
            // One notch counts as 120. Turning back by one gives -120, which the cast to 16 bits
            // stores as 0xFF88 in the high word, to be read as a signed number.
            const std::int32_t delta = event.wheel.y * 120;
            PostMessage(Message::kMouseWheel, (WParam(std::uint16_t(delta)) << 16) | MouseButtons(), MakePointParam(x, y));
            break;
        }
        default:
            break;
        }
    }

    bool IsHeadlessRequested()
    {
        // The text must match exactly; an unset variable or another value means a real window.
        const char* value = std::getenv("KESTRUNE_WINDOW");
        return value != nullptr && std::strcmp(value, "headless") == 0;
    }

    void InstallMessageBoxPresenter()
    {
        // Headless runs write their messages to standard error, so no box waits for someone to
        // close it.
        SetMessageBoxPresenter(IsHeadlessRequested() ? WriteMessageBoxToStandardError : ShowSdlMessageBox);
    }

    std::unique_ptr<Window> CreateWindowBackend(InputQueue& queue)
    {
        // Done before the window is made, so that messages raised while it starts already go to
        // the right place.
        InstallMessageBoxPresenter();
        std::unique_ptr<Window> window;
        if (IsHeadlessRequested())
        {
            HeadlessOptions options;
            // With the factory left unset, HeadlessWindow makes its null device.
            if (!UseNullDevice())
                options.deviceFactory = NewHeadlessGlDevice;
            window = std::make_unique<HeadlessWindow>(options, queue);
        }
        else
            window = std::make_unique<SdlWindow>(queue);
        // Applies to either kind of window. The text is read as a decimal number, and text that
        // does not start with one counts as 0.
        if (const char* passes = std::getenv("KESTRUNE_CLOSE_AFTER_FRAMES"))
            window->SetCloseAfterLoopPasses(std::strtoull(passes, nullptr, 10));
        // The window has only been constructed; the caller still has to call Create on it.
        return window;
    }
}
