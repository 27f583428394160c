// (a) Fetching 1,000 changed files of 64 KB from the loopback HTTP peer into the pack (space
//     reserved, ten transfers, every body checked against its listed digest, the hash writer
//     waiting for the disk, the digest pass), against fetching the same files with plain libcurl
//     transfers, ten at a time, into a folder on the same file system without any sync. The
//     waits for the disk the patch made are reported as a counter.
// (b) The checking pass over an up-to-date pack of 100,000 files whose listings all have altered
//     folder hashes (every folder requested, every file compared, nothing queued), against a walk
//     of the pack's tree reading each entry's name and digest.
// In the smoke run of the test suite both use small numbers.

#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "bench_run.h"
#include "file/pack_file.h"
#include "file/sha256.h"
#include "http_server.h"
#include "pack/pack_builder.h"
#include "patch_server.h"
#include "patching/download_manager.h"
#include "patching/patch_client.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace fs = std::filesystem;

namespace
{
    class NullUI : public PatchingUI
    {
    public:
        void ShowCheckingResources() override {}
        void ShowAllocatingSpace(std::uint64_t) override {}
        void SetDownloadTotal(std::uint64_t) override {}
        void ShowDownloadProgress(std::uint64_t, float) override {}
        void ShowError(const std::wstring&) override {}
    };

    int FileCount() { return Bench::IsSmokeRun() ? 20 : 1000; }
    constexpr std::size_t FileSize = 64 * 1024;

    struct DownloadSite
    {
        DownloadSite()
        {
            const std::string body(FileSize, 'p');
            for (int i = 0; i < FileCount(); ++i)
            {
                const std::wstring path = L"F" + std::to_wstring(i % 20) + L"/file" + std::to_wstring(i) + L".bin";
                entries.push_back({path, static_cast<std::uint32_t>(FileSize)});
                std::string bytes = body;
                bytes[0] = static_cast<char>(i);
                entries.back().digest = Utility::ComputeSha256(bytes.data(), bytes.size());
                http.Route("/a/" + Utility::ToNarrowString(path), {200, bytes});
            }
            Fixtures::WritePack(folder.File(L"empty.vrak"), {{L"keep.txt", "k"}});
        }
        Fixtures::TemporaryFolder folder;
        Peers::HttpServer http;
        std::vector<Patching::DownloadEntry> entries;
    };

    DownloadSite& Site()
    {
        static DownloadSite site;
        return site;
    }

