/*
 * Feeds equipment and mod records as bytes to the Inventories and ObjectMagicProperties components
 * of one object and checks what they store and report. The fixture registers the factories, loads
 * the type and constructs the object before it attaches a listener that turns equipment events
 * into text. Equipment messages go through Read and are judged by slot contents and the order of
 * events. Mod records go straight to ReadState or ReadChanges, where a short record, an unknown
 * key and an impossible count each end differently.
 */
#include <gtest/gtest.h>

#include "data/all_tables.h"
#include "network/packet.h"
#include "world/components/magic_properties.h"
#include "tests/game/game_test_support.h"
#include "world/actor_component_factories.h"

using namespace GameTest;
using Game::Components::Inventories;
using Game::Components::ObjectMagicProperties;

namespace
{
    struct Trace : Game::InventoriesListener
    {
        void OnInventoryAdded(const Items::EquippedItemAppearance& r) override { events.push_back("add " + std::to_string(r.position) + ":" + Name(r)); }
        void OnInventoryRemoved(const Items::EquippedItemAppearance& r) override { events.push_back("remove " + std::to_string(r.position) + ":" + Name(r)); }
        static std::string Name(const Items::EquippedItemAppearance& r)
        {
            // The identity reference leads to a table row, whose Id makes the events readable; a
            // record without an identity shows as "-".
            return r.identity ? Utility::ToNarrowString(std::wstring(static_cast<const Data::ItemVisualIdentity_Row*>(r.identity.Address())->Id())) : "-";
        }
        std::vector<std::string> events;
    };

    // One equipment record: slot, present, then (when present) identity, second identity, effect keys and the extra byte.
    Bytes& Record(Bytes& b, std::uint8_t slot, std::uint16_t identity, std::uint16_t effect = 0)
    {
        // Identity 0 stands for an empty slot, and the record then ends after two bytes. Otherwise
        // the keys follow high byte first. Only the low byte of the effect is written, so effect
        // keys here must stay below 256.
        b.u8(slot).u8(identity != 0 ? 1 : 0);
        if (identity != 0)
            b.u8(static_cast<std::uint8_t>(identity >> 8)).u8(static_cast<std::uint8_t>(identity)).u8(0).u8(0).u8(0).u8(static_cast<std::uint8_t>(effect)).u8(0xFF);
        return b;
    }

    class MagicPropertiesTest : public ::testing::Test
    {
    protected:
        MagicPropertiesTest()
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/Equipped", L"");
            env.AddType(L"Metadata/Equipped", L"BaseEvents { no_serialise = true }\nStats { }\nObjectMagicProperties { }\nInventories { }");
            object = world.ConstructGameObject(env.Load(L"Metadata/Equipped"));
            inventories = object->GetComponent<Inventories>("Inventories");
            inventories->AddListener(&trace);
        }

        void Read(const Bytes& bytes)
        {
            // Each message gets its own stream, so bytes left over from a short one cannot run
            // into the next.
            StreamPair pair;
            pair.Feed(bytes.data);
            inventories->ReadChanges(*pair.stream);
        }

