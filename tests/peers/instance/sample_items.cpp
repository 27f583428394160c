#include "sample_items.h"

#include "instance_server.h"
#include "sample_area.h"

namespace Peers
{
    namespace SampleItemRecords
    {
        namespace
        {
            // The record's head: the type's path hash and the flag byte.
            InstanceWriter Head(const wchar_t* type)
            {
                InstanceWriter record(0);
                record.bytes.clear();
                record.U32(ObjectTypeHash(type)).U8(0);
                return record;
            }

            // Base: the visual identity's number (the sample ItemVisualIdentity rows' own), no flavour
            // text, no effects.
            void Base(InstanceWriter& record, std::uint16_t identity) { record.U16(identity).U16(0).U8(0); }

            // Mods: item level, required level, not ignored, not mirrored, rarity, identified, no
            // implicit mods; the name's words and the explicit mods (key, values).
            void Mods(InstanceWriter& record, std::uint8_t rarity, const std::vector<std::uint32_t>& words,
                      const std::vector<std::pair<std::uint32_t, std::int32_t>>& mods)
            {
                record.U32(5).U32(1).U32(0).U32(0).U8(rarity).U32(1).U32(0);
                record.U8(static_cast<std::uint8_t>(words.size()));
                for (std::uint32_t word : words)
                    record.U32(word);
                record.U32(static_cast<std::uint32_t>(mods.size()));
                for (const auto& [key, value] : mods)
                    record.U32(key).U8(1).U32(static_cast<std::uint32_t>(value));
            }
        }

        std::vector<std::uint8_t> EmberBolt(std::uint32_t experience)
        {
            // Base, Quality (0), SkillGem (experience, flags).
            InstanceWriter record = Head(L"Metadata/Items/Gems/EmberBolt");
            Base(record, 1);
            record.U32(0).U32(experience).U8(0);
            return record.bytes;
        }

        std::vector<std::uint8_t> Blade(std::uint8_t rarity, const std::vector<std::uint8_t>& colours, const std::vector<std::uint8_t>& groups,
                                        const std::vector<std::optional<std::uint32_t>>& gems)
        {
            // Base, Quality, AttributeRequirements, LocalStats, Mods, Weapon, Sockets.
            InstanceWriter record = Head(L"Metadata/Items/Weapons/Blade1");
            Base(record, 3);
            record.U32(rarity == 0 ? 0 : 12);
            if (rarity == 0)
                Mods(record, 0, {}, {});
            else
                // "Dusk" " Fang", +24 to maximum life (Sturdy, 1) and +18% fire resistance (of Embers, 2).
                Mods(record, rarity, {1, 2}, {{1, 24}, {2, 18}});
            // Sockets: the data is not withheld, the count, each socket's colour and gem, the groups.
            record.U8(0).U32(static_cast<std::uint32_t>(colours.size()));
            for (std::size_t i = 0; i < colours.size(); ++i)
            {
                const bool gem = i < gems.size() && gems[i].has_value();
                record.U8(colours[i]).U8(gem ? 1 : 0);
                if (gem)
                    record.Raw(EmberBolt(*gems[i]));
            }
            record.U32(static_cast<std::uint32_t>(groups.size()));
            for (std::uint8_t size : groups)
                record.U8(size);
            return record.bytes;
        }

        std::vector<std::uint8_t> LifeVial(std::uint32_t charges)
        {
            // Base, Quality, Charges, Flask.
            InstanceWriter record = Head(L"Metadata/Items/Flasks/LifeVial");
            Base(record, 2);
            record.U32(0).U32(charges);
            return record.bytes;
        }

        std::vector<std::uint8_t> Shards(std::uint32_t stack)
        {
            // Base, Stack, Usable.
            InstanceWriter record = Head(L"Metadata/Items/Currency/Shard");
            Base(record, 4);
            record.U32(stack);
            return record.bytes;
        }
    }

    namespace
    {
        // Ember Bolt reaches level 2 at 800 experience; at 799, one point short, it is ready to level.
        constexpr std::uint32_t kGemExperience = 790, kGemExperienceGained = 9;

        struct Placed
        {
            std::uint32_t id;
            std::uint8_t x;
            std::uint8_t y;
            std::vector<std::uint8_t> item;
        };

