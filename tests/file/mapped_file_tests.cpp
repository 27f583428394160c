#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "file/file_exceptions.h"
#include "file/mapped_file.h"
#include "file/pack_file.h"
#include "file/sha256.h"
#include "pack/pack_builder.h"
#include "pack_test_support.h"

namespace
{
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
        ADD_FAILURE() << "expected error not raised";
        throw std::logic_error("no error");
    }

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
        EXPECT_EQ(Catch<File::FileNotFound>([&] { File::MappedFile(folder.File(L"missing"), false); }).ErrorCode(), 2u);
        EXPECT_EQ(Catch<File::FileNotFound>([&] { File::MappedFile(folder.File(L"no/such"), false); }).ErrorCode(), 3u);
        EXPECT_EQ(Catch<File::FileNotFound>([&] { File::PackFile(folder.File(L"no/such.vrak"), false); }).ErrorCode(), 3u);

        // The unit U+0416 has no narrow form in the message and is left out.
        const auto error = Catch<File::FileNotFound>([&] { File::MappedFile(folder.File(L"a\u0416b"), false); });
        EXPECT_EQ(error.what(), "Error opening file: " + Utility::ToNarrowString(folder.Path()) + "/ab");

        File::MappedFile created(folder.File(L"new"), true);
        EXPECT_EQ(created.GetSize(), 0u);
        EXPECT_THROW(created.MapEntireFile(), File::ZeroByteFileMap);
        EXPECT_THROW(created.MapChunk(0, false), File::CorruptPackFile);
    }

    TEST(MappedFile, OnlyOneWriterAndNoReadersBesideIt)
    {
        Fixtures::TestPack fixture({{L"a", "1"}});
        {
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
        std::vector<std::uint8_t> bytes(200, 0);
        Utility::WriteLE32(bytes.data() + 78, 50);   // a record that fits
        Utility::WriteLE32(bytes.data() + 150, 51);  // one byte past the end
        PackTest::WriteDiskFile(folder.File(L"f"), bytes);
        File::MappedFile file(folder.File(L"f"), false);

        const File::ChunkRef fits = File::MapRecord(file, 78, false);
        EXPECT_EQ(fits->Length(), 50u);
        EXPECT_EQ(fits->Data() - File::ChunkRef(file.MapEntireFile())->Data(), 78);
        EXPECT_EQ(Catch<File::CorruptPackFile>([&] { File::MapRecord(file, 196, false); }).Offset(), 196u);
        EXPECT_EQ(Catch<File::CorruptPackFile>([&] { File::MapRecord(file, 150, false); }).Offset(), 150u);
        EXPECT_THROW(File::MapRecord(file, 78, true), File::TriedToWriteReadOnly);
        EXPECT_THROW(file.AllocateSpaceForChunk(10), File::TriedToWriteReadOnly);
        EXPECT_THROW(file.FlushAll(), File::TriedToWriteReadOnly);
    }

    TEST(PackOpening, TellsNonPacksOtherVersionsAndTruncatedFilesApart)
    {
        Fixtures::TemporaryFolder folder;
        const std::wstring path = folder.File(L"p.vrak");
        const auto open = [&](const std::vector<std::uint8_t>& bytes) {
            PackTest::WriteDiskFile(path, bytes);
            File::PackFile pack(path, false);
        };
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
        const std::string text = "hello world, this is not a pack";
        EXPECT_EQ(Catch<File::InvalidPackFormat>([&] { open({text.begin(), text.end()}); }).Number(), 0u);
        const auto error = Catch<File::CorruptPackFile>([&] { open(RootRecord(29, "VRAK", 2)); });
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
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit limited = old;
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
        std::memset(untouched, 0x5A, 32);
        EXPECT_EQ(File::ComputeFileSha256(folder.File(L"empty"), untouched), 0u);
        EXPECT_EQ(File::ComputeFileSha256(folder.File(L"missing"), untouched), 0u);
        EXPECT_EQ(untouched[0], 0x5A);
        EXPECT_EQ(untouched[31], 0x5A);
    }
}
