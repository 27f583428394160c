#pragma once
// What every step of the patcher reports to the user through, and the list of files to fetch.
// Every operation is called on the thread that runs the patch.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Patching
{
    struct DownloadEntry
    {
        std::wstring path;  // relative to the patch root, '/'-separated
        std::uint32_t size = 0;
        // The listed SHA-256: a body is taken only when it has exactly the size and this digest.
        std::array<std::uint8_t, 32> digest{};
    };
}

class PatchingUI
{
public:
    virtual ~PatchingUI() = default;
    virtual void ShowCheckingResources() = 0;
    virtual void ShowAllocatingSpace(std::uint64_t totalBytes) = 0;
    virtual void SetAllocationProgress(std::uint64_t /*bytesAllocated*/) {}
    virtual void SetDownloadTotal(std::uint64_t totalBytes) = 0;
    virtual void ShowDownloadProgress(std::uint64_t bytesDone, float bytesPerSecond) = 0;
    // Waits for the user to start the game; false when the game must not start.
    virtual bool Finish() { return true; }
    virtual bool WantsNews() { return false; }
    virtual void ShowNews(const std::wstring& /*url*/, const std::string& /*credentials*/) {}
    virtual void ShowError(const std::wstring& text) = 0;
};
