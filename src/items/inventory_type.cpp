/*
 * Looks a name up in a fixed table by exact, case-sensitive comparison.
 */
#include "items/inventory_type.h"

namespace Items
{
    std::int32_t FindInventoryType(std::string_view name)
    {
        // Must keep the order of InventoryType, as the position is the result: "ring" gives 6,
        // Ring.
        static constexpr std::string_view kNames[kInventoryTypeCount] = {
            "maininventory", "bodyarmour", "weapon", "offhand", "helm", "amulet", "ring",
            "gloves",        "boots",      "belt",   "flask",   "cursor", "map", "altar"};
        for (std::int32_t i = 0; i < kInventoryTypeCount; ++i)
            if (kNames[i] == name)
                return i;
        return kInventoryTypeCount;
    }
}
