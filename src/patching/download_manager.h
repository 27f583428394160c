#pragma once
// Fetches every file of the download list over HTTP, ten at a time, into the space reserved for it
// in the pack (or beside the program), with retries, a backup web root after five failures, a
// hash-writer thread, progress to the display and a metrics post at the end.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file/pack_file.h"
#include "patching/download_job.h"
#include "patching/patching_ui.h"

namespace Patching
{
    struct DownloadOptions
    {
        std::wstring metricsUrl;       // empty: no post
        std::wstring baseFolder;       // prefix of the local paths of disk files
        std::function<int()> random;   // the C library's rand() unless replaced
        MillisecondClock clock = SteadyMilliseconds;
        long lowSpeedTimeSeconds = 60;
        HashWriter::WaitForDisk waitForDisk;  // the pack's own full sync unless replaced
        // Bytes the pack and the files beside the program may still take: the file system's free
        // space and the process's file-size limit, unless replaced.
        std::function<std::uint64_t()> availableBytes;
    };

    // Bytes the files of the list would add to the pack beyond its own free records, plus the
    // files beside the program, before any margin. A record the pack reuses in place adds none.
    std::uint64_t SpaceNeeded(File::PackFile* pack, const std::vector<DownloadEntry>& downloads, const std::wstring& programFileName);
    // False, with "Unable to make room in the content pack: ..." shown, when the list does not fit
    // beside what the current pack and the disk hold, with a margin.
    bool CheckRoomFor(PatchingUI& ui, const std::vector<DownloadEntry>& downloads, const std::wstring& programFileName,
                      const std::function<std::uint64_t()>& availableBytes);
    // Room for the pack at packPath to grow: the free space of its file system (for unprivileged
    // users) and what the file-size limit leaves above the pack's size.
    std::uint64_t AvailableBytes(const std::wstring& packPath, std::uint64_t packSize);

    enum class DownloadResult
    {
        Done,        // every file fetched
        Failed,      // an error was shown
        SelfUpdate,  // every file fetched, and the program's new copy waits under base name + ".tmp"
    };

    DownloadResult DownloadFiles(PatchingUI& ui, const std::wstring& webRoot, const std::wstring& backupWebRoot,
                                 const std::vector<DownloadEntry>& downloads, const std::wstring& programFileName,
                                 const std::string& credentials, const DownloadOptions& options = {});

    // The order the files are fetched in: the list shuffled with 15-bit draws, each position k from
    // the second on swapped with a draw modulo k + 1.
    void ShuffleDownloads(std::vector<DownloadEntry>& entries, const std::function<int()>& random);
}
