/*
 * Shows the patch's progress in a window that lives on its own thread, while the patch thread
 * calls the reporting methods. The two meet in Shared: reporters write the state under its mutex,
 * and the window thread copies it for each frame and draws from the copy. A third thread fetches
 * the news and publishes it into the same state. Pressing Launch ends the window loop with code 0,
 * which releases Finish; a nonzero code, such as 2 for closing the window, ends the process from
 * the window thread.
 */
#include "patching/window/windows_patching_ui.h"

#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iomanip>
#include <sstream>

#include "patching/window/embedded_fonts.h"
#include "patching/window/embedded_pictures.h"
#include "patching/window/news_text.h"
#include "platform/window/sdl/window_backend.h"
#include "utility/string_conversion.h"

namespace
{
    // One exit function serves the whole process. The mutex is needed because the window thread
    // reads it while another thread may replace it.
    std::mutex g_exitMutex;
    std::function<void(int)> g_exit;

    void EndProcess(int code)
    {
        // Copied under the lock and called outside it, so the function may itself call
        // SetProcessExit without a deadlock.
        std::function<void(int)> exit;
        {
            std::lock_guard lock(g_exitMutex);
            exit = g_exit;
        }
        if (exit)
        {
            exit(code);
            return;
        }
        // _Exit need not flush the C streams, so pending output is written first.
        std::fflush(nullptr);
        // At once, as a kill would: the patch thread may be in the middle of the pack.
        std::_Exit(code);
    }

    std::wstring Fixed2(double value)
    {
        std::wostringstream out;
        out << std::fixed << std::setprecision(2) << value;
        return out.str();
    }
}

// An empty function brings back the immediate exit of EndProcess.
void WindowsPatchingUI::SetProcessExit(std::function<void(int)> exit)
{
    std::lock_guard lock(g_exitMutex);
    g_exit = std::move(exit);
}

// Each limit still belongs to the smaller unit: 1024 gives "1024B", 1536 gives "1.50KB" and
// 1048576 gives "1024.00KB".
std::wstring WindowsPatchingUI::FormatSize(std::uint64_t bytes)
{
    if (bytes <= 1024)
        return std::to_wstring(bytes) + L"B";
    if (bytes <= 1048576)
        return Fixed2(static_cast<double>(bytes) / 1024.0) + L"KB";
    if (bytes <= 1073741824)
        return Fixed2(static_cast<double>(bytes) / 1048576.0) + L"MB";
    return Fixed2(static_cast<double>(bytes) / 1073741824.0) + L"GB";
}

// The total must not be zero, as it is the divisor; ShowDownloadProgress returns early in that
// case. The percentage is cut, not rounded, to hundredths: 1 of 3 bytes gives 10000 / 3 = 3333,
// shown as 33.33%.
std::wstring WindowsPatchingUI::FormatProgress(std::uint64_t bytes, float speed, std::uint64_t total)
{
    // In unsigned 128-bit arithmetic so that no byte count overflows the product.
    const auto hundredths = static_cast<std::uint64_t>(static_cast<unsigned __int128>(bytes) * 10000 / total);
    // Converting a float outside the 64-bit range to an integer is undefined, so negative, NaN and
    // huge speeds count as 0. The bound lies just below 2^64, about 1.845e19.
    const double clampedSpeed = speed > 0 && speed < 1.8e19f ? static_cast<double>(speed) : 0.0;
    return Fixed2(static_cast<double>(static_cast<float>(hundredths) * 0.01f)) + L"%  Speed: " +
           FormatSize(static_cast<std::uint64_t>(clampedSpeed)) + L"/sec  " + FormatSize(bytes) + L" of " + FormatSize(total);
}

namespace
{
    // Colours are 0xAARRGGBB. ButtonFace and LaunchCells are drawn only when the matching picture
    // could not be.
    constexpr std::uint32_t ButtonFace = 0xFFF0F0F0;
    constexpr std::uint32_t NewsFrame = 0xFF5B3C19;  // RGB(91, 60, 25)
    constexpr std::uint32_t Trough = 0xFFE6E6E6;
    constexpr std::uint32_t TroughEdge = 0xFFBCBCBC;
    constexpr std::uint32_t Bar = 0xFF06B025;
    constexpr std::uint32_t LaunchCells[3] = {0xFFB99D65, 0xFFD9BD85, 0xFF8C8C8C};  // normal, hover, disabled

