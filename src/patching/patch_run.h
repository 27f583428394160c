#pragma once
// The patch run: brings the content pack and the program up to date before anything of the game
// starts, and the self-update through a temporary copy of the program.
//
// The program's new copy is saved as base name + ".tmp" and started with "--prev-proc-id" and this
// process's id; that process waits (in main) for this one, copies itself over the program through
// a temporary file renamed into place, and starts the program with "--prev-proc-id" and
// "--require-launch". All names are relative to the working folder, the installation folder.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file/pack_file.h"
#include "patching/download_manager.h"
#include "patching/patching_ui.h"

namespace Patching
{
    struct PatchRunOptions
    {
        // The process's arguments, argv[0] first; read from the system when empty.
        std::vector<std::string> arguments;
        // The metrics form's address; the deployment's web service unless replaced.
        std::wstring metricsUrl;
        std::function<int()> random;
        long lowSpeedTimeSeconds = 60;
        std::function<std::uint64_t()> availableBytes;  // the disk's and the file-size limit's unless replaced
    };

    // Reopens the pack in the slot writable for its life, then read-only again; the global pack
    // pointer follows. A failed writable open throws File::FileNotFound after putting the
    // read-only pack back (or none, when that fails too).
    class PackWriteGuard
    {
    public:
        explicit PackWriteGuard(std::unique_ptr<File::PackFile>& slot);
        ~PackWriteGuard();
        PackWriteGuard(const PackWriteGuard&) = delete;
        PackWriteGuard& operator=(const PackWriteGuard&) = delete;

    private:
        std::wstring path_;
        std::unique_ptr<File::PackFile>* slot_;
    };

    // True when every entry goes beside the program (the program itself, "...dll", "...exe").
    bool AllDownloadsOnDisk(const std::vector<DownloadEntry>& downloads, const std::wstring& programFileName);

    // The names the run derives from argv[0] and the arguments it passes on.
    struct ProgramNames
    {
        std::wstring programFileName;  // argv[0] after its last '/'
        std::wstring baseName;         // up to its last '.'
        std::wstring extension;        // from its last '.' (empty without one)
        std::wstring exeFileName;      // the base name
        std::wstring temporaryFileName;  // base name + ".tmp"
        bool requireLaunch = false;
        std::vector<std::string> passOn;  // argv[1..] without "--require-launch" and "--prev-proc-id" N
    };
    ProgramNames DeriveProgramNames(const std::vector<std::string>& arguments);
    // The process's own arguments (/proc/self/cmdline).
    std::vector<std::string> ReadProcessArguments();

    // Starts the program with these arguments, each its own, inheriting only the standard streams.
    bool StartProgram(const std::string& path, const std::vector<std::string>& arguments);
    // The regular file at the path (not through a link) has this SHA-256.
    bool FileHasDigest(const std::string& path, const std::array<std::uint8_t, 32>& digest);

    bool RunPatcher(const std::string& host, const std::string& port, const std::wstring& rootFilter, PatchingUI& ui,
                    std::unique_ptr<File::PackFile>& packSlot, const std::string& credentials,
                    const PatchRunOptions& options = {});
}
