// The write side of the pack: allocation from the free chain, file creation and replacement,
// removal, the digest pass and the batches that make them durable (see pack_file.h).
//
// What a kill must never leave half done is written with single writes: every offset that links
// a record into the tree or the free chain is written as one write of its eight bytes, after the
// record it names is complete. The committed tree is never written; the open batch's records are.
//
// Every byte the writer changes goes through the file (WriteAt), never through the mapped view,
// which is only read. A page stored to through a shared mapping is write-protected again each
// time the disk takes it, with a flush of every processor's translation cache, and the next store
// faults it writable: with a record header on every page of a patch's new files, each wait for
// the disk cost a page fault and a cross-processor flush per file.

#include <algorithm>
#include <span>
#include <unordered_set>
#include <vector>

#include "utility/byte_order.h"
#include "utility/string_conversion.h"
#include "file/pack_file.h"
#include "file/pack_records.h"
#include "file/sha256.h"

namespace File
{
    namespace
    {
        constexpr std::size_t MaximumDepth = 1024;

        // Writes bytes at `at` within the record; a failure raises, with nothing of the record
        // changed when the write did not start.
        void Put(const ChunkHandle& record, std::uint64_t at, const void* bytes, std::size_t length)
        {
            const int error = record.Owner()->WriteAt(record.Offset() + at, bytes, length);
            if (error == 0)
                return;
            const std::uint32_t code = TranslateSystemError(error);
            if (code == ErrorDiskFull)
                throw OutOfDiskSpace();
            throw CannotMapFile("Unable to write a record of the pack", code, static_cast<std::int64_t>(record.Offset() + at),
                                static_cast<std::int64_t>(length));
        }
        void Put(const ChunkHandle& record, std::uint64_t at, std::span<const std::uint8_t> bytes)
        {
            Put(record, at, bytes.data(), bytes.size());
        }

        // One write of the eight bytes, so that a process killed around it leaves the old or the
        // new offset, never a mix of the two.
        void PutOffset(const ChunkHandle& record, std::uint64_t at, std::uint64_t offset)
        {
            std::uint8_t bytes[8];
            Utility::WriteLE64(bytes, offset);
            Put(record, at, bytes, sizeof bytes);
        }

        // The first 16 bytes of a free record.
        void PutFreeHeader(const ChunkHandle& record, std::uint64_t at, std::uint32_t length, std::uint64_t next)
        {
            std::uint8_t header[Record::FreeHeader];
            Utility::WriteLE32(header, length);
            Record::SetTag(header, "FREE");
            Utility::WriteLE64(header + 8, next);
            Put(record, at, header, sizeof header);
        }

        bool IsZero(std::span<const std::uint8_t> bytes)
        {
            return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
        }

        void ZeroDigest(const ChunkHandle& record)
        {
            const auto digest = GetRecordDigest(record);
            if (IsZero(digest))
                return;
            const std::uint8_t zero[Record::DigestSize] = {};
            Put(record, static_cast<std::uint64_t>(digest.data() - record.Data()), zero, sizeof zero);
        }
        void ZeroDigest(std::vector<std::uint8_t>& directory)
        {
            std::fill_n(directory.begin() + Record::DirectoryDigest, Record::DigestSize, std::uint8_t{0});
        }

        // A new file record's header and name, its digest zero; the data area is left as it is.
        void PutFileHeader(const ChunkHandle& record, std::u16string_view name, std::uint32_t dataLength)
        {
            std::vector<std::uint8_t> header(Record::FileRecordLength(name.size(), 0));
            Record::BuildFileRecord(header.data(), name, dataLength);
            Put(record, 0, header);
        }

        std::uint32_t CheckedLength(std::uint64_t length, std::wstring_view path)
        {
            if (length > UINT32_MAX)
                throw std::length_error("A pack record cannot hold " + std::to_string(length) + " bytes: " +
                                        Utility::ToNarrowString(path));
            return static_cast<std::uint32_t>(length);
        }

