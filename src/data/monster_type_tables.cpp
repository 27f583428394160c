/*
 * Turns a monster type, the default stats for a level and a few percentages into absolute base
 * stats. Life is computed first because energy shield is a share of it, and the level improvement
 * comes before the two ratings it scales. Each division by 100 follows its own multiplication and
 * drops the fraction, so the order of the steps is part of the result.
 */
#include "data/monster_type_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(MonsterTypes)
KESTRUNE_DATA_TABLE_INSTANCE(GrantedEffects)
KESTRUNE_DATA_TABLE_INSTANCE(BloodTypes)
KESTRUNE_DATA_TABLE_INSTANCE(ItemVisualIdentity)

#include <cmath>
#include <cstdint>
#include <limits>

#include "data/level_tables.h"

namespace Data
{
    namespace
    {
        // Pack values are not bounded: products that leave 64 bits wrap around instead of being
        // undefined. Results that fit are those of plain signed arithmetic.
        std::int64_t Mul(std::int64_t a, std::int64_t b)
        {
            // Unsigned arithmetic wraps modulo 2^64, and since C++20 the cast back to signed is
            // defined to wrap the same way.
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
        }
        std::int64_t Add(std::int64_t a, std::int64_t b)
        {
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
        }
        // Rounded down and held inside the 64-bit range, which a large level or constant leaves.
        std::int64_t FloorToInt64(double value)
        {
            // NaN fails both comparisons below, so without this test it would reach the cast,
            // which is undefined for it.
            if (std::isnan(value))
                return 0;
            // This is 2^63, one above the largest std::int64_t. That maximum has no exact double,
            // so the bound is written as the power of two and compared with >=.
            if (value >= 9223372036854775808.0)
                return std::numeric_limits<std::int64_t>::max();
            if (value < -9223372036854775808.0)
                return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(std::floor(value));
        }
    }

    MonsterBaseStats ComputeMonsterBaseStats(const MonsterTypes_Row& type, const DefaultMonsterStats_Row& defaults,
                                             std::int32_t level, std::int32_t lifePercentage,
                                             std::int32_t monsterLevelImprovement, std::int32_t energyShieldRatioOfLife)
    {
        const std::int64_t L = level;
        MonsterBaseStats stats;
        stats.life = Mul(type.UsesAlternativeLife() ? defaults.AlternativeLife() : defaults.Life(), lifePercentage) / 100;
        // Life 300 with a ratio of 20 gives 60, and an EnergyShieldPercent of 50 leaves 30.
        stats.energyShield = Mul(Mul(stats.life, energyShieldRatioOfLife) / 100, type.EnergyShieldPercent()) / 100;
        // An improvement of 2 at level 10 gives 1.02^10 * 100, about 121.9, floored to 121. An
        // improvement of 0 gives 100 at any level.
        stats.levelImprovementPercent =
            FloorToInt64(std::pow(1.0 + monsterLevelImprovement / 100.0, static_cast<double>(L)) * 100.0);
        const std::int64_t P = stats.levelImprovementPercent;
        // For level 10 and RatingPerLevel 100: 1000 * 5 / 100 = 50, plus 50, plus 30 is 130; with
        // P = 121 the rating is 157.
        stats.rating = Mul(Add(Add(Mul(Mul(L, type.RatingPerLevel()), 5) / 100, Mul(L, 5)), 30), P) / 100;
        // With the same inputs and SecondRatingPercent 50: 10 + 5 + 17 = 32, halved to 16, then 16
        // * 121 / 100 = 19. L / 2 is an integer division, so level 11 also adds 5 there.
        stats.secondRating =
            Mul(Mul(Add(Add(Mul(L, type.RatingPerLevel()) / 100, L / 2), 17), type.SecondRatingPercent()) / 100, P) / 100;
        const std::array<std::int32_t, 4> percents = {type.Damage1Percent(), type.Damage2Percent(),
                                                      type.Damage3Percent(), type.Damage4Percent()};
        for (std::size_t i = 0; i < percents.size(); ++i)
            stats.damage[i] = Mul(defaults.Damage(), percents[i]) / 100;
        return stats;
    }
}
