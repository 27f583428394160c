#pragma once
// Counts the allocations made through operator new, so that benchmarks can show a steady state that
// allocates nothing. Linking this library into a benchmark replaces the global operator new.

#include <cstdint>

namespace Bench
{
    // Allocations made so far by the whole process.
    std::uint64_t Allocations();
    // Allocations made so far by the calling thread.
    std::uint64_t ThreadAllocations();
}
