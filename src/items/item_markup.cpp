/*
 * Wraps text in style tags picked by position from two fixed tables; each tag opens a brace that
 * the wrapper closes, and a number past the table gives an empty string.
 */
#include "items/item_markup.h"

#include <array>

namespace Items
{
    namespace
    {
        struct RarityTags
        {
            const wchar_t* name;
            const wchar_t* tag;
        };
        // The position is the rarity number, in the order of ItemDescription::FrameKind.
        constexpr std::array<RarityTags, 7> kRarities{{
            {L"White", L"<whiteitem>{"},
            {L"Magic", L"<magicitem>{"},
            {L"Rare", L"<rareitem>{"},
            {L"Unique", L"<uniqueitem>{"},
            {L"Gem", L"<gemitem>{"},
            {L"Currency", L"<currencyitem>{"},
            {L"Quest", L"<questitem>{"},
        }};
        // Indexed by ItemTextValue::colour: 0 to 2 come from its flags, 4 to 7 from Coloured.
        constexpr std::array<const wchar_t*, 8> kValueTags{
            L"<valuedefault>{", L"<augmented>{", L"<unmet>{", L"<valuedefault>{", L"<fire>{", L"<cold>{", L"<lightning>{", L"<chaos>{",
        };
    }

    std::wstring GetRarityName(std::uint32_t rarity) { return rarity < kRarities.size() ? kRarities[rarity].name : std::wstring(); }

    std::wstring WrapRarity(std::uint32_t rarity, const std::wstring& text)
    {
        if (rarity >= kRarities.size())
            return {};
        return kRarities[rarity].tag + text + L"}";
    }

    std::wstring WrapValue(std::uint32_t kind, const std::wstring& text)
    {
        // One upper bound is enough for the unsigned kind: a colour of -1 arrives here as
        // 4294967295.
        if (kind >= kValueTags.size())
            return {};
        return kValueTags[kind] + text + L"}";
    }

    // A negative kind is no kind: it wraps nothing, like one above 7.
    std::wstring WrapItemValue(const ItemTextValue& value) { return WrapValue(static_cast<std::uint32_t>(value.colour), value.text); }
}
