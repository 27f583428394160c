#include "utility/recycled_memory.h"

#include <cstdint>

#include <sanitizer/asan_interface.h>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_RECYCLED_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_RECYCLED_UNDER_ASAN 1
#endif
#endif

#if defined(KESTRUNE_RECYCLED_UNDER_ASAN)
// The sanitizer runtime's (g++ ships no header declaring it).
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* block);
#endif

namespace Utility
{
    namespace
    {
        // Sizes are rounded up to steps of this many bytes; a block of one step fits every size it
        // stands for, and holds the link of the list it waits in.
        constexpr std::size_t kStep = 16;
        constexpr std::size_t kClasses = LargestRecycledBlock / kStep + 1;
#if defined(KESTRUNE_RECYCLED_UNDER_ASAN)
        constexpr bool kUnderAddressSanitizer = true;
#else
        constexpr bool kUnderAddressSanitizer = false;
#endif

        constexpr bool kKeepsByDefault = !kUnderAddressSanitizer;

        // Whether a block may wait in the spares of its size's step. A block taken while keeping
        // was off is the size asked for under AddressSanitizer (so that its bounds are the object's
        // own), and may be given back once keeping is on again: kept, it would be too small for
        // the larger sizes of its step.
        bool HoldsStep([[maybe_unused]] void* block, [[maybe_unused]] std::size_t c)
        {
#if defined(KESTRUNE_RECYCLED_UNDER_ASAN)
            return __sanitizer_get_allocated_size(block) >= c * kStep;
#else
            return true;
#endif
        }

        struct Spare
        {
            Spare* next;
        };

        // Only trivially destructible state, so that blocks freed during the thread's own teardown
        // (after the closer below has run) still find it, and then go to the heap.
        struct Spares
        {
            Spare* heads[kClasses];
            std::size_t bytes;
            std::size_t blocks;
            // Set once the closer exists, and once it has run.
            bool open;
            bool closed;
            bool keeps;
        };
        thread_local Spares t_spares{{}, 0, 0, false, false, kKeepsByDefault};

        std::size_t ClassOf(std::size_t size) { return size == 0 ? 1 : (size + kStep - 1) / kStep; }

        // Made by a thread's first block from the heap: a thread keeps spares only from then on, so
        // that one whose first act is to free (the main thread's static teardown, after its
        // thread-local objects are gone) never keeps blocks that nothing would give back.
        struct SparesCloser
        {
            SparesCloser() { t_spares.open = true; }
            ~SparesCloser()
            {
                t_spares.closed = true;
                ReleaseRecycledBlocks();
            }
        };

        void OpenSpares() { thread_local SparesCloser closer; }
    }

    void* TakeRecycledBlock(std::size_t size)
    {
        if (size > LargestRecycledBlock)
            return ::operator new(size);
        const std::size_t c = ClassOf(size);
        if (!t_spares.keeps)
            return ::operator new(kUnderAddressSanitizer ? size : c * kStep);
        Spare* spare = t_spares.heads[c];
        if (spare == nullptr)
        {
            if (!t_spares.open)
                OpenSpares();
            return ::operator new(c * kStep);
        }
        ASAN_UNPOISON_MEMORY_REGION(spare, c * kStep);
        t_spares.heads[c] = spare->next;
        t_spares.bytes -= c * kStep;
        --t_spares.blocks;
        return spare;
    }

    void GiveBackRecycledBlock(void* block, std::size_t size) noexcept
    {
        if (block == nullptr)
            return;
        const std::size_t c = ClassOf(size);
        if (size > LargestRecycledBlock || !t_spares.keeps || !t_spares.open || t_spares.closed ||
            t_spares.bytes + c * kStep > RecycledBytesKept || !HoldsStep(block, c))
        {
            ::operator delete(block);
            return;
        }
        t_spares.heads[c] = new (block) Spare{t_spares.heads[c]};
        ASAN_POISON_MEMORY_REGION(block, c * kStep);
        t_spares.bytes += c * kStep;
        ++t_spares.blocks;
    }

    void ReleaseRecycledBlocks() noexcept
    {
        for (std::size_t c = 0; c < kClasses; ++c)
            while (Spare* spare = t_spares.heads[c])
            {
                ASAN_UNPOISON_MEMORY_REGION(spare, c * kStep);
                t_spares.heads[c] = spare->next;
                ::operator delete(spare);
            }
        t_spares.bytes = 0;
        t_spares.blocks = 0;
    }

    std::size_t RecycledBlocksKept() { return t_spares.blocks; }

    bool KeepRecycledBlocks(bool keep) noexcept
    {
        const bool kept = t_spares.keeps;
        t_spares.keeps = keep;
        if (!keep)
            ReleaseRecycledBlocks();
        return kept;
    }
}
