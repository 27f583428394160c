// The pack's hot paths against their baselines in the same run:
//   lookup and read of 10,000 random files out of 100,000 small ones, pack against the file system;
//   creating and replacing 10,000 files as one batch, pack against the file system, with and
//   without waiting for the disk after each file;
//   the digest pass, and SHA-256 itself, against Crypto++.
// A smoke run builds sets a fiftieth to a tenth of these sizes: it only shows that every path works.

#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <cryptopp/sha.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "utility/string_conversion.h"
#include "file/pack_file.h"
#include "file/sha256.h"

namespace
{
    namespace fs = std::filesystem;

    // A fresh temporary directory that belongs to this object: the destructor deletes it with
    // everything in it, so whatever uses files inside must be gone by then.
    struct Folder
    {
        Folder()
        {
            // mkdtemp replaces the six X characters in place with a unique suffix, which is why
            // the pattern is a writable string and becomes the path afterwards.
            std::string pattern = (fs::temp_directory_path() / "kestrune-bench-XXXXXX").string();
            if (!::mkdtemp(pattern.data()))
                std::abort();
            path = pattern;
        }
        ~Folder()
        {
            // The overload taking an error code does not throw on a failed removal; an exception
            // leaving a destructor would end the program.
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
        fs::path path;
    };

    // Creates or replaces one file. The record is made with its final size first, then the bytes
    // are copied straight into it and their digest is stored beside them. UpdateHashes is left to
    // the caller, so that a batch needs it only once.
    void WriteIntoPack(File::PackFile& pack, const std::wstring& path, const std::vector<std::uint8_t>& bytes)
    {
        const File::ChunkRef record = pack.CreateFile(path, static_cast<std::uint32_t>(bytes.size()));
        const auto data = File::GetWritableFileData(*record);
        std::memcpy(data.data(), bytes.data(), bytes.size());
        Utility::ComputeSha256(bytes.data(), bytes.size(), File::GetRecordDigest(*record).data());
    }

    // Replaces any old content: O_TRUNC drops it first, so no tail of a longer file remains. A
    // short write counts as a failure and stops the program. Nothing here waits for the disk.
    void WriteOnDisk(const fs::path& path, const std::vector<std::uint8_t>& bytes)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        ::close(fd);
    }

    // The sets' sizes: the measured ones, or small ones in a smoke run.
    int SmallFileCount() { return Bench::IsSmokeRun() ? 2000 : 100000; }
    // Must not exceed SmallFileCount: SmallFiles cuts its list of paths to this length, and a
    // longer length would pad the list with empty paths.
    std::size_t LookupCount() { return Bench::IsSmokeRun() ? 1000 : 10000; }
    int WriteSetCount() { return Bench::IsSmokeRun() ? 1000 : 10000; }
    int DigestFileCount() { return Bench::IsSmokeRun() ? 100 : 1000; }

    // Keeps the low eight bits of each draw. The generator is passed by reference and moves on, so
    // successive files differ while a fixed seed repeats the whole series.
    std::vector<std::uint8_t> RandomBytes(std::mt19937& random, std::size_t size)
    {
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        return bytes;
    }

    // 100,000 files of 64 to 2,048 bytes in 10 x 10 x 10 folders, once in a pack and once on disk.
    struct SmallFiles
    {
        static SmallFiles& Get()
        {
            // Built on first use, outside the timed loops, and shared by both lookup benchmarks,
            // so they read the same files in the same order.
            static SmallFiles files;
            return files;
        }

