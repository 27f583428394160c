// The smaller records that carry items or their looks: item entry lists and equipped item
// appearance records.

#include <gtest/gtest.h>

#include <stdexcept>

#include "data/item_presentation_tables.h"
#include "data/monster_type_tables.h"
#include "item_test_support.h"
#include "item_world_test.h"
#include "items/equipped_item_appearance.h"
#include "items/item_entry_list.h"

namespace ItemsTest
{
    namespace
    {
        class Records : public ItemWorldTest
        {
        };

        // Writes through a new stream pair on each call, so the bytes returned are those of this
        // list alone and can be compared from offset 0.
        std::vector<std::uint8_t> Written(const Items::ItemEntryList& list)
        {
            Fixtures::StreamPair pair;
            Items::SerialiseItemEntries(list, *pair.stream);
            return pair.Sent();
        }
    }

    TEST_F(Records, ItemEntryListBytes)
    {
        Items::ItemEntryList empty;
        // The fixed part is six bytes: two for the name's length, two for the text's length, one
        // for the flags and one for the entry count.
        EXPECT_EQ(Written(empty), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0}));

        Items::ItemEntryList named;
        named.name = L"AB";
        named.flags = 3;
        // The length 00 02 is high byte first and counts characters, while each character after it
        // has its low byte first. The flags come ninth, just before the count.
        EXPECT_EQ(Written(named), (std::vector<std::uint8_t>{0x00, 0x02, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x03, 0x00}));

        Items::ItemEntryList full;
        std::shared_ptr<Items::Item> plain = World().Make(kPlain);
        // 255 is the largest count one byte holds. The entries share one item and take nine bytes
        // each, four of them the id: 6 + 255 * 9 = 2301 in all.
        full.entries.assign(255, Items::ItemEntry{9, plain});
        const std::vector<std::uint8_t> bytes = Written(full);
        ASSERT_EQ(bytes.size(), 6u + 255 * 9);
        EXPECT_EQ(bytes[5], 0xFF);
        // A count of 256 does not fit the single byte, so the call has to throw rather than write
        // a count that wrapped to 0.
        full.entries.push_back(Items::ItemEntry{10, plain});
        Fixtures::StreamPair pair;
        try
        {
            Items::SerialiseItemEntries(full, *pair.stream);
            FAIL() << "expected an error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Tried to serialise more than 255 items in one packet");
        }
    }

    TEST_F(Records, ItemEntryListReading)
    {
        // Two entries: a gem, then an item of an unknown type, which holds no item.
        const Bytes record = Bytes{}.u16(1).u8(0x41).u8(0).u16(2).u8(0x68).u8(0).u8(0x69).u8(0).u8(1).u8(2)
                                 .u32(11).raw(GemRecord(100).data).u32(12).u32(0x12345678);
        Fixtures::StreamPair pair;
        pair.Feed(record.data);
        Items::ItemEntryList list;
        Items::DeserialiseItemEntries(list, *pair.stream);
        ASSERT_FALSE(pair.stream->IsUnderflow());
        EXPECT_EQ(list.name, L"A");
        EXPECT_EQ(list.text, L"hi");
        EXPECT_EQ(list.flags, 1);
        ASSERT_EQ(list.entries.size(), 2u);
        EXPECT_EQ(list.entries[0].id, 11u);
        ASSERT_NE(list.entries[0].item, nullptr);
        EXPECT_EQ(list.entries[1].id, 12u);
        // The entry keeps its place and id although no item could be made, so code that walks the
        // list has to expect a null item.
        EXPECT_EQ(list.entries[1].item, nullptr);

        // Cut short inside the first item: the stream says so and the entry holds no item.
        Fixtures::StreamPair cut;
        // Name, text, flags and count take 4 + 6 + 1 + 1 = 12 bytes and the first id 4 more, so 20
        // bytes leave only four for the gem's record.
        cut.Feed(std::vector<std::uint8_t>(record.data.begin(), record.data.begin() + 20));
        Items::ItemEntryList partial;
        Items::DeserialiseItemEntries(partial, *cut.stream);
        EXPECT_TRUE(cut.stream->IsUnderflow());
        // The size follows the count byte, already read as 2, though the second entry has no bytes
        // at all.
        ASSERT_EQ(partial.entries.size(), 2u);
        EXPECT_EQ(partial.entries[0].item, nullptr);
    }

    TEST_F(Records, EquippedItemAppearance)
    {
        Fixtures::StreamPair pair;
        // Empty position 3 (2 bytes); a full record for position 0 (9 bytes) with identity 2,
        // second identity 4 and effect 3; then one whose keys name no rows, and a negative position.
        pair.Feed(Bytes{}.u8(3).u8(0).u8(0).u8(1).u16(2).u16(4).u16(3).u8(0xFE).u8(1).u8(1).u16(0).u16(0).u16(0).u8(5).u8(0xFF).u8(0).data);
        Items::EquippedItemAppearance record;
        // Gives the record a row to lose: the null check below then shows that reading an empty
        // position clears what was held.
        record.identity = Data::GetItemVisualIdentityRow(0, Data::GetItemVisualIdentityTable());
        Items::ReadEquippedItemAppearance(*pair.stream, record);
        EXPECT_EQ(pair.stream->ConsumedOfMessage(), 2u);
        EXPECT_EQ(record.position, 3);
        EXPECT_EQ(record.present, 0);
        EXPECT_TRUE(record.identity.IsNull());

        Items::ReadEquippedItemAppearance(*pair.stream, record);
        // The total runs over the whole fed message: 2 bytes for the empty position and 9 for the
        // full record.
        EXPECT_EQ(pair.stream->ConsumedOfMessage(), 11u);
        EXPECT_EQ(record.position, 0);
        EXPECT_EQ(record.identity.Get<Data::ItemVisualIdentity_Row>()->Number(), 2u);
        EXPECT_EQ(record.secondIdentity.Get<Data::ItemVisualIdentity_Row>()->Number(), 4u);
        EXPECT_EQ(record.effect.Get<Data::ItemVisualEffect_Row>()->Number(), 3);
        EXPECT_EQ(record.extra, -2);
        Fixtures::StreamPair back;
        Items::WriteEquippedItemAppearance(*back.stream, record);
        EXPECT_EQ(back.Sent(), Bytes{}.u8(0).u8(1).u16(2).u16(4).u16(3).u8(0xFE).data);

        Items::ReadEquippedItemAppearance(*pair.stream, record);
        // Rows 2, 4 and 3 were held from the record before, so null here shows that a failed
        // lookup replaces the old row.
        EXPECT_TRUE(record.identity.IsNull()) << "key 0 is looked up and names no row";
        EXPECT_TRUE(record.secondIdentity.IsNull());
        EXPECT_TRUE(record.effect.IsNull());
        EXPECT_EQ(record.extra, 5);

        Items::ReadEquippedItemAppearance(*pair.stream, record);
        // The position is a signed byte, so 0xFF reads as -1, just as 0xFE gave -2 for extra.
        EXPECT_EQ(record.position, -1);
        EXPECT_FALSE(record.HasValidPosition());

        // A short record keeps what it held.
        Items::ReadEquippedItemAppearance(*pair.stream, record);
        EXPECT_TRUE(pair.stream->IsUnderflow());
        EXPECT_EQ(record.position, -1);
    }
}
