// The item record on the wire: every component kind read and written back byte for byte, the
// writes that normalise what was read, and records that are short, unknown or malformed.

#include <gtest/gtest.h>

#include <stdexcept>

#include <sys/socket.h>

#include "item_test_support.h"
#include "item_world_test.h"
#include "items/base.h"
#include "items/item_components.h"
#include "items/mods.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "data/item_type_register.h"
#include "network/packet.h"
#include "resource/manager.h"

namespace ItemsTest
{
    namespace
    {
        class ItemWire : public ItemWorldTest
        {
        };

        ModsRecord MagicMods()
        {
            ModsRecord m;
            m.rarity = 1;
            m.implicits = {{ImplicitLife, {12}}};
            m.explicits = {{SturdyPrefix, {30}}, {WhaleSuffix, {25}}};
            return m;
        }

        ModsRecord RareMods()
        {
            ModsRecord m;
            m.rarity = 2;
            m.words = {7, 8};
            m.explicits = {{HeavyPrefix, {40}}, {SkillSuffix, {-10}}, {DurablePrefix, {20, 15}}};
            return m;
        }

        Bytes SocketsWithGem()
        {
            // Three sockets: colour 1 empty, colour 2 holding a gem, colour 3 empty; one group of 3.
            return Bytes{}.u8(0).u32(3).u8(1).u8(0).u8(2).u8(1).raw(GemRecord(150, 2, 7).data).u8(3).u8(0).u32(1).u8(3);
        }
    }

    TEST_F(ItemWire, CanonicalRecordsRoundTripByteForByte)
    {
        ModsRecord unidentified = MagicMods();
        unidentified.identified = 0;
        ModsRecord mirrored = RareMods();
        mirrored.mirrored = 1;
        const struct
        {
            const char* name;
            std::vector<std::uint8_t> bytes;
        } cases[] = {
            {"no components", ItemHeader(kPlain, 0x5A).data},
            {"normal armour with quality", BodyRecord(ModsRecord{}, 20).data},
            {"magic armour", BodyRecord(MagicMods()).data},
            {"unidentified magic armour", BodyRecord(unidentified).data},
            {"rare mirrored sword", SwordRecord(mirrored, 3).data},
            {"armour holding a gem", BodyRecord(RareMods(), 0, SocketsWithGem()).data},
            {"flask with charges", FlaskRecord(MagicMods(), 5, 17).data},
            {"stack", ScrollRecord(33).data},
            {"gem", GemRecord(300, 2, 20).data},
            {"quest item", ItemHeader(kKey).raw(BaseRecord(2, 7).data).u32(0xDEADBEEF).data},
            {"effects on the base", ItemHeader(kKey).raw(BaseRecord(1, 0, {9001, 9003}).data).u32(0).data},
            {"map", ItemHeader(kMap).raw(BaseRecord(1, 0, {9000, 9003}).data).raw(Encode(RareMods()).data).u32(4).data},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            std::size_t consumed = 0;
            const auto item = ReadItem(c.bytes, &consumed);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(consumed, c.bytes.size());
            EXPECT_EQ(WriteItem(*item), c.bytes);
        }
    }

