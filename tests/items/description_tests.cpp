// Item descriptions and their plain text: golden texts for a fixture set of items, checked by
// hand against the rules; the value and template joining; the cost list guards.

#include <gtest/gtest.h>

#include <stdexcept>

#include "data/base_item_types.h"
#include "item_test_support.h"
#include "item_world_test.h"
#include "items/item_components.h"
#include "items/item_description.h"
#include "items/item_text.h"
#include "items/item_vocabulary.h"
#include "items/skill_gem.h"

namespace ItemsTest
{
    namespace
    {
        // Empty fixture class: it only gives these tests their own suite name on top of
        // ItemWorldTest.
        class Descriptions : public ItemWorldTest
        {
        };

        // Thirty in each attribute lies between the fixture's strength requirements: 29 and 8
        // print plain, while 33 is marked "(unmet)".
        constexpr std::array<std::uint32_t, 3> kAttributes{30, 30, 30};

        // Runs the two stages in one go: ItemDescription gathers the fields for these attributes
        // and this level, then BuildItemTooltip joins them into plain text. At the default level
        // of 10 a requirement of 12 is unmet, while 9 and 7 are met.
        std::wstring Text(const Items::Item& item, bool header = false, std::uint32_t level = 10)
        {
            return Items::BuildItemTooltip(Items::ItemDescription(kAttributes, item, header, level));
        }

        // Sets only the rarity and the explicit mods, each a pair of mod id and values. The other
        // fields keep the defaults of ModsRecord, and callers change them before the record is
        // encoded.
        ModsRecord Mods(std::uint8_t rarity, std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> explicits = {})
        {
            ModsRecord m;
            m.rarity = rarity;
            m.explicits = std::move(explicits);
            return m;
        }
    }

