/*
 * Exercises the saved login digest through real files: where it is kept, which files a read
 * accepts, what a failed write leaves behind, and when a login stores or removes it. The fixture
 * points XDG_DOCUMENTS_DIR at a temporary folder before each test, so the static SavedLogin calls
 * and the fixture's own paths meet at the same file. The variable is process-wide state, so tests
 * of this fixture cannot run side by side in threads.
 */
#include "states/front_end/saved_login.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    namespace fs = std::filesystem;
    using Client::SavedLogin;

    // Consecutive values make each byte differ from its neighbours, so a shifted or cut-off digest
    // compares unequal: DigestOf(7) starts 7, 8, 9. The cast wraps past 255.
    SavedLogin::Digest DigestOf(std::uint8_t first)
    {
        SavedLogin::Digest digest{};
        for (std::size_t i = 0; i < digest.size(); ++i)
            digest[i] = static_cast<std::uint8_t>(first + i);
        return digest;
    }

    // Points the documents folder at a fresh temporary folder for the test's lifetime.
    class SavedLoginFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The value is copied into old_ before setenv runs, because setenv may invalidate the
            // pointer getenv returned.
            const char* old = std::getenv("XDG_DOCUMENTS_DIR");
            hadOld_ = old != nullptr;
            if (hadOld_)
                old_ = old;
            // mkdtemp replaces the six X characters in place, so it needs a writable string, and
            // pattern holds the real folder name afterwards.
            std::string pattern = (fs::temp_directory_path() / "saved_login_XXXXXX").string();
            ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
            root_ = pattern;
            documents_ = root_ / "docs";
            ::setenv("XDG_DOCUMENTS_DIR", documents_.c_str(), 1);
        }
        void TearDown() override
        {
            if (hadOld_)
                ::setenv("XDG_DOCUMENTS_DIR", old_.c_str(), 1);
            else
                ::unsetenv("XDG_DOCUMENTS_DIR");
            std::error_code ignored;
            // Owner rights come back first, since remove_all cannot empty a folder it may not
            // list. The error_code overloads keep cleanup from throwing on file-system errors.
            fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
            fs::remove_all(root_, ignored);
        }

        fs::path Folder() const { return documents_ / "My Games" / "Kestrune"; }
        fs::path File() const { return Folder() / "production_login.credentials"; }

        // Bypasses SavedLogin so that a file of an arbitrary length can be placed; a count of 0
        // still leaves an existing, empty file.
        void PutBytes(std::size_t count, std::uint8_t value)
        {
            fs::create_directories(Folder());
            std::ofstream out(File(), std::ios::binary | std::ios::trunc);
            out << std::string(count, static_cast<char>(value));
        }
        std::vector<char> FileBytes() const
        {
            std::ifstream in(File(), std::ios::binary);
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }

        fs::path root_;
        fs::path documents_;
        // Tells a variable that was unset from one set to an empty string, so TearDown can restore
        // either.
        bool hadOld_ = false;
        std::string old_;
    };

    TEST_F(SavedLoginFileTest, PathLiesUnderTheDocumentsFolder)
    {
        EXPECT_EQ(fs::path(SavedLogin::GetPath()), File());
    }

    TEST_F(SavedLoginFileTest, WriteCreatesTheFolderChainAndRoundTripsPrivately)
    {
        ASSERT_FALSE(fs::exists(documents_));
        const SavedLogin::Digest written = DigestOf(7);
        EXPECT_TRUE(SavedLogin::Write(written));
        EXPECT_TRUE(SavedLogin::Exists());

        SavedLogin::Digest read{};
        EXPECT_TRUE(SavedLogin::Read(read));
        EXPECT_EQ(read, written);

        struct stat info {};
        ASSERT_EQ(::stat(File().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // No temporary left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
    }

    TEST_F(SavedLoginFileTest, ReadAcceptsOnlyAtLeastThirtyTwoBytes)
    {
        struct Case
        {
            int size; // -1: no file
            bool expected;
        };
        // 31 is one byte short and 32 the exact minimum; at 40 the surplus bytes are ignored and
        // the read still succeeds.
        for (const Case& c : {Case{-1, false}, Case{0, false}, Case{31, false}, Case{32, true}, Case{40, true}})
        {
            SCOPED_TRACE(c.size);
            std::error_code ignored;
            fs::remove(File(), ignored);
            if (c.size >= 0)
                PutBytes(static_cast<std::size_t>(c.size), 0xAB);
            // Starts non-zero so that the comparison below proves a refused read clears the digest
            // instead of leaving the caller's old bytes.
            SavedLogin::Digest out = DigestOf(1);
            EXPECT_EQ(SavedLogin::Read(out), c.expected);
            SavedLogin::Digest expected{};
            if (c.expected)
                expected.fill(0xAB);
            EXPECT_EQ(out, expected);
        }
    }

    TEST_F(SavedLoginFileTest, ReadRefusesWhatIsNotARegularFileAtOnce)
    {
        fs::create_directories(Folder());
        struct Case
        {
            const char* name;
            void (*make)(const fs::path&);
        };
        // The link's target is its own file name, so resolving it never ends and opening it fails
        // with too many links.
        const Case cases[] = {
            {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
            {"directory", [](const fs::path& p) { fs::create_directory(p); }},
            {"link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            std::error_code ignored;
            fs::remove_all(File(), ignored);
            c.make(File());
            SavedLogin::Digest out = DigestOf(3);
            EXPECT_FALSE(SavedLogin::Read(out)); // a FIFO without a writer would hang a blocking open
            EXPECT_EQ(out, SavedLogin::Digest{});
        }
    }

    TEST_F(SavedLoginFileTest, UnreadableFileReadsFalse)
    {
        if (::geteuid() == 0)
            GTEST_SKIP() << "permission bits do not stop root";
        PutBytes(32, 1);
        fs::permissions(File(), fs::perms::none);
        SavedLogin::Digest out{};
        EXPECT_FALSE(SavedLogin::Read(out));
    }

    TEST_F(SavedLoginFileTest, FailedWriteLeavesTheOldFile)
    {
        ASSERT_TRUE(SavedLogin::Write(DigestOf(10)));
        // A file-size limit below 32 bytes makes the write of the new file fail part-way.
        rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the limit raises SIGXFSZ, which ends the process by default; ignored, it
        // turns into a failed write.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Copying the old limits keeps the hard limit, so the soft one can be raised again without
        // privileges. With 16, the first half of a 32-byte digest fits and the rest does not.
        rlimit small = saved;
        small.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked after the limit is lifted, so the limit does not also hit
        // files the test framework writes.
        const bool wrote = SavedLogin::Write(DigestOf(100));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_FALSE(wrote);
        SavedLogin::Digest out{};
        EXPECT_TRUE(SavedLogin::Read(out));
        EXPECT_EQ(out, DigestOf(10));
        EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
    }

    TEST_F(SavedLoginFileTest, WriteOverAFolderFailsAndKeepsIt)
    {
        fs::create_directories(File());
        EXPECT_FALSE(SavedLogin::Write(DigestOf(1)));
        EXPECT_TRUE(fs::is_directory(File()));
    }

    TEST_F(SavedLoginFileTest, DeleteOfAMissingFileIsNoError)
    {
        SavedLogin::Delete();
        ASSERT_TRUE(SavedLogin::Write(DigestOf(2)));
        SavedLogin::Delete();
        EXPECT_FALSE(fs::exists(File()));
        EXPECT_FALSE(SavedLogin::Exists());
    }

    TEST_F(SavedLoginFileTest, StoreAfterLoginFollowsRememberAndNeverWritesAZeroDigest)
    {
        // Remember on, zero digest: the existing file stays as it was.
        ASSERT_TRUE(SavedLogin::Write(DigestOf(5)));
        SavedLogin::StoreAfterLogin(true, SavedLogin::Digest{});
        SavedLogin::Digest out{};
        ASSERT_TRUE(SavedLogin::Read(out));
        EXPECT_EQ(out, DigestOf(5));

        // Remember on, zero digest, no file: none is created.
        SavedLogin::Delete();
        SavedLogin::StoreAfterLogin(true, SavedLogin::Digest{});
        EXPECT_FALSE(fs::exists(File()));

        // Remember on, a digest with one non-zero byte is stored.
        SavedLogin::Digest oneByte{};
        // The non-zero byte is the last one, so a zero test that stopped early would take this
        // digest for empty.
        oneByte[31] = 1;
        SavedLogin::StoreAfterLogin(true, oneByte);
        ASSERT_TRUE(SavedLogin::Read(out));
        EXPECT_EQ(out, oneByte);

        // Remember off removes the file whatever was received.
        SavedLogin::StoreAfterLogin(false, DigestOf(9));
        EXPECT_FALSE(fs::exists(File()));
    }
}