    // Paints a rectangle by clearing the target inside a scissor rectangle. The scissor test must
    // be on when this is called, or the clear is not confined to the rectangle. Empty and negative
    // sizes draw nothing.
    void Fill(Platform::GraphicsDevice& device, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour)
    {
        if (width <= 0 || height <= 0)
            return;
        device.SetScissorRect({x, y, x + width, y + height});
        device.Clear(Platform::kClearTarget, colour, 1.0f, 0);
    }
}

WindowsPatchingUI::Fonts::Fonts(Platform::GraphicsDevice& device)
{
    // The font files are added before any font is created, since the fonts are asked for by family
    // name. Weight 700 asks for the bold face.
    std::uint32_t faces = 0;
    sans_ = Platform::FontFiles::Add(Patching::PatcherSansFont(), faces);
    bold_ = Platform::FontFiles::Add(Patching::PatcherBoldFont(), faces);
    Platform::TextFont::Create(&device, 14, 400, false, L"DejaVu Sans", news);
    Platform::TextFont::Create(&device, 14, 700, false, L"DejaVu Sans", newsBold);
    // No slanted face is built in: the font slants the upright one.
    Platform::TextFont::Create(&device, 14, 400, true, L"DejaVu Sans", newsItalic);
    Platform::TextFont::Create(&device, 14, 700, true, L"DejaVu Sans", newsBoldItalic);
    // 300 twips: 15 points, 20 pixels at 96 per inch.
    Platform::TextFont::Create(&device, 20, 700, false, L"DejaVu Sans", status);
}

// The fonts go first and the files they were made from after them. A handle of 0 means nothing was
// added and nothing is to be removed.
WindowsPatchingUI::Fonts::~Fonts()
{
    news.reset();
    newsBold.reset();
    newsItalic.reset();
    newsBoldItalic.reset();
    status.reset();
    if (bold_ != 0)
        Platform::FontFiles::Remove(bold_);
    if (sans_ != 0)
        Platform::FontFiles::Remove(sans_);
}

// Decodes both built-in files and passes them to the other constructor, which takes pictures
// already decoded. A picture that fails to decode stays empty and Draw falls back to plain
// colours.
WindowsPatchingUI::Pictures::Pictures()
    : Pictures(Patching::DecodePng(Patching::PatcherBackgroundPicture()), Patching::DecodePng(Patching::PatcherButtonPicture()))
{
}

WindowsPatchingUI::Pictures::Pictures(std::optional<Platform::Image> background, std::optional<Platform::Image> button)
    : background_(std::move(background)), button_(std::move(button))
{
}

std::shared_ptr<Platform::Surface> WindowsPatchingUI::Pictures::BackgroundSurface(Platform::GraphicsDevice& device)
{
    return SurfaceOf(device, background_, backgroundTexture_);
}

std::shared_ptr<Platform::Surface> WindowsPatchingUI::Pictures::ButtonSurface(Platform::GraphicsDevice& device)
{
    return SurfaceOf(device, button_, buttonTexture_);
}

