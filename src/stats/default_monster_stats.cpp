/*
 * Reads per-level integers through one shared bounds-checked row lookup, and separately turns two
 * opposing values into a clamped chance without reading the table.
 */
#include "stats/default_monster_stats.h"

#include <math.h>
#include <cstdint>

#include "data/level_tables.h"

namespace Stats
{
    namespace
    {
        template <typename Read>
        int ReadLevelRow(int level, Read read)
        {
            // Unsigned wrap lets one comparison reject 0, negatives and levels above 100: level 0
            // becomes 4294967295, level 100 becomes 99 and passes.
            if (static_cast<std::uint32_t>(level) - 1u > 99u)
                return 0;
            const auto table = Data::GetDefaultMonsterStatsTable();
            const Data::RowReference row = Data::GetDefaultMonsterStatsRow(static_cast<std::uint32_t>(level - 1), table);
            if (row.IsNull())
                return 0; // a table with fewer than 100 rows
            return read(*row.Get<Data::DefaultMonsterStats_Row>());
        }
    }

    int GetLevelValueA(int level)
    {
        return ReadLevelRow(level, [](const Data::DefaultMonsterStats_Row& row) { return row.HitChanceBase(); });
    }

    int GetLevelValueB(int level)
    {
        return ReadLevelRow(level, [](const Data::DefaultMonsterStats_Row& row) { return row.HitChanceStat(); });
    }

    int GetLevelValueC(int level)
    {
        return ReadLevelRow(level, [](const Data::DefaultMonsterStats_Row& row) {
            // x 3 wraps like the 32-bit product it is; the division truncates toward zero.
            return static_cast<int>(static_cast<std::uint32_t>(row.Rating()) * 3u) / 2;
        });
    }

    float GetRatingChance(int b, int v, bool quarter)
    {
        // Without this case 0 / (0 + 0) would be not a number, which passes both clamps below
        // unchanged.
        if (b == 0 && v == 0)
            return 0.95f;
        const float a = static_cast<float>(static_cast<std::uint32_t>(v));
        const float d = static_cast<float>(static_cast<std::uint32_t>(b));
        // For b = 400 and v = 100 this is 100 / (100 + 39.8), about 0.715, or 0.179 once
        // quartered.
        float p = a / (a + ::powf(d * 0.25f, 0.8f));
        p = p * (quarter ? 0.25f : 1.0f);
        if (p < 0.05f)
            p = 0.05f;
        if (p > 0.95f)
            p = 0.95f;
        return p;
    }
}
