#pragma once
// The two caches of compiled shader code.
//
// The packed cache "ShaderCache.dat" ships in the content pack and is only read: a version, a
// count, records sorted by their 32 key bytes (compared as unsigned bytes), and a data area of LZ4
// blocks, all little-endian:
//     uint32 version (2), uint32 count N, N x {32 key bytes, uint32 offset into the data area,
//     uint16 decoded size}, data area.
// The cache folder "ShaderCache/<first two key digits>/<key>" holds one file per shader this
// installation compiled: the code exactly as compiled, nothing around it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace File
{
    class PackFile;
}

namespace Renderer
{
    inline constexpr std::uint32_t kShaderCacheVersion = 2;
    inline constexpr std::size_t kShaderCacheRecordSize = 38;
    // The compile flags that enter every key (full optimisation).
    inline constexpr std::uint32_t kShaderCompileFlags = 0x8000;

    using ShaderKeyBytes = std::array<std::uint8_t, 32>;

    // The 64 lowercase hexadecimal digits of a key to its 32 bytes; false for text that is not
    // exactly that.
    bool ParseShaderKey(std::wstring_view key, ShaderKeyBytes& out);
    // Bytes of the LZ4 block at the start of bytes that decodes to exactly size bytes, 0 when no
    // such block lies within them.
    std::size_t LZ4BlockLength(std::span<const std::uint8_t> bytes, std::size_t size);

    class PackedShaderCache
    {
    public:
        // SPIR-V is larger than the code the format was made for: the decode buffer is as large as
        // a record's 16-bit size can ask for.
        static constexpr std::size_t kOutputBufferSize = 0xFFFF;

        // An empty cache (version 2, no records).
        PackedShaderCache() = default;
        // Reads "ShaderCache.dat" through the pack (or the disk); a missing file is an empty cache.
        // Throws std::runtime_error "Bad header version for ShaderCache" for a version other than 2.
        static PackedShaderCache Load(File::PackFile* pack, std::wstring_view path = L"ShaderCache.dat");
        // The same over bytes already read.
        static PackedShaderCache FromBytes(std::vector<std::uint8_t> bytes);

        // The decoded code of the key, valid until the next Find; empty on a miss. A record whose
        // size exceeds the buffer, whose block lies outside the file, or whose block does not
        // decode to exactly its size and end where the next block (or the file) begins is a miss.
        std::span<const std::uint8_t> Find(std::wstring_view key);
        std::span<const std::uint8_t> Find(const ShaderKeyBytes& key);

        std::uint32_t RecordCount() const { return m_count; }

    private:
        std::vector<std::uint8_t> m_bytes;
        std::uint32_t m_count = 0;
        std::size_t m_dataArea = 8;
        // Where each block starts in the data area, sorted, and the data area's end.
        std::vector<std::uint8_t> m_output;
    };

    // Writes a packed cache from {key, code} pairs (sorted here): the tool that makes a
    // ShaderCache.dat from a cache folder, and the tests. Throws std::length_error for code longer
    // than a record's size field can hold.
    struct PackedShaderCacheEntry
    {
        ShaderKeyBytes key;
        std::vector<std::uint8_t> code;
    };
    std::vector<std::uint8_t> WritePackedShaderCache(std::vector<PackedShaderCacheEntry> entries);

    // Every entry of a cache folder as a packed cache. Names that are not "<xx>/<64 digits>" with xx
    // the key's first two digits, entries that are not regular files (links, FIFOs), and code too
    // long for a record are left out, each named in skipped with the reason.
    std::vector<std::uint8_t> PackShaderCacheFolder(const std::string& root, std::vector<std::string>& skipped);

    // The cache folder under a root folder (the working directory's "ShaderCache" by default); an
    // empty root is no folder at all.
    class ShaderCacheFolder
    {
    public:
        explicit ShaderCacheFolder(std::string root = "ShaderCache") : m_root(std::move(root)) {}

        // root + "/" + the first two digits + "/" + key.
        std::string PathOf(std::wstring_view key) const;
        const std::string& Root() const { return m_root; }

        // The entry's bytes; false when there is none (or it cannot be read as a regular file).
        bool Read(std::wstring_view key, std::vector<std::uint8_t>& out) const;
        // Creates the two folders and the file; every failure is ignored (the cache is only a cache).
        void Write(std::wstring_view key, std::span<const std::uint8_t> code) const;
        void Delete(std::wstring_view key) const;

    private:
        std::string m_root;
    };
}
