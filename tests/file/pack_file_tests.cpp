/*
 * Checks the exact bytes of a newly created pack, how paths and wildcard patterns find entries,
 * and which digests the records carry. Packs come from opening a missing or empty path, or from
 * Fixtures::TestPack, which builds one from a list of paths and contents; File::PackFile then
 * opens them without write access. The helpers turn a listing into a vector and put expected paths
 * into entry order, so that a test can compare whole lists. Records found by a lookup go to the
 * free functions that return their name, data or digest.
 */
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utility/byte_order.h"
#include "utility/string_conversion.h"
#include "file/pack_file.h"
#include "file/pack_records.h"
#include "file/sha256.h"
#include "pack/pack_builder.h"
#include "pack_test_support.h"

namespace
{
    using Fixtures::PackEntry;

    using PackTest::ReadDiskFile;
    using PackTest::Text;

    // Drains a listing into a vector: Current is read while Done is false, then Next moves on. A
    // pattern without a match gives an empty vector.
    std::vector<std::wstring> List(File::PackFile& pack, std::wstring_view pattern)
    {
        std::vector<std::wstring> paths;
        for (File::DirectoryListing listing = pack.FindFiles(pattern); !listing.Done(); listing.Next())
            paths.push_back(listing.Current());
        return paths;
    }

    // Files of one directory in entry order: by the hash of their names.
    std::vector<std::wstring> InHashOrder(std::vector<std::wstring> paths)
    {
        // Hashes the last path piece alone. For a path without a slash, find_last_of returns npos
        // and npos + 1 wraps to 0, so the whole string is hashed.
        const auto hash = [](const std::wstring& path) {
            return File::Record::HashName(std::wstring_view(path).substr(path.find_last_of(L'/') + 1));
        };
        std::sort(paths.begin(), paths.end(), [&](const auto& a, const auto& b) { return hash(a) < hash(b); });
        return paths;
    }

    // Builds the expected file field by field: a 28-byte header, the root directory at 28 and one
    // free record at 78. The directory takes 48 fixed bytes plus 2 for the NUL of its empty name,
    // and 28 + 50 = 78. The free record fills the rest: 78 + 16777166 = 16777244. Bytes not
    // written here stay zero and are compared as well.
    std::vector<std::uint8_t> ExpectedEmptyPack()
    {
        std::vector<std::uint8_t> bytes(16777244, 0);
        std::uint8_t* p = bytes.data();
        Utility::WriteLE32(p, 28);
        std::memcpy(p + 4, "VRAK", 4);
        Utility::WriteLE32(p + 8, 2);
        // The header links to the root directory here, and to the first free record in the field
        // after it.
        Utility::WriteLE64(p + 12, 28);
        Utility::WriteLE64(p + 20, 78);
        Utility::WriteLE32(p + 28, 50);
        std::memcpy(p + 32, "PDIR", 4);
        Utility::WriteLE32(p + 36, 1);  // name length: the NUL alone
        Utility::WriteLE32(p + 40, 0);  // no entries; digest and name stay zero
        Utility::WriteLE32(p + 78, 16777166);
        std::memcpy(p + 82, "FREE", 4);
        // A next link of 0 ends the free chain.
        Utility::WriteLE64(p + 86, 0);
        return bytes;
    }