        SmallFiles()
        {
            std::mt19937 random(1);
            File::PackFile writer(Utility::ToWideString((folder.path / "small.vrak").string()), true);
            for (int i = 0; i < SmallFileCount(); ++i)
            {
                // The last three digits of the number choose the folders: file 4321 becomes
                // Dir1/Sub2/Leaf3/file4321.dat.
                const std::string relative = "Dir" + std::to_string(i % 10) + "/Sub" + std::to_string(i / 10 % 10) + "/Leaf" +
                                             std::to_string(i / 100 % 10) + "/file" + std::to_string(i) + ".dat";
                // The remainder lies between 0 and 1984, which gives sizes from 64 to 2,048 bytes.
                const auto bytes = RandomBytes(random, 64 + random() % 1985);
                WriteIntoPack(writer, Utility::ToWideString(relative), bytes);
                const fs::path disk = folder.path / "disk" / relative;
                // The first 1,000 numbers run through every combination of three digits, so by
                // then all folders exist and later files can skip this step. A smoke run, with
                // 2,000 files, still covers them all.
                if (i < 1000)
                    fs::create_directories(disk.parent_path());
                WriteOnDisk(disk, bytes);
                paths.push_back(relative);
            }
            writer.UpdateHashes();
            // Shuffling before the cut makes the kept paths a random sample without duplicates, in
            // random order, so lookups do not follow the order of creation.
            std::shuffle(paths.begin(), paths.end(), random);
            paths.resize(LookupCount());
            for (const std::string& path : paths)
            {
                // Both path forms are prepared here, so that neither loop spends measured time on
                // converting or joining strings.
                widePaths.push_back(Utility::ToWideString(path));
                diskPaths.push_back((folder.path / "disk" / path).string());
            }
        }

        Folder folder;
        std::vector<std::string> paths;
        std::vector<std::wstring> widePaths;
        std::vector<std::string> diskPaths;
    };

