#pragma once
// HashCache.dat: the SHA-256 of each file beside the program, remembered with the file's
// modification time so that an unchanged file is not hashed again on every run.
//
// File layout (little-endian, no header): u32 entry count, then per entry u32 name length in
// UTF-16 units, the name, and a 44-byte record {u32 time low, u32 time high, u32 size, digest}.
// Any damage (a short read, a length past the end, a bad UTF-16 name) discards every entry.

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "patching/working_folder.h"

namespace Patching
{
    struct FileHashRecord
    {
        // Modification time in 100 ns intervals since 1601-01-01.
        std::uint64_t time = 0;
        std::uint32_t size = 0;
        std::array<std::uint8_t, 32> digest{};
    };

    class FileHashCache
    {
    public:
        static constexpr std::size_t RecordSize = 44;

        // Loads the cache file at once; a missing, unreadable or damaged file gives an empty cache.
        FileHashCache(std::wstring baseFolder, std::wstring cacheFileName);
        // Saves when changed.
        ~FileHashCache();
        FileHashCache(const FileHashCache&) = delete;
        FileHashCache& operator=(const FileHashCache&) = delete;

        // False when the path is not a clean relative path, or the file beneath the base folder is
        // not a readable regular file reached without a link; otherwise its
        // size (low 32 bits) and digest, from the cache while the modification time is unchanged.
        bool GetFileHash(const std::wstring& relativePath, std::uint32_t& size, std::array<std::uint8_t, 32>& digest);
        // Writes the file when an entry changed, through a temporary file renamed into place; a
        // failure leaves the old file and the cache dirty.
        void Save();

        const std::map<std::wstring, FileHashRecord>& Entries() const { return entries_; }
        bool IsDirty() const { return dirty_; }
        const WorkingFolder& Folder() const { return folder_; }

    private:
        void Load();

        std::wstring baseFolder_;
        WorkingFolder folder_;
        std::wstring cacheFileName_;
        bool dirty_ = false;
        std::map<std::wstring, FileHashRecord> entries_;
    };

    // Opens a regular file for reading without following a FIFO or device into a wait; -1 with
    // errno set otherwise (EISDIR, EINVAL for anything that is not a regular file).
    int OpenRegularFileForReading(const std::string& path);
}
