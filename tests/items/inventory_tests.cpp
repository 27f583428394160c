// Inventories and inventory sets driven by the server's byte records, with what their listeners
// hear; the grid queries; the cursor item's placement rules; gathering stacked items.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "../game/game_test_support.h"
#include "game/components/player.h"
#include "game/components/stats.h"
#include "game/game_object_register.h"
#include "item_test_support.h"
#include "item_world_test.h"
#include "items/base.h"
#include "items/inventory.h"
#include "items/inventory_messages.h"
#include "items/inventory_set.h"
#include "items/item_components.h"
#include "network/packet.h"

namespace ItemsTest
{
    namespace
    {
        class Inventories : public ItemWorldTest
        {
        };

        // Writes each event as one line of text, so that a test can compare the order and content
        // of what it heard with a plain list of strings.
        struct Trace : Items::InventoryListener
        {
            void OnItemAdded(Items::Inventory&, Items::Item* item, const Items::ItemRectangle& r) override
            {
                // The rectangle is written as left, top, right, bottom. The right and bottom edges
                // are exclusive: the vest, two wide and three high, placed at 6,0 gives "6,0,8,3".
                heard.push_back("add " + Name(item) + " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
                                "," + std::to_string(r.bottom));
            }
            void OnItemRemoved(Items::Inventory&, Items::Item* item) override { heard.push_back("remove " + Name(item)); }
            // Notes the pointer before the null test, so an event without an item also leaves an
            // entry in seen. The name is read from the item during the call, so an item being
            // removed must still be alive at that moment.
            std::string Name(Items::Item* item)
            {
                seen.push_back(item);
                if (item == nullptr)
                    return "none";
                const std::wstring name = item->GetComponent<Items::Base>()->GetName();
                // Narrows character by character, which is enough for the plain ASCII names of the
                // fixture items.
                return std::string(name.begin(), name.end());
            }
            // Addresses for comparison only. An entry may outlive its item, so it must not be
            // dereferenced after the event.
            std::vector<Items::Item*> seen;
            std::vector<std::string> heard;
        };

        // A placed item is its id, its left and top cell, then the item's own record. No size is
        // sent; the rectangle's extent comes from the item.
        Bytes Placed(std::uint32_t id, std::uint8_t left, std::uint8_t top, const Bytes& item)
        {
            return Bytes{}.u32(id).u8(left).u8(top).raw(item.data);
        }

        // Packet 83: selector, id, inventory (type, slot, width, height, three flags, items), locked, second.
        Bytes Added(std::uint8_t selector, std::uint32_t id, std::uint8_t type, std::uint8_t slot, std::uint8_t width, std::uint8_t height,
                    std::vector<Bytes> items, std::uint8_t locked = 0, std::uint8_t equipment = 0, std::uint8_t noQuest = 0)
        {
            Bytes b;
            // The first of the three flags is fixed at 0 here; callers vary only the equipment and
            // quest item flags.
            b.u8(83).u8(selector).u32(id).u8(type).u8(slot).u8(width).u8(height).u8(0).u8(equipment).u8(noQuest);
            b.u32(static_cast<std::uint32_t>(items.size()));
            for (const Bytes& item : items)
                b.raw(item.data);
            // These two bytes follow the items, apart from the flags that precede the count. The
            // last one is 0 in every message built here.
            return b.u8(locked).u8(0);
        }

        // Packet 82: selector, id, revision, then the removed ids and the added items, each list
        // behind its own 32-bit count. The removals come first, so one message can move an item by
        // removing and adding the same id.
        Bytes Change(std::uint8_t selector, std::uint32_t id, std::uint32_t revision, std::vector<std::uint32_t> removed, std::vector<Bytes> added)
        {
            Bytes b;
            b.u8(82).u8(selector).u32(id).u32(revision).u32(static_cast<std::uint32_t>(removed.size()));
            for (std::uint32_t r : removed)
                b.u32(r);
            b.u32(static_cast<std::uint32_t>(added.size()));
            for (const Bytes& item : added)
                b.raw(item.data);
            return b;
        }

        // Packet 84 carries nothing but the selector and the inventory id.
        Bytes Removed(std::uint8_t selector, std::uint32_t id) { return Bytes{}.u8(84).u8(selector).u32(id); }

