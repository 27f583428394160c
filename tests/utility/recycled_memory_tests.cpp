#include "utility/recycled_memory.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// The sanitizer runtime's (g++ ships no header declaring them).
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* block);
extern "C" int __sanitizer_get_ownership(const volatile void* block);
#endif

namespace
{
    using Utility::GiveBackRecycledBlock;
    using Utility::RecycledBlocksKept;
    using Utility::TakeRecycledBlock;

    // The pool as the unsanitized client has it: this thread keeps the blocks it frees (a sanitized
    // build keeps none unless told to), and the setting it found is restored after.
    class RecycledMemoryTest : public testing::Test
    {
    protected:
        void SetUp() override { keptBefore = Utility::KeepRecycledBlocks(true); }
        void TearDown() override { Utility::KeepRecycledBlocks(keptBefore); }

    private:
        bool keptBefore = false;
    };

    // Sizes in one step of 16 bytes share their blocks; sizes in another never get them.
    TEST_F(RecycledMemoryTest, ABlockGivenBackIsTakenAgainForASizeOfItsStepOnly)
    {
        struct Case
        {
            std::size_t given, taken;
            bool same;
        };
        for (const Case c : {Case{40, 48, true}, Case{48, 33, true}, Case{0, 16, true}, Case{48, 64, false}, Case{64, 48, false}, Case{4096, 4081, true}})
        {
            SCOPED_TRACE(testing::Message() << c.given << " -> " << c.taken);
            void* block = TakeRecycledBlock(c.given);
            const std::size_t kept = RecycledBlocksKept();
            GiveBackRecycledBlock(block, c.given);
            EXPECT_EQ(RecycledBlocksKept(), kept + 1);
            void* next = TakeRecycledBlock(c.taken);
            EXPECT_EQ(next == block, c.same);
            // Written whole: a block too small for the size it was taken for shows under the sanitizer.
            std::memset(next, 0xAB, c.taken);
            GiveBackRecycledBlock(next, c.taken);
        }
    }

    TEST_F(RecycledMemoryTest, LargeBlocksAndBlocksPastTheThreadsBudgetGoBackToTheHeap)
    {
        const std::size_t kept = RecycledBlocksKept();
        GiveBackRecycledBlock(TakeRecycledBlock(Utility::LargestRecycledBlock + 1), Utility::LargestRecycledBlock + 1);
        EXPECT_EQ(RecycledBlocksKept(), kept);

        // Twice the budget in the largest blocks, all out at once and then all given back.
        std::vector<void*> blocks(2 * Utility::RecycledBytesKept / Utility::LargestRecycledBlock);
        for (void*& block : blocks)
            block = TakeRecycledBlock(Utility::LargestRecycledBlock);
        for (void* block : blocks)
            GiveBackRecycledBlock(block, Utility::LargestRecycledBlock);
        EXPECT_GT(RecycledBlocksKept(), kept);
        EXPECT_LE((RecycledBlocksKept() - kept) * Utility::LargestRecycledBlock, Utility::RecycledBytesKept);
        // Taken again, they are the ones kept: the rest are new.
        for (void*& block : blocks)
            block = TakeRecycledBlock(Utility::LargestRecycledBlock);
        EXPECT_LE(RecycledBlocksKept(), kept);
        for (void* block : blocks)
            GiveBackRecycledBlock(block, Utility::LargestRecycledBlock);

        // Released, the budget is whole again: the next block given back is kept and taken first.
        Utility::ReleaseRecycledBlocks();
        EXPECT_EQ(RecycledBlocksKept(), 0u);
        void* block = TakeRecycledBlock(48);
        GiveBackRecycledBlock(block, 48);
        EXPECT_EQ(RecycledBlocksKept(), 1u);
        void* again = TakeRecycledBlock(48);
        EXPECT_EQ(again, block);
        GiveBackRecycledBlock(again, 48);
    }

    // Objects of a class deleted through its base go back with the derived class's size, so the
    // next object of that size is built in the same memory and a smaller one is not.
    TEST_F(RecycledMemoryTest, AnObjectDeletedThroughItsBaseGoesBackWithItsOwnSize)
    {
        struct Base : Utility::RecycledAllocation
        {
            virtual ~Base() = default;
        };
        struct Derived : Base
        {
            std::uint8_t payload[200] = {};
        };
        std::unique_ptr<Base> object = std::make_unique<Derived>();
        const void* memory = object.get();
        object.reset();
        auto small = std::make_unique<Base>();
        EXPECT_NE(static_cast<const void*>(small.get()), memory);
        auto next = std::make_unique<Derived>();
        EXPECT_EQ(static_cast<const void*>(next.get()), memory);
        EXPECT_EQ(next->payload[199], 0);
    }

