#pragma once
// The content pack: a tree of directories and files stored as records in one file, read in place
// through a memory mapping and, when opened writable, changed record by record.
//
// Reading a file:
//     File::PackFile pack(L"Content.vrak", false);
//     File::ChunkRef record = pack.GetFile(L"Data/Stats.dat");      // FileNotFound when absent
//     std::span<const std::uint8_t> bytes = File::GetFileData(*record);
// Paths are relative, '/' or '\' between components, and ignore ASCII case; names are reported
// as stored. A ChunkRef keeps its bytes mapped and must be released before the pack is closed.
// Nothing here is thread-safe: one pack is used by one thread at a time.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "file/file_exceptions.h"
#include "file/mapped_file.h"

namespace File
{
    // The 4 bytes at record offset 4 equal the tag ("PDIR", "FILE", "FREE", "VRAK").
    bool ChunkHasTag(const char* tag, const ChunkHandle& record);
    // The stored name of a directory or file record; CorruptPackFile for any other record.
    std::wstring GetRecordName(const ChunkHandle& record);
    // The data of a file record (from 44 + 2n to the record's end).
    std::span<const std::uint8_t> GetFileData(const ChunkHandle& fileRecord);
    std::span<std::uint8_t> GetWritableFileData(const ChunkHandle& fileRecord);
    // Offset of a file record's data within the record.
    std::uint32_t GetFileDataOffset(const ChunkHandle& fileRecord);
    // The stored digest of a file (offset 12) or directory (offset 16) record; all zero when it
    // has not been computed.
    std::span<std::uint8_t, 32> GetRecordDigest(const ChunkHandle& record);

    // A cursor over one directory's entries, in stored order (ascending name hash).
    class DirectoryIterator
    {
    public:
        DirectoryIterator(ChunkedFile& file, ChunkRef directory);
        // The record of the entry at Index() (skipping absent entries), or null at the end.
        ChunkRef OpenEntry();
        void Next() { ++index_; }
        std::uint32_t Index() const { return index_; }
        std::uint32_t EntryCount() const;
        const ChunkRef& Directory() const { return directory_; }

    private:
        bool writable_ = false;
        ChunkedFile* file_;
        ChunkRef directory_;
        std::uint32_t index_ = 0;
    };

    // Files whose paths match a pattern of '/'-separated pieces, where a piece may hold one '*'
    // ("Art/*/*.dds"). Depth first, entries in stored order, paths in their stored case.
    class DirectoryListing
    {
    public:
        // The current match; empty when the enumeration is over.
        const std::wstring& Current() const { return current_; }
        bool Done() const { return current_.empty(); }
        // Moves to the next match; false when there is none.
        bool Next();

    private:
        friend class PackFile;
        struct PieceCursor
        {
            DirectoryIterator iterator;
            std::wstring piece;
            std::int32_t star;
        };
        struct Pending
        {
            std::uint32_t pieceIndex;
            PieceCursor cursor;
            std::wstring directoryPath;
        };

        explicit DirectoryListing(ChunkedFile& file) : file_(&file) {}
        bool MatchFrom(std::uint32_t piece, ChunkRef record, std::wstring path);
        ChunkRef AdvanceToMatch(PieceCursor& cursor);

        ChunkedFile* file_;
        std::wstring current_;
        std::vector<std::wstring> pieces_;
        std::vector<Pending> pending_;
        std::unordered_set<std::uint64_t> entered_;  // directories walked into, each once
    };

    enum class FileDigests
    {
        Compute,    // a file's zero digest is computed from its bytes
        LeaveZero,  // a file's zero digest stays zero
    };

    class PackFile
    {
    public:
        // Opens the pack; a missing or empty file becomes an empty pack first, also for a
        // read-only open. Errors: FileNotFound (code 32 when a writer holds it), InvalidPackFormat,
        // CorruptPackFile, RunReclamation (writable, broken free chain).
        PackFile(const std::wstring& path, bool writable);
        ~PackFile();
        PackFile(const PackFile&) = delete;
        PackFile& operator=(const PackFile&) = delete;

        bool IsWritable() const { return writable_; }
        const std::wstring& Path() const { return file_->Path(); }
        MappedFile& GetMappedFile() { return *file_; }

        // --- reading
        // The file record at the path; FileNotFound (code 0) when absent or a directory.
        ChunkRef GetFile(std::wstring_view path, bool writable = false);
        bool FileExists(std::wstring_view path);
        // The empty path names the root directory.
        bool DirectoryExists(std::wstring_view path);
        ChunkRef GetDirectory(std::wstring_view path);
        DirectoryIterator GetDirectoryIterator(std::wstring_view path);
        DirectoryListing FindFiles(std::wstring_view pattern);
        // The root directory's digest is computed, so every digest of the pack is current.
        bool HasHashes();
        // The record at the path (file or directory), or null.
        ChunkRef Walk(std::wstring_view path, bool writable);

