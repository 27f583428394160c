// HashCache.dat: its layout, the modification-time rule, and damaged or hostile cache files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pack/pack_builder.h"
#include "patching/file_hash_cache.h"
#include "patching_test_support.h"
#include "utility/string_conversion.h"

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    // One temporary folder stands in for the installation: Base() is the prefix for the names
    // given to GetFileHash, and the cache file lies in the same folder. Declare it before any
    // cache that uses it, so that the cache is destroyed, and may save, while the folder still
    // exists.
    struct Folder
    {
        Fixtures::TemporaryFolder folder;
        std::string Path(const char* name) const { return Utility::ToNarrowString(folder.File(Utility::ToWideString(name))); }
        std::wstring Base() const { return folder.Path() + L"/"; }
        std::wstring Cache() const { return folder.File(L"HashCache.dat"); }
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement. A SetTime that follows is therefore not undone by a late write.
        void Write(const char* name, const std::string& bytes) const { std::ofstream(Path(name), std::ios::binary) << bytes; }
        void WriteBytes(const char* name, const Bytes& bytes) const
        {
            std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        // A file that cannot be opened reads as no bytes.
        Bytes Read(const char* name) const
        {
            std::ifstream in(Path(name), std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(in), {});
        }
        void SetTime(const char* name, std::int64_t seconds) const
        {
            // The first element is the access time, the second the modification time. Zero
            // nanoseconds keep the time a whole second, which is what FileTimeOf converts.
            const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0);
        }
    };

    // One entry "a.dll": count, length 5, the name, the 44-byte record.
    Bytes OneEntry(std::uint32_t size, const PatchingTest::Digest& digest, std::uint64_t time)
    {
        // Numbers are little-endian and the name is in two-byte units, its length counted in
        // units, not bytes. Count, length and name take 4 + 4 + 10 = 18 bytes; time, size and
        // digest add 8 + 4 + 32 = 44, which makes 62.
        Bytes b = {1, 0, 0, 0, 5, 0, 0, 0, 'a', 0, '.', 0, 'd', 0, 'l', 0, 'l', 0};
        // Shifting writes the low byte first whatever the byte order of the host.
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<std::uint8_t>(time >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        b.insert(b.end(), digest.begin(), digest.end());
        return b;
    }

    // Converts Unix seconds to Windows file time: 100-nanosecond ticks since 1601, which is
    // 11644473600 seconds before 1970. For 1700000000 the sum is 13344473600 and the result
    // 133444736000000000.
    constexpr std::uint64_t FileTimeOf(std::int64_t unixSeconds) { return (static_cast<std::uint64_t>(unixSeconds) + 11644473600ULL) * 10000000ULL; }
}

TEST(FileHashCache, OneEntryIsA62ByteFileThatReadsBack)
{
    Folder f;
    f.Write("a.dll", "library");
    f.SetTime("a.dll", 1700000000);
    {
        // The inner scope matters: no Save is called here, so the file read below is the one
        // written when the cache is destroyed.
        Patching::FileHashCache cache(f.Base(), f.Cache());
        std::uint32_t size = 0;
        PatchingTest::Digest digest{};
        ASSERT_TRUE(cache.GetFileHash(L"a.dll", size, digest));
        EXPECT_EQ(size, 7u);
        EXPECT_EQ(digest, PatchingTest::Sha("library"));
        EXPECT_TRUE(cache.IsDirty());
    }
    EXPECT_EQ(f.Read("HashCache.dat"), OneEntry(7, PatchingTest::Sha("library"), FileTimeOf(1700000000)));
    EXPECT_EQ(f.Read("HashCache.dat").size(), 62u);
    Patching::FileHashCache again(f.Base(), f.Cache());
    ASSERT_EQ(again.Entries().size(), 1u);
    EXPECT_EQ(again.Entries().begin()->second.digest, PatchingTest::Sha("library"));
    // Loading entries does not count as a change; only a new hash makes the cache dirty.
    EXPECT_FALSE(again.IsDirty());
}

