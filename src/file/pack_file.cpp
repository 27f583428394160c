/*
 * Opens a pack through a MappedFile and reads the tree of directory and file records inside it.
 * Opening checks the root record first, then takes the root directory offset from it; lookups
 * start at that offset and go down one directory per path component by hashed name. A pattern
 * search goes down the same way, but leaves a cursor behind at each wildcard piece so that it can
 * resume there for the next match. Records are handed out as counted chunk references into the
 * mapping, so names, data and digests are read in place and the references must not outlive the
 * pack.
 */
#include "file/pack_file.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <unordered_set>

#include "utility/byte_order.h"
#include "utility/string_conversion.h"
#include "file/pack_records.h"
#include "file/sha256.h"

namespace File
{
    PackFile* CurrentPack = nullptr;

    namespace
    {
        // Offset of the child with this name, or 0 when absent.
        std::uint64_t FindChild(const ChunkHandle& directory, std::wstring_view name)
        {
            // The entry is found by the hash of the name alone; the strings are not compared here.
            // Offset 0 holds the root record, so it can never be a child and is free to mean
            // absent.
            const auto index = Record::FindEntry(directory.Data(), Record::HashName(name));
            return index ? Record::EntryOffset(directory.Data(), *index) : 0;
        }

        // A directory entry may point at a record of another kind (a free record, an unknown tag);
        // such a record has no name and takes no part in a walk.
        bool IsNamedRecord(const ChunkHandle& record)
        {
            return Record::IsDirectory(record.Data()) || Record::IsFile(record.Data());
        }

        // The `what` text names the attempted operation in the exception. The tag is tested first
        // because the name and digest fields exist only in file and directory records.
        void RequireNamedRecord(const ChunkHandle& record, const char* what)
        {
            if (!IsNamedRecord(record))
                throw CorruptPackFile(record.Offset(), std::string(what) + " of a record that is neither a file nor a directory");
            Record::Check(record);
        }

        // The root has the empty path, so its children get no leading slash: "" and "a" give "a",
        // then "a" and "b" give "a/b".
        std::wstring JoinPath(const std::wstring& path, const ChunkHandle& child)
        {
            return path.empty() ? GetRecordName(child) : path + L"/" + GetRecordName(child);
        }

        // Folds only A to Z, whatever the locale: 'A' (65) becomes 'a' (97), while an accented
        // letter must match exactly.
        wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; }

