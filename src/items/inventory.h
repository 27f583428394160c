#pragma once
// Inventories: a grid of cells holding placed items by id, changed only by the server's change
// records, telling its listeners of every item that arrives or leaves.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "items/inventory_type.h"
#include "items/item.h"

namespace Items
{
    struct ItemRectangle
    {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
        friend bool operator==(const ItemRectangle&, const ItemRectangle&) = default;
    };

    struct PlacedItem
    {
        std::unique_ptr<Item> item;
        ItemRectangle rectangle;
        std::uint32_t id = 0;
    };

    class Inventory;

    class InventoryListener
    {
    public:
        virtual void OnItemAdded(Inventory& inventory, Item* item, const ItemRectangle& rectangle) = 0;
        // The item is still alive during the call.
        virtual void OnItemRemoved(Inventory& inventory, Item* item) = 0;

    protected:
        ~InventoryListener() = default;
    };

    struct InventoryChange
    {
        std::vector<std::shared_ptr<PlacedItem>> added;
        std::vector<std::uint32_t> removed;
        std::uint32_t revision = 0;
    };

    class Inventory
    {
    public:
        static constexpr std::int32_t NoSlot = 24;

        Inventory(std::int32_t type, std::int32_t slot, std::int32_t width, std::int32_t height, bool singlePosition, bool equipment,
                  bool noQuestItems);
        virtual ~Inventory();
        Inventory(const Inventory&) = delete;
        Inventory& operator=(const Inventory&) = delete;

        // Covers the item's cells (those inside the grid) and files it under its id, replacing an
        // entry of that id; tells the listeners.
        void AddItem(std::shared_ptr<PlacedItem> placed);
        // Clears the item's cells and erases it; tells the listeners while it is still alive.
        void RemoveItem(std::map<std::uint32_t, std::shared_ptr<PlacedItem>>::iterator position);
        // Revision, then the removals (unknown ids ignored), then the additions (ids present with
        // an item skipped).
        void ApplyChange(const InventoryChange& change);

        Item* GetItem(std::uint32_t id) const;
        // 0 for an empty cell or one outside the grid.
        std::uint32_t GetItemIdAt(std::uint32_t column, std::uint32_t row) const;
        // Whether an item with the rectangle cannot go in without moving something; with exactly
        // one item in the way, its id goes to the out argument (which may be null).
        bool IsAreaBlocked(const ItemRectangle& rectangle, std::uint32_t* singleItemId) const;

        void AddListener(InventoryListener* listener) { listeners_.push_back(listener); }
        void RemoveListener(InventoryListener* listener);

        std::int32_t GetType() const { return type_; }
        std::int32_t GetSlot() const { return slot_; }
        bool IsSinglePosition() const { return singlePosition_; }
        bool IsEquipment() const { return equipment_; }
        bool RefusesQuestItems() const { return noQuestItems_; }
        std::int32_t GetWidth() const { return width_; }
        std::int32_t GetHeight() const { return height_; }
        std::uint32_t GetRevision() const { return revision_; }
        const std::map<std::uint32_t, std::shared_ptr<PlacedItem>>& GetItems() const { return items_; }

        // A value derived from the items (a panel's totals over them, say), kept until they change:
        // every item added or removed clears it, and so does the session after it changed the
        // experience of a gem socketed here. compute(inventory) makes it when no T is kept.
        template <typename T, typename Compute>
        const T& GetCachedValue(Compute&& compute)
        {
            if (const T* kept = std::any_cast<T>(&cachedValue_))
                return *kept;
            cachedValue_ = T(compute(static_cast<const Inventory&>(*this)));
            return *std::any_cast<T>(&cachedValue_);
        }
        bool HasCachedValue() const { return cachedValue_.has_value(); }
        void ClearCachedValue() { cachedValue_.reset(); }

    private:
        void SetCells(const ItemRectangle& rectangle, PlacedItem* placed);

        std::int32_t type_;
        std::int32_t slot_;
        bool singlePosition_;
        bool equipment_;
        bool noQuestItems_;
        std::int32_t width_;
        std::int32_t height_;
        std::vector<PlacedItem*> cells_;
        std::map<std::uint32_t, std::shared_ptr<PlacedItem>> items_;
        std::vector<InventoryListener*> listeners_;
        std::uint32_t revision_ = 1;
        std::any cachedValue_;
    };

    // An inventory record; empty when the stream ran short. Throws Network::DeserialisationFailure
    // for a slot above 24 (the slot indexes the set's slot table; the type indexes nothing).
    std::shared_ptr<Inventory> ReadInventory(Network::TcpStream& stream);
    void WriteInventory(Network::TcpStream& stream, const Inventory& inventory);
    // A change record; the caller tests the stream's underflow flag before applying it.
    void ReadInventoryChange(Network::TcpStream& stream, InventoryChange& change);
    void WriteInventoryChange(Network::TcpStream& stream, const InventoryChange& change);
    // One placed item: id, left, top, item; null when the stream ran short before the item. An item
    // of an unknown type gives a placed item without an item and with an empty rectangle.
    std::shared_ptr<PlacedItem> ReadPlacedItem(Network::TcpStream& stream);
    void WritePlacedItem(Network::TcpStream& stream, const PlacedItem& placed);
}