// Makes the texture on first use and keeps it for later frames. On a failure nothing is stored and
// nullptr is returned, so the next frame tries again.
std::shared_ptr<Platform::Surface> WindowsPatchingUI::Pictures::SurfaceOf(Platform::GraphicsDevice& device, const std::optional<Platform::Image>& image,
                                                                          std::shared_ptr<Platform::Texture>& texture)
{
    // Both textures are dropped on a change of device, not only the one asked for, because device_
    // is shared by the two.
    if (device_ != &device)
    {
        // Textures belong to one device.
        backgroundTexture_.reset();
        buttonTexture_.reset();
        device_ = &device;
    }
    if (!image)
        return nullptr;
    if (!texture)
    {
        std::shared_ptr<Platform::Texture> made;
        if (device.CreateTexture(image->width, image->height, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, made) < 0 || !made)
            return nullptr;
        Platform::LockedRect locked;
        if (made->LockRect(0, locked, nullptr, 0) < 0 || !locked.bits)
            return nullptr;
        // Copied row by row, because the locked texture's pitch may be larger than width * 4 while
        // the image's rows are packed.
        for (std::uint32_t y = 0; y < image->height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(locked.bits) + std::size_t(y) * static_cast<std::size_t>(locked.pitch),
                        image->pixels.data() + std::size_t(y) * image->width, std::size_t(image->width) * 4);
        made->UnlockRect(0);
        texture = std::move(made);
    }
    return texture->GetSurfaceLevel(0);
}

// The cell's place in the button picture, scaled to its real size. For a 256 x 256 picture a cell
// is 190 wide and 70 high, so cell 2 is the rectangle from (0, 140) to (190, 210).
Platform::Rect WindowsPatchingUI::LaunchCell(std::uint32_t pictureWidth, std::uint32_t pictureHeight, int cell)
{
    const auto width = static_cast<std::int32_t>(pictureWidth * 95 / 128);
    const auto height = static_cast<std::int32_t>(pictureHeight * 35 / 128);
    return {0, cell * height, width, cell * height + height};
}

namespace
{
    // The news runs laid out word by word, wrapped at the box's right edge; only what fits the box
    // is measured and drawn, so a long news costs no more than a short one.
    void DrawNews(Platform::GraphicsDevice& device, WindowsPatchingUI::Fonts& fonts, const std::vector<Patching::NewsRun>& runs,
                  const Platform::Rect& box, std::uint32_t defaultColour)
    {
        const std::int32_t lineHeight = std::max(fonts.news->GetMetrics().height, 1);
        std::int32_t x = box.left;
        std::int32_t y = box.top;
        for (const Patching::NewsRun& run : runs)
        {
            // A styled font that could not be created is replaced by the plain one. Draw calls
            // this only when the plain font exists, so the fallback can be used unchecked.
            Platform::TextFont* font = run.bold && run.italic ? fonts.newsBoldItalic.get()
                                       : run.bold             ? fonts.newsBold.get()
                                       : run.italic           ? fonts.newsItalic.get()
                                                              : fonts.news.get();
            if (!font)
                font = fonts.news.get();
            const std::uint32_t colour = run.colour.value_or(defaultColour);
            const std::wstring_view text = run.text;
            std::size_t at = 0;
            while (at < text.size())
            {
                if (y + lineHeight > box.bottom)
                    return;
                if (text[at] == L'\n')
                {
                    x = box.left;
                    y += lineHeight;
                    ++at;
                    continue;
                }
                // A word and the blanks after it.
                std::size_t end = at;
                while (end < text.size() && text[end] != L' ' && text[end] != L'\t' && text[end] != L'\n')
                    ++end;
                const std::size_t wordEnd = end;
                while (end < text.size() && (text[end] == L' ' || text[end] == L'\t'))
                    ++end;
                // Tabs are drawn as single spaces; there are no tab stops.
                std::wstring piece(text.substr(at, end - at));
                std::replace(piece.begin(), piece.end(), L'\t', L' ');
                // Only the word counts for wrapping, not the blanks after it: blanks that run past
                // the edge must not push a fitting word to the next line.
                const std::int32_t wordWidth = font->MeasureWidth(std::wstring_view(piece).substr(0, wordEnd - at));
                // With x at 600 and the right edge at 688, a word 100 wide moves to the next line.
                // A word already at the left edge stays there even when it is too wide, since
                // wrapping it would only leave an empty line.
                if (x > box.left && x + wordWidth > box.right)
                {
                    x = box.left;
                    y += lineHeight;
                    if (y + lineHeight > box.bottom)
                        return;
                }
                font->DrawText(piece, {x, y, box.right, y + lineHeight}, Platform::kTextLeft | Platform::kTextSingleLine, colour);
                if (run.underline && wordWidth > 0)
                {
                    const std::int32_t width = std::min(wordWidth, box.right - x);
                    // Fill needs the scissor test, while text is drawn with it off, so it is on
                    // only around the underline. The underline stops at the box's edge and leaves
                    // out the blanks after the word.
                    device.SetRenderState(Platform::kRsScissorTestEnable, 1);
                    Fill(device, x, y + font->GetMetrics().ascent + 1, width, 1, colour);
                    device.SetRenderState(Platform::kRsScissorTestEnable, 0);
                }
                // Here the blanks do count, so the next word, perhaps from a run in another style,
                // starts after them.
                x += font->MeasureWidth(piece);
                at = end;
            }
        }
    }
}

