#include "patching/window/windows_patching_ui.h"

#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "patching/window/news_text.h"
#include "platform/window/window_backend.h"
#include "utility/string_conversion.h"

namespace
{
    std::mutex g_exitMutex;
    std::function<void(int)> g_exit;

    void EndProcess(int code)
    {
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

void WindowsPatchingUI::SetProcessExit(std::function<void(int)> exit)
{
    std::lock_guard lock(g_exitMutex);
    g_exit = std::move(exit);
}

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

std::wstring WindowsPatchingUI::FormatProgress(std::uint64_t bytes, float speed, std::uint64_t total)
{
    // In unsigned 128-bit arithmetic so that no byte count overflows the product.
    const auto hundredths = static_cast<std::uint64_t>(static_cast<unsigned __int128>(bytes) * 10000 / total);
    const double clampedSpeed = speed > 0 && speed < 1.8e19f ? static_cast<double>(speed) : 0.0;
    return Fixed2(static_cast<double>(static_cast<float>(hundredths) * 0.01f)) + L"%  Speed: " +
           FormatSize(static_cast<std::uint64_t>(clampedSpeed)) + L"/sec  " + FormatSize(bytes) + L" of " + FormatSize(total);
}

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
        lock.unlock();
        shared_->queue.Post(Platform::Message::kQuit, 0, 0);
        windowThread_.detach();
        throw CannotCreatePatchingUI();
    }
}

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
        const auto x = static_cast<std::int16_t>(lParam & 0xFFFF);
        const auto y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
        const bool onLaunch = x >= LaunchX && x < LaunchX + LaunchWidth && y >= LaunchY && y < LaunchY + LaunchHeight;
        std::lock_guard lock(shared->mutex);
        switch (message)
        {
        case Platform::Message::kClose:
            window->PostQuitMessage(2);
            done = true;
            break;
        case Platform::Message::kMouseMove:
            shared->state.launchHovered = onLaunch;
            break;
        case Platform::Message::kLeftButtonUp:
            if (onLaunch && shared->state.launchEnabled)
                window->PostQuitMessage(0);
            break;
        default:
            break;
        }
        return 0;
    };
    window->SetCallbacks(std::move(callbacks));

    const char* press = std::getenv("KESTRUNE_PATCHER_PRESS");
    const bool pressLaunch = press && std::strcmp(press, "launch") == 0;
    const bool pressClose = press && std::strcmp(press, "close") == 0;
    if (pressClose)
        window->PostMessage(Platform::Message::kClose, 0, 0);
    for (;;)
    {
        if (!window->PumpMessages())
            break;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->abandoned)
                break;
            if (pressLaunch && shared->state.launchEnabled)
                window->PostQuitMessage(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    const int code = window->GetExitCode();
    window.reset();
    {
        std::lock_guard lock(shared->mutex);
        shared->exitCode = code;
    }
    if (code != 0)
        EndProcess(code);
}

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

void WindowsPatchingUI::SetAllocationProgress(std::uint64_t bytesAllocated)
{
    std::lock_guard lock(shared_->mutex);
    shared_->state.position = static_cast<std::uint32_t>(bytesAllocated >> 4);
}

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
    const std::wstring text = FormatProgress(bytesDone, bytesPerSecond, progressTotal_);
    std::lock_guard lock(shared_->mutex);
    shared_->state.position = static_cast<std::uint32_t>(bytesDone >> 4);
    shared_->state.title = text;
    shared_->state.status = text;
}

bool WindowsPatchingUI::Finish()
{
    SetStatus(L"Done");
    {
        std::lock_guard lock(shared_->mutex);
        shared_->state.launchEnabled = true;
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
    if (newsThread_.joinable())
        return;
    newsUrl_ = url;
    newsCredentials_ = credentials;
    newsThread_ = std::thread([this] { NewsThread(); });
}

namespace
{
    struct NewsBody
    {
        std::string bytes;
        std::atomic<bool>* cancel;
        bool tooLong = false;
    };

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
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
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
    if (result != CURLE_OK || status != 200 || newsCancel_ || body.bytes.empty() || body.tooLong)
        return;
    const std::wstring text = Patching::NewsText(newsUrl_, body.bytes);
    std::lock_guard lock(shared_->mutex);
    shared_->state.newsShown = true;
    shared_->state.news = text;
}
