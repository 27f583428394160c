#pragma once
// The kinds of inventory: the byte on the wire and the "inventory_type" names of item type files.

#include <cstdint>
#include <string_view>

namespace Items
{
    enum class InventoryType : std::int32_t
    {
        MainInventory = 0,
        BodyArmour = 1,
        Weapon = 2,
        OffHand = 3,
        Helm = 4,
        Amulet = 5,
        Ring = 6,
        Gloves = 7,
        Boots = 8,
        Belt = 9,
        Flask = 10,
        Cursor = 11,
        Map = 12,
        Altar = 13,
    };
    inline constexpr std::int32_t kInventoryTypeCount = 14;

    // The index of a lower-case name, or 14 when it names none.
    std::int32_t FindInventoryType(std::string_view name);
}
