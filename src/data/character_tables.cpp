/*
 * Instantiates three tables and merges a passive skill's stat list with its four separate value
 * fields into one list of pairs.
 */
#include <algorithm>
#include "data/character_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(Difficulties)
KESTRUNE_DATA_TABLE_INSTANCE(Characters)
KESTRUNE_DATA_TABLE_INSTANCE(PassiveSkills)

namespace Data
{
    std::vector<std::pair<int, int>> PassiveSkills_Row::GrantedStats() const
    {
        const std::array<std::int32_t, 4> values = {Stat1Value_, Stat2Value_, Stat3Value_, Stat4Value_};
        std::vector<std::pair<int, int>> granted;
        for (std::size_t i = 0; i < Stats_.size() && i < values.size(); ++i)
        {
            // A zero is dropped before the duplicate check, so it never clears a value an earlier
            // entry gave.
            if (values[i] == 0 || Stats_[i].IsNull())
                continue;
            // Stat rows 4, 9, 4 with values 10, 0, 5 give the single pair {5, 5}: row 4 is index
            // 5, and the third value replaces 10.
            const int stat = static_cast<int>(Stats_[i].RowIndex()) + 1;
            const auto same = std::find_if(granted.begin(), granted.end(), [&](const auto& e) { return e.first == stat; });
            if (same != granted.end())
                same->second = values[i];
            else
                granted.emplace_back(stat, values[i]);
        }
        return granted;
    }
}