        // `star` is the index of the first '*' in the piece and must lie inside it. For "a*.txt"
        // it is 1, giving the prefix "a" and the suffix ".txt"; a second '*' stays in the suffix
        // as an ordinary character.
        bool MatchesPiece(std::wstring_view name, std::wstring_view piece, std::size_t star)
        {
            const std::wstring_view prefix = piece.substr(0, star);
            const std::wstring_view suffix = piece.substr(star + 1);
            // Without these length tests the comparisons below would run past the name or start
            // before it.
            if (name.size() < prefix.size() || name.size() < suffix.size())
                return false;
            const auto same = [](wchar_t a, wchar_t b) { return LowerAscii(a) == LowerAscii(b); };
            return std::equal(prefix.begin(), prefix.end(), name.begin(), same) &&
                   std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()), same);
        }

        // Returns a view into the caller's text, so the result lives no longer than that text.
        // Text of nothing but blanks gives an empty view.
        std::wstring_view Trim(std::wstring_view text)
        {
            while (!text.empty() && std::iswspace(static_cast<wint_t>(text.front())))
                text.remove_prefix(1);
            while (!text.empty() && std::iswspace(static_cast<wint_t>(text.back())))
                text.remove_suffix(1);
            return text;
        }

    }

    // ---------------------------------------------------------------- record helpers

    bool ChunkHasTag(const char* tag, const ChunkHandle& record) { return Record::HasTag(record.Data(), tag); }

    std::wstring GetRecordName(const ChunkHandle& record)
    {
        RequireNamedRecord(record, "name");
        return Utility::FromUtf16(Record::StoredUnits(record.Data()));
    }

    std::uint32_t GetFileDataOffset(const ChunkHandle& fileRecord)
    {
        if (!Record::IsFile(fileRecord.Data()))
            throw CorruptPackFile(fileRecord.Offset(), "file data of a record that is not a file");
        Record::Check(fileRecord);
        return Record::FileDataOffset(fileRecord.Data());
    }

    // The span points into the mapping: keep the chunk referenced while using it, and fetch it
    // again after the file has grown. A record of 100 bytes whose data start at 60 gives 40 bytes.
    std::span<const std::uint8_t> GetFileData(const ChunkHandle& fileRecord)
    {
        const std::uint32_t start = GetFileDataOffset(fileRecord);
        return {fileRecord.Data() + start, fileRecord.Length() - start};
    }

    std::span<std::uint8_t> GetWritableFileData(const ChunkHandle& fileRecord)
    {
        // Data() gives a mutable pointer even for a read-only chunk, so the handle's own flag has
        // to be tested before a writable span is made from it.
        if (!fileRecord.IsWritable())
            throw TriedToWriteReadOnly();
        const std::uint32_t start = GetFileDataOffset(fileRecord);
        return {fileRecord.Data() + start, fileRecord.Length() - start};
    }

    // The span covers the digest field in the record itself, not a copy; the tag decides which of
    // the two layouts gives its position.
    std::span<std::uint8_t, 32> GetRecordDigest(const ChunkHandle& record)
    {
        RequireNamedRecord(record, "digest");
        const std::uint32_t at = Record::IsDirectory(record.Data()) ? Record::DirectoryDigest : Record::FileDigest;
        return std::span<std::uint8_t, 32>(record.Data() + at, 32);
    }

    // ---------------------------------------------------------------- directory iteration

    DirectoryIterator::DirectoryIterator(ChunkedFile& file, ChunkRef directory)
        : file_(&file), directory_(std::move(directory))
    {
        if (!Record::IsDirectory(directory_->Data()))
            throw CorruptPackFile(directory_->Offset(), "iteration over a record that is not a directory");
        Record::Check(*directory_);
    }

    std::uint32_t DirectoryIterator::EntryCount() const { return Record::EntryCount(directory_->Data()); }

    // Skips entries whose offset is 0 and stays on the one it opens, so a second call without
    // Next() opens the same entry. With offsets 0, 500, 0, 900 the first call stops at index 1;
    // from index 2 the following call moves on to 3. An empty reference means the end.
    ChunkRef DirectoryIterator::OpenEntry()
    {
        const std::uint32_t count = EntryCount();
        while (index_ < count && Record::EntryOffset(directory_->Data(), index_) == 0)
            ++index_;
        if (index_ >= count)
            return {};
        return Record::MapChecked(*file_, Record::EntryOffset(directory_->Data(), index_), writable_);
    }

    // Tests the cursor's current entry before stepping, which a fresh cursor needs. To go past a
    // match already returned, the caller must call Next() on the iterator first, as
    // DirectoryListing::Next does.
    ChunkRef DirectoryListing::AdvanceToMatch(PieceCursor& cursor)
    {
        for (;; cursor.iterator.Next())
        {
            ChunkRef entry = cursor.iterator.OpenEntry();
            if (!entry)
                return {};
            if (IsNamedRecord(*entry) && MatchesPiece(GetRecordName(*entry), cursor.piece, static_cast<std::size_t>(cursor.star)))
                return entry;
        }
    }

    // Follows one branch from `record`, whose path is `path`, matching pieces from index `piece`
    // on. False means only that this branch gave no file: the cursors it pushed on the way stay in
    // pending_ for Next() to resume.
    bool DirectoryListing::MatchFrom(std::uint32_t piece, ChunkRef record, std::wstring path)
    {
        for (; piece < pieces_.size(); ++piece)
        {
            if (!Record::IsDirectory(record->Data()))
                return false;
            // In a tree every directory is entered once; a second time means two entries share
            // it, and a walk that went on would repeat the subtree for every way down to it.
            if (!entered_.insert(record->Offset()).second)
                throw CorruptPackFile(record->Offset(), "directory reached twice in the directory tree");
            const std::wstring& text = pieces_[piece];
            const auto star = text.find(L'*');
            if (star == std::wstring::npos)
            {
                // A piece without a star names at most one child, so it is looked up directly and
                // leaves no cursor behind.
                const std::uint64_t offset = FindChild(*record, text);
                if (offset == 0)
                    return false;
                record = Record::MapChecked(*file_, offset, false);
                if (!IsNamedRecord(*record))
                    return false;
            }
            else
            {
                PieceCursor cursor{DirectoryIterator(*file_, record), text, static_cast<std::int32_t>(star)};
                ChunkRef entry = AdvanceToMatch(cursor);
                if (!entry)
                    return false;
                // The saved path is that of the directory being listed, taken before the entry's
                // name is joined below, because Next() joins the name of each later entry to it.
                // The saved index is piece + 1 since the entry itself already satisfies the star
                // piece.
                pending_.push_back({piece + 1, std::move(cursor), path});
                record = std::move(entry);
            }
            path = JoinPath(path, *record);
        }
        // A pattern lists files only. One with no pieces arrives here with the root directory and
        // so matches nothing.
        if (!Record::IsFile(record->Data()))
            return false;
        current_ = std::move(path);
        return true;
    }

    bool DirectoryListing::Next()
    {
        for (;;)
        {
            if (pending_.empty())
            {
                // An empty current path marks the end of the listing.
                current_.clear();
                return false;
            }
            Pending& top = pending_.back();
            top.cursor.iterator.Next();
            ChunkRef entry = AdvanceToMatch(top.cursor);
            if (!entry)
            {
                pending_.pop_back();
                continue;
            }
            // Copied out because MatchFrom may push onto pending_, after which `top` may no longer
            // be valid. The path is likewise built before `entry` is moved from.
            const std::uint32_t piece = top.pieceIndex;
            std::wstring path = JoinPath(top.directoryPath, *entry);
            if (MatchFrom(piece, std::move(entry), std::move(path)))
                return true;
        }
    }

    // ---------------------------------------------------------------- opening

    PackFile::PackFile(const std::wstring& path, bool writable) : writable_(writable)
    {
        try
        {
            file_ = std::make_unique<MappedFile>(path, writable);
        }
        catch (const FileNotFound& error)
        {
            // Only a read-only open retries: a writable open creates a missing file itself, and
            // anything else in the way (a dangling link, a missing folder) is not a missing file.
            if (writable || error.ErrorCode() != ErrorFileNotFound)
                throw;
            // The temporary creates the pack and is destroyed at the end of this statement, which
            // gives up its exclusive lock. Were it still alive, the shared open on the next line
            // would fail.
            PackFile{path, true};
            file_ = std::make_unique<MappedFile>(path, writable);
        }

        if (file_->GetSize() == 0)
        {
            if (writable)
                CreateEmptyPack();
            else
            {
                // The shared lock held through file_ must go first, or the writable open below
                // would be refused.
                file_.reset();
                PackFile{path, true};
                file_ = std::make_unique<MappedFile>(path, false);
            }
        }

        // Must come before the root record's fields are used: it establishes that the record has
        // the expected tag, length and version.
        CheckRoot();
        root_ = MapRecord(*file_, 0, writable);
        // The working root starts out as the committed one; lookups go through the working root.
        workingRoot_ = CommittedRootDirectoryOffset();
        if (writable)
            RebuildFreeMap();
    }

    PackFile::~PackFile()
    {
        if (writable_ && file_ && root_)
        {
            try
            {
                // An open batch was not finished (a caller that meant to keep it committed it):
                // it is dropped, and the free chain's changes reach the disk.
                if (HasUncommittedChanges())
                    DiscardChanges();
                file_->FlushAll();
            }
            catch (const std::runtime_error&)
            {
                // A destructor cannot report it: the pack keeps the tree of the last commit.
            }
        }
        // Releasing the last reference calls back into the file, so this must happen while file_
        // is alive. It stands outside the condition because a read-only file also needs its chunks
        // released before it is destroyed.
        root_.Reset();
    }

    void PackFile::CheckRoot()
    {
        // A file that does not begin with the root tag is not a pack, whatever its first length
        // says: start-up tells the user so instead of treating it as a damaged pack.
        const std::uint64_t size = file_->GetSize();
        if (size < 8)
            throw InvalidPackFormat(0);
        // Maps by file size rather than by record, since mapping a record would rely on the length
        // field that is still to be checked.
        const ChunkRef whole(file_->MapEntireFile());
        const std::uint8_t* p = whole->Data();
        if (!Record::HasTag(p, "VRAK"))
            throw InvalidPackFormat(0);
        const std::uint32_t length = Utility::ReadLE32(p);
        // A root cut short is reported as damage, a wrong length as a foreign format: a tagged
        // file of 100 bytes claiming 4096 raises CorruptPackFile, while one claiming 100, if that
        // is not RootLength, raises InvalidPackFormat.
        if (length > size)
            throw CorruptPackFile(0, "record of " + std::to_string(length) + " bytes past the end of the file");
        if (length != Record::RootLength || !Record::HasTag(p, "VRAK"))
            throw InvalidPackFormat(0);
        const std::uint32_t version = Utility::ReadLE32(p + 8);
        if (version != Record::PackVersion)
            throw InvalidPackFormat(version);
    }

    std::uint64_t PackFile::RootDirectoryOffset() const { return workingRoot_; }

    std::uint64_t PackFile::CommittedRootDirectoryOffset() const
    {
        // Read through the handle on each call, because growing the file may move the view.
        return Utility::ReadLE64(root_->Data() + Record::RootDirectoryField);
    }

    std::uint64_t PackFile::FirstFreeOffset() const { return Utility::ReadLE64(root_->Data() + Record::FirstFreeField); }

    ChunkRef PackFile::MapRootDirectory(bool writable)
    {
        ChunkRef directory = Record::MapChecked(*file_, RootDirectoryOffset(), writable);
        if (!Record::IsDirectory(directory->Data()))
            throw CorruptPackFile(directory->Offset(), "root directory record not tagged PDIR");
        return directory;
    }

    // ---------------------------------------------------------------- reading

    ChunkRef PackFile::Walk(std::wstring_view path, bool writable)
    {
        // Refused before anything is mapped; `writable` then applies to each directory on the way
        // as well as to the final record.
        if (writable && !writable_)
            throw TriedToWriteReadOnly();
        ChunkRef current = Record::MapChecked(*file_, RootDirectoryOffset(), writable);
        for (std::wstring_view component : Record::SplitPath(path))
        {
            // A file in the middle of the path is treated like a missing name: the result is empty
            // and nothing is raised.
            if (!Record::IsDirectory(current->Data()))
                return {};
            const std::uint64_t offset = FindChild(*current, component);
            if (offset == 0)
                return {};
            // The assignment drops the reference to the parent, so the walk keeps only the record
            // it has reached.
            current = Record::MapChecked(*file_, offset, writable);
        }
        return current;
    }

    ChunkRef PackFile::GetFile(std::wstring_view path, bool writable)
    {
        ChunkRef record = Walk(path, writable);
        // A missing path and a path that leads to a directory are reported alike, with code 0.
        if (!record || !Record::IsFile(record->Data()))
            throw FileNotFound(path, 0);
        return record;
    }

    bool PackFile::FileExists(std::wstring_view path)
    {
        const ChunkRef record = Walk(path, false);
        return record && Record::IsFile(record->Data());
    }

    bool PackFile::DirectoryExists(std::wstring_view path)
    {
        const ChunkRef record = Walk(path, false);
        return record && Record::IsDirectory(record->Data());
    }

    ChunkRef PackFile::GetDirectory(std::wstring_view path)
    {
        ChunkRef record = Walk(path, false);
        if (!record || !Record::IsDirectory(record->Data()))
            throw FileNotFound(path, 0);
        return record;
    }

    // The iterator keeps the directory referenced but only points to the file, so it must be gone
    // before the pack is.
    DirectoryIterator PackFile::GetDirectoryIterator(std::wstring_view path)
    {
        return DirectoryIterator(*file_, GetDirectory(path));
    }

    DirectoryListing PackFile::FindFiles(std::wstring_view pattern)
    {
        DirectoryListing listing(*file_);
        std::size_t start = 0;
        // For "a/b" (size 3) start takes the values 0 and 2, then 4 ends the loop. A trailing
        // slash costs one more round with an empty piece, which is dropped like those from doubled
        // slashes.
        while (start <= pattern.size())
        {
            std::size_t end = pattern.find(L'/', start);
            if (end == std::wstring_view::npos)
                end = pattern.size();
            const std::wstring_view piece = Trim(pattern.substr(start, end - start));
            if (!piece.empty())
                listing.pieces_.emplace_back(piece);
            start = end + 1;
        }
        // The listing is returned already standing on its first match. If the first descent fails,
        // Next() tries the wildcards it left pending, and with none left the current path is
        // empty.
        if (!listing.MatchFrom(0, Record::MapChecked(*file_, RootDirectoryOffset(), false), L""))
            listing.Next();
        return listing;
    }

    bool PackFile::HasHashes()
    {
        const ChunkRef directory = Record::MapChecked(*file_, RootDirectoryOffset(), false);
        if (!Record::IsDirectory(directory->Data()))
            return false;
        const auto digest = GetRecordDigest(*directory);
        // One nonzero byte in the root directory's digest is enough; the digests of other records
        // are not looked at.
        return std::any_of(digest.begin(), digest.end(), [](std::uint8_t b) { return b != 0; });
    }
}
