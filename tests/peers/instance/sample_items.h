#pragma once
// The sample character's items as the instance server hands them out: its inventories (message 83:
// the backpack, every worn place with the weapon carrying a gem and a spare blade in the second
// set, the flask belt with a full and a third-full vial, and the empty cursor), items lying on the
// ground round the player (world-item objects, 0xF0): a socketed rare blade, a vial, a stack of
// shards and an Ember Bolt gem, and the experience (85) that makes the worn gem ready to level (one
// point short of its next level). An interaction with a ground item (13) takes it off the ground
// (0xF2) and puts it on the player's cursor (82 into the cursor inventory).
//
// The server moves items as the client asks, each move told as inventory changes (82): a pick-up
// (17) onto the cursor, a place (19) from the cursor onto free cells or in exchange for the one item
// there, a stack (28) of the cursor's stack onto a like one, a split (40) of part of a stack onto
// the cursor and a weapon swap (96, answered with the active set, 97). Every request is checked as
// a server would: an unknown inventory or item, a place outside the grid or over two items, an item
// the place does not wear, a busy or empty cursor, and nothing moves.
//
// Item records are written here, by the peer's own encoder, for the sample content's item types:
// each type's components in the order its type file lists them.
namespace Peers
{
    struct InstanceClientMessage;
    class SampleStash;

    // The server's inventory ids: the slot each inventory fills.
    inline constexpr std::uint32_t kSampleWeaponInventory = 2, kSampleFlaskInventory = 11, kSampleCursorInventory = 12;
    // The backpack (12 x 5, empty at first), in the main slot (0).
    inline constexpr std::uint32_t kSampleBackpackInventory = 1;
    // The other worn places: 0x20 and the slot they fill (body armour 1, off hand 3, helmet 4 ...
    // boots 9, belt 10, the second weapon set 14 and 15).
    inline constexpr std::uint32_t kSampleWornInventories = 0x20;
    inline constexpr std::uint32_t kSampleBodyArmourInventory = kSampleWornInventories + 1, kSampleSecondWeaponInventory = kSampleWornInventories + 14;
    // The merchant's offers, inventories of the other set: vials and shards (12 x 5), then a blade
    // and shards (4 x 4).
    inline constexpr std::uint32_t kSampleShopInventories[] = {0x50, 0x51};
    // The reward chest's choice, in the other inventory set.
    inline constexpr std::uint32_t kSampleRewardInventory = 0x52;

    // An inventory as the server keeps it: its items with their places and sizes in cells. Each
    // change is told to the client as an inventory change (82) taking the next revision.
    struct SampleInventory
    {
        struct Item
        {
            std::uint32_t id;
            std::uint8_t x;
            std::uint8_t y;
            std::uint8_t width;
            std::uint8_t height;
            std::vector<std::uint8_t> record;
            // The units of a stack (0: not a stack).
            std::uint32_t stack = 0;
            // The inventory type of the worn place it goes in (1 body armour, 2 weapon, 10 flask),
            // -1 for none.
            std::int32_t worn = -1;
        };

        std::uint32_t id = 0;
        std::uint8_t width = 0;
        std::uint8_t height = 0;
        std::vector<Item> items;
        std::uint32_t revision = 1;
        // As message 83 describes it: the inventory type (0 main, 1 body armour, 2 weapon, 3 off
        // hand ... 10 flasks, 11 cursor), the slot it fills (13: none), whether its one item sits at
        // (0, 0) and whether it is worn.
        std::uint8_t type = 0;
        std::uint8_t slot = 0;
        bool singlePosition = false;
        bool equipment = false;

        // Whether a width x height item fits at (x, y): inside and over no item.
        bool IsFree(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const;
        // The first place such an item fits, column by column from the top left.
        std::optional<std::array<std::uint8_t, 2>> FindFree(std::uint8_t w, std::uint8_t h) const;
        const Item* Find(std::uint32_t itemId) const;
        // Puts the item at its place (the caller checked it is free); the change adding it.
        std::vector<std::uint8_t> Put(Item item);
        // Takes the item out; the change removing it.
        std::vector<std::uint8_t> Take(std::uint32_t itemId);
        // Takes the items out, then puts the others in, as one change.
        std::vector<std::uint8_t> Change(const std::vector<std::uint32_t>& removed, std::vector<Item> added);
        // The whole inventory (83) of the own set.
        std::vector<std::uint8_t> Whole() const;
    };

    struct SampleGroundItem
    {
        std::uint32_t objectId;
        // Sub-tiles.
        std::int32_t x;
        std::int32_t y;
        std::vector<std::uint8_t> item;
    };

    struct SampleItems
    {
        SampleItems();

