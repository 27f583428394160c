/*
 * Checks how the mapped-file layer and the pack opener on top of it behave at their limits: bad
 * paths, sharing conflicts, records that overrun the file, refused growth, and links or pipes in
 * place of a pack. Each test works in its own temporary folder or fixture pack, sets up a state on
 * disk, provokes an error and inspects the exception's type and payload through one capturing
 * helper. Several then look at the file again, by size or by reopening it, to show that a failure
 * changed nothing. Two tests depend on Linux process facilities, a file size limit and a system
 * call filter, to make growth fail on demand.
 */
#include <chrono>
#include <functional>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file/file_exceptions.h"
#include "file/mapped_file.h"
#include "file/pack_file.h"
#include "file/sha256.h"
#include "pack/pack_builder.h"
#include "pack_test_support.h"

namespace
{
    // Returns the exception as a value, so a test can query its code, offset or text after the
    // action's objects are gone. An exception of another type is not caught here and ends the test
    // as an unexpected one.
    template <typename Error, typename Action>
    Error Catch(Action action)
    {
        try
        {
            action();
        }
        catch (const Error& error)
        {
            return error;
        }
        // ADD_FAILURE only records the failure and carries on; the throw is what leaves the
        // function, as there is no Error to return.
        ADD_FAILURE() << "expected error not raised";
        throw std::logic_error("no error");
    }

    // Builds a 28-byte file image: little-endian length in bytes 0 to 3, tag in 4 to 7, version in
    // 8 to 11, zeros after that. The stated length is free to disagree with the 28 bytes present,
    // which is what the tests below vary. Four bytes are read from the tag, without its
    // terminator.
    std::vector<std::uint8_t> RootRecord(std::uint32_t length, const char* tag, std::uint32_t version)
    {
        std::vector<std::uint8_t> bytes(28, 0);
        Utility::WriteLE32(bytes.data(), length);
        std::memcpy(bytes.data() + 4, tag, 4);
        Utility::WriteLE32(bytes.data() + 8, version);
        return bytes;
    }

    TEST(MappedFile, OpenErrorsCarryTheSystemCode)
    {
        Fixtures::TemporaryFolder folder;
        // Code 2 stands for a missing name in a folder that exists, code 3 for a missing folder.
        EXPECT_EQ(Catch<File::FileNotFound>([&] { File::MappedFile(folder.File(L"missing"), false); }).ErrorCode(), 2u);
        EXPECT_EQ(Catch<File::FileNotFound>([&] { File::MappedFile(folder.File(L"no/such"), false); }).ErrorCode(), 3u);
        EXPECT_EQ(Catch<File::FileNotFound>([&] { File::PackFile(folder.File(L"no/such.vrak"), false); }).ErrorCode(), 3u);

        // The unit U+0416 has no narrow form in the message and is left out.
        const auto error = Catch<File::FileNotFound>([&] { File::MappedFile(folder.File(L"a\u0416b"), false); });
        EXPECT_EQ(error.what(), "Error opening file: " + Utility::ToNarrowString(folder.Path()) + "/ab");

        // Opening for writing creates the file with no bytes in it. Mapping the whole of it then
        // has an error type of its own, while asking for a chunk at offset 0 counts as corruption,
        // because no record can start there.
        File::MappedFile created(folder.File(L"new"), true);
        EXPECT_EQ(created.GetSize(), 0u);
        EXPECT_THROW(created.MapEntireFile(), File::ZeroByteFileMap);
        EXPECT_THROW(created.MapChunk(0, false), File::CorruptPackFile);
    }

    TEST(MappedFile, OnlyOneWriterAndNoReadersBesideIt)
    {
        Fixtures::TestPack fixture({{L"a", "1"}});
        {
            // Both readers stay open until the block ends, so the writer is refused while they
            // live; leaving the block releases the file for the writer opened next.
            File::PackFile first(fixture.Path(), false);
            File::PackFile second(fixture.Path(), false);  // readers share
            EXPECT_EQ(Catch<File::FileNotFound>([&] { File::PackFile(fixture.Path(), true); }).ErrorCode(), 32u);
        }
        File::PackFile writer(fixture.Path(), true);
        EXPECT_EQ(Catch<File::FileNotFound>([&] { File::PackFile(fixture.Path(), true); }).ErrorCode(), 32u);
        EXPECT_EQ(Catch<File::FileNotFound>([&] { File::PackFile(fixture.Path(), false); }).ErrorCode(), 32u);
    }

