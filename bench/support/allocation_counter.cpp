/*
 * Replaces the global operator new and delete with malloc and free, and adds every request to two
 * counters, one for the whole process and one for the calling thread. The array forms forward to
 * the single-object forms, so an array counts once. Freeing never lowers a counter, so a caller
 * that wants the cost of a stretch of code takes the difference of two readings.
 */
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
    // malloc(0) may return null, which would be taken here for exhausted memory; asking for one
    // byte keeps a zero-size request valid.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow forms too: otherwise the library's (or the sanitizer's) would allocate what these free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    ++t_allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