// Paints from back to front: background, news frame, progress bar, button, then text. Missing
// pictures fall back to colours, and without fonts only the text is left out. It works on the
// state it is given and takes no lock.
void WindowsPatchingUI::Draw(Platform::GraphicsDevice& device, const State& state, double marqueeTime, Fonts* fonts, Pictures* pictures)
{
    device.SetRenderState(Platform::kRsScissorTestEnable, 0);
    const auto background = pictures ? pictures->BackgroundSurface(device) : nullptr;
    const auto button = pictures ? pictures->ButtonSurface(device) : nullptr;
    bool backgroundDrawn = false;
    if (background)
    {
        // Full width, the upper half (the lower half behind news), stretched over the client area.
        const auto& image = *pictures->Background();
        // For a picture 1024 high the source is rows 0 to 511, or 512 to 1023 while news is shown.
        // With an odd height the last row is never used.
        const auto half = static_cast<std::int32_t>(image.height / 2);
        const Platform::Rect source{0, state.newsShown ? half : 0, static_cast<std::int32_t>(image.width), state.newsShown ? 2 * half : half};
        const Platform::Rect target{0, 0, Width, Height};
        backgroundDrawn = half > 0 && device.StretchRect(background, &source, device.GetBackBuffer(), &target, Platform::TextureFilterType::Linear) >= 0;
    }
    device.SetRenderState(Platform::kRsScissorTestEnable, 1);
    if (!backgroundDrawn)
        Fill(device, 0, 0, Width, Height, ButtonFace);
    if (state.newsShown)
    {
        // One pixel through (10, 10), (10, 300), (690, 300), (690, 10).
        Fill(device, 10, 10, 681, 1, NewsFrame);
        Fill(device, 10, 300, 681, 1, NewsFrame);
        Fill(device, 10, 10, 1, 291, NewsFrame);
        Fill(device, 690, 10, 1, 291, NewsFrame);
    }
    // The progress bar: x 10, y 350, 2 x (340 - border) wide, 40 high.
    constexpr std::int32_t barX = 10, barY = 350, barWidth = 2 * (340 - 1), barHeight = 40;
    // The bar is 678 wide. Its edge is one pixel and the trough shows one more pixel around the
    // moving part, which leaves 674 for that part.
    Fill(device, barX, barY, barWidth, barHeight, TroughEdge);
    Fill(device, barX + 1, barY + 1, barWidth - 2, barHeight - 2, Trough);
    const std::int32_t inner = barWidth - 4;
    if (state.marquee)
    {
        // The block is 674 / 5 = 134 wide and moves 200 pixels a second, starting hidden at -134
        // and repeating after 808 pixels. After one second the offset is 200 - 134 = 66, so it
        // covers 66 to 200. Clamping left and right lets it slide in and out at the ends.
        const std::int32_t block = inner / 5;
        const auto offset = static_cast<std::int32_t>(static_cast<std::int64_t>(marqueeTime * 200.0) % (inner + block)) - block;
        const std::int32_t left = std::max(offset, 0);
        const std::int32_t right = std::min(offset + block, inner);
        Fill(device, barX + 2 + left, barY + 2, right - left, barHeight - 4, Bar);
    }
    else if (state.rangeMaximum > 0)
    {
        // The position is held to the maximum so the bar cannot run out of its trough, and the
        // product is taken in 64 bits, where it cannot overflow. Position 50 of 100 fills 337 of
        // the 674 pixels.
        const auto filled = static_cast<std::int32_t>(static_cast<std::uint64_t>(std::min(state.position, state.rangeMaximum)) * static_cast<std::uint64_t>(inner) / state.rangeMaximum);
        Fill(device, barX + 2, barY + 2, filled, barHeight - 4, Bar);
    }
    // Launch: disabled (or pushed), hovered, normal.
    const int cell = !state.launchEnabled || state.launchPushed ? 2 : state.launchHovered ? 1 : 0;
    device.SetRenderState(Platform::kRsScissorTestEnable, 0);
    bool buttonDrawn = false;
    if (button)
    {
        const Platform::Rect source = LaunchCell(pictures->Button()->width, pictures->Button()->height, cell);
        const Platform::Rect target{LaunchX, LaunchY, LaunchX + LaunchWidth, LaunchY + LaunchHeight};
        buttonDrawn = source.right > 0 && source.bottom > source.top &&
                      device.StretchRect(button, &source, device.GetBackBuffer(), &target, Platform::TextureFilterType::Linear) >= 0;
    }
    if (!buttonDrawn)
    {
        device.SetRenderState(Platform::kRsScissorTestEnable, 1);
        Fill(device, LaunchX, LaunchY, LaunchWidth, LaunchHeight, LaunchCells[cell]);
        device.SetRenderState(Platform::kRsScissorTestEnable, 0);
    }
    if (!fonts)
        return;
    constexpr std::uint32_t TextColour = 0xFFB99D65;  // RGB(185, 157, 101)
    if (fonts->status)
        fonts->status->DrawText(state.status, {10, 311, 10 + 585 - 2, 311 + 35}, Platform::kTextLeft | Platform::kTextSingleLine, TextColour);
    if (fonts->news && state.newsShown)
        DrawNews(device, *fonts, state.newsRuns, {13, 13, 11 + 2 * (340 - 1) + 1 - 2, 11 + 288 - 2}, TextColour);
}

