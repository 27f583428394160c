/*
 * Lays out two row types and declares the lookups on them. Each field list gives a field's kind,
 * name and byte offset, and the row macro makes from it a struct whose members end in an
 * underscore and are read through accessors without it. Decoding fills the members in offset
 * order; texts and lists are views into the table's storage. A level row refers to its active
 * skill, and both types refer to a granted effect.
 */
#pragma once
// Granted effects per level and active skills.

#include <array>

#include "data/table.h"

namespace Data
{
// Offsets must follow the widths in the file: a reference takes 8 bytes, a list 8 (count, then
// offset) and an Int32 4, so Level sits at 8 and Stats ends at 20. The references name three
// distinct tables, each looked up once per load even though Stats is the target of three lists.
#define KESTRUNE_DATA_GRANTED_EFFECTS_PER_LEVEL_FIELDS(X)                     \
    X(Kind::Reference<TableId::GrantedEffects>, GrantedEffect, 0)             \
    X(Kind::Int32, Level, 8)                                                  \
    X(Kind::List<Kind::Reference<TableId::Stats>>, Stats, 12)                 \
    X(Kind::Int32, StatValue0, 20)                                            \
    X(Kind::Int32, StatValue1, 24)                                            \
    X(Kind::Int32, StatValue2, 28)                                            \
    X(Kind::Int32, StatValue3, 32)                                            \
    X(Kind::Int32, StatValue4, 36)                                            \
    X(Kind::Int32, StatValue5, 40)                                            \
    X(Kind::Int32, StatValue6, 44)                                            \
    X(Kind::Int32, StatValue7, 48)                                            \
    X(Kind::Reference<TableId::ActiveSkills>, ActiveSkill, 52)                \
    X(Kind::Int32, DefaultMonsterStatsIndex, 60)                              \
    X(Kind::Int32, ManaCostMultiplier, 64)                                    \
    X(Kind::Int32, LevelRequirement, 68)                                      \
    X(Kind::Int32, AttributeLevel, 72)                                        \
    X(Kind::List<Kind::Reference<TableId::Stats>>, QualityStats, 76)          \
    X(Kind::List<Kind::Int32>, QualityValues, 84)                             \
    X(Kind::UInt32, CriticalStrikeChance, 92)                                 \
    X(Kind::Int32, ManaCost, 96)                                              \
    X(Kind::Int32, DamageEffectiveness, 100)                                  \
    X(Kind::Int32, StoredUses, 104)                                           \
    X(Kind::Int32, Cooldown, 108)                                             \
    X(Kind::Opaque<4>, Unknown112, 112)                                       \
    X(Kind::List<Kind::Reference<TableId::Stats>>, ConstantStats, 116)

    struct GrantedEffectsPerLevel_Row
    {
        // The size 124 is the end of the last field, a list at 116 taking 8 bytes. Rows are
        // located by multiplying by the size, so row 2 begins 248 bytes after row 0.
        KESTRUNE_DATA_ROW(GrantedEffectsPerLevel, 124, KESTRUNE_DATA_GRANTED_EFFECTS_PER_LEVEL_FIELDS)

        std::array<std::int32_t, 8> StatValues() const
        {
            // Eight values come back whatever the length of the Stats list.
            return {StatValue0_, StatValue1_, StatValue2_, StatValue3_, StatValue4_, StatValue5_, StatValue6_, StatValue7_};
        }
        // A copy of the active skill; null for a support effect.
        RowReference CopyActiveSkill() const { return ActiveSkill_; }
        // Decoding also gives a null reference when the ActiveSkills table is not found or the
        // index lies past its rows, so the answer needs that table to be available during the
        // load.
        bool IsSupport() const { return ActiveSkill_.IsNull(); }
    };

    // Keys rows on the pair of effect and level. The specialisation must come before the first use
    // of IndexesOf for this row type.
    template <>
    struct IndexesOf<GrantedEffectsPerLevel_Row>
    {
        using Type = std::tuple<CompositeIndex<GrantedEffectsPerLevel_Row, &GrantedEffectsPerLevel_Row::GrantedEffect,
                                               &GrantedEffectsPerLevel_Row::Level>>;
    };

// Fields are packed without padding: the single byte at 56 puts the reference at 57 and the last
// text at 66, so they are read bytewise at unaligned offsets. The elements of Unknown20 have no
// known width; decoding keeps their count and the bytes from the list's start to the end of the
// data section.
#define KESTRUNE_DATA_ACTIVE_SKILLS_FIELDS(X)                            \
    X(Kind::String, Id, 0)                                               \
    X(Kind::String, DisplayName, 4)                                      \
    X(Kind::String, Description, 8)                                      \
    X(Kind::String, ActionName, 12)                                      \
    X(Kind::String, Icon, 16)                                            \
    X(Kind::List<Kind::OpaqueElement>, Unknown20, 20)                    \
    X(Kind::Int32, CastTime, 28)                                         \
    X(Kind::List<Kind::Int32>, Types, 32)                                \
    X(Kind::List<Kind::Int32>, WeaponClasses, 40)                        \
    X(Kind::String, Text48, 48)                                          \
    X(Kind::String, Text52, 52)                                          \
    X(Kind::Opaque<1>, Unknown56, 56)                                    \
    X(Kind::Reference<TableId::GrantedEffects>, GrantedEffect, 57)       \
    X(Kind::Bool, Flag65, 65)                                            \
    X(Kind::String, Text66, 66)

    struct ActiveSkills_Row
    {
        // The size 70 is the last offset, 66, plus the 4 bytes of a text offset.
        KESTRUNE_DATA_ROW(ActiveSkills, 70, KESTRUNE_DATA_ACTIVE_SKILLS_FIELDS)

        bool HasType(std::int32_t type) const
        {
            for (std::int32_t t : Types_)
                if (t == type)
                    return true;
            return false;
        }
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(GrantedEffectsPerLevel)
KESTRUNE_DATA_TABLE_ACCESSORS(ActiveSkills)

namespace Data
{
    // The character level a gem needs at a level: the level row's requirement, 0 without a row.
    std::int32_t GemLevelRequirement(const TableHandle<GrantedEffectsPerLevel_Row>& levels,
                                     const RowReference& grantedEffect, std::int32_t level);
    // Each quality stat gains quality × its value ÷ 1000 (truncating toward zero); the result lists
    // {stat index, gain} in list order.
    std::vector<std::pair<int, std::int32_t>> QualityStatGains(const GrantedEffectsPerLevel_Row& row, std::int32_t quality);
}
