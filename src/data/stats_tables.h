#pragma once
// Stats and buff definitions: the vocabulary of effects. A stat's row index + 1 is its stat index
// throughout the client.

#include "data/table.h"

namespace Data
{
#define KESTRUNE_DATA_STATS_FIELDS(X)                          \
    X(Kind::String, Id, 0)                                     \
    X(Kind::Bool, AnnouncedToFirstListeners, 4)                \
    X(Kind::Bool, IsLocal, 5)                                  \
    X(Kind::Opaque<1>, Unknown6, 6)                            \
    X(Kind::Int32, ValueForm, 7)                               \
    X(Kind::Opaque<1>, Unknown11, 11)                          \
    X(Kind::String, DefaultTitle, 12)                          \
    X(Kind::Opaque<2>, Unknown16, 16)                          \
    X(Kind::Bool, TakenWholeFromLookup, 18)                    \
    X(Kind::SelfReference, SelfReference19, 19)                \
    X(Kind::SelfReference, SelfReference23, 23)                \
    X(Kind::Opaque<1>, Unknown27, 27)

    struct Stats_Row
    {
        KESTRUNE_DATA_ROW(Stats, 28, KESTRUNE_DATA_STATS_FIELDS)

        // Quest and vote reward texts append "%" to values of these forms.
        bool IsPercentage() const { return ValueForm_ == 1 || ValueForm_ == 5; }
    };

// The stack kind (3 strongest only, 5 queued) and the stack group (2 = none) have no place of their
// own in the row's documented layout; they lie in two of its spans that nothing else reads: the
// kind at 31, the group at 68.
#define KESTRUNE_DATA_BUFF_DEFINITIONS_FIELDS(X)                      \
    X(Kind::String, Id, 0)                                            \
    X(Kind::String, Description, 4)                                   \
    X(Kind::Bool, Invisible, 8)                                       \
    X(Kind::Bool, Removable, 9)                                       \
    X(Kind::String, Name, 10)                                         \
    X(Kind::String, Icon, 14)                                         \
    X(Kind::List<Kind::Reference<TableId::Stats>>, Stats, 18)         \
    X(Kind::String, EffectPack, 26)                                   \
    X(Kind::Opaque<1>, Unknown30, 30)                                 \
    X(Kind::Int32, StackKind, 31)                                     \
    X(Kind::Bool, ShowsCount, 35)                                     \
    X(Kind::Opaque<1>, Unknown36, 36)                                 \
    X(Kind::Reference<TableId::Stats>, Stat37, 37)                    \
    X(Kind::Reference<TableId::Stats>, Stat45, 45)                    \
    X(Kind::Opaque<1>, Unknown53, 53)                                 \
    X(Kind::Reference<TableId::MiscAnimated>, MiscAnimated, 54)       \
    X(Kind::String, AlternativeEffectPack, 62)                        \
    X(Kind::Opaque<1>, Unknown66, 66)                                 \
    X(Kind::Bool, ShownWhenFlagged, 67)                               \
    X(Kind::Int32, StackGroup, 68)                                    \
    X(Kind::Opaque<3>, Unknown72, 72)

    struct BuffDefinitions_Row
    {
        KESTRUNE_DATA_ROW(BuffDefinitions, 75, KESTRUNE_DATA_BUFF_DEFINITIONS_FIELDS)
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(Stats)
KESTRUNE_DATA_TABLE_ACCESSORS(BuffDefinitions)
