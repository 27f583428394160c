#pragma once
// The structured description of an item that the item views show: name lines, frame kind,
// property and requirement lines with augmented and unmet values, mod texts, flavour and
// description texts, sockets and the price in items; and its plain-text form.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "items/item.h"
#include "items/item_text.h"
#include "stats/stat_descriptions.h"

namespace Items
{
    struct SaleCost
    {
        ItemTypeHandle itemType;
        std::int32_t quantity = 0;
    };

    struct DescribedSocket
    {
        std::uint32_t colour = 0;
        bool linkedToNext = false;
        bool holdsGem = false;
    };

    struct ItemDescription
    {
        enum FrameKind : std::int32_t
        {
            Normal = 0,
            Magic = 1,
            Rare = 2,
            Unique = 3,
            Gem = 4,
            Currency = 5,
            Quest = 6,
        };

        ItemDescription() = default;
        // Builds the description: the character's attributes (strength, dexterity, intelligence)
        // and level decide the unmet flags.
        ItemDescription(const std::array<std::uint32_t, 3>& attributes, const Item& item, bool headerForm, std::uint32_t level,
                        bool withCosts = false, const Item* socketingItem = nullptr);

        std::wstring name;
        std::wstring typeLine;
        std::int32_t frameKind = Normal;
        std::vector<ItemTextLine> properties;
        std::vector<ItemTextLine> progress;
        std::vector<ItemTextLine> requirements;
        std::vector<ItemTextLine> nextLevelRequirements;
        std::vector<std::wstring> implicitTexts;
        std::vector<std::wstring> explicitTexts;
        std::vector<std::wstring> effectLines;
        std::wstring flavourText;
        std::wstring descriptionText;
        std::wstring skillDescription;
        std::vector<SaleCost> saleCosts;
        std::array<DescribedSocket, 6> sockets{};
        std::uint32_t socketCount = 0;
        bool unidentified = false;
        bool mirrored = false;
        bool statsIgnored = false;
        bool isMap = false;
        bool headerForm = false;
    };

    // Fills a fresh description. Stat description files that fail to load raise their errors;
    // a cost list whose quantities are shorter than its items raises the cost list error.
    void BuildItemDescription(const Item& item, ItemDescription& description, bool headerForm, const std::array<std::uint32_t, 3>& attributes,
                              std::uint32_t level, bool withCosts, const Item* socketingItem);

    // The plain text the player copies: rarity, names and, unless in header form, every list of
    // lines in a fixed order between dashed separators.
    std::wstring BuildItemTooltip(const ItemDescription& description);

    // "Metadata/stat_descriptions.txt" from a cache.
    Stats::StatDescriptionSetHandle GetItemStatDescriptions();
}
