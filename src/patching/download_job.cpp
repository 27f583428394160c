/*
 * Turns listed files into download jobs, feeds them the bytes libcurl delivers and records the
 * digests of finished pack files. CreateDownloadJob binds a pending entry to an easy handle, and
 * StartTransfer adds progress counting. WriteDownloadData then stores and hashes the bytes,
 * MatchesListing judges the result, and Restart prepares another attempt. Finished jobs go to
 * HashWriter, whose thread shares two job lists, a stop flag and a failure text with the
 * downloads' thread under one mutex. Processed jobs travel back through done_, because they must
 * be destroyed on the downloads' thread.
 */
#include "patching/download_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "file/file_system.h"
#include "file/pack_file.h"
#include "file/sha256.h"
#include "patching/patch_paths.h"
#include "patching/working_folder.h"
#include "utility/log.h"
#include "utility/log_text.h"
#include "utility/string_conversion.h"

namespace Patching
{
    // The count is cut to 32 bits and wraps after about 49.7 days. Intervals stay right across the
    // wrap because they are unsigned differences: from 4294967290 to 4 gives 10.
    std::uint32_t SteadyMilliseconds()
    {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    }

    // Works on the UTF-8 bytes, so multi-byte characters pass through unchanged. "a b#1" becomes
    // "a%20b%231".
    std::string PercentEncodeUrl(const std::wstring& url)
    {
        const std::string narrow = Utility::ToNarrowString(url);
        std::string out;
        out.reserve(narrow.size());
        for (const char c : narrow)
        {
            switch (c)
            {
            case ' ': out += "%20"; break;
            case '#': out += "%23"; break;
            case '&': out += "%26"; break;
            case '$': out += "%24"; break;
            case '+': out += "%2b"; break;
            case ',': out += "%2c"; break;
            case '[': out += "%5b"; break;
            case ']': out += "%5d"; break;
            default: out += c; break;
            }
        }
        return out;
    }

    // The root is encoded along with the path. Root "r/x" or "r/x/" with path "a b.dat" gives
    // "r/x/a%20b.dat".
    std::string JoinUrl(const std::wstring& root, const std::wstring& path)
    {
        std::wstring url = root;
        if (url.empty() || url.back() != L'/')
            url += L'/';
        return PercentEncodeUrl(url + path);
    }

    DownloadJob::~DownloadJob()
    {
        if (diskOutput >= 0)
            ::close(diskOutput);
    }

    bool DownloadJob::MatchesListing()
    {
        if (written != expectedSize)
            return false;
        // Final ends a running hash, so it is applied to a copy and the job's own state is left as
        // it was.
        Utility::Sha256 final = hash;
        final.Final();
        std::array<std::uint8_t, 32> digest;
        final.StoreDigest(digest.data());
        return digest == expectedDigest;
    }

    // For a pack record, resetting the count and the hash is enough: the next attempt writes from
    // dataStart over the old bytes. A disk file is also cut to zero length, so that no old bytes
    // remain behind a shorter body.
    void DownloadJob::Restart()
    {
        written = 0;
        hash.Start();
        if (diskOutput >= 0)
        {
            ::lseek(diskOutput, 0, SEEK_SET);
            if (::ftruncate(diskOutput, 0) != 0)
            {
                // The next write fails and ends the attempt.
                ::close(diskOutput);
                diskOutput = -1;
            }
        }
    }

    // The tracker holds raw pointers, so a transfer that dies while listed must take itself off.
    // Remove clears tracker, which makes this do nothing after Complete.
    Transfer::~Transfer()
    {
        if (tracker)
            tracker->Remove(this);
    }

    TransferProgress::TransferProgress(PatchingUI& ui, std::uint64_t totalBytes, MillisecondClock clock)
        : ui_(&ui), clock_(std::move(clock)), total_(totalBytes)
    {
        lastRefresh_ = lastSpeedTime_ = clock_();
    }

    void TransferProgress::Remove(Transfer* transfer)
    {
        std::erase(active_, transfer);
        transfer->tracker = nullptr;
    }

    void TransferProgress::Update(bool force)
    {
        const std::uint32_t now = clock_();
        // Limits unforced refreshes to about 30 a second, since libcurl may call the progress
        // callback far more often.
        if (!force && now - lastRefresh_ < 33)
            return;
        lastRefresh_ = now;
        // The figure shown is the listed size of the completed files plus what the active
        // transfers have received so far.
        std::uint64_t current = completed_;
        for (const Transfer* transfer : active_)
            current += transfer->received;
        // The speed has its own, slower interval; refreshes in between show the last figure again.
        if (now - lastSpeedTime_ > 1000)
        {
            speed_ = static_cast<float>(static_cast<double>(current - bytesAtLastSpeed_) / ((now - lastSpeedTime_) * 0.001));
            bytesAtLastSpeed_ = current;
            lastSpeedTime_ = now;
        }
        ui_->ShowDownloadProgress(current, speed_);
    }

    void TransferProgress::Complete(Transfer& transfer)
    {
        // Taken off the active list before its full size is added, or Update would count its bytes
        // twice. The transfer must still own its job here.
        Remove(&transfer);
        completed_ += transfer.job->expectedSize;
        Update(true);
    }

