#pragma once
// The records of the content pack, read and built on mapped bytes (all fields little-endian).
//   root "VRAK" 28 bytes: length, tag, version 2, u64 root directory offset, u64 first free offset
//   "PDIR": length, tag, u32 name units n (NUL included), u32 entry count c, 32-byte digest,
//           name (2n bytes), c entries of {u32 name hash, u64 child offset}, sorted by hash
//   "FILE": length, tag, u32 name units n, 32-byte digest, name (2n bytes), data
//   "FREE": length, tag, u64 next free offset, unused bytes

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utility/byte_order.h"
#include "file/mapped_file.h"

namespace File
{
    namespace Record
    {
        inline constexpr std::uint32_t RootLength = 28;
        inline constexpr std::uint32_t PackVersion = 2;
        inline constexpr std::uint32_t RootDirectoryField = 12;
        inline constexpr std::uint32_t FirstFreeField = 20;
        inline constexpr std::uint32_t DirectoryHeader = 48;
        inline constexpr std::uint32_t FileHeader = 44;
        inline constexpr std::uint32_t DirectoryDigest = 16;
        inline constexpr std::uint32_t FileDigest = 12;
        inline constexpr std::uint32_t EntrySize = 12;
        inline constexpr std::uint32_t FreeHeader = 16;
        inline constexpr std::uint32_t DigestSize = 32;
        // The file grows in steps of this size; a new pack is the root record plus one step.
        inline constexpr std::uint32_t GrowthStep = 16777216;
        inline constexpr std::uint64_t EmptyPackSize = RootLength + GrowthStep;
        // The writer never leaves a free record smaller than this.
        inline constexpr std::uint32_t SmallestFree = 46;

        inline bool HasTag(const std::uint8_t* record, const char* tag)
        {
            return record[4] == static_cast<std::uint8_t>(tag[0]) && record[5] == static_cast<std::uint8_t>(tag[1]) &&
                   record[6] == static_cast<std::uint8_t>(tag[2]) && record[7] == static_cast<std::uint8_t>(tag[3]);
        }
        inline void SetTag(std::uint8_t* record, const char* tag)
        {
            for (int i = 0; i < 4; ++i)
                record[4 + i] = static_cast<std::uint8_t>(tag[i]);
        }
        inline bool IsDirectory(const std::uint8_t* record) { return HasTag(record, "PDIR"); }
        inline bool IsFile(const std::uint8_t* record) { return HasTag(record, "FILE"); }

        inline std::uint32_t NameUnits(const std::uint8_t* record) { return Utility::ReadLE32(record + 8); }
        inline std::uint32_t EntryCount(const std::uint8_t* directory) { return Utility::ReadLE32(directory + 12); }
        inline const std::uint8_t* Entries(const std::uint8_t* directory)
        {
            return directory + DirectoryHeader + 2 * static_cast<std::size_t>(NameUnits(directory));
        }
        inline std::uint32_t EntryHash(const std::uint8_t* directory, std::uint32_t index)
        {
            return Utility::ReadLE32(Entries(directory) + EntrySize * static_cast<std::size_t>(index));
        }
        inline std::uint64_t EntryOffset(const std::uint8_t* directory, std::uint32_t index)
        {
            return Utility::ReadLE64(Entries(directory) + EntrySize * static_cast<std::size_t>(index) + 4);
        }
        // Offset of a file record's data: 44 + 2n.
        inline std::uint32_t FileDataOffset(const std::uint8_t* file) { return FileHeader + 2 * NameUnits(file); }
        inline std::uint32_t NameOffset(const std::uint8_t* record) { return IsDirectory(record) ? DirectoryHeader : FileHeader; }

        // Checks that a directory or file record holds its name, NUL and entries within its
        // length; records with other tags are not looked into. Throws CorruptPackFile.
        void Check(const ChunkHandle& record);

        // Components of a path: they start at its first unit and after every '/' or '\\' that
        // is not the last unit ("Data/" is one component, "/Data" and "a//b" hold an empty one).
        std::vector<std::wstring_view> SplitPath(std::wstring_view path);
        // Maps a record and checks it (Check).
        ChunkRef MapChecked(ChunkedFile& file, std::uint64_t offset, bool writable);

        // Hash of one path component: 'A'-'Z' lower-cased, UTF-16LE units, MurmurHash2 seed 0.
        std::uint32_t HashName(std::wstring_view name);
        std::uint32_t HashName(std::u16string_view units);
        // Units of a path component, surrogate pairs for characters past U+FFFF.
        std::u16string ToUnits(std::wstring_view name);
        // Stored name (the units before the NUL).
        std::u16string StoredUnits(const std::uint8_t* record);
        // True when the stored name equals the units, ignoring ASCII case.
        bool NameMatches(const std::uint8_t* record, std::u16string_view units);

        // Index of the entry with this hash (the last of a run of equal hashes), by binary search.
        std::optional<std::uint32_t> FindEntry(const std::uint8_t* directory, std::uint32_t hash);

        // Builders; the caller has room for exactly the length each writes into its first field.
        void BuildFileRecord(std::uint8_t* destination, std::u16string_view name, std::uint32_t dataLength);
        void BuildDirectoryRecord(std::uint8_t* destination, std::u16string_view name, std::uint64_t childOffset,
                                  std::u16string_view childName);
        void CopyDirectoryAddingEntry(const std::uint8_t* oldDirectory, std::uint8_t* destination,
                                      std::uint64_t childOffset, std::u16string_view childName);
        void CopyDirectoryRemovingEntry(const std::uint8_t* oldDirectory, std::uint8_t* destination, std::uint32_t index);
        void InitRootDirectory(std::uint8_t* destination);
        inline std::uint64_t FileRecordLength(std::size_t nameUnits, std::uint64_t dataLength)
        {
            return dataLength + 2 * static_cast<std::uint64_t>(nameUnits) + 46;
        }
        inline std::uint64_t DirectoryRecordLength(std::size_t nameUnitsWithNul, std::uint64_t entryCount)
        {
            return DirectoryHeader + 2 * static_cast<std::uint64_t>(nameUnitsWithNul) + EntrySize * entryCount;
        }
    }
}