        // Reads and applies one message, as the session's dispatch will.
        void Apply(const Bytes& bytes, Items::InventorySet& first, Items::InventorySet& second)
        {
            // Each message gets a fresh pair of streams, so bytes left unread by one cannot run
            // into the next.
            Fixtures::StreamPair pair;
            pair.Feed(bytes.data);
            std::uint8_t id = 0;
            // The packet id is taken off the stream here, because ReadInventoryMessage expects it
            // as an argument and reads on from the byte after it.
            Network::ReadU8(*pair.stream, id);
            const auto message = Items::ReadInventoryMessage(id, *pair.stream);
            // A fatal failure returns from this helper only. The calling test carries on, with the
            // failure recorded.
            ASSERT_NE(message, nullptr);
            // Both sets are handed over and the message picks one by its selector: 0 changes the
            // first set.
            message->ApplyTo(first, second);
        }

        // Level 1 is what the test player has, so items with these mods pass the level
        // requirement.
        ModsRecord Usable()
        {
            ModsRecord m;
            m.requiredLevel = 1;
            return m;
        }

        // A weapon record has one more 32-bit zero after its mods; the quiver's and the ring's
        // records end with the mods.
        Bytes Weapon(const wchar_t* path) { return ItemHeader(path).raw(BaseRecord().data).raw(Encode(Usable()).data).u32(0); }
        Bytes Quiver() { return ItemHeader(kQuiver).raw(BaseRecord().data).raw(Encode(Usable()).data); }

        // Character objects for the placement rules: a player (level 1, as a new Player component
        // is, with 100 in each attribute) and an object without a Player component.
        struct Owners
        {
            // The files member is initialised by calling AddTypeFiles, which puts the type files
            // in place before the world member is built and before the body constructs objects
            // from them.
            explicit Owners(ItemWorld& items) : items(items), files(AddTypeFiles(items))
            {
                player = world.ConstructGameObject(Game::GetObjectType(L"Metadata/Hero"));
                other = world.ConstructGameObject(Game::GetObjectType(L"Metadata/Crate"));
                // Written through the overlay of the Stats component, so attributes are out of the
                // way and the ring refusals below turn on level and identification.
                for (int stat : {584, 590, 587})
                    player->GetComponent<Game::Components::Stats>("Stats")->GetOverlay().SetStatValue(stat, 100);
            }
            // The item world belongs to the fixture and outlives this object, so the two object
            // type files are taken out again.
            ~Owners()
            {
                items.files.files.erase(L"Metadata/Hero.ot");
                items.files.files.erase(L"Metadata/Crate.ot");
            }
            static bool AddTypeFiles(ItemWorld& items)
            {
                items.files.files[Game::GameObjectRegister::ResourcePath] = L"";
                // The Stats block is needed by the constructor, which sets attributes on it, and
                // the Player block supplies the level. The crate below has neither.
                items.files.files[L"Metadata/Hero.ot"] = L"version 2\nextends \"nothing\"\nStats\n{\n}\nLife\n{\n}\nPlayer\n{\n}\n";
                items.files.files[L"Metadata/Crate.ot"] = L"version 2\nextends \"nothing\"\n";
                return true;
            }
            ItemWorld& items;
            // Holds no useful value. It exists so that AddTypeFiles runs at this point of member
            // initialisation; moving it below world would add the files too late.
            bool files;
            // Declared before world on purpose: members are built in this order and destroyed in
            // reverse, so this and the factories below are there for the world's whole life.
            Game::RegisterObjectKind objectKind;
            Game::ReplicatedComponentFactories replicated;
            GameTest::TestWorld world;
            Game::GameObject* player = nullptr;
            Game::GameObject* other = nullptr;
        };
    }