        // The environment must be declared before the factory scopes, which need its "ot" kind to
        // register with. Destruction runs in reverse, so the scopes end while that kind still
        // exists.
        TypeEnvironment env;
        Game::ReplicatedComponentFactories replicated_;
        Game::ItemComponentFactories itemComponents_;
        TestWorld world;
        Game::GameObject* object;
        Inventories* inventories;
        Trace trace;
    };

    TEST_F(MagicPropertiesTest, SevenSlotsFollowTheRecordsWithRemovalBeforeAddition)
    {
        for (std::size_t slot = 0; slot < Inventories::SlotCount; ++slot)
            EXPECT_EQ(inventories->GetSlot(slot).present, 0);
        Bytes first;
        // The leading byte is the number of records, not of slots; slots that are not named keep
        // what they hold.
        first.u8(3);
        Record(first, 0, 1, 3);
        Record(first, 6, 2);
        // An empty record for an empty slot tells nobody.
        Record(first, 4, 0);
        Read(first);
        EXPECT_EQ(trace.events, (std::vector<std::string>{"add 0:Sword", "add 6:Flask"}));
        // The extra byte is signed, so the 0xFF written by Record reads back as -1.
        EXPECT_EQ(inventories->GetSlot(0).extra, -1);
        EXPECT_TRUE(inventories->GetSlot(0).effect);
        // An effect key of 0 means no effect, so the reference stays empty.
        EXPECT_FALSE(inventories->GetSlot(6).effect);

        // Two records for one slot: the second replaces the first (add, remove, add); then emptied.
        trace.events.clear();
        Bytes second;
        second.u8(3);
        Record(second, 2, 1);
        Record(second, 2, 2);
        Record(second, 0, 0);
        Read(second);
        // A removal reports the item that was worn, not the record that replaced it, which is why
        // slot 0 still names the Sword. Records take effect in message order.
        EXPECT_EQ(trace.events, (std::vector<std::string>{"add 2:Sword", "remove 2:Sword", "add 2:Flask", "remove 0:Sword"}));
        EXPECT_EQ(inventories->GetSlot(0).present, 0);
        EXPECT_FALSE(inventories->GetSlot(0).identity);
    }

    TEST_F(MagicPropertiesTest, ShortOrOutOfRangeRecordsChangeNoSlot)
    {
        // Runs short in its third record: nothing changes.
        Bytes shortMessage;
        shortMessage.u8(3);
        Record(shortMessage, 0, 1);
        Record(shortMessage, 1, 1);
        // The third record stops after one of the two identity bytes. The first two are complete,
        // yet they must not be applied either, so the whole message has to be read before a slot
        // changes.
        shortMessage.u8(2).u8(1).u8(0);
        Read(shortMessage);
        EXPECT_TRUE(trace.events.empty());
        EXPECT_EQ(inventories->GetSlot(0).present, 0);

        // Slots 7 and -1 would index past the seven: those records are skipped, the others apply.
        Bytes outside;
        outside.u8(3);
        // A skipped record must still be read to its end; otherwise the record for slot 5 would
        // start at the wrong byte.
        Record(outside, 7, 1);
        Record(outside, 0xFF, 1);
        Record(outside, 5, 2);
        Read(outside);
        EXPECT_EQ(trace.events, std::vector<std::string>{"add 5:Flask"});
    }

    TEST_F(MagicPropertiesTest, MagicPropertiesReadTheModsRecord)
    {
        auto* magic = object->GetComponent<ObjectMagicProperties>("ObjectMagicProperties");
        ASSERT_NE(magic, nullptr);
        EXPECT_TRUE(magic->GetMods().IsIdentified());
        // Rare, identified, one implicit mod (100: one value), one name word (7), one explicit mod (101: none).
        Bytes bytes;
        // The mod lists are counted with a u32, while the values of a mod and the name words are
        // counted with a single byte.
        bytes.u8(2).u32(1).u32(1).u32(100).u8(1).i32(-4).u8(1).u32(7).u32(1).u32(101).u8(0);
        StreamPair pair;
        pair.Feed(bytes.data);
        magic->ReadState(*pair.stream);
        ASSERT_FALSE(pair.stream->IsUnderflow());
        const Items::ModState& mods = magic->GetMods();
        EXPECT_EQ(mods.GetRarity(), Items::Rarity::Rare);
        ASSERT_EQ(mods.GetImplicitMods().size(), 1u);
        EXPECT_EQ(mods.GetImplicitMods()[0].values, std::vector<std::int32_t>{-4});
        ASSERT_EQ(mods.GetNameWords().size(), 1u);
        EXPECT_TRUE(mods.GetNameWords()[0].row);
        ASSERT_EQ(mods.GetExplicitMods().size(), 1u);

        // An unknown mod key is the item code's error; a count no message can hold fails the
        // session and sizes nothing.
        pair.Feed(Bytes().u8(0).u32(0).u32(1).u32(999).u8(0).data);
        // Key 999 fails at the lookup, not for lack of bytes. The cases below use new streams,
        // apart from whatever this failed read left behind.
        EXPECT_THROW(magic->ReadChanges(*pair.stream), std::runtime_error);
        StreamPair huge;
        // The count must be refused before it is used to reserve memory.
        huge.Feed(Bytes().u8(0).u32(0).u32(0xFFFFFFFF).data);
        EXPECT_THROW(magic->ReadChanges(*huge.stream), Network::DeserialisationFailure);
        // A record that runs short leaves the mods as they were.
        StreamPair cut;
        // Two mods are announced and one is sent. That count is possible, so the shortage shows
        // only when the second mod is read, and the call returns with the stream underflowed
        // instead of throwing.
        cut.Feed(Bytes().u8(1).u32(0).u32(2).u32(100).u8(0).data);
        magic->ReadChanges(*cut.stream);
        EXPECT_TRUE(cut.stream->IsUnderflow());
    }
}
