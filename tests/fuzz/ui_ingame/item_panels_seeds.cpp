// Writes the seeds of corpus/item_panels/: server messages for the item panels, after the
// delivery-size byte. The player's inventories (backpack 12 x 5, body armour, weapon, flasks,
// cursor) and the stash tabs' contents (0x40 shown, 0x41 hidden) with items of the item tests'
// types, a stack to split, a tab's value (87), the stash opened (39 code 1), a merchant's two
// offers (83 of the other set, 51), and the same with items taken away (82 removals, 84) while
// the panels show them; a seed of it all in one-byte deliveries.
// Run by hand: item_panels_seeds tests/fuzz/ui_ingame/corpus/item_panels

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "instance_server.h"
#include "item_test_support.h"
#include "items/item_components.h"

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    void Write(const std::string& folder, const std::string& name, std::uint8_t chunk, const std::vector<Bytes>& messages)
    {
        Bytes out{chunk};
        for (const Bytes& message : messages)
            out.insert(out.end(), message.begin(), message.end());
        std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    }

    // Message 83: an empty inventory of a set.
    Bytes Inventory(std::uint8_t set, std::uint32_t id, std::uint8_t type, std::uint8_t slot, std::uint8_t w, std::uint8_t h, bool equipment)
    {
        return Peers::InstanceWriter(83).U8(set).U32(id).U8(type).U8(slot).U8(w).U8(h).U8(equipment ? 1 : 0).U8(equipment ? 1 : 0).U8(0).U32(0).U8(0).U8(0);
    }
    // Message 82: an item arriving at a cell, at that revision.
    Bytes Add(std::uint8_t set, std::uint32_t inventory, std::uint32_t revision, std::uint32_t key, const Bytes& record, std::uint8_t x, std::uint8_t y)
    {
        return Peers::InstanceWriter(82).U8(set).U32(inventory).U32(revision).U32(0).U32(1).U32(key).U8(x).U8(y).Raw(record);
    }
    Bytes Remove(std::uint8_t set, std::uint32_t inventory, std::uint32_t revision, std::uint32_t key)
    {
        return Peers::InstanceWriter(82).U8(set).U32(inventory).U32(revision).U32(1).U32(key).U32(0);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    ItemsTest::ItemWorld world;
    const auto record = [&world](const wchar_t* type) { return ItemsTest::WriteItem(*world.Make(type)); };
    Bytes stack;
    {
        auto scroll = world.Make(ItemsTest::kScroll);
        scroll->GetComponent<Items::Stack>()->stackSize = 7;
        stack = ItemsTest::WriteItem(*scroll);
    }

    // Types: 0 main, 1 body armour, 2 weapon, 10 flask, 11 cursor.
    const std::vector<Bytes> inventories{Inventory(0, 1, 0, 0, 12, 5, false),    Inventory(0, 2, 1, 1, 2, 3, true),  Inventory(0, 3, 2, 2, 2, 4, true),
                                         Inventory(0, 11, 10, 11, 5, 1, false),  Inventory(0, 12, 11, 12, 2, 4, false), Inventory(0, 0x40, 0, 13, 12, 12, false),
                                         Inventory(0, 0x41, 0, 13, 12, 12, false)};
    std::vector<Bytes> items{Add(0, 1, 2, 10, record(ItemsTest::kRing), 0, 0),   Add(0, 1, 3, 11, record(ItemsTest::kBody), 2, 0),
                             Add(0, 1, 4, 12, stack, 5, 1),                         Add(0, 1, 5, 13, record(ItemsTest::kGem), 7, 2),
                             Add(0, 2, 2, 20, record(ItemsTest::kBody), 0, 0),      Add(0, 3, 2, 21, record(ItemsTest::kSword), 0, 0),
                             Add(0, 11, 2, 22, record(ItemsTest::kFlask), 0, 0),    Add(0, 0x40, 2, 30, record(ItemsTest::kRing), 3, 3),
                             Add(0, 0x40, 3, 31, record(ItemsTest::kBody), 6, 0),   Add(0, 0x41, 2, 32, record(ItemsTest::kRing), 0, 0),
                             Add(0, 12, 2, 40, record(ItemsTest::kAxe), 0, 0)};
    const std::vector<Bytes> stash{Peers::InstanceWriter(87).U16(0).U32(0x40), Peers::InstanceWriter(39).U32(1)};
    const std::vector<Bytes> offer{Inventory(1, 0x50, 0, 13, 12, 5, false), Inventory(1, 0x51, 0, 13, 4, 4, false),
                                   Add(1, 0x50, 2, 90, record(ItemsTest::kRing), 0, 0), Add(1, 0x51, 2, 91, record(ItemsTest::kSword), 1, 0),
                                   Peers::InstanceWriter(51).U8(2).U32(0x50).U32(0x51)};

    std::vector<Bytes> all = inventories;
    all.insert(all.end(), items.begin(), items.end());
    all.insert(all.end(), stash.begin(), stash.end());
    Write(folder, "inventories_and_stash", 0, all);
    std::vector<Bytes> shop = inventories;
    shop.insert(shop.end(), items.begin(), items.end());
    shop.insert(shop.end(), offer.begin(), offer.end());
    Write(folder, "purchase_offer", 0, shop);

    // Everything, then items going while shown: removals, a whole inventory and a tab's value
    // naming an inventory that is gone.
    std::vector<Bytes> going = all;
    going.insert(going.end(), offer.begin(), offer.end());
    for (int i = 0; i < 6; ++i)
        going.push_back(Peers::InstanceWriter(111).U16(16));
    going.push_back(Remove(0, 1, 6, 10));
    going.push_back(Remove(0, 0x40, 4, 30));
    going.push_back(Peers::InstanceWriter(84).U8(0).U32(0x41));
    going.push_back(Peers::InstanceWriter(84).U8(1).U32(0x50));
    going.push_back(Peers::InstanceWriter(87).U16(2).U32(0x41));
    Write(folder, "items_going", 0, going);
    Write(folder, "inventories_and_stash_bytewise", 1, all);
    return 0;
}