    TEST(MappedFile, RecordMappingStaysInsideTheFile)
    {
        Fixtures::TemporaryFolder folder;
        // In 200 bytes, the record at 78 covers 78 to 127, while the one at 150 would need to
        // reach byte 200, and the last valid index is 199.
        std::vector<std::uint8_t> bytes(200, 0);
        Utility::WriteLE32(bytes.data() + 78, 50);   // a record that fits
        Utility::WriteLE32(bytes.data() + 150, 51);  // one byte past the end
        PackTest::WriteDiskFile(folder.File(L"f"), bytes);
        File::MappedFile file(folder.File(L"f"), false);

        const File::ChunkRef fits = File::MapRecord(file, 78, false);
        EXPECT_EQ(fits->Length(), 50u);
        EXPECT_EQ(fits->Data() - File::ChunkRef(file.MapEntireFile())->Data(), 78);
        // At 196 exactly four bytes remain, enough to read a length, but they are zero, and a
        // record of length 0 is refused. The error carries the offset that was asked for.
        EXPECT_EQ(Catch<File::CorruptPackFile>([&] { File::MapRecord(file, 196, false); }).Offset(), 196u);
        EXPECT_EQ(Catch<File::CorruptPackFile>([&] { File::MapRecord(file, 150, false); }).Offset(), 150u);
        // The record at 78 fits, so only the request for a writable view can be what is refused
        // here.
        EXPECT_THROW(File::MapRecord(file, 78, true), File::TriedToWriteReadOnly);
        EXPECT_THROW(file.AllocateSpaceForChunk(10), File::TriedToWriteReadOnly);
        EXPECT_THROW(file.FlushAll(), File::TriedToWriteReadOnly);
    }

    TEST(PackOpening, TellsNonPacksOtherVersionsAndTruncatedFilesApart)
    {
        Fixtures::TemporaryFolder folder;
        const std::wstring path = folder.File(L"p.vrak");
        // Every call overwrites the same path. The pack is local to the lambda, so it is closed
        // before the next call writes the file again.
        const auto open = [&](const std::vector<std::uint8_t>& bytes) {
            PackTest::WriteDiskFile(path, bytes);
            File::PackFile pack(path, false);
        };
        // With the right tag and length, Number() gives the version found; for a file that is no
        // pack at all it gives 0, as the following checks expect.
        for (std::uint32_t version : {1u, 3u})
            EXPECT_EQ(Catch<File::InvalidPackFormat>([&] { open(RootRecord(28, "VRAK", version)); }).Number(), version);
        EXPECT_EQ(Catch<File::InvalidPackFormat>([&] { open(RootRecord(27, "VRAK", 2)); }).Number(), 0u);
        EXPECT_EQ(Catch<File::InvalidPackFormat>([&] { open(RootRecord(28, "vrak", 2)); }).Number(), 0u);
        EXPECT_STREQ(Catch<File::InvalidPackFormat>([&] { open(RootRecord(4, "PDIR", 2)); }).what(),
                     "An attempt was made to load a pack file with an invalid format");
        // Files too short for a record, or whose first length runs past the end without the root
        // tag, are not packs (start-up says so rather than crash on a damaged-pack error).
        for (std::size_t size = 1; size <= 7; ++size)
            EXPECT_EQ(Catch<File::InvalidPackFormat>([&] { open(std::vector<std::uint8_t>(size, 28)); }).Number(), 0u)
                << size << " bytes";
        // Read as a little-endian length, "hell" is 0x6C6C6568, about 1.8 billion, far beyond the
        // 31 bytes of text.
        const std::string text = "hello world, this is not a pack";
        EXPECT_EQ(Catch<File::InvalidPackFormat>([&] { open({text.begin(), text.end()}); }).Number(), 0u);
        // The root tag is present but the record claims 29 bytes of a 28-byte file, so this is a
        // damaged pack rather than a foreign file.
        const auto error = Catch<File::CorruptPackFile>([&] { open(RootRecord(29, "VRAK", 2)); });
        // rfind with position 0 is a prefix test: the message must begin with Text and may go on
        // after it.
        EXPECT_EQ(std::string(error.what()).rfind(File::CorruptPackFile::Text, 0), 0u);
    }

