/*
 * Describes eight row types, each as a field list with byte offsets and a row macro that takes the
 * row size, and declares their table accessors. The three component types begin with a text Id;
 * the other five begin with a reference to a base item type and get an index on it. Decoding reads
 * numbers straight from the fixed-size row, while texts and lists are followed through offsets
 * into the file's variable section.
 */
#pragma once
// The tables that give item components their base values: by object-type path (armour,
// attribute requirements, charges) or by base item type (weapons, shields, flasks, currency,
// maps).

#include "data/table.h"

namespace Data
{
// The Id takes 4 bytes because the row holds an offset to the text, not its characters; the
// numbers therefore begin at 4 whatever the text's length.
#define KESTRUNE_DATA_COMPONENT_ARMOUR_FIELDS(X) \
    X(Kind::String, Id, 0)                       \
    X(Kind::Int32, Armour, 4)                    \
    X(Kind::Int32, EvasionRating, 8)             \
    X(Kind::Int32, EnergyShield, 12)             \
    X(Kind::Int32, Value16, 16)

    struct ComponentArmour_Row
    {
        // The size must equal the end of the last field, here 16 + 4 = 20, or every row after the
        // first would be read from the wrong place.
        KESTRUNE_DATA_ROW(ComponentArmour, 20, KESTRUNE_DATA_COMPONENT_ARMOUR_FIELDS)
    };

#define KESTRUNE_DATA_COMPONENT_ATTRIBUTE_REQUIREMENTS_FIELDS(X) \
    X(Kind::String, Id, 0)                                       \
    X(Kind::Int32, Strength, 4)                                  \
    X(Kind::Int32, Dexterity, 8)                                 \
    X(Kind::Int32, Intelligence, 12)

    struct ComponentAttributeRequirements_Row
    {
        KESTRUNE_DATA_ROW(ComponentAttributeRequirements, 16, KESTRUNE_DATA_COMPONENT_ATTRIBUTE_REQUIREMENTS_FIELDS)
    };

#define KESTRUNE_DATA_COMPONENT_CHARGES_FIELDS(X) \
    X(Kind::String, Id, 0)                        \
    X(Kind::Int32, MaxCharges, 4)                 \
    X(Kind::Int32, ChargesPerUse, 8)

    struct ComponentCharges_Row
    {
        KESTRUNE_DATA_ROW(ComponentCharges, 12, KESTRUNE_DATA_COMPONENT_CHARGES_FIELDS)
    };

// A reference takes 8 bytes, of which decoding reads the first 4 as the row index, so the next
// field sits at 8. Seven Int32 fields follow, and 8 + 7 × 4 gives the row size of 36.
#define KESTRUNE_DATA_WEAPON_TYPES_FIELDS(X)                      \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType, 0)   \
    X(Kind::Int32, CriticalChance, 8)                             \
    X(Kind::Int32, Speed, 12)                                     \
    X(Kind::Int32, MinimumDamage, 16)                             \
    X(Kind::Int32, MaximumDamage, 20)                             \
    X(Kind::Int32, MaximumAttackDistance, 24)                     \
    X(Kind::Int32, Value28, 28)                                   \
    X(Kind::Int32, AccuracyRating, 32)

    struct WeaponTypes_Row
    {
        KESTRUNE_DATA_ROW(WeaponTypes, 36, KESTRUNE_DATA_WEAPON_TYPES_FIELDS)
    };

#define KESTRUNE_DATA_SHIELD_TYPES_FIELDS(X)                      \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType, 0)   \
    X(Kind::Int32, BlockPercentage, 8)

