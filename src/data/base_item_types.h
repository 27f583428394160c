/*
 * Describes a 128-byte row by a single field list that gives each column's kind, name and byte
 * offset. The row type is built from that list, and the index specialisation then picks Id and
 * NumericKey as lookup keys, so renaming either column has to be carried through to the indexes.
 */
#pragma once
// Base item types: every item the game knows is an instance of one row.

#include "data/table.h"

namespace Data
{
// Offsets follow from the widths of the kinds before them: a string or integer takes 4 bytes, a
// reference or list 8. FlavourText at 28 is a reference, so Mods starts at 36; NumericKey at 124
// ends the row at 128. A number at the end of a column's name is its own offset.
#define KESTRUNE_DATA_BASE_ITEM_TYPES_FIELDS(X)                                     \
    X(Kind::String, Id, 0)                                                          \
    X(Kind::Int32, ItemClass, 4)                                                    \
    X(Kind::Int32, Width, 8)                                                        \
    X(Kind::Int32, Height, 12)                                                      \
    X(Kind::String, Name, 16)                                                       \
    X(Kind::String, InheritsFrom, 20)                                               \
    X(Kind::Int32, BaseLevel, 24)                                                   \
    X(Kind::Reference<TableId::FlavourText>, FlavourText, 28)                       \
    X(Kind::List<Kind::Reference<TableId::Mods>>, Mods, 36)                         \
    X(Kind::Opaque<8>, Unknown44, 44)                                               \
    X(Kind::Int32, WorldObjectSize, 52)                                             \
    X(Kind::Reference<TableId::SoundEffects>, Sound, 56)                            \
    X(Kind::Reference<TableId::DropPool>, DropPool, 64)                             \
    X(Kind::List<Kind::SelfReference>, SelfReferences72, 72)                        \
    X(Kind::List<Kind::OpaqueElement>, Unknown80, 80)                               \
    X(Kind::List<Kind::SelfReference>, SelfReferences88, 88)                        \
    X(Kind::List<Kind::OpaqueElement>, Unknown96, 96)                               \
    X(Kind::List<Kind::Reference<TableId::Tags>>, Tags, 104)                        \
    X(Kind::Int32, IconStyle, 112)                                                  \
    X(Kind::Reference<TableId::ItemVisualIdentity>, VisualIdentity, 116)            \
    X(Kind::UInt32, NumericKey, 124)

    struct BaseItemTypes_Row
    {
        // Each listed column yields a member with a trailing underscore, such as the IconStyle_
        // read below.
        KESTRUNE_DATA_ROW(BaseItemTypes, 128, KESTRUNE_DATA_BASE_ITEM_TYPES_FIELDS)

        // An icon style of 2 draws the flask fill.
        bool DrawsFlaskFill() const { return IconStyle_ == 2; }
    };

    template <>
    struct IndexesOf<BaseItemTypes_Row>
    {
        using Type = std::tuple<IdIndex<BaseItemTypes_Row>, NumericIndex<BaseItemTypes_Row, &BaseItemTypes_Row::NumericKey>>;
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(BaseItemTypes)
