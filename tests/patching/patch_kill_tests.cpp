// A patching process killed at random moments: the pack it leaves opens, every digest it holds is
// true, untouched files keep their bytes, and the next run finishes the patch. The fifty kills are
// cut into five shards that CTest runs side by side, each with its own seed, packs and servers.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include "file/pack_file.h"
#include "file/sha256.h"
#include "http_server.h"
#include "pack/pack_builder.h"
#include "patch_server.h"
#include "utility/string_conversion.h"

namespace fs = std::filesystem;

namespace
{
    // Runs the patch in a process of its own, since a kill must hit nothing else. The working
    // folder is how the runner learns which pack to patch: it gets only address and port as
    // arguments.
    pid_t Start(const fs::path& folder, const std::string& port)
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            // The child leaves through _exit, which skips the exit handlers and buffers inherited
            // from the test process. Codes 3 and 4 tell a bad folder from a runner that could not
            // be started.
            if (::chdir(folder.c_str()) != 0)
                ::_exit(3);
            // Quiet: the retries of cut transfers print a line each.
            std::freopen("/dev/null", "w", stdout);
            ::execl(KESTRUNE_PATCH_RUNNER, "patch_runner", "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
            ::_exit(4);
        }
        return child;
    }

    int WaitExit(pid_t child)
    {
        int status = 0;
        ::waitpid(child, &status, 0);
        // A signal is mapped to 128 plus its number, as shells do, so SIGKILL gives 137 and a
        // killed run can never pass for exit code 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Reads the whole pack into a map from path to contents and appends to badDigests each file
    // whose stored digest does not match its bytes. The list is not cleared here; the caller does
    // that between two calls.
    std::map<std::wstring, std::string> Files(const std::wstring& packPath, std::vector<std::wstring>& badDigests)
    {
        std::map<std::wstring, std::string> files;
        File::PackFile pack(packPath, false);
        // A std::function, because the lambda has to call itself for subfolders.
        std::function<void(const std::wstring&)> walk = [&](const std::wstring& folder) {
            File::DirectoryIterator entries = pack.GetDirectoryIterator(folder);
            // The advance sits in the loop header, so the continue after a subfolder still moves
            // on to the next record.
            for (File::ChunkRef record = entries.OpenEntry(); record; entries.Next(), record = entries.OpenEntry())
            {
                const std::wstring path = folder.empty() ? File::GetRecordName(*record) : folder + L"/" + File::GetRecordName(*record);
                if (File::ChunkHasTag("PDIR", *record))
                {
                    walk(path);
                    continue;
                }
                const auto data = File::GetFileData(*record);
                const auto digest = File::GetRecordDigest(*record);
                // An all-zero digest makes no claim about the contents, so it is not counted as a
                // false one.
                const bool zero = std::all_of(digest.begin(), digest.end(), [](std::uint8_t b) { return b == 0; });
                if (!zero)
                {
                    const auto actual = Utility::ComputeSha256(data.data(), data.size());
                    if (!std::equal(actual.begin(), actual.end(), digest.begin()))
                        badDigests.push_back(path);
                }
                files[path] = std::string(data.begin(), data.end());
            }
        };
        walk(L"");
        return files;
    }

    std::string RandomBytes(std::mt19937& random, std::size_t size)
    {
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        return bytes;
    }

    constexpr int kKillShards = 5;
    constexpr int kKillsPerShard = 10;

    // The parameter is just the shard's number; it labels failures and gives CTest separate tests
    // to run.
    class PatchKills : public testing::TestWithParam<int>
    {
    };
}