    // A record goes into whatever room the send buffer has left (none, less than a field, some, or
    // none while older bytes wait in the overflow buffer) and reaches the peer whole, after the
    // bytes queued before it.
    TEST_F(ItemWire, RecordsWrittenIntoAFillingSendBufferKeepTheirBytesAndOrder)
    {
        // A mod of 90 values (a run of 365 bytes) goes to the writer's own buffer where the send
        // buffer has no room for it in one piece.
        ModsRecord longList = RareMods();
        longList.explicits.push_back({DurablePrefix, std::vector<std::int32_t>(90, -7)});
        const std::vector<std::uint8_t> record =
            Bytes{}.raw(BodyRecord(RareMods(), 0, SocketsWithGem()).data).raw(BodyRecord(longList).data).data;
        std::size_t consumed = 0;
        const auto first = ReadItem(record, &consumed);
        ASSERT_NE(first, nullptr);
        const auto second = ReadItem(std::vector<std::uint8_t>(record.begin() + static_cast<std::ptrdiff_t>(consumed), record.end()));
        ASSERT_NE(second, nullptr);
        const auto serialise = [&](Network::TcpStream& stream) {
            first->Serialise(stream);
            second->Serialise(stream);
        };
        const auto drain = [](Fixtures::StreamPair& pair) {
            std::vector<std::uint8_t> out;
            std::uint8_t chunk[65536];
            while (pair.stream->QueuedBytes() != 0 || pair.stream->OverflowBytes() != 0)
            {
                pair.stream->Flush(false);
                for (ssize_t n; (n = recv(pair.Peer(), chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
                    out.insert(out.end(), chunk, chunk + n);
            }
            return out;
        };
        const auto filler = [](std::size_t size) {
            std::vector<std::uint8_t> bytes(size);
            for (std::size_t i = 0; i < size; ++i)
                bytes[i] = static_cast<std::uint8_t>(i * 7);
            return bytes;
        };
        for (const std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5},
                                       std::size_t{100}, std::size_t{255}, std::size_t{256}, std::size_t{257}, std::size_t{600}})
        {
            SCOPED_TRACE(room);
            Fixtures::StreamPair pair;
            std::vector<std::uint8_t> expected = filler(Network::TcpStream::SendBufferSize - room);
            pair.stream->Write(expected.data(), expected.size());
            ASSERT_EQ(pair.stream->QueuedBytes(), expected.size());
            serialise(*pair.stream);
            expected.insert(expected.end(), record.begin(), record.end());
            EXPECT_EQ(drain(pair), expected);
        }
        {
            SCOPED_TRACE("behind the overflow buffer");
            Fixtures::StreamPair pair;
            std::vector<std::uint8_t> expected;
            while (pair.stream->OverflowBytes() == 0)
            {
                const std::vector<std::uint8_t> more = filler(Network::TcpStream::SendBufferSize / 2 + expected.size() % 251);
                pair.stream->Write(more.data(), more.size());
                expected.insert(expected.end(), more.begin(), more.end());
            }
            serialise(*pair.stream);
            expected.insert(expected.end(), record.begin(), record.end());
            EXPECT_EQ(drain(pair), expected);
        }
    }

    // Items read one after another into the memory of items that went away start with empty mod lists.
    TEST_F(ItemWire, ModListsOfEarlierItemsDoNotLeakIntoLaterOnes)
    {
        ModsRecord rich = RareMods();
        rich.implicits = {{ImplicitLife, {12}}};
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE(round);
            ASSERT_NE(ReadItem(BodyRecord(rich).data), nullptr);
            ModsRecord plain;
            plain.identified = 0;
            const auto later = ReadItem(BodyRecord(plain).data);
            ASSERT_NE(later, nullptr);
            const Items::ModState& state = later->GetComponent<Items::Mods>()->state;
            EXPECT_TRUE(state.GetImplicitMods().empty());
            EXPECT_TRUE(state.GetExplicitMods().empty());
            EXPECT_TRUE(state.GetNameWords().empty());
            EXPECT_TRUE(state.GetImplicitStats().Pairs().empty());
            EXPECT_TRUE(state.GetExplicitStats().Pairs().empty());
            EXPECT_EQ(WriteItem(*later), BodyRecord(plain).data);
        }
    }

    TEST_F(ItemWire, ComponentStateIsReadIntoTheComponents)
    {
        const auto armour = ReadItem(BodyRecord(RareMods(), 0, SocketsWithGem()).data);
        ASSERT_NE(armour, nullptr);
        const auto* sockets = armour->GetComponent<Items::Sockets>();
        ASSERT_NE(sockets, nullptr);
        EXPECT_EQ(sockets->GetSocketCount(), 3u);
        EXPECT_EQ(sockets->colours[0], 1);
        EXPECT_EQ(sockets->colours[2], 3);
        EXPECT_EQ(sockets->items[0], nullptr);
        ASSERT_NE(sockets->items[1], nullptr);
        EXPECT_EQ(sockets->items[1]->GetComponent<Items::SkillGem>()->experience, 150u);
        EXPECT_EQ(sockets->items[1]->flags, 0);
        const auto* mods = armour->GetComponent<Items::Mods>();
        EXPECT_EQ(mods->state.GetRarity(), Items::Rarity::Rare);
        EXPECT_EQ(Items::Mods::BuildNameFromWords(mods->state), L"Doom Bane");

        // The record 00 00 01 2C 02 of a gem: experience 300, flags 2.
        const auto gem = ReadItem(ItemHeader(kGem).raw(BaseRecord().data).raw({0x00, 0x00, 0x01, 0x2C, 0x02}).u32(0).data);
        ASSERT_NE(gem, nullptr);
        EXPECT_EQ(gem->GetComponent<Items::SkillGem>()->experience, 300u);
        EXPECT_EQ(gem->GetComponent<Items::SkillGem>()->flags, 2);
    }

