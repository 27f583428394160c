#pragma once
// The pieces of the downloads: one file's job (its URLs and where its bytes go), the libcurl easy
// handles and their callbacks, the transfer that ties a job to a handle, the progress tracker,
// the URL encoding, and the hash writer, a thread that records each finished pack file's SHA-256
// once its data is on the disk.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "file/mapped_file.h"
#include "file/sha256.h"
#include "patching/patching_ui.h"

namespace Patching
{
    // Milliseconds of a steady clock; replaceable in tests.
    using MillisecondClock = std::function<std::uint32_t()>;
    std::uint32_t SteadyMilliseconds();

    // The wide URL as UTF-8 with " #&$+,[]" replaced by their %-codes; nothing else changes.
    std::string PercentEncodeUrl(const std::wstring& url);
    // root + "/" (unless the root ends with one) + path, encoded.
    std::string JoinUrl(const std::wstring& root, const std::wstring& path);

    class DownloadJob
    {
    public:
        ~DownloadJob();
        std::wstring path;
        CURL* easy = nullptr;
        std::string primaryUrl;
        std::string backupUrl;
        int diskOutput = -1;          // a disk file's descriptor (-1: the open failed, or a pack file)
        bool isDiskFile = false;
        File::ChunkRef packRecord;    // a pack file's record, mapped writable
        std::uint64_t dataStart = 0;  // the file offset of the record's data area
        std::uint32_t expectedSize = 0;
        std::uint32_t written = 0;
        std::array<std::uint8_t, 32> expectedDigest{};
        Utility::Sha256 hash;  // over the bytes taken so far in this attempt
        // Back to the first byte for a retry.
        void Restart();
        // The attempt brought exactly the listed bytes: the size and the digest agree.
        bool MatchesListing();
    };

    class TransferProgress;
    class WorkingFolder;

    struct Transfer
    {
        ~Transfer();
        std::uint32_t received = 0;
        CURL* easy = nullptr;
        std::unique_ptr<DownloadJob> job;
        std::uint32_t attempts = 0;
        TransferProgress* tracker = nullptr;
    };

    class TransferProgress
    {
    public:
        TransferProgress(PatchingUI& ui, std::uint64_t totalBytes, MillisecondClock clock = SteadyMilliseconds);
        void Add(Transfer* transfer) { active_.push_back(transfer); }
        void Remove(Transfer* transfer);
        void Update(bool force);
        void Complete(Transfer& transfer);
        float Speed() const { return speed_; }
        std::uint64_t TotalBytes() const { return total_; }

    private:
        PatchingUI* ui_;
        MillisecondClock clock_;
        std::vector<Transfer*> active_;
        std::uint64_t total_;
        std::uint64_t completed_ = 0;
        std::uint32_t lastRefresh_;
        std::uint32_t lastSpeedTime_;
        std::uint64_t bytesAtLastSpeed_ = 0;
        float speed_ = 0;
    };

    struct EasyHandleSettings
    {
        std::string credentials;   // "user:password", empty for none
        long lowSpeedTimeSeconds = 60;
    };
    // Ten configured easy handles; "Unable to create CURL easy handle" shown and thrown on failure.
    void CreateEasyHandles(const EasyHandleSettings& settings, PatchingUI& ui, std::vector<CURL*>& handles);
    CURL* CreateEasyHandle(const EasyHandleSettings& settings, PatchingUI& ui);

    struct JobFactoryContext
    {
        std::vector<DownloadEntry> pending;
        std::wstring webRoot;
        std::wstring backupWebRoot;
        std::wstring programFileName;
        std::wstring baseName;
        std::wstring baseFolder;  // prefix of the local paths of disk files ("" = working folder)
        const WorkingFolder* folder = nullptr;  // opened at baseFolder; made per job when null
        bool selfUpdate = false;
        std::uint32_t started = 0;
    };
    // Takes the last pending entry. Pack files write into their record (File::CurrentPack), disk
    // files into a file beside the program; the program itself into base name + ".tmp".
    std::unique_ptr<DownloadJob> CreateDownloadJob(JobFactoryContext& context, CURL* easy);
    std::unique_ptr<Transfer> StartTransfer(CURL* easy, std::unique_ptr<DownloadJob> job, TransferProgress& tracker);

    // libcurl's callbacks.
    std::size_t WriteDownloadData(char* data, std::size_t size, std::size_t count, void* job);
    int OnTransferProgress(void* transfer, curl_off_t totalDown, curl_off_t down, curl_off_t totalUp, curl_off_t up);

    class HashWriter
    {
    public:
        // Waits until every write made through the file's mapping is on the disk.
        using WaitForDisk = std::function<void(File::ChunkedFile&)>;
        explicit HashWriter(WaitForDisk wait = {});
        ~HashWriter();
        HashWriter(const HashWriter&) = delete;
        HashWriter& operator=(const HashWriter&) = delete;

        void Start();
        // Queues a finished job and destroys the ones already processed (on the caller's thread).
        void HandOff(std::unique_ptr<DownloadJob> job);
        // Processes every queued job, ends the thread, destroys the jobs.
        void Stop();
        // The disk refused a sync: the digests of the jobs since stay zero. Empty when none failed.
        std::string Failure();

    private:
        void Run();

        WaitForDisk wait_;
        std::mutex mutex_;
        std::condition_variable wake_;
        std::vector<std::unique_ptr<DownloadJob>> queue_;
        std::vector<std::unique_ptr<DownloadJob>> done_;
        bool stop_ = false;
        std::string failure_;
        std::thread thread_;
    };
}
