// Damaged and hostile packs: every case ends in the matching error, naming the offset, and never
// in a crash, a hang, or an access outside the file (the suite runs under AddressSanitizer).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "file/file_system.h"
#include "file/pack_file.h"
#include "file/pack_records.h"
#include "pack/pack_builder.h"
#include "pack/raw_pack.h"
#include "pack_test_support.h"
#include "stream_test_support.h"

namespace
{
    // Offsets of the fixture's records from the start of the file, noted while the pack is still
    // intact. The tests use them both to place damage and to state which offset an error must
    // name.
    struct Layout
    {
        std::uint64_t root = 0;      // root directory record
        std::uint64_t a = 0;         // directory "a"
        std::uint64_t file = 0;      // file "a/b.txt"
        std::uint64_t firstFree = 0;
        std::uint64_t size = 0;
    };

    // Gives each test a small valid pack and an editable copy of its file. A test changes the copy
    // through At or Entry, calls Save, and then opens the pack again; without Save the damage
    // never reaches the disk.
    class HostilePack : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Opened before any damage, so the offsets come from the pack's own lookups. The pack
            // is closed when SetUp returns, before a test overwrites the file.
            File::PackFile pack(fixture.Path(), false);
            layout.root = pack.RootDirectoryOffset();
            layout.a = pack.GetDirectory(L"a")->Offset();
            layout.file = pack.GetFile(L"a/b.txt")->Offset();
            layout.firstFree = pack.FirstFreeOffset();
            layout.size = pack.GetMappedFile().GetSize();
            bytes = PackTest::ReadDiskFile(fixture.Path());
        }
        void Save() { PackTest::WriteDiskFile(fixture.Path(), bytes); }
        // Does no range check, and the pointer belongs to `bytes`. Assigning a new image to
        // `bytes` may move the buffer, so callers ask for the address anew at each use.
        std::uint8_t* At(std::uint64_t offset) { return bytes.data() + offset; }
        // Entry i of the directory record at `directory`.
        std::uint8_t* Entry(std::uint64_t directory, std::uint32_t i)
        {
            // An entry takes 12 bytes: a 4-byte name hash followed by the 8-byte offset of its
            // record. Callers add 4 to reach the offset.
            return const_cast<std::uint8_t*>(File::Record::Entries(At(directory))) + 12 * i;
        }
        // Clears the 32-byte digest field, which starts 16 bytes into a directory record, in the
        // root and in "a". Neither directory then carries a digest computed before its entries
        // were changed.
        void ZeroDigests()
        {
            std::memset(At(layout.root) + 16, 0, 32);
            std::memset(At(layout.a) + 16, 0, 32);
        }

        Fixtures::TestPack fixture{{{L"a/b.txt", "hello"}, {L"c.txt", "c"}}};
        Layout layout;
        std::vector<std::uint8_t> bytes;
    };

    // Runs the action and requires an Error whose Offset equals `offset` and whose text contains
    // that number in decimal. An exception of another type is not caught here and fails the test
    // by leaving it. `what` names the case in the failure message.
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
        // Opens the pack as well as looking up the file, so the damage may be noticed at either
        // step.
        const auto read = [&] {
            File::PackFile pack(fixture.Path(), false);
            pack.GetFile(L"a/b.txt");
        };
        // `offset` is a function like `damage`, so both read the layout when the case runs rather
        // than when the table is built.
        struct Case
        {
            const char* what;
            std::function<void()> damage;
            std::function<std::uint64_t()> offset;
        };
        // The two overflow cases use counts whose byte size looks small in 32 bits. 0x15555556
        // entries of 12 bytes make 2^32 + 8, which wraps to 8, and 0x80000010 name units of 2
        // bytes make 2^32 + 32, which wraps to 32. The NUL case overwrites the last name unit:
        // "b.txt" has 6 units starting at 44, so it writes at 44 + 2 * 5 = 54. The last entry
        // offset is 2^64 - 4, where adding even an 8-byte record header wraps round to 4.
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
            // Each case starts from the undamaged image; otherwise the damage of earlier cases
            // would add up and an earlier record could be reported.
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
        // The offset half of the entry now points back at the directory that holds it.
        Utility::WriteLE64(Entry(layout.a, 0) + 4, layout.a);
        Save();
        {
            File::PackFile reader(fixture.Path(), false);
            // A lookup uses up one path piece per step, so it ends even inside the loop. It finds
            // nothing, because the single entry of "a" no longer stands for b.txt.
            EXPECT_FALSE(reader.FileExists(L"a/a/a/a/b.txt"));
            ExpectErrorAt<File::CorruptPackFile>([&] { reader.FindFiles(L"*/*/*/*/*"); }, layout.a, "listing");
        }
        // Opening for writing accepts the loop; the error has to come from each recursive
        // operation below. All of them use the same open pack, so a refused call must leave it
        // usable for the next.
        File::PackFile pack(fixture.Path(), true);
        ExpectErrorAt<File::CorruptPackFile>([&] { pack.UpdateHashes(); }, layout.a, "digest pass");
        ExpectErrorAt<File::CorruptPackFile>([&] { pack.Remove(L"a/a"); }, layout.a, "remove through the loop");
        ExpectErrorAt<File::CorruptPackFile>([&] { pack.Remove(L"a"); }, layout.a, "remove the loop");
        EXPECT_THROW(pack.CreateFile(L"a/a", 3), File::FileNotFound);  // a directory stands there
    }

    TEST_F(HostilePack, BrokenFreeChainsAskForReclamation)
    {
        const std::uint64_t first = layout.firstFree;
        // The link to the next free record sits 8 bytes into a free record, after its length and
        // tag.
        const std::uint64_t second = Utility::ReadLE64(At(first) + 8);
        // The cases below damage the second record too, so the fixture has to leave at least two
        // in the chain.
        ASSERT_NE(second, 0u);
        // `lastGood` is the offset of the last free record reached before the chain breaks, or 0
        // when the header's own link is already wrong.
        struct Case
        {
            const char* what;
            std::function<void()> damage;
            std::uint64_t lastGood;
        };
        // A loop back to the first record is noticed after the second, so the second is the last
        // good one. A length of 12 is too short for the 16 bytes of length, tag and next link. The
        // last case overwrites the header field at offset 20, which holds the offset of the first
        // free record.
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
            // Constructing the pack for writing is enough to raise the error; no write is
            // attempted.
            ExpectErrorAt<File::RunReclamation>([&] { File::PackFile pack(fixture.Path(), true); }, c.lastGood, c.what);
        }
    }

    // Entries of directory "a" name a file, a free record whose next link read as a name length
    // would reach far outside the file, and an 8-byte record of an unknown tag that ends exactly
    // where the file (and its last mapped page) ends.
    struct OddEntries
    {
        // Appends the records in file order, since each directory needs the offsets of the records
        // it names. The free record in front of the directories is sized so that the odd record,
        // added last, ends on a page boundary.
        OddEntries()
        {
            const auto good = raw.AddFile(L"good.txt", "ok");
            freeRecord = raw.AddFree(64, 0x10000000);
            const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
            // Then directory a (48 + 4 + 3 entries), the root directory (48 + 2 + 1 entry), the odd record.
            std::size_t padding = page - (raw.bytes.size() + 88 + 62 + 8) % page;
            // A free record needs 16 bytes for its length, tag and link, so a smaller gap is
            // widened by a whole page, which keeps the alignment. With 4096-byte pages and 200
            // bytes so far, 200 + 158 = 358 and the padding is 4096 - 358 = 3738, which is large
            // enough as it is.
            if (padding < 16)
                padding += page;
            raw.AddFree(static_cast<std::uint32_t>(padding), 0);
            // The odd entry gets offset 0 for now, because its record must be the last one in the
            // file and does not exist yet.
            const auto a = raw.AddDirectory(L"a", {{L"good.txt", good}, {L"free.txt", freeRecord}, {L"odd.txt", 0}});
            raw.SetRoot(raw.AddDirectory(L"", {{L"a", a}}));
            // Appending can move the buffer of raw.bytes, so the pointer into directory "a" is
            // taken after this call.
            odd = raw.AddOther("ZZZZ", 8);
            // The odd entry's offset is known only now.
            const std::uint8_t* directory = raw.bytes.data() + a;
            // Finds the entry by its hash instead of its position, so the order in which
            // AddDirectory stores entries does not matter. The offset is written 4 bytes into the
            // 12-byte entry.
            for (std::uint32_t i = 0; i < 3; ++i)
                if (File::Record::EntryHash(directory, i) == File::Record::HashName(std::wstring_view(L"odd.txt")))
                    Utility::WriteLE64(const_cast<std::uint8_t*>(File::Record::Entries(directory)) + 12 * i + 4, odd);
        }
        Fixtures::RawPack raw;
        std::uint64_t freeRecord = 0;
        std::uint64_t odd = 0;
    };

    TEST(PackWalks, EntriesNamingRecordsOfOtherKindsAreNeverReadForNames)
    {
        Fixtures::TemporaryFolder folder;
        const OddEntries layout;
        // Confirms the padding arithmetic. If the file ended inside a page, a read past the odd
        // record could still land in mapped memory and go unnoticed.
        ASSERT_EQ(layout.raw.bytes.size() % static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), 0u);
        PackTest::WriteDiskFile(folder.File(L"p.vrak"), layout.raw.bytes);
        File::PackFile pack(folder.File(L"p.vrak"), false);

        const std::vector<std::wstring> good{L"a/good.txt"};
        const std::vector<std::wstring> none;
        // The first element is a written-out std::pair, which gives the list its element type; the
        // braced elements after it convert to that type. The wildcard patterns must skip the two
        // odd entries, and naming them exactly must find nothing either.
        for (const auto& [pattern, expected] : {std::pair{L"a/*", good}, {L"*/*", good}, {L"*/*.txt", good},
                                                {L"a/free.txt", none}, {L"a/odd.txt", none}, {L"*/odd.txt", none}})
        {
            std::vector<std::wstring> matches;
            for (auto listing = pack.FindFiles(pattern); !listing.Done(); listing.Next())
                matches.push_back(listing.Current());
            EXPECT_EQ(matches, expected) << Utility::ToNarrowString(pattern);
        }
        {
            // ListDirectory takes no pack argument, so the scope makes this pack the current one
            // for the call.
            StreamTestSupport::CurrentPackScope current(&pack);
            std::vector<std::wstring> listed;
            File::ListDirectory(L"a", listed);
            EXPECT_EQ(listed, std::vector<std::wstring>{L"a/good.txt"});
        }
        for (const wchar_t* path : {L"a/free.txt", L"a/odd.txt"})
        {
            EXPECT_FALSE(pack.FileExists(path));
            EXPECT_FALSE(pack.DirectoryExists(path));
            // Both entries exist in the directory, yet they are reported as not found rather than
            // as corrupt, because their records are neither files nor directories.
            EXPECT_THROW(pack.GetFile(path), File::FileNotFound);
            EXPECT_THROW(pack.GetDirectoryIterator(path), File::FileNotFound);
        }
        // Iterating hands the records out; asking them for a name, a digest or data is refused.
        std::vector<std::uint64_t> refused;
        File::DirectoryIterator it = pack.GetDirectoryIterator(L"a");
        for (File::ChunkRef entry; (entry = it.OpenEntry()); it.Next())
        {
            if (File::ChunkHasTag("FILE", *entry))
                continue;
            ExpectErrorAt<File::CorruptPackFile>([&] { File::GetRecordName(*entry); }, entry->Offset(), "name");
            ExpectErrorAt<File::CorruptPackFile>([&] { File::GetRecordDigest(*entry); }, entry->Offset(), "digest");
            ExpectErrorAt<File::CorruptPackFile>([&] { File::GetFileData(*entry); }, entry->Offset(), "data");
            ExpectErrorAt<File::CorruptPackFile>([&] { File::DirectoryIterator(pack.GetMappedFile(), entry); }, entry->Offset(),
                                                 "iteration");
            refused.push_back(entry->Offset());
        }
        // Entries arrive in hash order, so the offsets are sorted before comparing. The free
        // record was appended before the odd one and therefore has the smaller offset.
        std::sort(refused.begin(), refused.end());
        EXPECT_EQ(refused, (std::vector<std::uint64_t>{layout.freeRecord, layout.odd}));
    }

    TEST(PackWalks, ADirectorySharedByTwoEntriesIsRefusedInsteadOfWalkedOverAndOver)
    {
        // Eight levels of eight entries, all naming the same directory of the level below: a walk
        // that followed every way down would meet the one file 8^8 times.
        Fixtures::TemporaryFolder folder;
        Fixtures::RawPack raw;
        const auto file = raw.AddFile(L"f.txt", "f");
        std::uint64_t below = raw.AddDirectory(L"d", {{L"f.txt", file}});
        // Builds from the bottom up, since a directory must exist before entries can name its
        // offset. The last round makes the root, which has an empty name.
        for (int level = 0; level < 8; ++level)
        {
            std::vector<Fixtures::RawPack::Entry> entries;
            // The numbers 1 to 8 serve directly as name hashes: distinct and ascending, so the
            // sharing of one target is what sets these entries apart.
            for (std::uint32_t i = 1; i <= 8; ++i)
                entries.push_back({i, below});
            below = raw.AddDirectoryWithEntries(level == 7 ? L"" : L"d", entries);
        }
        raw.SetRoot(below);
        PackTest::WriteDiskFile(folder.File(L"p.vrak"), raw.bytes);

        auto pack = std::make_unique<File::PackFile>(folder.File(L"p.vrak"), false);
        std::wstring pattern = L"*";
        // Gives nine pieces: eight for the steps from the root down to directory "d" and one for
        // the file inside it.
        for (int level = 0; level < 8; ++level)
            pattern += L"/*";
        std::size_t matches = 0;
        try
        {
            // The error may come from FindFiles or from a later Next, so both stand inside the
            // try. The limit of 1000 ends the test quickly if the walk does not stop by itself.
            for (auto listing = pack->FindFiles(pattern); !listing.Done() && matches < 1000; listing.Next())
                ++matches;
            ADD_FAILURE() << "no error after " << matches << " matches";
        }
        catch (const File::CorruptPackFile& error)
        {
            // The first way down may deliver the file once before the walk meets a shared
            // directory for the second time.
            EXPECT_LE(matches, 1u);
            EXPECT_NE(error.Offset(), std::uint64_t(0)) << error.what();
            EXPECT_NE(std::string(error.what()).find("reached twice"), std::string::npos) << error.what();
        }

        // Closes the reader before the same file is opened for writing.
        pack.reset();
        // Stands outside the try, so the writable open itself has to succeed; the digest pass is
        // what must refuse the shared directory.
        File::PackFile writer(folder.File(L"p.vrak"), true);
        try
        {
            writer.UpdateHashes();
            ADD_FAILURE() << "digest pass over a shared directory";
        }
        catch (const File::CorruptPackFile& error)
        {
            EXPECT_NE(std::string(error.what()).find("reached twice"), std::string::npos) << error.what();
        }
    }

    TEST(PackWalks, FreeRecordsOverlappingLiveRecordsRefuseAWritableOpen)
    {
        // Layout: file f, free A, free B, root directory; the chain is A -> B.
        struct Built
        {
            Fixtures::RawPack raw;
            std::uint64_t file = 0, freeA = 0, freeB = 0, root = 0;
        };
        // Builds a new pack for each case, so damage never carries over. Free A is added with a
        // link of 0 and patched afterwards, since the offset of free B is not known before B has
        // been appended.
        const auto build = [] {
            Built b;
            b.file = b.raw.AddFile(L"f.txt", std::string(40, 'x'));
            b.freeA = b.raw.AddFree(64, 0);
            b.freeB = b.raw.AddFree(64, 0);
            Utility::WriteLE64(b.raw.bytes.data() + b.freeA + 8, b.freeB);
            b.root = b.raw.AddDirectory(L"", {{L"f.txt", b.file}});
            b.raw.SetRoot(b.root);
            b.raw.SetFirstFree(b.freeA);
            return b;
        };
        Fixtures::TemporaryFolder folder;
        const std::wstring path = folder.File(L"p.vrak");
        {
            // The undamaged pack must open and show both free records. This ties the errors below
            // to the damage and not to the way the pack was built.
            Built sound = build();
            PackTest::WriteDiskFile(path, sound.raw.bytes);
            File::PackFile pack(path, true);
            EXPECT_EQ(pack.FreeRecords().size(), 2u);
        }
        // The cases take the pack as a parameter because each round builds its own. Their lambdas
        // capture nothing and so convert to plain function pointers.
        struct Case
        {
            const char* what;
            void (*damage)(Built&);
            std::uint64_t (*lastGood)(const Built&);
        };
        const Case cases[] = {
            {"free record inside a file's data",
             [](Built& b) {
                 // The data of f.txt starts at 44 + 2 * 6 = 56 and runs for 40 bytes up to 96. A
                 // 16-byte free record at 60 ends at 76 and lies wholly inside it. Free B is then
                 // linked to it, which makes B the last good record.
                 const std::uint64_t inside = b.file + 60;
                 Utility::WriteLE32(b.raw.bytes.data() + inside, 16);
                 File::Record::SetTag(b.raw.bytes.data() + inside, "FREE");
                 Utility::WriteLE64(b.raw.bytes.data() + inside + 8, 0);
                 Utility::WriteLE64(b.raw.bytes.data() + b.freeB + 8, inside);
             },
             [](const Built& b) { return b.freeB; }},
            {"free record reaching over the root directory",
             [](Built& b) { Utility::WriteLE32(b.raw.bytes.data() + b.freeB, 64 + 20); },
             [](const Built& b) { return b.freeA; }},
            {"free record named by a directory entry",
             [](Built& b) {
                 // The old root directory stays behind, named by nothing.
                 b.raw.SetRoot(b.raw.AddDirectory(L"", {{L"f.txt", b.file}, {L"g.txt", b.freeB}}));
             },
             [](const Built& b) { return b.freeA; }},
            {"two free records overlapping each other",
             [](Built& b) { Utility::WriteLE32(b.raw.bytes.data() + b.freeA, 64 + 8); },
             [](const Built& b) { return b.freeA; }},
        };
        for (const Case& c : cases)
        {
            Built b = build();
            c.damage(b);
            PackTest::WriteDiskFile(path, b.raw.bytes);
            ExpectErrorAt<File::RunReclamation>([&] { File::PackFile pack(path, true); }, c.lastGood(b), c.what);
            // Reading does not hand out free space, so a read-only open still works.
            File::PackFile reader(path, false);
        }
    }
}

