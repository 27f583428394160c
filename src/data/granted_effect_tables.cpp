/*
 * Derives gem figures from the per-level table: the requirement comes from one row found by
 * granted effect and level, and the quality gains come from pairing a row's stat and value lists
 * by position.
 */
#include <algorithm>
#include "data/granted_effect_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(GrantedEffectsPerLevel)
KESTRUNE_DATA_TABLE_INSTANCE(ActiveSkills)

namespace Data
{
    std::int32_t GemLevelRequirement(const TableHandle<GrantedEffectsPerLevel_Row>& levels,
                                     const RowReference& grantedEffect, std::int32_t level)
    {
        const RowReference row = FindGrantedEffectsPerLevelRow(levels, grantedEffect, level);
        return row.IsNull() ? 0 : row.Get<GrantedEffectsPerLevel_Row>()->LevelRequirement();
    }

    std::vector<std::pair<int, std::int32_t>> QualityStatGains(const GrantedEffectsPerLevel_Row& row, std::int32_t quality)
    {
        // The stat list gives the count; a value list shorter than it has no values for the rest.
        std::vector<std::pair<int, std::int32_t>> gains;
        const std::size_t count = std::min(row.QualityStats().size(), row.QualityValues().size());
        for (std::size_t i = 0; i < count; ++i)
        {
            const RowReference& stat = row.QualityStats()[i];
            // Row indexes shift up by one, so row 0 gives 1; a null reference gives 1243.
            const int index = stat.IsNull() ? 1243 : static_cast<int>(stat.RowIndex()) + 1;
            // The product is taken in 64 bits so it cannot overflow: quality 15 with value 250
            // gives 3750, then 3.
            gains.emplace_back(index, static_cast<std::int32_t>(std::int64_t{quality} * row.QualityValues()[i] / 1000));
        }
        return gains;
    }
}
