/*
 * Gives tests a PatchingUI that shows nothing and keeps a log of what it was told, plus short ways
 * to make 32-byte digests. Most calls become one line of text that Note appends under the mutex,
 * so a test can compare the order or ask Saw for a line, while download progress only moves a
 * counter and the last value.
 */
#pragma once
// Shared pieces of the patcher tests: a display that records what it was told, and digests.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "file/sha256.h"
#include "patching/patching_ui.h"

namespace PatchingTest
{
    using Digest = std::array<std::uint8_t, 32>;

    inline Digest Sha(const std::string& bytes) { return Utility::ComputeSha256(bytes.data(), bytes.size()); }
    inline Digest Filled(std::uint8_t value)
    {
        Digest d;
        d.fill(value);
        return d;
    }

    class RecordingUI : public PatchingUI
    {
    public:
        void ShowCheckingResources() override { Note(L"checking"); }
        void ShowAllocatingSpace(std::uint64_t total) override { Note(L"allocating " + std::to_wstring(total)); }
        void SetAllocationProgress(std::uint64_t bytes) override { Note(L"allocated " + std::to_wstring(bytes)); }
        void SetDownloadTotal(std::uint64_t total) override { Note(L"total " + std::to_wstring(total)); }
        void ShowDownloadProgress(std::uint64_t bytes, float) override
        {
            // Progress stays out of calls, so the log does not vary with how often a download
            // happens to report.
            std::lock_guard lock(mutex);
            ++progressCalls;
            lastProgress = bytes;
        }
        bool Finish() override
        {
            Note(L"finish");
            return finishResult;
        }
        bool WantsNews() override { return wantsNews; }
        void ShowNews(const std::wstring& url, const std::string& credentials) override
        {
            // Widens char by char, which keeps ASCII as it is: url u with credentials a:b logs as
            // "news u a:b".
            Note(L"news " + url + L" " + std::wstring(credentials.begin(), credentials.end()));
        }
        void ShowError(const std::wstring& text) override
        {
            Note(L"error " + text);
            errors.push_back(text);
        }

        void Note(const std::wstring& text)
        {
            std::lock_guard lock(mutex);
            calls.push_back(text);
        }
        // Matches a whole entry: asking for "total 5" does not find "total 50".
        bool Saw(const std::wstring& text)
        {
            std::lock_guard lock(mutex);
            for (const auto& call : calls)
                if (call == text)
                    return true;
            return false;
        }

        std::mutex mutex;
        std::vector<std::wstring> calls;
        std::vector<std::wstring> errors;
        int progressCalls = 0;
        std::uint64_t lastProgress = 0;
        bool wantsNews = false;
        bool finishResult = true;
    };
}