    TEST_F(Descriptions, GoldenTexts)
    {
        ModsRecord magicHidden = Mods(1, {{SturdyPrefix, {20}}});
        // Unidentified: the expected text lists no line for the prefix and ends with
        // "Unidentified". It has no level line either, and its single requirement is spelled
        // "Strength" where cases with several write "Str".
        magicHidden.identified = 0;
        // The 40 comes first in the record, but the expected text prints the 5% line first, so mod
        // lines do not follow record order.
        ModsRecord rare = Mods(2, {{HeavyPrefix, {40}}, {FurySuffix, {5}}});
        // Word 7 gives "Doom" and word 8 gives "Bane". The unique below has word 8 alone, and its
        // expected name line starts with a space.
        rare.words = {7, 8};
        rare.implicits = {{ImplicitLife, {12}}};
        // Two above the level passed to the description, so the text must say "Level: 12 (unmet)".
        rare.requiredLevel = 12;
        ModsRecord unique = Mods(3, {{WhaleSuffix, {30}}});
        unique.words = {8};
        unique.mirrored = 1;
        ModsRecord ignored = Mods(0);
        // For an ignored item the notice comes right after the rarity, and only the base name
        // follows it.
        ignored.ignored = 1;

        // Quality scales the defences: the vest shows 50 armour and 100 evasion without quality,
        // 60 and 120 at 20%, and 55 and 110 at 10%. In the case with a socketed gem the gem's
        // level 7 replaces the vest's own 5 and is marked "(gem)".
        const struct
        {
            const char* name;
            std::vector<std::uint8_t> record;
            bool header;
            std::wstring expected;
        } cases[] = {
            {"normal armour with quality", BodyRecord(Mods(0), 20).data, false,
             L"Rarity: Normal\nSuperior Plate Vest\n--------\nQuality: +20% (augmented)\nArmour: 60 (augmented)\n"
             L"Evasion Rating: 120 (augmented)\n--------\nRequirements:\nLevel: 5\nStr: 33 (unmet)\n"},
            {"magic unidentified with quality", BodyRecord(magicHidden, 10).data, false,
             L"Rarity: Magic\nSuperior Plate Vest\n--------\nQuality: +10% (augmented)\nArmour: 55 (augmented)\n"
             L"Evasion Rating: 110 (augmented)\n--------\nRequirements:\nStrength: 33 (unmet)\n--------\nUnidentified\n"},
            {"rare sword", SwordRecord(rare).data, false,
             L"Rarity: Rare\nDoom Bane\nRusted Sword\n--------\nOne Handed Sword\nPhysical Damage: 8-14 (augmented)\n"
             L"Critical Strike Chance: 5%\nAttacks per Second: 1.25\n--------\nRequirements:\nLevel: 12 (unmet)\nStr: 8\nDex: 8\n"
             L"--------\n+12 to maximum Life\n--------\n5% increased Damage\n40% increased Physical Damage\n"},
            {"unique mirrored ring", ItemHeader(kRing).raw(BaseRecord().data).raw(Encode(unique).data).data, false,
             L"Rarity: Unique\n Bane\nIron Ring\n--------\n+30 to maximum Life\n--------\nMirrored\n"},
            {"stats ignored", ItemHeader(kRing).raw(BaseRecord().data).raw(Encode(ignored).data).data, false,
             L"Rarity: Normal\nYou cannot use this item. Its stats will be ignored. Please remove it.\n--------\nIron Ring\n"},
            {"flask with life and mana", FlaskRecord(Mods(1, {{BubblingPrefix, {30}}}), 20, 7).data, false,
             L"Rarity: Magic\nBubbling Small Life Flask\n--------\nQuality: +20% (augmented)\n"
             L"Recovers 156 (augmented) Life over 6 Seconds\nRecovers 48 (augmented) Mana over 6 Seconds\n"
             L"Consumes 7 of 21 Charges on use\nCurrently has 7 Charges\n--------\n30% increased Life Recovered\n"},
            {"stack of 5", ScrollRecord(5).data, false,
             L"Rarity: Currency\nScroll of Wisdom\n--------\nStack Size: 5/40\n--------\nIdentifies an item\n"
             L"--------\nRight click to identify an item.\nShift click to unstack.\n"},
            {"stack of 5, header", ScrollRecord(5).data, true, L"Rarity: Currency\n5x Scroll of Wisdom\n"},
            {"gem at its maximum level", GemRecord(600, 0, 20).data, false,
             L"Rarity: Gem\nFireball\n--------\nFire, Spell\nLevel: 4 (Max)\nMana Cost: 9%\nCast Time: 0.85 secs\n"
             L"Critical Strike Chance: 6%\nDamage Effectiveness: 120%\nQuality: +20% (augmented)\n--------\nRequirements:\n"
             L"Level: 9\nStr: 29\n--------\n+40 to maximum Life\n1% increased Damage\n"},
            {"gem a point below its next level", GemRecord(99).data, false,
             L"Rarity: Gem\nFireball\n--------\nFire, Spell\nLevel: 1\nMana Cost: 6%\nCast Time: 0.85 secs\nCritical Strike Chance: 6%\n"
             L"Damage Effectiveness: 120%\nExperience: 100/100\n--------\nRequirements:\nLevel: 3\nStr: 29\n"
             L"--------\n+10 to maximum Life\n--------\nNext-level requirements:\nLevel: 5\nStr: 29\n"},
            {"armour with a gem that needs a higher level",
             BodyRecord(Mods(0), 0, Bytes{}.u8(0).u32(2).u8(1).u8(1).raw(GemRecord(300).data).u8(2).u8(0).u32(1).u8(2)).data, false,
             L"Rarity: Normal\nPlate Vest\n--------\nArmour: 50\nEvasion Rating: 100\n--------\nRequirements:\nLevel: 7 (gem)\nStr: 33 (unmet)\n"},
            {"gem, header", GemRecord(99).data, true, L"Rarity: Gem\nFireball (Level 1)\n"},
            {"quest item", ItemHeader(kKey).raw(BaseRecord().data).u32(0).data, false, L"Rarity: Normal\nRusty Key\n--------\nOpens a door.\n"},
        };
        for (const auto& c : cases)
        {
            // The cases share the same assertions, so the trace is what names the failing one.
            SCOPED_TRACE(c.name);
            const auto item = ReadItem(c.record);
            // Must be fatal, because the next line dereferences the item. It ends the whole test,
            // so later cases do not run after it.
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(Text(*item, c.header, 10), c.expected);
        }
    }
}

