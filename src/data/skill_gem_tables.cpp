/*
 * Works out gem levelling, attribute requirements and tag text from rows of the gem, granted
 * effect and experience tables. Callers pass the table handles in and keep them; the default
 * monster stats table is opened here when needed. Both highest-level queries share one upward
 * search over the pair index, and LevelUpGem relies on it for its ceiling. Missing rows end in a
 * neutral result (no further level, 0 or false) and not in an exception.
 */
#include "data/skill_gem_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(SkillGems)
KESTRUNE_DATA_TABLE_INSTANCE(GemTags)
KESTRUNE_DATA_TABLE_INSTANCE(ItemExperiencePerLevel)

#include <cmath>
#include <limits>

#include "data/granted_effect_tables.h"
#include "data/level_tables.h"
#include "data/monster_type_tables.h"

namespace Data
{
    namespace
    {
        // Levels are searched upwards from 2; no table can hold more consecutive levels than rows.
        template <typename Row>
        std::int32_t HighestLevel(const TableHandle<Row>& table, const RowReference& key)
        {
            // The counter and bound are 64-bit so that adding 1 to the row count cannot wrap. Rows
            // for levels 2, 3 and 5 stop the search at 4 and give 3; no row for level 2 gives 1.
            std::int64_t level = 2;
            while (level <= std::int64_t{table->RowCount()} + 1 &&
                   !FindRowByKey(table, key, static_cast<std::int32_t>(level)).IsNull())
                ++level;
            return static_cast<std::int32_t>(level - 1);
        }

        const ItemExperiencePerLevel_Row* ExperienceRow(const TableHandle<ItemExperiencePerLevel_Row>& table,
                                                        const RowReference& baseItemType, std::int32_t level)
        {
            // The reference has a name so that Get yields a plain pointer. That pointer outlives
            // the reference because the caller's table handle keeps the rows loaded, so it must
            // not be kept longer than that handle.
            const RowReference row = FindItemExperiencePerLevelRow(table, baseItemType, level);
            return row.Get<ItemExperiencePerLevel_Row>();
        }
    }

    std::int32_t HighestGemExperienceLevel(const TableHandle<ItemExperiencePerLevel_Row>& experience,
                                           const RowReference& baseItemType)
    {
        return HighestLevel(experience, baseItemType);
    }

    std::int32_t HighestGemEffectLevel(const TableHandle<GrantedEffectsPerLevel_Row>& levels,
                                       const RowReference& grantedEffect)
    {
        return HighestLevel(levels, grantedEffect);
    }

    GemProgress LevelUpGem(const TableHandle<ItemExperiencePerLevel_Row>& experience, const RowReference& baseItemType,
                           GemProgress progress)
    {
        const std::int32_t highest = HighestGemExperienceLevel(experience, baseItemType);
        // Thresholds are running totals: nothing is subtracted on a level-up. With 100 for level 2
        // and 300 for level 3 as the highest, level 1 with 250 becomes level 2 with 250, and with
        // 350 becomes level 3 with 300. A gem already at the highest level comes back unchanged.
        while (progress.level < highest)
        {
            const ItemExperiencePerLevel_Row* next = ExperienceRow(experience, baseItemType, progress.level + 1);
            if (next == nullptr || progress.experience < static_cast<std::uint32_t>(next->Experience()))
                break;
            ++progress.level;
            if (progress.level == highest)
                progress.experience = static_cast<std::uint32_t>(next->Experience());
        }
        return progress;
    }

    std::int32_t GemAttributeRequirement(const SkillGems_Row& gem,
                                         const TableHandle<GrantedEffectsPerLevel_Row>& levels, std::int32_t level,
                                         int attribute)
    {
        const RowReference row = FindGrantedEffectsPerLevelRow(levels, gem.GrantedEffect(), level);
        if (row.IsNull())
            return 0;
        const float v = static_cast<float>(row.Get<GrantedEffectsPerLevel_Row>()->AttributeLevel());
        const float p = static_cast<float>(gem.Weighting(attribute));
        const GrantedEffects_Row* effect = gem.GrantedEffect().Get<GrantedEffects_Row>();
        const float f = effect != nullptr && effect->LowAttributeFactor() ? 0.5f : 0.7f;
        // The added 0.5 makes the final truncation round to nearest. A weighting of 100 at
        // attribute level 20 gives 1 * 71 * 0.7 + 0.5 = 50.2, so 50; with the low factor it is 36.
        const float requirement = std::pow(p * 0.01f, 0.9f) * (3.0f * v + 11.0f) * f + 0.5f;
        // A negative weighting has no real power (NaN) and an extreme one leaves the integer range;
        // neither may reach the conversion, which would be undefined.
        if (!(requirement >= 14.0f))
            return 0;
        // 2147483648 is exact as a float, while the largest 32-bit integer is not, so the test is
        // made against the first value that no longer fits.
        if (requirement >= 2147483648.0f)
            return std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int32_t>(requirement);
    }

    bool IsGemCloseToNextLevel(const SkillGems_Row& gem, const TableHandle<GrantedEffectsPerLevel_Row>& levels,
                               const TableHandle<ItemExperiencePerLevel_Row>& experienceTable, std::int32_t level,
                               std::uint32_t experience)
    {
        const RowReference next = FindGrantedEffectsPerLevelRow(levels, gem.GrantedEffect(), level + 1);
        if (next.IsNull())
            return false;
        // The next effect level's row names its monster stats row by index; an index outside that
        // table gives a null row and the answer false.
        const auto defaults = GetDefaultMonsterStatsTable();
        const RowReference stats = GetDefaultMonsterStatsRow(
            static_cast<std::uint32_t>(next.Get<GrantedEffectsPerLevel_Row>()->DefaultMonsterStatsIndex()), defaults);
        const ItemExperiencePerLevel_Row* nextThreshold = ExperienceRow(experienceTable, gem.BaseItemType(), level + 1);
        if (stats.IsNull() || nextThreshold == nullptr)
            return false;
        const ItemExperiencePerLevel_Row* previous = ExperienceRow(experienceTable, gem.BaseItemType(), level);
        const auto nextValue = static_cast<std::uint32_t>(nextThreshold->Experience());
        // Without a row for the current level its threshold counts as 0, so the whole of the next
        // threshold is the span.
        const auto previousValue = previous != nullptr ? static_cast<std::uint32_t>(previous->Experience()) : 0u;
        const std::uint32_t missing = nextValue - experience;
        const std::int64_t limit = std::int64_t{10} * stats.Get<DefaultMonsterStats_Row>()->Experience();
        // Both limits must hold. With thresholds 1000 and 3000 and experience 2600, 400 is
        // missing: that is within a quarter of the span (500), and the monster experience must
        // then be at least 40.
        return std::int64_t{missing} <= limit && missing <= (nextValue - previousValue) / 4;
    }

    std::wstring GemTagLine(const SkillGems_Row& gem)
    {
        std::wstring line;
        for (const RowReference& tag : gem.Tags())
        {
            const GemTags_Row* row = tag.Get<GemTags_Row>();
            if (row == nullptr || row->Text().empty())
                continue;
            // The separator depends on the text so far and not on the tag's position, so skipped
            // tags leave no stray comma: "Fire", "", "Spell" give "Fire, Spell".
            if (!line.empty())
                line += L", ";
            line += row->Text();
        }
        return line;
    }
}
