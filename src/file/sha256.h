#pragma once
// SHA-256 (FIPS 180-4): the digests of pack files and directories, of downloaded and cached files,
// and of the login and item data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Utility
{
    using Sha256Digest = std::array<std::uint8_t, 32>;

    class Sha256
    {
    public:
        Sha256() { Start(); }
        void Start();
        void Update(const void* bytes, std::size_t byteCount);
        // Pads and processes the last block; call once, then StoreDigest.
        void Final();
        // The eight state words, each big-endian: the standard digest.
        void StoreDigest(std::uint8_t* out32) const;

    private:
        std::uint32_t state_[8];
        std::uint64_t bitLength_;
        std::uint8_t block_[64];
        std::uint32_t fill_;
    };

    void ComputeSha256(const void* bytes, std::size_t byteCount, std::uint8_t* out32);
    Sha256Digest ComputeSha256(const void* bytes, std::size_t byteCount);
}

namespace File
{
    // Digest of a whole disk file read through one read-only mapping; returns the file's size
    // (low 32 bits), or 0 without touching the output when the file is empty or cannot be read.
    std::uint32_t ComputeFileSha256(const std::wstring& path, std::uint8_t* out32);
}
