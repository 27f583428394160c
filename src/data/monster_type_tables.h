/*
 * Lays out four tables and declares the computation that turns a row of one of them, the monster
 * types, into base stats. A monster type mainly scales: its percentages and its choice of life
 * column act on the absolute amounts in the default stats row passed beside it. The other three
 * tables take no part in that computation and only describe their rows. The result is a plain
 * struct of 64-bit values, independent of the rows it came from.
 */
#pragma once
// Monster types, granted effects, blood types and item visual identities.

#include <array>

#include "data/table.h"

namespace Data
{
// The one-byte flag at 24 pushes the later fields off 4-byte alignment: Unknown25 covers 25 to 28,
// RatingPerLevel starts at 29 and the row ends at 37 + 4 = 41. A struct with natural alignment
// would not match these bytes.
#define KESTRUNE_DATA_MONSTER_TYPES_FIELDS(X) \
    X(Kind::String, Id, 0)                    \
    X(Kind::Int32, Damage1Percent, 4)         \
    X(Kind::Int32, Damage2Percent, 8)         \
    X(Kind::Int32, Damage3Percent, 12)        \
    X(Kind::Int32, Damage4Percent, 16)        \
    X(Kind::Int32, SecondRatingPercent, 20)   \
    X(Kind::Bool, UsesAlternativeLife, 24)    \
    X(Kind::Opaque<4>, Unknown25, 25)         \
    X(Kind::Int32, RatingPerLevel, 29)        \
    X(Kind::Int32, EnergyShieldPercent, 33)   \
    X(Kind::Opaque<4>, Unknown37, 37)

    struct MonsterTypes_Row
    {
        KESTRUNE_DATA_ROW(MonsterTypes, 41, KESTRUNE_DATA_MONSTER_TYPES_FIELDS)
    };

// The flag at 4 takes a single byte, so every later offset is odd and the row is 25 + 4 = 29 bytes
// long.
#define KESTRUNE_DATA_GRANTED_EFFECTS_FIELDS(X) \
    X(Kind::String, Id, 0)                      \
    X(Kind::Bool, LowAttributeFactor, 4)        \
    X(Kind::Opaque<4>, Unknown5, 5)             \
    X(Kind::String, Text9, 9)                   \
    X(Kind::String, Text13, 13)                 \
    X(Kind::Int32, Colour, 17)                  \
    X(Kind::Opaque<4>, Unknown21, 21)           \
    X(Kind::String, Text25, 25)

    struct GrantedEffects_Row
    {
        KESTRUNE_DATA_ROW(GrantedEffects, 29, KESTRUNE_DATA_GRANTED_EFFECTS_FIELDS)
    };

// Nine strings of 4 bytes make the 36-byte row. Each hit effect has its alternative 16 bytes
// further on: LightHitEffect at 4, AlternativeLightHitEffect at 20. CriticalHitSound has no such
// counterpart.
#define KESTRUNE_DATA_BLOOD_TYPES_FIELDS(X)    \
    X(Kind::String, Id, 0)                     \
    X(Kind::String, LightHitEffect, 4)         \
    X(Kind::String, HeavyHitEffect, 8)         \
    X(Kind::String, CriticalHitEffect, 12)     \
    X(Kind::String, CriticalHitSound, 16)      \
    X(Kind::String, AlternativeLightHitEffect, 20)    \
    X(Kind::String, AlternativeHeavyHitEffect, 24)    \
    X(Kind::String, AlternativeCriticalHitEffect, 28) \
    X(Kind::String, Text32, 32)

