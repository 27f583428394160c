/*
 * Parses the socket positions of an item type, and copies, writes and reads the sockets of one
 * item. The link groups carry the socket count: GetSocketCount sums them, and WriteState and
 * HasCosmeticEffects bound their walk over the colour and item arrays by that sum. WriteState and
 * ReadState must agree field for field. ReadState stores colours and items as it goes but the link
 * groups last, so the count changes only after a record was read to its end.
 */
#include "items/sockets.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "items/base.h"
#include "network/packet.h"
#include "network/tcp_stream.h"
#include "utility/byte_order.h"
#include "utility/string_conversion.h"

namespace Items
{
    ComponentLayout SocketsType::GetComponentLayout() const { return ComponentLayout::Of<Sockets, SocketsType>(); }

    namespace
    {
        // An optional sign and the leading digits; 0 when there are none. Saturates instead of
        // overflowing.
        std::int32_t LeadingInteger(const std::string& text)
        {
            std::size_t i = 0;
            bool negative = false;
            if (i < text.size() && (text[i] == '-' || text[i] == '+'))
                negative = text[i++] == '-';
            std::int64_t value = 0;
            // Capping after each digit keeps the next value * 10 + 9 well inside 64 bits, however
            // long the digit run is. The cap is one above INT32_MAX so that -2147483648 still
            // comes out exactly; "3000000000" ends as 2147483647 and "12px" as 12.
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), 0x80000000ll);
            if (negative)
                value = -value;
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
        }
    }

    // Returns true for "socket_info" even when no token was usable. Positions that no token names
    // keep their values, and the last token for an index wins.
    bool SocketsType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name != "socket_info")
            return false;
        std::string narrow;
        Utility::ConvertToNarrow(value, narrow);
        std::istringstream tokens(narrow);
        std::string token;
        while (tokens >> token)
        {
            // The first and last colon split the token: "1:-20:35" sets positions[1] to {-20, 35}.
            const std::size_t first = token.find(':');
            const std::size_t last = token.rfind(':');
            if (first == std::string::npos || first == last)
                continue;
            const std::int32_t index = LeadingInteger(token.substr(0, first));
            if (index < 0 || static_cast<std::size_t>(index) >= PositionCount)
                continue;
            positions[static_cast<std::size_t>(index)] = {LeadingInteger(token.substr(first + 1, last - first - 1)),
                                                          LeadingInteger(token.substr(last + 1))};
        }
        return true;
    }

    void LinkGroups::assign(const std::uint8_t* first, const std::uint8_t* last)
    {
        const auto count = static_cast<std::size_t>(last - first);
        // Checked before anything is written, so a throw leaves the old groups whole.
        if (count > Capacity)
            throw std::length_error("More than six groups of linked sockets");
        std::copy(first, last, sizes_.begin());
        count_ = static_cast<std::uint8_t>(count);
    }

    void Sockets::CopyStateTo(ItemComponent& other) const
    {
        auto& target = static_cast<Sockets&>(other);
        target.colours = colours;
        target.linkGroups = linkGroups;
        for (auto& item : target.items)
            item.reset();
    }

    // Groups {3, 2, 1} give 6. assign limits the number of groups but not their sizes, so code
    // that indexes the socket arrays by this sum has to clamp it.
    std::uint32_t Sockets::GetSocketCount() const
    {
        std::uint32_t count = 0;
        for (std::uint8_t size : linkGroups)
            count += size;
        return count;
    }

    // A non-zero withheld byte is the whole record. Otherwise a big-endian 32-bit count follows,
    // then a colour byte and an item flag for each socket, with a socketed item's record right
    // behind its flag, then the group count and one byte per group. Groups {3, 1} give 00 00 00 00
    // 04, four sockets, and 00 00 00 02 03 01.
    void Sockets::WriteState(RecordWriter& out) const
    {
        if (dataWithheld != 0)
        {
            out.U8(dataWithheld);
            return;
        }
        // Reading keeps the groups within six sockets.
        const std::uint32_t count = std::min<std::uint32_t>(GetSocketCount(), MaxSockets);
        std::uint8_t* head = out.Reserve(5);
        head[0] = dataWithheld;
        Utility::WriteBE32(head + 1, count);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::uint8_t* socket = out.Reserve(2);
            socket[0] = static_cast<std::uint8_t>(colours[i]);
            socket[1] = items[i] ? 1 : 0;
            if (items[i])
                items[i]->Serialise(out);
        }
        std::uint8_t* groups = out.Reserve(4 + linkGroups.size());
        Utility::WriteBE32(groups, static_cast<std::uint32_t>(linkGroups.size()));
        std::copy(linkGroups.begin(), linkGroups.end(), groups + 4);
    }

    // A null view ends the read without an exception and keeps what was stored up to there. When
    // the data is withheld, the earlier colours, items and groups stay.
    void Sockets::ReadState(Network::TcpStream& stream)
    {
        std::uint8_t withheldScratch;
        const std::uint8_t* withheld = stream.ReadView(1, &withheldScratch);
        if (withheld == nullptr)
            return;
        dataWithheld = *withheld;
        if (dataWithheld != 0)
            return;
        std::uint8_t countScratch[4];
        const std::uint8_t* countBytes = stream.ReadView(sizeof countScratch, countScratch);
        if (countBytes == nullptr)
            return;
        const std::uint32_t count = Utility::ReadBE32(countBytes);
        if (count > MaxSockets)
            throw Network::DeserialisationFailure("Item record: socket count " + std::to_string(count) + " is above 6", &stream);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::uint8_t scratch[2];
            const std::uint8_t* socket = stream.ReadView(sizeof scratch, scratch);
            if (socket == nullptr)
                return;
            const std::uint8_t colour = socket[0];
            const std::uint8_t hasItem = socket[1];
            // Emptied before the new item is read, so a record that breaks off inside the item
            // does not leave the old item under the new colour.
            items[i].reset();
            colours[i] = colour;
            if (hasItem != 0)
            {
                std::unique_ptr<Item> item = Item::Deserialise(stream);
                if (!item)
                {
                    // On underflow the item is merely cut short, and the read stops as it does for
                    // the other fields.
                    if (!stream.IsUnderflow())
                        throw Network::DeserialisationFailure("Item record: socketed item of an unknown item type", &stream);
                    return;
                }
                items[i] = std::move(item);
            }
        }
        std::uint8_t groupScratch[4];
        const std::uint8_t* groupBytes = stream.ReadView(sizeof groupScratch, groupScratch);
        if (groupBytes == nullptr)
            return;
        const std::uint32_t groupCount = Utility::ReadBE32(groupBytes);
        if (groupCount > MaxSockets)
            throw Network::DeserialisationFailure("Item record: link group count " + std::to_string(groupCount) + " is above 6", &stream);
        std::uint8_t scratch[MaxSockets];
        const std::uint8_t* sizes = stream.ReadView(groupCount, scratch);
        if (sizes == nullptr)
            return;
        std::uint32_t total = 0;
        for (std::uint32_t i = 0; i < groupCount; ++i)
            total += sizes[i];
        // The group count alone is no bound: two groups of 4 and 3 pass that test but hold 7
        // sockets.
        if (total > MaxSockets)
            throw Network::DeserialisationFailure("Item record: link groups hold " + std::to_string(total) + " sockets, above 6", &stream);
        linkGroups.assign(sizes, sizes + groupCount);
    }

    bool HasCosmeticEffects(const Item& item)
    {
        // An item without a Base component carries nothing. Only the item and its direct gems are
        // tested, not what a gem might hold in turn.
        const auto carries = [](const Item& held) {
            const auto* base = held.GetComponent<Base>();
            return base != nullptr && !base->GetEffects().empty();
        };
        if (carries(item))
            return true;
        const auto* sockets = item.GetComponent<Sockets>();
        if (sockets == nullptr)
            return false;
        const std::size_t count = std::min<std::size_t>(sockets->GetSocketCount(), Sockets::MaxSockets);
        for (std::size_t i = 0; i < count; ++i)
            if (const Item* gem = sockets->items[i].get(); gem != nullptr && carries(*gem))
                return true;
        return false;
    }
}