    TEST_F(Inventories, ServerMessagesDriveTheSetAndItsListeners)
    {
        Items::InventorySet first(0);
        Items::InventorySet second(1);
        // Inventory 10 is a 12 by 5 grid in slot 1. The vest covers columns 0 and 1 and rows 0 to
        // 2; the scroll stack lies at column 4, row 1.
        Apply(Added(0, 10, 0, 1, 12, 5, {Placed(7, 0, 0, BodyRecord(ModsRecord{})), Placed(3, 4, 1, ScrollRecord(5))}), first, second);
        const std::shared_ptr<Items::Inventory> bag = first.GetInventory(10);
        ASSERT_NE(bag, nullptr);
        // Selector 0 addressed the first set, so the second must stay without the inventory.
        EXPECT_EQ(second.GetInventory(10), nullptr);
        EXPECT_EQ(bag->GetRevision(), 1u);
        // The last cell the vest covers: its right edge 2 and bottom edge 3 are outside.
        EXPECT_EQ(bag->GetItemIdAt(1, 2), 7u);
        EXPECT_EQ(bag->GetItemIdAt(4, 1), 3u);
        EXPECT_EQ(first.GetInventoryInSlot(1), bag);

        Trace trace;
        // Taken before the move, to compare with what the listener sees later. It is a raw pointer
        // that may no longer be valid after the removal, so only its address is used.
        Items::Item* const old = bag->GetItem(7);
        bag->AddListener(&trace);

        // A move: removal of 7 (still alive when heard), then the addition at the new place.
        Apply(Change(0, 10, 5, {7, 99}, {Placed(7, 6, 0, BodyRecord(ModsRecord{}))}), first, second);
        EXPECT_EQ(bag->GetRevision(), 5u);
        EXPECT_EQ(bag->GetItemIdAt(0, 0), 0u);
        EXPECT_EQ(bag->GetItemIdAt(7, 2), 7u);
        // Id 99 is not in the bag; its removal is passed over without an event or an error, so two
        // events are heard and not three.
        EXPECT_EQ(trace.heard, (std::vector<std::string>{"remove Plate Vest", "add Plate Vest 6,0,8,3"}));
        // The removal was heard with the old item and the addition with the one now in the bag.
        EXPECT_EQ(trace.seen, (std::vector<Items::Item*>{old, bag->GetItem(7)}));
        // A move sent by the server replaces the item object, so a pointer kept across a change
        // goes stale even though the id stays the same.
        EXPECT_NE(old, bag->GetItem(7));

        // An empty change still sets the revision; an added id already present is skipped; an
        // unknown item type leaves a placed item without an item that covers nothing.
        trace.heard.clear();
        Apply(Change(0, 10, 6, {}, {}), first, second);
        EXPECT_EQ(bag->GetRevision(), 6u);
        Apply(Change(0, 10, 7, {}, {Placed(3, 0, 0, ScrollRecord(1)), Placed(12, 9, 0, Bytes{}.u32(0x12345678))}), first, second);
        // One event only: id 3 was already there and is skipped silently, while id 12 is announced
        // without an item and with an empty rectangle.
        EXPECT_EQ(trace.heard, (std::vector<std::string>{"add none 0,0,0,0"}));
        EXPECT_EQ(bag->GetItem(12), nullptr);
        // The skipped record for id 3 named cell 0,0. That cell is still empty because the stack
        // kept its old place.
        EXPECT_EQ(bag->GetItemIdAt(0, 0), 0u);
        EXPECT_TRUE(bag->GetItems().contains(12));

        // Written back in ascending id order: 3, 7, 12 (the typeless one without an item record).
        Fixtures::StreamPair pair;
        // The inventory holds only a pointer to the listener, and trace is destroyed before the
        // bag. Taking it off here also keeps the next removal out of its log.
        bag->RemoveListener(&trace);
        // The typeless item is taken out before writing, so the count in the expected bytes is 2.
        Apply(Change(0, 10, 8, {12}, {}), first, second);
        Items::WriteInventory(*pair.stream, *bag);
        // The written form starts at the type byte, without packet number, selector, inventory id
        // or the two trailing bytes. The scroll record is still the stack of 5 at 4,1, which shows
        // again that the later record for id 3 changed nothing.
        EXPECT_EQ(pair.Sent(), Bytes{}.u8(0).u8(1).u8(12).u8(5).u8(0).u8(0).u8(0).u32(2).raw(Placed(3, 4, 1, ScrollRecord(5)).data)
                                   .raw(Placed(7, 6, 0, BodyRecord(ModsRecord{})).data).data);

        // Removal of the inventory; then change and removal of an id the set lacks.
        Apply(Removed(0, 10), first, second);
        EXPECT_EQ(first.GetInventory(10), nullptr);
        EXPECT_EQ(first.GetInventoryInSlot(1), nullptr);
        // The set shares ownership with whoever asked for the inventory. Removal drops the set's
        // share, and bag can still be queried.
        EXPECT_EQ(bag->GetItemIdAt(4, 1), 3u) << "a holder keeps the inventory alive";
        const struct
        {
            Bytes bytes;
            // The first case names the id just removed from the first set; the second asks the
            // other set, which never had it.
            const char* message;
        } failures[] = {{Change(0, 10, 9, {}, {}), "Got an inventory set change for an inventory that isn't in the set"},
                        {Removed(1, 10), "Got an inventory set remove for an inventory that isn't in the set"}};
        for (const auto& f : failures)
        {
            try
            {
                Apply(f.bytes, first, second);
                FAIL() << "expected an error";
            }
            catch (const std::runtime_error& error)
            {
                EXPECT_STREQ(error.what(), f.message);
            }
        }
    }

