#pragma once
// The sample character's items as the instance server hands them out: its inventories (message 83:
// the backpack, the worn weapon with a gem, the flask belt with a full and a third-full vial, and
// the empty cursor), items lying on the ground round the player (world-item objects, 0xF0): a socketed rare
// blade, a vial, a stack of shards and an Ember Bolt gem, and the experience (85) that makes the
// worn gem ready to level (one point short of its next level). An interaction with a ground item (13) takes it off the ground (0xF2) and
// puts it on the player's cursor (82 into the cursor inventory).
//
// Item records are written here, by the peer's own encoder, for the sample content's item types:
// each type's components in the order its type file lists them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Peers
{
    struct InstanceClientMessage;

    // The server's inventory ids: the slot each inventory fills.
    inline constexpr std::uint32_t kSampleWeaponInventory = 2, kSampleFlaskInventory = 11, kSampleCursorInventory = 12;
    // The backpack (12 x 5, empty at first), in the main slot (0).
    inline constexpr std::uint32_t kSampleBackpackInventory = 1;
    // The merchant's offers, inventories of the other set: vials and shards (12 x 5), then a blade
    // and shards (4 x 4).
    inline constexpr std::uint32_t kSampleShopInventories[] = {0x50, 0x51};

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
        };

        std::uint32_t id = 0;
        std::uint8_t width = 0;
        std::uint8_t height = 0;
        std::vector<Item> items;
        std::uint32_t revision = 1;

        // Whether a width x height item fits at (x, y): inside and over no item.
        bool IsFree(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const;
        // The first place such an item fits, column by column from the top left.
        std::optional<std::array<std::uint8_t, 2>> FindFree(std::uint8_t w, std::uint8_t h) const;
        const Item* Find(std::uint32_t itemId) const;
        // Puts the item at its place (the caller checked it is free); the change adding it.
        std::vector<std::uint8_t> Put(Item item);
        // Takes the item out; the change removing it.
        std::vector<std::uint8_t> Take(std::uint32_t itemId);
        // The whole inventory (83) of the own set, in that equipment slot, of that inventory type.
        std::vector<std::uint8_t> Whole(std::uint8_t type, std::uint8_t slot) const;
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
        // The item on the cursor, by its id in the cursor inventory (0: none).
        std::uint32_t cursorItemId = 0;
        std::uint32_t cursorRevision = 0;

        // Messages 83 for the four inventories, sent before the player is named (the HUD looks its
        // flask belt up as the player enters).
        std::vector<std::vector<std::uint8_t>> Inventories() const;
        // 0xF0 for each ground item, then 85 for the worn gem.
        std::vector<std::vector<std::uint8_t>> Ground() const;
        // The merchant's offers (83 for each, other set) and the message opening them (51).
        std::vector<std::vector<std::uint8_t>> ShopOffer() const;
        // The backpack (12 x 5), empty unless items are given it before the entry.
        SampleInventory backpack{kSampleBackpackInventory, 12, 5, {}, 1};
        std::uint32_t nextBoughtId = 80001;

        // The answer to an interaction with a ground item the cursor can take: 0xF2 and 82; to a
        // purchase (49) of an offered item into free cells of the backpack: 82 adding a copy there
        // (the merchant's stock does not run out). Nothing for any other message, or while the
        // cursor holds an item.
        std::vector<std::vector<std::uint8_t>> Answer(const InstanceClientMessage& message);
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
        // "Metadata/Items/Gems/EmberBolt" with its experience.
        std::vector<std::uint8_t> EmberBolt(std::uint32_t experience);
        // "Metadata/Items/Flasks/LifeVial" holding charges.
        std::vector<std::uint8_t> LifeVial(std::uint32_t charges);
        // "Metadata/Items/Currency/Shard", a stack.
        std::vector<std::uint8_t> Shards(std::uint32_t stack);
    }
}
