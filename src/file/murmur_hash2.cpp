#include "file/murmur_hash2.h"

#include "utility/byte_order.h"

namespace Utility
{
    std::uint32_t MurmurHash2(std::int32_t byteCount, const void* bytes, std::uint32_t seed)
    {
        constexpr std::uint32_t m = 0x5bd1e995;
        constexpr int r = 24;
        const auto* data = static_cast<const std::uint8_t*>(bytes);
        // The count is taken as its 32-bit pattern in the start value; a negative count hashes
        // no bytes rather than reading before or past the buffer.
        std::uint32_t h = seed ^ static_cast<std::uint32_t>(byteCount);
        std::uint32_t remaining = byteCount > 0 ? static_cast<std::uint32_t>(byteCount) : 0;

        while (remaining >= 4)
        {
            std::uint32_t k = ReadLE32(data);
            k *= m;
            k ^= k >> r;
            k *= m;
            h *= m;
            h ^= k;
            data += 4;
            remaining -= 4;
        }

        switch (remaining)
        {
        case 3: h ^= static_cast<std::uint32_t>(data[2]) << 16; [[fallthrough]];
        case 2: h ^= static_cast<std::uint32_t>(data[1]) << 8; [[fallthrough]];
        case 1:
            h ^= static_cast<std::uint32_t>(data[0]);
            h *= m;
        }

        h ^= h >> 13;
        h *= m;
        h ^= h >> 15;
        return h;
    }

    std::uint32_t MurmurHash2Seed0(std::int32_t byteCount, const void* bytes)
    {
        return MurmurHash2(byteCount, bytes, 0);
    }
}
