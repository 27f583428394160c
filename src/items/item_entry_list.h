#pragma once
// A text with linked items: a name, a text, a flag byte and up to 255 items with the ids by which
// the text refers to them (the body of the instance-server chat message with id 5).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/item.h"

namespace Items
{
    struct ItemEntry
    {
        std::uint32_t id = 0;
        std::shared_ptr<Item> item;
    };

    struct ItemEntryList
    {
        static constexpr std::size_t MaxEntries = 255;
        std::wstring name;
        std::wstring text;
        std::vector<ItemEntry> entries;
        std::uint8_t flags = 0;
    };

    // Throws std::runtime_error "Tried to serialise more than 255 items in one packet" (after the
    // name, text and flags) for more than 255 entries.
    void SerialiseItemEntries(const ItemEntryList& list, Network::TcpStream& stream);
    // Stops at the first short read; an item of an unknown type leaves its entry without an item
    // and ends the reading (its state cannot be skipped).
    void DeserialiseItemEntries(ItemEntryList& list, Network::TcpStream& stream);
}
