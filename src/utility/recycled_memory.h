#pragma once
// Memory for the small objects that a running world makes and ends by the dozen each second (game
// and animated objects, their components, the short lists they keep): each thread keeps the blocks
// freed lately, by size, for the next ones of about that size. A steady stream of objects made and
// ended then takes nothing from the heap, while every object is still built and destroyed whole
// (nothing of an ended object's state can reach the next one made in its memory).
//
// Under AddressSanitizer (the sanitized tests and the fuzz targets) a thread keeps no blocks unless
// it turns keeping on: every block then comes from the heap and goes back to it, so that the leak
// checker (libFuzzer's after each input too) and the use-after-free check see each object's memory
// as they would without the pool. A kept block would hide both: its freeing is no free, the links of
// a spare list lie in poisoned memory the leak checker does not follow, and a stale pointer reaches
// the next object built there. Where a thread does keep blocks, a waiting one is poisoned.
// Blocks may be freed on another thread than the one that took them: each goes to the freeing
// thread's spares (once that thread has taken blocks of its own), and a thread's spares go back to
// the heap when it ends.

#include <cstddef>
#include <new>

namespace Utility
{
    // Blocks above this size come from the heap and go straight back to it.
    inline constexpr std::size_t LargestRecycledBlock = 4096;
    // What one thread keeps at most, in bytes: a few hundred objects' worth of components.
    inline constexpr std::size_t RecycledBytesKept = std::size_t(1) << 20;

    // A block of at least `size` bytes, aligned for any fundamental type.
    void* TakeRecycledBlock(std::size_t size);
    // Gives back a block from TakeRecycledBlock with the size it was taken with.
    void GiveBackRecycledBlock(void* block, std::size_t size) noexcept;
    // Gives the blocks the calling thread keeps back to the heap; it keeps blocks again from the
    // next one freed.
    void ReleaseRecycledBlocks() noexcept;
    // The blocks the calling thread keeps for reuse (for tests).
    std::size_t RecycledBlocksKept();
    // Turns keeping freed blocks on or off for the calling thread and says whether it was on; turned
    // off, the blocks it keeps go back to the heap. On by default, except under AddressSanitizer.
    // Tests of the pool turn it on, as the unsanitized client has it.
    bool KeepRecycledBlocks(bool keep) noexcept;

    // Class-level allocation through the recycled blocks: a class derives from this to have its
    // objects (and those of every class derived from it) built in them. Deleting through a base
    // needs a virtual destructor, as always, so that the block goes back with its real size.
    struct RecycledAllocation
    {
        static void* operator new(std::size_t size) { return TakeRecycledBlock(size); }
        static void operator delete(void* block, std::size_t size) noexcept { GiveBackRecycledBlock(block, size); }
        // Null when no memory can be had. Every block comes from the global operator new, so the
        // one a throwing constructor leaves goes straight back to the heap.
        static void* operator new(std::size_t size, const std::nothrow_t&) noexcept
        {
            try
            {
                return TakeRecycledBlock(size);
            }
            catch (...)
            {
                return nullptr;
            }
        }
        static void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }
        // Over-aligned classes take their memory from the heap.
        static void* operator new(std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
        static void operator delete(void* block, std::align_val_t alignment) noexcept { ::operator delete(block, alignment); }
    };

    // A standard allocator over the recycled blocks, for the lists objects keep.
    template <typename T>
    struct RecycledAllocator
    {
        using value_type = T;

        RecycledAllocator() = default;
        template <typename U>
        RecycledAllocator(const RecycledAllocator<U>&) noexcept
        {
        }

        T* allocate(std::size_t count)
        {
            static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
            if (count > static_cast<std::size_t>(-1) / sizeof(T))
                throw std::bad_array_new_length();
            return static_cast<T*>(TakeRecycledBlock(count * sizeof(T)));
        }
        void deallocate(T* block, std::size_t count) noexcept { GiveBackRecycledBlock(block, count * sizeof(T)); }

        template <typename U>
        bool operator==(const RecycledAllocator<U>&) const noexcept
        {
            return true;
        }
    };
}