    TEST(PackOpening, DiskFullDuringGrowthIsOutOfDiskSpaceAndLosesNothing)
    {
        Fixtures::TestPack fixture({{L"kept.txt", "kept"}});
        const std::uint64_t size = PackTest::ReadDiskFile(fixture.Path()).size();
        {
            File::PackFile pack(fixture.Path(), true);
            // The system refuses to let the file grow past its size: the same failure as a full disk.
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            // The old limit is kept so it can be put back before the checks that need room. With
            // SIGXFSZ ignored, growth past the limit returns an error instead of killing the
            // process.
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit limited = old;
            // Only the soft limit is lowered, since an unprivileged process could not raise the
            // hard one again. It leaves 1 KiB of room against the 20 MiB requested.
            limited.rlim_cur = size + 1024;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
            try
            {
                pack.CreateFile(L"big.bin", 20u << 20);
                ADD_FAILURE() << "no error";
            }
            catch (const File::OutOfDiskSpace& error)
            {
                EXPECT_STREQ(error.what(), "Not enough space on the disk");
            }
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
            EXPECT_EQ(pack.GetMappedFile().GetSize(), size);
        }
        EXPECT_EQ(PackTest::ReadDiskFile(fixture.Path()).size(), size);
        // The first pack had to be closed by the block above, as a second writer would be refused.
        // Reopening also proves that what is on disk still reads.
        File::PackFile pack(fixture.Path(), true);
        EXPECT_EQ(PackTest::Text(File::GetFileData(*pack.GetFile(L"kept.txt"))), "kept");
        EXPECT_FALSE(pack.FileExists(L"big.bin"));
        pack.CreateFile(L"big.bin", 20u << 20);  // works once there is room again
        EXPECT_TRUE(pack.FileExists(L"big.bin"));
    }

    TEST(ComputeFileSha256, ReturnsTheSizeOrZero)
    {
        Fixtures::TemporaryFolder folder;
        PackTest::WriteDiskFile(folder.File(L"abc"), {'a', 'b', 'c'});
        PackTest::WriteDiskFile(folder.File(L"empty"), {});
        std::uint8_t digest[32] = {};
        EXPECT_EQ(File::ComputeFileSha256(folder.File(L"abc"), digest), 3u);
        const auto expected = Utility::ComputeSha256("abc", 3);
        EXPECT_EQ(std::memcmp(digest, expected.data(), 32), 0);
        std::uint8_t untouched[32];
        // The fill pattern shows whether the digest buffer is written: for an empty or a missing
        // file the result is 0 and the buffer keeps its contents, so a caller must not use the
        // digest then.
        std::memset(untouched, 0x5A, 32);
        EXPECT_EQ(File::ComputeFileSha256(folder.File(L"empty"), untouched), 0u);
        EXPECT_EQ(File::ComputeFileSha256(folder.File(L"missing"), untouched), 0u);
        EXPECT_EQ(untouched[0], 0x5A);
        EXPECT_EQ(untouched[31], 0x5A);
    }

    // lstat does not follow links, so a link counts as existing even when its target does not.
    bool ExistsOnDisk(const std::wstring& path)
    {
        struct stat info {};
        return ::lstat(Utility::ToNarrowString(path).c_str(), &info) == 0;
    }