TEST_P(PatchKills, APatchKilledAtRandomMomentsLeavesAUsablePack)
{
    // The seed fixes the file contents, the cuts and the draws for the delays. The moments
    // themselves also depend on how long the whole run takes, so a repeated seed need not hit the
    // same instruction.
    const unsigned seed = std::getenv("KESTRUNE_KILL_SEED") ? static_cast<unsigned>(std::stoul(std::getenv("KESTRUNE_KILL_SEED")))
                                                            : static_cast<unsigned>(std::random_device{}());
    std::cout << "kill seed " << seed << " (KESTRUNE_KILL_SEED repeats it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);

    Fixtures::TemporaryFolder folder(Fixtures::MemoryTemporaryBase());
    const fs::path root = Utility::ToNarrowString(folder.Path());
    std::vector<Fixtures::PackEntry> old;
    std::vector<Fixtures::PackEntry> current;
    std::map<std::wstring, std::string> untouched;
    for (int i = 0; i < 1000; ++i)
    {
        const std::wstring path = L"D" + std::to_wstring(i % 10) + L"/f" + std::to_wstring(i) + L".bin";
        // Sizes range from 256 to 2303 bytes. Every fourth file keeps its size in the new version,
        // 250 of the 1000.
        const std::string before = RandomBytes(random, 256 + random() % 2048);
        old.emplace_back(path, before);
        // Most change size too, so records move; some keep it.
        current.emplace_back(path, RandomBytes(random, i % 4 == 0 ? before.size() : 256 + random() % 2048));
    }
    // These files are the same in both packs, so no run has a reason to touch them, killed or not.
    for (int i = 0; i < 50; ++i)
    {
        const std::wstring path = L"Same/s" + std::to_wstring(i);
        const std::string bytes = RandomBytes(random, 300);
        old.emplace_back(path, bytes);
        current.emplace_back(path, bytes);
        untouched[path] = bytes;
    }
    // Present only in the old pack, so a finished patch must have deleted them.
    for (int i = 0; i < 20; ++i)
        old.emplace_back(L"Old/o" + std::to_wstring(i), RandomBytes(random, 100));
    const std::wstring oldPack = folder.File(L"old.vrak");
    const std::wstring serverPack = folder.File(L"server.vrak");
    Fixtures::WritePack(oldPack, old);
    Fixtures::WritePack(serverPack, current);
    std::map<std::wstring, std::string> expected;
    for (const auto& entry : current)
        expected[entry.path] = std::string(entry.bytes.begin(), entry.bytes.end());

    Peers::HttpServer http;
    // The routes use the pack paths below /a, which is also the web root announced to the client
    // further down, for example /a/D0/f0.bin.
    for (const auto& [path, bytes] : expected)
        http.Route("/a/" + Utility::ToNarrowString(path), {200, bytes});
    http.SetRandomCuts(seed, 0.01);
    Peers::PatchServer server(serverPack);
    server.webRoot = http.Url("/a");
    server.backupWebRoot = http.Url("/a");
    // The goal of each run: a finished patch must end with this same root digest.
    const auto serverRoot = Peers::PatchServer::PackRootDigest(serverPack);

    const fs::path work = root / "work";
    fs::create_directories(work);
    const fs::path pack = work / "Content.vrak";

    // One whole run first: how long the kills may wait.
    fs::copy_file(Utility::ToNarrowString(oldPack), pack, fs::copy_options::overwrite_existing);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(WaitExit(Start(work, server.Port())), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_EQ(Peers::PatchServer::PackRootDigest(pack.wstring()), serverRoot);

    for (int kill = 0; kill < kKillsPerShard; ++kill)
    {
        SCOPED_TRACE("kill " + std::to_string(kill) + " of shard " + std::to_string(GetParam()) + ", seed " + std::to_string(seed));
        // Starts again from the old pack, so each kill meets the full amount of work and not the
        // result of the previous round.
        fs::copy_file(Utility::ToNarrowString(oldPack), pack, fs::copy_options::overwrite_existing);
        // Adding 1 includes the full duration and rules out a division by zero. A whole run of
        // 2000000 microseconds gives delays from 0 to 2000000, so a kill may also come before the
        // patch begins or after it has ended.
        const auto moment = std::chrono::microseconds(random() % static_cast<std::uint64_t>(whole.count() + 1));
        const pid_t child = Start(work, server.Port());
        std::this_thread::sleep_for(moment);
        ::kill(child, SIGKILL);
        // Waits until the process is really gone, so nothing writes to the pack while it is
        // checked. The exit code is ignored because the child may have finished before the signal.
        WaitExit(child);

        // The pack opens both ways; every digest it holds is true; untouched files are intact.
        std::vector<std::wstring> bad;
        std::map<std::wstring, std::string> files;
        ASSERT_NO_THROW(files = Files(pack.wstring(), bad));
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(bad.empty()) << Utility::ToNarrowString(bad.front());
        ASSERT_NO_THROW(File::PackFile(pack.wstring(), true));
        for (const auto& [path, bytes] : untouched)
            EXPECT_EQ(files[path], bytes) << Utility::ToNarrowString(path);

        // The next run finishes.
        ASSERT_EQ(WaitExit(Start(work, server.Port())), 0);
        // Files only appends, so entries from the first check would count against the finished
        // pack.
        bad.clear();
        files = Files(pack.wstring(), bad);
        EXPECT_TRUE(bad.empty());
        // Comparing the whole maps also catches leftovers, such as an Old file that was not
        // deleted.
        EXPECT_EQ(files, expected);
        EXPECT_EQ(Peers::PatchServer::PackRootDigest(pack.wstring()), serverRoot);
        // EXPECT failures do not end the test, so this stops the shard at the first kill that went
        // wrong.
        if (HasFailure())
            break;
    }
}

// Range leaves out its end, so the shards are numbered 0 to 4.
INSTANTIATE_TEST_SUITE_P(Shards, PatchKills, testing::Range(0, kKillShards));
