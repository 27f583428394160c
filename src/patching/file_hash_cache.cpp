/*
 * Answers whether a file beside the program still has a known digest without reading it again. The
 * constructor loads the remembered records, GetFileHash returns a record while the file's
 * modification time matches or hashes the file and replaces the record, and Save writes the whole
 * map back. The dirty_ flag links the last two: hashing sets it, a completed save clears it, and
 * the destructor saves whatever is still pending. Load and Save must agree byte for byte on the
 * record layout.
 */
#include "patching/file_hash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "file/sha256.h"
#include "patching/patch_paths.h"
#include "utility/byte_order.h"
#include "utility/string_conversion.h"

namespace Patching
{
    namespace
    {
        // Seconds from 1601-01-01 to 1970-01-01.
        constexpr std::uint64_t EpochDifference = 11644473600ULL;

        // Example: 0 seconds and 250 ns give 116444736000000000 + 2, since the division drops what
        // is below 100 ns.
        std::uint64_t ToFileTime(const struct timespec& time)
        {
            return (static_cast<std::uint64_t>(time.tv_sec) + EpochDifference) * 10000000ULL +
                   static_cast<std::uint64_t>(time.tv_nsec) / 100;
        }

        // Loops because read may return fewer bytes than asked for. A file that shrank since its
        // size was taken ends the loop early, and the vector is then cut to what arrived and the
        // result is false.
        bool ReadAll(int descriptor, std::vector<std::uint8_t>& bytes, std::size_t expected)
        {
            bytes.resize(expected);
            std::size_t done = 0;
            while (done < expected)
            {
                const ssize_t n = ::read(descriptor, bytes.data() + done, expected - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            bytes.resize(done);
            return done == expected;
        }

        // Surrogates must come as a high unit followed directly by a low one. D83D DE00 passes,
        // while D83D as the last unit, or DE00 without a high unit before it, fails. An empty name
        // passes.
        bool IsValidUtf16(const std::uint8_t* bytes, std::size_t units)
        {
            for (std::size_t i = 0; i < units; ++i)
            {
                const std::uint16_t unit = Utility::ReadLE16(bytes + 2 * i);
                if (unit >= 0xD800 && unit <= 0xDBFF)
                {
                    if (i + 1 >= units)
                        return false;
                    const std::uint16_t next = Utility::ReadLE16(bytes + 2 * (i + 1));
                    if (next < 0xDC00 || next > 0xDFFF)
                        return false;
                    // The low half was checked with its high half; visited by itself it would be
                    // refused.
                    ++i;
                }
                else if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return false;
            }
            return true;
        }
    }

    int OpenRegularFileForReading(const std::string& path)
    {
        // Non-blocking so that opening a FIFO never waits for a writer.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            return -1;
        struct stat status{};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        {
            // The error is chosen before close, which may overwrite errno. When fstat itself
            // failed, the zeroed status is no directory, so the result is EINVAL.
            const int error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
            ::close(descriptor);
            errno = error;
            return -1;
        }
        return descriptor;
    }

    // folder_ is built from the member baseFolder_, not from the parameter, which has been moved
    // from by then. This needs baseFolder_ to stay declared before folder_ in the class.
    FileHashCache::FileHashCache(std::wstring baseFolder, std::wstring cacheFileName)
        : baseFolder_(std::move(baseFolder)), folder_(baseFolder_), cacheFileName_(std::move(cacheFileName))
    {
        Load();
    }

    FileHashCache::~FileHashCache()
    {
        // An exception leaving a destructor would end the program.
        try
        {
            Save();
        }
        catch (...)
        {
            // A cache that cannot be saved costs a hash next time, nothing more.
        }
    }

    void FileHashCache::Load()
    {
        const int descriptor = OpenRegularFileForReading(Utility::ToNarrowString(cacheFileName_));
        if (descriptor < 0)
            return;
        struct stat status{};
        std::vector<std::uint8_t> bytes;
        const bool complete = ::fstat(descriptor, &status) == 0 && ReadAll(descriptor, bytes, static_cast<std::size_t>(status.st_size));
        ::close(descriptor);
        if (!complete)
            return;

        // Records gather in a local map that replaces entries_ only after the last one has passed,
        // so each early return leaves the cache empty instead of half filled.
        std::map<std::wstring, FileHashRecord> loaded;
        std::size_t position = 0;
        const auto left = [&] { return bytes.size() - position; };
        if (left() < 4)
            return;
        const std::uint32_t count = Utility::ReadLE32(bytes.data());
        position = 4;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (left() < 4)
                return;
            // Example: the name a.txt has 5 units, so 10 name bytes plus the 44 of the record must
            // still be there. The sum is made in 64 bits, so a huge count cannot wrap and pass.
            const std::uint32_t units = Utility::ReadLE32(bytes.data() + position);
            position += 4;
            // Checked before anything is sized by it.
            if (static_cast<std::uint64_t>(units) * 2 + RecordSize > left())
                return;
            const std::uint8_t* name = bytes.data() + position;
            if (!IsValidUtf16(name, units))
                return;
            std::wstring key = Utility::FromUtf16LE(name, static_cast<std::size_t>(units) * 2);
            position += static_cast<std::size_t>(units) * 2;
            const std::uint8_t* record = bytes.data() + position;
            FileHashRecord entry;
            // Offsets within the record: time low at 0, time high at 4, size at 8, digest from 12
            // to 43.
            entry.time = Utility::ReadLE32(record) | static_cast<std::uint64_t>(Utility::ReadLE32(record + 4)) << 32;
            entry.size = Utility::ReadLE32(record + 8);
            std::copy(record + 12, record + 44, entry.digest.begin());
            position += RecordSize;
            // When a name occurs twice, the later record wins.
            loaded[std::move(key)] = entry;
        }
        entries_ = std::move(loaded);
    }

