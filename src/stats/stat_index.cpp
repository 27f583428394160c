#include "stats/stat_index.h"

namespace Stats
{
    int GetStatIndex(const Data::RowReference& stat)
    {
        return stat.IsNull() ? kNoStatIndex : static_cast<int>(stat.RowIndex()) + 1;
    }
}