// False until a first frame has been drawn. The image is copied under the lock, as the window
// thread replaces it while running.
bool WindowsPatchingUI::ReadLastFrame(Platform::Image& out)
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->frames == 0)
        return false;
    out = shared_->lastFrame;
    return true;
}

std::uint64_t WindowsPatchingUI::Frames()
{
    std::lock_guard lock(shared_->mutex);
    return shared_->frames;
}

// Starts the window thread and waits until it reports a window or a failure, or the time runs out.
// It returns only with a window that exists; otherwise it throws CannotCreatePatchingUI.
WindowsPatchingUI::WindowsPatchingUI(WindowFactory factory, std::chrono::milliseconds wait) : shared_(std::make_shared<Shared>())
{
    if (!factory)
        factory = [](Platform::InputQueue& queue) { return Platform::CreateWindowBackend(queue); };
    try
    {
        windowThread_ = std::thread(&WindowsPatchingUI::RunWindow, shared_, std::move(factory));
    }
    catch (const std::system_error&)
    {
        throw CannotCreatePatchingUI();
    }
    std::unique_lock lock(shared_->mutex);
    if (!shared_->changed.wait_for(lock, wait, [&] { return shared_->ready || shared_->failed; }) || shared_->failed)
    {
        // Not killed: the thread sees the flag and ends by itself.
        shared_->abandoned = true;
        // The lock is released before the quit message is posted. The thread must be detached
        // before the throw, since destroying a std::thread that is still joinable ends the
        // program.
        lock.unlock();
        shared_->queue.Post(Platform::Message::kQuit, 0, 0);
        windowThread_.detach();
        throw CannotCreatePatchingUI();
    }
}

// Both threads are joined here. The news thread uses members of this object, so it must end before
// they go; the cancel flag makes its transfer stop early instead of running to the end.
WindowsPatchingUI::~WindowsPatchingUI()
{
    if (newsThread_.joinable())
    {
        newsCancel_ = true;
        newsThread_.join();
    }
    if (windowThread_.joinable())
    {
        shared_->queue.Post(Platform::Message::kQuit, 0, 0);
        windowThread_.join();
    }
}