    bool FileHashCache::GetFileHash(const std::wstring& relativePath, std::uint32_t& size, std::array<std::uint8_t, 32>& digest)
    {
        // A key the next load would refuse, or a name that leaves the folder, is never looked at.
        if (relativePath.empty() || !IsCleanPath(relativePath))
            return false;
        // Non-blocking so that a FIFO in the file's place never waits for a writer.
        const int descriptor = folder_.Open(relativePath, O_RDONLY | O_NONBLOCK);
        if (descriptor < 0)
            return false;
        struct stat status{};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        {
            ::close(descriptor);
            return false;
        }
        // Taken before the content is read, so a write during hashing that moves the time makes
        // the next call hash again. Times are compared for equality, so a file set back to an
        // older time is hashed again too.
        const std::uint64_t time = ToFileTime(status.st_mtim);
        if (const auto found = entries_.find(relativePath); found != entries_.end() && found->second.time == time)
        {
            ::close(descriptor);
            size = found->second.size;
            digest = found->second.digest;
            return true;
        }
        // Hashed from the descriptor that was checked, so a swapped file cannot slip in.
        Utility::Sha256 hash;
        std::uint64_t total = 0;
        std::vector<std::uint8_t> buffer(1 << 16);
        for (;;)
        {
            const ssize_t n = ::read(descriptor, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            // A failed read records nothing and leaves the caller's size and digest untouched.
            if (n < 0)
            {
                ::close(descriptor);
                return false;
            }
            if (n == 0)
                break;
            hash.Update(buffer.data(), static_cast<std::size_t>(n));
            total += static_cast<std::uint64_t>(n);
        }
        ::close(descriptor);
        hash.Final();
        FileHashRecord record;
        record.time = time;
        // Keeps the low 32 bits: a file of 5368709120 bytes is recorded with size 1073741824.
        record.size = static_cast<std::uint32_t>(total);
        hash.StoreDigest(record.digest.data());
        entries_[relativePath] = record;
        dirty_ = true;
        size = record.size;
        digest = record.digest;
        return true;
    }

    void FileHashCache::Save()
    {
        if (!dirty_)
            return;
        std::vector<std::uint8_t> bytes(4);
        Utility::WriteLE32(bytes.data(), static_cast<std::uint32_t>(entries_.size()));
        for (const auto& [name, record] : entries_)
        {
            const std::vector<std::uint8_t> units = Utility::ToUtf16LE(name);
            std::uint8_t head[4];
            // The length is stored in units, not bytes, as Load expects.
            Utility::WriteLE32(head, static_cast<std::uint32_t>(units.size() / 2));
            bytes.insert(bytes.end(), head, head + 4);
            bytes.insert(bytes.end(), units.begin(), units.end());
            std::uint8_t fields[RecordSize];
            Utility::WriteLE32(fields, static_cast<std::uint32_t>(record.time));
            Utility::WriteLE32(fields + 4, static_cast<std::uint32_t>(record.time >> 32));
            Utility::WriteLE32(fields + 8, record.size);
            std::copy(record.digest.begin(), record.digest.end(), fields + 12);
            bytes.insert(bytes.end(), fields, fields + RecordSize);
        }

        const std::string path = Utility::ToNarrowString(cacheFileName_);
        // Same folder as the final name, so the rename stays within one file system and replaces
        // the old file in one step.
        const std::string temporary = path + ".tmp";
        const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (descriptor < 0)
            return;
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::write(descriptor, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        // The data must reach the disk before the rename; otherwise a crash could leave the final
        // name on an incomplete file.
        const bool written = done == bytes.size() && ::fsync(descriptor) == 0;
        ::close(descriptor);
        if (!written || ::rename(temporary.c_str(), path.c_str()) != 0)
        {
            ::unlink(temporary.c_str());
            return;
        }
        // Reached only after the rename, so a failed save is tried again by the next call or the
        // destructor.
        dirty_ = false;
    }
}
