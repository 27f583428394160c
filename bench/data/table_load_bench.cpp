// Cold load of all 58 tables from a pack with realistic row counts, against reading and summing
// the same files' bytes from the pack. Reports the ratio's two sides and the peak memory.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "data/all_tables.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "tests/fixtures/data/sample_data.h"
#include "tests/fixtures/data/table_writer.h"

namespace
{
    using namespace Data::Testing;

    // The sample tables, with the big ones grown to the sizes of real content.
    DataFiles LargeDataFiles()
    {
        // Tables that are not grown below keep their sample rows. Each block replaces one entry,
        // keyed by the table's path.
        DataFiles files = SampleDataFiles();
        {
            TableWriter t(Data::Stats_Row::kLayout);
            // Other tables depend on this count: Mods and GrantedEffectsPerLevel refer to stats by
            // row number modulo 1300, so lowering it here alone would leave references past the
            // last row.
            for (int i = 0; i < 1300; ++i)
                t.AddRow().Set(L"Id", FieldValue{L"stat_" + std::to_wstring(i)}).Set(L"DefaultTitle", FieldValue{L"title of stat " + std::to_wstring(i)});
            files[L"Data/Stats.dat"] = t.Write();
        }
        {
            TableWriter t(Data::Mods_Row::kLayout);
            // The stat references wrap at the 1,300 stats: row 1299 refers to stats 1299 and 6,
            // row 1300 to stats 0 and 7. Names repeat every 400 rows, while ids and numbers stay
            // unique.
            for (int i = 0; i < 5000; ++i)
                t.AddRow().Set(L"Id", FieldValue{L"Mod" + std::to_wstring(i)}).Set(L"Number", static_cast<unsigned>(i))
                    .Set(L"Name", FieldValue{L"of the Name " + std::to_wstring(i % 400)}).Set(L"Stat1", Ref{static_cast<std::uint32_t>(i % 1300)})
                    .Set(L"Stat2", Ref{static_cast<std::uint32_t>((i + 7) % 1300)}).Set(L"Tags96", List{Ref{0}, Ref{1}});
            files[L"Data/Mods.dat"] = t.Write();
        }
        {
            TableWriter t(Data::BaseItemTypes_Row::kLayout);
            for (int i = 0; i < 2000; ++i)
                t.AddRow().Set(L"Id", FieldValue{L"Metadata/Items/Generated/Item" + std::to_wstring(i)})
                    .Set(L"Name", FieldValue{L"Item " + std::to_wstring(i)}).Set(L"InheritsFrom", L"Metadata/Items/Item")
                    .Set(L"NumericKey", static_cast<unsigned>(i + 100)).Set(L"Tags", List{Ref{0}}).Set(L"VisualIdentity", Ref{0});
            files[L"Data/BaseItemTypes.dat"] = t.Write();
        }
        {
            TableWriter t(Data::GrantedEffectsPerLevel_Row::kLayout);
            // Two effects take turns, so each gets 1,500 levels counted from 0: rows 0 and 1 are
            // level 0 of effects 0 and 1, and row 2999 is level 1499 of effect 1.
            for (int i = 0; i < 3000; ++i)
                t.AddRow().Set(L"GrantedEffect", Ref{static_cast<std::uint32_t>(i % 2)}).Set(L"Level", i / 2)
                    .Set(L"Stats", List{Ref{static_cast<std::uint32_t>(i % 1300)}, Ref{3}}).Set(L"StatValue0", i)
                    .Set(L"QualityStats", List{Ref{5}}).Set(L"QualityValues", List{std::int64_t{50}});
            files[L"Data/GrantedEffectsPerLevel.dat"] = t.Write();
        }
        return files;
    }

    // Reads the kernel's high-water mark of resident memory, in kB. The six characters of the
    // label are cut off; stol then skips the blanks and stops before the unit. Without such a line
    // the result is 0.
    long PeakKilobytes()
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stol(line.substr(6));
        return 0;
    }

    const DataFiles& Files()
    {
        // Built on the first call and then shared, so both benchmarks work on identical files.
        static const DataFiles files = LargeDataFiles();
        return files;
    }

    void BM_ReadAndSumFromPack(benchmark::State& state)
    {
        DataPack pack(Files());
        std::uint64_t bytes = 0;
        for (auto _ : state)
        {
            std::uint64_t sum = 0;
            for (const auto& [path, content] : Files())
            {
                File::InputFileStream stream(path, File::CurrentPack);
                for (std::uint8_t b : stream.Bytes())
                    sum += b;
                // Adds up over all iterations, because SetBytesProcessed takes the total of the
                // run, not of one pass.
                bytes += stream.Bytes().size();
            }
            benchmark::DoNotOptimize(sum);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    }
    BENCHMARK(BM_ReadAndSumFromPack)->Unit(benchmark::kMillisecond);

    void BM_ColdLoadAllTables(benchmark::State& state)
    {
        DataPack pack(Files());
        for (auto _ : state)
        {
            {
                // Holds every handle until the block ends, so the tables are all in use at once,
                // and releases them before the cleanup below.
                std::vector<Data::TableBaseHandle> tables;
                for (const Data::RowLayout* layout : Data::AllLayouts())
                    tables.push_back(Data::OpenTable(layout->table));
                benchmark::DoNotOptimize(tables.data());
            }
            state.PauseTiming();
            // Tables left in memory by one iteration would make the next a warm load. The cleanup
            // itself is not timed.
            CollectUnusedTables();
            state.ResumeTiming();
        }
        // The mark belongs to the whole process, so it also covers generating the files and
        // whatever ran earlier, not the tables alone.
        state.counters["peak_kB"] = static_cast<double>(PeakKilobytes());
    }
    BENCHMARK(BM_ColdLoadAllTables)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