    // The nothrow form builds in recycled memory too; the block of a constructor that throws goes
    // back to the heap (the leak check at exit would see it otherwise), not to the thread's spares.
    TEST_F(RecycledMemoryTest, TheNothrowFormTakesAKeptBlockAndAThrowingConstructorsBlockIsFreed)
    {
        struct Object : Utility::RecycledAllocation
        {
            explicit Object(bool fail)
            {
                if (fail)
                    throw std::runtime_error("construction failed");
            }
            std::uint8_t payload[100] = {};
        };
        Object* first = new (std::nothrow) Object(false);
        ASSERT_NE(first, nullptr);
        const void* memory = first;
        delete first;
        const std::size_t kept = RecycledBlocksKept();
        Object* second = new (std::nothrow) Object(false);
        EXPECT_EQ(static_cast<const void*>(second), memory);
        EXPECT_EQ(RecycledBlocksKept(), kept - 1);
        delete second;
        EXPECT_THROW(static_cast<void>(new (std::nothrow) Object(true)), std::runtime_error);
        EXPECT_EQ(RecycledBlocksKept(), kept - 1);
    }

    // Memory taken on one thread and given back on another is kept by the other once it has taken
    // blocks itself, and handed back to the heap when it ends (the leak check at exit sees any that
    // were not); a thread that has only freed keeps nothing, since it may be past its own teardown.
    TEST_F(RecycledMemoryTest, BlocksGivenBackOnAnotherThreadAreKeptThereOnlyOnceItHasTakenAny)
    {
        const std::size_t keptHere = RecycledBlocksKept();
        for (const bool takesFirst : {false, true})
        {
            SCOPED_TRACE(takesFirst);
            std::vector<std::pair<void*, std::size_t>> blocks;
            for (std::size_t size : {24, 24, 100, 700})
                blocks.emplace_back(TakeRecycledBlock(size), size);
            std::size_t keptThere = 0;
            std::thread([&] {
                Utility::KeepRecycledBlocks(true);
                if (takesFirst)
                    blocks.emplace_back(TakeRecycledBlock(3000), 3000);
                for (const auto& [block, size] : blocks)
                    GiveBackRecycledBlock(block, size);
                keptThere = RecycledBlocksKept();
            }).join();
            EXPECT_EQ(keptThere, takesFirst ? 5u : 0u);
            EXPECT_EQ(RecycledBlocksKept(), keptHere);
        }
    }

    // Turned off, the thread's spares go back to the heap and nothing freed is kept; turned on
    // again it keeps blocks as before.
    TEST_F(RecycledMemoryTest, KeepingTurnedOffGivesTheSparesBackAndKeepsNothing)
    {
        GiveBackRecycledBlock(TakeRecycledBlock(48), 48);
        ASSERT_GT(RecycledBlocksKept(), 0u);
        EXPECT_TRUE(Utility::KeepRecycledBlocks(false));
        EXPECT_EQ(RecycledBlocksKept(), 0u);
        GiveBackRecycledBlock(TakeRecycledBlock(48), 48);
        EXPECT_EQ(RecycledBlocksKept(), 0u);
        EXPECT_FALSE(Utility::KeepRecycledBlocks(true));
        GiveBackRecycledBlock(TakeRecycledBlock(48), 48);
        EXPECT_EQ(RecycledBlocksKept(), 1u);
    }

#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizer a thread keeps nothing unless told to: each block is the heap's own, of
    // the size asked for, and is freed when given back, so that the leak checker and the
    // use-after-free check see it. A block taken then and given back once keeping is on is too
    // small for the larger sizes of its step, and is freed rather than kept.
    TEST(RecycledMemorySanitizedTest, ByDefaultEveryBlockIsTheHeapsOwnAndFreedWhenGivenBack)
    {
        std::thread([] {
            void* block = TakeRecycledBlock(40);
            EXPECT_EQ(__sanitizer_get_allocated_size(block), 40u);
            GiveBackRecycledBlock(block, 40);
            EXPECT_EQ(RecycledBlocksKept(), 0u);
            EXPECT_EQ(__sanitizer_get_ownership(block), 0) << "freed, not waiting in a list";

            auto* taken = static_cast<std::uint8_t*>(TakeRecycledBlock(40));
            EXPECT_FALSE(Utility::KeepRecycledBlocks(true));
            GiveBackRecycledBlock(TakeRecycledBlock(1000), 1000);
            ASSERT_EQ(RecycledBlocksKept(), 1u);
            GiveBackRecycledBlock(taken, 40);
            EXPECT_EQ(RecycledBlocksKept(), 1u);
            auto* next = static_cast<std::uint8_t*>(TakeRecycledBlock(48));
            EXPECT_NE(next, taken);
            std::memset(next, 0xAB, 48);
            GiveBackRecycledBlock(next, 48);
            EXPECT_EQ(RecycledBlocksKept(), 2u);
        }).join();
    }

    TEST_F(RecycledMemoryTest, AWaitingBlockIsPoisonedAndATakenOneIsNot)
    {
        auto* block = static_cast<std::uint8_t*>(TakeRecycledBlock(64));
        EXPECT_EQ(__asan_region_is_poisoned(block, 64), nullptr);
        GiveBackRecycledBlock(block, 64);
        EXPECT_TRUE(__asan_address_is_poisoned(block));
        EXPECT_TRUE(__asan_address_is_poisoned(block + 63));
        auto* again = static_cast<std::uint8_t*>(TakeRecycledBlock(64));
        ASSERT_EQ(again, block);
        EXPECT_EQ(__asan_region_is_poisoned(again, 64), nullptr);
        GiveBackRecycledBlock(again, 64);
    }
#endif
}