namespace ItemsTest
{
    TEST_F(Descriptions, HeaderFormFields)
    {
        // Three sockets: colour 1 with a gem, then colours 2 and 3 without one. After them come
        // two link groups, of 2 sockets and of 1.
        const auto body = ReadItem(BodyRecord(Mods(0), 0, Bytes{}.u8(0).u32(3).u8(1).u8(1).raw(GemRecord(0).data).u8(2).u8(0).u8(3).u8(0)
                                                          .u32(2).u8(2).u8(1)).data);
        const Items::ItemDescription header(kAttributes, *body, true, 10);
        EXPECT_EQ(header.socketCount, 3u);
        // The group of two links socket 0 to socket 1. Socket 1 ends that group and socket 2 is
        // alone in the next, so neither is linked onward.
        EXPECT_TRUE(header.sockets[0].linkedToNext);
        EXPECT_FALSE(header.sockets[1].linkedToNext);
        EXPECT_FALSE(header.sockets[2].linkedToNext);
        EXPECT_TRUE(header.sockets[0].holdsGem);
        EXPECT_FALSE(header.sockets[1].holdsGem);
        EXPECT_EQ(header.sockets[2].colour, 3u);
        // The header form carries sockets and leaves properties and requirements empty, although
        // the full text of the same vest prints both.
        EXPECT_TRUE(header.properties.empty());
        EXPECT_TRUE(header.requirements.empty());

        const Items::ItemDescription full(kAttributes, *body, false, 10);
        EXPECT_EQ(full.socketCount, 0u) << "sockets belong to the header form";
    }

    TEST_F(Descriptions, ValuesTemplatesAndCostLists)
    {
        using Items::ItemTextValue;
        EXPECT_EQ(Items::JoinItemTextValues({}), L"");
        EXPECT_EQ(Items::JoinItemTextValues({ItemTextValue(L"12", true, false)}), L"12 (augmented)");
        const ItemTextValue both(L"7", true, true);
        // The two flags share one colour value; with both augmented and unmet set it is 2.
        EXPECT_EQ(both.colour, 2);
        EXPECT_EQ(Items::JoinItemTextValues({both, ItemTextValue(L"x", false, false)}), L"7 (augmented) (unmet), x");
        EXPECT_EQ(Items::FillItemTextTemplate(L"%0 to %1", {ItemTextValue(L"2", false, false), ItemTextValue(L"5", false, false)}), L"2 to 5");
        // The first value is itself the text "%1". Filling in a single pass keeps it as it is,
        // whereas replacing one placeholder after another would give "bb".
        EXPECT_EQ(Items::FillItemTextTemplate(L"%0%1", {ItemTextValue(L"%1", false, false), ItemTextValue(L"b", false, false)}), L"%1b")
            << "a replacement is not expanded again";
        EXPECT_EQ(Items::FillItemTextTemplate(L"no placeholders", {}), L"no placeholders");
        // A placeholder without a matching value is an error; it is not left in the text.
        EXPECT_THROW(Items::FillItemTextTemplate(L"%3", {}), std::out_of_range);
        EXPECT_STREQ(Items::WeaponClassDisplayNames[5], L"One Handed Mace");
        EXPECT_STREQ(Items::WeaponClassDisplayNames[15], L"NotWeapon");

        const auto table = Data::GetBaseItemTypesTable();
        // The first row has no cost items, so even index 0 is out of range for it.
        const auto& plain = (*table)[0];
        // Caught by hand because the message is compared as well as the type, which EXPECT_THROW
        // alone cannot do.
        try
        {
            Items::GetNormalCostItem(plain, 0);
            // Reached only if nothing was thrown. FAIL records the failure and returns from the
            // test.
            FAIL() << "expected an error";
        }
        catch (const std::range_error& error)
        {
            EXPECT_STREQ(error.what(), "Attempted to get invalid index for '_normal_cost_items'");
        }
        EXPECT_THROW(Items::GetMagicCostQuantity(plain, 0), std::range_error);
    }
}
