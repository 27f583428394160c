#include "patching/patch_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>

#include "file/sha256.h"
#include "network/packet.h"
#include "patching/deployment.h"
#include "patching/patch_client.h"
#include "patching/patch_paths.h"
#include "platform/window/window.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

extern char** environ;

namespace Patching
{
    namespace
    {
        std::wstring FileNameOf(const std::wstring& path)
        {
            const std::size_t slash = path.rfind(L'/');
            return slash == std::wstring::npos ? path : path.substr(slash + 1);
        }

        std::wstring WideText(const std::string& text) { return Utility::ToWideStringReplacingInvalid(text); }

        // Copies the file through a temporary file that is synced and then renamed over the
        // target, so that a kill never leaves half a program. The copy keeps the source's mode.
        bool ReplaceFile(const std::string& source, const std::string& target)
        {
            const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
            if (in < 0)
                return false;
            struct stat status{};
            if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode))
            {
                ::close(in);
                return false;
            }
            const std::string temporary = target + ".new";
            ::unlink(temporary.c_str());
            const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
            if (out < 0)
            {
                ::close(in);
                return false;
            }
            bool ok = true;
            char buffer[1 << 16];
            for (;;)
            {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                {
                    ok = false;
                    break;
                }
                if (n == 0)
                    break;
                for (ssize_t done = 0; done < n;)
                {
                    const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
                    if (put < 0 && errno == EINTR)
                        continue;
                    if (put <= 0)
                    {
                        ok = false;
                        break;
                    }
                    done += put;
                }
                if (!ok)
                    break;
            }
            ::close(in);
            ok = ok && ::fchmod(out, status.st_mode & 07777) == 0 && ::fsync(out) == 0;
            ok = ::close(out) == 0 && ok;
            if (ok && ::rename(temporary.c_str(), target.c_str()) == 0)
                return true;
            ::unlink(temporary.c_str());
            return false;
        }

        void ShowBox(const std::string& text) { Platform::ShowMessageBox("Error", text); }
    }

    PackWriteGuard::PackWriteGuard(std::unique_ptr<File::PackFile>& slot) : path_(slot->Path()), slot_(&slot)
    {
        File::CurrentPack = nullptr;
        slot.reset();
        try
        {
            slot = std::make_unique<File::PackFile>(path_, true);
        }
        catch (...)
        {
            // The game keeps a pack to read, or none: never a pointer to a closed one.
            try
            {
                slot = std::make_unique<File::PackFile>(path_, false);
            }
            catch (...)
            {
                slot.reset();
            }
            File::CurrentPack = slot.get();
            throw;
        }
        File::CurrentPack = slot.get();
    }

    PackWriteGuard::~PackWriteGuard()
    {
        File::CurrentPack = nullptr;
        slot_->reset();
        try
        {
            *slot_ = std::make_unique<File::PackFile>(path_, false);
        }
        catch (const std::exception& e)
        {
            LOG_WARN(L"Unable to reopen the content pack for reading: " << WideText(e.what()));
        }
        File::CurrentPack = slot_->get();
    }

    bool AllDownloadsOnDisk(const std::vector<DownloadEntry>& downloads, const std::wstring& programFileName)
    {
        for (const DownloadEntry& entry : downloads)
            if (!IsDiskFile(programFileName, entry.path))
                return false;
        return true;
    }

    ProgramNames DeriveProgramNames(const std::vector<std::string>& arguments)
    {
        ProgramNames names;
        const std::wstring argv0 = arguments.empty() ? L"" : WideText(arguments[0]);
        names.programFileName = FileNameOf(argv0);
        const std::size_t dot = names.programFileName.rfind(L'.');
        names.baseName = dot == std::wstring::npos ? names.programFileName : names.programFileName.substr(0, dot);
        names.extension = dot == std::wstring::npos ? L"" : names.programFileName.substr(dot);
        names.exeFileName = names.baseName;
        names.temporaryFileName = names.baseName + L".tmp";
        for (std::size_t i = 1; i < arguments.size(); ++i)
        {
            if (arguments[i] == "--require-launch")
            {
                names.requireLaunch = true;
                continue;
            }
            if (arguments[i] == "--prev-proc-id")
            {
                ++i;
                continue;
            }
            names.passOn.push_back(arguments[i]);
        }
        return names;
    }

    std::vector<std::string> ReadProcessArguments()
    {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::vector<std::string> arguments;
        std::string argument;
        while (std::getline(in, argument, '\0'))
            arguments.push_back(argument);
        return arguments;
    }

    bool StartProgram(const std::string& path, const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        std::string argv0 = path.find('/') == std::string::npos ? "./" + path : path;
        argv.push_back(argv0.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only the standard streams: above all not the pack, whose lock would live on in the child.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t child = 0;
        const int result = ::posix_spawn(&child, argv0.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return result == 0;
    }

    bool FileHasDigest(const std::string& path, const std::array<std::uint8_t, 32>& digest)
    {
        const int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in < 0)
            return false;
        struct stat status{};
        bool ok = ::fstat(in, &status) == 0 && S_ISREG(status.st_mode);
        Utility::Sha256 hash;
        std::vector<char> buffer(1 << 16);
        while (ok)
        {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                ok = n == 0;
                break;
            }
            hash.Update(buffer.data(), static_cast<std::size_t>(n));
        }
        ::close(in);
        if (!ok)
            return false;
        hash.Final();
        std::array<std::uint8_t, 32> actual;
        hash.StoreDigest(actual.data());
        return actual == digest;
    }

    bool RunPatcher(const std::string& host, const std::string& port, const std::wstring& rootFilter, PatchingUI& ui,
                    std::unique_ptr<File::PackFile>& packSlot, const std::string& credentials, const PatchRunOptions& options)
    {
        // 1.
        const ProgramNames names = DeriveProgramNames(options.arguments.empty() ? ReadProcessArguments() : options.arguments);
        const std::string exe = Utility::ToNarrowString(names.exeFileName);
        const std::string temporary = Utility::ToNarrowString(names.temporaryFileName);

        // 2. The freshly downloaded copy only finishes the self-update.
        if (names.extension == L".tmp")
        {
            if (!ReplaceFile(Utility::ToNarrowString(names.programFileName), exe))
            {
                ShowBox("Could not overwrite executable with new patched executable.");
                return false;
            }
            std::vector<std::string> arguments = names.passOn;
            arguments.insert(arguments.end(), {"--prev-proc-id", std::to_string(::getpid()), "--require-launch"});
            if (!StartProgram(exe, arguments))
                ShowBox("Could not start the patched client.");
            return false;
        }

        // 3. The copy an earlier self-update left.
        ::unlink(temporary.c_str());

        const std::wstring packName = packSlot ? FileNameOf(packSlot->Path()) : L"Content.vrak";
        std::optional<PackWriteGuard> guard;
        const auto makeWritable = [&] {
            if (guard || !packSlot || packSlot->IsWritable())
                return true;
            try
            {
                guard.emplace(packSlot);
                return true;
            }
            catch (const File::FileNotFound&)
            {
                ShowBox("Unable to get write access to file \"" + Utility::ToNarrowString(packName) +
                        "\". You might have another copy of the game already running or the game may be in a read only directory.");
                return false;
            }
        };

        try
        {
            // 4. Complete digests first: the comparison relies on them.
            if (packSlot && !packSlot->HasHashes())
            {
                ui.ShowCheckingResources();
                if (!makeWritable())
                    return false;
                packSlot->UpdateHashes();
            }

            // 5, 6.
            PatchLists lists;
            PatchClient client(host, port, rootFilter, names.programFileName, names.requireLaunch, ui, lists, credentials);
            try
            {
                if (!client.Run())
                    return false;
            }
            catch (const Network::DeserialisationFailure& e)
            {
                ui.ShowError(WideText(e.what()));
                return false;
            }
            const bool complete = client.IsCheckComplete();

            // 7.
            if (packSlot && (!lists.deletions.empty() || !AllDownloadsOnDisk(lists.downloads, names.programFileName)))
                if (!makeWritable())
                    return false;

            // Before anything changes: a listing the disk cannot take leaves the pack as it is.
            if (!CheckRoomFor(ui, lists.downloads, names.programFileName, options.availableBytes))
                return false;

            // 8.
            if (packSlot)
            {
                for (const std::wstring& path : lists.deletions)
                {
                    try
                    {
                        packSlot->Remove(path);
                    }
                    catch (const File::FileNotFound&)
                    {
                        LOG_WARN(L"Error while trying to delete file during patching " << path << L". Skipping delete of this file");
                    }
                }
            }

            // 9.
            DownloadOptions download;
            download.metricsUrl = options.metricsUrl.empty() ? std::wstring(Deployment::WebServiceHost) + Deployment::MetricsPath : options.metricsUrl;
            download.random = options.random;
            download.lowSpeedTimeSeconds = options.lowSpeedTimeSeconds;
            download.availableBytes = options.availableBytes;
            const DownloadResult result = DownloadFiles(ui, lists.webRoot, lists.backupWebRoot, lists.downloads, names.programFileName, credentials, download);
            if (result == DownloadResult::Failed)
                return false;
            if (result == DownloadResult::SelfUpdate)
            {
                // Only the listed program is started: the copy on the disk is checked once more
                // just before, whatever the transfer saw.
                const auto listed = std::find_if(lists.downloads.begin(), lists.downloads.end(),
                                                 [&](const DownloadEntry& entry) { return entry.path == names.programFileName; });
                if (listed == lists.downloads.end() || !FileHasDigest(temporary, listed->digest))
                {
                    ::unlink(temporary.c_str());
                    ui.ShowError(L"The downloaded program does not match the patching server's listing; it was not started");
                    return false;
                }
                // The copy gets the program's permission bits before it is started.
                struct stat program{};
                if (::stat(Utility::ToNarrowString(names.programFileName).c_str(), &program) == 0)
                    ::chmod(temporary.c_str(), program.st_mode & 07777);
                std::vector<std::string> arguments;
                const std::vector<std::string> all = options.arguments.empty() ? ReadProcessArguments() : options.arguments;
                for (std::size_t i = 1; i < all.size(); ++i)
                {
                    if (all[i] == "--prev-proc-id")
                    {
                        ++i;
                        continue;
                    }
                    arguments.push_back(all[i]);
                }
                arguments.insert(arguments.end(), {"--prev-proc-id", std::to_string(::getpid())});
                if (!StartProgram(temporary, arguments))
                    ShowBox("Could not start the patched client.");
                return false;
            }

            // 10.
            if (packSlot && packSlot->IsWritable())
                packSlot->UpdateHashes();

            if (!complete)
            {
                ui.ShowError(L"The patching server closed the connection before the check was complete");
                return false;
            }

            // 11.
            if (names.requireLaunch || !lists.downloads.empty() || !lists.deletions.empty())
                return ui.Finish();
            return true;
        }
        catch (const std::exception& e)
        {
            // The pack writer refused (full disk, a record too large, a broken pack): the pack
            // stays readable and nothing more is changed.
            ui.ShowError(WideText(e.what()));
            return false;
        }
    }
}
