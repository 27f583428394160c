#include "utility/inline_vector.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
    // Long enough that each string owns heap memory, so that a lost or doubly freed element shows.
    std::string Text(int i) { return "element number " + std::to_string(i) + " with a tail past the small-string buffer"; }

    using Strings = Utility::InlineVector<std::string, 2>;

    std::vector<std::string> Texts(std::initializer_list<int> numbers)
    {
        std::vector<std::string> texts;
        for (int i : numbers)
            texts.push_back(Text(i));
        return texts;
    }

    TEST(InlineVectorTest, GrowsPastItsPlaceAndKeepsOrder)
    {
        Strings list;
        for (int i = 0; i < 5; ++i)
            list.push_back(Text(i));
        EXPECT_EQ(list, Texts({0, 1, 2, 3, 4}));
        EXPECT_GE(list.capacity(), 5u);

        // Inserting and erasing at the front, the middle and the end, inline and grown.
        Strings small;
        small.insert(small.end(), Text(2));
        small.insert(small.begin(), Text(0));
        EXPECT_EQ(small.capacity(), 2u);
        small.insert(small.begin() + 1, Text(1));
        EXPECT_EQ(small, Texts({0, 1, 2}));
        small.erase(small.begin());
        small.erase(small.end() - 1);
        EXPECT_EQ(small, Texts({1}));

        // An element of the list itself may be appended while the list grows.
        Strings full{Text(7), Text(8)};
        full.push_back(full[0]);
        EXPECT_EQ(full, Texts({7, 8, 7}));

        Utility::InlineVector<int, 4> numbers{5, 6};
        numbers.resize(6);
        EXPECT_EQ(numbers, (std::vector<int>{5, 6, 0, 0, 0, 0})) << "new elements are zero";
        numbers.resize(1);
        EXPECT_EQ(numbers, std::vector<int>{5});
    }

    // Growth doubles without wrapping: the count is 32 bits, so a doubling past it is held to it,
    // and a list already that long cannot grow.
    TEST(InlineVectorTest, GrowthStopsAtTheLongestCountInsteadOfWrapping)
    {
        constexpr std::size_t Largest = std::numeric_limits<std::uint32_t>::max();
        const struct
        {
            std::size_t capacity;
            std::size_t grown;
        } cases[] = {
            {2, 4}, {1u << 30, 1u << 31}, {std::size_t(1) << 31, Largest}, {std::size_t(3) << 30, Largest}, {Largest - 1, Largest},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Strings::GrownCapacity(c.capacity), c.grown) << c.capacity;
        EXPECT_THROW(Strings::GrownCapacity(Largest), std::length_error);
        Utility::InlineVector<char, 1> bytes;
        EXPECT_THROW(bytes.reserve(Largest + 1), std::length_error);
    }

    TEST(InlineVectorTest, CopiesAndMovesInPlaceOrOnTheHeap)
    {
        const Strings inlineList{Text(1)};
        const Strings heapList{Text(1), Text(2), Text(3)};
        for (const Strings* source : {&inlineList, &heapList})
        {
            SCOPED_TRACE(source->size());
            Strings copy(*source);
            EXPECT_EQ(copy, *source);
            Strings moved(std::move(copy));
            EXPECT_EQ(moved, *source);
            EXPECT_TRUE(copy.empty());
            copy.push_back(Text(9)); // a moved-from list is usable
            EXPECT_EQ(copy, Texts({9}));

            // Assigning over an inline list and over a grown one, smaller and larger.
            Strings small{Text(5)};
            Strings large{Text(5), Text(6), Text(7), Text(8)};
            small = *source;
            large = *source;
            EXPECT_EQ(small, *source);
            EXPECT_EQ(large, *source);
            small = std::move(moved);
            EXPECT_EQ(small, *source);
            EXPECT_TRUE(moved.empty());
            large = std::move(small);
            EXPECT_EQ(large, *source);

            Strings& self = large;
            large = self;
            EXPECT_EQ(large, *source);
        }
    }

    // Copies that fail part way: nothing constructed or allocated is left behind (the sanitizer
    // run reports a leak otherwise), and a list assigned to keeps what it held.
    struct Fragile
    {
        static inline int copiesLeft = 0;
        std::string text = Text(0);
        Fragile() = default;
        Fragile(const Fragile& other) : text(other.text)
        {
            if (copiesLeft-- == 0)
                throw std::runtime_error("copy failed");
        }
        Fragile(Fragile&&) noexcept = default;
        Fragile& operator=(const Fragile&) = default;
        Fragile& operator=(Fragile&&) noexcept = default;
    };

    TEST(InlineVectorTest, AFailingCopyLeavesNothingBehind)
    {
        Utility::InlineVector<Fragile, 2> source;
        source.resize(5);
        Fragile::copiesLeft = 3;
        EXPECT_THROW((Utility::InlineVector<Fragile, 2>(source)), std::runtime_error);

        Utility::InlineVector<Fragile, 2> target;
        target.resize(1);
        target[0].text = "kept";
        Fragile::copiesLeft = 3;
        EXPECT_THROW(target = source, std::runtime_error);
        ASSERT_EQ(target.size(), 1u);
        EXPECT_EQ(target[0].text, "kept");
    }
}