TEST(FileHashCache, TheModificationTimeDecides)
{
    Folder f;
    f.Write("a.dll", "one");
    f.SetTime("a.dll", 1600000000);
    {
        Patching::FileHashCache cache(f.Base(), f.Cache());
        // Left unset on purpose of no value: both are outputs that GetFileHash fills when it
        // succeeds.
        std::uint32_t size;
        PatchingTest::Digest digest;
        cache.GetFileHash(L"a.dll", size, digest);
    }
    const Bytes saved = f.Read("HashCache.dat");
    // New contents, same time: the cache is trusted, nothing is rewritten.
    f.Write("a.dll", "two");
    // Writing moved the modification time to now, so it has to be set back after the write, not
    // before.
    f.SetTime("a.dll", 1600000000);
    {
        Patching::FileHashCache cache(f.Base(), f.Cache());
        std::uint32_t size;
        PatchingTest::Digest digest;
        ASSERT_TRUE(cache.GetFileHash(L"a.dll", size, digest));
        // The file holds "two" by now, so the digest of "one" can only come from the cache.
        EXPECT_EQ(digest, PatchingTest::Sha("one"));
        EXPECT_FALSE(cache.IsDirty());
    }
    EXPECT_EQ(f.Read("HashCache.dat"), saved);
    // Touched: rehashed and written back.
    f.SetTime("a.dll", 1600000001);
    {
        Patching::FileHashCache cache(f.Base(), f.Cache());
        std::uint32_t size;
        PatchingTest::Digest digest;
        ASSERT_TRUE(cache.GetFileHash(L"a.dll", size, digest));
        EXPECT_EQ(digest, PatchingTest::Sha("two"));
    }
    // The new record replaces the old one under the same key, so the file again holds exactly one
    // entry, with size 3 and the later time.
    EXPECT_EQ(f.Read("HashCache.dat"), OneEntry(3, PatchingTest::Sha("two"), FileTimeOf(1600000001)));
}

TEST(FileHashCache, KeysAreExactAndALaterDuplicateWins)
{
    Folder f;
    Bytes two = OneEntry(1, PatchingTest::Filled(1), 5);
    Bytes second = OneEntry(2, PatchingTest::Filled(2), 6);
    // Raises the count in the first entry's header from 1 to 2.
    two[0] = 2;
    // Skips the second buffer's own 4-byte count, so the file is 62 + 58 = 120 bytes with "a.dll"
    // listed twice, first with size 1, then with size 2.
    two.insert(two.end(), second.begin() + 4, second.end());
    f.WriteBytes("HashCache.dat", two);
    f.Write("A.DLL", "upper");
    {
        Patching::FileHashCache cache(f.Base(), f.Cache());
        ASSERT_EQ(cache.Entries().size(), 1u);
        EXPECT_EQ(cache.Entries().at(L"a.dll").size, 2u);
        std::uint32_t size;
        PatchingTest::Digest digest;
        ASSERT_TRUE(cache.GetFileHash(L"A.DLL", size, digest));  // a different key
        EXPECT_EQ(cache.Entries().size(), 2u);
    }
    Patching::FileHashCache reloaded(f.Base(), f.Cache());
    // No a.dll was ever written to the disk, yet its entry survives the save: the cache writes
    // back what it loaded, not just what was hashed in this run.
    EXPECT_EQ(reloaded.Entries().size(), 2u);
    EXPECT_EQ(reloaded.Entries().at(L"a.dll").size, 2u);
}

TEST(FileHashCache, ACutAtAnyByteGivesAnEmptyCacheAndTheFileStays)
{
    Folder f;
    const Bytes whole = OneEntry(7, PatchingTest::Filled(3), 99);
    // The cuts run from 0 to 61 bytes: below 4 the count is incomplete, below 8 the length, below
    // 18 the name, and after that the record. The whole 62 bytes are left out because they would
    // load.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        f.WriteBytes("HashCache.dat", part);
        {
            Patching::FileHashCache cache(f.Base(), f.Cache());
            EXPECT_TRUE(cache.Entries().empty());
        }
        EXPECT_EQ(f.Read("HashCache.dat"), part);  // rewritten only after a new hash
    }
}