    TEST(PackFile, OpeningAMissingPackReadOnlyCreatesTheExactEmptyPack)
    {
        Fixtures::TemporaryFolder folder;
        const std::wstring path = folder.File(L"Content.vrak");
        {
            // The block closes the pack before its file is read back from disk.
            File::PackFile pack(path, false);
            EXPECT_FALSE(pack.IsWritable());
            EXPECT_TRUE(pack.DirectoryExists(L""));
            EXPECT_FALSE(pack.FileExists(L"a.txt"));
            EXPECT_FALSE(pack.HasHashes());
            EXPECT_TRUE(pack.FindFiles(L"*").Done());
            File::DirectoryIterator root = pack.GetDirectoryIterator(L"");
            EXPECT_FALSE(root.OpenEntry());
        }
        const std::vector<std::uint8_t> bytes = ReadDiskFile(path);
        // Must stop the test on a mismatch, because memcmp below reads expected.size() bytes from
        // both buffers.
        ASSERT_EQ(bytes.size(), 16777244u);
        const std::vector<std::uint8_t> expected = ExpectedEmptyPack();
        EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), expected.size()), 0);

        // An existing empty file is filled the same way.
        std::ofstream(Utility::ToNarrowString(path), std::ios::trunc).close();
        // The unnamed pack is destroyed at the end of this statement, so the file is closed again
        // before it is read.
        File::PackFile{path, false};
        const std::vector<std::uint8_t> again = ReadDiskFile(path);
        ASSERT_EQ(again.size(), expected.size());
        EXPECT_EQ(std::memcmp(again.data(), expected.data(), expected.size()), 0);
    }

    TEST(PackFile, LookupsIgnoreAsciiCaseAndReportTheStoredCase)
    {
        Fixtures::TestPack fixture({{L"Data/Stats.dat", "stats"},
                                    {L"Data/Words.dat", "words"},
                                    {L"Art/Textures/a.dds", "A"},
                                    {L"Art/Textures/b.DDS", "B"},
                                    {L"Art/Other/c.dds", "C"},
                                    {L"Art/Fake.dds/d.txt", "D"},
                                    {L"Art/top.dds", "T"}});
        File::PackFile pack(fixture.Path(), false);

        const File::ChunkRef stats = pack.GetFile(L"data/STATS.dat");
        EXPECT_EQ(Text(File::GetFileData(*stats)), "stats");
        EXPECT_EQ(File::GetRecordName(*stats), L"Stats.dat");
        EXPECT_EQ(Text(File::GetFileData(*pack.GetFile(L"art\\textures\\A.DDS"))), "A");

        EXPECT_EQ(List(pack, L"data/*"), InHashOrder({L"Data/Stats.dat", L"Data/Words.dat"}));
        // One level below Art, .dds files only; the directory Fake.dds is not a match, and the
        // order within a directory is by name hash.
        std::vector<std::wstring> dds = List(pack, L"Art/*/*.dds");
        std::sort(dds.begin(), dds.end());
        EXPECT_EQ(dds, (std::vector<std::wstring>{L"Art/Other/c.dds", L"Art/Textures/a.dds", L"Art/Textures/b.DDS"}));
        // Naming a directory without a wildcard lists neither the directory nor its contents.
        EXPECT_TRUE(List(pack, L"Data").empty());
        // Blanks around each piece of a pattern are dropped, and the result carries the stored
        // spelling.
        EXPECT_EQ(List(pack, L" data / stats.dat "), std::vector<std::wstring>{L"Data/Stats.dat"});

        EXPECT_TRUE(pack.DirectoryExists(L"Data"));
        // One trailing slash is accepted for a directory. The empty piece in "Data//Stats.dat" and
        // the leading slash in "/Data" make the lookups below fail.
        EXPECT_TRUE(pack.DirectoryExists(L"Data/"));
        EXPECT_FALSE(pack.FileExists(L"Data"));
        EXPECT_THROW(pack.GetFile(L"Data"), File::FileNotFound);
        EXPECT_FALSE(pack.FileExists(L"Data//Stats.dat"));
        EXPECT_FALSE(pack.DirectoryExists(L"/Data"));
        EXPECT_FALSE(pack.FileExists(L"Data/Stats.dat/x"));
        try
        {
            pack.GetFile(L"Data/Missing.dat");
            FAIL() << "no error";
        }
        catch (const File::FileNotFound& error)
        {
            EXPECT_STREQ(error.what(), "Error opening file: Data/Missing.dat");
            EXPECT_EQ(error.ErrorCode(), 0u);
        }
        // The second argument asks for write access, which a pack opened with false refuses even
        // for a file that exists.
        EXPECT_THROW(pack.GetFile(L"Data/Stats.dat", true), File::TriedToWriteReadOnly);
    }

    TEST(PackFile, WildcardPieceMatchesPrefixAndSuffixSeparately)
    {
        Fixtures::TestPack fixture({{L"aba", "1"}, {L"ab", "2"}, {L"xaba", "3"}});
        File::PackFile pack(fixture.Path(), false);
        // The prefix "ab" and the suffix "ba" may share characters: "aba" matches although it has
        // three characters and the pattern spells out four. "ab" fails on the suffix and "xaba" on
        // the prefix.
        EXPECT_EQ(List(pack, L"ab*ba"), std::vector<std::wstring>{L"aba"});
        EXPECT_EQ(List(pack, L"AB*"), InHashOrder({L"aba", L"ab"}));
    }

    TEST(PackFile, NamesDifferingOnlyInNonAsciiCaseAreDifferentEntries)
    {
        EXPECT_EQ(File::Record::HashName(L"Data"), File::Record::HashName(L"DATA"));
        // The hash folds A to Z alone, so these two letters keep separate hashes and both files
        // can stand in one directory.
        EXPECT_NE(File::Record::HashName(L"\u00C9"), File::Record::HashName(L"\u00E9"));
        Fixtures::TestPack fixture({{L"\u00C9.txt", "upper"}, {L"\u00E9.txt", "lower"}});
        File::PackFile pack(fixture.Path(), false);
        EXPECT_EQ(Text(File::GetFileData(*pack.GetFile(L"\u00C9.TXT"))), "upper");
        EXPECT_EQ(Text(File::GetFileData(*pack.GetFile(L"\u00E9.txt"))), "lower");
    }

    TEST(PackFile, DigestsEqualAnIndependentRecomputation)
    {
        Fixtures::TestPack fixture({{L"Data/a.bin", "alpha"}, {L"Data/Sub/b.bin", ""}, {L"c.bin", "gamma"}});
        File::PackFile pack(fixture.Path(), false);
        ASSERT_TRUE(pack.HasHashes());

        // Walks the tree and recomputes every digest from the stored bytes.
        std::function<Utility::Sha256Digest(const File::ChunkRef&)> recompute = [&](const File::ChunkRef& record) {
            Utility::Sha256Digest digest{};
            if (File::ChunkHasTag("FILE", *record))
            {
                const auto data = File::GetFileData(*record);
                digest = Utility::ComputeSha256(data.data(), data.size());
            }
            else
            {
                // A directory's digest is the SHA-256 of its children's digests, 32 bytes each,
                // joined in entry order. Visiting the children in another order would give a
                // different result.
                File::DirectoryIterator it(pack.GetMappedFile(), record);
                std::vector<std::uint8_t> children;
                // OpenEntry returns an empty reference after the last entry, which ends the loop.
                for (File::ChunkRef child; (child = it.OpenEntry()); it.Next())
                {
                    const auto childDigest = recompute(child);
                    children.insert(children.end(), childDigest.begin(), childDigest.end());
                }
                digest = Utility::ComputeSha256(children.data(), children.size());
            }
            const auto stored = File::GetRecordDigest(*record);
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), digest.begin())) << Utility::ToNarrowString(File::GetRecordName(*record));
            return digest;
        };
        // The returned root digest is not needed, since each call compares its own record with the
        // stored digest.
        recompute(pack.GetDirectory(L""));
        const auto empty = Utility::ComputeSha256("", 0);
        const auto stored = File::GetRecordDigest(*pack.GetFile(L"Data/Sub/b.bin"));
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), empty.begin()));
    }
}
