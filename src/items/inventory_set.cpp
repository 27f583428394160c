/*
 * Keeps inventories in a vector sorted by id, with a table of slot ids beside it, and answers from
 * them what may be placed, gathered or used. Find is the search behind the lookups by id, so they
 * depend on the order AddInventory keeps. For equipment, CanPlaceItem works through cells, hand
 * pairing and type, and ends in MeetsRequirements, which passes the owner's level and stats to
 * CanUseItem. Adding and removing raise events; a change goes straight to the inventory.
 */
#include "items/inventory_set.h"

#include <algorithm>
#include <stdexcept>

#include "game/components/player.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "items/base.h"
#include "items/item_components.h"
#include "items/mods.h"
#include "items/skill_gem.h"
#include "items/sockets.h"

namespace Items
{
    // Binary search for the first entry of the id. With ids 3, 5, 5 a search for 5 gives the
    // earlier-added entry, and the later one is reached only after that has been removed.
    std::vector<InventorySetEntry>::const_iterator InventorySet::Find(std::uint32_t id) const
    {
        const auto at = std::lower_bound(entries_.begin(), entries_.end(), id, [](const InventorySetEntry& e, std::uint32_t key) { return e.id < key; });
        return at != entries_.end() && at->id == id ? at : entries_.end();
    }

    const InventorySetEntry* InventorySet::FindEntry(std::uint32_t id) const
    {
        const auto found = Find(id);
        return found != entries_.end() ? &*found : nullptr;
    }

    void InventorySet::AddInventory(std::uint32_t id, std::shared_ptr<Inventory> inventory, bool locked, bool secondFlag)
    {
        const std::int32_t slot = inventory->GetSlot();
        // An inventory of no fixed role has slot 24, which fails this test and leaves the table
        // alone. A later inventory of the same slot overwrites the id filed before it.
        if (slot >= 0 && static_cast<std::size_t>(slot) < SlotCount)
            slotIds_[static_cast<std::size_t>(slot)] = id;
        // The upper bound keeps the vector sorted and puts a duplicate id after the entries
        // already there.
        const auto at = std::upper_bound(entries_.begin(), entries_.end(), id, [](std::uint32_t key, const InventorySetEntry& e) { return key < e.id; });
        entries_.insert(at, InventorySetEntry{id, std::move(inventory), locked, secondFlag});
        // Raised last, so a handler that looks the id or its slot up finds the set already
        // updated.
        InventoryAdded.Raise(id);
    }

    void InventorySet::ApplyChange(std::uint32_t id, const InventoryChange& change)
    {
        const auto found = Find(id);
        if (found == entries_.end())
            throw std::runtime_error("Got an inventory set change for an inventory that isn't in the set");
        found->inventory->ApplyChange(change);
    }

    void InventorySet::RemoveInventory(std::uint32_t id)
    {
        const auto found = Find(id);
        if (found == entries_.end())
            throw std::runtime_error("Got an inventory set remove for an inventory that isn't in the set");
        // The slot has to be read before the erase, which invalidates the iterator and may destroy
        // the inventory.
        const std::int32_t slot = found->inventory->GetSlot();
        if (slot >= 0 && static_cast<std::size_t>(slot) < SlotCount)
            slotIds_[static_cast<std::size_t>(slot)] = 0;
        entries_.erase(found);
        InventoryRemoved.Raise(id);
    }

    std::shared_ptr<Inventory> InventorySet::GetInventory(std::uint32_t id) const
    {
        const auto found = Find(id);
        return found != entries_.end() ? found->inventory : nullptr;
    }

    std::shared_ptr<Inventory> InventorySet::GetInventoryInSlot(std::size_t slot) const
    {
        if (slot >= SlotCount)
            return nullptr;
        // A slot with nothing filed holds 0, so this gives null unless an inventory of id 0 is in
        // the set.
        return GetInventory(slotIds_[slot]);
    }

    Item* InventorySet::GetItem(std::uint32_t inventoryId, std::uint32_t itemId) const
    {
        const std::shared_ptr<Inventory> inventory = GetInventory(inventoryId);
        return inventory ? inventory->GetItem(itemId) : nullptr;
    }

