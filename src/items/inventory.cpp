/*
 * Keeps a grid of placed items and moves it to and from the wire. A map by id shares ownership of
 * the items, while a row-by-row array of plain pointers tells which item covers a cell; adding and
 * removing must keep the two in step. Both then notify the listeners. A full record is turned into
 * an inventory through AddItem, and a later change is read into an InventoryChange that
 * ApplyChange carries out with the same two steps.
 */
#include "items/inventory.h"

#include <algorithm>

#include "items/base.h"
#include "network/packet.h"

namespace Items
{
    // Negative sizes become 0. The cell count uses the clamped members, so width_ and height_ must
    // be declared before cells_, as members are initialised in declaration order. A 12 by 5 grid
    // gets 60 null cells.
    Inventory::Inventory(std::int32_t type, std::int32_t slot, std::int32_t width, std::int32_t height, bool singlePosition, bool equipment,
                         bool noQuestItems)
        : type_(type), slot_(slot), singlePosition_(singlePosition), equipment_(equipment), noQuestItems_(noQuestItems),
          width_(std::max(width, 0)), height_(std::max(height, 0)),
          cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), nullptr)
    {
    }

    Inventory::~Inventory() = default;

    // Right and bottom are exclusive: columns 10 to 13 in a grid 12 wide mark cells 10 and 11. The
    // index is column plus row times width, so column 3 of row 2 is cell 27.
    void Inventory::SetCells(const ItemRectangle& rectangle, PlacedItem* placed)
    {
        // Only cells inside the grid: a rectangle from the wire may leave it.
        const std::int32_t left = std::max(rectangle.left, 0);
        const std::int32_t top = std::max(rectangle.top, 0);
        const std::int32_t right = std::min(rectangle.right, width_);
        const std::int32_t bottom = std::min(rectangle.bottom, height_);
        for (std::int32_t row = top; row < bottom; ++row)
            for (std::int32_t column = left; column < right; ++column)
                cells_[static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_)] = placed;
    }

    // The entry must not be null, though its item may be, and listeners then get a null item. An
    // older entry of the same id is replaced without its cells being cleared, so callers first
    // check that no entry with an item has that id.
    void Inventory::AddItem(std::shared_ptr<PlacedItem> placed)
    {
        cachedValue_.reset();
        PlacedItem& entry = *placed;
        SetCells(entry.rectangle, &entry);
        // The pointer is moved from here on, so the code below works through the reference taken
        // earlier.
        items_[entry.id] = std::move(placed);
        for (InventoryListener* listener : listeners_)
            listener->OnItemAdded(*this, entry.item.get(), entry.rectangle);
    }

    void Inventory::RemoveItem(std::map<std::uint32_t, std::shared_ptr<PlacedItem>>::iterator position)
    {
        // Cleared before the listeners run, so none of them meets a value from before the removal.
        cachedValue_.reset();
        // This copy keeps the entry and its item alive after the erase, for the listener calls at
        // the end.
        const std::shared_ptr<PlacedItem> held = position->second;
        // Only the cells that still point at it: a later item of the same id may cover some.
        const std::int32_t left = std::max(held->rectangle.left, 0);
        const std::int32_t top = std::max(held->rectangle.top, 0);
        const std::int32_t right = std::min(held->rectangle.right, width_);
        const std::int32_t bottom = std::min(held->rectangle.bottom, height_);
        for (std::int32_t row = top; row < bottom; ++row)
            for (std::int32_t column = left; column < right; ++column)
            {
                PlacedItem*& cell = cells_[static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_)];
                if (cell == held.get())
                    cell = nullptr;
            }
        // Erased before the listeners are told, so a lookup of the id from a listener no longer
        // finds the item.
        items_.erase(position);
        for (InventoryListener* listener : listeners_)
            listener->OnItemRemoved(*this, held->item.get());
    }

    // Removals come before additions, so an item can move within one change: with id 7 in both
    // lists, its old cells are freed and it is then added at its new place. Ids to remove that
    // aren't held are ignored.
    void Inventory::ApplyChange(const InventoryChange& change)
    {
        revision_ = change.revision;
        for (std::uint32_t id : change.removed)
        {
            const auto found = items_.find(id);
            if (found != items_.end())
                RemoveItem(found);
        }
        for (const std::shared_ptr<PlacedItem>& placed : change.added)
        {
            const auto found = items_.find(placed->id);
            // An item already held under the id wins over the added one; an entry without an item
            // is replaced.
            if (found != items_.end() && found->second->item)
                continue;
            AddItem(placed);
        }
    }

    // Null means either an unknown id or an entry that has no item. The inventory keeps its share
    // of the ownership.
    Item* Inventory::GetItem(std::uint32_t id) const
    {
        const auto found = items_.find(id);
        return found != items_.end() ? found->second->item.get() : nullptr;
    }

    std::uint32_t Inventory::GetItemIdAt(std::uint32_t column, std::uint32_t row) const
    {
        // A negative coordinate converted to unsigned becomes huge (-1 is 4294967295) and fails
        // this test too. The result 0 stands for an empty cell as well as for one outside the
        // grid.
        if (column >= static_cast<std::uint32_t>(width_) || row >= static_cast<std::uint32_t>(height_))
            return 0;
        const PlacedItem* cell = cells_[column + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_)];
        return cell != nullptr ? cell->id : 0;
    }

    // Tells three cases apart: false for a free area, true with an id when exactly one item is in
    // the way, and true with id 0 when the area isn't allowed or several items cover it. Cells
    // holding 5, 0, 5, 0 give true and 5; cells holding 5 and 9 give true and 0.
    bool Inventory::IsAreaBlocked(const ItemRectangle& rectangle, std::uint32_t* singleItemId) const
    {
        if (singleItemId != nullptr)
            *singleItemId = 0;
        if (singlePosition_ && (rectangle.left != 0 || rectangle.top != 0))
            return true;
        // Right and bottom may equal the grid size, being exclusive. Passing this test also makes
        // the casts to unsigned below lossless.
        if (rectangle.left < 0 || rectangle.top < 0 || rectangle.right > width_ || rectangle.bottom > height_)
            return true;
        std::uint32_t first = 0;
        for (std::int32_t row = rectangle.top; row < rectangle.bottom; ++row)
            for (std::int32_t column = rectangle.left; column < rectangle.right; ++column)
            {
                const std::uint32_t id = GetItemIdAt(static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row));
                if (id == 0)
                    continue;
                if (first == 0)
                    first = id;
                else if (id != first)
                    return true;
            }
        if (first == 0)
            return false;
        if (singleItemId != nullptr)
            *singleItemId = first;
        return true;
    }

    // Does nothing for a listener that isn't registered. Don't call it from a listener callback:
    // it erases from the list that AddItem or RemoveItem is looping over.
    void Inventory::RemoveListener(InventoryListener* listener)
    {
        const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
        if (found != listeners_.end())
            listeners_.erase(found);
    }

    namespace
    {
        // Id, left, top and the 5 bytes of an item record without components.
        constexpr std::size_t kPlacedItemMinimumSize = 4 + 1 + 1 + 5;

        // On false, the vector is either untouched or holds the items read before the failure.
        bool ReadPlacedItems(Network::TcpStream& stream, std::vector<std::shared_ptr<PlacedItem>>& placed, const char* field)
        {
            std::uint32_t count = 0;
            Network::ReadU32(stream, count);
            // The count comes from the stream, so it is checked against 11 bytes an item before it
            // sizes the vector.
            if (stream.IsUnderflow() || !Network::CountFits(stream, count, kPlacedItemMinimumSize, "Inventory record", field))
                return false;
            placed.clear();
            placed.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                std::shared_ptr<PlacedItem> item = ReadPlacedItem(stream);
                if (!item || stream.IsUnderflow())
                    return false;
                placed.push_back(std::move(item));
            }
            return true;
        }
    }

    // Null means the stream ended before the item began. An item that can't be made still gives an
    // entry, with its id but no rectangle set.
    std::shared_ptr<PlacedItem> ReadPlacedItem(Network::TcpStream& stream)
    {
        std::uint32_t id = 0;
        std::uint8_t left = 0;
        std::uint8_t top = 0;
        Network::ReadU32(stream, id);
        Network::ReadU8(stream, left);
        Network::ReadU8(stream, top);
        if (stream.IsUnderflow())
            return nullptr;
        auto placed = std::make_shared<PlacedItem>();
        placed->id = id;
        placed->item = Item::Deserialise(stream);
        if (placed->item)
        {
            // The record carries just the top left corner; the size comes from the item's base
            // type. Without a Base component the size is 0 by 0, so the item covers no cells.
            const auto* base = placed->item->GetComponent<Base>();
            const std::int32_t width = base != nullptr ? base->GetType().width : 0;
            const std::int32_t height = base != nullptr ? base->GetType().height : 0;
            // Left 3 and top 1 with a size of 2 by 3 give right 5 and bottom 4. With the clamp, no
            // edge goes above 255 + 255 = 510.
            placed->rectangle = {left, top, static_cast<std::int32_t>(left + static_cast<std::int64_t>(std::clamp(width, 0, 255))),
                                 static_cast<std::int32_t>(top + static_cast<std::int64_t>(std::clamp(height, 0, 255)))};
        }
        return placed;
    }

    // Right and bottom aren't sent, since the reader works them out again from the base type.
    void WritePlacedItem(Network::TcpStream& stream, const PlacedItem& placed)
    {
        Network::WriteU32(stream, placed.id);
        Network::WriteU8(stream, static_cast<std::uint8_t>(placed.rectangle.left));
        Network::WriteU8(stream, static_cast<std::uint8_t>(placed.rectangle.top));
        if (placed.item)
            placed.item->Serialise(stream);
    }

    std::shared_ptr<Inventory> ReadInventory(Network::TcpStream& stream)
    {
        // Type, slot, width, height and three flags, a byte each, so a grid has at most 255 by 255
        // cells.
        std::uint8_t header[7] = {};
        Network::ReadRaw(stream, header, sizeof header);
        if (stream.IsUnderflow())
            return nullptr;
        // A bad slot throws, whereas a short stream returns null, so callers have both to handle.
        // NoSlot itself is accepted.
        if (header[1] > Inventory::NoSlot)
            throw Network::DeserialisationFailure("Inventory record: slot " + std::to_string(header[1]) + " is above 24", &stream);
        auto inventory = std::make_shared<Inventory>(header[0], header[1], header[2], header[3], header[4] != 0, header[5] != 0, header[6] != 0);
        std::vector<std::shared_ptr<PlacedItem>> placed;
        if (!ReadPlacedItems(stream, placed, "placed item"))
            return nullptr;
        for (std::shared_ptr<PlacedItem>& item : placed)
        {
            // The first item with a given id stays, as in ApplyChange.
            if (inventory->GetItem(item->id) != nullptr)
                continue;
            inventory->AddItem(std::move(item));
        }
        return inventory;
    }

    void WriteInventory(Network::TcpStream& stream, const Inventory& inventory)
    {
        const std::uint8_t header[7] = {static_cast<std::uint8_t>(inventory.GetType()),   static_cast<std::uint8_t>(inventory.GetSlot()),
                                        static_cast<std::uint8_t>(inventory.GetWidth()),  static_cast<std::uint8_t>(inventory.GetHeight()),
                                        inventory.IsSinglePosition() ? std::uint8_t{1} : std::uint8_t{0},
                                        inventory.IsEquipment() ? std::uint8_t{1} : std::uint8_t{0},
                                        inventory.RefusesQuestItems() ? std::uint8_t{1} : std::uint8_t{0}};
        Network::WriteRaw(stream, header, sizeof header);
        // This has to equal the number of records the loop writes, because the reader takes
        // exactly that many.
        Network::WriteU32(stream, static_cast<std::uint32_t>(inventory.GetItems().size()));
        for (const auto& [id, placed] : inventory.GetItems())
            WritePlacedItem(stream, *placed);
    }

    // Gives no result, so check the stream for underflow before applying the change: a record that
    // ends early can leave it partly filled.
    void ReadInventoryChange(Network::TcpStream& stream, InventoryChange& change)
    {
        std::uint32_t revision = 0;
        std::uint32_t removedCount = 0;
        Network::ReadU32(stream, revision);
        Network::ReadU32(stream, removedCount);
        // Up to here the change is untouched; the count is checked at 4 bytes an id before the
        // resize.
        if (stream.IsUnderflow() || !Network::CountFits(stream, removedCount, 4, "Inventory record", "removed item id"))
            return;
        change.revision = revision;
        change.removed.resize(removedCount);
        for (std::uint32_t& id : change.removed)
            Network::ReadU32(stream, id);
        if (stream.IsUnderflow())
            return;
        ReadPlacedItems(stream, change.added, "added item");
    }

    // Added items go out as whole records, in the layout that ReadPlacedItem takes, while removed
    // ones need just their id.
    void WriteInventoryChange(Network::TcpStream& stream, const InventoryChange& change)
    {
        Network::WriteU32(stream, change.revision);
        Network::WriteU32(stream, static_cast<std::uint32_t>(change.removed.size()));
        for (std::uint32_t id : change.removed)
            Network::WriteU32(stream, id);
        Network::WriteU32(stream, static_cast<std::uint32_t>(change.added.size()));
        for (const std::shared_ptr<PlacedItem>& placed : change.added)
            WritePlacedItem(stream, *placed);
    }
}
