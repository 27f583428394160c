/*
 * Stores shader code under keys of 64 hex digits, either packed in one file or as loose files in a
 * folder. A packed file is a header, records sorted by key and a data area of LZ4 blocks; Load and
 * FromBytes check the header, and Find searches the records and decodes one block. The span Find
 * returns points into a buffer that later calls reuse, so it must be used or copied before the
 * next Find. PackShaderCacheFolder joins the two forms: it reads the loose files and passes them
 * to WritePackedShaderCache, whose layout must stay in step with Find.
 */
#include "renderer/shader_cache.h"

#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "utility/byte_order.h"
#include "utility/string_conversion.h"

#include <lz4.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Renderer
{
    namespace
    {
        // Capital letters are refused, so the same 32 bytes have just one accepted spelling, which
        // matters because the text also names the file.
        int HexValue(wchar_t c)
        {
            if (c >= L'0' && c <= L'9')
                return c - L'0';
            if (c >= L'a' && c <= L'f')
                return c - L'a' + 10;
            return -1;
        }

        // A folder entry larger than this is not one of ours.
        constexpr std::size_t kLargestFolderEntry = 16u << 20;

        // Closes the descriptor on every way out and accepts the -1 of a failed open. Release
        // hands it over to a caller that needs the result of close.
        class FileDescriptor
        {
        public:
            explicit FileDescriptor(int fd) : m_fd(fd) {}
            ~FileDescriptor()
            {
                if (m_fd >= 0)
                    ::close(m_fd);
            }
            FileDescriptor(const FileDescriptor&) = delete;
            FileDescriptor& operator=(const FileDescriptor&) = delete;
            int Get() const { return m_fd; }
            int Release() { return std::exchange(m_fd, -1); }

        private:
            int m_fd;
        };
    }

    // Walks the sequences without decoding and returns the block's length in bytes, or 0 if no
    // literal run ends exactly at size. For size 5, the token 0x50 and five literals give 6; for
    // size 0, a single zero token gives 1. Match offsets are skipped, not checked.
    std::size_t LZ4BlockLength(std::span<const std::uint8_t> bytes, std::size_t size)
    {
        // A block ends with a sequence of literals only: the first literal run that brings the
        // output to exactly size bytes ends the only block that can decode to that size.
        std::size_t at = 0, produced = 0;
        // A nibble of 15 means more length bytes follow, up to and including the first that is not
        // 255: 15, 255, 10 add up to 280.
        const auto extend = [&](std::size_t& length) {
            if (length != 15)
                return true;
            for (;;)
            {
                if (at >= bytes.size())
                    return false;
                const std::uint8_t more = bytes[at++];
                length += more;
                if (more != 255)
                    return true;
            }
        };
        while (at < bytes.size())
        {
            const std::uint8_t token = bytes[at++];
            std::size_t literals = token >> 4;
            if (!extend(literals) || literals > bytes.size() - at || literals > size - produced)
                return 0;
            at += literals;
            produced += literals;
            if (produced == size)
                return at;
            if (bytes.size() - at < 2)
                return 0;
            at += 2;  // the match offset
            // LZ4 stores match lengths less 4, so a token of 0x12 stands for one literal and then
            // 6 copied bytes.
            std::size_t match = token & 15;
            if (!extend(match) || match + 4 > size - produced)
                return 0;
            produced += match + 4;
        }
        return 0;
    }

    // Turns two digits into one byte, so "0a" gives 10. On failure, out may already be partly
    // overwritten.
    bool ParseShaderKey(std::wstring_view key, ShaderKeyBytes& out)
    {
        if (key.size() != 64)
            return false;
        for (std::size_t i = 0; i < 32; ++i)
        {
            const int high = HexValue(key[2 * i]), low = HexValue(key[2 * i + 1]);
            if (high < 0 || low < 0)
                return false;
            out[i] = std::uint8_t(high * 16 + low);
        }
        return true;
    }

    // A missing file is no error and gives a default cache. A wrong version, or a file under 4
    // bytes, throws from FromBytes.
    PackedShaderCache PackedShaderCache::Load(File::PackFile* pack, std::wstring_view path)
    {
        std::vector<std::uint8_t> bytes;
        try
        {
            File::InputFileStream stream(path, pack);
            const auto range = stream.Bytes();
            bytes.assign(range.begin(), range.end());
        }
        catch (const File::FileNotFound&)
        {
            return PackedShaderCache();
        }
        return FromBytes(std::move(bytes));
    }

    PackedShaderCache PackedShaderCache::FromBytes(std::vector<std::uint8_t> bytes)
    {
        if (bytes.size() < 4 || Utility::ReadLE32(bytes.data()) != kShaderCacheVersion)
            throw std::runtime_error("Bad header version for ShaderCache");
        PackedShaderCache cache;
        // A file of 4 to 7 bytes has a version but no count and is taken as holding no records.
        const std::uint32_t count = bytes.size() >= 8 ? Utility::ReadLE32(bytes.data() + 4) : 0;
        // Only the records that lie wholly inside the file are searched; the data area starts
        // where the header says, so the entries of a truncated file lie outside it and miss.
        const std::size_t present = (bytes.size() >= 8 ? bytes.size() - 8 : 0) / kShaderCacheRecordSize;
        cache.m_count = std::uint32_t(std::min<std::size_t>(count, present));
        cache.m_dataArea = 8 + std::size_t(count) * kShaderCacheRecordSize;
        cache.m_bytes = std::move(bytes);
        return cache;
    }

    std::span<const std::uint8_t> PackedShaderCache::Find(std::wstring_view key)
    {
        ShaderKeyBytes bytes;
        if (!ParseShaderKey(key, bytes))
            return {};
        return Find(bytes);
    }

    std::span<const std::uint8_t> PackedShaderCache::Find(const ShaderKeyBytes& key)
    {
        if (m_count == 0)
            return {};
        const std::uint8_t* records = m_bytes.data() + 8;
        // Lower bound over the records, the key bytes compared as unsigned bytes.
        std::size_t first = 0, count = m_count;
        // Records before first are smaller than the key, and those from first + count on are not.
        // With 5 records the first probe is record 2: if smaller, records 3 and 4 remain,
        // otherwise 0 and 1. Of equal keys the first is found.
        while (count > 0)
        {
            const std::size_t half = count / 2;
            const std::uint8_t* record = records + (first + half) * kShaderCacheRecordSize;
            if (std::memcmp(record, key.data(), key.size()) < 0)
            {
                first += half + 1;
                count -= half + 1;
            }
            else
                count = half;
        }
        if (first == m_count)
            return {};
        const std::uint8_t* record = records + first * kShaderCacheRecordSize;
        if (std::memcmp(record, key.data(), key.size()) != 0)
            return {};
        const std::size_t offset = Utility::ReadLE32(record + 32);
        const std::size_t size = Utility::ReadLE16(record + 36);
        // The data area is compared with the file size first, because the subtraction after it
        // would otherwise wrap around for a truncated file.
        if (size > kOutputBufferSize || m_dataArea > m_bytes.size() || offset > m_bytes.size() - m_dataArea)
            return {};
        // The block's end is not stored: blocks need not lie back to back, so the block is the run
        // of sequences, within the rest of the file, whose output reaches exactly size bytes.
        const std::uint8_t* block = m_bytes.data() + m_dataArea + offset;
        const std::size_t length = LZ4BlockLength({block, m_bytes.size() - m_dataArea - offset}, size);
        if (length == 0 || length > std::size_t(std::numeric_limits<int>::max()))
            return {};
        m_output.resize(kOutputBufferSize);
        // This call needs the exact compressed length, which is why LZ4BlockLength runs before it.
        // It returns a negative number for malformed input.
        const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(block), reinterpret_cast<char*>(m_output.data()), int(length), int(size));
        if (decoded < 0 || std::size_t(decoded) != size)
            return {};
        return {m_output.data(), size};
    }

    std::vector<std::uint8_t> WritePackedShaderCache(std::vector<PackedShaderCacheEntry> entries)
    {
        // Find's binary search depends on this order. Being stable, the sort keeps entries with
        // equal keys as given, so the first one given is the one Find returns.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> out(8 + entries.size() * kShaderCacheRecordSize);
        Utility::WriteLE32(out.data(), kShaderCacheVersion);
        Utility::WriteLE32(out.data() + 4, std::uint32_t(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const auto& entry = entries[i];
            // The record's size field has 16 bits, so 65535 bytes is the longest code it can hold.
            if (entry.code.size() > 0xFFFF)
                throw std::length_error("shader code too long for a ShaderCache.dat record");
            std::vector<char> block(std::size_t(LZ4_compressBound(int(entry.code.size()))));
            const int written = LZ4_compress_default(reinterpret_cast<const char*>(entry.code.data()), block.data(), int(entry.code.size()),
                                                     int(block.size()));
            if (written <= 0 && !entry.code.empty())
                throw std::runtime_error("LZ4 could not compress a shader");
            std::uint8_t* record = out.data() + 8 + i * kShaderCacheRecordSize;
            std::memcpy(record, entry.key.data(), 32);
            // The offset counts from the start of the data area, not of the file, so it can be set
            // before the data is appended behind the records.
            Utility::WriteLE32(record + 32, std::uint32_t(data.size()));
            Utility::WriteLE16(record + 36, std::uint16_t(entry.code.size()));
            data.insert(data.end(), block.begin(), block.begin() + std::max(written, 0));
        }
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }

    std::vector<std::uint8_t> PackShaderCacheFolder(const std::string& root, std::vector<std::string>& skipped)
    {
        namespace fs = std::filesystem;
        const ShaderCacheFolder folder(root);
        std::vector<PackedShaderCacheEntry> entries;
        std::error_code error;
        for (const fs::directory_entry& sub : fs::directory_iterator(root, error))
        {
            const std::string prefix = sub.path().filename().string();
            if (!sub.is_directory(error) || sub.is_symlink(error))
            {
                skipped.push_back(sub.path().string() + ": not a folder of the cache");
                continue;
            }
            for (const fs::directory_entry& file : fs::directory_iterator(sub.path(), error))
            {
                const std::string name = file.path().filename().string();
                PackedShaderCacheEntry entry;
                const std::wstring key = Utility::ToWideStringReplacingInvalid(name);
                // Read builds the path from the key alone, so a file must lie in the folder named
                // by its first two digits: a key starting with 3f belongs in 3f. Elsewhere, Read
                // would look for a different file than the one listed.
                if (!ParseShaderKey(key, entry.key) || name.compare(0, 2, prefix) != 0)
                {
                    skipped.push_back(file.path().string() + ": not a shader key");
                    continue;
                }
                if (!folder.Read(key, entry.code))
                {
                    skipped.push_back(file.path().string() + ": not a readable regular file");
                    continue;
                }
                // Checked here so that one long file is skipped, where WritePackedShaderCache
                // would throw and lose the whole pack.
                if (entry.code.size() > 0xFFFF)
                {
                    skipped.push_back(file.path().string() + ": longer than a record can hold");
                    continue;
                }
                entries.push_back(std::move(entry));
            }
        }
        if (error)
            skipped.push_back(root + ": " + error.message());
        return WritePackedShaderCache(std::move(entries));
    }

    // With root "c" a key starting with 3f gives c/3f/3f..., the rest of the key following. Write
    // cuts the folder c/3f from it as the root's length plus 3.
    std::string ShaderCacheFolder::PathOf(std::wstring_view key) const
    {
        const std::string narrow = Utility::ToNarrowString(key);
        return m_root + "/" + narrow.substr(0, 2) + "/" + narrow;
    }

    bool ShaderCacheFolder::Read(std::wstring_view key, std::vector<std::uint8_t>& out) const
    {
        out.clear();
        // An empty root turns the folder off, here and in Write and Delete; PathOf would otherwise
        // give a path at the top of the file system.
        if (m_root.empty())
            return false;
        // Not through a link, and never blocking on a FIFO someone put there.
        FileDescriptor fd(::open(PathOf(key).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.Get() < 0)
            return false;
        struct stat status;
        // Asks the open descriptor rather than the path, so the answers are about the very file
        // that is read below.
        if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) || std::size_t(status.st_size) > kLargestFolderEntry)
            return false;
        out.resize(std::size_t(status.st_size));
        std::size_t done = 0;
        while (done < out.size())
        {
            const ssize_t n = ::read(fd.Get(), out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A read of 0 means the file became shorter since its size was taken, so the partial
            // content is dropped.
            if (n <= 0)
            {
                out.clear();
                return false;
            }
            done += std::size_t(n);
        }
        return true;
    }

    void ShaderCacheFolder::Write(std::wstring_view key, std::span<const std::uint8_t> code) const
    {
        if (m_root.empty())
            return;
        const std::string path = PathOf(key);
        ::mkdir(m_root.c_str(), 0777);
        ::mkdir(path.substr(0, m_root.size() + 3).c_str(), 0777);
        // Written beside the entry and renamed over it, so that a full disk never leaves half an
        // entry behind.
        const std::string temporary = path + ".partial";
        // O_TRUNC discards what an interrupted earlier write left under this name.
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
        if (fd.Get() < 0)
            return;
        std::size_t done = 0;
        while (done < code.size())
        {
            const ssize_t n = ::write(fd.Get(), code.data() + done, code.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        // Closed by hand because a write error may be reported only at this point. Release keeps
        // the destructor from closing the same number again, which could by then belong to another
        // file.
        const bool closed = ::close(fd.Release()) == 0;
        if (done == code.size() && closed)
            ::rename(temporary.c_str(), path.c_str());
        else
            ::unlink(temporary.c_str());
    }

    void ShaderCacheFolder::Delete(std::wstring_view key) const
    {
        // The result is ignored, so deleting an entry that does not exist does nothing.
        if (!m_root.empty())
            ::unlink(PathOf(key).c_str());
    }
}
