/*
 * Turns the pack's directory and file records into C++ values and builds new ones directly in
 * caller-supplied bytes. On the reading side, a record is mapped and checked, a path is split into
 * components, each component is hashed, and the hash is looked up in a directory's sorted entries.
 * On the building side, a directory is not edited in place: its entries are read into a vector,
 * changed there and written to a new destination. Both sides rely on the same hash function and on
 * entries staying sorted by hash, or lookups would miss. Builders leave the digest field zeroed.
 */
#include "file/pack_records.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "utility/string_conversion.h"
#include "file/mapped_file.h"
#include "file/murmur_hash2.h"

namespace File::Record
{
    namespace
    {
        // Only the 26 ASCII letters change, so 'A' (65) becomes 'a' (97) while accented letters
        // keep their case and stay distinct in both hashing and comparison.
        constexpr char16_t LowerAscii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + 32 : unit; }

        // Needs room for 2 * (size + 1) bytes, because a NUL unit follows the name.
        void WriteName(std::uint8_t* destination, std::u16string_view name)
        {
            for (std::size_t i = 0; i < name.size(); ++i)
                Utility::WriteLE16(destination + 2 * i, name[i]);
            Utility::WriteLE16(destination + 2 * name.size(), 0);
        }

        // In the record an entry is 12 packed bytes, but compilers usually pad this struct, so
        // entries are read and written field by field rather than copied whole.
        struct Entry
        {
            std::uint32_t hash;
            std::uint64_t offset;
        };

        void WriteDirectoryHeader(std::uint8_t* destination, std::uint64_t length, std::uint32_t nameUnitsWithNul,
                                  std::uint32_t count)
        {
            Utility::WriteLE32(destination, static_cast<std::uint32_t>(length));
            SetTag(destination, "PDIR");
            Utility::WriteLE32(destination + 8, nameUnitsWithNul);
            Utility::WriteLE32(destination + 12, count);
            std::memset(destination + DirectoryDigest, 0, DigestSize);
        }

        // The header must already be in the destination: Entries() finds the first entry from the
        // name length stored there. The vector must be sorted by hash, since nothing here sorts
        // it.
        void WriteEntries(std::uint8_t* destination, const std::vector<Entry>& entries)
        {
            std::uint8_t* out = const_cast<std::uint8_t*>(Entries(destination));
            for (const Entry& entry : entries)
            {
                Utility::WriteLE32(out, entry.hash);
                Utility::WriteLE64(out + 4, entry.offset);
                out += EntrySize;
            }
        }

