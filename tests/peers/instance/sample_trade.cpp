/*
 * Plays the other side of a trade with a player and of a sale to a vendor. A trade opens on 78, is
 * shown again on 70 or 75, completes on 74 and is called off on 71; a sale opens through SellOffer
 * and ends on 71. The two are told apart by id: a sale goes under 0 and is remembered by its own
 * flag, while a tradeId of 0 means no trade is open. Inventories are sent before the record that
 * names them.
 */
#include "sample_trade.h"

#include <utility>

#include "instance_server.h"
#include "sample_area.h"
#include "sample_items.h"

namespace Peers
{
    namespace
    {
        constexpr std::uint32_t kOpen = 0x13, kBothAccepted = 0x1F;
        constexpr std::uint8_t kMainInventoryType = 0;

        // The flags are written by hand with the low byte first, so 0x13 goes out as 13 00 00 00.
        std::vector<std::uint8_t> Record(std::uint32_t tradeId, const std::uint32_t (&inventories)[2], std::uint32_t flags, const std::wstring& name)
        {
            return InstanceWriter(76)
                .U32(tradeId)
                .U32(inventories[0])
                .U32(inventories[1])
                .Raw(std::vector<std::uint8_t>{static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8),
                                               static_cast<std::uint8_t>(flags >> 16), static_cast<std::uint8_t>(flags >> 24)})
                .String(name)
                .bytes;
        }

        // An empty 12 x 5 inventory of the other set.
        std::vector<std::uint8_t> Offer(std::uint32_t id)
        {
            return InstanceWriter(83).U8(1).U32(id).U8(kMainInventoryType).U8(0).U8(12).U8(5).U8(0).U8(0).U8(0).U32(0).U8(0).U8(0).bytes;
        }

        std::vector<std::uint8_t> End(std::uint32_t tradeId, bool completed) { return InstanceWriter(77).U32(tradeId).U8(completed ? 1 : 0).bytes; }
    }

    // The one name serves as both account and character, online at level 2 and class 2. The figure
    // stands off the area's own point: with that at (100, 100) it is at (85, 110).
    std::vector<std::vector<std::uint8_t>> SampleTrade::Entry(const SampleArea& area) const
    {
        return {InstanceWriter(61).String(name).String(L"").U8(1).String(name).U32(2).U8(2).U32(0).U8(0).bytes,
                SamplePlayerRecord(L"Metadata/Characters/Dex/Dex", objectId, name, 2, 0, area.x - 15, area.y + 10, {})};
    }

    std::vector<std::vector<std::uint8_t>> SampleTrade::SellOffer()
    {
        // Needed because the record carries id 0: without the flag, a 71 for 0 could not be told
        // from one with no sale open.
        selling = true;
        return {Offer(kSampleSellInventories[0]), Offer(kSampleSellInventories[1]), Record(0, kSampleSellInventories, kOpen, L"")};
    }

    std::vector<std::vector<std::uint8_t>> SampleTrade::Answer(const InstanceClientMessage& message)
    {
        const std::uint64_t first = message.numbers.empty() ? 0 : message.numbers.front();
        switch (message.id)
        {
        case 45:
            if (first != sellTalk)
                return {};
            return SellOffer();
        case 78:
        {
            // Only this partner can be asked, and only one trade is open at a time.
            if (first != objectId || tradeId != 0)
                return {};
            // Counting up gives each trade an id of its own, so a 70 or 71 for an earlier trade
            // does not match the present one.
            tradeId = nextTradeId++;
            annRevision = 1;
            const std::vector<std::uint8_t> blade = SampleItemRecords::Blade(2, {1, 2}, {2}, {});
            // The item change (82) comes last, as it puts the blade into the second inventory,
            // which the client must have by then.
            return {Offer(kSampleTradeInventories[0]),
                    Offer(kSampleTradeInventories[1]),
                    Record(tradeId, kSampleTradeInventories, 0x01, name),
                    Record(tradeId, kSampleTradeInventories, kOpen, name),
                    InstanceWriter(82).U8(1).U32(kSampleTradeInventories[1]).U32(annRevision).U32(0).U32(1).U32(1).U8(0).U8(0).Raw(blade).bytes};
        }
        case 70:
        case 75:
            // Only 70 has its id checked; 75 applies to whichever trade is open. The trade stays
            // open, and its record is sent again with the open flags.
            if (tradeId == 0 || (message.id == 70 && first != tradeId))
                return {};
            return {Record(tradeId, kSampleTradeInventories, kOpen, name)};
        case 74:
        {
            if (tradeId == 0)
                return {};
            // Clears the trade but keeps its id for the two closing messages; from here on a new
            // 78 is accepted.
            const std::uint32_t done = std::exchange(tradeId, 0);
            return {Record(done, kSampleTradeInventories, kBothAccepted, name), End(done, true)};
        }
        case 71:
            if (first == 0 && selling)
            {
                // The sale was the vendor's talk: ending it ends the interaction as well, so that
                // the world takes presses again.
                selling = false;
                return {End(0, false), InstanceWriter(46).U32(0).U8(0).bytes};
            }
            // The test for 0 is needed because tradeId is 0 between trades: a 71 for 0 would
            // otherwise match and end a trade that is not there.
            if (first != 0 && first == tradeId)
            {
                tradeId = 0;
                return {End(static_cast<std::uint32_t>(first), false)};
            }
            return {};
        default: return {};
        }
    }
}
