#pragma once
// MurmurHash2, 32-bit. Seed 0 keys pack path components, object types and name keys; seed 213794
// keys shader-fragment names. The values are stored in files and compared with the servers', so
// the algorithm is the published one exactly.

#include <cstdint>

namespace Utility
{
    inline constexpr std::uint32_t ShaderFragmentHashSeed = 213794;

    // byteCount is a signed 32-bit count as the callers pass it (twice the units of a UTF-16 text).
    std::uint32_t MurmurHash2(std::int32_t byteCount, const void* bytes, std::uint32_t seed);
    std::uint32_t MurmurHash2Seed0(std::int32_t byteCount, const void* bytes);
}
