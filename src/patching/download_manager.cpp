/*
 * Runs a whole download: it checks and reserves space, fetches the files over a set of reused
 * libcurl handles and reports the outcome. DownloadFiles first has CheckRoomFor compare
 * SpaceNeeded with AvailableBytes, then creates and commits the pack's records before a transfer
 * starts. A single loop drives libcurl, hands files that match their listing to the hash writer
 * and retries the others, moving to the backup root halfway. Cleanup relies on the order of the
 * local objects: the engine goes first, then the guard that records folder digests after a
 * failure, then the context and tracker the transfers used.
 */
#include "patching/download_manager.h"

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "file/pack_file.h"
#include "patching/patch_metrics.h"
#include "patching/patch_paths.h"
#include "patching/working_folder.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace Patching
{
    // Swaps each entry with one at a random index from 0 to its own, so the list is fetched in a
    // random order. An empty or one-entry list is left alone.
    void ShuffleDownloads(std::vector<DownloadEntry>& entries, const std::function<int()>& random)
    {
        for (std::size_t k = 1; k < entries.size(); ++k)
        {
            std::uint64_t a = static_cast<std::uint64_t>(random()) & 0x7FFF;
            std::uint64_t largest = 0x7FFF;
            // One draw gives 15 bits, too few for long lists, so further draws are appended until
            // the range covers the index. For k = 40000, 32767 is less than 40001, so a second
            // draw raises the largest value to 1073741823.
            while (largest < k + 1)
            {
                a = (a << 15) + (static_cast<std::uint64_t>(random()) & 0x7FFF);
                largest = largest * 0x8000 + 0x7FFF;
            }
            std::swap(entries[k], entries[a % (k + 1)]);
        }
    }

    // Adds up disk files at their full size and new pack records at their record size, then lets
    // the pack's free records cover part of the latter. With 1 MB of disk files, 10 MB of records
    // and 4 MB free, the result is 7 MB.
    std::uint64_t SpaceNeeded(File::PackFile* pack, const std::vector<DownloadEntry>& downloads, const std::wstring& programFileName)
    {
        std::uint64_t disk = 0;
        std::uint64_t records = 0;
        for (const DownloadEntry& entry : downloads)
        {
            if (!pack || IsDiskFile(programFileName, entry.path))
            {
                disk += entry.size;
                continue;
            }
            // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path counts as the
            // name.
            const std::uint64_t name = Utility::Utf16Length(entry.path.substr(entry.path.rfind(L'/') + 1)) + 1;
            if (const File::ChunkRef existing = pack->Walk(entry.path, false);
                existing && File::ChunkHasTag("FILE", *existing) &&
                existing->Length() - File::GetFileDataOffset(*existing) == entry.size)
            {
                // A zero digest marks a record whose content was never confirmed. One of the right
                // size is filled again and needs no new space; a record with a digest is counted
                // as needing a new one.
                const auto digest = File::GetRecordDigest(*existing);
                if (std::all_of(digest.begin(), digest.end(), [](std::uint8_t b) { return b == 0; }))
                    continue;  // written in place
            }
            // "a.dat" with 1000 bytes counts 6 name units including the extra one: 44 + 12 + 1000
            // = 1056.
            records += 44 + 2 * name + entry.size;
        }
        std::uint64_t free = 0;
        if (pack && pack->IsWritable())
            for (const auto& [offset, length] : pack->FreeRecords())
                free += length;
        // Surplus free space in the pack does not reduce the disk part, since disk files can't use
        // it.
        return disk + (records > free ? records - free : 0);
    }

    std::uint64_t AvailableBytes(const std::wstring& packPath, std::uint64_t packSize)
    {
        // Stays at the maximum when neither query gives a limit, so an unknown amount of space
        // does not block the update.
        std::uint64_t available = UINT64_MAX;
        std::string folder = Utility::ToNarrowString(packPath);
        const std::size_t slash = folder.rfind('/');
        // The slash is kept, so a pack directly under "/" gives "/" and not an empty name.
        folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
        struct statvfs system{};
        if (::statvfs(folder.c_str(), &system) == 0)
            available = static_cast<std::uint64_t>(system.f_bavail) * system.f_frsize;
        struct rlimit limit{};
        // This limit applies to the size of a file, so what the pack already uses is taken off. A
        // limit of 10 GB and a pack of 8 GB leave 2 GB.
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            available = std::min<std::uint64_t>(available, limit.rlim_cur > packSize ? limit.rlim_cur - packSize : 0);
        return available;
    }

    namespace
    {
        std::wstring Megabytes(std::uint64_t bytes)
        {
            // Rounds up, so a single byte shows as 1 MB and 1048577 bytes show as 2 MB.
            return std::to_wstring((bytes + 1024 * 1024 - 1) / (1024 * 1024)) + L" MB";
        }
    }

    bool CheckRoomFor(PatchingUI& ui, const std::vector<DownloadEntry>& downloads, const std::wstring& programFileName,
                      const std::function<std::uint64_t()>& availableBytes)
    {
        File::PackFile* pack = File::CurrentPack;
        // The check is made for the pack alone; without one the downloads go ahead unchecked.
        if (!pack)
            return true;
        const std::uint64_t needed = SpaceNeeded(pack, downloads, programFileName);
        // Nothing new to store, so the margin is not asked for either.
        if (needed == 0)
            return true;
        const std::uint64_t available =
            availableBytes ? availableBytes() : AvailableBytes(pack->Path(), pack->GetMappedFile().GetSize());
        // Room kept beyond what the files need: the pack grows by whole steps, and the
        // directories on the way are copied.
        const std::uint64_t margin = 16 * 1024 * 1024 + needed / 64;
        // The first test keeps the unsigned subtraction from wrapping when less is available than
        // needed.
        if (available >= needed && available - needed >= margin)
            return true;
        ui.ShowError(L"Unable to make room in the content pack: the update needs " + Megabytes(needed + margin) +
                     L" of disk space and " + Megabytes(available) + L" are free");
        return false;
    }

    namespace
    {

        // The multi handle, the ten easy handles and the writer, cleaned up on every way out.
        struct Engine
        {
            CURLM* multi = nullptr;
            std::vector<CURL*> easies;
            std::vector<std::unique_ptr<Transfer>> active;
            HashWriter writer;

            explicit Engine(HashWriter::WaitForDisk wait) : writer(std::move(wait)) {}
            ~Engine()
            {
                // libcurl wants a handle taken out of the multi handle before it is cleaned up.
                // After that no callback can reach the transfers and jobs destroyed next.
                for (auto& transfer : active)
                    if (multi)
                        curl_multi_remove_handle(multi, transfer->easy);
                // Each transfer takes itself off the tracker here, so the tracker must outlive the
                // engine.
                active.clear();
                for (CURL* easy : easies)
                    curl_easy_cleanup(easy);
                if (multi)
                    curl_multi_cleanup(multi);
                // Finishes the jobs already handed over, so files that arrived whole still get
                // their digests on an early return.
                writer.Stop();
            }
        };

        std::wstring Wide(const std::string& text) { return Utility::ToWideStringReplacingInvalid(text); }
    }

    DownloadResult DownloadFiles(PatchingUI& ui, const std::wstring& webRoot, const std::wstring& backupWebRoot,
                                 const std::vector<DownloadEntry>& downloads, const std::wstring& programFileName,
                                 const std::string& credentials, const DownloadOptions& options)
    {
        // 1.
        const std::size_t dot = programFileName.rfind(L'.');
        // "client.exe" gives "client"; a name without a dot is used whole.
        const std::wstring baseName = dot == std::wstring::npos ? programFileName : programFileName.substr(0, dot);
        std::uint64_t total = 0;
        for (const DownloadEntry& entry : downloads)
            total += entry.size;

        // 2. Space in the pack first; one wait for the disk after the last record.
        if (File::PackFile* pack = File::CurrentPack)
        {
            // Tested before a record is created. On refusal, changes the pack was already holding
            // uncommitted are dropped too.
            if (!CheckRoomFor(ui, downloads, programFileName, options.availableBytes))
            {
                if (pack->IsWritable() && pack->HasUncommittedChanges())
                    pack->DiscardChanges();
                return DownloadResult::Failed;
            }
            ui.ShowAllocatingSpace(total);
            std::uint64_t allocated = 0;
            try
            {
                for (const DownloadEntry& entry : downloads)
                {
                    if (IsDiskFile(programFileName, entry.path))
                        continue;
                    // CreateDownloadJob later looks these records up and writes into them by
                    // offset, so they must all exist at the listed size before the first transfer.
                    pack->CreateFile(entry.path, entry.size);
                    allocated += entry.size;
                    ui.SetAllocationProgress(allocated);
                }
                if (pack->IsWritable())
                    pack->Commit();
            }
            catch (const std::exception& e)
            {
                // Dropped, never committed: the pack keeps the files it had before the run.
                if (pack->IsWritable())
                {
                    try
                    {
                        pack->DiscardChanges();
                    }
                    catch (const std::exception&)
                    {
                        // Closing the pack drops the batch again.
                    }
                }
                ui.ShowError(L"Unable to make room in the content pack: " + Wide(e.what()));
                return DownloadResult::Failed;
            }
        }
        // 3, 4.
        ui.SetDownloadTotal(total);
        // Nothing to fetch: no thread or handle is made and no metrics are sent.
        if (downloads.empty())
            return DownloadResult::Done;

        // 5.
        TransferProgress tracker(ui, total, options.clock);
        JobFactoryContext context;
        // A copy, because CreateDownloadJob removes entries as it starts them.
        context.pending = downloads;
        ShuffleDownloads(context.pending, options.random ? options.random : [] { return std::rand(); });
        context.webRoot = webRoot;
        context.backupWebRoot = backupWebRoot;
        context.programFileName = programFileName;
        context.baseName = baseName;
        context.baseFolder = options.baseFolder;
        // Opened once and shared by the jobs, which would otherwise each open their own.
        const WorkingFolder folder(options.baseFolder);
        context.folder = &folder;

        // After a failure, files that arrived whole keep their digests and the others a zero
        // one; the folders' digests are recorded over them, so that the next run walks to those
        // files and fetches them into the same records instead of hashing their partial bytes
        // as if they were files. Declared before the engine: the hash writer has stopped first.
        struct FolderDigestsOnFailure
        {
            File::PackFile* pack;
            bool failed = true;
            ~FolderDigestsOnFailure()
            {
                // The pointer is compared with the current pack before it is used, so a pack that
                // has since been replaced is not touched.
                if (!failed || !pack || pack != File::CurrentPack || !pack->IsWritable())
                    return;
                // An exception must not leave a destructor, least of all while another one is
                // unwinding the stack.
                try
                {
                    pack->UpdateHashes(File::FileDigests::LeaveZero);
                }
                catch (const std::exception& e)
                {
                    LOG_WARN(L"Unable to record the folders' digests after a failed patch: " << Wide(e.what()));
                }
            }
        } folderDigests{File::CurrentPack};

        // 6.
        Engine engine(options.waitForDisk);
        // This call and CreateEasyHandles lie outside the try block below: their exceptions go on
        // to the caller, after the engine and the digest guard have cleaned up.
        engine.writer.Start();
        engine.multi = curl_multi_init();
        if (!engine.multi)
        {
            ui.ShowError(L"CurlM error code: " + std::to_wstring(static_cast<int>(CURLM_OUT_OF_MEMORY)));
            return DownloadResult::Failed;
        }
        EasyHandleSettings settings;
        settings.credentials = credentials;
        settings.lowSpeedTimeSeconds = options.lowSpeedTimeSeconds;
        CreateEasyHandles(settings, ui, engine.easies);

        // 7.
        PatchMetrics metrics;
        metrics.totalBytes = total;
        // Starts with everything on the main root; bytes move to backupBytes when a file changes
        // roots and are taken off when it is given up.
        metrics.webRootBytes = total;
        metrics.filesListed = static_cast<std::uint32_t>(downloads.size());
        bool fatal = false;
        std::wstring fatalText;
        const std::uint32_t start = options.clock();

        // Reuses a handle for the next file. The job sets its URL back to the main root even if
        // the previous file ended on the backup, and the transfer's callback data is in place
        // before libcurl sees the handle.
        const auto startNext = [&](CURL* easy) {
            auto job = CreateDownloadJob(context, easy);
            engine.active.push_back(StartTransfer(easy, std::move(job), tracker));
            curl_multi_add_handle(engine.multi, easy);
        };

        try
        {
            // 8.
            for (CURL* easy : engine.easies)
            {
                // With three files, three handles are used and the others stay idle.
                if (context.pending.empty())
                    break;
                startNext(easy);
            }

            // 9.
            for (;;)
            {
                if (engine.active.empty())
                {
                    if (context.pending.empty())
                        break;
                    // After a fatal failure the running transfers are still allowed to finish.
                    // Then the files never started are taken off the main root's bytes.
                    if (fatal)
                    {
                        for (const DownloadEntry& entry : context.pending)
                            metrics.webRootBytes -= entry.size;
                        break;
                    }
                }
                int running = 0;
                CURLMcode code;
                do
                    code = curl_multi_perform(engine.multi, &running);
                while (code == CURLM_CALL_MULTI_PERFORM);
                if (code != CURLM_OK)
                {
                    ui.ShowError(L"CurlM error code: " + std::to_wstring(static_cast<int>(code)));
                    return DownloadResult::Failed;
                }

                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(engine.multi, &left))
                {
                    if (message->msg != CURLMSG_DONE)
                        continue;
                    // Both values are copied first, because the message is no longer valid once
                    // the handle is removed from the multi handle.
                    CURL* easy = message->easy_handle;
                    const CURLcode result = message->data.result;
                    const auto found = std::find_if(engine.active.begin(), engine.active.end(),
                                                    [&](const auto& transfer) { return transfer->easy == easy; });
                    curl_multi_remove_handle(engine.multi, easy);
                    if (found == engine.active.end())
                        continue;
                    Transfer& transfer = **found;
                    long status = 0;
                    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                    // A body is the file only when it is exactly the listed bytes: a short, long or
                    // changed body is a failed attempt like any other.
                    const bool matches = result == CURLE_OK && status == 200 && transfer.job->MatchesListing();
                    if (matches)
                    {
                        // Complete reads the size through transfer.job, so it must come before the
                        // job is moved out.
                        tracker.Complete(transfer);
                        std::unique_ptr<DownloadJob> job = std::move(transfer.job);
                        // Its write-back starts now; the hash writer's wait then finds less to do.
                        if (job->packRecord)
                            job->packRecord->Owner()->StartWriteBack(job->dataStart, job->expectedSize);
                        // This destroys the transfer; the job survives because it was moved out
                        // first. Neither found nor transfer may be used after it.
                        engine.active.erase(found);
                        engine.writer.HandOff(std::move(job));
                        if (!context.pending.empty() && !fatal)
                            startNext(easy);
                        continue;
                    }

                    const char* effective = nullptr;
                    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
                    // Copied at once, because the text belongs to the handle and may change with
                    // its next URL.
                    const std::string url = effective ? effective : "";
                    ++metrics.failedAttempts;
                    ++transfer.attempts;
                    const bool onBackup = url == transfer.job->backupUrl;
                    std::string errorText;
                    std::string exitCode;
                    // The exit code begins with the kind of failure: C28 for a libcurl time-out,
                    // H404 for a missing page, D for a complete response with the wrong content. A
                    // body longer than listed counts as C23, since the write callback refuses it.
                    if (result != CURLE_OK)
                    {
                        errorText = std::string("Error: ") + curl_easy_strerror(result) + " while downloading " + url;
                        exitCode = "C" + std::to_string(static_cast<int>(result)) + ":" + url;
                        ++(onBackup ? metrics.backupCurlErrors : metrics.curlErrors)[static_cast<int>(result)];
                    }
                    else if (status == 200)
                    {
                        errorText = "Error: Received " + std::to_string(transfer.job->written) + " bytes that do not match the listed " +
                                    std::to_string(transfer.job->expectedSize) + " bytes and digest while downloading " + url;
                        exitCode = "D:" + url;
                    }
                    else
                    {
                        errorText = "Error: Received HTTP " + std::to_string(status) + " while downloading " + url;
                        exitCode = "H" + std::to_string(status) + ":" + url;
                        ++(onBackup ? metrics.backupHttpErrors : metrics.httpErrors)[static_cast<int>(status)];
                    }
                    std::cout << errorText << std::endl;
                    // Attempts 1 to 5 use the main root and 6 to 10 the backup; the tenth failure
                    // gives the file up.
                    if (transfer.attempts >= 10)
                    {
                        // The fifth failure moved this size to the backup's bytes, so it is taken
                        // off there. For a file of 100 bytes the backup count goes from 0 to 100
                        // and back to 0.
                        metrics.backupBytes -= transfer.job->expectedSize;
                        engine.active.erase(found);
                        fatalText = Wide(errorText);
                        metrics.exitCode = exitCode;
                        // Stops new files from starting, while the other active transfers keep
                        // running with their own retries.
                        fatal = true;
                        continue;
                    }
                    if (transfer.attempts == 5)
                    {
                        curl_easy_setopt(easy, CURLOPT_URL, transfer.job->backupUrl.c_str());
                        ++metrics.filesMovedToBackup;
                        metrics.webRootBytes -= transfer.job->expectedSize;
                        metrics.backupBytes += transfer.job->expectedSize;
                    }
                    // Must come before the handle is added again: the callback writes at the
                    // current count, and the tracker would go on counting the dropped bytes.
                    transfer.job->Restart();
                    transfer.received = 0;
                    curl_multi_add_handle(engine.multi, easy);
                }

                // Kept short when libcurl names no time-out, so that perform keeps being called.
                long timeout = -1;
                curl_multi_timeout(engine.multi, &timeout);
                if (timeout < 0 || timeout > 100)
                    timeout = 100;
                // Sleeps until a socket is ready or the time is up. A time-out of 0 means libcurl
                // has work now, so perform is called again without a pause.
                if (timeout > 0)
                    curl_multi_poll(engine.multi, nullptr, 0, static_cast<int>(timeout), nullptr);
            }
        }
        catch (const std::exception& e)
        {
            // A record or a file the job could not take: nothing more starts.
            ui.ShowError(Wide(e.what()));
            return DownloadResult::Failed;
        }

        // 10.
        const std::uint32_t elapsed = options.clock() - start;
        // At least 1, so a run within one clock tick is not reported as taking no time.
        metrics.elapsedMilliseconds = elapsed == 0 ? 1 : elapsed;
        metrics.filesStarted = context.started;
        // Sent after a fatal download failure as well as after success, but before the hash
        // writer's result is known.
        PostMetrics(options.metricsUrl, BuildMetricFields(metrics));

        // 11, 12.
        if (fatal)
        {
            ui.ShowError(fatalText);
            return DownloadResult::Failed;
        }
        // The failure text is final once the thread has ended; asked earlier, it could miss an
        // error in the last batch.
        engine.writer.Stop();
        if (const std::string failure = engine.writer.Failure(); !failure.empty())
        {
            ui.ShowError(L"Unable to write the downloaded files to the disk: " + Wide(failure));
            return DownloadResult::Failed;
        }
        // Set last, so that every earlier return or exception leaves the guard active and the
        // folders' digests are recorded.
        folderDigests.failed = false;
        return context.selfUpdate ? DownloadResult::SelfUpdate : DownloadResult::Done;
    }
}