        std::vector<Entry> ReadEntries(const std::uint8_t* directory)
        {
            std::vector<Entry> entries(EntryCount(directory));
            for (std::uint32_t i = 0; i < entries.size(); ++i)
                entries[i] = {EntryHash(directory, i), EntryOffset(directory, i)};
            return entries;
        }
    }

    // The views point into the caller's path, so its characters must outlive the result. An empty
    // path gives an empty list.
    std::vector<std::wstring_view> SplitPath(std::wstring_view path)
    {
        std::vector<std::wstring_view> components;
        std::size_t start = 0;
        while (start < path.size())
        {
            std::size_t end = start;
            while (end < path.size() && path[end] != L'/' && path[end] != L'\\')
                ++end;
            components.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        return components;
    }

    // A record that fails the check throws before it is returned, so callers can read its name and
    // entries within bounds. Other tags pass, so the caller still has to test for the kind it
    // expects.
    ChunkRef MapChecked(ChunkedFile& file, std::uint64_t offset, bool writable)
    {
        ChunkRef record = MapRecord(file, offset, writable);
        Check(*record);
        return record;
    }

    // The order of the tests matters: the fixed header must fit before its counts are read, and
    // the full size must fit before the name's last unit is read.
    void Check(const ChunkHandle& record)
    {
        const std::uint8_t* p = record.Data();
        const std::uint64_t length = record.Length();
        std::uint64_t header = 0;
        if (IsDirectory(p))
            header = DirectoryHeader;
        else if (IsFile(p))
            header = FileHeader;
        else
            return;
        const char* kind = header == DirectoryHeader ? "directory" : "file";
        if (length < header)
            throw CorruptPackFile(record.Offset(), std::string(kind) + " record of " + std::to_string(length) +
                                                       " bytes, shorter than its header");
        const std::uint64_t units = NameUnits(p);
        // A zero count would also make units - 1 wrap around in the NUL test below.
        if (units == 0)
            throw CorruptPackFile(record.Offset(), std::string(kind) + " record whose name has no NUL");
        // Computed in 64 bits so that large 32-bit counts cannot wrap. A directory with 5 name
        // units and 2 entries needs 48 + 10 + 24 = 82 bytes.
        std::uint64_t needed = header + 2 * units;
        if (header == DirectoryHeader)
            needed += static_cast<std::uint64_t>(EntrySize) * EntryCount(p);
        if (needed > length)
            throw CorruptPackFile(record.Offset(), std::string(kind) + " record of " + std::to_string(length) +
                                                       " bytes too short for its name and entries (" +
                                                       std::to_string(needed) + " bytes)");
        if (Utility::ReadLE16(p + header + 2 * (units - 1)) != 0)
            throw CorruptPackFile(record.Offset(), std::string(kind) + " record whose name has no NUL");
    }

    std::uint32_t HashName(std::u16string_view units)
    {
        constexpr std::size_t Inline = 128;
        // The empty name is hashed from no bytes at all, never from the unwritten buffer.
        if (units.empty())
            return Utility::MurmurHash2Seed0(0, units.data());
        std::uint8_t small[2 * Inline];
        std::vector<std::uint8_t> large;
        std::uint8_t* bytes = small;
        if (units.size() > Inline)
        {
            large.resize(2 * units.size());
            bytes = large.data();
        }
        // Bytes are written in little-endian order whatever the host, so the hash matches across
        // machines: "Data" is hashed as the 8 bytes 64 00 61 00 74 00 61 00.
        for (std::size_t i = 0; i < units.size(); ++i)
            Utility::WriteLE16(bytes + 2 * i, LowerAscii(units[i]));
        return Utility::MurmurHash2Seed0(static_cast<std::int32_t>(2 * units.size()), bytes);
    }

    std::u16string ToUnits(std::wstring_view name) { return Utility::ToUtf16(name); }

    std::uint32_t HashName(std::wstring_view name)
    {
        // Short names without characters past U+FFFF are narrowed on the stack; the limit matches
        // the size of the units array below. Others go through ToUnits, as a plain cast would cut
        // a character such as U+1F600 instead of making a surrogate pair. Both ways end in the
        // same overload.
        bool basic = name.size() <= 128;
        for (wchar_t c : name)
            basic = basic && static_cast<std::uint32_t>(c) < 0x10000;
        if (!basic)
            return HashName(std::u16string_view(ToUnits(name)));
        char16_t units[128];
        for (std::size_t i = 0; i < name.size(); ++i)
            units[i] = static_cast<char16_t>(name[i]);
        return HashName(std::u16string_view(units, name.size()));
    }

    std::u16string StoredUnits(const std::uint8_t* record)
    {
        const std::uint8_t* name = record + NameOffset(record);
        const std::uint32_t units = NameUnits(record);
        std::u16string text;
        // Writing i + 1 < units leaves out the final NUL and also copes with a count of 0, where
        // units - 1 would wrap.
        for (std::uint32_t i = 0; i + 1 < units; ++i)
        {
            const char16_t unit = Utility::ReadLE16(name + 2 * i);
            if (unit == 0)
                break;
            text += unit;
        }
        return text;
    }

    // Settles what a hash match cannot, since different names may share a 32-bit hash. Sizes are
    // compared first because std::equal reads as many units from the second range as the first one
    // has.
    bool NameMatches(const std::uint8_t* record, std::u16string_view units)
    {
        const std::u16string stored = StoredUnits(record);
        return stored.size() == units.size() &&
               std::equal(stored.begin(), stored.end(), units.begin(),
                          [](char16_t a, char16_t b) { return LowerAscii(a) == LowerAscii(b); });
    }

    std::optional<std::uint32_t> FindEntry(const std::uint8_t* directory, std::uint32_t hash)
    {
        std::uint32_t low = 0;
        std::uint32_t high = EntryCount(directory);
        // Entries from high onwards have larger hashes than the one sought. With hashes 3, 7, 7, 9
        // and a search for 7, the range goes from [0, 4) to [2, 4) to [2, 3), giving index 2, the
        // last 7. An empty directory skips the loop.
        while (low != high)
        {
            // This case must end the search: with one entry left, middle equals low and the range
            // would stop shrinking.
            if (high - low == 1)
            {
                if (EntryHash(directory, low) == hash)
                    return low;
                return std::nullopt;
            }
            const std::uint32_t middle = low + (high - low) / 2;
            if (hash < EntryHash(directory, middle))
                high = middle;
            else
                low = middle;
        }
        return std::nullopt;
    }

    // Writes everything up to the data, which the caller fills in at FileDataOffset. An 8-unit
    // name with 100 data bytes gives a length of 100 + 16 + 46 = 162.
    void BuildFileRecord(std::uint8_t* destination, std::u16string_view name, std::uint32_t dataLength)
    {
        Utility::WriteLE32(destination, static_cast<std::uint32_t>(FileRecordLength(name.size(), dataLength)));
        SetTag(destination, "FILE");
        Utility::WriteLE32(destination + 8, static_cast<std::uint32_t>(name.size() + 1));
        std::memset(destination + FileDigest, 0, DigestSize);
        WriteName(destination + FileHeader, name);
    }

    void BuildDirectoryRecord(std::uint8_t* destination, std::u16string_view name, std::uint64_t childOffset,
                              std::u16string_view childName)
    {
        // Keeps only the part before the first separator or NUL, so "Data/Sub" is stored as "Data"
        // and the record takes 48 + 10 + 12 = 70 bytes. With neither present both searches give
        // npos and the whole name stays.
        const auto cut = name.find_first_of(u"/\\", 0);
        name = name.substr(0, std::min(cut, name.find(u'\0')));
        WriteDirectoryHeader(destination, DirectoryRecordLength(name.size() + 1, 1),
                             static_cast<std::uint32_t>(name.size() + 1), 1);
        WriteName(destination + DirectoryHeader, name);
        WriteEntries(destination, {{HashName(childName), childOffset}});
    }

    // The two records must not overlap, as the old name is copied after the new header is written.
    void CopyDirectoryAddingEntry(const std::uint8_t* oldDirectory, std::uint8_t* destination,
                                  std::uint64_t childOffset, std::u16string_view childName)
    {
        std::vector<Entry> entries = ReadEntries(oldDirectory);
        entries.push_back({HashName(childName), childOffset});
        // A stable sort puts the new entry after existing ones with an equal hash, which is the
        // one FindEntry returns.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
        const std::uint32_t units = NameUnits(oldDirectory);
        WriteDirectoryHeader(destination, DirectoryRecordLength(units, entries.size()), units,
                             static_cast<std::uint32_t>(entries.size()));
        std::memcpy(destination + DirectoryHeader, oldDirectory + DirectoryHeader, 2 * static_cast<std::size_t>(units));
        WriteEntries(destination, entries);
    }

    // The index must be below the entry count, as one from FindEntry is. Erasing keeps the order,
    // so no sort is needed, and removing the last entry leaves a valid directory with none.
    void CopyDirectoryRemovingEntry(const std::uint8_t* oldDirectory, std::uint8_t* destination, std::uint32_t index)
    {
        std::vector<Entry> entries = ReadEntries(oldDirectory);
        entries.erase(entries.begin() + index);
        const std::uint32_t units = NameUnits(oldDirectory);
        WriteDirectoryHeader(destination, DirectoryRecordLength(units, entries.size()), units,
                             static_cast<std::uint32_t>(entries.size()));
        std::memcpy(destination + DirectoryHeader, oldDirectory + DirectoryHeader, 2 * static_cast<std::size_t>(units));
        WriteEntries(destination, entries);
    }

    // The empty name still takes one NUL unit, which Check insists on, so the record is 48 + 2 =
    // 50 bytes.
    void InitRootDirectory(std::uint8_t* destination)
    {
        WriteDirectoryHeader(destination, DirectoryRecordLength(1, 0), 1, 0);
        WriteName(destination + DirectoryHeader, u"");
    }
}
