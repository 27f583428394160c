#include "stats/stat_index.h"

#include "data/stats_tables.h"

namespace Stats
{
    int GetStatIndex(const Data::RowReference& stat)
    {
        return stat.IsNull() ? kNoStatIndex : static_cast<int>(stat.RowIndex()) + 1;
    }

    Data::RowReference GetStatRow(int stat)
    {
        if (stat <= 0)
            return {};
        return Data::GetStatsRow(static_cast<std::uint32_t>(stat - 1), Data::GetStatsTable());
    }
}
