// Damaged and hostile packs: every case ends in the matching error, naming the offset, and never
// in a crash, a hang, or an access outside the file (the suite runs under AddressSanitizer).

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/pack_file.h"
#include "file/pack_records.h"
#include "pack/pack_builder.h"
#include "pack_test_support.h"

namespace
{
    struct Layout
    {
        std::uint64_t root = 0;      // root directory record
        std::uint64_t a = 0;         // directory "a"
        std::uint64_t file = 0;      // file "a/b.txt"
        std::uint64_t firstFree = 0;
        std::uint64_t size = 0;
    };

    class HostilePack : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            File::PackFile pack(fixture.Path(), false);
            layout.root = pack.RootDirectoryOffset();
            layout.a = pack.GetDirectory(L"a")->Offset();
            layout.file = pack.GetFile(L"a/b.txt")->Offset();
            layout.firstFree = pack.FirstFreeOffset();
            layout.size = pack.GetMappedFile().GetSize();
            bytes = PackTest::ReadDiskFile(fixture.Path());
        }
        void Save() { PackTest::WriteDiskFile(fixture.Path(), bytes); }
        std::uint8_t* At(std::uint64_t offset) { return bytes.data() + offset; }
        // Entry i of the directory record at `directory`.
        std::uint8_t* Entry(std::uint64_t directory, std::uint32_t i)
        {
            return const_cast<std::uint8_t*>(File::Record::Entries(At(directory))) + 12 * i;
        }
        void ZeroDigests()
        {
            std::memset(At(layout.root) + 16, 0, 32);
            std::memset(At(layout.a) + 16, 0, 32);
        }

        Fixtures::TestPack fixture{{{L"a/b.txt", "hello"}, {L"c.txt", "c"}}};
        Layout layout;
        std::vector<std::uint8_t> bytes;
    };

    template <typename Error>
    void ExpectErrorAt(const std::function<void()>& action, std::uint64_t offset, const char* what)
    {
        try
        {
            action();
            ADD_FAILURE() << what << ": no error";
        }
        catch (const Error& error)
        {
            EXPECT_EQ(error.Offset(), offset) << what;
            EXPECT_NE(std::string(error.what()).find(std::to_string(offset)), std::string::npos) << what << ": " << error.what();
        }
    }

    TEST_F(HostilePack, MalformedRecordsAreCorruptAtTheirOffset)
    {
        const auto read = [&] {
            File::PackFile pack(fixture.Path(), false);
            pack.GetFile(L"a/b.txt");
        };
        struct Case
        {
            const char* what;
            std::function<void()> damage;
            std::function<std::uint64_t()> offset;
        };
        const std::vector<Case> cases = {
            {"directory shorter than its header", [&] { Utility::WriteLE32(At(layout.a), 40); }, [&] { return layout.a; }},
            {"entry count past the record", [&] { Utility::WriteLE32(At(layout.a) + 12, 1000); }, [&] { return layout.a; }},
            {"entry count overflowing 32 bits", [&] { Utility::WriteLE32(At(layout.a) + 12, 0x15555556); }, [&] { return layout.a; }},
            {"file name without its NUL",
             [&] { Utility::WriteLE16(At(layout.file) + 44 + 2 * (File::Record::NameUnits(At(layout.file)) - 1), 'x'); },
             [&] { return layout.file; }},
            {"file name length of zero", [&] { Utility::WriteLE32(At(layout.file) + 8, 0); }, [&] { return layout.file; }},
            {"file name length overflowing 32 bits", [&] { Utility::WriteLE32(At(layout.file) + 8, 0x80000010); }, [&] { return layout.file; }},
            {"file shorter than its header", [&] { Utility::WriteLE32(At(layout.file), 20); }, [&] { return layout.file; }},
            {"record shorter than a record header", [&] { Utility::WriteLE32(At(layout.file), 3); }, [&] { return layout.file; }},
            {"record length past the end", [&] { Utility::WriteLE32(At(layout.file), 0xFFFFFFFF); }, [&] { return layout.file; }},
            {"entry offset past the end", [&] { Utility::WriteLE64(Entry(layout.a, 0) + 4, layout.size + 100); },
             [&] { return layout.size + 100; }},
            {"entry offset 4 bytes before the end", [&] { Utility::WriteLE64(Entry(layout.a, 0) + 4, layout.size - 4); },
             [&] { return layout.size - 4; }},
            {"entry offset near 2^64", [&] { Utility::WriteLE64(Entry(layout.a, 0) + 4, ~0ull - 3); }, [&] { return ~0ull - 3; }},
        };
        const std::vector<std::uint8_t> original = bytes;
        for (const Case& c : cases)
        {
            bytes = original;
            c.damage();
            Save();
            ExpectErrorAt<File::CorruptPackFile>(read, c.offset(), c.what);
        }
    }

    TEST_F(HostilePack, DirectoryLoopsAreFoundByEveryRecursiveWalk)
    {
        ZeroDigests();
        // The only entry of a is named "a" and is a itself.
        Utility::WriteLE32(Entry(layout.a, 0), File::Record::HashName(std::wstring_view(L"a")));
        Utility::WriteLE64(Entry(layout.a, 0) + 4, layout.a);
        Save();
        {
            File::PackFile reader(fixture.Path(), false);
            EXPECT_FALSE(reader.FileExists(L"a/a/a/a/b.txt"));
            std::size_t matches = 0;
            for (auto listing = reader.FindFiles(L"*/*/*/*/*"); !listing.Done(); listing.Next())
                ++matches;
            EXPECT_EQ(matches, 0u);
        }
        File::PackFile pack(fixture.Path(), true);
        ExpectErrorAt<File::CorruptPackFile>([&] { pack.UpdateHashes(); }, layout.a, "digest pass");
        ExpectErrorAt<File::CorruptPackFile>([&] { pack.Remove(L"a/a"); }, layout.a, "remove through the loop");
        ExpectErrorAt<File::CorruptPackFile>([&] { pack.Remove(L"a"); }, layout.a, "remove the loop");
        EXPECT_THROW(pack.CreateFile(L"a/a", 3), File::FileNotFound);  // a directory stands there
    }

    TEST_F(HostilePack, BrokenFreeChainsAskForReclamation)
    {
        const std::uint64_t first = layout.firstFree;
        const std::uint64_t second = Utility::ReadLE64(At(first) + 8);
        ASSERT_NE(second, 0u);
        struct Case
        {
            const char* what;
            std::function<void()> damage;
            std::uint64_t lastGood;
        };
        const std::vector<Case> cases = {
            {"loop back to the first record", [&] { Utility::WriteLE64(At(second) + 8, first); }, second},
            {"record links to itself", [&] { Utility::WriteLE64(At(first) + 8, first); }, first},
            {"link past the end", [&] { Utility::WriteLE64(At(first) + 8, layout.size + 8); }, first},
            {"free record shorter than its fields", [&] { Utility::WriteLE32(At(second), 12); }, first},
            {"root link to a directory", [&] { Utility::WriteLE64(At(20), layout.a); }, 0},
        };
        const std::vector<std::uint8_t> original = bytes;
        for (const Case& c : cases)
        {
            bytes = original;
            c.damage();
            Save();
            ExpectErrorAt<File::RunReclamation>([&] { File::PackFile pack(fixture.Path(), true); }, c.lastGood, c.what);
        }
    }
}
