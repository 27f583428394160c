#pragma once
// Stat indices: a stat's row index in "Data/Stats.dat" + 1. Index 0 is never a stat and 1243 means
// none, so tables indexed by stat have 1243 entries.

#include "data/row_reference.h"

namespace Stats
{
    inline constexpr int kNoStatIndex = 1243;
    inline constexpr int kStatIndexCount = 1243;

    // True for an index that may address a per-stat table entry as a real stat (1 to 1242).
    inline constexpr bool IsStatIndex(int stat) { return stat > 0 && stat < kNoStatIndex; }

    // The stat index of a reference to a Stats row; 1243 for the null reference.
    inline int GetStatIndex(const Data::RowReference& stat)
    {
        return stat.IsNull() ? kNoStatIndex : static_cast<int>(stat.RowIndex()) + 1;
    }
    // The Stats row of a stat index from the global cache; null when the table has no such row.
    Data::RowReference GetStatRow(int stat);
}
