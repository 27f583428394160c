/*
 * Declares the row that ties a base item type to a visual effect, two visual identities and a
 * stat, with an index on that base item type.
 */
#pragma once
// Itemised visual effects: cosmetic effects sold as items of their own, found by the base item
// type of the effect's item.

#include "data/table.h"

namespace Data
{
// References and lists take eight bytes each and the rows have no padding, so the last byte at 60
// gives a size of 61. Unknown44 loads as a count and raw bytes.
#define KESTRUNE_DATA_ITEMISED_VISUAL_EFFECT_FIELDS(X)                      \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType, 0)             \
    X(Kind::Reference<TableId::ItemVisualEffect>, VisualEffect, 8)          \
    X(Kind::Reference<TableId::ItemVisualIdentity>, VisualIdentity, 16)     \
    X(Kind::Reference<TableId::ItemVisualIdentity>, VisualIdentity2, 24)    \
    X(Kind::Reference<TableId::Stats>, Stat, 32)                            \
    X(Kind::UInt32, Value40, 40)                                            \
    X(Kind::List<Kind::OpaqueElement>, Unknown44, 44)                       \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType52, 52)          \
    X(Kind::UInt8, Byte60, 60)

    struct ItemisedVisualEffect_Row
    {
        KESTRUNE_DATA_ROW(ItemisedVisualEffect, 61, KESTRUNE_DATA_ITEMISED_VISUAL_EFFECT_FIELDS)
    };

    // Only BaseItemType is indexed; BaseItemType52 refers to the same table but is not searched.
    template <>
    struct IndexesOf<ItemisedVisualEffect_Row>
    {
        using Type = std::tuple<ReferenceIndex<ItemisedVisualEffect_Row, &ItemisedVisualEffect_Row::BaseItemType>>;
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(ItemisedVisualEffect)
