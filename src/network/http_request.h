#pragma once
// One HTTP request (GET, or a multipart form POST) on a thread of its own. The owner polls
// IsFinished once per frame and then reads the result; nothing else is read before that.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "utility/thread.h"

namespace Network
{
    class HttpRequest
    {
    public:
        using FormParts = std::vector<std::pair<std::string, std::string>>;
        // A transfer that takes longer than this fails (as a libcurl time-out).
        static constexpr std::chrono::milliseconds DefaultTimeout{30000};
        // A longer body fails the request (as a libcurl write error) instead of filling memory.
        static constexpr std::size_t MaximumBodyBytes = 1 << 20;

        // GET; credentials are "user:password" for basic authentication, or empty for none.
        HttpRequest(std::wstring url, std::wstring credentials, std::chrono::milliseconds timeout = DefaultTimeout);
        // Multipart POST of the form parts (name, text).
        HttpRequest(std::wstring url, std::wstring credentials, FormParts formParts,
                    std::chrono::milliseconds timeout = DefaultTimeout);
        // Stops a transfer still running and waits for its thread, which notices within a poll interval.
        ~HttpRequest();
        HttpRequest(const HttpRequest&) = delete;
        HttpRequest& operator=(const HttpRequest&) = delete;

        bool IsFinished() const { return thread_.IsFinished(); }
        // Waits for the thread unless it was waited for already; the body as text (bytes that are not
        // UTF-8 become U+FFFD; never throws), or the error text
        // "Failed to download. Error code: <libcurl code>".
        std::wstring GetResult();
        // Meaningful once IsFinished is true.
        bool Failed() const { return failed_; }

    private:
        void Run();

        std::wstring url_;
        std::wstring credentials_;
        FormParts formParts_;
        std::chrono::milliseconds timeout_;
        std::string result_;
        bool failed_ = false;
        bool finished_ = false;
        std::atomic<bool> abort_{false};
        Utility::Thread<void(HttpRequest*)> thread_;
    };
}
