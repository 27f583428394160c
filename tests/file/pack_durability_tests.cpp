// Where the pack's writes complete, the data are on disk: the mapping is synced, not merely
// handed to write-back, and a failed sync is reported. The system's msync is wrapped for this
// test program so that the calls can be seen and one of them made to fail.

#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <sys/mman.h>
#include <vector>

#include <gtest/gtest.h>

#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "pack_test_support.h"

namespace
{
    struct MsyncLog
    {
        bool recording = false;
        int synchronous = 0;   // calls with MS_SYNC
        int asynchronous = 0;  // calls with MS_ASYNC
        bool failNextSync = false;
    };
    MsyncLog g_msync;

    class RecordMsync
    {
    public:
        RecordMsync() { g_msync = MsyncLog{}; g_msync.recording = true; }
        ~RecordMsync() { g_msync = MsyncLog{}; }
        int Synchronous() const { return g_msync.synchronous; }
        void Reset() { g_msync.synchronous = g_msync.asynchronous = 0; }
    };
}

extern "C" int msync(void* address, std::size_t length, int flags)
{
    using Msync = int (*)(void*, std::size_t, int);
    static const Msync real = reinterpret_cast<Msync>(::dlsym(RTLD_NEXT, "msync"));
    if (g_msync.recording)
    {
        if (flags & MS_SYNC)
        {
            ++g_msync.synchronous;
            if (g_msync.failNextSync)
            {
                g_msync.failNextSync = false;
                errno = EIO;
                return -1;
            }
        }
        else
            ++g_msync.asynchronous;
    }
    return real(address, length, flags);
}

namespace
{
    TEST(PackDurability, CreatingAFileTheDigestPassAndClosingWaitForTheDisk)
    {
        Fixtures::TestPack fixture({{L"a/kept.txt", "kept"}});
        RecordMsync calls;
        {
            File::PackFile pack(fixture.Path(), true);
            calls.Reset();
            Fixtures::WriteFile(pack, L"a/new.txt", std::vector<std::uint8_t>(100, 'n'));
            EXPECT_GE(calls.Synchronous(), 1) << "new file";
            calls.Reset();
            Fixtures::WriteFile(pack, L"a/new.txt", std::vector<std::uint8_t>(100, 'm'));
            EXPECT_GE(calls.Synchronous(), 1) << "file replaced in place";
            calls.Reset();
            pack.UpdateHashes();
            EXPECT_GE(calls.Synchronous(), 1) << "digest pass";
            Fixtures::WriteFile(pack, L"a/last.txt", std::vector<std::uint8_t>(3, 'l'));
            calls.Reset();
        }
        EXPECT_GE(calls.Synchronous(), 1) << "close";
        calls.Reset();
        {
            File::PackFile reader(fixture.Path(), false);
        }
        EXPECT_EQ(calls.Synchronous(), 0) << "a read-only pack has nothing to write";
    }

    TEST(PackDurability, AFailedSyncIsReportedNotSwallowed)
    {
        Fixtures::TestPack fixture({{L"kept.txt", "kept"}});
        RecordMsync calls;
        File::PackFile pack(fixture.Path(), true);
        g_msync.failNextSync = true;
        EXPECT_THROW(pack.CreateFile(L"new.txt", 10), File::CannotMapFile);
        g_msync.failNextSync = true;
        EXPECT_THROW(pack.UpdateHashes(), File::CannotMapFile);
        // Nothing was lost: the pack still reads, and the next sync succeeds.
        pack.UpdateHashes();
        EXPECT_EQ(PackTest::Text(File::GetFileData(*pack.GetFile(L"kept.txt"))), "kept");
        EXPECT_TRUE(pack.FileExists(L"new.txt"));
    }
}
