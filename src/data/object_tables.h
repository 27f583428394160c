/*
 * Lays out four kinds of object rows and adds a lookup by 1-based row number that works for any
 * table handle. The lookup checks the number against the table's row count, converts it to the
 * 0-based index and passes it to GetRow. Since miscellaneous objects and animated objects are
 * addressed this way, the order of their rows matters as much as their content.
 */
#pragma once
// Miscellaneous objects and animated objects (addressed by fixed row numbers), projectiles and
// chests.

#include "data/table.h"

namespace Data
{
#define KESTRUNE_DATA_MISC_OBJECTS_FIELDS(X) \
    X(Kind::String, Id, 0)                   \
    X(Kind::String, ObjectType, 4)

    struct MiscObjects_Row
    {
        KESTRUNE_DATA_ROW(MiscObjects, 8, KESTRUNE_DATA_MISC_OBJECTS_FIELDS)
    };

#define KESTRUNE_DATA_MISC_ANIMATED_FIELDS(X) \
    X(Kind::String, Id, 0)                    \
    X(Kind::String, AnimatedObject, 4)

    struct MiscAnimated_Row
    {
        KESTRUNE_DATA_ROW(MiscAnimated, 8, KESTRUNE_DATA_MISC_ANIMATED_FIELDS)
    };

// FliesToAimedPoint takes one byte at 24, so ObjectSize starts at 25, and RandomFacing as the last
// single byte ends the row at 30.
#define KESTRUNE_DATA_PROJECTILES_FIELDS(X) \
    X(Kind::String, Id, 0)                  \
    X(Kind::String, AnimatedObject, 4)      \
    X(Kind::String, LaunchAnimation, 8)     \
    X(Kind::String, EndAnimation, 12)       \
    X(Kind::Int32, Speed, 16)               \
    X(Kind::String, Text20, 20)             \
    X(Kind::Bool, FliesToAimedPoint, 24)    \
    X(Kind::Int32, ObjectSize, 25)          \
    X(Kind::Bool, RandomFacing, 29)

    struct Projectiles_Row
    {
        KESTRUNE_DATA_ROW(Projectiles, 30, KESTRUNE_DATA_PROJECTILES_FIELDS)
    };

// Flags of one byte are mixed with 4-byte fields, so offsets must be counted and not rounded up:
// OpeningDestroys at 4 puts ObjectSize at 5, and Stompable and Large at 17 and 18 put DropSlots at
// 19. The row ends at 25 + 4 = 29.
#define KESTRUNE_DATA_CHESTS_FIELDS(X)     \
    X(Kind::String, Id, 0)                 \
    X(Kind::Bool, OpeningDestroys, 4)      \
    X(Kind::Int32, ObjectSize, 5)          \
    X(Kind::String, Name, 9)               \
    X(Kind::String, AnimatedObject, 13)    \
    X(Kind::Bool, Stompable, 17)           \
    X(Kind::Bool, Large, 18)               \
    X(Kind::Int32, DropSlots, 19)          \
    X(Kind::Bool, AxisAligned, 23)         \
    X(Kind::Bool, OpenOnDamage, 24)        \
    X(Kind::Int32, Scale, 25)

    struct Chests_Row
    {
        KESTRUNE_DATA_ROW(Chests, 29, KESTRUNE_DATA_CHESTS_FIELDS)
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(MiscObjects)
KESTRUNE_DATA_TABLE_ACCESSORS(MiscAnimated)
KESTRUNE_DATA_TABLE_ACCESSORS(Projectiles)
KESTRUNE_DATA_TABLE_ACCESSORS(Chests)

namespace Data
{
    // Rows addressed by a fixed 1-based row number; null for a number outside 1 to the row count.
    template <typename Row>
    RowReference GetRowByNumber(const TableHandle<Row>& table, std::int64_t number)
    {
        // The test is made on the 64-bit number, before it is narrowed. Without it 0 would become
        // the largest 32-bit index, and 4294967297 would wrap to index 0 and return the wrong row.
        if (number < 1 || number > table->RowCount())
            return {};
        // Number 1 is row 0, and the last valid number equals the row count.
        return GetRow(static_cast<std::uint32_t>(number - 1), table);
    }
}