    CURL* CreateEasyHandle(const EasyHandleSettings& settings, PatchingUI& ui)
    {
        CURL* easy = curl_easy_init();
        if (!easy)
        {
            ui.ShowError(L"Unable to create CURL easy handle");
            throw std::runtime_error("Unable to create CURL easy handle");
        }
        // Together with the next option this ends a transfer that stays below 500 bytes per second
        // for the set time, so a stalled server becomes a failed attempt instead of an endless
        // wait.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 500L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedTimeSeconds);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteDownloadData);
        // libcurl unpacks gzip before it calls WriteDownloadData, so sizes and digests are checked
        // on the decoded bytes.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
        // Web roots come from the server: only the web's own schemes are fetched.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for its time-outs, which do not mix with the hash
        // writer's thread.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        if (!settings.credentials.empty())
        {
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(easy, CURLOPT_USERPWD, settings.credentials.c_str());
        }
        return easy;
    }

    void CreateEasyHandles(const EasyHandleSettings& settings, PatchingUI& ui, std::vector<CURL*>& handles)
    {
        // Each handle goes into the caller's vector at once, so the earlier ones can still be
        // cleaned up when a later one throws.
        for (int i = 0; i < 10; ++i)
            handles.push_back(CreateEasyHandle(settings, ui));
    }

