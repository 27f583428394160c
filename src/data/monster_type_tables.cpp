#include "data/monster_type_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(MonsterTypes)
KESTRUNE_DATA_TABLE_INSTANCE(GrantedEffects)
KESTRUNE_DATA_TABLE_INSTANCE(BloodTypes)
KESTRUNE_DATA_TABLE_INSTANCE(ItemVisualIdentity)

#include <cmath>

#include "data/level_tables.h"

namespace Data
{
    MonsterBaseStats ComputeMonsterBaseStats(const MonsterTypes_Row& type, const DefaultMonsterStats_Row& defaults,
                                             std::int32_t level, std::int32_t lifePercentage,
                                             std::int32_t monsterLevelImprovement, std::int32_t energyShieldRatioOfLife)
    {
        const std::int64_t L = level;
        MonsterBaseStats stats;
        stats.life = std::int64_t{type.UsesAlternativeLife() ? defaults.AlternativeLife() : defaults.Life()} * lifePercentage / 100;
        stats.energyShield = stats.life * energyShieldRatioOfLife / 100 * type.EnergyShieldPercent() / 100;
        stats.levelImprovementPercent = static_cast<std::int64_t>(
            std::floor(std::pow(1.0 + monsterLevelImprovement / 100.0, static_cast<double>(L)) * 100.0));
        const std::int64_t P = stats.levelImprovementPercent;
        stats.rating = (L * type.RatingPerLevel() * 5 / 100 + L * 5 + 30) * P / 100;
        stats.secondRating = (L * type.RatingPerLevel() / 100 + L / 2 + 17) * type.SecondRatingPercent() / 100 * P / 100;
        const std::array<std::int32_t, 4> percents = {type.Damage1Percent(), type.Damage2Percent(),
                                                      type.Damage3Percent(), type.Damage4Percent()};
        for (std::size_t i = 0; i < percents.size(); ++i)
            stats.damage[i] = std::int64_t{defaults.Damage()} * percents[i] / 100;
        return stats;
    }
}