        // Two names with one hash cannot both be found; the second is refused rather than
        // taking the first one's place.
        void CheckSameName(const ChunkHandle& record, std::u16string_view units, std::wstring_view path)
        {
            if (!Record::NameMatches(record.Data(), units))
                throw std::runtime_error("Name hash collision in the pack between " +
                                         Utility::ToNarrowString(GetRecordName(record)) + " and " +
                                         Utility::ToNarrowString(path));
        }

        // The records of a subtree, children before their parent. A loop, a record reachable
        // twice, or one of `excluded` (the directories above the subtree) is found here, before
        // anything is freed.
        std::vector<ChunkRef> CollectTree(ChunkedFile& file, const ChunkRef& record,
                                          const std::unordered_set<std::uint64_t>& excluded)
        {
            std::vector<ChunkRef> order;
            std::unordered_set<std::uint64_t> seen;
            struct Frame
            {
                ChunkRef directory;
                std::uint32_t next;
            };
            std::vector<Frame> stack;
            const auto visit = [&](ChunkRef node) {
                if (excluded.count(node->Offset()) || !seen.insert(node->Offset()).second)
                    throw CorruptPackFile(node->Offset(), "record reached twice in the directory tree");
                if (Record::IsDirectory(node->Data()))
                {
                    if (stack.size() >= MaximumDepth)
                        throw CorruptPackFile(node->Offset(), "directory tree deeper than " + std::to_string(MaximumDepth));
                    stack.push_back({std::move(node), 0});
                }
                else if (Record::IsFile(node->Data()))
                    order.push_back(std::move(node));
            };
            visit(record);
            while (!stack.empty())
            {
                Frame& top = stack.back();
                const std::uint8_t* p = top.directory->Data();
                if (top.next < Record::EntryCount(p))
                {
                    const std::uint64_t offset = Record::EntryOffset(p, top.next++);
                    if (offset != 0)
                        visit(Record::MapChecked(file, offset, true));
                }
                else
                {
                    order.push_back(std::move(top.directory));
                    stack.pop_back();
                }
            }
            return order;
        }

        void CheckChildTag(const ChunkHandle& record)
        {
            if (!Record::IsDirectory(record.Data()) && !Record::IsFile(record.Data()))
                throw CorruptPackFile(record.Offset(), "directory entry pointing at a record that is neither a file nor a directory");
        }
    }

    // ---------------------------------------------------------------- free space

    void PackFile::RebuildFreeMap()
    {
        freeList_.clear();
        freeMap_.clear();
        std::unordered_set<std::uint64_t> seen;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> chain;
        std::uint64_t lastGood = 0;
        for (std::uint64_t offset = FirstFreeOffset(); offset != 0;)
        {
            if (!seen.insert(offset).second)
                throw RunReclamation(lastGood);
            ChunkRef record;
            try
            {
                record = MapRecord(*file_, offset, false);
            }
            catch (const CorruptPackFile&)
            {
                throw RunReclamation(lastGood);
            }
            catch (const CannotMapFile&)
            {
                break;
            }
            if (!Record::HasTag(record->Data(), "FREE") || record->Length() < Record::FreeHeader)
                throw RunReclamation(lastGood);
            freeList_.push_back(offset);
            freeMap_.emplace(record->Length(), std::prev(freeList_.end()));
            chain.emplace_back(offset, record->Length());
            lastGood = offset;
            offset = Utility::ReadLE64(record->Data() + 8);
        }
        CheckFreeRecordsAreUnused(chain);
    }

