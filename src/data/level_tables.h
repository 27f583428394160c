#pragma once
// Experience levels, default monster stats, the quest-flag names, and the per-process class name
// and level threshold lookups built from the character and experience tables.

#include <cstdint>
#include <string>
#include <string_view>

#include "data/constants_talk_tables.h"
#include "data/table.h"

namespace Data
{
#define KESTRUNE_DATA_EXPERIENCE_LEVELS_FIELDS(X) \
    X(Kind::String, Id, 0)                        \
    X(Kind::Int32, Level, 4)                      \
    X(Kind::UInt32, Experience, 8)

    struct ExperienceLevels_Row
    {
        KESTRUNE_DATA_ROW(ExperienceLevels, 12, KESTRUNE_DATA_EXPERIENCE_LEVELS_FIELDS)
    };

#define KESTRUNE_DATA_DEFAULT_MONSTER_STATS_FIELDS(X) \
    X(Kind::String, Id, 0)                            \
    X(Kind::Int32, Rating, 4)                         \
    X(Kind::Int32, HitChanceBase, 8)                  \
    X(Kind::Int32, HitChanceStat, 12)                 \
    X(Kind::Int32, Life, 16)                          \
    X(Kind::Int32, Experience, 20)                    \
    X(Kind::Int32, Damage, 24)                        \
    X(Kind::Int32, AlternativeLife, 28)

    struct DefaultMonsterStats_Row
    {
        KESTRUNE_DATA_ROW(DefaultMonsterStats, 32, KESTRUNE_DATA_DEFAULT_MONSTER_STATS_FIELDS)
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(ExperienceLevels)
KESTRUNE_DATA_TABLE_ACCESSORS(DefaultMonsterStats)

namespace Data
{
    inline constexpr int kQuestFlagCount = 484;
    inline constexpr int kNoQuestFlag = 485;
    // The number of the quest flag of exactly that name; 485 when no flag has it.
    int FindQuestFlag(std::wstring_view name);
    // The flag names and numbers of the sample content, sorted by name in UTF-16 code unit order.
    std::span<const NamedNumber> QuestFlagNames();

    // Fills the class names (by class number) and the 100 level thresholds from "Data/Characters.dat"
    // and "Data/ExperienceLevels.dat" in the global cache. Rows whose class number or level is
    // outside the lookup fail the build with a Resource::Exception naming the table, the row type
    // and the row; nothing is kept then.
    void BuildCharacterAndLevelTables();
    // Forgets both lookups (tests).
    void ResetCharacterAndLevelTables();
    // The class name of a class number; empty for a number that no row names.
    std::wstring GetClassName(std::int32_t classNumber);
    // The experience at which level 1 to 100 begins; 0 for any other level.
    std::uint32_t GetLevelThreshold(std::int32_t level);
    // The level (1 to 100) of an experience total.
    std::int32_t GetLevelForExperience(std::uint32_t experience);
}
