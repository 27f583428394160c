/*
 * Declares four row types, each from one field list that KESTRUNE_DATA_ROW expands into a layout,
 * accessors and a decoding constructor. FlavourText and ItemVisualEffect also have an index on
 * their Number, and FindByServerNumber leads from a 16-bit number to such a row. From a visual
 * effect row, EffectPackForClass then picks the text for one item class.
 */
#pragma once
// Item flavour texts, item visual effects, sound effects and drop pools.

#include "data/table.h"

namespace Data
{
#define KESTRUNE_DATA_FLAVOUR_TEXT_FIELDS(X) \
    X(Kind::String, Id, 0)                   \
    X(Kind::Int32, Number, 4)                \
    X(Kind::String, Text, 8)

    struct FlavourText_Row
    {
        KESTRUNE_DATA_ROW(FlavourText, 12, KESTRUNE_DATA_FLAVOUR_TEXT_FIELDS)
    };

    template <>
    struct IndexesOf<FlavourText_Row>
    {
        using Type = std::tuple<IdIndex<FlavourText_Row>, NumericIndex<FlavourText_Row, &FlavourText_Row::Number>>;
    };

// Strings and Int32 both take four bytes in the file, so the offsets run in steps of 4 and the row
// ends at 52 + 4 = 56. A gap, an overlap or a field out of offset order fails the static_assert in
// the row body.
#define KESTRUNE_DATA_ITEM_VISUAL_EFFECT_FIELDS(X) \
    X(Kind::String, Id, 0)                         \
    X(Kind::String, DaggerAndWandEffect, 4)        \
    X(Kind::String, BowAndUnarmedEffect, 8)        \
    X(Kind::String, MaceAndSceptreEffect, 12)      \
    X(Kind::String, OneHandSwordEffect, 16)        \
    X(Kind::String, DefaultEffect, 20)             \
    X(Kind::String, TwoHandSwordEffect, 24)        \
    X(Kind::String, StaffEffect, 28)               \
    X(Kind::Int32, Number, 32)                     \
    X(Kind::String, TwoHandMaceEffect, 36)         \
    X(Kind::String, OneHandAxeEffect, 40)          \
    X(Kind::String, TwoHandAxeEffect, 44)          \
    X(Kind::String, ClawEffect, 48)                \
    X(Kind::String, ParticleEffect, 52)

    struct ItemVisualEffect_Row
    {
        KESTRUNE_DATA_ROW(ItemVisualEffect, 56, KESTRUNE_DATA_ITEM_VISUAL_EFFECT_FIELDS)

        // The effect pack path for an item class number.
        std::wstring_view EffectPackForClass(int itemClass) const;
    };

    template <>
    struct IndexesOf<ItemVisualEffect_Row>
    {
        using Type = std::tuple<IdIndex<ItemVisualEffect_Row>, NumericIndex<ItemVisualEffect_Row, &ItemVisualEffect_Row::Number>>;
    };

#define KESTRUNE_DATA_SOUND_EFFECTS_FIELDS(X) \
    X(Kind::String, Id, 0)                    \
    X(Kind::String, Path, 4)

    struct SoundEffects_Row
    {
        KESTRUNE_DATA_ROW(SoundEffects, 8, KESTRUNE_DATA_SOUND_EFFECTS_FIELDS)
    };

// Unknown4 loads as an array of four raw bytes, which covers the row up to byte 8 without giving
// them a meaning.
#define KESTRUNE_DATA_DROP_POOL_FIELDS(X) \
    X(Kind::String, Id, 0)                \
    X(Kind::Opaque<4>, Unknown4, 4)

    struct DropPool_Row
    {
        KESTRUNE_DATA_ROW(DropPool, 8, KESTRUNE_DATA_DROP_POOL_FIELDS)
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(FlavourText)
KESTRUNE_DATA_TABLE_ACCESSORS(ItemVisualEffect)
KESTRUNE_DATA_TABLE_ACCESSORS(SoundEffects)
KESTRUNE_DATA_TABLE_ACCESSORS(DropPool)

namespace Data
{
    // The row that a 16-bit number from the server names; null for 0 (no lookup) and for a number
    // that no row has.
    template <typename Row>
    RowReference FindByServerNumber(const TableHandle<Row>& table, std::uint16_t number)
    {
        // Zero returns before the index is asked, so even a row whose Number is 0 is not found
        // this way.
        if (number == 0)
            return {};
        return FindRowByNumericKey(table, number);
    }
}
