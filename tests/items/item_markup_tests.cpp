// The item text markup: rarity names and tags, value tags, and what unknown numbers give.

#include <gtest/gtest.h>

#include <string>

#include "items/item_markup.h"

namespace ItemsTest
{
    // Numbers 0 to 6 have a name and a tag. Past them the name is empty and wrapping gives an
    // empty string, not the bare text, so "Axe" is lost for rarity 7 and for the largest 32-bit
    // value alike.
    TEST(ItemMarkup, RarityNamesAndTags)
    {
        const struct
        {
            std::uint32_t rarity;
            const wchar_t* name;
            const wchar_t* wrapped;
        } cases[] = {
            {0, L"White", L"<whiteitem>{Axe}"},          {1, L"Magic", L"<magicitem>{Axe}"},      {2, L"Rare", L"<rareitem>{Axe}"},
            {3, L"Unique", L"<uniqueitem>{Axe}"},        {4, L"Gem", L"<gemitem>{Axe}"},          {5, L"Currency", L"<currencyitem>{Axe}"},
            {6, L"Quest", L"<questitem>{Axe}"},          {7, L"", L""},                           {0xFFFFFFFFu, L"", L""},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.rarity);
            EXPECT_EQ(Items::GetRarityName(c.rarity), c.name);
            EXPECT_EQ(Items::WrapRarity(c.rarity, L"Axe"), c.wrapped);
        }
        // Empty text still gets its tag and braces, so an empty result points to the number and
        // not to the text.
        EXPECT_EQ(Items::WrapRarity(3, L""), L"<uniqueitem>{}");
        // Braces and tags inside the text are left for the markup to read.
        EXPECT_EQ(Items::WrapRarity(2, L"a}<b>{c"), L"<rareitem>{a}<b>{c}");
    }

    // Kinds 0 and 3 share the default tag. The number is signed so that -1 can stand beside 8 as
    // an unknown kind.
    TEST(ItemMarkup, ValueTagsByKind)
    {
        const struct
        {
            std::int32_t kind;
            const wchar_t* wrapped;
        } cases[] = {
            {0, L"<valuedefault>{12}"}, {1, L"<augmented>{12}"}, {2, L"<unmet>{12}"}, {3, L"<valuedefault>{12}"},
            {4, L"<fire>{12}"},         {5, L"<cold>{12}"},      {6, L"<lightning>{12}"}, {7, L"<chaos>{12}"},
            {8, L""},                   {-1, L""},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.kind);
            Items::ItemTextValue value(L"12", false, false);
            // The constructor derives a kind from its two flags, so the case's kind has to be
            // written over it afterwards.
            value.colour = c.kind;
            EXPECT_EQ(Items::WrapItemValue(value), c.wrapped);
            // WrapValue takes an unsigned number, where -1 would turn into 4294967295, so the
            // negative kind is checked through WrapItemValue alone.
            if (c.kind >= 0)
            {
                EXPECT_EQ(Items::WrapValue(static_cast<std::uint32_t>(c.kind), L"12"), c.wrapped);
            }
        }
        // The description's values carry the kind their flags give: unmet over augmented.
        EXPECT_EQ(Items::WrapItemValue(Items::ItemTextValue(L"5", true, true)), L"<unmet>{5}");
        EXPECT_EQ(Items::WrapItemValue(Items::ItemTextValue(L"5", true, false)), L"<augmented>{5}");
    }
}
