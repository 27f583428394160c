/*
 * Builds the sample data files with the Stats table replaced by one row per index from 1 to 1242,
 * whose ids and notify flags come from the caller's lists.
 */
#include "stats_test_support.h"

#include <stdexcept>

#include "data/stats_tables.h"
#include "tests/fixtures/data/table_writer.h"

namespace StatsTest
{
    Data::Testing::DataFiles StatsDataFiles(const std::set<int>& notify, const std::vector<std::pair<int, std::wstring>>& ids)
    {
        // The plain form is asked for most; it is written once per process.
        if (notify.empty() && ids.empty())
        {
            // Index 0 matches no row, since rows start at 1; it only makes `ids` non-empty, so the
            // inner call skips this branch instead of re-entering the initialisation of `plain`.
            static const Data::Testing::DataFiles plain = StatsDataFiles({}, {{0, L""}});
            return plain;
        }
        Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
        Data::Testing::TableWriter writer(Data::Stats_Row::kLayout);
        for (int stat = 1; stat < 1243; ++stat)
        {
            std::wstring id = L"stat_" + std::to_wstring(stat);
            for (const auto& [index, name] : ids)
                if (index == stat)
                    id = name;
            writer.AddRow().Set(L"Id", Data::Testing::FieldValue{id}).Set(L"AnnouncedToFirstListeners", notify.contains(stat));
        }
        files[Data::Stats_Row::kLayout.Path()] = writer.Write();
        return files;
    }
}