    struct BloodTypes_Row
    {
        KESTRUNE_DATA_ROW(BloodTypes, 36, KESTRUNE_DATA_BLOOD_TYPES_FIELDS)
    };

// Sound is a reference and takes 8 bytes, 12 to 19, which is why Number follows at 20. The other
// fields are 4 bytes wide, so the row ends at 80 + 4 = 84.
#define KESTRUNE_DATA_ITEM_VISUAL_IDENTITY_FIELDS(X)         \
    X(Kind::String, Id, 0)                                   \
    X(Kind::String, ImageDetails, 4)                         \
    X(Kind::String, AnimatedObject, 8)                       \
    X(Kind::Reference<TableId::SoundEffects>, Sound, 12)     \
    X(Kind::UInt32, Number, 20)                              \
    X(Kind::String, Text24, 24)                              \
    X(Kind::String, Text28, 28)                              \
    X(Kind::String, Text32, 32)                              \
    X(Kind::String, Text36, 36)                              \
    X(Kind::String, Text40, 40)                              \
    X(Kind::String, Text44, 44)                              \
    X(Kind::String, Text48, 48)                              \
    X(Kind::String, Text52, 52)                              \
    X(Kind::String, Text56, 56)                              \
    X(Kind::String, Text60, 60)                              \
    X(Kind::String, Text64, 64)                              \
    X(Kind::String, Text68, 68)                              \
    X(Kind::String, Text72, 72)                              \
    X(Kind::String, Text76, 76)                              \
    X(Kind::String, Text80, 80)

    struct ItemVisualIdentity_Row
    {
        KESTRUNE_DATA_ROW(ItemVisualIdentity, 84, KESTRUNE_DATA_ITEM_VISUAL_IDENTITY_FIELDS)
    };

    // Visual identities get an index on Id and one on Number; it is the only table in this header
    // with its own specialization.
    template <>
    struct IndexesOf<ItemVisualIdentity_Row>
    {
        using Type = std::tuple<IdIndex<ItemVisualIdentity_Row>,
                                NumericIndex<ItemVisualIdentity_Row, &ItemVisualIdentity_Row::Number>>;
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(MonsterTypes)
KESTRUNE_DATA_TABLE_ACCESSORS(GrantedEffects)
KESTRUNE_DATA_TABLE_ACCESSORS(BloodTypes)
KESTRUNE_DATA_TABLE_ACCESSORS(ItemVisualIdentity)

namespace Data
{
    // A declaration is enough for the reference parameter below. Code that calls the row's
    // accessors needs data/level_tables.h, as the implementation does.
    struct DefaultMonsterStats_Row;

    // The base stats of a monster of level L: its type, the default stats row of L, its variety's
    // life percentage and the two game constants. Integer arithmetic as the server's.
    struct MonsterBaseStats
    {
        // The default life, or the alternative life if the type asks for it, scaled by the life
        // percentage: 200 at 150 percent is 300.
        std::int64_t life = 0;
        // Derived from the life above, so it is 0 whenever life, the ratio or the type's
        // EnergyShieldPercent is 0.
        std::int64_t energyShield = 0;
        // A value of 100 means no change. The improvement compounds once per level, and the result
        // is clamped to the 64-bit range.
        std::int64_t levelImprovementPercent = 0;
        // Already scaled by levelImprovementPercent. At level 0 only the constant part is left,
        // which gives 30.
        std::int64_t rating = 0;
        // Scaled first by the type's SecondRatingPercent and then by levelImprovementPercent,
        // dropping the fraction each time.
        std::int64_t secondRating = 0;
        // Element i is the default damage scaled by the type's percentage number i + 1, so element
        // 0 uses Damage1Percent. The level improvement does not enter here.
        std::array<std::int64_t, 4> damage{};
    };
    // The caller must pass the defaults row that belongs to the level. Nothing checks this: life
    // and damage come from the row, while the ratings and the improvement come from the level, so
    // a mismatch mixes two levels. Percentages are whole numbers, with 100 leaving a value
    // unchanged, except monsterLevelImprovement, where 0 does.
    MonsterBaseStats ComputeMonsterBaseStats(const MonsterTypes_Row& type, const DefaultMonsterStats_Row& defaults,
                                             std::int32_t level, std::int32_t lifePercentage,
                                             std::int32_t monsterLevelImprovement, std::int32_t energyShieldRatioOfLife);
}