    void PackFile::CheckFreeRecordsAreUnused(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& chain)
    {
        using Extent = std::pair<std::uint64_t, std::uint64_t>;  // [start, end)
        // Everything the tree names is in use, whatever its tag: handing any of it out would
        // overwrite a record that a directory still points at. A record that reaches past the end
        // of the file refuses the open (CorruptPackFile, from the mapping): the space the writer
        // appends would lie inside it, so that it could be read, and copied over itself, once the
        // file has grown. Reading such a pack keeps what can still be read.
        std::vector<Extent> live{{0, Record::RootLength}};
        std::unordered_set<std::uint64_t> seen;
        std::vector<std::uint64_t> pending{RootDirectoryOffset()};
        while (!pending.empty())
        {
            const std::uint64_t offset = pending.back();
            pending.pop_back();
            if (offset == 0 || !seen.insert(offset).second)
                continue;
            const ChunkRef record = MapRecord(*file_, offset, false);
            live.emplace_back(offset, offset + record->Length());
            if (!Record::IsDirectory(record->Data()))
                continue;
            try
            {
                Record::Check(*record);
            }
            catch (const CorruptPackFile&)
            {
                continue;
            }
            for (std::uint32_t i = 0; i < Record::EntryCount(record->Data()); ++i)
                pending.push_back(Record::EntryOffset(record->Data(), i));
        }
        std::sort(live.begin(), live.end());
        std::vector<Extent> merged;
        for (const Extent& extent : live)
        {
            if (!merged.empty() && extent.first < merged.back().second)
                merged.back().second = std::max(merged.back().second, extent.second);
            else
                merged.push_back(extent);
        }
        const auto overlapsLive = [&](const Extent& extent) {
            auto after = std::upper_bound(merged.begin(), merged.end(), Extent{extent.first, UINT64_MAX});
            if (after != merged.begin() && std::prev(after)->second > extent.first)
                return true;
            return after != merged.end() && after->first < extent.second;
        };

        // The first free record, in chain order, that overlaps a live record or an earlier free
        // one; the chain is good up to the record before it.
        std::size_t bad = chain.size();
        for (std::size_t i = 0; i < chain.size() && bad == chain.size(); ++i)
            if (overlapsLive({chain[i].first, chain[i].first + chain[i].second}))
                bad = i;
        std::vector<std::size_t> byStart(chain.size());
        for (std::size_t i = 0; i < chain.size(); ++i)
            byStart[i] = i;
        std::sort(byStart.begin(), byStart.end(), [&](std::size_t a, std::size_t b) { return chain[a].first < chain[b].first; });
        std::size_t reaching = chain.size();  // the free record that reaches furthest so far
        for (std::size_t i : byStart)
        {
            if (reaching != chain.size() && chain[i].first < chain[reaching].first + chain[reaching].second)
                bad = std::min(bad, std::max(i, reaching));
            if (reaching == chain.size() ||
                chain[i].first + chain[i].second > chain[reaching].first + chain[reaching].second)
                reaching = i;
        }
        if (bad != chain.size())
            throw RunReclamation(bad == 0 ? 0 : chain[bad - 1].first);
    }

    std::vector<std::pair<std::uint64_t, std::uint32_t>> PackFile::FreeRecords() const
    {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> records;
        for (std::uint64_t offset : freeList_)
            records.emplace_back(offset, 0);
        for (const auto& [length, element] : freeMap_)
        {
            const auto index = static_cast<std::size_t>(std::distance(freeList_.begin(), FreeList::const_iterator(element)));
            records[index].second = length;
        }
        return records;
    }

    void PackFile::Relink(FreeList::iterator element, std::uint64_t next)
    {
        if (element == freeList_.begin())
            PutOffset(*root_, Record::FirstFreeField, next);
        else
            PutOffset(*MapRecord(*file_, *std::prev(element), true), 8, next);
    }

    ChunkRef PackFile::AllocateChunk(std::uint32_t length)
    {
        if (!writable_)
            throw TriedToWriteReadOnly();
        ChunkRef record = TakeSpace(length);
        fresh_.insert(record->Offset());
        return record;
    }

