#pragma once
// The account's stash as the instance server keeps it: the tab records the local player's message
// (12) lists, each tab's contents (a 12 x 12 inventory told to the client when it asks for the tab,
// 86, as the inventory, 83, and the tab's value naming it, 87), and the answers to what the stash
// panel asks. A tab moved (91), renamed (92) or recoloured (93) is stored for the next time the
// records are sent; nothing is sent back. A quick move (99 into a tab, 100 out of it into the
// backpack) moves the item as two inventory changes (82) when it fits. Refused without a word, as
// the client cannot tell: an index naming no tab (0xFFFF is none selected), a name of 32
// characters or more, a move into a remove-only or hidden tab, an item the source lacks, a full
// target.

#include <cstdint>
#include <vector>

#include "sample_items.h"

namespace Peers
{
    struct InstanceClientMessage;
    class InstanceWriter;

    // A stash tab of the account as the local player's message (12) describes it.
    struct SampleStashTab
    {
        std::wstring name;
        std::uint32_t colour;
        std::uint16_t position;
        bool removeOnly;
        bool hidden;
        bool customisable;
    };
    // The inventory id of stash tab i's contents.
    inline constexpr std::uint32_t kSampleStashInventory = 0x40;

    class SampleStash
    {
    public:
        explicit SampleStash(std::vector<SampleStashTab> tabs);

        // The records as message 12 carries them: the count, then each (contents not known yet).
        void WriteRecords(InstanceWriter& message) const;
        // Tab i's contents, 12 x 12 with id kSampleStashInventory + i.
        SampleInventory& Contents(std::size_t tab) { return contents_.at(tab); }
        const std::vector<SampleStashTab>& Tabs() const { return tabs_; }

        // The contents of the tab with that inventory id, once the client was told of them (it asked
        // for the tab); null for another id.
        SampleInventory* Told(std::uint32_t inventoryId);
        // Whether items may be put into the inventory of that id: not into a remove-only or hidden
        // tab's; any other id is not the stash's to refuse.
        bool TakesItems(std::uint32_t inventoryId) const;

        // The answer to 86, 91, 92, 93, 99 and 100; quick moves go from and to the backpack given
        // (none: they are refused). Nothing for any other message.
        std::vector<std::vector<std::uint8_t>> Answer(const InstanceClientMessage& message, SampleInventory* backpack);

    private:
        std::vector<std::vector<std::uint8_t>> Move(SampleInventory& from, SampleInventory& to, std::uint32_t itemId, bool toldTo);

        std::vector<SampleStashTab> tabs_;
        std::vector<SampleInventory> contents_;
        // Whether the client was told the tab's inventory (it asked for the tab).
        std::vector<bool> told_;
    };
}