        // Message 83: the set (0 own, 1 other), the id; the inventory (type, slot, width, height,
        // single position, equipment, refuses quest items; its items); not locked, no second flag.
        std::vector<std::uint8_t> InventoryAdded(std::uint32_t id, std::uint8_t type, std::uint8_t slot, std::uint8_t width, std::uint8_t height,
                                                 bool singlePosition, bool equipment, const std::vector<Placed>& items, std::uint8_t set = 0)
        {
            InstanceWriter message(83);
            message.U8(set).U32(id);
            message.U8(type).U8(slot).U8(width).U8(height).U8(singlePosition ? 1 : 0).U8(equipment ? 1 : 0).U8(0);
            message.U32(static_cast<std::uint32_t>(items.size()));
            for (const Placed& placed : items)
                message.U32(placed.id).U8(placed.x).U8(placed.y).Raw(placed.item);
            message.U8(0).U8(0);
            return message.bytes;
        }
    }

    bool SampleInventory::IsFree(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const
    {
        if (w == 0 || h == 0 || x + w > width || y + h > height)
            return false;
        for (const Item& item : items)
            if (x < item.x + item.width && item.x < x + w && y < item.y + item.height && item.y < y + h)
                return false;
        return true;
    }

    std::optional<std::array<std::uint8_t, 2>> SampleInventory::FindFree(std::uint8_t w, std::uint8_t h) const
    {
        for (std::uint8_t x = 0; x < width; ++x)
            for (std::uint8_t y = 0; y < height; ++y)
                if (IsFree(x, y, w, h))
                    return std::array<std::uint8_t, 2>{x, y};
        return std::nullopt;
    }

    const SampleInventory::Item* SampleInventory::Find(std::uint32_t itemId) const
    {
        for (const Item& item : items)
            if (item.id == itemId)
                return &item;
        return nullptr;
    }

    std::vector<std::uint8_t> SampleInventory::Put(Item item)
    {
        // The own set, the inventory, its new revision, nothing removed, one item added.
        InstanceWriter change(82);
        change.U8(0).U32(id).U32(++revision).U32(0).U32(1).U32(item.id).U8(item.x).U8(item.y).Raw(item.record);
        items.push_back(std::move(item));
        return change.bytes;
    }

    std::vector<std::uint8_t> SampleInventory::Take(std::uint32_t itemId)
    {
        std::erase_if(items, [itemId](const Item& item) { return item.id == itemId; });
        return InstanceWriter(82).U8(0).U32(id).U32(++revision).U32(1).U32(itemId).U32(0).bytes;
    }

    std::vector<std::uint8_t> SampleInventory::Whole(std::uint8_t type, std::uint8_t slot) const
    {
        std::vector<Placed> placed;
        for (const Item& item : items)
            placed.push_back({item.id, item.x, item.y, item.record});
        return InventoryAdded(id, type, slot, width, height, false, false, placed);
    }

    SampleItems::SampleItems()
    {
        PlaceAround(195, 150);
    }

    void SampleItems::PlaceAround(std::int32_t x, std::int32_t y)
    {
        using namespace SampleItemRecords;
        ground = {
            {70001, x + 12, y + 6, Blade(2, {1, 2, 3}, {2, 1}, {std::uint32_t{300}, std::nullopt, std::nullopt})},
            {70002, x - 12, y + 6, LifeVial(21)},
            {70003, x, y + 14, Shards(7)},
            {70004, x - 12, y - 8, EmberBolt(0)},
        };
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::Inventories() const
    {
        using namespace SampleItemRecords;
        // Inventory types: 0 main, 2 weapon, 10 flasks, 11 cursor; the equipment fills the slot of its id.
        return {backpack.Whole(0, 0),
                InventoryAdded(kSampleWeaponInventory, 2, 2, 2, 4, true, true, {{101, 0, 0, Blade(0, {3}, {1}, {kGemExperience})}}),
                InventoryAdded(kSampleFlaskInventory, 10, 11, 5, 1, false, true, {{111, 0, 0, LifeVial(21)}, {112, 1, 0, LifeVial(7)}}),
                InventoryAdded(kSampleCursorInventory, 11, 12, 2, 4, true, false, {})};
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::Ground() const
    {
        std::vector<std::vector<std::uint8_t>> out;
        for (const SampleGroundItem& lying : ground)
        {
            // Positioned (sub-tile, rotation, flag word, scale), Animated (nothing beyond the type's),
            // WorldItem (reserved for nobody, lying, the item).
            InstanceWriter record(0xF0);
            record.U32(ObjectTypeHash(groundType)).U32(lying.objectId).U8(0);
            record.U32(static_cast<std::uint32_t>(lying.x)).U32(static_cast<std::uint32_t>(lying.y)).U32(0).Raw(std::vector<std::uint8_t>{0, 0, 0, 0});
            record.U32(0x3F800000);
            record.U8(0);
            record.U32(0).U8(0).Raw(lying.item);
            out.push_back(record.bytes);
        }
        // The worn gem earns the experience it lacks.
        out.push_back(InstanceWriter(85).U32(kGemExperienceGained).bytes);
        return out;
    }

    namespace
    {
        // The merchant's stock by offer: (item id, x, y, record), and each item's size in cells.
        std::vector<std::vector<Placed>> ShopStock()
        {
            using namespace SampleItemRecords;
            return {{{90001, 0, 0, LifeVial(21)}, {90002, 1, 0, LifeVial(21)}, {90003, 2, 0, Shards(20)}},
                    {{90004, 0, 0, Blade(0, {1, 2}, {2}, {})}, {90005, 2, 0, Shards(5)}}};
        }
        std::pair<std::uint8_t, std::uint8_t> ShopItemSize(std::uint32_t id)
        {
            switch (id)
            {
            case 90001:
            case 90002: return {1, 2};
            case 90004: return {1, 3};
            default: return {1, 1};
            }
        }
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::ShopOffer() const
    {
        const std::vector<std::vector<Placed>> stock = ShopStock();
        // Main-kind inventories in no equipment slot (13).
        std::vector<std::vector<std::uint8_t>> out{InventoryAdded(kSampleShopInventories[0], 0, 13, 12, 5, false, false, stock[0], 1),
                                                   InventoryAdded(kSampleShopInventories[1], 0, 13, 4, 4, false, false, stock[1], 1)};
        InstanceWriter open(51);
        open.U8(static_cast<std::uint8_t>(std::size(kSampleShopInventories)));
        for (std::uint32_t id : kSampleShopInventories)
            open.U32(id);
        out.push_back(open.bytes);
        return out;
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::Answer(const InstanceClientMessage& message)
    {
        // A purchase: item id, target inventory, x, y, offer index.
        if (message.id == 49 && message.numbers.size() == 5)
        {
            const std::uint64_t offer = message.numbers[4], x = message.numbers[2], y = message.numbers[3];
            const std::vector<std::vector<Placed>> stock = ShopStock();
            if (offer >= stock.size() || message.numbers[1] != kSampleBackpackInventory)
                return {};
            for (const Placed& offered : stock[offer])
            {
                if (offered.id != message.numbers[0])
                    continue;
                const auto [w, h] = ShopItemSize(offered.id);
                if (!backpack.IsFree(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), w, h))
                    return {};
                return {backpack.Put({nextBoughtId++, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), w, h, offered.item})};
            }
            return {};
        }
        if (message.id != 13 || message.numbers.empty() || cursorItemId != 0)
            return {};
        for (auto lying = ground.begin(); lying != ground.end(); ++lying)
        {
            if (lying->objectId != message.numbers.front())
                continue;
            // The item keeps the object's id in the cursor inventory.
            cursorItemId = lying->objectId;
            InstanceWriter change(82);
            change.U8(0).U32(kSampleCursorInventory).U32(++cursorRevision).U32(0).U32(1).U32(cursorItemId).U8(0).U8(0).Raw(lying->item);
            std::vector<std::vector<std::uint8_t>> out{InstanceWriter(0xF2).U32(lying->objectId).bytes, change.bytes};
            ground.erase(lying);
            return out;
        }
        return {};
    }

    std::vector<std::vector<std::uint8_t>> SampleChatLines()
    {
        using namespace SampleItemRecords;
        // No flags: lines of ordinary players; the Party line's placeholder "_" is unit 6.
        return {InstanceWriter(5).String(L"#Ropewright").String(L"Fair winds, all!").U8(0).U8(0).bytes,
                InstanceWriter(5).String(L"%Farsight").String(L"Found _ on the shore").U8(0).U8(1).U32(6)
                    .Raw(Blade(2, {1, 2, 3}, {2, 1}, {std::nullopt, std::nullopt, std::nullopt})).bytes};
    }
}