    // The in-memory free lists change only once the writes that change the chain on the disk have
    // been made, so that a failed write leaves them describing the file.
    ChunkRef PackFile::TakeSpace(std::uint32_t length)
    {
        // Exact fit: the earliest freed record of this length.
        if (auto exact = freeMap_.lower_bound(length); exact != freeMap_.end() && exact->first == length)
        {
            const FreeList::iterator element = exact->second;
            ChunkRef record = MapRecord(*file_, *element, true);
            Relink(element, Utility::ReadLE64(record->Data() + 8));
            freeMap_.erase(exact);
            freeList_.erase(element);
            return record;
        }

        // Split: the smallest record that leaves a free remainder of at least 46 bytes.
        const std::uint64_t splitNeed = static_cast<std::uint64_t>(length) + Record::SmallestFree;
        if (splitNeed <= UINT32_MAX)
        {
            if (auto split = freeMap_.lower_bound(static_cast<std::uint32_t>(splitNeed)); split != freeMap_.end())
            {
                const std::uint32_t freeLength = split->first;
                const FreeList::iterator element = split->second;
                const std::uint64_t offset = *element;
                ChunkRef record = MapRecord(*file_, offset, true);
                const std::uint64_t next = Utility::ReadLE64(record->Data() + 8);
                // The remainder is made whole inside the free record, the record shrinks to the
                // request (two free records end to end), and only then does the chain skip to the
                // remainder: a kill at any point leaves a chain of whole free records.
                PutFreeHeader(*record, length, freeLength - length, next);
                std::uint8_t shrunk[4];
                Utility::WriteLE32(shrunk, length);
                Put(*record, 0, shrunk, sizeof shrunk);
                freeMap_.erase(split);
                try
                {
                    Relink(element, offset + length);
                }
                catch (...)
                {
                    // The chain still names the shrunk record; the remainder is lost until the
                    // pack's space is reclaimed, as after a kill here.
                    freeMap_.emplace(length, element);
                    throw;
                }
                *element = offset + length;
                freeMap_.emplace(freeLength - length, element);
                // The handle keeps the mapped extent of the whole free record; hand out one of
                // exactly the requested length.
                record.Reset();
                return MapRecord(*file_, offset, true);
            }
        }

        // Grow by exactly the request when a step would leave no room for a useful free record.
        if (splitNeed >= Record::GrowthStep)
            return ChunkRef(file_->AllocateSpaceForChunk(length));

        ChunkRef space(file_->AllocateSpaceForChunk(Record::GrowthStep));
        const std::uint64_t offset = space->Offset();
        PutFreeHeader(*space, length, Record::GrowthStep - length, FirstFreeOffset());
        PutOffset(*root_, Record::FirstFreeField, offset + length);
        freeList_.push_front(offset + length);
        freeMap_.emplace(Record::GrowthStep - length, freeList_.begin());
        std::uint8_t header[4];
        Utility::WriteLE32(header, length);
        Put(*space, 0, header, sizeof header);
        space.Reset();
        return MapRecord(*file_, offset, true);
    }

    void PackFile::FreeChunk(const ChunkRef& record)
    {
        if (!writable_)
            throw TriedToWriteReadOnly();
        // A record of the open batch was never on disk as part of a tree; one of the committed
        // tree is still that tree's until the batch is committed.
        if (fresh_.erase(record->Offset()) != 0)
            ReleaseSpace(record);
        else if (retiredSet_.insert(record->Offset()).second)
            retired_.push_back(record->Offset());
    }

    void PackFile::ReleaseSpace(const ChunkRef& record)
    {
        const std::uint32_t length = record->Length();
        PutFreeHeader(*record, 0, length, FirstFreeOffset());
        PutOffset(*root_, Record::FirstFreeField, record->Offset());
        freeList_.push_front(record->Offset());
        freeMap_.emplace(length, freeList_.begin());
    }

    void PackFile::FreeTree(const ChunkRef& record)
    {
        if (!writable_)
            throw TriedToWriteReadOnly();
        for (const ChunkRef& node : CollectTree(*file_, record, {}))
            FreeChunk(node);
    }

    void PackFile::SetEntryOffset(const ChunkRef& directory, std::wstring_view childName, std::uint64_t offset)
    {
        const auto index = Record::FindEntry(directory->Data(), Record::HashName(childName));
        if (!index)
            throw FileNotFound(childName, 0);
        SetEntryAt(directory, *index, offset);
    }

    // ---------------------------------------------------------------- batches

    bool PackFile::HasUncommittedChanges() const
    {
        return writable_ && (!fresh_.empty() || !retired_.empty() || workingRoot_ != CommittedRootDirectoryOffset());
    }

