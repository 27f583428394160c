/*
 * Builds byte records for a few sample items and keeps the player's inventories, turning both into
 * the messages the server sends. A record starts with its type's hash, and Placed uses that hash
 * to give the record a size, a worn place and a stack count as an inventory item. Answer unpacks a
 * client message and picks the move; each move makes its checks before it alters state, and a
 * refusal returns an empty list. Accepted moves edit inventories through Change, which also writes
 * the message describing the edit, so the returned messages have to go out in their order. Most
 * moves pass through the cursor, which holds at most one item.
 */
#include "sample_items.h"

#include <algorithm>
#include <stdexcept>

#include "instance_server.h"
#include "sample_area.h"
#include "sample_stash.h"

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
                // Whatever the constructor wrote is dropped, so that byte 0 of the record is the
                // first byte of the type hash. Placed and WithCosmeticEffects count their offsets
                // from there.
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
                // The word count is a single byte, while the mod count below takes four.
                record.U8(static_cast<std::uint8_t>(words.size()));
                for (std::uint32_t word : words)
                    record.U32(word);
                record.U32(static_cast<std::uint32_t>(mods.size()));
                // A negative mod value goes out as its two's complement bits through the cast.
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
            // Each experience number becomes a whole gem record. An empty socket stays in the list
            // as nullopt, so that position i still means socket i. The test is for presence, not
            // value: a gem with 0 experience is still a gem.
            std::vector<std::optional<std::vector<std::uint8_t>>> records;
            for (const std::optional<std::uint32_t>& experience : gems)
                records.push_back(experience ? std::optional(EmberBolt(*experience)) : std::nullopt);
            return BladeWithGems(rarity, colours, groups, records);
        }

        // Works on a finished record by patching the effect count and inserting the keys behind
        // it, so it needs the layout of Head and Base exactly as they write it. If either changes,
        // kEffectCount has to change too.
        std::vector<std::uint8_t> WithCosmeticEffects(std::vector<std::uint8_t> record, const std::vector<std::uint32_t>& keys)
        {
            // After the head (type hash, flags): the identity and flavour text numbers, then the
            // effect count and the keys.
            constexpr std::size_t kEffectCount = 4 + 1 + 2 + 2;
            // The count sits at offset 9, so at least 10 bytes are needed. A count other than zero
            // means keys are already there, which makes a second call with effects throw instead
            // of mixing two lists.
            if (record.size() <= kEffectCount || record[kEffectCount] != 0)
                throw std::invalid_argument("WithCosmeticEffects: not a record of these writers without effects");
            // The count is one byte, so at most 255 keys can be described.
            record[kEffectCount] = static_cast<std::uint8_t>(keys.size());
            InstanceWriter written(0);
            written.bytes.clear();
            for (std::uint32_t key : keys)
                written.U32(key);
            // The keys go in directly after the count, at offset 10, and push the rest of the
            // record back. With two keys of four bytes each, the component after Base moves from
            // offset 10 to 18.
            record.insert(record.begin() + kEffectCount + 1, written.bytes.begin(), written.bytes.end());
            return record;
        }

        std::vector<std::uint8_t> BladeWithGems(std::uint8_t rarity, const std::vector<std::uint8_t>& colours, const std::vector<std::uint8_t>& groups,
                                                const std::vector<std::optional<std::vector<std::uint8_t>>>& gems)
        {
            // Base, Quality, AttributeRequirements, LocalStats, Mods, Weapon, Sockets.
            InstanceWriter record = Head(L"Metadata/Items/Weapons/Blade1");
            Base(record, 3);
            // This is Quality: 0 for a normal blade, 12 for one of higher rarity.
            // AttributeRequirements, LocalStats and Weapon write no bytes, so the Mods follow
            // directly.
            record.U32(rarity == 0 ? 0 : 12);
            // Any rarity other than 0 gets the same two name words and two mods; only the rarity
            // byte itself differs.
            if (rarity == 0)
                Mods(record, 0, {}, {});
            else
                // "Dusk" " Fang", +24 to maximum life (Sturdy, 1) and +18% fire resistance (of Embers, 2).
                Mods(record, rarity, {1, 2}, {{1, 24}, {2, 18}});
            // Sockets: the data is not withheld, the count, each socket's colour and gem, the groups.
            record.U8(0).U32(static_cast<std::uint32_t>(colours.size()));
            for (std::size_t i = 0; i < colours.size(); ++i)
            {
                // The gem list may be shorter than the colours, and the sockets past its end are
                // then empty. Gems beyond the last colour are not written.
                const bool gem = i < gems.size() && gems[i].has_value();
                record.U8(colours[i]).U8(gem ? 1 : 0);
                if (gem)
                    record.Raw(*gems[i]);
            }
            // The group sizes are written as given and not compared with the colours. The caller
            // has to make them add up, as in {2, 1} for three sockets.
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
            // Quality 0, then the charges. Flask adds no bytes of its own.
            record.U32(0).U32(charges);
            return record.bytes;
        }

        std::vector<std::uint8_t> Shards(std::uint32_t stack)
        {
            // Base, Stack, Usable.
            InstanceWriter record = Head(L"Metadata/Items/Currency/Shard");
            Base(record, 4);
            // The units start at offset 10, straight after Head and Base, and Placed reads them
            // back from there. Anything written ahead of them has to be matched by new offsets in
            // Placed.
            record.U32(stack);
            return record.bytes;
        }

        std::vector<std::uint8_t> SailclothCoat()
        {
            // Base, Quality, AttributeRequirements, Armour, LocalStats, Mods, Sockets (none).
            InstanceWriter record = Head(L"Metadata/Items/Armours/BodyArmours/SailclothCoat1");
            Base(record, 5);
            record.U32(0);
            Mods(record, 0, {}, {});
            // The Sockets part with nothing in it: the data is not withheld, there are no sockets
            // and no groups. Armour and LocalStats write nothing.
            record.U8(0).U32(0).U32(0);
            return record.bytes;
        }

        SampleInventory::Item Placed(std::uint32_t id, std::uint8_t x, std::uint8_t y, std::vector<std::uint8_t> record)
        {
            // Each sample type's size in cells and the worn place it goes in (its BaseItemTypes row
            // and its Mods' inventory type); the shard's units follow the record's head and Base.
            struct Kind
            {
                const wchar_t* type;
                std::uint8_t width, height;
                std::int32_t worn;
                bool stack;
            };
            // A new sample type needs a row here, or Placed keeps it at one cell, unstacked and
            // not wearable. The type names have to match those passed to Head, since the two are
            // compared by hash. At most one type can be a stack as long as Stack and Split rebuild
            // stacks with Shards.
            static constexpr Kind kKinds[] = {
                {L"Metadata/Items/Weapons/Blade1", 1, 3, 2, false},          {L"Metadata/Items/Flasks/LifeVial", 1, 2, 10, false},
                {L"Metadata/Items/Currency/Shard", 1, 1, -1, true},          {L"Metadata/Items/Gems/EmberBolt", 1, 1, -1, false},
                {L"Metadata/Items/Armours/BodyArmours/SailclothCoat1", 2, 3, 1, false},
            };
            // These are the defaults for a type not in the table: 1 x 1, stack 0, worn -1. The
            // record is moved in here, so the code below reads item.record and no longer the
            // parameter.
            SampleInventory::Item item{id, x, y, 1, 1, std::move(record)};
            // The hash is put together high byte first. A record shorter than four bytes gets 0
            // instead of being read past its end.
            const std::uint32_t hash = item.record.size() >= 4 ? std::uint32_t(item.record[0]) << 24 | std::uint32_t(item.record[1]) << 16 |
                                                                     std::uint32_t(item.record[2]) << 8 | item.record[3]
                                                               : 0;
            for (const Kind& kind : kKinds)
                if (ObjectTypeHash(kind.type) == hash)
                {
                    item.width = kind.width;
                    item.height = kind.height;
                    item.worn = kind.worn;
                    // The units take bytes 10 to 13, hence the minimum of 14: hash 4, flags 1,
                    // identity 2, flavour text 2, effect count 1, units 4. This position holds for
                    // a record without cosmetic effects.
                    if (kind.stack && item.record.size() >= 14)
                        item.stack = std::uint32_t(item.record[10]) << 24 | std::uint32_t(item.record[11]) << 16 | std::uint32_t(item.record[12]) << 8 |
                                     item.record[13];
                }
            return item;
        }
    }

    namespace
    {
        // Ember Bolt reaches level 2 at 800 experience; at 799, one point short, it is ready to level.
        constexpr std::uint32_t kGemExperience = 790, kGemExperienceGained = 9;

        struct PlacedRecord
        {
            std::uint32_t id;
            std::uint8_t x;
            std::uint8_t y;
            std::vector<std::uint8_t> item;
        };

        // Message 83: the set (0 own, 1 other), the id; the inventory (type, slot, width, height,
        // single position, equipment, refuses quest items; its items); not locked, no second flag.
        std::vector<std::uint8_t> InventoryAdded(std::uint32_t id, std::uint8_t type, std::uint8_t slot, std::uint8_t width, std::uint8_t height,
                                                 bool singlePosition, bool equipment, const std::vector<PlacedRecord>& items, std::uint8_t set = 0)
        {
            InstanceWriter message(83);
            message.U8(set).U32(id);
            // The last byte is the quest item refusal, which is off for every inventory told here.
            message.U8(type).U8(slot).U8(width).U8(height).U8(singlePosition ? 1 : 0).U8(equipment ? 1 : 0).U8(0);
            message.U32(static_cast<std::uint32_t>(items.size()));
            for (const PlacedRecord& placed : items)
                message.U32(placed.id).U8(placed.x).U8(placed.y).Raw(placed.item);
            message.U8(0).U8(0);
            return message.bytes;
        }
    }

    bool SampleInventory::IsFree(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const
    {
        // An item without width or height is refused, and one that ends exactly at the edge fits:
        // in a grid 12 wide, a width of 2 is accepted at x = 10 and refused at x = 11.
        if (w == 0 || h == 0 || x + w > width || y + h > height)
            return false;
        // Two rectangles overlap when each starts before the other ends, on both axes. The
        // comparisons are strict, so neighbours may touch: a blade one cell wide at x = 1 leaves x
        // = 2 free.
        for (const Item& item : items)
            if (x < item.x + item.width && item.x < x + w && y < item.y + item.height && item.y < y + h)
                return false;
        return true;
    }

    std::optional<std::array<std::uint8_t, 2>> SampleInventory::FindFree(std::uint8_t w, std::uint8_t h) const
    {
        // The rows are the inner loop, so a column is searched to the bottom before the next one.
        // With shards at (0, 0) in an otherwise empty backpack, a 1 x 1 item gets (0, 1), not (1,
        // 0).
        for (std::uint8_t x = 0; x < width; ++x)
            for (std::uint8_t y = 0; y < height; ++y)
                if (IsFree(x, y, w, h))
                    return std::array<std::uint8_t, 2>{x, y};
        return std::nullopt;
    }

    const SampleInventory::Item* SampleInventory::Find(std::uint32_t itemId) const
    {
        // The pointer returned leads into items and is good only until the next Change of this
        // inventory. Callers copy what they need before they change anything.
        for (const Item& item : items)
            if (item.id == itemId)
                return &item;
        return nullptr;
    }

    std::vector<std::uint8_t> SampleInventory::Put(Item item) { return Change({}, {std::move(item)}); }

    std::vector<std::uint8_t> SampleInventory::Take(std::uint32_t itemId) { return Change({itemId}, {}); }

    std::vector<std::uint8_t> SampleInventory::Change(const std::vector<std::uint32_t>& removed, std::vector<Item> added)
    {
        // The own set, the inventory, its new revision, the ids removed, the items added.
        InstanceWriter change(82);
        // The revision is raised before it is written, so the first change of an inventory that
        // starts at 1 carries 2. Each call uses up one revision, even if it moves nothing; a
        // message that is not sent leaves a gap in what the client sees.
        change.U8(0).U32(id).U32(++revision).U32(static_cast<std::uint32_t>(removed.size()));
        // Removals run before additions, so one change can take an item out and put its successor
        // in under the same id, as Stack and Split do. In the other order the erase would delete
        // the new item as well. An id that is not in the inventory is still written to the
        // message.
        for (std::uint32_t itemId : removed)
        {
            change.U32(itemId);
            std::erase_if(items, [itemId](const Item& item) { return item.id == itemId; });
        }
        change.U32(static_cast<std::uint32_t>(added.size()));
        for (Item& item : added)
        {
            // The item is written to the message first, because the next line moves its record
            // away.
            change.U32(item.id).U8(item.x).U8(item.y).Raw(item.record);
            items.push_back(std::move(item));
        }
        return change.bytes;
    }

    std::vector<std::uint8_t> SampleInventory::Whole() const
    {
        std::vector<PlacedRecord> placed;
        for (const Item& item : items)
            placed.push_back({item.id, item.x, item.y, item.record});
        // The set is left at its default of 0, the player's own. The revision is not part of this
        // message.
        return InventoryAdded(id, type, slot, width, height, singlePosition, equipment, placed);
    }

    SampleItems::SampleItems()
    {
        using namespace SampleItemRecords;
        PlaceAround(195, 150);
        // Worn places: id, size, type, slot; each holds one item at (0, 0). The weapon carries the gem
        // that is ready to level, the second set a spare blade.
        struct Place
        {
            std::uint32_t id;
            std::uint8_t width, height, type, slot;
        };
        constexpr std::uint32_t w = kSampleWornInventories;
        // The row order matters: the constructor fills worn[1] and worn[10] by position, which are
        // the main hand and the second set's main hand (w + 14). SwapWeapons needs the rows w + 3,
        // w + 14 and w + 15 to exist. The two rows of type 6 differ only in id and slot.
        static constexpr Place kPlaces[] = {{w + 1, 2, 3, 1, 1},   {kSampleWeaponInventory, 2, 4, 2, 2}, {w + 3, 2, 4, 3, 3},   {w + 4, 2, 2, 4, 4},
                                            {w + 5, 1, 1, 5, 5},   {w + 6, 1, 1, 6, 6},                  {w + 7, 1, 1, 6, 7},   {w + 8, 2, 2, 7, 8},
                                            {w + 9, 2, 2, 8, 9},   {w + 10, 2, 1, 9, 10},                {w + 14, 2, 4, 2, 14}, {w + 15, 2, 4, 3, 15}};
        for (const Place& place : kPlaces)
            worn.push_back({place.id, place.width, place.height, {}, 1, place.type, place.slot, true, true});
        // The record keeps 790 experience. Ground sends the 9 points gained as a message of its
        // own and does not rewrite this record.
        worn[1].items.push_back(Placed(101, 0, 0, Blade(0, {3}, {1}, {kGemExperience})));
        worn[10].items.push_back(Placed(102, 0, 0, Blade(0, {1}, {1}, {})));
        // Items set up here go straight into the lists instead of through Change, so the revisions
        // stay at 1 and the client learns of them from Inventories.
        flasks.items = {Placed(111, 0, 0, LifeVial(21)), Placed(112, 1, 0, LifeVial(7))};
    }

    void SampleItems::StockBackpack()
    {
        using namespace SampleItemRecords;
        // The messages Put returns are dropped, so this has to run before Inventories is built,
        // which is how the client hears of these items. The three calls bring a fresh backpack's
        // revision from 1 to 4.
        backpack.Put(Placed(85001, 0, 0, Shards(12)));
        backpack.Put(Placed(85002, 1, 0, Blade(0, {2}, {1}, {})));
        backpack.Put(Placed(85003, 2, 0, SailclothCoat()));
    }

    void SampleItems::PlaceAround(std::int32_t x, std::int32_t y)
    {
        using namespace SampleItemRecords;
        // The whole list is replaced, so a further call brings back objects already picked up,
        // under the same ids. Around (195, 150) the blade lies at (207, 156) and the gem at (183,
        // 142).
        ground = {
            {70001, x + 12, y + 6, Blade(2, {1, 2, 3}, {2, 1}, {std::uint32_t{300}, std::nullopt, std::nullopt})},
            {70002, x - 12, y + 6, LifeVial(21)},
            {70003, x, y + 14, Shards(7)},
            {70004, x - 12, y - 8, EmberBolt(0)},
        };
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::Inventories() const
    {
        std::vector<std::vector<std::uint8_t>> out{backpack.Whole()};
        for (const SampleInventory& place : worn)
            out.push_back(place.Whole());
        out.push_back(flasks.Whole());
        out.push_back(cursor.Whole());
        return out;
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
            // Coordinates are signed and go out as their two's complement bits. The rotation and
            // the flag word that follow are zero.
            record.U32(static_cast<std::uint32_t>(lying.x)).U32(static_cast<std::uint32_t>(lying.y)).U32(0).Raw(std::vector<std::uint8_t>{0, 0, 0, 0});
            // The scale is sent as the bit pattern of the float 1.0.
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
        std::vector<std::vector<PlacedRecord>> ShopStock()
        {
            using namespace SampleItemRecords;
            // The stock is built anew for each call with the same ids and contents. ShopOffer and
            // Answer therefore agree on it without sharing state, and a purchase takes nothing
            // away. The position of an offer in the outer list is the offer index of a purchase
            // and has to match kSampleShopInventories.
            return {{{90001, 0, 0, LifeVial(21)}, {90002, 1, 0, LifeVial(21)}, {90003, 2, 0, Shards(20)}},
                    {{90004, 0, 0, Blade(0, {1, 2}, {2}, {})}, {90005, 2, 0, Shards(5)}}};
        }
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::ShopOffer() const
    {
        const std::vector<std::vector<PlacedRecord>> stock = ShopStock();
        // Main-kind inventories in no equipment slot (13).
        std::vector<std::vector<std::uint8_t>> out{InventoryAdded(kSampleShopInventories[0], 0, 13, 12, 5, false, false, stock[0], 1),
                                                   InventoryAdded(kSampleShopInventories[1], 0, 13, 4, 4, false, false, stock[1], 1)};
        // The opening message names the inventories by id, so it comes after the messages that
        // describe them.
        InstanceWriter open(51);
        open.U8(static_cast<std::uint8_t>(std::size(kSampleShopInventories)));
        for (std::uint32_t id : kSampleShopInventories)
            open.U32(id);
        out.push_back(open.bytes);
        return out;
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::RewardOffer() const
    {
        using namespace SampleItemRecords;
        const std::vector<PlacedRecord> choice{{90011, 0, 0, LifeVial(21)}, {90012, 1, 0, Blade(0, {1, 2}, {2}, {})}};
        // The inventory is told before the message that offers it by id.
        return {InventoryAdded(kSampleRewardInventory, 0, 13, 4, 4, false, false, choice, 1), InstanceWriter(48).U32(kSampleRewardInventory).bytes};
    }

    SampleInventory* SampleItems::FindInventory(std::uint32_t id, SampleStash* stash)
    {
        // The character's own inventories are searched before the stash, so an own id wins over a
        // tab with the same one.
        for (SampleInventory* own : {&backpack, &flasks, &cursor})
            if (own->id == id)
                return own;
        for (SampleInventory& place : worn)
            if (place.id == id)
                return &place;
        return stash != nullptr ? stash->Told(id) : nullptr;
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::PickUp(std::uint32_t itemId, std::uint32_t inventoryId, SampleStash* stash)
    {
        SampleInventory* from = FindInventory(inventoryId, stash);
        const SampleInventory::Item* item = from != nullptr ? from->Find(itemId) : nullptr;
        // The cursor has to be empty, and an item already on it cannot be picked up. Whether a
        // stash tab takes items is not asked here, only in the moves that bring something from the
        // cursor into a tab.
        if (!cursor.items.empty() || from == &cursor || item == nullptr)
            return {};
        // The item is copied first, because the pointer leads into the list that Take erases from.
        SampleInventory::Item held = *item;
        held.x = held.y = 0;
        // A braced list is evaluated from left to right, so the removal happens, and is told,
        // before the item appears on the cursor.
        return {from->Take(itemId), cursor.Put(std::move(held))};
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::Place(std::uint32_t inventoryId, std::uint32_t x, std::uint32_t y, SampleStash* stash)
    {
        SampleInventory* to = FindInventory(inventoryId, stash);
        // With a stash given, TakesItems is asked about the character's own inventories too, so it
        // has to answer true for those ids or nothing could be placed in them.
        if (cursor.items.empty() || to == nullptr || to == &cursor || (stash != nullptr && !stash->TakesItems(inventoryId)))
            return {};
        SampleInventory::Item held = cursor.items.front();
        // A worn place takes what is worn there (an off hand also a weapon), at its one position.
        if (to->equipment && !(held.worn == to->type || (to->type == 3 && held.worn == 2)))
            return {};
        if ((to->singlePosition && (x != 0 || y != 0)) || x + held.width > to->width || y + held.height > to->height)
            return {};
        // Free cells, or exactly one item in the way, which goes onto the cursor in exchange.
        std::vector<std::uint32_t> inTheWay;
        // This is the overlap test of IsFree, but it collects the ids it hits. The 2 x 3 coat held
        // over (0, 0) of the stocked backpack meets the shards at (0, 0) and the blade at (1, 0):
        // two items, so the move is refused.
        for (const SampleInventory::Item& item : to->items)
            if (x < item.x + item.width && item.x < x + held.width && y < item.y + item.height && item.y < y + held.height)
                inTheWay.push_back(item.id);
        if (inTheWay.size() > 1)
            return {};
        std::vector<SampleInventory::Item> taken;
        if (!inTheWay.empty())
        {
            // The item in the way is copied before the change below erases it, and moved to (0, 0)
            // for the cursor.
            taken.push_back(*to->Find(inTheWay.front()));
            taken.front().x = taken.front().y = 0;
        }
        const std::uint32_t heldId = held.id;
        held.x = static_cast<std::uint8_t>(x);
        held.y = static_cast<std::uint8_t>(y);
        // The exchange is one change per inventory: the old item leaves and the held one enters
        // under a single revision. If nothing was in the way, both lists about it are empty and
        // the cursor is simply cleared.
        auto placed = to->Change(inTheWay, {std::move(held)});
        return {std::move(placed), cursor.Change({heldId}, std::move(taken))};
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::Stack(std::uint32_t inventoryId, std::uint32_t itemId, SampleStash* stash)
    {
        SampleInventory* to = FindInventory(inventoryId, stash);
        const SampleInventory::Item* target = to != nullptr && to != &cursor ? to->Find(itemId) : nullptr;
        if (cursor.items.empty() || target == nullptr || (stash != nullptr && !stash->TakesItems(inventoryId)))
            return {};
        // This is a reference into the cursor's list, so everything needed from it is read before
        // the cursor changes at the end.
        const SampleInventory::Item& held = cursor.items.front();
        // Shards are the one stackable sample type: like stacks share their type's hash.
        if (held.stack == 0 || target->stack == 0 || !std::equal(held.record.begin(), held.record.begin() + 4, target->record.begin()) ||
            target->stack >= SampleItemRecords::kShardStackLimit)
            return {};
        // Only as much as fits is moved. With 12 held over a stack of 15 and the limit of 20, 5
        // units move, the target becomes 20 and 7 stay on the cursor.
        const std::uint32_t moved = std::min(held.stack, SampleItemRecords::kShardStackLimit - target->stack);
        // The stack is rebuilt from its new count, so that the record's bytes and the stack field
        // agree. It keeps the target's id and cell. Shards is called directly, so a second
        // stackable type would need its own writer here.
        SampleInventory::Item grown = SampleItemRecords::Placed(target->id, target->x, target->y, SampleItemRecords::Shards(target->stack + moved));
        const std::uint32_t left = held.stack - moved, heldId = held.id;
        std::vector<SampleInventory::Item> rest;
        // A remainder keeps the held id; when nothing is left, the cursor ends up empty.
        if (left > 0)
            rest.push_back(SampleItemRecords::Placed(heldId, 0, 0, SampleItemRecords::Shards(left)));
        auto stacked = to->Change({itemId}, {std::move(grown)});
        return {std::move(stacked), cursor.Change({heldId}, std::move(rest))};
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::Split(std::uint32_t itemId, std::uint32_t inventoryId, std::uint32_t amount, SampleStash* stash)
    {
        SampleInventory* from = FindInventory(inventoryId, stash);
        const SampleInventory::Item* item = from != nullptr && from != &cursor ? from->Find(itemId) : nullptr;
        // At least one unit has to stay behind, so splitting off the whole stack is refused; that
        // is a pick-up. An item that is no stack has 0 units and fails the same test.
        if (!cursor.items.empty() || item == nullptr || amount == 0 || item->stack <= amount)
            return {};
        // Splitting 5 from a stack of 12 leaves 7 under the old id and cell, and the 5 go onto the
        // cursor under a fresh id. The kept part is built before Change, which invalidates the
        // item pointer.
        SampleInventory::Item kept = SampleItemRecords::Placed(item->id, item->x, item->y, SampleItemRecords::Shards(item->stack - amount));
        auto shrunk = from->Change({itemId}, {std::move(kept)});
        return {std::move(shrunk), cursor.Put(SampleItemRecords::Placed(nextSplitId++, 0, 0, SampleItemRecords::Shards(amount)))};
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::SwapWeapons(std::uint64_t set)
    {
        // Asking for the set already in use is refused, as a swap would put the other set's
        // weapons in hand.
        if (set > 1 || set == weaponSet)
            return {};
        // The first set's places always hold the weapons in use: the two sets trade their contents.
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& [first, second] : {std::pair{kSampleWeaponInventory, kSampleSecondWeaponInventory},
                                            std::pair{kSampleWornInventories + 3, kSampleSecondWeaponInventory + 1}})
        {
            // Both lookups are used without a null check: the four ids come from the constructor's
            // table and have to stay in it.
            SampleInventory& a = *FindInventory(first, nullptr);
            SampleInventory& b = *FindInventory(second, nullptr);
            std::vector<std::uint32_t> fromA, fromB;
            for (const SampleInventory::Item& item : a.items)
                fromA.push_back(item.id);
            for (const SampleInventory::Item& item : b.items)
                fromB.push_back(item.id);
            // Both lists are copied before either inventory changes. Between the two changes
            // below, the second set's items stand in both inventories, so the messages belong
            // together.
            std::vector<SampleInventory::Item> toA = b.items, toB = a.items;
            out.push_back(a.Change(fromA, std::move(toA)));
            out.push_back(b.Change(fromB, std::move(toB)));
        }
        weaponSet = static_cast<std::uint8_t>(set);
        // The active set is told last, after four inventory changes, which are sent even for
        // places that are empty.
        out.push_back(InstanceWriter(97).U8(weaponSet).bytes);
        return out;
    }

    std::vector<std::vector<std::uint8_t>> SampleItems::Answer(const InstanceClientMessage& message, SampleStash* stash)
    {
        const std::vector<std::uint64_t>& n = message.numbers;
        // The index is not checked here, so each case tests the number count before it calls this.
        auto u32 = [&n](std::size_t i) { return static_cast<std::uint32_t>(n[i]); };
        switch (message.id)
        {
        // The order of the numbers differs between messages: 17 and 40 name the item first, 19 and
        // 28 the inventory.
        case 17:
            if (n.size() == 2)
                return PickUp(u32(0), u32(1), stash);
            return {};
        case 19:
            if (n.size() == 3)
                return Place(u32(0), u32(1), u32(2), stash);
            return {};
        case 28:
            if (n.size() == 2)
                return Stack(u32(0), u32(1), stash);
            return {};
        case 40:
            if (n.size() == 3)
                return Split(u32(0), u32(1), u32(2), stash);
            return {};
        case 96:
            // The number is passed in its full 64 bits, so a value beyond 32 bits is refused and
            // not cut down to a valid set.
            if (n.size() == 1)
                return SwapWeapons(n[0]);
            return {};
        default: break;
        }
        // A purchase: item id, target inventory, x, y, offer index.
        if (message.id == 49 && message.numbers.size() == 5)
        {
            const std::uint64_t offer = message.numbers[4], x = message.numbers[2], y = message.numbers[3];
            const std::vector<std::vector<PlacedRecord>> stock = ShopStock();
            // The offer index is checked before it is used on the stock, and the backpack is the
            // one target a purchase may have.
            if (offer >= stock.size() || message.numbers[1] != kSampleBackpackInventory)
                return {};
            for (const PlacedRecord& offered : stock[offer])
            {
                if (offered.id != message.numbers[0])
                    continue;
                SampleInventory::Item bought = SampleItemRecords::Placed(nextBoughtId, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), offered.item);
                // The item is built first because its size is needed here. Its cell was narrowed
                // to a byte, so x and y are tested in full: 256 would otherwise pass as column 0.
                if (x > 0xFF || y > 0xFF || !backpack.IsFree(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), bought.width, bought.height))
                    return {};
                // An id is used up only once the purchase goes through, so refused ones leave no
                // gap.
                ++nextBoughtId;
                return {backpack.Put(std::move(bought))};
            }
            return {};
        }
        if (message.id != 13 || message.numbers.empty() || !cursor.items.empty())
            return {};
        for (auto lying = ground.begin(); lying != ground.end(); ++lying)
        {
            if (lying->objectId != message.numbers.front())
                continue;
            // The item keeps the object's id in the cursor inventory.
            std::vector<std::vector<std::uint8_t>> out{InstanceWriter(0xF2).U32(lying->objectId).bytes,
                                                       cursor.Put(SampleItemRecords::Placed(lying->objectId, 0, 0, lying->item))};
            // Both messages are built before the erase, which ends the iterator's life; the return
            // follows at once, so the loop never advances it.
            ground.erase(lying);
            return out;
        }
        return {};
    }

    // The byte after the flags is 0 for a line without a link. In the second line it is 1, and the
    // placeholder's position and the whole item record follow.
    std::vector<std::vector<std::uint8_t>> SampleChatLines()
    {
        using namespace SampleItemRecords;
        // No flags: lines of ordinary players; the Party line's placeholder "_" is unit 6.
        return {InstanceWriter(5).String(L"#Ropewright").String(L"Fair winds, all!").U8(0).U8(0).bytes,
                InstanceWriter(5).String(L"%Farsight").String(L"Found _ on the shore").U8(0).U8(1).U32(6)
                    .Raw(Blade(2, {1, 2, 3}, {2, 1}, {std::nullopt, std::nullopt, std::nullopt})).bytes};
    }
}