// Static and holding its own reference to Shared, because after a timeout the constructor throws
// and this detached thread outlives the object. The window is created, used and destroyed on this
// thread.
void WindowsPatchingUI::RunWindow(std::shared_ptr<Shared> shared, WindowFactory factory)
{
    std::unique_ptr<Platform::Window> window;
    try
    {
        window = factory(shared->queue);
        if (!window || !window->Create(L"Connecting...", Width, Height))
            window.reset();
    }
    catch (...)
    {
        window.reset();
    }
    {
        // Readiness and abandonment are settled under one mutex: either the constructor sees
        // ready, or this thread sees abandoned and gives the window up.
        std::lock_guard lock(shared->mutex);
        if (!window || shared->abandoned)
        {
            shared->failed = true;
            shared->changed.notify_all();
            return;
        }
        shared->ready = true;
    }
    shared->changed.notify_all();

    Platform::FrameCallbacks callbacks;
    callbacks.messageProc = [&](Platform::WindowHandle, std::uint32_t message, Platform::WParam, Platform::LParam lParam, bool& done) -> Platform::LParam {
        // The position is two signed 16-bit halves, x low and y high. The sign matters: a pointer
        // left of or above the client area gives negative values, which must not count as large
        // ones.
        const auto x = static_cast<std::int16_t>(lParam & 0xFFFF);
        const auto y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
        const bool onLaunch = x >= LaunchX && x < LaunchX + LaunchWidth && y >= LaunchY && y < LaunchY + LaunchHeight;
        std::lock_guard lock(shared->mutex);
        switch (message)
        {
        // Exit code 2 is nonzero, so closing the window ends the process once the loop below has
        // finished.
        case Platform::Message::kClose:
            window->PostQuitMessage(2);
            done = true;
            break;
        case Platform::Message::kMouseMove:
            shared->state.launchHovered = onLaunch;
            break;
        case Platform::Message::kLeftButtonDown:
            shared->state.launchPushed = onLaunch && shared->state.launchEnabled;
            break;
        case Platform::Message::kLeftButtonUp:
            // A click is a press and a release both on the enabled button, as a push button takes it.
            if (onLaunch && shared->state.launchEnabled && shared->state.launchPushed)
                window->PostQuitMessage(0);
            shared->state.launchPushed = false;
            break;
        default:
            break;
        }
        return 0;
    };
    std::unique_ptr<Fonts> fonts;
    // Decoded on the window thread, before its first frame; released with the window.
    auto pictures = std::make_unique<Pictures>();
    callbacks.frameRender = [&](Platform::GraphicsDevice& device, double time, float) {
        // The fonts need the device, so they are made in the first frame.
        if (!fonts)
            fonts = std::make_unique<Fonts>(device);
        State state;
        {
            // Only the copy is made under the lock; drawing without it keeps the patch thread from
            // waiting for a frame.
            std::lock_guard lock(shared->mutex);
            state = shared->state;
        }
        if (device.BeginScene() < 0)
            return;
        Draw(device, state, time, fonts.get(), pictures.get());
        Platform::Image frame;
        // Read back before the scene ends, for ReadLastFrame. If reading fails, the frame still
        // counts and lastFrame keeps the earlier picture.
        const bool read = device.ReadBackBuffer(frame) >= 0;
        device.EndScene();
        std::lock_guard lock(shared->mutex);
        if (read)
            shared->lastFrame = std::move(frame);
        ++shared->frames;
    };
    window->SetCallbacks(std::move(callbacks));
    // A window without a device still works; it only shows nothing of its own.
    Platform::PresentParameters parameters;
    parameters.width = Width;
    parameters.height = Height;
    window->CreateDevice(parameters);

    // The variable presses a button without a user: "close" posts one close message at the start,
    // while "launch" waits in the loop until Finish has enabled the button.
    const char* press = std::getenv("KESTRUNE_PATCHER_PRESS");
    const bool pressLaunch = press && std::strcmp(press, "launch") == 0;
    const bool pressClose = press && std::strcmp(press, "close") == 0;
    if (pressClose)
        window->PostMessage(Platform::Message::kClose, 0, 0);
    for (;;)
    {
        // Each pass handles messages, takes over title and flash requests, draws a frame and
        // sleeps 15 ms, which limits it to about 66 passes a second.
        if (!window->PumpMessages())
            break;
        std::wstring newTitle;
        bool flash = false;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->abandoned)
                break;
            if (pressLaunch && shared->state.launchEnabled)
                window->PostQuitMessage(0);
            // An empty newTitle means there is nothing to set. Comparing with the title last given
            // to the window avoids setting the same one on every pass.
            if (shared->state.windowTitle != shared->state.title)
                newTitle = shared->state.title;
            // The request is taken and cleared under one lock, so each one flashes the window
            // once.
            flash = shared->state.flashWanted;
            shared->state.flashWanted = false;
        }
        // The platform window is only touched on its own thread; the state records what it was given.
        if (!newTitle.empty())
            window->SetTitle(newTitle);
        if (flash)
            window->FlashUntilFocused();
        if (!newTitle.empty() || flash)
        {
            std::lock_guard lock(shared->mutex);
            if (!newTitle.empty())
                shared->state.windowTitle = newTitle;
            shared->state.flashes += flash ? 1 : 0;
        }
        window->Render3DEnvironment();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // The code is read while the window still exists. Fonts and pictures hold resources of the
    // device, so they are released before the 3D environment and the window.
    const int code = window->GetExitCode();
    fonts.reset();
    pictures.reset();
    window->Cleanup3DEnvironment();
    window.reset();
    {
        // Stored before the thread ends, so Finish finds it after its join.
        std::lock_guard lock(shared->mutex);
        shared->exitCode = code;
    }
    if (code != 0)
        EndProcess(code);
}