    // The cached value is made once and kept until an item comes or goes; a change record that
    // moves nothing keeps it.
    TEST_F(Inventories, CachedValueLastsUntilTheItemsChange)
    {
        Items::InventorySet first(0);
        Items::InventorySet second(1);
        Apply(Added(0, 10, 0, 1, 12, 5, {Placed(7, 0, 0, BodyRecord(ModsRecord{}))}), first, second);
        const std::shared_ptr<Items::Inventory> bag = first.GetInventory(10);
        ASSERT_NE(bag, nullptr);
        // Counts how often the value is computed, since the value alone cannot show whether it
        // came from the cache.
        int made = 0;
        const auto count = [&made](const Items::Inventory& inventory) {
            ++made;
            return inventory.GetItems().size();
        };
        EXPECT_FALSE(bag->HasCachedValue());
        EXPECT_EQ(bag->GetCachedValue<std::size_t>(count), 1u);
        // The second request must return the same value without another call, which leaves the
        // counter at 1.
        EXPECT_EQ(bag->GetCachedValue<std::size_t>(count), 1u);
        EXPECT_EQ(made, 1);

        // Each step says whether the cache survives it. Removing the unknown id 99 and adding id 7
        // again, although at another place, change nothing and keep it; a real addition or removal
        // drops it.
        const struct
        {
            Bytes change;
            bool kept;
            std::size_t items;
        } steps[] = {{Change(0, 10, 5, {}, {}), true, 1},
                     {Change(0, 10, 6, {}, {Placed(3, 4, 1, ScrollRecord(5))}), false, 2},
                     {Change(0, 10, 7, {99}, {}), true, 2},
                     {Change(0, 10, 8, {3}, {}), false, 1},
                     {Change(0, 10, 9, {}, {Placed(7, 6, 0, BodyRecord(ModsRecord{}))}), true, 1}};
        // Starts at 1 for the value computed before the steps.
        int expectedMade = 1;
        for (std::size_t i = 0; i < std::size(steps); ++i)
        {
            Apply(steps[i].change, first, second);
            // Has to come before the next line, because GetCachedValue fills an empty cache and
            // would hide that it was dropped.
            EXPECT_EQ(bag->HasCachedValue(), steps[i].kept) << "step " << i;
            EXPECT_EQ(bag->GetCachedValue<std::size_t>(count), steps[i].items) << "step " << i;
            // Grows only for steps that drop the cache. Two of the five do, so the counter ends at
            // 3.
            expectedMade += steps[i].kept ? 0 : 1;
            EXPECT_EQ(made, expectedMade) << "step " << i;
        }
        bag->ClearCachedValue();
        EXPECT_FALSE(bag->HasCachedValue());
    }

