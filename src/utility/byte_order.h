/*
 * Builds integers from single bytes with shifts and splits them the same way, so results depend on
 * neither the host's byte order nor the pointer's alignment. No function checks for null or a
 * length: the caller must provide the value's full width at p. Floats travel as their 32-bit
 * pattern.
 */
#pragma once
// Explicit little-endian (files, pack, tables, caches) and big-endian (network) access to byte
// buffers. Never reinterpret a buffer as a packed struct.

#include <bit>
#include <cstdint>
#include <cstring>

namespace Utility
{
    inline std::uint16_t ReadLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
    inline std::uint32_t ReadLE32(const std::uint8_t* p)
    {
        // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80
        // or more would reach the sign bit.
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    inline std::uint64_t ReadLE64(const std::uint8_t* p)
    {
        // The upper half is widened first because shifting a 32-bit value by 32 is undefined.
        return static_cast<std::uint64_t>(ReadLE32(p)) | (static_cast<std::uint64_t>(ReadLE32(p + 4)) << 32);
    }
    inline float ReadLEFloat(const std::uint8_t* p) { return std::bit_cast<float>(ReadLE32(p)); }

    inline void WriteLE16(std::uint8_t* p, std::uint16_t v)
    {
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    }
    inline void WriteLE32(std::uint8_t* p, std::uint32_t v)
    {
        // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    inline void WriteLE64(std::uint8_t* p, std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    inline void WriteLEFloat(std::uint8_t* p, float v) { WriteLE32(p, std::bit_cast<std::uint32_t>(v)); }

    inline std::uint16_t ReadBE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
    inline std::uint32_t ReadBE32(const std::uint8_t* p)
    {
        return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
               (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
    }
    inline std::uint64_t ReadBE64(const std::uint8_t* p)
    {
        return (static_cast<std::uint64_t>(ReadBE32(p)) << 32) | ReadBE32(p + 4);
    }
    inline void WriteBE16(std::uint8_t* p, std::uint16_t v)
    {
        p[0] = static_cast<std::uint8_t>(v >> 8);
        p[1] = static_cast<std::uint8_t>(v);
    }
    inline void WriteBE32(std::uint8_t* p, std::uint32_t v)
    {
        // The shift falls 24, 16, 8, 0, so 0x11223344 is stored as 11 22 33 44.
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    inline void WriteBE64(std::uint8_t* p, std::uint64_t v)
    {
        WriteBE32(p, static_cast<std::uint32_t>(v >> 32));
        WriteBE32(p + 4, static_cast<std::uint32_t>(v));
    }
}
