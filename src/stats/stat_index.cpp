/*
 * Turns a stat index into its zero-based table row, null for zero and negatives.
 */
#include "stats/stat_index.h"

#include "data/stats_tables.h"

namespace Stats
{
    Data::RowReference GetStatRow(int stat)
    {
        if (stat <= 0)
            return {};
        return Data::GetStatsRow(static_cast<std::uint32_t>(stat - 1), Data::GetStatsTable());
    }
}
