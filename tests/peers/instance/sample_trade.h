#pragma once
// Trading in the sample area: "Ann", a player standing near the local player, takes every trade
// request (78) made to her, offers a rare blade and accepts whenever the local player does; and
// the vendor's sale that "Sell Items" opens. The peer keeps the one trade's state and answers the
// trade messages (70, 71, 74, 75) with the trade's new record (76) or its end (77).

#include <cstdint>
#include <string>
#include <vector>

namespace Peers
{
    struct InstanceClientMessage;
    struct SampleArea;

    // The trade's inventories, of the other set: the local player's offer and Ann's; the
    // vendor's sale has its own pair.
    inline constexpr std::uint32_t kSampleTradeInventories[] = {0x60, 0x61};
    inline constexpr std::uint32_t kSampleSellInventories[] = {0x62, 0x63};

    struct SampleTrade
    {
        std::wstring name = L"Ann";
        std::uint32_t objectId = 60201;

        // Ann's description (61) and her object (0xF0), standing beside the player.
        std::vector<std::vector<std::uint8_t>> Entry(const SampleArea& area) const;
        // The vendor's sale opening: its two inventories (83) and the trade with id 0 (76, both
        // agreed, room for the vendor's side).
        std::vector<std::vector<std::uint8_t>> SellOffer();
        // Ortwin's "Sell Items" talk (45 with its number) opens the sale, as SellOffer. A request to
        // Ann: waiting (76, bit 0), then open with room (bits 0, 1, 4) and her blade in her offer (82). 70 and 75 keep the trade open; 74 makes both accept and completes it
        // (77 with 1); 71 ends it, or the sale for id 0 (77 with 0, then the end of the interaction, 46 naming no object). Nothing for anything else.
        std::vector<std::vector<std::uint8_t>> Answer(const InstanceClientMessage& message);

        // The number of the talk that opens the sale (the sample content's "Sell Items").
        std::uint32_t sellTalk = 3;
        // The trade in progress (0: none) and whether the sale is open.
        std::uint32_t tradeId = 0;
        bool selling = false;
        std::uint32_t nextTradeId = 1;
        std::uint32_t annRevision = 0;
    };
}
