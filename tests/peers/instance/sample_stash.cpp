/*
 * Holds the tabs of a stash with their contents and answers the requests about them. Three vectors
 * run side by side by tab index: the record, the inventory and whether the client has been told of
 * it. Request 86 sets that last mark, which then decides whether Told finds the tab, whether items
 * can be moved out, and whether an item moved in is announced.
 */
#include "sample_stash.h"

#include "instance_server.h"

namespace Peers
{
    // The told marks are sized from tabs_, as the parameter has been moved from by then. This
    // needs tabs_ declared before told_ in the class.
    SampleStash::SampleStash(std::vector<SampleStashTab> tabs) : tabs_(std::move(tabs)), told_(tabs_.size(), false)
    {
        for (std::size_t i = 0; i < tabs_.size(); ++i)
            // Main-kind inventories in no worn slot (13).
            contents_.push_back({kSampleStashInventory + static_cast<std::uint32_t>(i), 12, 12, {}, 1, 0, 13});
    }

    SampleInventory* SampleStash::Told(std::uint32_t inventoryId)
    {
        for (std::size_t tab = 0; tab < contents_.size(); ++tab)
            if (contents_[tab].id == inventoryId && told_[tab])
                return &contents_[tab];
        return nullptr;
    }

    bool SampleStash::TakesItems(std::uint32_t inventoryId) const
    {
        // Unlike Told, this does not ask whether the client knows the tab, only whether the tab
        // accepts items.
        for (std::size_t tab = 0; tab < contents_.size(); ++tab)
            if (contents_[tab].id == inventoryId)
                return !tabs_[tab].removeOnly && !tabs_[tab].hidden;
        return true;
    }

    void SampleStash::WriteRecords(InstanceWriter& message) const
    {
        message.U16(static_cast<std::uint16_t>(tabs_.size()));
        for (const SampleStashTab& tab : tabs_)
            message.U32(0).U32(tab.colour).String(tab.name).U16(tab.position).U8(tab.removeOnly ? 1 : 0).U8(tab.hidden ? 1 : 0).U8(tab.customisable ? 1 : 0);
    }

    std::vector<std::vector<std::uint8_t>> SampleStash::Move(SampleInventory& from, SampleInventory& to, std::uint32_t itemId, bool toldTo)
    {
        // Both the item and the free place are found before anything changes, so a refusal leaves
        // the two inventories untouched.
        const SampleInventory::Item* item = from.Find(itemId);
        if (item == nullptr)
            return {};
        const auto place = to.FindFree(item->width, item->height);
        if (!place)
            return {};
        // Copied before Take removes the item from its source; only the position differs in the
        // target.
        SampleInventory::Item moved = *item;
        moved.x = (*place)[0];
        moved.y = (*place)[1];
        std::vector<std::vector<std::uint8_t>> out{from.Take(itemId)};
        auto added = to.Put(std::move(moved));
        // A tab the client never asked for is no inventory of its set yet: the item waits there.
        if (toldTo)
            out.push_back(std::move(added));
        return out;
    }

    std::vector<std::vector<std::uint8_t>> SampleStash::Answer(const InstanceClientMessage& message, SampleInventory* backpack)
    {
        // The one range check for all the cases below, made before the number is narrowed, so each
        // may index the three vectors freely.
        if (message.numbers.empty() || message.numbers[0] >= tabs_.size())
            return {};
        const auto tab = static_cast<std::size_t>(message.numbers[0]);
        switch (message.id)
        {
        case 86:
            told_[tab] = true;
            // The inventory goes first, since 87 refers to it by id.
            return {contents_[tab].Whole(), InstanceWriter(87).U16(static_cast<std::uint16_t>(tab)).U32(contents_[tab].id).bytes};
        case 91:
            // Only the stored position changes. The tab keeps its index, and with it its contents,
            // inventory id and told mark.
            if (message.numbers.size() == 2)
                tabs_[tab].position = static_cast<std::uint16_t>(message.numbers[1]);
            return {};
        case 92:
            if (message.strings.size() == 1 && message.strings[0].size() < 32)
                tabs_[tab].name = message.strings[0];
            return {};
        case 93:
            if (message.numbers.size() == 2)
                tabs_[tab].colour = static_cast<std::uint32_t>(message.numbers[1]);
            return {};
        case 99:
            if (backpack == nullptr || message.numbers.size() != 2 || tabs_[tab].removeOnly || tabs_[tab].hidden)
                return {};
            // For a tab not yet asked for, the answer is only the removal from the backpack; the
            // item shows when 86 sends the whole tab.
            return Move(*backpack, contents_[tab], static_cast<std::uint32_t>(message.numbers[1]), told_[tab]);
        case 100:
            // Only what the client was shown can come back out.
            if (backpack == nullptr || message.numbers.size() != 2 || !told_[tab])
                return {};
            return Move(contents_[tab], *backpack, static_cast<std::uint32_t>(message.numbers[1]), true);
        default: return {};
        }
    }
}