    // state.range(0) == 0: the writer's waits for the disk are left out, to show what they cost.
    void BM_PatchDownloadsIntoThePack(benchmark::State& state)
    {
        const bool wait = state.range(0) != 0;
        DownloadSite& site = Site();
        Utility::CurrentLog = nullptr;
        NullUI ui;
        // Every wait for the disk and every write outside the mapping, through the file layer.
        std::atomic<std::uint64_t> syncs{0}, writes{0};
        File::SetDurabilityObserver([&](const File::DurabilityEvent& event) {
            (event.call == File::DurabilityCall::SyncData ? syncs : writes).fetch_add(1, std::memory_order_relaxed);
            return 0;
        });
        for (auto _ : state)
        {
            state.PauseTiming();
            const std::wstring path = site.folder.File(L"Content.vrak");
            fs::copy_file(Utility::ToNarrowString(site.folder.File(L"empty.vrak")), Utility::ToNarrowString(path), fs::copy_options::overwrite_existing);
            auto pack = std::make_unique<File::PackFile>(path, true);
            File::CurrentPack = pack.get();
            Patching::DownloadOptions options;
            options.random = [] { return 0; };
            options.waitForDisk = [&](File::ChunkedFile& file) {
                if (wait)
                    file.FlushAll();
            };
            state.ResumeTiming();
            if (Patching::DownloadFiles(ui, site.http.Url("/a"), L"", site.entries, L"kestrune", "", options) != Patching::DownloadResult::Done)
                state.SkipWithError("the patch failed");
            pack->UpdateHashes();
            // Closing is part of the patch: the pack waits for the disk once more as it closes.
            File::CurrentPack = nullptr;
            pack.reset();
        }
        File::SetDurabilityObserver({});
        // The allocation's commit, each batch of the hash writer and the digest pass's commit.
        state.counters["durability_calls"] = benchmark::Counter(static_cast<double>(syncs), benchmark::Counter::kAvgIterations);
        state.counters["writes_and_write_backs"] = benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kAvgIterations);
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FileSize) * FileCount());
    }

    std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* file)
    {
        static_cast<std::ofstream*>(file)->write(data, static_cast<std::streamsize>(size * count));
        return size * count;
    }

    // The plainest fetch that still gets every file: a transfer that failed, or a body of another
    // size, would make the baseline faster by doing less.
    bool FetchedWhole(CURL* easy, CURLcode result)
    {
        long status = 0;
        curl_off_t bytes = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
        return result == CURLE_OK && status == 200 && bytes == static_cast<curl_off_t>(FileSize);
    }

    void BM_PlainCurlIntoAFolder(benchmark::State& state)
    {
        DownloadSite& site = Site();
        const fs::path out = Utility::ToNarrowString(site.folder.File(L"plain"));
        for (auto _ : state)
        {
            // The patch's pack is copied outside the timing too.
            state.PauseTiming();
            fs::remove_all(out);
            fs::create_directories(out);
            state.ResumeTiming();
            std::size_t fetched = 0;
            CURLM* multi = curl_multi_init();
            std::vector<CURL*> easies;
            std::size_t next = 0;
            std::vector<std::unique_ptr<std::ofstream>> open(10);
            std::vector<std::string> urls(10);
            const auto start = [&](std::size_t slot, CURL* easy) {
                const auto& entry = site.entries[next++];
                urls[slot] = Utility::ToNarrowString(site.http.Url("/a/" + Utility::ToNarrowString(entry.path)));
                open[slot] = std::make_unique<std::ofstream>(out / ("file" + std::to_string(next)), std::ios::binary);
                curl_easy_setopt(easy, CURLOPT_URL, urls[slot].c_str());
                curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteToFile);
                curl_easy_setopt(easy, CURLOPT_WRITEDATA, open[slot].get());
                curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(slot));
                curl_multi_add_handle(multi, easy);
            };
            for (std::size_t slot = 0; slot < 10 && next < site.entries.size(); ++slot)
            {
                easies.push_back(curl_easy_init());
                start(slot, easies.back());
            }
            int running = 1;
            while (running > 0)
            {
                curl_multi_perform(multi, &running);
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(multi, &left))
                {
                    if (message->msg != CURLMSG_DONE)
                        continue;
                    void* slot = nullptr;
                    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
                    CURL* easy = message->easy_handle;
                    if (FetchedWhole(easy, message->data.result))
                        ++fetched;
                    curl_multi_remove_handle(multi, easy);
                    open[reinterpret_cast<std::size_t>(slot)].reset();
                    if (next < site.entries.size())
                    {
                        start(reinterpret_cast<std::size_t>(slot), easy);
                        running = 1;
                    }
                }
                if (running > 0)
                    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
            }
            for (CURL* easy : easies)
                curl_easy_cleanup(easy);
            curl_multi_cleanup(multi);
            if (fetched != site.entries.size())
                state.SkipWithError("the plain transfers did not fetch every file whole");
        }
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FileSize) * FileCount());
    }

    // (b)
    int PackFiles() { return Bench::IsSmokeRun() ? 1000 : 100000; }

    struct CheckSite
    {
        CheckSite()
        {
            std::vector<Fixtures::PackEntry> files;
            for (int i = 0; i < PackFiles(); ++i)
                files.emplace_back(L"D" + std::to_wstring(i % 100) + L"/E" + std::to_wstring((i / 100) % 10) + L"/f" + std::to_wstring(i),
                                   std::to_string(i));
            path = folder.File(L"Content.vrak");
            Fixtures::WritePack(path, files);
            server = std::make_unique<Peers::PatchServer>(path);
            server->rootHash = Peers::PatchServer::Digest{7};
            // Every listing precomputed, folders' hashes altered, so the server's cost is sending.
            std::function<void(const std::wstring&)> list = [&](const std::wstring& folderPath) {
                auto entries = Peers::PatchServer::PackListing(path, folderPath);
                for (auto& entry : entries)
                {
                    if (entry.kind == 0)
                        continue;
                    list(folderPath.empty() ? entry.name : folderPath + L"/" + entry.name);
                    entry.digest[0] ^= 0xFF;
                }
                server->replace[folderPath] = entries;
            };
            list(L"");
        }
        Fixtures::TemporaryFolder folder;
        std::wstring path;
        std::unique_ptr<Peers::PatchServer> server;
    };

    CheckSite& Check()
    {
        static CheckSite site;
        return site;
    }

    void BM_CheckingPassOverAnUpToDatePack(benchmark::State& state)
    {
        CheckSite& site = Check();
        // The lines are still made; the console would measure the terminal.
        Utility::CurrentLog = nullptr;
        auto pack = std::make_unique<File::PackFile>(site.path, false);
        File::CurrentPack = pack.get();
        NullUI ui;
        for (auto _ : state)
        {
            Patching::PatchLists lists;
            Patching::PatchClient client("127.0.0.1", site.server->Port(), L"~", L"kestrune", false, ui, lists, "",
                                         site.folder.Path() + L"/", site.folder.File(L"HashCache.dat"));
            if (!client.Run() || !client.IsCheckComplete() || !lists.downloads.empty() || !lists.deletions.empty())
                state.SkipWithError("the check did not find the pack up to date");
        }
        File::CurrentPack = nullptr;
        state.SetItemsProcessed(state.iterations() * PackFiles());
    }

    void BM_WalkThePacksNamesAndDigests(benchmark::State& state)
    {
        CheckSite& site = Check();
        File::PackFile pack(site.path, false);
        for (auto _ : state)
        {
            std::uint64_t sum = 0;
            std::function<void(const std::wstring&)> walk = [&](const std::wstring& folderPath) {
                File::DirectoryIterator entries = pack.GetDirectoryIterator(folderPath);
                for (File::ChunkRef record = entries.OpenEntry(); record; entries.Next(), record = entries.OpenEntry())
                {
                    const std::wstring name = File::GetRecordName(*record);
                    sum += File::GetRecordDigest(*record)[0] + name.size();
                    if (File::ChunkHasTag("PDIR", *record))
                        walk(folderPath.empty() ? name : folderPath + L"/" + name);
                }
            };
            walk(L"");
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * PackFiles());
    }
}

BENCHMARK(BM_PatchDownloadsIntoThePack)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Bench::Iterations(5));
BENCHMARK(BM_PlainCurlIntoAFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Bench::Iterations(5));
BENCHMARK(BM_CheckingPassOverAnUpToDatePack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Bench::Iterations(5));
BENCHMARK(BM_WalkThePacksNamesAndDigests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Bench::Iterations(5));

BENCHMARK_MAIN();
