/*
 * Sends and receives a text with its linked items, both ways in one field order: name, text,
 * flags, a count byte, then the entries.
 */
#include "items/item_entry_list.h"

#include <stdexcept>

#include "network/packet.h"

namespace Items
{
    void SerialiseItemEntries(const ItemEntryList& list, Network::TcpStream& stream)
    {
        Network::WriteWideString(stream, list.name);
        Network::WriteWideString(stream, list.text);
        Network::WriteU8(stream, list.flags);
        // The count goes out as one byte: 256 entries would be announced as 0, with their data
        // still following.
        if (list.entries.size() > ItemEntryList::MaxEntries)
            throw std::runtime_error("Tried to serialise more than 255 items in one packet");
        Network::WriteU8(stream, static_cast<std::uint8_t>(list.entries.size()));
        for (const ItemEntry& entry : list.entries)
        {
            Network::WriteU32(stream, entry.id);
            if (entry.item)
                entry.item->Serialise(stream);
        }
    }

    void DeserialiseItemEntries(ItemEntryList& list, Network::TcpStream& stream)
    {
        std::uint8_t count = 0;
        Network::ReadWideString(stream, list.name);
        Network::ReadWideString(stream, list.text);
        Network::ReadU8(stream, list.flags);
        Network::ReadU8(stream, count);
        if (stream.IsUnderflow())
            return;
        // Reached only after the whole head has arrived, so a short head leaves the old entries in
        // place.
        list.entries.clear();
        // Entries exist before they are read: if the third of 5 fails, the last two keep id 0 and
        // no item.
        list.entries.resize(count);
        for (ItemEntry& entry : list.entries)
        {
            Network::ReadU32(stream, entry.id);
            if (stream.IsUnderflow())
                return;
            entry.item = Item::Deserialise(stream);
            if (stream.IsUnderflow() || !entry.item)
                return;
        }
    }
}