    TEST_F(ItemWire, RecordsFindTheirTypeWhileItIsUsedAndAfterItWasCollected)
    {
        auto first = ReadItem(ScrollRecord(1).data);
        auto second = ReadItem(ScrollRecord(2).data);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(&second->GetType(), &first->GetType());
        first.reset();
        second.reset();
        // Released and collected: the next record builds the type again (a stale entry of the
        // type lookup would be read after it was freed).
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
        Resource::Manager::NextGeneration();
        for (std::uint32_t stack : {3u, 4u})
        {
            const auto rebuilt = ReadItem(ScrollRecord(stack).data);
            ASSERT_NE(rebuilt, nullptr);
            EXPECT_EQ(WriteItem(*rebuilt), ScrollRecord(stack).data);
        }
    }

    TEST_F(ItemWire, NormalisingWrites)
    {
        // A stats-ignored word of 7 reads as set and is written back as 1.
        ModsRecord ignored;
        ignored.ignored = 7;
        const auto armour = ReadItem(BodyRecord(ignored).data);
        ASSERT_NE(armour, nullptr);
        EXPECT_TRUE(armour->GetComponent<Items::Mods>()->statsIgnored);
        ignored.ignored = 1;
        EXPECT_EQ(WriteItem(*armour), BodyRecord(ignored).data);

        // A stack of 60 over a maximum of 40 is kept as 60 and written as 40.
        const auto scroll = ReadItem(ScrollRecord(60).data);
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->GetComponent<Items::Stack>()->stackSize, 60u);
        EXPECT_EQ(WriteItem(*scroll), ScrollRecord(40).data);

        // A withheld sockets record is the single byte 1 and leaves the sockets as they were.
        const auto withheld = ReadItem(BodyRecord(ModsRecord{}, 0, Bytes{}.u8(1)).data);
        ASSERT_NE(withheld, nullptr);
        EXPECT_EQ(withheld->GetComponent<Items::Sockets>()->colours[0], 5);
        EXPECT_EQ(WriteItem(*withheld), BodyRecord(ModsRecord{}, 0, Bytes{}.u8(1)).data);

