/*
 * Drives a writable pack through its batches and checks where records land, when their space comes
 * free and what survives a dropped batch. Changes build a new tree beside the committed one;
 * Commit or UpdateHashes makes it the committed tree, while DiscardChanges or closing the pack
 * throws it away. Records the batch itself made can be reused at once, but committed ones stay
 * untouched until the commit. Several tests end by closing the pack and checking the file on disk,
 * so the order of those two steps matters.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/pack_file.h"
#include "file/pack_records.h"
#include "pack/pack_builder.h"
#include "pack_test_support.h"

namespace
{
    using Free = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

    // The order of the members matters: the path is built from the folder, and the pack is
    // destroyed first, so its file is closed before the folder goes.
    class PackWriter : public ::testing::Test
    {
    protected:
        void SetUp() override { pack = std::make_unique<File::PackFile>(path, true); }
        void Reopen()
        {
            // The old pack has to be closed before the new one opens the same file. A plain
            // assignment would open the second while the first still held it.
            pack.reset();
            pack = std::make_unique<File::PackFile>(path, true);
        }
        void Write(std::wstring_view file, std::string_view bytes)
        {
            Fixtures::WriteFile(*pack, file, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        }
        // Works for directories as well as files; the path has to exist.
        std::uint64_t OffsetOf(std::wstring_view file) { return pack->Walk(file, false)->Offset(); }

        Fixtures::TemporaryFolder folder;
        std::wstring path = folder.File(L"Content.vrak");
        std::unique_ptr<File::PackFile> pack;
    };

    // The offsets add up from the front: a 28-byte header and the empty root directory of 50 bytes
    // end at 78. The file record takes 156 bytes, 56 more than its data, and ends at 234. The new
    // root of 62 bytes, 12 more for its one entry, ends at 296. The rest of the file, 16,777,244 -
    // 296 = 16,776,948 bytes, is one free record.
    TEST_F(PackWriter, FirstFileInANewPackLandsWhereTheLayoutSays)
    {
        const File::ChunkRef file = pack->CreateFile(L"a.txt", 100);
        EXPECT_EQ(file->Offset(), 78u);
        EXPECT_EQ(file->Length(), 156u);
        EXPECT_EQ(File::GetWritableFileData(*file).size(), 100u);
        EXPECT_EQ(pack->RootDirectoryOffset(), 234u);
        EXPECT_EQ(pack->GetDirectory(L"")->Length(), 62u);
        // The old root directory is the committed tree's until the batch is committed.
        EXPECT_EQ(pack->CommittedRootDirectoryOffset(), 28u);
        EXPECT_EQ(pack->FreeRecords(), (Free{{296, 16776948}}));
        pack->Commit();
        EXPECT_EQ(pack->CommittedRootDirectoryOffset(), 234u);
        EXPECT_EQ(pack->FreeRecords(), (Free{{28, 50}, {296, 16776948}}));
        EXPECT_EQ(pack->FirstFreeOffset(), 28u);
        EXPECT_EQ(pack->GetMappedFile().GetSize(), 16777244u);
        EXPECT_FALSE(pack->HasHashes());
        // The old root is no longer reachable by a path, so it is mapped by its offset. Its link
        // at +8 leads to the big remainder, which was the head of the chain before the commit.
        const File::ChunkRef old = File::MapRecord(pack->GetMappedFile(), 28, false);
        EXPECT_TRUE(File::ChunkHasTag("FREE", *old));
        EXPECT_EQ(Utility::ReadLE64(old->Data() + 8), 296u);
    }

    TEST_F(PackWriter, AllocationPrefersExactFitThenSplitsThenGrows)
    {
        // Free records of 100 (freed first) and 300 (freed later), besides the big remainder.
        const File::ChunkRef a = pack->AllocateChunk(100);
        const File::ChunkRef b = pack->AllocateChunk(300);
        const std::uint64_t aOffset = a->Offset(), bOffset = b->Offset();
        // Both records belong to the open batch, so they go on the chain right away instead of
        // waiting for a commit.
        pack->FreeChunk(a);
        pack->FreeChunk(b);

        EXPECT_EQ(pack->AllocateChunk(100)->Offset(), aOffset);       // exact, though 300 was freed later
        const File::ChunkRef split = pack->AllocateChunk(254);         // 300 = 254 + 46: splits
        EXPECT_EQ(split->Offset(), bOffset);
        EXPECT_EQ(split->Length(), 254u);
        EXPECT_EQ(pack->FreeRecords().front(), (std::pair<std::uint64_t, std::uint32_t>{bOffset + 254, 46}));
        EXPECT_EQ(pack->AllocateChunk(46)->Offset(), bOffset + 254);  // the remainder fits exactly
    }

    TEST_F(PackWriter, RequestsTheFreeRecordsCannotHoldGrowTheFile)
    {
        // The new pack has 16,777,244 - 78 = 16,777,166 free bytes behind its header and root
        // directory.
        const std::uint64_t start = pack->GetMappedFile().GetSize();
        // 16,777,166 free bytes are too few for 16,777,169 + 46: one step of 16 MiB.
        const File::ChunkRef stepped = pack->AllocateChunk(16777169);
        EXPECT_EQ(stepped->Offset(), start);
        EXPECT_EQ(pack->GetMappedFile().GetSize(), start + 16777216);
        EXPECT_EQ(pack->FreeRecords().front(), (std::pair<std::uint64_t, std::uint32_t>{start + 16777169, 47}));
        // From 16,777,170 on, the file grows by exactly the request.
        const std::uint64_t before = pack->GetMappedFile().GetSize();
        // 16,777,169 + 46 is one byte short of a 16 MiB step, so the step was taken and left 47
        // bytes over. 16,777,170 + 46 fills the step, and from there the file grows by the request
        // alone, with no remainder.
        const File::ChunkRef exact = pack->AllocateChunk(16777170);
        EXPECT_EQ(exact->Offset(), before);
        EXPECT_EQ(pack->GetMappedFile().GetSize(), before + 16777170);
        // Free records of L + 1 to L + 45 bytes are never used for L.
        const std::uint64_t grownTo = pack->GetMappedFile().GetSize();
        // The big free record would be left with 45 bytes, one too few for a remainder of its own,
        // so the file grows instead.
        EXPECT_EQ(pack->AllocateChunk(16777166 - 45)->Offset(), grownTo);
        const Free chain = pack->FreeRecords();
        // The record is searched for in the whole chain because the growth puts a remainder of its
        // own there: 16,777,216 - 16,777,121 = 95 bytes.
        EXPECT_NE(std::find(chain.begin(), chain.end(), std::pair<std::uint64_t, std::uint32_t>{78, 16777166}), chain.end());
    }

    TEST_F(PackWriter, ReplacingInPlaceOnlyWithinABatch)
    {
        Write(L"Data/x.bin", "12345");
        const std::uint64_t first = OffsetOf(L"Data/x.bin");
        // The path differs in case alone and must still find the same file.
        Write(L"data/X.BIN", "abcde");
        EXPECT_EQ(OffsetOf(L"Data/x.bin"), first) << "a record of the open batch, the same size";
        // The digest pass also commits, which turns the record at first from one of the batch into
        // a committed one.
        pack->UpdateHashes();

        // A committed record is never written, even for the same size: a kill would leave a mix.
        Write(L"Data/x.bin", "ABCDE");
        const std::uint64_t second = OffsetOf(L"Data/x.bin");
        EXPECT_NE(second, first);
        EXPECT_FALSE(pack->HasHashes());
        // No path leads to the old record now, so it is read by its offset. Its bytes must be
        // those of the last commit.
        EXPECT_EQ(PackTest::Text(File::GetFileData(*File::MapRecord(pack->GetMappedFile(), first, false))), "abcde");
        const Free before = pack->FreeRecords();
        EXPECT_TRUE(std::none_of(before.begin(), before.end(), [&](const auto& free) { return free.first == first; }))
            << "not free before the commit";
        // A record of the batch is freed at once; the committed one at the commit.
        Write(L"Data/x.bin", "longer text");
        EXPECT_EQ(pack->FirstFreeOffset(), second);
        pack->Commit();
        EXPECT_EQ(pack->FirstFreeOffset(), first);
        EXPECT_EQ(PackTest::Text(File::GetFileData(*pack->GetFile(L"Data/x.bin"))), "longer text");
        // The stored name keeps the case it was first created with.
        EXPECT_EQ(File::GetRecordName(*pack->GetFile(L"Data/x.bin")), L"x.bin");
        // The check reads the file from disk by its path, so the pack is closed first.
        pack.reset();
        PackTest::ExpectConsistentLayout(path);
    }

    TEST_F(PackWriter, ACommittedRecordWithoutADigestIsRewrittenInPlace)
    {
        Write(L"Data/keep.bin", "keep");
        // Committed before its digest was written: a download that did not finish.
        File::ChunkRef partial = pack->CreateFile(L"Data/x.bin", 5);
        std::memcpy(File::GetWritableFileData(*partial).data(), "12", 2);
        const std::uint64_t first = partial->Offset();
        partial.Reset();
        pack->UpdateHashes(File::FileDigests::LeaveZero);
        // One file without a digest does not keep the pack from counting as hashed when the pass
        // was told to leave it so.
        EXPECT_TRUE(pack->HasHashes());
        EXPECT_EQ(PackTest::Text(File::GetFileData(*pack->GetFile(L"Data/x.bin"))), std::string("12\0\0\0", 5))
            << "a zero digest is left zero, not computed from bytes that are not the file";

        const std::uint64_t fileSize = pack->GetMappedFile().GetSize();
        const std::uint64_t keep = OffsetOf(L"Data/keep.bin");
        EXPECT_EQ(pack->CreateFile(L"Data/x.bin", 5)->Offset(), first) << "the same size: the same record";
        EXPECT_FALSE(pack->HasHashes()) << "the directories above it are the batch's copies, digests zero";
        // With the default argument the pass fills in the digest of x.bin as well, so from here on
        // both files are protected from being written in place.
        pack->UpdateHashes();
        EXPECT_NE(pack->CreateFile(L"Data/keep.bin", 4)->Offset(), keep) << "a record with a digest is copied";
        EXPECT_NE(pack->CreateFile(L"Data/x.bin", 6)->Offset(), first) << "another size: a new record";
        // The new records all came out of free space, without growing the file.
        EXPECT_EQ(pack->GetMappedFile().GetSize(), fileSize);
    }

    TEST_F(PackWriter, ADroppedBatchLeavesTheCommittedTreeAndFreesWhatItTook)
    {
        Write(L"Data/keep.bin", "keep");
        pack->UpdateHashes();
        const std::uint64_t root = pack->CommittedRootDirectoryOffset();
        // The total is compared rather than the chain itself, since a dropped batch may leave the
        // same space cut into different records.
        const auto freeBytes = [&] {
            std::uint64_t total = 0;
            for (const auto& [offset, length] : pack->FreeRecords())
                total += length;
            return total;
        };
        const std::uint64_t freeBefore = freeBytes();
        for (int i = 0; i < 20; ++i)
            Write(L"New/f" + std::to_wstring(i) + L".bin", std::string(1000, 'n'));
        // The batch mixes new files, a replaced file and a removed directory, so that the discard
        // has each kind of change to undo.
        Write(L"Data/keep.bin", "KEEP");
        pack->Remove(L"Data");
        pack->DiscardChanges();
        EXPECT_FALSE(pack->HasUncommittedChanges());
        EXPECT_EQ(pack->RootDirectoryOffset(), root);
        EXPECT_FALSE(pack->DirectoryExists(L"New"));
        EXPECT_EQ(PackTest::Text(File::GetFileData(*pack->GetFile(L"Data/keep.bin"))), "keep");
        EXPECT_EQ(freeBytes(), freeBefore);

        // Closing the pack drops an open batch the same way: it is never committed half made.
        Write(L"New/late.bin", "late");
        Reopen();
        EXPECT_FALSE(pack->FileExists(L"New/late.bin"));
        // The batch that cleared the hashes is gone, and the tree committed with digests is
        // current again.
        EXPECT_TRUE(pack->HasHashes());
        pack.reset();
        PackTest::ExpectConsistentLayout(path);
    }

    TEST_F(PackWriter, RemovingAFileTakesTheDirectoriesItLeavesEmpty)
    {
        Write(L"Art/a/b/c.dds", "c");
        Write(L"Art/other.dds", "o");
        pack->UpdateHashes();
        // The offsets are taken before the removal, because afterwards no path leads to these
        // records.
        const std::uint64_t file = OffsetOf(L"Art/a/b/c.dds"), b = OffsetOf(L"Art/a/b"), a = OffsetOf(L"Art/a"),
                            art = OffsetOf(L"Art");
        pack->Remove(L"art/A/b/C.dds");
        EXPECT_FALSE(pack->DirectoryExists(L"Art/a"));
        EXPECT_TRUE(pack->FileExists(L"Art/other.dds"));
        // Art still holds other.dds, so it stays, but as a rewritten copy: the committed record
        // cannot be changed in place.
        EXPECT_NE(OffsetOf(L"Art"), art);
        EXPECT_FALSE(pack->HasHashes());
        pack->Commit();
        const Free chain = pack->FreeRecords();
        // An ASSERT, because the lines below index the first four entries. They also pin the order
        // in which the commit leaves the chain.
        ASSERT_GE(chain.size(), 4u);
        EXPECT_EQ(chain[0].first, art);
        EXPECT_EQ(chain[1].first, a);
        EXPECT_EQ(chain[2].first, b);
        EXPECT_EQ(chain[3].first, file);

        // A directory of two files is rewritten with one; the last file takes it along.
        Write(L"Two/x", "x");
        Write(L"Two/y", "y");
        pack->Remove(L"Two/x");
        EXPECT_EQ(File::Record::EntryCount(pack->GetDirectory(L"Two")->Data()), 1u);
        pack->Remove(L"Two/y");
        EXPECT_FALSE(pack->DirectoryExists(L"Two"));
        pack->Remove(L"Art");
        // The root directory is the exception to the rule: it stays when its last entry goes, with
        // a count of zero.
        EXPECT_EQ(File::Record::EntryCount(pack->GetDirectory(L"")->Data()), 0u);
        EXPECT_THROW(pack->Remove(L"Art"), File::FileNotFound);
        pack.reset();
        PackTest::ExpectConsistentLayout(path);
    }

    TEST_F(PackWriter, DigestPassMakesHashesCurrentAndChangesInvalidateThem)
    {
        Write(L"a/b.txt", "b");
        EXPECT_FALSE(pack->HasHashes());
        pack->UpdateHashes();
        EXPECT_TRUE(pack->HasHashes());
        const auto before = File::GetRecordDigest(*pack->GetDirectory(L"a"));
        // Copied out of the record, since the directory is rewritten below and its old record may
        // be reused.
        const std::vector<std::uint8_t> oldDigest(before.begin(), before.end());
        Write(L"a/c.txt", "c");
        EXPECT_FALSE(pack->HasHashes());
        pack->UpdateHashes();
        const auto after = File::GetRecordDigest(*pack->GetDirectory(L"a"));
        EXPECT_FALSE(std::equal(after.begin(), after.end(), oldDigest.begin()));
        pack->Remove(L"a/c.txt");
        EXPECT_FALSE(pack->HasHashes());
        pack->UpdateHashes();
        const auto back = File::GetRecordDigest(*pack->GetDirectory(L"a"));
        // The directory was rewritten twice on the way, yet the digest is the first one again: it
        // follows from the contents, not from the record's history.
        EXPECT_TRUE(std::equal(back.begin(), back.end(), oldDigest.begin()));
    }

    TEST_F(PackWriter, RefusesWritesThatWouldLoseData)
    {
        Write(L"Dir/file.txt", "keep");
        EXPECT_THROW(pack->CreateFile(L"Dir", 4), File::FileNotFound);       // a file over a directory
        EXPECT_THROW(pack->CreateFile(L"Dir/file.txt/x", 1), File::FileNotFound);
        // 15 below the largest 32-bit number. The record length is a 32-bit field and covers the
        // name and other fields too, so the sum does not fit.
        EXPECT_THROW(pack->CreateFile(L"Dir/big", 0xFFFFFFF0u), std::length_error);
        try
        {
            pack->CreateFile(L"", 1);
            FAIL() << "no error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Path to CreateFile is empty");
        }
        EXPECT_EQ(PackTest::Text(File::GetFileData(*pack->GetFile(L"Dir/file.txt"))), "keep");
        pack.reset();
        PackTest::ExpectConsistentLayout(path);

        // The batch was not committed, so closing dropped Dir/file.txt. Remove must therefore
        // refuse for being read-only before it looks the path up, or it would report a missing
        // file.
        File::PackFile reader(path, false);
        EXPECT_THROW(reader.CreateFile(L"x", 1), File::TriedToWriteReadOnly);
        EXPECT_THROW(reader.Remove(L"Dir/file.txt"), File::TriedToWriteReadOnly);
        EXPECT_THROW(reader.UpdateHashes(), File::TriedToWriteReadOnly);
    }

    TEST_F(PackWriter, WritableOpenChecksTheFreeChain)
    {
        Write(L"f", "data");
        const std::uint64_t file = OffsetOf(L"f");
        // Committed so that the file is in the tree on disk; the reader at the end has to find it.
        pack->Commit();
        pack.reset();
        std::vector<std::uint8_t> bytes = PackTest::ReadDiskFile(path);
        Utility::WriteLE64(bytes.data() + 20, file);  // first free record is tagged FILE
        PackTest::WriteDiskFile(path, bytes);
        try
        {
            File::PackFile broken(path, true);
            FAIL() << "no error";
        }
        catch (const File::RunReclamation& error)
        {
            EXPECT_EQ(error.Offset(), 0u);
            // rfind from position 0 tests for a prefix, so the message may carry more after the
            // fixed text.
            EXPECT_EQ(std::string(error.what()).rfind(File::RunReclamation::Text, 0), 0u);
        }
        File::PackFile reader(path, false);  // reading does not look at the chain
        EXPECT_TRUE(reader.FileExists(L"f"));
    }
}