    void PackFile::SetEntryAt(const ChunkRef& directory, std::uint32_t entry, std::uint64_t offset)
    {
        const auto at = static_cast<std::uint64_t>(Record::Entries(directory->Data()) - directory->Data());
        PutOffset(*directory, at + Record::EntrySize * static_cast<std::uint64_t>(entry) + 4, offset);
    }

    ChunkRef PackFile::MakeChangeable(const ChunkRef& record, const ChunkRef& parent, std::uint32_t entry)
    {
        if (IsFresh(*record))
        {
            ZeroDigest(*record);
            return record;
        }
        ChunkRef copy = AllocateChunk(record->Length());
        // Straight from the view: a file's record may be large.
        Put(*copy, 0, record->Data(), record->Length());
        ZeroDigest(*copy);
        if (parent)
            SetEntryAt(parent, entry, copy->Offset());
        else
            workingRoot_ = copy->Offset();
        FreeChunk(record);
        return copy;
    }

    ChunkRef PackFile::ChangeableDirectory(const std::vector<std::wstring_view>& components, std::size_t count)
    {
        ChunkRef current = MakeChangeable(MapRootDirectory(true), {}, 0);
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto index = Record::FindEntry(current->Data(), Record::HashName(components[i]));
            const std::uint64_t offset = index ? Record::EntryOffset(current->Data(), *index) : 0;
            if (offset == 0)
                throw FileNotFound(components[i], 0);
            ChunkRef child = Record::MapChecked(*file_, offset, true);
            if (!Record::IsDirectory(child->Data()))
                throw FileNotFound(components[i], 0);
            current = MakeChangeable(child, current, *index);
        }
        return current;
    }

    void PackFile::DiscardChanges()
    {
        if (!writable_)
            throw TriedToWriteReadOnly();
        // The committed tree was never written; what the batch allocated goes back to the free
        // chain, in a fixed order.
        std::vector<std::uint64_t> fresh(fresh_.begin(), fresh_.end());
        std::sort(fresh.begin(), fresh.end());
        fresh_.clear();
        retired_.clear();
        retiredSet_.clear();
        workingRoot_ = CommittedRootDirectoryOffset();
        for (const std::uint64_t offset : fresh)
            ReleaseSpace(MapRecord(*file_, offset, true));
    }

    void PackFile::Commit()
    {
        if (!writable_)
            throw TriedToWriteReadOnly();
        if (!HasUncommittedChanges())
            return;
        // The new records are on the disk before anything on the disk names them; then one store
        // makes them the pack, and that store is on the disk before the old tree's records are
        // handed out again.
        file_->FlushAll();
        const std::uint64_t committed = CommittedRootDirectoryOffset();
        PutOffset(*root_, Record::RootDirectoryField, workingRoot_);
        try
        {
            file_->FlushAll();
        }
        catch (const std::runtime_error&)
        {
            // Whether the new root reached the disk is unknown, but the old tree is still whole
            // there: the root names it again, so that the batch stays open and dropping it frees
            // only the batch's own records, never the tree that the disk may still name.
            try
            {
                PutOffset(*root_, Record::RootDirectoryField, committed);
            }
            catch (const std::runtime_error&)
            {
                // The failure reported is the sync's.
            }
            throw;
        }
        fresh_.clear();
        const std::vector<std::uint64_t> retired = std::move(retired_);
        retired_.clear();
        retiredSet_.clear();
        // The batch is committed: a write failing here loses only the rest of the old tree's
        // space (as a kill here would), and does not report the commit as failed.
        try
        {
            for (const std::uint64_t offset : retired)
                ReleaseSpace(MapRecord(*file_, offset, true));
        }
        catch (const std::runtime_error&)
        {
        }
    }

    // ---------------------------------------------------------------- creating

    void PackFile::CreateEmptyPack()
    {
        {
            ChunkRef root(file_->AllocateSpaceForChunk(Record::RootLength));
            std::uint8_t bytes[Record::RootLength] = {};
            Utility::WriteLE32(bytes, Record::RootLength);
            Record::SetTag(bytes, "VRAK");
            Utility::WriteLE32(bytes + 8, Record::PackVersion);
            Put(*root, 0, bytes, sizeof bytes);
            root_ = std::move(root);
        }
        const ChunkRef directory = TakeSpace(Record::DirectoryRecordLength(1, 0));
        std::vector<std::uint8_t> bytes(directory->Length());
        Record::InitRootDirectory(bytes.data());
        Put(*directory, 0, bytes);
        PutOffset(*root_, Record::RootDirectoryField, directory->Offset());
        file_->FlushAll();
        freeList_.clear();
        freeMap_.clear();
        root_.Reset();
    }

    ChunkRef PackFile::CreateFile(std::wstring_view path, std::uint32_t dataLength)
    {
        // On the disk with the rest of the batch, at its commit.
        return CreateFileRecord(path, dataLength);
    }

    ChunkRef PackFile::CreateFileRecord(std::wstring_view path, std::uint32_t dataLength)
    {
        if (path.empty())
            throw std::runtime_error("Path to CreateFile is empty");
        if (!writable_)
            throw TriedToWriteReadOnly();

        const std::vector<std::wstring_view> components = Record::SplitPath(path);
        const std::size_t k = components.size();
        std::vector<std::u16string> units;
        for (std::wstring_view component : components)
            units.push_back(Record::ToUnits(component));
        const std::uint32_t fileLength = CheckedLength(Record::FileRecordLength(units.back().size(), dataLength), path);
        for (std::size_t i = 0; i + 1 < k; ++i)
            CheckedLength(Record::DirectoryRecordLength(units[i].size() + 1, 1), path);

        // Down the directories that exist. Each one that becomes the parent of the next is made
        // changeable (its entry changes); the last one is copied below, or made changeable.
        ChunkRef current = MapRootDirectory(true);
        ChunkRef parent;
        std::uint32_t currentEntry = 0;  // the entry of the parent that names the current directory
        const auto makeParent = [&] { return MakeChangeable(current, parent, currentEntry); };

        std::size_t missing = k - 1;
        bool allDirectories = true;
        for (std::size_t i = 0; i + 1 < k; ++i)
        {
            const auto index = Record::FindEntry(current->Data(), Record::HashName(std::u16string_view(units[i])));
            const std::uint64_t offset = index ? Record::EntryOffset(current->Data(), *index) : 0;
            if (offset == 0)
            {
                missing = i;
                allDirectories = false;
                break;
            }
            ChunkRef child = Record::MapChecked(*file_, offset, true);
            if (!Record::IsDirectory(child->Data()))
                throw FileNotFound(path, 0);
            CheckSameName(*child, units[i], path);
            parent = makeParent();
            current = std::move(child);
            currentEntry = *index;
        }

        if (allDirectories)
        {
            const auto index = Record::FindEntry(current->Data(), Record::HashName(std::u16string_view(units.back())));
            const std::uint64_t offset = index ? Record::EntryOffset(current->Data(), *index) : 0;
            if (offset != 0)
            {
                ChunkRef existing = Record::MapChecked(*file_, offset, true);
                CheckChildTag(*existing);
                // A directory is never replaced by a file: that would lose everything below it.
                if (Record::IsDirectory(existing->Data()))
                    throw FileNotFound(path, 0);
                CheckSameName(*existing, units.back(), path);
                // A record of this batch is replaced in place when the size allows; one of the
                // committed tree never is, so that a kill leaves its old content whole.
                const bool sameSize = existing->Length() - Record::FileDataOffset(existing->Data()) == dataLength;
                if (IsFresh(*existing) && sameSize)
                {
                    ZeroDigest(*existing);
                    ZeroDigest(*current);
                    return existing;
                }
                // A committed record without a digest holds bytes nobody trusts: it is written in
                // place, and only the directories above it are copied.
                const auto digest = GetRecordDigest(*existing);
                if (sameSize && IsZero(digest))
                {
                    current = makeParent();
                    return existing;
                }
                ChunkRef record = AllocateChunk(fileLength);
                PutFileHeader(*record, units.back(), dataLength);
                current = makeParent();
                SetEntryAt(current, *index, record->Offset());
                FreeChunk(existing);
                return record;
            }
        }

        ChunkRef file = AllocateChunk(fileLength);
        PutFileHeader(*file, units.back(), dataLength);
        std::uint64_t madeOffset = file->Offset();
        std::size_t madeIndex = k - 1;
        for (std::size_t j = k - 1; j-- > missing;)
        {
            const ChunkRef directory =
                AllocateChunk(static_cast<std::uint32_t>(Record::DirectoryRecordLength(units[j].size() + 1, 1)));
            std::vector<std::uint8_t> bytes(directory->Length());
            Record::BuildDirectoryRecord(bytes.data(), units[j], madeOffset, units[madeIndex]);
            Put(*directory, 0, bytes);
            madeOffset = directory->Offset();
            madeIndex = j;
        }

        const std::uint32_t copyLength = CheckedLength(
            Record::DirectoryRecordLength(Record::NameUnits(current->Data()), Record::EntryCount(current->Data()) + 1ull),
            path);
        const ChunkRef copy = AllocateChunk(copyLength);
        std::vector<std::uint8_t> bytes(copyLength);
        Record::CopyDirectoryAddingEntry(current->Data(), bytes.data(), madeOffset, units[madeIndex]);
        ZeroDigest(bytes);
        Put(*copy, 0, bytes);
        if (parent)
            SetEntryAt(parent, currentEntry, copy->Offset());
        else
            workingRoot_ = copy->Offset();
        FreeChunk(current);
        return file;
    }

    // ---------------------------------------------------------------- removing

    void PackFile::Remove(std::wstring_view path)
    {
        if (!writable_)
            throw TriedToWriteReadOnly();
        const std::vector<std::wstring_view> components = Record::SplitPath(path);
        if (components.empty())
            throw FileNotFound(path, 0);

        // First a walk that changes nothing: it finds the highest directory that the removal
        // leaves empty (the point), and refuses a path that is not there.
        ChunkRef current = MapRootDirectory(true);
        ChunkRef point, pointParent;
        std::size_t pointIndex = 0;
        std::vector<std::uint64_t> walked{current->Offset()};  // directories walked so far
        std::size_t pointDepth = 0;                            // how many of them lie above the point

        const std::size_t k = components.size();
        for (std::size_t i = 0; i < k; ++i)
        {
            const auto index = Record::FindEntry(current->Data(), Record::HashName(components[i]));
            const std::uint64_t offset = index ? Record::EntryOffset(current->Data(), *index) : 0;
            if (offset == 0)
                throw FileNotFound(path, 0);
            ChunkRef child = Record::MapChecked(*file_, offset, true);
            CheckChildTag(*child);
            if (!Record::NameMatches(child->Data(), Record::ToUnits(components[i])))
                throw FileNotFound(path, 0);
            const bool last = i + 1 == k;
            const auto setPoint = [&] {
                point = child;
                pointParent = current;
                pointIndex = i;
                pointDepth = walked.size();
            };
            if (Record::IsFile(child->Data()))
            {
                if (!last)
                    throw FileNotFound(path, 0);
                if (!point)
                    setPoint();
            }
            else
            {
                if (std::find(walked.begin(), walked.end(), child->Offset()) != walked.end())
                    throw CorruptPackFile(child->Offset(), "directory that contains itself");
                const std::uint32_t count = Record::EntryCount(child->Data());
                if ((last || count == 1) && !point)
                    setPoint();
                else if (!last && count > 1)
                    point.Reset();
                walked.push_back(child->Offset());
            }
            current = std::move(child);
        }
        current.Reset();

        const std::unordered_set<std::uint64_t> above(walked.begin(), walked.begin() + static_cast<std::ptrdiff_t>(pointDepth));
        const std::vector<ChunkRef> removed = CollectTree(*file_, point, above);

        // The point's parent is copied without the entry, into the grandparent made changeable
        // (or as the new root).
        const std::uint32_t copyLength = static_cast<std::uint32_t>(Record::DirectoryRecordLength(
            Record::NameUnits(pointParent->Data()), Record::EntryCount(pointParent->Data()) - 1ull));
        const ChunkRef copy = AllocateChunk(copyLength);
        const auto entry = Record::FindEntry(pointParent->Data(), Record::HashName(components[pointIndex]));
        std::vector<std::uint8_t> bytes(copyLength);
        Record::CopyDirectoryRemovingEntry(pointParent->Data(), bytes.data(), *entry);
        ZeroDigest(bytes);
        Put(*copy, 0, bytes);
        if (pointIndex > 0)
            SetEntryOffset(ChangeableDirectory(components, pointIndex - 1), components[pointIndex - 1], copy->Offset());
        else
            workingRoot_ = copy->Offset();
        for (const ChunkRef& record : removed)
            FreeChunk(record);
        FreeChunk(pointParent);
    }

    // ---------------------------------------------------------------- digests

    void PackFile::UpdateHashes(FileDigests files)
    {
        if (!writable_)
            throw TriedToWriteReadOnly();
        std::vector<std::uint64_t> open;
        std::unordered_set<std::uint64_t> reached;
        ComputeDirectoryHash(MapRootDirectory(true), {}, 0, files, open, reached);
        Commit();
    }

    void PackFile::ComputeDirectoryHash(ChunkRef directory, const ChunkRef& parent, std::uint32_t entry, FileDigests files,
                                        std::vector<std::uint64_t>& open, std::unordered_set<std::uint64_t>& reached)
    {
        const auto stored = GetRecordDigest(*directory);
        if (std::any_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b != 0; }))
            return;
        if (std::find(open.begin(), open.end(), directory->Offset()) != open.end())
            throw CorruptPackFile(directory->Offset(), "directory that contains itself");
        if (open.size() >= MaximumDepth)
            throw CorruptPackFile(directory->Offset(), "directory tree deeper than " + std::to_string(MaximumDepth));
        // Digests are written only into records of the open batch: a directory of the committed
        // tree that lacks one (a pack committed before its digest pass) is copied first.
        if (!IsFresh(*directory))
            directory = MakeChangeable(directory, parent, entry);
        open.push_back(directory->Offset());

        Utility::Sha256 sha;
        const std::uint32_t count = Record::EntryCount(directory->Data());
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint64_t offset = Record::EntryOffset(directory->Data(), i);
            if (offset == 0)
                continue;
            if (!reached.insert(offset).second)
                throw CorruptPackFile(offset, "record reached twice in the directory tree");
            ChunkRef child = Record::MapChecked(*file_, offset, true);
            if (Record::IsFile(child->Data()))
            {
                std::uint8_t fileDigest[Record::DigestSize];
                std::ranges::copy(GetRecordDigest(*child), fileDigest);
                if (files == FileDigests::Compute && IsZero(fileDigest))
                {
                    if (!IsFresh(*child))
                    {
                        child = MakeChangeable(child, directory, i);
                        reached.insert(child->Offset());
                    }
                    const auto data = GetFileData(*child);
                    Utility::ComputeSha256(data.data(), data.size(), fileDigest);
                    Put(*child, Record::FileDigest, fileDigest, sizeof fileDigest);
                }
                sha.Update(fileDigest, sizeof fileDigest);
            }
            else if (Record::IsDirectory(child->Data()))
            {
                ComputeDirectoryHash(child, directory, i, files, open, reached);
                // The child may have been copied: its digest is read through the entry.
                const ChunkRef done = Record::MapChecked(*file_, Record::EntryOffset(directory->Data(), i), false);
                sha.Update(GetRecordDigest(*done).data(), Record::DigestSize);
            }
        }
        sha.Final();
        std::uint8_t digest[Record::DigestSize];
        sha.StoreDigest(digest);
        Put(*directory, Record::DirectoryDigest, digest, sizeof digest);
        open.pop_back();
    }
}