namespace
{
    // A record of the tree that reaches past the end of the file cannot be read, but it would be
    // once the writer has grown the file: its stated extent would then cover the records the
    // writer appends, and copying it would read what it is being copied over. A writable open
    // refuses such a pack as corrupt, at the record's offset; reading keeps what can be read.
    TEST(PackWalks, TreeRecordsPastTheEndOfTheFileRefuseAWritableOpen)
    {
        struct Built
        {
            Fixtures::RawPack raw;
            std::uint64_t file = 0, directory = 0, other = 0;
        };
        // No free record: the first copy of the digest pass grows the file.
        const auto build = [] {
            Built b;
            b.file = b.raw.AddFile(L"f.txt", std::string(40, 'x'));
            b.directory = b.raw.AddDirectory(L"d", {{L"f.txt", b.file}});
            b.other = b.raw.AddFile(L"g.txt", "g");
            b.raw.SetRoot(b.raw.AddDirectory(L"", {{L"d", b.directory}, {L"g.txt", b.other}}));
            return b;
        };
        // `offset` is the place the error must name: the record that reaches too far, or for the
        // last case the offset stored in the entry, where no record can be.
        struct Case
        {
            const char* what;
            void (*damage)(Built&);
            std::uint64_t (*offset)(const Built&);
        };
        // The new length is the distance from the record to the end of the file plus 4096, so the
        // record claims to end 4096 bytes past the end wherever it starts.
        const Case cases[] = {
            {"directory reaching past the end",
             [](Built& b) { Utility::WriteLE32(b.raw.bytes.data() + b.directory, static_cast<std::uint32_t>(b.raw.bytes.size() - b.directory + 4096)); },
             [](const Built& b) { return b.directory; }},
            {"file reaching past the end",
             [](Built& b) { Utility::WriteLE32(b.raw.bytes.data() + b.file, static_cast<std::uint32_t>(b.raw.bytes.size() - b.file + 4096)); },
             [](const Built& b) { return b.file; }},
            {"entry naming an offset past the end",
             [](Built& b) {
                 std::uint8_t* entries = const_cast<std::uint8_t*>(File::Record::Entries(b.raw.bytes.data() + b.directory));
                 // Changes the offset of the single entry of "d"; its name hash in the first 4
                 // bytes stays valid.
                 Utility::WriteLE64(entries + 4, b.raw.bytes.size() + 200);
             },
             [](const Built& b) { return static_cast<std::uint64_t>(b.raw.bytes.size() + 200); }},
        };
        Fixtures::TemporaryFolder folder;
        const std::wstring path = folder.File(L"p.vrak");
        {
            // Shows that the undamaged pack passes both the writable open and the digest pass,
            // although it has no free record to reuse.
            Built sound = build();
            PackTest::WriteDiskFile(path, sound.raw.bytes);
            File::PackFile pack(path, true);
            pack.UpdateHashes();
        }
        for (const Case& c : cases)
        {
            Built b = build();
            c.damage(b);
            PackTest::WriteDiskFile(path, b.raw.bytes);
            const std::uint64_t offset = c.offset(b);
            ExpectErrorAt<File::CorruptPackFile>(
                [&] {
                    File::PackFile pack(path, true);
                    pack.UpdateHashes();
                },
                offset, c.what);
            // The error must come before anything is written, so the file is compared byte for
            // byte with what was saved.
            EXPECT_EQ(PackTest::ReadDiskFile(path), b.raw.bytes) << c.what << ": the refused pack is left as it was";
            File::PackFile reader(path, false);
            // g.txt is named by the root directly, so its lookup does not pass through the damaged
            // directory or file.
            EXPECT_EQ(File::GetFileData(*reader.GetFile(L"g.txt")).size(), 1u) << c.what;
        }
    }
}