    namespace
    {
        // The cells the item would cover with its top left corner at (x, y); right and bottom are
        // exclusive. An item without a Base component gets an empty rectangle.
        ItemRectangle RectangleAt(const Item& item, std::int32_t x, std::int32_t y)
        {
            const auto* base = item.GetComponent<Base>();
            const std::int32_t width = base != nullptr ? base->GetType().width : 0;
            const std::int32_t height = base != nullptr ? base->GetType().height : 0;
            // Saturating: the rectangle of a far position must not wrap into the grid.
            auto add = [](std::int32_t a, std::int32_t b) {
                // The sum is made in 64 bits: 2147483647 + 2 clamps to 2147483647, where a 32-bit
                // signed addition would overflow.
                return static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(a) + b, INT32_MIN, INT32_MAX));
            };
            return {x, y, add(x, width), add(y, height)};
        }

        std::int32_t InventoryTypeOf(const Item& item)
        {
            const auto* mods = item.GetComponent<Mods>();
            return mods != nullptr ? mods->GetType().inventoryType : ModsType::kNoInventoryType;
        }

        bool IsTwoHanded(const Item* item)
        {
            const auto* weapon = item != nullptr ? item->GetComponent<Weapon>() : nullptr;
            return weapon != nullptr && weapon->IsTwoHanded();
        }

        bool IsWand(const Item* item)
        {
            const auto* weapon = item != nullptr ? item->GetComponent<Weapon>() : nullptr;
            return weapon != nullptr && weapon->GetWeaponClass() == kWandWeaponClass;
        }

        bool IsClass(const Item* item, std::int32_t itemClass) { return item != nullptr && IsItemClass(*item, itemClass); }

        // The item whose id covers cell (0, 0) of an inventory, with its id.
        struct HandItem
        {
            std::uint32_t id = 0;
            Item* item = nullptr;
        };

        // An id of 0 means the hand is empty or has no inventory. Callers judge occupancy by the
        // id and test the item pointer separately, since it may be null.
        HandItem ItemAtOrigin(const Inventory* inventory)
        {
            if (inventory == nullptr)
                return {};
            const std::uint32_t id = inventory->GetItemIdAt(0, 0);
            return {id, id != 0 ? inventory->GetItem(id) : nullptr};
        }
    }

    bool InventorySet::MeetsRequirements(const Item& item) const
    {
        if (owner_ == nullptr)
            return false;
        const auto* player = owner_->GetComponent<Game::Components::Player>("Player");
        const auto* stats = owner_->GetComponent<Game::Components::Stats>("Stats");
        // An owner that is no player character meets no requirements.
        return player != nullptr && stats != nullptr && CanUseItem(item, player->GetLevel(), stats->GetLookup());
    }

    // The outputs mean something only when the result is true: several paths name a swap and are
    // then refused by a later check. At most one item can be exchanged, so a placement that would
    // displace two is refused.
    bool InventorySet::CanPlaceItem(const Item& item, std::uint32_t inventoryId, std::int32_t x, std::int32_t y, std::int32_t& swapInventoryId,
                                    std::uint32_t& swapItemId) const
    {
        swapInventoryId = -1;
        swapItemId = 0;
        const InventorySetEntry* entry = FindEntry(inventoryId);
        if (entry == nullptr || entry->locked || entry->inventory->GetType() == static_cast<std::int32_t>(InventoryType::Cursor))
            return false;
        const Inventory& target = *entry->inventory;
        const bool blocked = target.IsAreaBlocked(RectangleAt(item, x, y), &swapItemId);
        if (blocked)
        {
            // Blocked without a single id means that no exchange of one item would clear the area.
            if (swapItemId == 0)
                return false;
            swapInventoryId = static_cast<std::int32_t>(entry->id);
        }
        // A quest item also needs a set with an owner, even in an inventory that is not equipment.
        if (item.GetComponent<Quest>() != nullptr && (target.RefusesQuestItems() || owner_ == nullptr))
            return false;
        // Outside equipment the item's level, attributes and type are not checked; only an
        // inventory of the Map type restricts what goes in.
        if (!target.IsEquipment())
        {
            if (target.GetType() == static_cast<std::int32_t>(InventoryType::Map))
                return item.GetType().FindComponentType("Map") != nullptr;
            return true;
        }
        if (owner_ == nullptr || item.GetComponent<Mods>() == nullptr)
            return false;
        const std::int32_t t = InventoryTypeOf(item);
        const std::int32_t slot = target.GetSlot();
        const std::shared_ptr<Inventory> mainHand = GetInventoryInSlot(MainHandSlot);
        const std::shared_ptr<Inventory> offHand = GetInventoryInSlot(OffHandSlot);
        const auto mainHandId = static_cast<std::int32_t>(slotIds_[MainHandSlot]);
        const auto offHandId = static_cast<std::int32_t>(slotIds_[OffHandSlot]);
        constexpr auto kWeapon = static_cast<std::int32_t>(InventoryType::Weapon);
        constexpr auto kOffHand = static_cast<std::int32_t>(InventoryType::OffHand);
        // Replaces the swap that the blocked test may have named. The branches below that exchange
        // the item in the other hand first refuse a blocked target, apart from the pairing of
        // classes 14 and 21.
        auto swapWith = [&](std::int32_t inventory, std::uint32_t itemId) {
            swapInventoryId = inventory;
            swapItemId = itemId;
        };

        // The hand slots look at both hands. For example, a two-handed weapon dropped on an empty
        // main hand while the off hand is filled names the off-hand item as the swap; with both
        // hands filled it is refused, because two items would have to move.
        if (t == kWeapon && slot == static_cast<std::int32_t>(MainHandSlot))
        {
            const HandItem off = ItemAtOrigin(offHand.get());
            if (off.id != 0)
            {
                if (IsTwoHanded(&item))
                {
                    // An item of class 14 may stay beside one of class 21 although it is
                    // two-handed, so the off hand is left alone and only an item in the target
                    // itself is exchanged.
                    if (IsItemClass14(item) && IsClass(off.item, 21))
                    {
                        if (blocked)
                            swapWith(static_cast<std::int32_t>(entry->id), target.GetItemIdAt(0, 0));
                    }
                    else
                    {
                        if (blocked)
                            return false;
                        swapWith(offHandId, off.id);
                    }
                }
                else if (off.item != nullptr && off.item->GetComponent<Weapon>() != nullptr)
                {
                    // Two one-handed weapons go together only when both are wands or neither is.
                    if (IsWand(&item) != IsWand(off.item))
                        return false;
                }
                else if (IsClass(off.item, 21))
                {
                    // Class 21 does not stay beside a weapon that is not two-handed, so it has to
                    // come out, which is possible only if the main hand is free.
                    if (blocked)
                        return false;
                    swapWith(offHandId, off.id);
                }
            }
        }
        else if (t == kWeapon && slot == static_cast<std::int32_t>(OffHandSlot))
        {
            const HandItem main = ItemAtOrigin(mainHand.get());
            if (main.id != 0)
            {
                if (IsTwoHanded(&item))
                {
                    // With both hands filled this passes only for a class 14 item dropped where
                    // class 21 lies; the swap then names the main-hand item.
                    if (blocked && !(IsItemClass14(item) && IsClass(ItemAtOrigin(&target).item, 21)))
                        return false;
                    swapWith(mainHandId, main.id);
                }
                else
                {
                    if (IsTwoHanded(main.item))
                    {
                        if (blocked)
                            return false;
                        swapWith(mainHandId, main.id);
                    }
                    if (IsWand(&item) != IsWand(main.item))
                        return false;
                }
            }
        }
        else if (t == kOffHand && slot == static_cast<std::int32_t>(OffHandSlot))
        {
            const HandItem main = ItemAtOrigin(mainHand.get());
            if (main.id != 0)
            {
                if (IsTwoHanded(main.item))
                {
                    // Only a class 14 weapon with a class 21 item leaves both hands filled; any
                    // other off-hand item pushes the two-handed weapon out.
                    if (!(IsClass(main.item, 14) && IsClass(&item, 21)))
                    {
                        if (blocked)
                            return false;
                        swapWith(mainHandId, main.id);
                    }
                }
                else if (IsClass(&item, 21))
                {
                    if (blocked)
                        return false;
                    swapWith(mainHandId, main.id);
                }
            }
        }
        else if (t == kOffHand && slot == static_cast<std::int32_t>(MainHandSlot))
        {
            const HandItem off = ItemAtOrigin(offHand.get());
            if (off.id != 0)
            {
                if (blocked && !(IsClass(&item, 21) && IsClass(ItemAtOrigin(&target).item, 14)))
                    return false;
                swapWith(offHandId, off.id);
            }
        }
        else if (target.GetType() != t)
            return false;
        // Checked last, so an item that fits may still be refused here with the swap outputs
        // already filled.
        return MeetsRequirements(item);
    }

    // Walks inventories by id and the items in each by item id, taking whole stacks until the
    // last, which may be taken in part. For 25 units from stacks of 10, 20 and 5 the records say
    // 10 and 15, and the result is 2.
    std::size_t InventorySet::GatherItemsOfType(const ItemType& type, std::uint32_t amount, std::vector<GatheredItem>& records) const
    {
        std::uint32_t taken = 0;
        std::size_t written = 0;
        for (const InventorySetEntry& entry : entries_)
            for (const auto& [itemId, placed] : entry.inventory->GetItems())
            {
                // Types are compared by address, so the caller must pass the same ItemType object
                // that the items refer to.
                if (!placed->item || &placed->item->GetType() != &type)
                    continue;
                const auto* stack = placed->item->GetComponent<Stack>();
                const std::uint32_t units = stack != nullptr ? stack->stackSize : 1;
                // taken never exceeds amount, so the unsigned subtraction cannot wrap.
                const std::uint32_t use = amount - taken >= units ? units : amount - taken;
                // Records already in the vector are reused and keep their reserved count. The
                // vector is not shortened, so callers must go by the returned number and not by
                // its size.
                if (written < records.size())
                    records[written] = GatheredItem{entry.id, itemId, use, records[written].reserved};
                else
                    records.push_back(GatheredItem{entry.id, itemId, use, 0});
                ++written;
                taken += use;
                if (taken == amount)
                    return written;
            }
        return 0;
    }

    bool CanUseItem(const Item& item, std::uint32_t level, const Stats::StatLookup& stats)
    {
        const auto* mods = item.GetComponent<Mods>();
        if (mods == nullptr)
            return false;
        // The higher of the two levels counts: a required level of 20 with a floor of 24 needs
        // level 24.
        if (std::max(mods->requiredLevel, mods->GetType().levelRequirementFloor) > level)
            return false;
        if (!mods->state.IsIdentified() || mods->statsIgnored)
            return false;
        if (const auto* local = item.GetComponent<LocalStats>(); local != nullptr && local->GetStatValue(1121) != 0 && stats.GetStatValue(714) != 0)
            return false;
        const auto* requirements = item.GetComponent<AttributeRequirements>();
        // Without this component the item is usable at once, and the gems in its sockets are not
        // looked at.
        if (requirements == nullptr)
            return true;
        std::vector<const SkillGem*> gems;
        if (const auto* sockets = item.GetComponent<Sockets>())
        {
            // The count is capped because it indexes the items of the sockets, and empty sockets
            // are passed over.
            const std::uint32_t count = std::min<std::uint32_t>(sockets->GetSocketCount(), Sockets::MaxSockets);
            for (std::uint32_t i = 0; i < count; ++i)
                if (sockets->items[i])
                    if (const auto* gem = sockets->items[i]->GetComponent<SkillGem>())
                        gems.push_back(gem);
        }
        for (const SkillGem* gem : gems)
            if (static_cast<std::uint32_t>(gem->GetLevelRequirement(0)) > level)
                return false;
        // Indexed by the same i as the item's and the gems' attribute requirements, so the order
        // of the three stat ids must match theirs.
        static constexpr int kAttributeStats[3] = {584, 590, 587};
        for (int i = 0; i < 3; ++i)
        {
            // The largest single requirement counts, not the sum: an item needing 50 with gems
            // needing 68 and 40 asks for 68.
            std::uint32_t need = requirements->GetRequirement(i);
            for (const SkillGem* gem : gems)
                need = std::max(need, static_cast<std::uint32_t>(gem->GetAttributeRequirement(i, 0)));
            if (static_cast<std::uint32_t>(stats.GetStatValue(kAttributeStats[i])) < need)
                return false;
        }
        return true;
    }
}
