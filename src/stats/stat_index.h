#pragma once
// Stat indices: a stat's row index in "Data/Stats.dat" + 1.

#include "data/row_reference.h"

namespace Stats
{
    inline constexpr int kNoStatIndex = 1243;

    // The stat index of a reference to a Stats row; 1243 for the null reference.
    int GetStatIndex(const Data::RowReference& stat);
}
