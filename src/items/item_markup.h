#pragma once
// The item text markup: tags that name text styles for an item's rarity and for the kind of each
// value (met, augmented, unmet, elemental). The styles themselves live in the UI's named colours,
// so nothing here knows a colour.

#include <cstdint>
#include <string>

#include "items/item_text.h"

namespace Items
{
    // "White", "Magic", "Rare", "Unique", "Gem", "Currency", "Quest" for 0 to 6; empty otherwise.
    // Art names are built from it.
    std::wstring GetRarityName(std::uint32_t rarity);
    // The rarity's tag, the text and "}"; empty (the text dropped) for an unknown rarity.
    std::wstring WrapRarity(std::uint32_t rarity, const std::wstring& text);
    // The value kind's tag, the text and "}"; kinds 0 and 3 share the default tag; empty above 7.
    std::wstring WrapValue(std::uint32_t kind, const std::wstring& text);
    std::wstring WrapItemValue(const ItemTextValue& value);
}
