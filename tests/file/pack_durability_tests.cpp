// Where a batch of pack writes ends, its data are on disk: the file is synced, not merely handed
// to write-back, once for the batch rather than once per file, and a failed sync is reported;
// and a writer killed at any point leaves a pack that reads whole. The syncs are seen, and one
// of them made to fail, through the file layer's durability seam.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "file/pack_file.h"
#include "file/sha256.h"
#include "pack/pack_builder.h"
#include "pack_test_support.h"

namespace
{
    // Counts the waits for the disk through the file layer's seam, and can make the next fail.
    class RecordSyncs
    {
    public:
        RecordSyncs()
        {
            File::SetDurabilityObserver([this](const File::DurabilityEvent& event) {
                if (event.call != File::DurabilityCall::SyncData)
                    return 0;
                ++synchronous_;
                if (!failNext || passBeforeFailing-- > 0)
                    return 0;
                failNext = false;
                return EIO;
            });
        }
        ~RecordSyncs() { File::SetDurabilityObserver({}); }
        int Synchronous() const { return synchronous_; }
        void Reset() { synchronous_ = 0; }
        // The next sync fails, after `passBeforeFailing` that succeed.
        bool failNext = false;
        int passBeforeFailing = 0;

    private:
        int synchronous_ = 0;
    };
}

namespace
{
    std::vector<std::uint8_t> Filled(std::size_t size, std::uint8_t value) { return std::vector<std::uint8_t>(size, value); }

    TEST(PackDurability, ABatchWaitsForTheDiskAtItsEndNotForEachFile)
    {
        Fixtures::TestPack fixture({{L"a/kept.txt", "kept"}});
        RecordSyncs calls;
        {
            File::PackFile pack(fixture.Path(), true);
            calls.Reset();
            for (int i = 0; i < 50; ++i)
                Fixtures::WriteFile(pack, L"a/new" + std::to_wstring(i) + L".txt", Filled(100, 'n'));
            Fixtures::WriteFile(pack, L"a/kept.txt", Filled(4, 'K'));
            pack.Remove(L"a/new7.txt");
            EXPECT_EQ(calls.Synchronous(), 0) << "no file waits on its own";
            EXPECT_TRUE(pack.HasUncommittedChanges());
            pack.Commit();
            EXPECT_EQ(calls.Synchronous(), 2) << "the new records, then the root that names them";
            EXPECT_FALSE(pack.HasUncommittedChanges());
            calls.Reset();
            pack.Commit();
            pack.UpdateHashes();
            EXPECT_EQ(calls.Synchronous(), 2) << "the digest pass commits its digests";
            calls.Reset();
            pack.UpdateHashes();
            EXPECT_EQ(calls.Synchronous(), 0) << "nothing to commit";
            Fixtures::WriteFile(pack, L"a/last.txt", Filled(3, 'l'));
            calls.Reset();
        }
        EXPECT_EQ(calls.Synchronous(), 1) << "closing drops the open batch and syncs the free chain";
        calls.Reset();
        {
            File::PackFile reader(fixture.Path(), false);
            EXPECT_FALSE(reader.FileExists(L"a/last.txt")) << "a batch that was not committed is dropped";
            EXPECT_EQ(PackTest::Text(File::GetFileData(*reader.GetFile(L"a/kept.txt"))), "KKKK");
            EXPECT_FALSE(reader.FileExists(L"a/new7.txt"));
        }
        EXPECT_EQ(calls.Synchronous(), 0) << "a read-only pack has nothing to write";
    }

    TEST(PackDurability, AFailedSyncIsReportedAndTheBatchStaysOpen)
    {
        Fixtures::TestPack fixture({{L"kept.txt", "kept"}});
        RecordSyncs calls;
        File::PackFile pack(fixture.Path(), true);
        const std::uint64_t committed = pack.CommittedRootDirectoryOffset();
        Fixtures::WriteFile(pack, L"new.txt", Filled(10, 'x'));
        calls.failNext = true;
        EXPECT_THROW(pack.Commit(), File::CannotMapFile);
        EXPECT_EQ(pack.CommittedRootDirectoryOffset(), committed) << "the disk still names the old tree";
        EXPECT_TRUE(pack.HasUncommittedChanges());
        calls.failNext = true;
        EXPECT_THROW(pack.UpdateHashes(), File::CannotMapFile);
        // Nothing was lost: the pack still reads, and the next commit succeeds.
        pack.UpdateHashes();
        EXPECT_NE(pack.CommittedRootDirectoryOffset(), committed);
        EXPECT_EQ(PackTest::Text(File::GetFileData(*pack.GetFile(L"kept.txt"))), "kept");
        EXPECT_TRUE(pack.FileExists(L"new.txt"));
    }