    TEST(PackOpening, LinksThatLeadNowhereAndFifosAreNotOpenedNorCreated)
    {
        Fixtures::TemporaryFolder folder;
        const auto link = [&](const wchar_t* name, const std::wstring& target) {
            ASSERT_EQ(::symlink(Utility::ToNarrowString(target).c_str(), Utility::ToNarrowString(folder.File(name)).c_str()), 0);
        };
        link(L"dangling.vrak", folder.File(L"target.vrak"));          // its folder exists
        link(L"nowhere.vrak", folder.File(L"no/such/folder.vrak"));  // its folder does not
        link(L"loop.vrak", folder.File(L"loop.vrak"));
        for (const wchar_t* name : {L"dangling.vrak", L"nowhere.vrak", L"loop.vrak"})
            for (bool writable : {false, true})
            {
                const auto error = Catch<File::FileNotFound>([&] { File::PackFile(folder.File(name), writable); });
                // The link itself is present, so the error must differ from the one for a name
                // that is absent.
                EXPECT_NE(error.ErrorCode(), File::ErrorFileNotFound) << Utility::ToNarrowString(name) << " writable " << writable;
            }
        EXPECT_FALSE(ExistsOnDisk(folder.File(L"target.vrak"))) << "a pack was created through the link";

        // A link to a pack is as good as the pack.
        Fixtures::WritePack(folder.File(L"real.vrak"), {{L"a.txt", "a"}});
        link(L"good.vrak", folder.File(L"real.vrak"));
        EXPECT_TRUE(File::PackFile(folder.File(L"good.vrak"), false).FileExists(L"a.txt"));

        // A FIFO must neither block the open (a reader waits for a writer) nor be taken for a pack.
        const std::string fifo = Utility::ToNarrowString(folder.File(L"fifo.vrak"));
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Should the open block, this writer releases it after a while, so the test ends.
        std::thread unblock([&] {
            // Three seconds is longer than the two allowed below, so an open that blocked fails
            // the time check instead of hanging the test.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            // With O_NONBLOCK this open fails at once when nobody is reading the FIFO, so the
            // thread cannot get stuck itself.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        const auto start = std::chrono::steady_clock::now();
        for (bool writable : {false, true})
            EXPECT_EQ(Catch<File::FileNotFound>([&] { File::PackFile(folder.File(L"fifo.vrak"), writable); }).ErrorCode(),
                      File::ErrorAccessDenied);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        // The thread uses fifo by reference, and destroying a thread that was not joined would
        // terminate the process.
        unblock.join();
    }

    TEST(MappedFile, TruncationNeverLeavesAChunkPastTheEnd)
    {
        Fixtures::TemporaryFolder folder;
        const std::wstring path = folder.File(L"t");
        File::MappedFile file(path, true);
        const File::ChunkRef first(file.AllocateSpaceForChunk(40));
        File::ChunkRef second(file.AllocateSpaceForChunk(40));
        std::memset(first->Data(), 'a', 40);
        std::memset(second->Data(), 'b', 40);

        // The chunks cover bytes 0 to 39 and 40 to 79. A cut at 60 would go through the second
        // while it is still referenced, so it is refused and the size stays 80.
        EXPECT_THROW(file.TruncateFile(60), std::logic_error);
        EXPECT_EQ(file.GetSize(), 80u);
        EXPECT_EQ(PackTest::ReadDiskFile(path).size(), 80u);
        EXPECT_EQ(second->Data()[39], 'b');

        // Once the reference is dropped the same cut is allowed; the first chunk ends at 40 and is
        // untouched.
        second.Reset();
        file.TruncateFile(60);
        EXPECT_EQ(file.GetSize(), 60u);
        EXPECT_EQ(PackTest::ReadDiskFile(path).size(), 60u);
        EXPECT_EQ(first->Data()[39], 'a');
        // Bytes 56 to 59 still hold 'b', which read as a length gives 0x62626262, far past the end
        // at 60.
        EXPECT_THROW(File::MapRecord(file, 56, false), File::CorruptPackFile);

        // TruncateFile also lengthens a file. The next chunk is placed at the new end, 8192, not
        // at the old one.
        file.TruncateFile(8192);
        EXPECT_EQ(PackTest::ReadDiskFile(path).size(), 8192u);
        const File::ChunkRef grown(file.AllocateSpaceForChunk(16));
        EXPECT_EQ(grown->Offset(), 8192u);
        EXPECT_EQ(first->Data()[0], 'a');
    }

    // Runs `body` in a child whose mremap calls all fail with ENOMEM; its exit code is the result
    // (77: the system does not allow the filter).
    int WithRemapRefused(const std::function<int()>& body)
    {
        // A seccomp filter cannot be removed once installed, so it is confined to a child, which
        // inherits the open file and its mapping.
        const pid_t child = ::fork();
        if (child == 0)
        {
            // Loads the system call number; on mremap it falls through to the ENOMEM result,
            // otherwise it skips one instruction to the allow result.
            sock_filter filter[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mremap, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOMEM),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
            // Without no_new_privs an unprivileged process may not install a filter. The child
            // leaves through _exit, so it runs no destructors and does not delete the temporary
            // folder its parent still uses.
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                ::_exit(77);
            ::_exit(body());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Death by a signal maps to 128 plus its number, for example 139 for signal 11, which
        // keeps it apart from the body's own codes and from 77.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    TEST(MappedFile, AGrowthWhoseViewCannotFollowLeavesTheFileAsItWas)
    {
        Fixtures::TemporaryFolder folder;
        const std::wstring path = folder.File(L"g");
        File::MappedFile file(path, true);
        const File::ChunkRef kept(file.AllocateSpaceForChunk(4096));
        std::memset(kept->Data(), 'k', 4096);
        // Failures are returned as numbers because a gtest expectation recorded in the child would
        // never reach the parent's results.
        const int result = WithRemapRefused([&] {
            try
            {
                (void)File::ChunkRef(file.AllocateSpaceForChunk(1 << 20));
                return 1;  // the growth should have failed
            }
            catch (const File::CannotMapFile&)
            {
            }
            struct stat info {};
            if (::stat(Utility::ToNarrowString(path).c_str(), &info) != 0 || info.st_size != 4096)
                return 2;  // the file kept the growth that the map does not know of
            // stat gave the size on disk; this compares the size the map believes in and the last
            // byte of the old chunk, so both sides must agree on 4096.
            if (file.GetSize() != 4096 || kept->Data()[4095] != 'k')
                return 3;
            return 0;
        });
        if (result == 77)
            GTEST_SKIP() << "seccomp filters are not allowed here";
        EXPECT_EQ(result, 0);
    }
}
