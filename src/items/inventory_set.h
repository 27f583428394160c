#pragma once
// The client's inventories by the server's inventory id, with the 24 slots that name inventories
// of a fixed role, changed by the three inventory messages; and the cursor item's placement rules.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "items/inventory.h"
#include "stats/stat_lookup.h"
#include "utility/event.h"

namespace Game
{
    class GameObject;
}

namespace Items
{
    struct InventorySetEntry
    {
        std::uint32_t id = 0;
        std::shared_ptr<Inventory> inventory;
        bool locked = false;
        bool secondFlag = false;
    };

    struct GatheredItem
    {
        std::uint32_t inventoryId = 0;
        std::uint32_t itemId = 0;
        std::uint32_t units = 0;
        std::uint32_t reserved = 0;
    };

    class InventorySet
    {
    public:
        static constexpr std::size_t SlotCount = 24;
        static constexpr std::size_t MainHandSlot = 2;
        static constexpr std::size_t OffHandSlot = 3;
        static constexpr std::size_t CursorSlot = 12;

        explicit InventorySet(std::uint8_t selector) : selector_(selector) {}

        // The inventory-added message: files the slot, then inserts after entries of an equal id.
        void AddInventory(std::uint32_t id, std::shared_ptr<Inventory> inventory, bool locked, bool secondFlag);
        // Throws std::runtime_error "Got an inventory set change for an inventory that isn't in the set".
        void ApplyChange(std::uint32_t id, const InventoryChange& change);
        // Throws std::runtime_error "Got an inventory set remove for an inventory that isn't in the set".
        void RemoveInventory(std::uint32_t id);

        std::shared_ptr<Inventory> GetInventory(std::uint32_t id) const;
        std::shared_ptr<Inventory> GetInventoryInSlot(std::size_t slot) const;
        Item* GetItem(std::uint32_t inventoryId, std::uint32_t itemId) const;
        const InventorySetEntry* FindEntry(std::uint32_t id) const;

        // Whether the item may be dropped at (x, y) of the inventory; the swap outputs name the one
        // item that would be picked up in exchange (-1 and 0 when none).
        bool CanPlaceItem(const Item& item, std::uint32_t inventoryId, std::int32_t x, std::int32_t y, std::int32_t& swapInventoryId,
                          std::uint32_t& swapItemId) const;
        // Records of the items that make up `amount` units of the item type, in id order; the number
        // of records, or 0 when the set holds fewer units (records written stay in the output).
        std::size_t GatherItemsOfType(const ItemType& type, std::uint32_t amount, std::vector<GatheredItem>& records) const;

        std::uint8_t GetSelector() const { return selector_; }
        // The character object whose inventories the set holds (null for none): the placement
        // rules read its Player component's level and its Stats component's stats.
        void SetOwner(const Game::GameObject* owner) { owner_ = owner; }
        const Game::GameObject* GetOwner() const { return owner_; }
        std::uint32_t GetSlotId(std::size_t slot) const { return slotIds_[slot]; }
        const std::vector<InventorySetEntry>& GetEntries() const { return entries_; }

        // Raised with the inventory's id once it has joined the set, and once it has left it: the
        // server may send an inventory at any time, or send one again to replace it (a removal,
        // then an addition), and what shows an inventory of a role takes the new one up.
        Utility::Event<std::uint32_t> InventoryAdded;
        Utility::Event<std::uint32_t> InventoryRemoved;

    private:
        std::vector<InventorySetEntry>::const_iterator Find(std::uint32_t id) const;
        bool MeetsRequirements(const Item& item) const;

        std::uint8_t selector_;
        const Game::GameObject* owner_ = nullptr;
        std::array<std::uint32_t, SlotCount> slotIds_{};
        std::vector<InventorySetEntry> entries_;
    };

    // The use check: level, mod state, the owner's attributes and those of socketed gems.
    bool CanUseItem(const Item& item, std::uint32_t level, const Stats::StatLookup& stats);
}