    std::unique_ptr<DownloadJob> CreateDownloadJob(JobFactoryContext& context, CURL* easy)
    {
        // The entry leaves the list before the job is built, so it is gone from pending even if an
        // exception follows.
        const DownloadEntry entry = std::move(context.pending.back());
        context.pending.pop_back();
        ++context.started;
        auto job = std::make_unique<DownloadJob>();
        job->path = entry.path;
        job->easy = easy;
        job->expectedSize = entry.size;
        job->expectedDigest = entry.digest;
        job->primaryUrl = JoinUrl(context.webRoot, entry.path);
        job->backupUrl = JoinUrl(context.backupWebRoot, entry.path);
        job->isDiskFile = IsDiskFile(context.programFileName, entry.path);
        std::wstring local = entry.path;
        // The new program is written under another name: "client.exe" with base name "client" goes
        // to "client.tmp". The flag later makes DownloadFiles return SelfUpdate.
        if (entry.path == context.programFileName)
        {
            local = context.baseName + L".tmp";
            context.selfUpdate = true;
        }
        File::PackFile* pack = File::CurrentPack;
        if (!pack || job->isDiskFile)
        {
            // Without a pack every entry is a disk file, and WriteDownloadData chooses its target
            // by this flag.
            job->isDiskFile = true;
            // Beneath the working folder and never through a link: the name was checked, what
            // lies in the folder now was not. A refusal fails the attempts with a write error.
            const WorkingFolder own(context.baseFolder);
            const WorkingFolder& folder = context.folder ? *context.folder : own;
            if (folder.CreateParents(local))
                job->diskOutput = folder.Open(local, O_WRONLY | O_CREAT | O_TRUNC);
            if (job->diskOutput < 0)
            {
                // Saved first, because the logging calls below may change errno.
                const int error = errno;
                LOG_WARN(L"Unable to open " << Utility::EscapeForLog(local) << L" beneath the working folder: "
                                            << Utility::ToWideStringReplacingInvalid(std::strerror(error)));
            }
        }
        else
        {
            job->packRecord = pack->GetFile(entry.path, true);
            // Bytes are written by file offset, so a record of another size could not hold exactly
            // the listed body. DownloadFiles catches the exception and ends the run.
            if (File::GetWritableFileData(*job->packRecord).size() != job->expectedSize)
                throw std::runtime_error("The pack's record for " + Utility::ToNarrowString(Utility::EscapeForLog(entry.path)) + " is not the listed size");
            job->dataStart = job->packRecord->Offset() + File::GetFileDataOffset(*job->packRecord);
        }
        // The job stays at this address while its unique_ptr is moved from owner to owner, so the
        // pointer holds until the job is destroyed.
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, job.get());
        curl_easy_setopt(easy, CURLOPT_URL, job->primaryUrl.c_str());
        return job;
    }

    std::unique_ptr<Transfer> StartTransfer(CURL* easy, std::unique_ptr<DownloadJob> job, TransferProgress& tracker)
    {
        auto transfer = std::make_unique<Transfer>();
        transfer->easy = easy;
        transfer->job = std::move(job);
        transfer->tracker = &tracker;
        // A reused handle still carries the previous transfer's pointer, so the callback data is
        // set again for every transfer.
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnTransferProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        tracker.Add(transfer.get());
        return transfer;
    }

    std::size_t WriteDownloadData(char* data, std::size_t size, std::size_t count, void* opaque)
    {
        auto* job = static_cast<DownloadJob*>(opaque);
        const std::size_t n = size * count;
        // The body of an error page is taken and dropped: it is not the file, and the attempt
        // fails on its status.
        long status = 0;
        if (job->easy && curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 200)
            return n;
        // written never exceeds expectedSize, so the subtraction can't wrap. With 1000 bytes
        // listed and 900 written, a block of 101 is refused; returning a count other than n makes
        // libcurl end the transfer with a write error.
        if (n > job->expectedSize - job->written)
            return 0;  // more than the listing said: the attempt fails
        if (job->isDiskFile)
        {
            if (job->diskOutput < 0)
                return 0;
            std::size_t done = 0;
            while (done < n)
            {
                // write may take fewer bytes than asked, so the loop goes on from where it
                // stopped.
                const ssize_t put = ::write(job->diskOutput, data + done, n - done);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return 0;
                done += static_cast<std::size_t>(put);
            }
        }
        else if (job->packRecord->Owner()->WriteAt(job->dataStart + job->written, data, n) != 0)
            return 0;  // the disk refused: the attempt fails
        // Reached once the whole block is stored, so hash and written describe the same leading
        // part of the file.
        job->hash.Update(data, n);
        job->written += static_cast<std::uint32_t>(n);
        return n;
    }

    int OnTransferProgress(void* opaque, curl_off_t, curl_off_t down, curl_off_t, curl_off_t)
    {
        auto* transfer = static_cast<Transfer*>(opaque);
        // This count serves the display; whether the file is complete is decided by written.
        transfer->received = static_cast<std::uint32_t>(static_cast<std::uint64_t>(down));
        if (transfer->tracker)
            transfer->tracker->Update(false);
        return 0;
    }

    HashWriter::HashWriter(WaitForDisk wait) : wait_(std::move(wait))
    {
        if (!wait_)
            wait_ = [](File::ChunkedFile& file) { file.FlushAll(); };
    }

    HashWriter::~HashWriter() { Stop(); }

    void HashWriter::Start()
    {
        try
        {
            thread_ = std::thread([this] { Run(); });
        }
        catch (const std::system_error&)
        {
            throw std::runtime_error("Can not create thread");
        }
    }

    void HashWriter::HandOff(std::unique_ptr<DownloadJob> job)
    {
        // Declared outside the locked block, so the old jobs are destroyed after the mutex is
        // released and the writer is not held up.
        std::vector<std::unique_ptr<DownloadJob>> finished;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
            finished.swap(done_);
        }
        wake_.notify_one();
        // Destroyed here, on the downloads' thread, which owns the pack's record handles.
    }

    std::string HashWriter::Failure()
    {
        std::lock_guard lock(mutex_);
        return failure_;
    }

    // May be called repeatedly: the thread is joined once, and later calls find nothing to do.
    // failure_ is kept, so Failure still answers afterwards.
    void HashWriter::Stop()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
        // The thread has ended, so the lists need no lock, and the jobs are destroyed on the
        // caller's thread.
        queue_.clear();
        done_.clear();
    }

    void HashWriter::Run()
    {
        for (;;)
        {
            std::vector<std::unique_ptr<DownloadJob>> batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                // An empty queue after the wait means stop_ is set. Checking the queue instead of
                // the flag makes the thread finish the jobs still queued before it ends.
                if (queue_.empty())
                    return;
                // Jobs that finish close together share one pair of waits for the disk.
                wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_; });
                // Also takes the jobs that were queued during the pause. Stop cuts the pause
                // short, a new job does not.
                batch.swap(queue_);
                if (!failure_.empty())
                {
                    // After a refused sync no digest is trusted: they stay zero and are fetched again.
                    for (auto& job : batch)
                        done_.push_back(std::move(job));
                    continue;
                }
            }
            // All the batch's data, one wait; then their digests, one wait. A digest never reaches
            // the disk before its data.
            std::vector<DownloadJob*> records;
            std::vector<File::ChunkedFile*> files;
            for (auto& job : batch)
            {
                // Disk files have no digest in the pack; they go through the batch just to be
                // handed back.
                if (!job->packRecord)
                    continue;
                records.push_back(job.get());
                File::ChunkedFile* owner = job->packRecord->Owner();
                // A file holding several of the batch's records is flushed once per wait, not once
                // per record.
                if (std::find(files.begin(), files.end(), owner) == files.end())
                    files.push_back(owner);
            }
            try
            {
                for (File::ChunkedFile* file : files)
                    wait_(*file);
                for (DownloadJob* job : records)
                {
                    // The body was hashed as it arrived and matched the listing.
                    if (const int error = job->packRecord->Owner()->WriteAt(job->packRecord->Offset() + 12, job->expectedDigest.data(),
                                                                            job->expectedDigest.size()))
                        throw std::runtime_error("Unable to write a digest into the pack: " + std::string(std::strerror(error)));
                }
                for (File::ChunkedFile* file : files)
                    wait_(*file);
            }
            catch (const std::exception& e)
            {
                // This lock ends with the catch block, before the one below is taken; holding both
                // would deadlock on the same mutex.
                std::lock_guard lock(mutex_);
                failure_ = e.what();
            }
            // Handed back even after a failure, so that HandOff or Stop can destroy them on the
            // right thread.
            std::lock_guard lock(mutex_);
            for (auto& job : batch)
                done_.push_back(std::move(job));
        }
    }
}
