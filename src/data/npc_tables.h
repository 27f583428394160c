/*
 * Lays out NPC and pet rows and declares the lookups for pets. Both tables refer to base item
 * types, an NPC through a list and a pet through a single reference. That single reference is
 * indexed, so pets can be found starting from an item type as well as by their own keys.
 */
#pragma once
// NPCs and pets: rows whose ids are object-type paths.

#include "data/table.h"

namespace Data
{
// References and lists take 8 bytes and strings 4. Greetings is a list of strings held directly,
// not of references to another table, and still takes 8 bytes in the row: 64 + 8 = 72.
#define KESTRUNE_DATA_NPCS_FIELDS(X)                                              \
    X(Kind::String, Id, 0)                                                        \
    X(Kind::String, Name, 4)                                                      \
    X(Kind::String, AnimatedObject, 8)                                            \
    X(Kind::String, Text12, 12)                                                   \
    X(Kind::Opaque<8>, Unknown16, 16)                                             \
    X(Kind::String, Text24, 24)                                                   \
    X(Kind::List<Kind::Reference<TableId::Tags>>, Tags, 28)                       \
    X(Kind::Opaque<4>, Unknown36, 36)                                             \
    X(Kind::List<Kind::Reference<TableId::DropPool>>, DropPools, 40)              \
    X(Kind::Opaque<4>, Unknown48, 48)                                             \
    X(Kind::String, Text52, 52)                                                   \
    X(Kind::List<Kind::Reference<TableId::BaseItemTypes>>, BaseItemTypes, 56)     \
    X(Kind::List<Kind::String>, Greetings, 64)

    struct NPCs_Row
    {
        KESTRUNE_DATA_ROW(NPCs, 72, KESTRUNE_DATA_NPCS_FIELDS)
    };

// The reference at 4 covers bytes 4 to 11, so Number starts at 12 and the row is 16 bytes.
#define KESTRUNE_DATA_PET_FIELDS(X)                               \
    X(Kind::String, Id, 0)                                        \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType, 4)   \
    X(Kind::UInt32, Number, 12)

    struct Pet_Row
    {
        KESTRUNE_DATA_ROW(Pet, 16, KESTRUNE_DATA_PET_FIELDS)
    };

    // Id and Number have single-row indexes, while BaseItemType has a multi-index, so code using
    // it should expect more than one pet for an item type.
    template <>
    struct IndexesOf<Pet_Row>
    {
        using Type = std::tuple<IdIndex<Pet_Row>, ReferenceMultiIndex<Pet_Row, &Pet_Row::BaseItemType>,
                                NumericIndex<Pet_Row, &Pet_Row::Number>>;
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(NPCs)
KESTRUNE_DATA_TABLE_ACCESSORS(Pet)