TEST(FileHashCache, HostileCacheFilesGiveAnEmptyCacheWithoutWaiting)
{
    Folder f;
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // A unit takes two bytes, so a length of 0x40000000 would need 2 GiB. Bytes 8 and 9 are the
    // first unit of the name and 16 and 17 the last, which become 0xDC00 and 0xD800. In the last
    // case the first entry is intact, but the incomplete second one discards it too.
    const std::vector<Case> cases = {
        {"count past the file", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"name length 0xFFFFFFFF", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}},
        {"name length past the file", {1, 0, 0, 0, 0x00, 0x00, 0x00, 0x40, 'a', 0}},
        {"lone low surrogate", [] { Bytes b = OneEntry(1, PatchingTest::Filled(1), 1); b[8] = 0x00; b[9] = 0xDC; return b; }()},
        {"high surrogate at the end", [] { Bytes b = OneEntry(1, PatchingTest::Filled(1), 1); b[16] = 0x00; b[17] = 0xD8; return b; }()},
        {"trailing bytes of a second entry", [] { Bytes b = OneEntry(1, PatchingTest::Filled(1), 1); b[0] = 2; b.push_back(1); return b; }()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        f.WriteBytes("HashCache.dat", c.bytes);
        Patching::FileHashCache cache(f.Base(), f.Cache());
        EXPECT_TRUE(cache.Entries().empty());
    }

    std::filesystem::remove(f.Path("HashCache.dat"));
    // A plain open of a pipe for reading waits until some process opens it for writing, and here
    // none does.
    ASSERT_EQ(::mkfifo(f.Path("HashCache.dat").c_str(), 0600), 0);
    {
        Patching::FileHashCache cache(f.Base(), f.Cache());  // would block forever if it waited for a writer
        EXPECT_TRUE(cache.Entries().empty());
    }
    std::filesystem::remove(f.Path("HashCache.dat"));
    // The link's target does not exist, so the name is present in the folder while opening it
    // fails.
    std::filesystem::create_symlink(f.Path("nowhere"), f.Path("HashCache.dat"));
    {
        Patching::FileHashCache cache(f.Base(), f.Cache());
        EXPECT_TRUE(cache.Entries().empty());
    }
    std::filesystem::remove(f.Path("HashCache.dat"));
    std::filesystem::create_directory(f.Path("HashCache.dat"));
    {
        Patching::FileHashCache cache(f.Base(), f.Cache());
        EXPECT_TRUE(cache.Entries().empty());
    }
}

TEST(FileHashCache, FilesThatCannotBeHashed)
{
    Folder f;
    f.Write("empty.dll", "");
    ASSERT_EQ(::mkfifo(f.Path("pipe.dll").c_str(), 0600), 0);
    std::filesystem::create_directory(f.Path("dir.dll"));
    Patching::FileHashCache cache(f.Base(), f.Cache());
    // Starts at 99 so that the 0 expected for the empty file proves the size was written.
    std::uint32_t size = 99;
    PatchingTest::Digest digest{};
    ASSERT_TRUE(cache.GetFileHash(L"empty.dll", size, digest));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(digest, PatchingTest::Sha(""));
    for (const wchar_t* name : {L"missing.dll", L"pipe.dll", L"dir.dll"})
    {
        EXPECT_FALSE(cache.GetFileHash(name, size, digest)) << name;
        // A failed hash must leave no entry behind, or a later save would record a file that was
        // never read.
        EXPECT_EQ(cache.Entries().count(name), 0u);
    }
    // Root may read files whatever their mode, so the check would fail for that user.
    if (::geteuid() != 0)
    {
        f.Write("locked.dll", "x");
        ::chmod(f.Path("locked.dll").c_str(), 0);
        EXPECT_FALSE(cache.GetFileHash(L"locked.dll", size, digest));
    }
}

TEST(FileHashCache, ASaveThatFailsKeepsTheOldFile)
{
    Folder f;
    f.Write("a.dll", "x");
    // The stored time of 1 cannot match the file just written, so a.dll is hashed anew and there
    // is something to save.
    const Bytes old = OneEntry(1, PatchingTest::Filled(1), 1);
    f.WriteBytes("HashCache.dat", old);
    // The temporary file's name is taken by a folder: the save cannot happen.
    std::filesystem::create_directory(f.Path("HashCache.dat.tmp"));
    {
        Patching::FileHashCache cache(f.Base(), f.Cache());
        std::uint32_t size;
        PatchingTest::Digest digest;
        ASSERT_TRUE(cache.GetFileHash(L"a.dll", size, digest));
        cache.Save();
        // Staying dirty records that the new hash has not reached the disk. The old file is
        // compared only after the scope ends, so it must outlive the cache's destruction as well.
        EXPECT_TRUE(cache.IsDirty());
    }
    EXPECT_EQ(f.Read("HashCache.dat"), old);
}