    // The second wait fails after the root was switched to the new tree: whether that reached the
    // disk is unknown, but the old tree is whole there, so the pack goes on naming it, and dropping
    // the batch frees the batch's records, never the old tree's nor ones the disk may name.
    TEST(PackDurability, ACommitWhoseLastSyncFailsKeepsNamingTheOldTree)
    {
        Fixtures::TestPack fixture({{L"kept.txt", "kept"}, {L"a/old.txt", "old"}});
        RecordSyncs calls;
        {
            File::PackFile pack(fixture.Path(), true);
            const std::uint64_t committed = pack.CommittedRootDirectoryOffset();
            Fixtures::WriteFile(pack, L"kept.txt", Filled(10, 'x'));
            pack.Remove(L"a/old.txt");
            calls.failNext = true;
            calls.passBeforeFailing = 1;
            EXPECT_THROW(pack.Commit(), File::CannotMapFile);
            EXPECT_EQ(pack.CommittedRootDirectoryOffset(), committed);
            EXPECT_TRUE(pack.HasUncommittedChanges());
            pack.DiscardChanges();
            EXPECT_EQ(PackTest::Text(File::GetFileData(*pack.GetFile(L"kept.txt"))), "kept");
            // The space the drop freed is handed out again.
            for (int i = 0; i < 20; ++i)
                Fixtures::WriteFile(pack, L"b/f" + std::to_wstring(i), Filled(10 + static_cast<std::size_t>(i), 'b'));
            pack.UpdateHashes();
        }
        File::PackFile writer(fixture.Path(), true);  // the free chain is whole: no reclamation asked for
        EXPECT_EQ(PackTest::Text(File::GetFileData(*writer.GetFile(L"kept.txt"))), "kept");
        EXPECT_EQ(PackTest::Text(File::GetFileData(*writer.GetFile(L"a/old.txt"))), "old");
        EXPECT_EQ(File::GetFileData(*writer.GetFile(L"b/f19")).size(), 29u);
        EXPECT_TRUE(writer.HasHashes());
    }

    // The writer changes the pack through the file's writes, which the disk may refuse. Each write
    // of a batch is refused in turn: the change that made it reports it, closing keeps the pack's
    // last commit, and the same writer, once the disk takes writes again, drops the batch and makes
    // it whole (its free lists still describe the file).
    TEST(PackDurability, ARefusedWriteIsReportedAndThePackKeepsItsLastCommit)
    {
        const auto batch = [](File::PackFile& pack) {
            Fixtures::WriteFile(pack, L"a/kept.txt", Filled(7, 'K'));  // another size: a new record
            Fixtures::WriteFile(pack, L"a/b/new.bin", Filled(3000, 'n'));
            Fixtures::WriteFile(pack, L"c.txt", Filled(5, 'c'));
            pack.Remove(L"gone/x.txt");
            pack.UpdateHashes();
        };
        Fixtures::TemporaryFolder folder(Fixtures::MemoryTemporaryBase());
        const std::wstring path = folder.File(L"Content.vrak");
        int refused = 1;
        for (bool refusedOne = true; refusedOne; ++refused)
        {
            ASSERT_LT(refused, 1000) << "a batch that never ends";
            refusedOne = false;
            for (const bool retry : {false, true})
            {
                SCOPED_TRACE("write " + std::to_string(refused) + (retry ? " refused, then the batch again" : " refused"));
                Fixtures::WritePack(path, {{L"a/kept.txt", "kept"}, {L"gone/x.txt", "x"}});
                int writes = 0;
                File::SetDurabilityObserver([&](const File::DurabilityEvent& event) {
                    return event.call == File::DurabilityCall::Write && ++writes == refused ? EIO : 0;
                });
                bool reported = false;
                {
                    File::PackFile pack(path, true);
                    try
                    {
                        batch(pack);
                    }
                    catch (const File::CannotMapFile&)
                    {
                        reported = true;
                    }
                    if (reported && retry)
                    {
                        pack.DiscardChanges();
                        batch(pack);
                    }
                }
                File::SetDurabilityObserver({});
                refusedOne = refusedOne || writes >= refused;
                const bool changed = !reported || retry;
                File::PackFile pack(path, true);  // the free chain is whole: no reclamation asked for
                EXPECT_TRUE(pack.HasHashes());
                EXPECT_EQ(PackTest::Text(File::GetFileData(*pack.GetFile(L"a/kept.txt"))), changed ? "KKKKKKK" : "kept");
                EXPECT_EQ(pack.FileExists(L"a/b/new.bin"), changed);
                EXPECT_EQ(pack.FileExists(L"gone/x.txt"), !changed);
            }
        }
        EXPECT_GT(refused, 10) << "the batch's changes did not go through the file's writes";
    }

    // ---- a writer killed at any point

    constexpr int KillFiles = 40;