    TEST_F(Inventories, SetEntriesStayInIdOrder)
    {
        Items::InventorySet set(0);
        auto make = [](std::int32_t slot) { return std::make_shared<Items::Inventory>(0, slot, 1, 1, false, false, false); };
        // Kept as named pointers because the lookups below are checked by identity; the two
        // inventories with id 5 are otherwise alike.
        const auto five = make(24);
        const auto fiveAgain = make(24);
        const auto cursor = make(12);
        set.AddInventory(5, five, false, false);
        set.AddInventory(3, make(24), false, false);
        set.AddInventory(9, cursor, false, false);
        // A duplicate id is accepted and placed after the entry already there, so the lookup below
        // finds the older one.
        set.AddInventory(5, fiveAgain, false, false);
        std::vector<std::uint32_t> ids;
        for (const auto& entry : set.GetEntries())
            ids.push_back(entry.id);
        EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 5, 5, 9}));
        EXPECT_EQ(set.GetInventory(5), five);
        EXPECT_EQ(set.GetInventoryInSlot(12), cursor);
        set.RemoveInventory(9);
        // Removing the inventory also frees its slot. Id 0 stands for a slot without an inventory.
        EXPECT_EQ(set.GetSlotId(12), 0u);
        EXPECT_EQ(set.GetInventoryInSlot(12), nullptr);
        // Removes one entry, not every one with this id: the older goes, and the later one becomes
        // the result of the lookup.
        set.RemoveInventory(5);
        EXPECT_EQ(set.GetInventory(5), fiveAgain);
    }

    TEST_F(Inventories, ShortAndBrokenRecords)
    {
        // One whole message with an item in it, so that the cuts below fall in the header, in the
        // item and in the trailing bytes.
        const Bytes whole = Added(0, 1, 0, 1, 4, 4, {Placed(1, 0, 0, ScrollRecord(2))});
        // Tries every proper prefix. It starts at 1 because the packet id itself must be readable,
        // and stops one short of the whole message.
        for (std::size_t length = 1; length < whole.data.size(); ++length)
        {
            SCOPED_TRACE(length);
            Fixtures::StreamPair pair;
            pair.Feed(std::vector<std::uint8_t>(whole.data.begin(), whole.data.begin() + static_cast<std::ptrdiff_t>(length)));
            std::uint8_t id = 0;
            Network::ReadU8(*pair.stream, id);
            // Too few bytes gives null and no exception. Data that breaks a rule throws instead,
            // as in the cases below.
            EXPECT_EQ(Items::ReadInventoryMessage(id, *pair.stream), nullptr);
        }
        // Slot 24 is the highest allowed. Both count messages end right after the count, so a
        // throw, and not the null of a short message, shows that the count is tested before its
        // entries are read. The numbers are 0x10000000 and 0x01000000 in decimal.
        const struct
        {
            Bytes bytes;
            const char* message;
        } cases[] = {
            {Added(0, 1, 0, 25, 4, 4, {}), "Inventory record: slot 25 is above 24"},
            {Bytes{}.u8(82).u8(0).u32(1).u32(1).u32(0x10000000), "Inventory record: removed item id count 268435456 is larger than a message can hold"},
            {Bytes{}.u8(82).u8(0).u32(1).u32(1).u32(0).u32(0x01000000), "Inventory record: added item count 16777216 is larger than a message can hold"},
        };
        for (const auto& c : cases)
        {
            Fixtures::StreamPair pair;
            pair.Feed(c.bytes.data);
            std::uint8_t id = 0;
            Network::ReadU8(*pair.stream, id);
            try
            {
                Items::ReadInventoryMessage(id, *pair.stream);
                FAIL() << "expected an error";
            }
            catch (const Network::DeserialisationFailure& error)
            {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
        // A rectangle that leaves the grid covers only the cells inside it.
        Items::InventorySet set(0);
        Items::InventorySet other(1);
        // The vest is two by three cells and starts at 1,1 in a two by two grid, so its rectangle
        // reaches 3,4 and only cell 1,1 is inside.
        Apply(Added(0, 2, 0, 24, 2, 2, {Placed(4, 1, 1, BodyRecord(ModsRecord{}))}), set, other);
        const auto small = set.GetInventory(2);
        EXPECT_EQ(small->GetItemIdAt(1, 1), 4u);
        EXPECT_EQ(small->GetItemIdAt(0, 0), 0u);
    }

    TEST_F(Inventories, AreaQueries)
    {
        // Six columns by four rows, built directly and without a server message.
        Items::Inventory grid(0, 24, 6, 4, false, false, false);
        // Places a bare rectangle without an item, because these queries need only the id and the
        // area.
        auto place = [&](std::uint32_t id, Items::ItemRectangle r) {
            auto placed = std::make_shared<Items::PlacedItem>();
            placed->id = id;
            placed->rectangle = r;
            grid.AddItem(placed);
        };
        place(1, {0, 0, 2, 2});
        place(2, {3, 0, 4, 3});
        // The id is reported only when exactly one item is in the way. A blocked area with id 0
        // therefore means two items or a part outside the grid, and a caller has to look at both
        // results.
        const struct
        {
            Items::ItemRectangle r;
            bool blocked;
            std::uint32_t id;
        } cases[] = {
            {{4, 0, 6, 2}, false, 0},   // free
            {{1, 1, 3, 3}, true, 1},    // over exactly one item
            {{1, 0, 4, 1}, true, 0},    // over two
            {{5, 0, 7, 1}, true, 0},    // leaves the grid
            {{-1, 0, 0, 1}, true, 0},   // left of the grid
            {{0, 2, 2, 4}, false, 0},   // below item 1, touching the bottom edge
        };
        for (const auto& c : cases)
        {
            // Starts at a value no case expects, so the query has to write the id even when the
            // area is free.
            std::uint32_t id = 99;
            EXPECT_EQ(grid.IsAreaBlocked(c.r, &id), c.blocked) << c.r.left << "," << c.r.top;
            EXPECT_EQ(id, c.id) << c.r.left << "," << c.r.top;
        }
        // The id is optional; a null pointer asks for the yes or no alone.
        EXPECT_FALSE(grid.IsAreaBlocked({4, 0, 6, 2}, nullptr));
        // A column of -1 becomes 4294967295 as an unsigned number, which is outside the grid like
        // any column from 6 up, and the answer is 0.
        EXPECT_EQ(grid.GetItemIdAt(static_cast<std::uint32_t>(-1), 0), 0u);
        EXPECT_EQ(grid.GetItemIdAt(6, 0), 0u);

        // With the fifth argument true, an area starting at column 1 is blocked although it is
        // empty and inside the grid, while one at 0,0 is free.
        Items::Inventory single(0, 24, 2, 2, true, false, false);
        std::uint32_t id = 0;
        EXPECT_TRUE(single.IsAreaBlocked({1, 0, 2, 1}, &id));
        EXPECT_FALSE(single.IsAreaBlocked({0, 0, 1, 1}, &id));
    }

    TEST_F(Inventories, CursorPlacementRules)
    {
        Owners owners(World());
        ASSERT_NE(owners.player, nullptr);
        // The ring that requires level 2 is refused only if the player really is level 1, so this
        // is checked before anything depends on it.
        ASSERT_EQ(owners.player->GetComponent<Game::Components::Player>("Player")->GetLevel(), 1u);
        Items::InventorySet set(0);
        Items::InventorySet none(1);
        set.SetOwner(owners.player);
        // Ids chosen for this test's inventories. They are not slot or type numbers, which are
        // given separately in the messages below.
        enum : std::uint32_t
        {
            Bag = 1,
            MainHand = 2,
            OffHand = 3,
            Cursor = 4,
            Locked = 5,
            NoQuest = 6,
            MapDevice = 7,
            Ring = 8,
        };
        // Inventory type, slot, size, locked, equipment, no quest items.
        Apply(Added(0, Bag, 0, 1, 6, 4, {Placed(30, 0, 0, ScrollRecord(1)), Placed(31, 1, 0, ScrollRecord(1))}), set, none);
        // Both hands and the ring are marked as equipment, which brings in the owner's
        // requirements. The bag, cursor and map device are not.
        Apply(Added(0, MainHand, 2, 2, 2, 4, {}, 0, 1), set, none);
        Apply(Added(0, OffHand, 3, 3, 2, 4, {}, 0, 1), set, none);
        Apply(Added(0, Cursor, 11, 12, 2, 4, {}), set, none);
        Apply(Added(0, Locked, 0, 24, 4, 4, {}, 1), set, none);
        Apply(Added(0, NoQuest, 0, 24, 4, 4, {}, 0, 0, 1), set, none);
        Apply(Added(0, MapDevice, 12, 24, 1, 1, {}), set, none);
        Apply(Added(0, Ring, 6, 5, 1, 1, {}, 0, 1), set, none);

        // The items to be placed are read on their own and belong to no inventory, like an item
        // held on the cursor.
        const auto sword = ReadItem(Weapon(kSword).data);
        const auto wand = ReadItem(Weapon(kWand).data);
        const auto bow = ReadItem(Weapon(kBow).data);
        const auto axe = ReadItem(Weapon(kAxe).data);
        const auto quiver = ReadItem(Quiver().data);
        const auto key = ReadItem(ItemHeader(kKey).raw(BaseRecord().data).u32(0).data);
        const auto map = ReadItem(ItemHeader(kMap).raw(BaseRecord().data).raw(Encode(Usable()).data).u32(0).data);
        const auto ring = ReadItem(ItemHeader(kRing).raw(BaseRecord().data).raw(Encode(Usable()).data).data);
        ModsRecord tooHigh = Usable();
        tooHigh.requiredLevel = 2;
        const auto strongRing = ReadItem(ItemHeader(kRing).raw(BaseRecord().data).raw(Encode(tooHigh).data).data);
        ModsRecord hidden = Usable();
        hidden.identified = 0;
        const auto unidentifiedRing = ReadItem(ItemHeader(kRing).raw(BaseRecord().data).raw(Encode(hidden).data).data);

        // Puts an item in through a server change, which does not go through CanPlaceItem. The
        // test can therefore set up pairs the rules would refuse, such as a sword beside a quiver.
        auto hold = [&](std::uint32_t inventory, std::uint32_t id, const Bytes& record) {
            Apply(Change(0, inventory, 1, {}, {Placed(id, 0, 0, record)}), set, none);
        };
        // The id has to be the one given to hold; another id would be ignored without an error,
        // and the hand would stay full.
        auto empty = [&](std::uint32_t inventory, std::uint32_t id) { Apply(Change(0, inventory, 1, {id}, {}), set, none); };

        struct Expect
        {
            bool yes;
            std::int32_t swapInventory;
            std::uint32_t swapItem;
        };
        // Both outputs start at 77, so a placement that succeeds without writing them is caught.
        // After a refusal they are not compared, because only the answer counts then.
        auto check = [&](const Items::Item& item, std::uint32_t inventory, std::int32_t x, std::int32_t y, Expect expect, const char* what) {
            std::int32_t swapInventory = 77;
            std::uint32_t swapItem = 77;
            const bool yes = set.CanPlaceItem(item, inventory, x, y, swapInventory, swapItem);
            EXPECT_EQ(yes, expect.yes) << what;
            if (yes && expect.yes)
            {
                EXPECT_EQ(swapInventory, expect.swapInventory) << what;
                EXPECT_EQ(swapItem, expect.swapItem) << what;
            }
        };
        constexpr Expect no{false, 0, 0};
        // Success without a swap is inventory -1 and item 0.
        constexpr Expect yes{true, -1, 0};

        check(*sword, Bag, 4, 0, yes, "free area of the bag");
        // Scrolls lie at columns 0 and 1. The sword is one column wide and meets only item 30; the
        // wider bow in the next check meets both and is refused.
        check(*sword, Bag, 0, 0, Expect{true, Bag, 30}, "over one item: swap with it");
        check(*bow, Bag, 0, 0, no, "over two items");
        check(*sword, Cursor, 0, 0, no, "the cursor inventory");
        check(*sword, Locked, 0, 0, no, "a locked inventory");
        check(*key, NoQuest, 0, 0, no, "a quest item where quest items are refused");
        // The last cell of the six by four bag, so the quest item has to fit in a single cell.
        check(*key, Bag, 5, 3, yes, "a quest item in the bag");
        check(*sword, MapDevice, 0, 0, no, "no Map component into the map device");
        check(*map, MapDevice, 0, 0, yes, "a map into the map device");
        check(*ring, Ring, 0, 0, yes, "a ring into its slot");
        check(*sword, Ring, 0, 0, no, "a weapon into the ring slot");
        check(*strongRing, Ring, 0, 0, no, "a ring above the owner's level");
        check(*unidentifiedRing, Ring, 0, 0, no, "an unidentified ring");
        check(*sword, MainHand, 0, 0, yes, "a sword into empty hands");

        hold(OffHand, 40, Quiver());
        check(*bow, MainHand, 0, 0, yes, "a bow beside a quiver: no swap");
        // The quiver is in the other hand, so the swap names an inventory different from the one
        // asked about.
        check(*axe, MainHand, 0, 0, Expect{true, OffHand, 40}, "a two-handed axe takes the quiver off");
        check(*sword, MainHand, 0, 0, Expect{true, OffHand, 40}, "a one-handed weapon takes the quiver off");
        hold(MainHand, 41, Weapon(kSword));
        // The axe would push out both the sword and the quiver, but only one swap can be reported,
        // so the answer is no.
        check(*axe, MainHand, 0, 0, no, "a two-handed axe with both hands full");
        // The bow may stay beside the quiver, so the sword is the only item to move.
        check(*bow, MainHand, 0, 0, Expect{true, MainHand, 41}, "a bow over the sword keeps the quiver");
        empty(MainHand, 41);

        empty(OffHand, 40);
        // From here on the off hand decides the answer for the main hand: a sword there refuses a
        // wand but accepts another sword.
        hold(OffHand, 42, Weapon(kSword));
        check(*wand, MainHand, 0, 0, no, "a wand beside a sword");
        check(*sword, MainHand, 0, 0, yes, "two swords");
        hold(MainHand, 43, Weapon(kWand));
        // Leaves only the wand in the main hand, so that the next checks ask about the off hand.
        empty(OffHand, 42);
        check(*sword, OffHand, 0, 0, no, "a sword beside a wand in the main hand");
        check(*wand, OffHand, 0, 0, yes, "two wands");
        // The target hand is empty; the item that must go is the wand in the other one.
        check(*axe, OffHand, 0, 0, Expect{true, MainHand, 43}, "a two-handed weapon into the off hand swaps the main hand");
        empty(MainHand, 43);
        hold(MainHand, 44, Weapon(kAxe));
        check(*sword, OffHand, 0, 0, Expect{true, MainHand, 44}, "a one-handed weapon beside a two-hander swaps it");
        check(*quiver, OffHand, 0, 0, Expect{true, MainHand, 44}, "a quiver beside a two-handed axe swaps it");
        empty(MainHand, 44);
        // The bow is the exception among the two-handed weapons: with the axe the quiver forced a
        // swap, here it goes in without one.
        hold(MainHand, 45, Weapon(kBow));
        check(*quiver, OffHand, 0, 0, yes, "a quiver beside a bow");

        // A set without SetOwner, to separate the rules that need an owner from those that do not.
        Items::InventorySet ownerless(0);
        Apply(Added(0, Bag, 0, 1, 6, 4, {}), ownerless, none);
        Apply(Added(0, Ring, 6, 5, 1, 1, {}, 0, 1), ownerless, none);
        std::int32_t swapInventory = 0;
        std::uint32_t swapItem = 0;
        EXPECT_TRUE(ownerless.CanPlaceItem(*sword, Bag, 0, 0, swapInventory, swapItem)) << "no requirement test outside equipment";
        EXPECT_FALSE(ownerless.CanPlaceItem(*key, Bag, 0, 0, swapInventory, swapItem)) << "quest items need an owner";
        EXPECT_FALSE(ownerless.CanPlaceItem(*ring, Ring, 0, 0, swapInventory, swapItem)) << "equipment needs an owner";
        // The crate counts as an owner but has no level to compare, so equipment stays refused
        // while the quest item is now accepted.
        ownerless.SetOwner(owners.other);
        EXPECT_FALSE(ownerless.CanPlaceItem(*ring, Ring, 0, 0, swapInventory, swapItem)) << "an owner without a Player component";
        EXPECT_TRUE(ownerless.CanPlaceItem(*key, Bag, 0, 0, swapInventory, swapItem)) << "but it is an owner";
    }

    TEST_F(Inventories, GatherItemsOfType)
    {
        Items::InventorySet set(0);
        Items::InventorySet none(1);
        // Sent with id 8 before id 5, so that the order of the results can be told from the order
        // of arrival. The vest is there to be passed over by type.
        Apply(Added(0, 2, 0, 24, 4, 4, {Placed(8, 1, 0, ScrollRecord(4)), Placed(5, 0, 0, ScrollRecord(3)), Placed(6, 2, 0, BodyRecord(ModsRecord{}))}),
              set, none);
        Apply(Added(0, 1, 0, 24, 4, 4, {}), set, none);
        const Items::ItemType& scroll = set.GetItem(2, 5)->GetType();
        std::vector<Items::GatheredItem> records;
        // Five units are taken in id order: all 3 of item 5, then 2 of the 4 in item 8. The return
        // value is the number of stacks used.
        EXPECT_EQ(set.GatherItemsOfType(scroll, 5, records), 2u);
        // Only a lower bound: the test relies on the first two records and makes no claim about
        // the length of the list.
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[0].itemId, 5u);
        EXPECT_EQ(records[0].units, 3u);
        EXPECT_EQ(records[1].itemId, 8u);
        EXPECT_EQ(records[1].units, 2u);
        EXPECT_EQ(records[1].inventoryId, 2u);
        records.clear();
        // The stacks hold 3 + 4 = 7 units, so 8 cannot be met and the result is 0, not a partial
        // gathering.
        EXPECT_EQ(set.GatherItemsOfType(scroll, 8, records), 0u);
        records.clear();
        // Asking for nothing still reports one stack, with 0 units taken from it.
        EXPECT_EQ(set.GatherItemsOfType(scroll, 0, records), 1u);
        EXPECT_EQ(records[0].units, 0u);
    }
}
