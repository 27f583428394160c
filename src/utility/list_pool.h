#pragma once
// Short arrays that many owners grow and empty again and again (the object lists of an area's
// cells, the draw calls filed in a scene grid's cells), kept in blocks of a power-of-two count of
// entries that one pool shares out. An array that outgrows its block moves to one twice its size,
// and an emptied array gives its block back; blocks given back wait, by size, for the next array
// that needs one. So the arrays share the room made for them: a list reaching a size it never had
// takes the block another list left, or a piece of the newest slab, and the heap is asked only when
// the slab is used up. Each slab is as large as all those before it together, so that once the
// owners' entries have moved about a while, a list's new high finds room without the heap.
//
// Entries are trivially copyable: they are moved by copying.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include <sanitizer/asan_interface.h>

namespace Utility
{
    template <typename T>
    class ListPool
    {
        static_assert(std::is_trivially_copyable_v<T>);
        // A waiting block holds the link to the next one of its size.
        static_assert(sizeof(T) >= sizeof(T*));

    public:
        struct List
        {
            T* data = nullptr;
            std::uint32_t size = 0;
            // The block holds 2^order entries (none while data is null).
            std::uint8_t order = 0;
        };

        // The smallest block: 4 entries.
        static constexpr std::uint8_t FirstOrder = 2;
        // The entries of the first slab.
        static constexpr std::size_t FirstSlab = 1024;

        ListPool() = default;
        ListPool(const ListPool&) = delete;
        ListPool& operator=(const ListPool&) = delete;
        ~ListPool() { Reset(); }

        static std::span<T> Items(const List& list) { return {list.data, list.size}; }

        // The entry by value: one of the list's own stays whole when its block moves.
        void Append(List& list, T entry)
        {
            if (list.data == nullptr)
            {
                list.order = FirstOrder;
                list.data = Take(list.order);
            }
            else if (list.size == std::size_t(1) << list.order)
            {
                T* const block = Take(static_cast<std::uint8_t>(list.order + 1));
                std::memcpy(static_cast<void*>(block), list.data, list.size * sizeof(T));
                GiveBack(list.data, list.order);
                list.data = block;
                ++list.order;
            }
            list.data[list.size++] = entry;
        }

        // Later entries close the gap in order; the last one out gives the block back.
        void Erase(List& list, std::size_t index)
        {
            std::memmove(static_cast<void*>(list.data + index), list.data + index + 1, (list.size - index - 1) * sizeof(T));
            if (--list.size == 0)
            {
                GiveBack(list.data, list.order);
                list.data = nullptr;
            }
        }

        // Frees every slab: the lists taken from the pool must be dropped first.
        void Reset()
        {
            for (const Slab& slab : slabs_)
                ASAN_UNPOISON_MEMORY_REGION(slab.entries.get(), slab.count * sizeof(T));
            slabs_.clear();
            waiting_.fill(nullptr);
            tail_ = nullptr;
            tailLeft_ = 0;
            reserved_ = 0;
        }

        // The slabs taken from the heap since the last reset, and the entries they hold.
        std::size_t SlabCount() const { return slabs_.size(); }
        std::size_t EntriesReserved() const { return reserved_; }

    private:
        struct Slab
        {
            std::unique_ptr<T[]> entries;
            std::size_t count;
        };

        T* Take(std::uint8_t order)
        {
            const std::size_t count = std::size_t(1) << order;
            if (T* const block = waiting_[order])
            {
                ASAN_UNPOISON_MEMORY_REGION(block, count * sizeof(T));
                std::memcpy(&waiting_[order], block, sizeof(T*));
                return block;
            }
            if (tailLeft_ < count)
                AddSlab(count);
            T* const block = tail_;
            ASAN_UNPOISON_MEMORY_REGION(block, count * sizeof(T));
            tail_ += count;
            tailLeft_ -= count;
            return block;
        }

        void GiveBack(T* block, std::uint8_t order)
        {
            std::memcpy(static_cast<void*>(block), &waiting_[order], sizeof(T*));
            waiting_[order] = block;
            ASAN_POISON_MEMORY_REGION(block, (std::size_t(1) << order) * sizeof(T));
        }

        // What is left of the newest slab waits as blocks (it is a whole number of the smallest),
        // and a slab as large as all before it, and at least a block of `count`, takes its place.
        void AddSlab(std::size_t count)
        {
            for (std::uint8_t order = static_cast<std::uint8_t>(waiting_.size() - 1); tailLeft_ != 0; --order)
                if ((tailLeft_ >> order & 1) != 0)
                {
                    ASAN_UNPOISON_MEMORY_REGION(tail_, (std::size_t(1) << order) * sizeof(T));
                    GiveBack(tail_, order);
                    tail_ += std::size_t(1) << order;
                    tailLeft_ -= std::size_t(1) << order;
                }
            const std::size_t size = std::bit_ceil(std::max({FirstSlab, reserved_, count}));
            slabs_.push_back({std::make_unique_for_overwrite<T[]>(size), size});
            tail_ = slabs_.back().entries.get();
            tailLeft_ = size;
            reserved_ += size;
            ASAN_POISON_MEMORY_REGION(tail_, size * sizeof(T));
        }

        std::vector<Slab> slabs_;
        // The blocks given back, by order, each holding the link to the next.
        std::array<T*, 40> waiting_{};
        // The newest slab's part never taken.
        T* tail_ = nullptr;
        std::size_t tailLeft_ = 0;
        std::size_t reserved_ = 0;
    };
}
