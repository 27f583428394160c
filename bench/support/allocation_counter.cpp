#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<std::uint64_t> g_allocations{0};
    thread_local std::uint64_t t_allocations = 0;
}

namespace Bench
{
    std::uint64_t Allocations() { return g_allocations.load(std::memory_order_relaxed); }
    std::uint64_t ThreadAllocations() { return t_allocations; }
}

// The replacements pair malloc with free themselves; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
