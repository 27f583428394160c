/*
 * Lays out the rows of mods, tags and words and declares how mods and words are looked up. Mods
 * and words both refer to tags through lists, while a mod's four stats sit in separate reference
 * fields that one method presents as an indexed set. Each field list goes to the row macro
 * together with the row's byte size, and the index types then name members that come from those
 * lists.
 */
#pragma once
// Mods, tags and the words of item names.

#include "data/table.h"

namespace Data
{
// The 40 opaque bytes at 8 keep the later offsets right: 8 + 40 = 48, where Stat1 starts, and the
// four stats then step by 8 up to 80. Names such as Tags96 and Tags124 carry their own offset, so
// a field that moves needs a new name too.
#define KESTRUNE_DATA_MODS_FIELDS(X)                                              \
    X(Kind::String, Id, 0)                                                        \
    X(Kind::UInt32, Number, 4)                                                    \
    X(Kind::Opaque<40>, Unknown8, 8)                                              \
    X(Kind::Reference<TableId::Stats>, Stat1, 48)                                 \
    X(Kind::Reference<TableId::Stats>, Stat2, 56)                                 \
    X(Kind::Reference<TableId::Stats>, Stat3, 64)                                 \
    X(Kind::Reference<TableId::Stats>, Stat4, 72)                                 \
    X(Kind::Opaque<4>, Unknown80, 80)                                             \
    X(Kind::String, Name, 84)                                                     \
    X(Kind::Int32, GenerationType, 88)                                            \
    X(Kind::String, Text92, 92)                                                   \
    X(Kind::List<Kind::Reference<TableId::Tags>>, Tags96, 96)                     \
    X(Kind::Opaque<4>, Unknown104, 104)                                           \
    X(Kind::String, Text108, 108)                                                 \
    X(Kind::Reference<TableId::BuffDefinitions>, Buff, 112)                       \
    X(Kind::Opaque<4>, Unknown120, 120)                                           \
    X(Kind::List<Kind::Reference<TableId::Tags>>, Tags124, 124)                   \
    X(Kind::Reference<TableId::GrantedEffectsPerLevel>, GrantedEffect, 132)

    struct Mods_Row
    {
        KESTRUNE_DATA_ROW(Mods, 140, KESTRUNE_DATA_MODS_FIELDS)

        // The stat of value i (0 to 3); the null reference for any other i.
        const RowReference& Stat(std::size_t i) const
        {
            // Static because the method hands out a reference to it; a local value would be gone
            // on return.
            static const RowReference none;
            // The index counts from 0 but the field names from 1, so Stat(0) is Stat1 and Stat(3)
            // is Stat4. A negative argument converts to a very large std::size_t and ends at the
            // default.
            switch (i)
            {
            case 0: return Stat1_;
            case 1: return Stat2_;
            case 2: return Stat3_;
            case 3: return Stat4_;
            default: return none;
            }
        }
    };

    // The tuple lists one index per way of finding a mod: by Id and by Number. It must precede any
    // use that would instantiate IndexesOf for this row.
    template <>
    struct IndexesOf<Mods_Row>
    {
        using Type = std::tuple<IdIndex<Mods_Row>, NumericIndex<Mods_Row, &Mods_Row::Number>>;
    };

#define KESTRUNE_DATA_TAGS_FIELDS(X) \
    X(Kind::String, Id, 0)           \
    X(Kind::Opaque<4>, Unknown4, 4)

    struct Tags_Row
    {
        KESTRUNE_DATA_ROW(Tags, 8, KESTRUNE_DATA_TAGS_FIELDS)
    };

// The tag list takes 8 bytes, 8 to 15, like a single reference would; the row ends at 24 + 4 = 28.
#define KESTRUNE_DATA_WORDS_FIELDS(X)                           \
    X(Kind::Int32, Key, 0)                                      \
    X(Kind::String, Text, 4)                                    \
    X(Kind::List<Kind::Reference<TableId::Tags>>, Tags, 8)      \
    X(Kind::Opaque<4>, Unknown16, 16)                           \
    X(Kind::String, Text20, 20)                                 \
    X(Kind::UInt32, Number, 24)

    struct Words_Row
    {
        KESTRUNE_DATA_ROW(Words, 28, KESTRUNE_DATA_WORDS_FIELDS)
    };

    // The first index needs Key and Text together, in that order, so neither alone is enough for
    // that lookup. Number has an index of its own.
    template <>
    struct IndexesOf<Words_Row>
    {
        using Type = std::tuple<CompositeIndex<Words_Row, &Words_Row::Key, &Words_Row::Text>,
                                NumericIndex<Words_Row, &Words_Row::Number>>;
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(Mods)
KESTRUNE_DATA_TABLE_ACCESSORS(Tags)
KESTRUNE_DATA_TABLE_ACCESSORS(Words)
