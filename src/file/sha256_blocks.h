#pragma once
// The SHA-256 compression function over whole 64-byte blocks, in a portable form and, where the
// processor has the SHA extensions, a hardware form. Separate so that tests can check both.

#include <cstddef>
#include <cstdint>

namespace Utility::Sha256Blocks
{
    void Portable(std::uint32_t* state8, const std::uint8_t* blocks, std::size_t blockCount);
    bool HardwareAvailable();
    // Only when HardwareAvailable().
    void Hardware(std::uint32_t* state8, const std::uint8_t* blocks, std::size_t blockCount);
    // The form this processor uses.
    void Process(std::uint32_t* state8, const std::uint8_t* blocks, std::size_t blockCount);
}