        // A name word the words table lacks names no word and is written back with its own key.
        ModsRecord unknownWord = RareMods();
        unknownWord.words = {7, 123456, 8};
        const auto rare = ReadItem(BodyRecord(unknownWord).data);
        ASSERT_NE(rare, nullptr);
        EXPECT_EQ(Items::Mods::BuildNameFromWords(rare->GetComponent<Items::Mods>()->state), L"Doom Bane") << "the unknown word is skipped";
        EXPECT_EQ(WriteItem(*rare), BodyRecord(unknownWord).data);
    }

    TEST_F(ItemWire, ModsRecordForms)
    {
        // Unidentified: 25 bytes of header, then the implicit mods; a second record can follow.
        ModsRecord unidentified;
        unidentified.identified = 0;
        unidentified.implicits = {{ImplicitLife, {5}}, {SturdyPrefix, {}}};
        const Bytes mods = Encode(unidentified);
        EXPECT_EQ(mods.data.size(), 25u + (5 + 4) + 5);
        const auto ring = ReadItem(ItemHeader(kRing).raw(BaseRecord().data).raw(mods.data).raw(ItemHeader(kPlain).data).data);
        ASSERT_NE(ring, nullptr);

        // Identified, no words, no explicit mods: 00 then 00 00 00 00 after the implicit mods.
        ModsRecord identified;
        const std::vector<std::uint8_t> empty = Encode(identified).data;
        ASSERT_EQ(empty.size(), 25u + 5);
        EXPECT_EQ(std::vector<std::uint8_t>(empty.end() - 5, empty.end()), (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));

        // An unidentified record keeps the explicit mods held before and rebuilds their stats.
        auto item = ReadItem(ItemHeader(kRing).raw(BaseRecord().data).raw(Encode(MagicMods()).data).data);
        ASSERT_NE(item, nullptr);
        ModsRecord hidden = MagicMods();
        hidden.identified = 0;
        hidden.implicits = {};
        Fixtures::StreamPair pair;
        pair.Feed(ItemHeader(kRing).raw(BaseRecord().data).raw(Encode(hidden).data).data);
        std::uint8_t id[4];
        pair.stream->Read(id, 4);
        Items::Item::ReadState(*pair.stream, *item);
        ASSERT_FALSE(pair.stream->IsUnderflow());
        const auto& state = item->GetComponent<Items::Mods>()->state;
        EXPECT_FALSE(state.IsIdentified());
        EXPECT_EQ(state.GetExplicitMods().size(), 2u);
        EXPECT_EQ(state.GetExplicitStats().GetStatValue(119), 30);
        EXPECT_EQ(state.GetImplicitStats().GetStatValue(10), 0);
    }

    TEST_F(ItemWire, UnknownTypeShortStreamAndUnknownModKey)
    {
        // An unknown type id: no item, no error, and only the id is consumed.
        Fixtures::StreamPair pair;
        pair.Feed(Bytes{}.u32(0x12345678).u8(0).u8(0).data);
        EXPECT_EQ(Items::Item::Deserialise(*pair.stream), nullptr);
        EXPECT_FALSE(pair.stream->IsUnderflow());
        EXPECT_EQ(pair.stream->ConsumedOfMessage(), 4u);

        // Every cut of a whole record yields no item.
        const std::vector<std::uint8_t> whole = BodyRecord(RareMods(), 0, SocketsWithGem()).data;
        for (std::size_t length = 0; length < whole.size(); ++length)
        {
            SCOPED_TRACE(length);
            EXPECT_EQ(ReadItem(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))), nullptr);
        }

        // A mod key that Data/Mods.dat lacks.
        ModsRecord unknown;
        unknown.implicits = {{999, {1}}};
        try
        {
            ReadItem(BodyRecord(unknown).data);
            FAIL() << "expected an error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Deserialised a mod that we don't recognise");
        }
    }

    TEST_F(ItemWire, BrokenCountsAndNestingFailTheRecord)
    {
        // More than six sockets, link groups past six sockets, more than four effects, a socketed
        // item of an unknown type, and nesting deeper than the limit.
        Bytes nested = GemRecord(1);
        for (int depth = 0; depth < Items::Item::MaxNesting; ++depth)
            nested = BodyRecord(ModsRecord{}, 0, Bytes{}.u8(0).u32(1).u8(1).u8(1).raw(nested.data).u32(1).u8(1));
        const struct
        {
            const char* name;
            std::vector<std::uint8_t> bytes;
            const char* message;
        } cases[] = {
            {"seven sockets", BodyRecord(ModsRecord{}, 0, Bytes{}.u8(0).u32(7)).data, "Item record: socket count 7 is above 6"},
            {"groups past six", BodyRecord(ModsRecord{}, 0, Bytes{}.u8(0).u32(0).u32(2).u8(4).u8(3)).data,
             "Item record: link groups hold 7 sockets, above 6"},
            {"five effects", ItemHeader(kBody).raw(BaseRecord(1, 0, {9000, 9001, 9002, 9003, 9004}).data).data,
             "Item record: Base effect count 5 is above 4"},
            {"unknown socketed item", BodyRecord(ModsRecord{}, 0, Bytes{}.u8(0).u32(1).u8(1).u8(1).u32(0x12345678).u8(0).u32(0)).data,
             "Item record: socketed item of an unknown item type"},
            {"huge mod count", ItemHeader(kRing).raw(BaseRecord().data).u32(1).u32(1).u32(0).u32(0).u8(0).u32(0).u32(0x40000000).data,
             "Item record: implicit mod count 1073741824 is larger than a message can hold"},
            {"nesting", nested.data, "Item record: socketed items are nested too deeply"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            try
            {
                ReadItem(c.bytes);
                FAIL() << "expected an error";
            }
            catch (const Network::DeserialisationFailure& error)
            {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
    }

    TEST_F(ItemWire, VisualIdentityAndFlavourKeys)
    {
        // A key no visual identity has: the error, and the item is not built.
        try
        {
            ReadItem(ItemHeader(kKey).raw(BaseRecord(99).data).u32(0).data);
            FAIL() << "expected an error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Attempt to set visual identity to NULL");
        }
        // A flavour key no row has: no flavour text, no error.
        const auto key = ReadItem(ItemHeader(kKey).raw(BaseRecord(2, 55).data).u32(0).data);
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(key->GetComponent<Items::Base>()->GetFlavourText().IsNull());
        EXPECT_EQ(WriteItem(*key), ItemHeader(kKey).raw(BaseRecord(2, 0).data).u32(0).data);

        // Records read into a live item: another key, then the type's own key again, each reaching
        // the listeners with the row of that key.
        struct Listener : Items::VisualIdentityListener
        {
            void OnVisualIdentityChanged(const Data::RowReference& identity) override
            {
                numbers.push_back(identity.Get<Data::ItemVisualIdentity_Row>()->Number());
            }
            std::vector<std::uint32_t> numbers;
        } listener;
        auto* base = key->GetComponent<Items::Base>();
        base->visualIdentityListeners.push_back(&listener);
        for (std::uint16_t identity : {3, 1, 1})
        {
            Fixtures::StreamPair pair;
            pair.Feed(ItemHeader(kKey).raw(BaseRecord(identity).data).u32(0).data);
            std::uint8_t id[4];
            pair.stream->Read(id, 4);
            Items::Item::ReadState(*pair.stream, *key);
            ASSERT_FALSE(pair.stream->IsUnderflow());
            EXPECT_EQ(base->GetVisualIdentity().Get<Data::ItemVisualIdentity_Row>()->Number(), identity);
            EXPECT_EQ(WriteItem(*key), ItemHeader(kKey).raw(BaseRecord(identity).data).u32(0).data) << "the key written is the one read";
        }
        EXPECT_EQ(listener.numbers, (std::vector<std::uint32_t>{3, 1, 1}));

        // Copied state is written with its own keys, and a key set in code replaces the copied one.
        const auto source = ReadItem(ItemHeader(kKey).raw(BaseRecord(4, 8).data).u32(0).data);
        ASSERT_NE(source, nullptr);
        auto copy = World().Make(kKey);
        source->GetComponent<Items::Base>()->CopyStateTo(*copy->GetComponent<Items::Base>());
        EXPECT_EQ(WriteItem(*copy), ItemHeader(kKey).raw(BaseRecord(4, 8).data).u32(0).data);
        copy->GetComponent<Items::Base>()->SetVisualIdentityByKey(2);
        copy->GetComponent<Items::Base>()->SetFlavourTextByKey(0);
        EXPECT_EQ(WriteItem(*copy), ItemHeader(kKey).raw(BaseRecord(2, 0).data).u32(0).data);
    }
}

namespace ItemsTest
{
    namespace
    {
        // A client-side component that notes its initialisation and would write a byte if asked.
        struct Marker : Items::ItemComponent
        {
            static constexpr const char* kName = "Marker";
            using ItemComponent::ItemComponent;
            void Initialise() override { initialised = true; }
            void WriteState(Items::RecordWriter& out) const override { out.U8(0xEE); }
            void ReadState(Network::TcpStream& stream) override
            {
                std::uint8_t ignored = 0;
                Network::ReadU8(stream, ignored);
            }
            bool initialised = false;
        };
        struct MarkerType : Items::ItemComponentType
        {
            static constexpr const char* kName = "Marker";
            using ItemComponentType::ItemComponentType;
            Items::ComponentLayout GetComponentLayout() const override { return Items::ComponentLayout::Of<Marker, MarkerType>(); }
        };
        struct MarkerFactory : Game::ComponentTypeFactory
        {
            explicit MarkerFactory(Game::ComponentRegistry& registry) : ComponentTypeFactory(registry, "Marker") {}
            Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new MarkerType(owner); }
        };
    }

    TEST_F(ItemWire, ClientComponentsAreMadeButNeverOnTheWire)
    {
        // An item type without an "ot" file or base (no server components) and with an "otc" file.
        const wchar_t* path = L"Metadata/Items/Effects/E5";
        World().files.files[std::wstring(path) + L".otc"] = L"version 2\nextends \"nothing\"\nMarker\n{\n}\n";
        Game::ComponentRegistry clientRegistry;
        MarkerFactory factory(clientRegistry);
        const auto itemTypes = Data::GetItemTypeRegister();
        itemTypes->RegisterKind(L"otc", clientRegistry);
        {
            const auto item = ReadItem(ItemHeader(path, 9).data);
            ASSERT_NE(item, nullptr);
            ASSERT_EQ(item->GetComponentCount(), 1u);
            EXPECT_EQ(item->GetType().GetSerialisedCount(), 0u);
            EXPECT_TRUE(static_cast<Marker&>(item->GetComponent(0)).initialised);
            EXPECT_EQ(item->GetComponent<Marker>(), &item->GetComponent(0));
            EXPECT_EQ(item->GetComponent<Items::Base>(), nullptr);
            EXPECT_EQ(WriteItem(*item), ItemHeader(path, 9).data) << "5 bytes: the client component writes nothing";
        }
        itemTypes->RemoveKind(L"otc");
        World().files.files.erase(std::wstring(path) + L".otc");
    }
}
