#pragma once
// Skill gems, gem tags and gem experience, with the gem rules derived from them.

#include <cstdint>
#include <string>

#include "data/table.h"

namespace Data
{
#define KESTRUNE_DATA_SKILL_GEMS_FIELDS(X)                            \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType, 0)       \
    X(Kind::Reference<TableId::GrantedEffects>, GrantedEffect, 8)     \
    X(Kind::Int32, StrengthWeighting, 16)                             \
    X(Kind::Int32, DexterityWeighting, 20)                            \
    X(Kind::Int32, IntelligenceWeighting, 24)                         \
    X(Kind::List<Kind::Reference<TableId::GemTags>>, Tags, 28)

    struct SkillGems_Row
    {
        KESTRUNE_DATA_ROW(SkillGems, 36, KESTRUNE_DATA_SKILL_GEMS_FIELDS)

        // The weighting of attribute 0 (strength), 1 (dexterity) or 2 (intelligence); 0 otherwise.
        std::int32_t Weighting(int attribute) const
        {
            return attribute == 0 ? StrengthWeighting_ : attribute == 1 ? DexterityWeighting_ : attribute == 2 ? IntelligenceWeighting_ : 0;
        }
    };

    template <>
    struct IndexesOf<SkillGems_Row>
    {
        using Type = std::tuple<ReferenceIndex<SkillGems_Row, &SkillGems_Row::BaseItemType>>;
    };

#define KESTRUNE_DATA_GEM_TAGS_FIELDS(X) \
    X(Kind::String, Id, 0)               \
    X(Kind::String, Text, 4)

    struct GemTags_Row
    {
        KESTRUNE_DATA_ROW(GemTags, 8, KESTRUNE_DATA_GEM_TAGS_FIELDS)
    };

#define KESTRUNE_DATA_ITEM_EXPERIENCE_PER_LEVEL_FIELDS(X)         \
    X(Kind::Reference<TableId::BaseItemTypes>, BaseItemType, 0)   \
    X(Kind::Int32, Level, 8)                                      \
    X(Kind::Int32, Experience, 12)

    struct ItemExperiencePerLevel_Row
    {
        KESTRUNE_DATA_ROW(ItemExperiencePerLevel, 16, KESTRUNE_DATA_ITEM_EXPERIENCE_PER_LEVEL_FIELDS)
    };

    template <>
    struct IndexesOf<ItemExperiencePerLevel_Row>
    {
        using Type = std::tuple<CompositeIndex<ItemExperiencePerLevel_Row, &ItemExperiencePerLevel_Row::BaseItemType,
                                               &ItemExperiencePerLevel_Row::Level>>;
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(SkillGems)
KESTRUNE_DATA_TABLE_ACCESSORS(GemTags)
KESTRUNE_DATA_TABLE_ACCESSORS(ItemExperiencePerLevel)

namespace Data
{
    struct GrantedEffectsPerLevel_Row;

    // The highest level for which rows exist without a gap from level 2: L - 1 for the first level
    // L >= 2 that has no row.
    std::int32_t HighestGemExperienceLevel(const TableHandle<ItemExperiencePerLevel_Row>& experience,
                                           const RowReference& baseItemType);
    std::int32_t HighestGemEffectLevel(const TableHandle<GrantedEffectsPerLevel_Row>& levels,
                                       const RowReference& grantedEffect);

    // A gem's level and experience after gaining experience: levels up while the experience reaches
    // the next threshold; at the highest experience level the experience is held at its threshold.
    struct GemProgress
    {
        std::int32_t level;
        std::uint32_t experience;
    };
    GemProgress LevelUpGem(const TableHandle<ItemExperiencePerLevel_Row>& experience, const RowReference& baseItemType,
                           GemProgress progress);

    // The attribute requirement of a gem at a level (attribute 0 strength, 1 dexterity, 2
    // intelligence); 0 without a level row and for results below 14.
    std::int32_t GemAttributeRequirement(const SkillGems_Row& gem,
                                         const TableHandle<GrantedEffectsPerLevel_Row>& levels, std::int32_t level,
                                         int attribute);

    // Whether a gem at `level` with `experience` is close to its next level.
    bool IsGemCloseToNextLevel(const SkillGems_Row& gem, const TableHandle<GrantedEffectsPerLevel_Row>& levels,
                               const TableHandle<ItemExperiencePerLevel_Row>& experienceTable, std::int32_t level,
                               std::uint32_t experience);

    // The item description's tag line: the non-empty tag texts joined with ", ".
    std::wstring GemTagLine(const SkillGems_Row& gem);
}