        // The world-item object type the ground items are.
        std::wstring groundType = L"Metadata/MiscellaneousObjects/WorldItem";
        // Placed around the player standing at (x, y).
        void PlaceAround(std::int32_t x, std::int32_t y);
        std::vector<SampleGroundItem> ground;
        // Messages 83 for the inventories, sent before the player is named (the HUD looks its
        // flask belt up as the player enters).
        std::vector<std::vector<std::uint8_t>> Inventories() const;
        // 0xF0 for each ground item, then 85 for the worn gem.
        std::vector<std::vector<std::uint8_t>> Ground() const;
        // The merchant's offers (83 for each, other set) and the message opening them (51).
        std::vector<std::vector<std::uint8_t>> ShopOffer() const;
        // The reward chest's choice (83 for it, other set: a life vial and a blade) and the
        // message offering it (48).
        std::vector<std::vector<std::uint8_t>> RewardOffer() const;
        // The backpack (12 x 5), empty unless items are given it before the entry.
        SampleInventory backpack{kSampleBackpackInventory, 12, 5, {}, 1};
        // What the peer program's player carries beyond that: a stack of twelve shards at (0, 0), a
        // plain blade at (1, 0) and a sailcloth coat (2 x 3) at (2, 0).
        void StockBackpack();
        // Every worn place but the flask belt: body armour, main and off hand, helmet, amulet, rings,
        // gloves, boots, belt and the second weapon set.
        std::vector<SampleInventory> worn;
        SampleInventory flasks{kSampleFlaskInventory, 5, 1, {}, 1, 10, 11, false, true};
        SampleInventory cursor{kSampleCursorInventory, 2, 4, {}, 1, 11, 12, true, false};
        std::uint8_t weaponSet = 0;
        std::uint32_t nextBoughtId = 80001;
        // Ids of the stacks split off.
        std::uint32_t nextSplitId = 81001;

        // The own inventory of that id (the stash's tabs through the stash given, those it told the
        // client of); null for none.
        SampleInventory* FindInventory(std::uint32_t id, SampleStash* stash);

        // The answers: to an interaction with a ground item the cursor can take, 0xF2 and 82; to a
        // purchase (49) of an offered item into free cells of the backpack, 82 adding a copy there
        // (the merchant's stock does not run out); to 17, 19, 28, 40 and 96 the moves above, against
        // the character's inventories and the tabs of the stash given (none: no tab). Nothing for a
        // request refused or any other message.
        std::vector<std::vector<std::uint8_t>> Answer(const InstanceClientMessage& message, SampleStash* stash = nullptr);

    private:
        std::vector<std::vector<std::uint8_t>> PickUp(std::uint32_t itemId, std::uint32_t inventoryId, SampleStash* stash);
        std::vector<std::vector<std::uint8_t>> Place(std::uint32_t inventoryId, std::uint32_t x, std::uint32_t y, SampleStash* stash);
        std::vector<std::vector<std::uint8_t>> Stack(std::uint32_t inventoryId, std::uint32_t itemId, SampleStash* stash);
        std::vector<std::vector<std::uint8_t>> Split(std::uint32_t itemId, std::uint32_t inventoryId, std::uint32_t amount, SampleStash* stash);
        std::vector<std::vector<std::uint8_t>> SwapWeapons(std::uint64_t set);
    };

    // Chat messages (5) of other players: a Global line of Ropewright's and a Party line of
    // Farsight's linking a rare blade ("Dusk Fang") at its placeholder.
    std::vector<std::vector<std::uint8_t>> SampleChatLines();

    // Records of the sample item types, as the server writes them.
    namespace SampleItemRecords
    {
        // "Metadata/Items/Weapons/Blade1": rarity 0 normal, 2 rare (named by two words, with a
        // prefix and a suffix); sockets of the colours given (1 red, 2 green, 3 blue, 4 white) in the
        // linked groups given; gems by socket (their experience, none for an empty socket).
        std::vector<std::uint8_t> Blade(std::uint8_t rarity, const std::vector<std::uint8_t>& colours, const std::vector<std::uint8_t>& groups,
                                        const std::vector<std::optional<std::uint32_t>>& gems);
        // The same blade with whole records in its sockets (none for an empty socket).
        std::vector<std::uint8_t> BladeWithGems(std::uint8_t rarity, const std::vector<std::uint8_t>& colours, const std::vector<std::uint8_t>& groups,
                                                const std::vector<std::optional<std::vector<std::uint8_t>>>& gems);
        // A record of these writers with the cosmetic effects of those keys (the numeric keys of
        // the effects' base item types) in its Base component, which every sample type lists first.
        std::vector<std::uint8_t> WithCosmeticEffects(std::vector<std::uint8_t> record, const std::vector<std::uint32_t>& keys);
        // "Metadata/Items/Gems/EmberBolt" with its experience.
        std::vector<std::uint8_t> EmberBolt(std::uint32_t experience);
        // "Metadata/Items/Flasks/LifeVial" holding charges.
        std::vector<std::uint8_t> LifeVial(std::uint32_t charges);
        // "Metadata/Items/Currency/Shard", a stack.
        std::vector<std::uint8_t> Shards(std::uint32_t stack);
        // "Metadata/Items/Armours/BodyArmours/SailclothCoat1", a normal body armour (2 x 3) without sockets.
        std::vector<std::uint8_t> SailclothCoat();
        // The most shards a stack holds (the shard's CurrencyItems row).
        inline constexpr std::uint32_t kShardStackLimit = 20;

        // The record as an inventory keeps it at that place: its size, stack and worn place read
        // from its type (and, for a stack, from the record).
        SampleInventory::Item Placed(std::uint32_t id, std::uint8_t x, std::uint8_t y, std::vector<std::uint8_t> record);
    }
}