    struct ShieldTypes_Row
    {
        KESTRUNE_DATA_ROW(ShieldTypes, 12, KESTRUNE_DATA_SHIELD_TYPES_FIELDS)
    };

// Buff at 28 and BuffValues at 36 take 8 bytes each, which ends the row at 44. A BuffValues count
// of 0 decodes to an empty list without its offset being checked; any other count must fit inside
// the variable section or the load fails.
#define KESTRUNE_DATA_FLASKS_FIELDS(X)                            \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType, 0)   \
    X(Kind::String, Text8, 8)                                     \
    X(Kind::Opaque<4>, Unknown12, 12)                             \
    X(Kind::Int32, LifeToRecover, 16)                             \
    X(Kind::Int32, ManaToRecover, 20)                             \
    X(Kind::Int32, RecoveryDeciseconds, 24)                       \
    X(Kind::Reference<TableId::BuffDefinitions>, Buff, 28)        \
    X(Kind::List<Kind::Int32>, BuffValues, 36)

    struct Flasks_Row
    {
        KESTRUNE_DATA_ROW(Flasks, 44, KESTRUNE_DATA_FLASKS_FIELDS)
    };

// Both item references point into the same table, which is looked up once per load. Either one is
// null when its index is kNoneIndex or past that table's rows, so test it before use.
#define KESTRUNE_DATA_CURRENCY_ITEMS_FIELDS(X)                      \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType, 0)     \
    X(Kind::Int32, MaxStackSize, 8)                                 \
    X(Kind::Int32, UseType, 12)                                     \
    X(Kind::String, Action, 16)                                     \
    X(Kind::String, Description, 20)                                \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType24, 24)  \
    X(Kind::String, ExtraText, 32)

    struct CurrencyItems_Row
    {
        KESTRUNE_DATA_ROW(CurrencyItems, 36, KESTRUNE_DATA_CURRENCY_ITEMS_FIELDS)

        // Use type 2 is "Appliable", every other value "Usable".
        bool IsAppliable() const { return UseType_ == 2; }
    };

// Four references of 8 bytes fill the 32-byte row. An index past the target table's rows gives a
// null reference and does not reject the file.
#define KESTRUNE_DATA_MAPS_FIELDS(X)                                \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType, 0)     \
    X(Kind::Reference<TableId::WorldAreas>, Area, 8)                \
    X(Kind::Reference<TableId::WorldAreas>, UniqueArea, 16)         \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType24, 24)

    struct Maps_Row
    {
        KESTRUNE_DATA_ROW(Maps, 32, KESTRUNE_DATA_MAPS_FIELDS)
    };

// Indexes a row type by its BaseItemType reference, so the type needs a field of that name. It has
// to be expanded inside Data, since it specialises IndexesOf by its unqualified name. The
// BaseItemType24 fields of currency items and maps take no part in the index.
#define KESTRUNE_DATA_REFERENCE_KEYED(Row) \
    template <>                            \
    struct IndexesOf<Row>                  \
    {                                      \
        using Type = std::tuple<ReferenceIndex<Row, &Row::BaseItemType>>; \
    };
    // These specialisations must come before the first use of IndexesOf for their row types, so
    // keep them ahead of the accessors.
    KESTRUNE_DATA_REFERENCE_KEYED(WeaponTypes_Row)
    KESTRUNE_DATA_REFERENCE_KEYED(ShieldTypes_Row)
    KESTRUNE_DATA_REFERENCE_KEYED(Flasks_Row)
    KESTRUNE_DATA_REFERENCE_KEYED(CurrencyItems_Row)
    KESTRUNE_DATA_REFERENCE_KEYED(Maps_Row)
}

KESTRUNE_DATA_TABLE_ACCESSORS(ComponentArmour)
KESTRUNE_DATA_TABLE_ACCESSORS(ComponentAttributeRequirements)
KESTRUNE_DATA_TABLE_ACCESSORS(ComponentCharges)
KESTRUNE_DATA_TABLE_ACCESSORS(WeaponTypes)
KESTRUNE_DATA_TABLE_ACCESSORS(ShieldTypes)
KESTRUNE_DATA_TABLE_ACCESSORS(Flasks)
KESTRUNE_DATA_TABLE_ACCESSORS(CurrencyItems)
KESTRUNE_DATA_TABLE_ACCESSORS(Maps)
