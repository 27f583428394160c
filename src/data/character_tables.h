/*
 * Declares three fixed-size rows, each from a field list that sets column names and byte offsets.
 * The rows refer to other tables by table id, as a passive skill does to stats and characters, so
 * this header needs no row type from another header. The one computed list, a passive skill's
 * granted stats, pairs its stat list with the value columns beside it.
 */
#pragma once
// Difficulties, character classes and passive skills.

#include <array>
#include <utility>
#include <vector>

#include "data/table.h"

namespace Data
{
// The 4-byte string and the 8 opaque bytes fill the 12-byte row, so the size given to the row
// macro has to change with this list.
#define KESTRUNE_DATA_DIFFICULTIES_FIELDS(X) \
    X(Kind::String, Id, 0)                   \
    X(Kind::Opaque<8>, Unknown4, 4)

    struct Difficulties_Row
    {
        KESTRUNE_DATA_ROW(Difficulties, 12, KESTRUNE_DATA_DIFFICULTIES_FIELDS)
    };

// The opaque column accounts for the 12 bytes between ClassNumber and GrantedEffects, so the list
// covers the row without a gap: 48 + 12 puts the effects at 60, their 8 bytes put Description at
// 68, and the integer at 96 ends the row at 100.
#define KESTRUNE_DATA_CHARACTERS_FIELDS(X)                                                 \
    X(Kind::String, Id, 0)                                                                 \
    X(Kind::String, Name, 4)                                                               \
    X(Kind::String, AnimatedObject, 8)                                                     \
    X(Kind::String, ActorText, 12)                                                         \
    X(Kind::Int32, BaseStat124, 16)                                                        \
    X(Kind::Int32, BaseStat128, 20)                                                        \
    X(Kind::Int32, Stat329Value, 24)                                                       \
    X(Kind::Int32, Stat816Value, 28)                                                       \
    X(Kind::Int32, Stat817Value, 32)                                                       \
    X(Kind::Int32, Stat333Value, 36)                                                       \
    X(Kind::String, Portrait, 40)                                                          \
    X(Kind::Int32, ClassNumber, 44)                                                        \
    X(Kind::Opaque<12>, Unknown48, 48)                                                     \
    X(Kind::List<Kind::Reference<TableId::GrantedEffectsPerLevel>>, GrantedEffects, 60)    \
    X(Kind::String, Description, 68)                                                       \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType, 72)                           \
    X(Kind::Reference<TableId::BloodTypes>, BloodType, 80)                                 \
    X(Kind::Int32, ActorValue88, 88)                                                       \
    X(Kind::Int32, ActorValue92, 92)                                                       \
    X(Kind::Int32, ActorValue96, 96)

    struct Characters_Row
    {
        KESTRUNE_DATA_ROW(Characters, 100, KESTRUNE_DATA_CHARACTERS_FIELDS)
    };

// Columns are packed without padding: the two flags at 48 and 49 put FlavourText at 50, which is
// not a multiple of 4, and the last flag at 54 makes the row 55 bytes. A column's alignment
// therefore changes from row to row, so its value can't be read through an ordinary aligned
// pointer.
#define KESTRUNE_DATA_PASSIVE_SKILLS_FIELDS(X)                              \
    X(Kind::String, Id, 0)                                                  \
    X(Kind::String, Icon, 4)                                                \
    X(Kind::List<Kind::Reference<TableId::Stats>>, Stats, 8)                \
    X(Kind::Int32, Stat1Value, 16)                                          \
    X(Kind::Int32, Stat2Value, 20)                                          \
    X(Kind::Int32, Stat3Value, 24)                                          \
    X(Kind::Int32, Stat4Value, 28)                                          \
    X(Kind::Int32, PassiveNumber, 32)                                       \
    X(Kind::String, Name, 36)                                               \
    X(Kind::List<Kind::Reference<TableId::Characters>>, Characters, 40)     \
    X(Kind::Bool, IsKeystone, 48)                                           \
    X(Kind::Bool, IsNotable, 49)                                            \
    X(Kind::String, FlavourText, 50)                                        \
    X(Kind::Bool, IsHidden, 54)

    // Stats and the four value columns belong together by position: the first listed stat takes
    // Stat1Value, the second Stat2Value, and a fifth has no value column.
    struct PassiveSkills_Row
    {
        KESTRUNE_DATA_ROW(PassiveSkills, 55, KESTRUNE_DATA_PASSIVE_SKILLS_FIELDS)

        // The row that stands for the root of the passive skill graph.
        bool IsRoot() const { return Id_ == L"ROOT"; }
        // The stats the passive grants as {stat index, value}: the first four listed stats with
        // their values, zero values skipped, a later entry for a stat replacing an earlier one.
        std::vector<std::pair<int, int>> GrantedStats() const;
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(Difficulties)
KESTRUNE_DATA_TABLE_ACCESSORS(Characters)
KESTRUNE_DATA_TABLE_ACCESSORS(PassiveSkills)