    // Generation g of the test's pack: file i is there unless (i + g) % 7 == 0, with bytes and a
    // size of g and i (some sizes repeat from one generation to the next, most do not).
    bool Present(std::uint32_t g, int i) { return (std::uint32_t(i) + g) % 7 != 0; }
    std::wstring KillPath(int i)
    {
        return L"d" + std::to_wstring(i % 5) + L"/s" + std::to_wstring(i % 3) + L"/f" + std::to_wstring(i) + L".bin";
    }
    std::vector<std::uint8_t> Content(std::uint32_t g, int i)
    {
        const std::size_t size = 1 + (g * 31u + std::uint32_t(i) * 17u) % 5 * 700u + std::uint32_t(i);
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t b = 0; b < size; ++b)
            bytes[b] = std::uint8_t(g * 7u + std::uint32_t(i) * 13u + b);
        return bytes;
    }

    // Writes generations first, first + 1, ... as one batch each: `count` of them, then ends the
    // process with status 0.
    [[noreturn]] void WriteGenerations(const std::wstring& path, std::uint32_t first, std::uint32_t count)
    {
        try
        {
            File::PackFile pack(path, true);
            for (std::uint32_t g = first; g != first + count; ++g)
            {
                for (int i = 0; i < KillFiles; ++i)
                {
                    if (Present(g, i))
                        Fixtures::WriteFile(pack, KillPath(i), Content(g, i));
                    else if (pack.FileExists(KillPath(i)))
                        pack.Remove(KillPath(i));
                }
                pack.UpdateHashes();
            }
            std::_Exit(0);
        }
        catch (...)
        {
        }
        std::_Exit(3);
    }

    // The generation the pack holds whole, or -1 with what is wrong; every digest is checked too.
    std::int64_t WholeGeneration(const std::wstring& path, std::uint32_t from, std::string& problem)
    {
        File::PackFile pack(path, false);
        for (std::uint32_t g = from; g < from + 1000; ++g)
        {
            bool whole = true;
            for (int i = 0; i < KillFiles && whole; ++i)
            {
                if (!Present(g, i))
                {
                    whole = !pack.FileExists(KillPath(i));
                    continue;
                }
                if (!pack.FileExists(KillPath(i)))
                {
                    whole = false;
                    continue;
                }
                const File::ChunkRef record = pack.GetFile(KillPath(i));
                const auto data = File::GetFileData(*record);
                const std::vector<std::uint8_t> expected = Content(g, i);
                whole = std::equal(data.begin(), data.end(), expected.begin(), expected.end());
                const auto digest = Utility::ComputeSha256(data.data(), data.size());
                const auto stored = File::GetRecordDigest(*record);
                if (whole && !std::equal(stored.begin(), stored.end(), digest.begin()))
                {
                    problem = "digest of file " + std::to_string(i) + " in generation " + std::to_string(g);
                    return -1;
                }
            }
            if (whole)
                return g;
        }
        problem = "no generation from " + std::to_string(from) + " holds every file";
        return -1;
    }

    // Children that write batch after batch are killed after delays spread over several batches:
    // after each kill the pack holds one generation whole (every file with its old or its new
    // content, all from the same batch), every digest matches, and a writer can open it again.
    TEST(PackDurability, AWriterKilledAtAnyPointLeavesOneWholeGeneration)
    {
        Fixtures::TemporaryFolder folder(Fixtures::MemoryTemporaryBase());
        const std::wstring path = folder.File(L"Content.vrak");
        {
            File::PackFile pack(path, true);
            for (int i = 0; i < KillFiles; ++i)
                if (Present(0, i))
                    Fixtures::WriteFile(pack, KillPath(i), Content(0, i));
            pack.UpdateHashes();
        }
        // How long a writer takes to open the pack and commit three batches here, so that the kills
        // fall over that span however fast the machine is.
        const auto started = std::chrono::steady_clock::now();
        const pid_t timed = ::fork();
        ASSERT_GE(timed, 0);
        if (timed == 0)
            WriteGenerations(path, 1, 3);
        int timedStatus = 0;
        ASSERT_EQ(::waitpid(timed, &timedStatus, 0), timed);
        ASSERT_TRUE(WIFEXITED(timedStatus) && WEXITSTATUS(timedStatus) == 0) << timedStatus;
        const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
        std::string problem;
        ASSERT_EQ(WholeGeneration(path, 0, problem), 3) << problem;

        std::uint32_t generation = 3;
        std::uint32_t advanced = 0;
        constexpr int Trials = 40;
        for (int trial = 0; trial < Trials; ++trial)
        {
            SCOPED_TRACE("trial " + std::to_string(trial));
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0)
                WriteGenerations(path, generation + 1, UINT32_MAX);
            // From at once to about three batches in; a prime step so that kills fall all over a batch.
            ::usleep(static_cast<useconds_t>(std::int64_t(trial) * 7919 % std::max<std::int64_t>(span, 1)));
            ::kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own with " << status;

            const std::int64_t found = WholeGeneration(path, generation, problem);
            ASSERT_GE(found, 0) << problem;
            advanced += found > generation ? 1 : 0;
            generation = static_cast<std::uint32_t>(found);
            File::PackFile writer(path, true);  // the free chain is whole: no reclamation asked for
            EXPECT_TRUE(writer.HasHashes());
        }
        EXPECT_GT(advanced, 0u) << "no writer got a batch committed";
        EXPECT_LT(advanced, std::uint32_t(Trials)) << "no kill fell inside a batch";
    }
}