// Touches only the shared state; the window thread gives the title to the window on its next pass.
void WindowsPatchingUI::SetStatus(const std::wstring& text)
{
    std::lock_guard lock(shared_->mutex);
    shared_->state.title = text;
    shared_->state.status = text;
}

WindowsPatchingUI::State WindowsPatchingUI::Snapshot()
{
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

void WindowsPatchingUI::ShowCheckingResources() { SetStatus(L"Checking resources..."); }

void WindowsPatchingUI::ShowAllocatingSpace(std::uint64_t totalBytes)
{
    SetStatus(L"Allocating Space...");
    SetDownloadTotal(totalBytes);
}

// Progress is kept in units of 16 bytes so that totals below 64 GiB fit 32 bits: 1 MiB becomes
// 65536. Position and range must use the same shift, or the bar would show a wrong share.
void WindowsPatchingUI::SetAllocationProgress(std::uint64_t bytesAllocated)
{
    std::lock_guard lock(shared_->mutex);
    shared_->state.position = static_cast<std::uint32_t>(bytesAllocated >> 4);
}

// Turns the marquee into a measured bar starting at zero. It is called again when the download
// follows the allocation, which resets the bar. progressTotal_ needs no lock, as it is used only
// by reporting calls on the patch thread.
void WindowsPatchingUI::SetDownloadTotal(std::uint64_t totalBytes)
{
    progressTotal_ = totalBytes;
    std::lock_guard lock(shared_->mutex);
    shared_->state.marquee = false;
    shared_->state.rangeMaximum = static_cast<std::uint32_t>(totalBytes >> 4);
    shared_->state.position = 0;
}

void WindowsPatchingUI::ShowDownloadProgress(std::uint64_t bytesDone, float bytesPerSecond)
{
    if (progressTotal_ == 0)
        return;
    // The text is made before the lock is taken; title, status and position then change together,
    // so no frame shows a mix of old and new.
    const std::wstring text = FormatProgress(bytesDone, bytesPerSecond, progressTotal_);
    std::lock_guard lock(shared_->mutex);
    shared_->state.position = static_cast<std::uint32_t>(bytesDone >> 4);
    shared_->state.title = text;
    shared_->state.status = text;
}

// Enables Launch and blocks until the window thread has ended. The result is true only for exit
// code 0. A nonzero code normally ends the process before this returns; false is seen when a
// replaced exit function returns.
bool WindowsPatchingUI::Finish()
{
    SetStatus(L"Done");
    {
        // The run's thread never holds the window's focus: the window always asks for the user.
        std::lock_guard lock(shared_->mutex);
        shared_->state.launchEnabled = true;
        shared_->state.flashWanted = true;
    }
    if (windowThread_.joinable())
        windowThread_.join();
    std::lock_guard lock(shared_->mutex);
    return shared_->exitCode == 0;
}

void WindowsPatchingUI::ShowError(const std::wstring& text)
{
    Platform::ShowMessageBox("Connection Failure", Utility::ToNarrowString(text));
}

void WindowsPatchingUI::ShowNews(const std::wstring& url, const std::string& credentials)
{
    // The news is fetched once per object: the thread stays joinable until the destructor joins
    // it, even after it has finished, so later calls do nothing.
    if (newsThread_.joinable())
        return;
    // Set before the thread starts and not changed afterwards, so the thread reads them without a
    // lock.
    newsUrl_ = url;
    newsCredentials_ = credentials;
    newsThread_ = std::thread([this] { NewsThread(); });
}

namespace
{
    // Handed to both libcurl callbacks. The cancel pointer refers to the window object's flag,
    // which outlives the transfer because the destructor joins the thread.
    struct NewsBody
    {
        std::string bytes;
        std::atomic<bool>* cancel;
        bool tooLong = false;
    };

    // Returning less than was offered makes libcurl stop the transfer with a write error, which is
    // how both a cancel and an oversized body end it. A body of exactly MaximumNewsBytes is still
    // taken.
    std::size_t TakeNews(char* data, std::size_t size, std::size_t count, void* opaque)
    {
        auto* body = static_cast<NewsBody*>(opaque);
        const std::size_t n = size * count;
        if (*body->cancel)
            return 0;
        if (body->bytes.size() + n > Patching::MaximumNewsBytes)
        {
            body->tooLong = true;
            return 0;
        }
        body->bytes.append(data, n);
        return n;
    }
}

namespace
{
    // Called by libcurl about once a second even while nothing arrives: a cancel stops a stalled
    // transfer too.
    int CheckNewsCancel(void* opaque, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<NewsBody*>(opaque)->cancel->load() ? 1 : 0;
    }
}

// Fetches the news and publishes it. Any failure leaves the window without news and is not
// reported, since the patch does not depend on it.
void WindowsPatchingUI::NewsThread()
{
    const std::string url = Utility::ToNarrowString(newsUrl_);
    CURL* easy = curl_easy_init();
    if (!easy)
        return;
    NewsBody body{{}, &newsCancel_};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TakeNews);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CheckNewsCancel);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &body);
    // libcurl calls the progress function only with this set to 0; without it a stalled transfer
    // would not notice a cancel.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
    // Gives up when less than one byte a second arrives for 30 seconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 30L);
    if (!newsCredentials_.empty())
    {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERPWD, newsCredentials_.c_str());
    }
    const CURLcode result = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    // Redirects are not followed, so a 301 or 302 answer is dropped here like any other status but
    // 200. The cancel flag is looked at once more, as it may be set after the last byte came in.
    if (result != CURLE_OK || status != 200 || newsCancel_ || body.bytes.empty() || body.tooLong)
        return;
    // Parsing is done before the lock is taken, so a long news does not hold up the window or the
    // patch thread.
    auto runs = Patching::NewsRuns(newsUrl_, body.bytes);
    std::wstring text;
    for (const Patching::NewsRun& run : runs)
        text += run.text;
    std::wstring markup = Patching::NewsMarkup(runs);
    // All four fields change under one lock, so a frame that sees newsShown also finds the runs to
    // draw.
    std::lock_guard lock(shared_->mutex);
    shared_->state.newsShown = true;
    shared_->state.news = std::move(text);
    shared_->state.newsRuns = std::move(runs);
    shared_->state.newsMarkup = std::move(markup);
}