    // Touches every byte, so both sides really read the content and do the same work on it.
    std::uint64_t Sum(const std::uint8_t* bytes, std::size_t size)
    {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < size; ++i)
            sum += bytes[i];
        return sum;
    }

    void PackLookupAndRead(benchmark::State& state)
    {
        SmallFiles& files = SmallFiles::Get();
        // Opened once before the loop: an iteration measures lookups and reads, not opening the
        // pack.
        File::PackFile pack(Utility::ToWideString((files.folder.path / "small.vrak").string()), false);
        for (auto _ : state)
        {
            std::uint64_t sum = 0;
            for (const std::wstring& path : files.widePaths)
            {
                // Every path was written by SmallFiles, so each lookup finds a record and the
                // result is used directly.
                const File::ChunkRef record = pack.GetFile(path);
                const auto data = File::GetFileData(*record);
                sum += Sum(data.data(), data.size());
            }
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.widePaths.size()));
    }

    void FileSystemOpenAndRead(benchmark::State& state)
    {
        SmallFiles& files = SmallFiles::Get();
        // Larger than the largest file of 2,048 bytes, so a single read can take a whole file.
        std::vector<std::uint8_t> buffer(4096);
        for (auto _ : state)
        {
            std::uint64_t sum = 0;
            for (const std::string& path : files.diskPaths)
            {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                const ssize_t got = ::read(fd, buffer.data(), buffer.size());
                ::close(fd);
                sum += Sum(buffer.data(), static_cast<std::size_t>(got));
            }
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.diskPaths.size()));
    }

    // 10,000 files created in 10 x 10 folders, then each replaced (half with the same size, half
    // with another).
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> WriteSet(unsigned seed)
    {
        // Callers that pass the same seed get the same paths, sizes and bytes. The pack and disk
        // benchmarks both use 2 and so write equal sets.
        std::mt19937 random(seed);
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> set;
        for (int i = 0; i < WriteSetCount(); ++i)
            set.emplace_back("Dir" + std::to_string(i % 10) + "/Sub" + std::to_string(i / 10 % 10) + "/file" +
                                 std::to_string(i) + ".dat",
                             RandomBytes(random, 64 + random() % 1985));
        return set;
    }

    void PackCreateAndReplace(benchmark::State& state)
    {
        const auto set = WriteSet(2);
        std::vector<std::wstring> wide;
        for (const auto& [path, bytes] : set)
            wide.push_back(Utility::ToWideString(path));
        for (auto _ : state)
        {
            state.PauseTiming();
            // Declared outside the inner block, so the pack is closed before its directory is
            // deleted.
            Folder folder;
            {
                File::PackFile pack(Utility::ToWideString((folder.path / "w.vrak").string()), true);
                // Creating the empty pack is left out of the time; the clock runs from the first
                // file written.
                state.ResumeTiming();
                for (std::size_t i = 0; i < set.size(); ++i)
                    WriteIntoPack(pack, wide[i], set[i].second);
                for (std::size_t i = 0; i < set.size(); ++i)
                {
                    // The second pass keeps the size of files with even numbers and adds a byte to
                    // odd ones, so a file of 100 bytes at index 1 is replaced by one of 101. The
                    // disk version makes the same copy, so both sides pay for it.
                    std::vector<std::uint8_t> bytes = set[i].second;
                    if (i % 2)
                        bytes.push_back(1);
                    WriteIntoPack(pack, wide[i], bytes);
                }
                // Part of the measured work: one call completes the hashes for both passes
                // together.
                pack.UpdateHashes();
                state.PauseTiming();
            }
            state.ResumeTiming();
        }
        // Each file is written twice, so a set of 10,000 counts as 20,000 items per iteration.
        state.SetItemsProcessed(state.iterations() * 2 * static_cast<std::int64_t>(set.size()));
    }

    // Creates every file of the set in a fresh folder, then rewrites each (every other one a byte
    // longer), writing each file with `write`.
    template <typename Write>
    void CreateAndReplaceOnDisk(benchmark::State& state, Write write)
    {
        const auto set = WriteSet(2);
        for (auto _ : state)
        {
            state.PauseTiming();
            {
                // Lives in the inner block, so the directory is deleted at the block's end, while
                // the clock is paused.
                Folder folder;
                state.ResumeTiming();
                for (const auto& [path, bytes] : set)
                {
                    const fs::path disk = folder.path / path;
                    // Timed on purpose with the writes, since the pack takes a whole path without
                    // a separate step for folders. After the first 100 files all folders exist and
                    // the call only confirms that.
                    fs::create_directories(disk.parent_path());
                    write(disk, bytes);
                }
                for (std::size_t i = 0; i < set.size(); ++i)
                {
                    std::vector<std::uint8_t> bytes = set[i].second;
                    if (i % 2)
                        bytes.push_back(1);
                    write(folder.path / set[i].first, bytes);
                }
                state.PauseTiming();
            }
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * 2 * static_cast<std::int64_t>(set.size()));
    }

    void FileSystemCreateAndReplace(benchmark::State& state)
    {
        CreateAndReplaceOnDisk(state, [](const fs::path& path, const std::vector<std::uint8_t>& bytes) { WriteOnDisk(path, bytes); });
    }

    // The same writes made durable file by file, as the pack makes each creation durable.
    void FileSystemCreateAndReplaceDurable(benchmark::State& state)
    {
        CreateAndReplaceOnDisk(state, [](const fs::path& path, const std::vector<std::uint8_t>& bytes) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // fdatasync returns only once the file's data have been handed to the device, so every
            // write waits: 20,000 times per iteration for a set of 10,000. A failed sync stops the
            // program like a failed write.
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fdatasync(fd) != 0)
                std::abort();
            ::close(fd);
        });
    }

    // 1,000 files of 64 KiB: the digest pass against Crypto++ over the same bytes.
    struct DigestSet
    {
        static DigestSet& Get()
        {
            static DigestSet set;
            return set;
        }
        // The initialiser uses folder.path, which works because folder is declared before pack and
        // so is constructed first. For the same reason the pack is destroyed before the directory
        // is removed.
        DigestSet() : pack(Utility::ToWideString((folder.path / "d.vrak").string()), true)
        {
            std::mt19937 random(3);
            for (int i = 0; i < DigestFileCount(); ++i)
            {
                paths.push_back(L"Dir" + std::to_wstring(i % 10) + L"/file" + std::to_wstring(i));
                WriteIntoPack(pack, paths.back(), RandomBytes(random, 65536));
            }
        }
        // Replaces every file by one of the same size, as a patch does: a new record each (the
        // committed ones are never written), digests zero along the way; the data are not written.
        void Invalidate()
        {
            for (const std::wstring& path : paths)
                pack.CreateFile(path, 65536);
        }
        Folder folder;
        File::PackFile pack;
        std::vector<std::wstring> paths;
    };

    void DigestPass(benchmark::State& state)
    {
        DigestSet& set = DigestSet::Get();
        for (auto _ : state)
        {
            state.PauseTiming();
            // The previous pass has filled the digests, so each iteration needs new records to
            // give UpdateHashes the full work again.
            set.Invalidate();
            state.ResumeTiming();
            set.pack.UpdateHashes();
        }
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(set.paths.size()) * 65536);
    }

    void CryptoppOverTheSameBytes(benchmark::State& state)
    {
        DigestSet& set = DigestSet::Get();
        // Looked up before the loop, so only hashing is timed. If DigestPass ran earlier, these
        // are the records from its last replacement; their content does not matter, as the cost of
        // SHA-256 depends on length alone.
        std::vector<File::ChunkRef> records;
        for (const std::wstring& path : set.paths)
            records.push_back(set.pack.GetFile(path));
        for (auto _ : state)
        {
            // A second hash runs over the file digests, standing in for the hashing above file
            // level. For 1,000 files it adds 32,000 bytes to 65,536,000 bytes of data.
            CryptoPP::SHA256 directory;
            for (const File::ChunkRef& record : records)
            {
                const auto data = File::GetFileData(*record);
                std::uint8_t digest[32];
                CryptoPP::SHA256().CalculateDigest(digest, data.data(), data.size());
                directory.Update(digest, 32);
            }
            std::uint8_t digest[32];
            directory.Final(digest);
            benchmark::DoNotOptimize(digest);
        }
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(set.paths.size()) * 65536);
    }

    void Sha256Ours(benchmark::State& state)
    {
        std::mt19937 random(4);
        const auto bytes = RandomBytes(random, static_cast<std::size_t>(state.range(0)));
        for (auto _ : state)
            benchmark::DoNotOptimize(Utility::ComputeSha256(bytes.data(), bytes.size()));
        state.SetBytesProcessed(state.iterations() * state.range(0));
    }

    // Uses the same seed and sizes as Sha256Ours, so both hash identical bytes.
    void Sha256Cryptopp(benchmark::State& state)
    {
        std::mt19937 random(4);
        const auto bytes = RandomBytes(random, static_cast<std::size_t>(state.range(0)));
        for (auto _ : state)
        {
            std::uint8_t digest[32];
            CryptoPP::SHA256().CalculateDigest(digest, bytes.data(), bytes.size());
            benchmark::DoNotOptimize(digest);
        }
        state.SetBytesProcessed(state.iterations() * state.range(0));
    }
}

BENCHMARK(PackLookupAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(FileSystemOpenAndRead)->Unit(benchmark::kMillisecond);
// The pack waits for the disk once per batch, the durable file-system baseline once per file.
BENCHMARK(PackCreateAndReplace)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(1));
BENCHMARK(FileSystemCreateAndReplace)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(3));
BENCHMARK(FileSystemCreateAndReplaceDurable)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(1));
BENCHMARK(DigestPass)->Unit(benchmark::kMillisecond);
BENCHMARK(CryptoppOverTheSameBytes)->Unit(benchmark::kMillisecond);
// SHA-256 works in blocks of 64 bytes and always adds padding, so the 64-byte input takes two
// blocks, half of them overhead, while 1 MiB takes 16,385 and shows the plain throughput.
BENCHMARK(Sha256Ours)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(Sha256Cryptopp)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK_MAIN();