        // --- writing (writable packs only; otherwise TriedToWriteReadOnly)
        // Changes are made in batches. A batch starts with the first change after a commit and
        // ends with Commit (UpdateHashes and closing the pack commit too); until then the pack's
        // readers here see the changes, and the file on disk still holds the tree of the last
        // commit: a record that tree uses is never written, only copied (the directories on the way
        // to a change, a file replaced, even with the same size), and what it alone used becomes
        // free once the batch is committed. So the process may be killed at any point and the pack
        // reads with either the old or the new content of every file, and the changes become
        // durable together, with two waits for the disk per batch rather than one per file.
        //
        // A file record at the path whose data area is exactly dataLength bytes, mapped writable,
        // digest zero. Missing directories are made. The caller writes the data, then the digest;
        // the data area holds whatever was there before until then. A committed record of that
        // size whose digest is zero (a download that did not finish) is reused in place: nobody
        // trusts its bytes, and a retry then needs no new space.
        ChunkRef CreateFile(std::wstring_view path, std::uint32_t dataLength);
        // Removes the file or directory with everything below it, and the directories above it
        // that it leaves empty (never the root directory).
        void Remove(std::wstring_view path);
        // Computes every zero digest, then commits. With FileDigests::LeaveZero a file's zero digest
        // stays zero (its bytes are not the file: a download that did not finish) and only the
        // directories' digests are computed, over it.
        void UpdateHashes(FileDigests files = FileDigests::Compute);
        // Ends the batch: waits until the new records are on disk, switches the pack's root to the
        // new tree with one write, waits for that too, then frees what only the old tree used.
        // A failure (CannotMapFile, OutOfDiskSpace) leaves the batch open and the old tree on disk.
        void Commit();
        // Drops the open batch: the pack shows the tree of the last commit again, and the records
        // the batch allocated become free. Closing the pack drops an open batch too: a batch that
        // failed half-way is never committed.
        void DiscardChanges();
        // True while changes wait for a commit.
        bool HasUncommittedChanges() const;

        // Building blocks of the above, public for the tools and tests. A record allocated in a
        // batch may be changed in place until the batch is committed; freeing a record of the
        // committed tree waits for the commit.
        ChunkRef AllocateChunk(std::uint32_t length);
        void FreeChunk(const ChunkRef& record);
        void FreeTree(const ChunkRef& record);
        // The root directory the pack shows: the one of the open batch, else the committed one.
        std::uint64_t RootDirectoryOffset() const;
        // The root directory on disk, as of the last commit.
        std::uint64_t CommittedRootDirectoryOffset() const;
        std::uint64_t FirstFreeOffset() const;
        // The free chain as the writer holds it: {offset, length} in chain order.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> FreeRecords() const;

    private:
        void CreateEmptyPack();
        void RebuildFreeMap();
        void CheckRoot();
        ChunkRef MapRootDirectory(bool writable);
        void SetEntryOffset(const ChunkRef& directory, std::wstring_view childName, std::uint64_t offset);
        void ComputeDirectoryHash(ChunkRef directory, const ChunkRef& parent, std::uint32_t entry, FileDigests files,
                                  std::vector<std::uint64_t>& open, std::unordered_set<std::uint64_t>& reached);
        ChunkRef CreateFileRecord(std::wstring_view path, std::uint32_t dataLength);
        void CheckFreeRecordsAreUnused(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& chain);
        using FreeList = std::list<std::uint64_t>;
        void Relink(FreeList::iterator element, std::uint64_t next);
        ChunkRef TakeSpace(std::uint32_t length);
        void ReleaseSpace(const ChunkRef& record);
        bool IsFresh(const ChunkHandle& record) const { return fresh_.count(record.Offset()) != 0; }
        // The record, or a copy of it that this batch may change, linked in its place (at entry
        // `entry` of `parent`, which must be changeable, or as the root when parent is null);
        // digest zeroed.
        ChunkRef MakeChangeable(const ChunkRef& record, const ChunkRef& parent, std::uint32_t entry);
        void SetEntryAt(const ChunkRef& directory, std::uint32_t entry, std::uint64_t offset);
        // The directory at the first `count` components, changeable, with every one on the way.
        ChunkRef ChangeableDirectory(const std::vector<std::wstring_view>& components, std::size_t count);

        std::unique_ptr<MappedFile> file_;
        ChunkRef root_;
        bool writable_;
        FreeList freeList_;
        std::multimap<std::uint32_t, FreeList::iterator> freeMap_;
        // The open batch: its root directory, the records it allocated (changeable in place), and
        // the records of the committed tree it no longer uses, in the order it left them.
        std::uint64_t workingRoot_ = 0;
        std::unordered_set<std::uint64_t> fresh_;
        std::vector<std::uint64_t> retired_;
        std::unordered_set<std::uint64_t> retiredSet_;
    };

    // The open content pack; null when none is open. Set by start-up and the patcher.
    extern PackFile* CurrentPack;
}
