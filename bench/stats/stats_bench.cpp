// One modifier change on a player-sized stat set, where every one of the 220 calculated stats has
// been computed, against evaluating all 220 formulas once over the same set (the least that any
// recompute from scratch must do). The ratio of the two is what the dependants lists buy.
//
// Report: items_per_second of BM_OneChange (one change is one item) divided by that of
// BM_AllFormulas (one full evaluation is one item). The cost of a change is very uneven (the level
// reaches nearly every formula, most inputs a few), so the typical change is the input of median
// reach, next to the mean over every input and the worst input.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "../../tests/stats/stats_test_support.h"
#include "stats/calculated_stats.h"
#include "stats/stat_set.h"

namespace
{
    struct PlayerSet
    {
        PlayerSet() : pack(StatsTest::StatsDataFiles())
        {
            const Stats::CalculatedStatTable& table = Stats::GetCalculatedStatTable();
            std::set<int> inputs;
            for (const Stats::CalculatedStatDefinition& definition : Stats::GetCalculatedStatDefinitions())
                inputs.insert(definition.inputs.begin(), definition.inputs.end());
            std::mt19937 random(5);
            set = std::make_unique<Stats::StatSet>();
            // Values of a character: a level, weapon classes, flat values and percentages.
            set->AddModifier(1, {}, 60);
            set->AddModifier(3, {}, 0);
            set->AddModifier(4, {}, 3);
            for (const int input : inputs)
                if (!table.IsCalculated(input) && input > 7)
                    set->AddModifier(input, {}, static_cast<int>(random() % 200));
            // Make sure that every formula has run at least once (some inputs were set to 0).
            for (const Stats::CalculatedStatDefinition& definition : Stats::GetCalculatedStatDefinitions())
                for (const int input : definition.inputs)
                    if (!table.IsCalculated(input))
                    {
                        set->AddModifier(input, {9, 9}, 1);
                        break;
                    }
        }
        Data::Testing::DataPack pack;
        std::unique_ptr<Stats::StatSet> set;
    };

    PlayerSet& Player()
    {
        static PlayerSet player;
        return player;
    }

    // One change of an input: added, then removed again (two changes per iteration).
    void BM_OneChange(benchmark::State& state)
    {
        Stats::StatSet& set = *Player().set;
        const int stat = static_cast<int>(state.range(0));
        const Stats::SourceKey key{1, 2};
        for (auto _ : state)
        {
            set.AddModifier(stat, key, 7);
            set.RemoveModifiers(key, stat);
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
    }
    // 25: a percentage most damage formulas read; 1: the level; 1114: an input of a short chain.
    BENCHMARK(BM_OneChange)->Arg(25)->Arg(1)->Arg(1114);

    // Every plain input in turn: the average cost of one change over all of them.
    void BM_OneChangeOfEachInput(benchmark::State& state)
    {
        Stats::StatSet& set = *Player().set;
        const Stats::CalculatedStatTable& table = Stats::GetCalculatedStatTable();
        std::vector<int> inputs;
        for (int stat = 1; stat < Stats::kStatIndexCount; ++stat)
            if (!table.GetDependants(stat).empty() && !table.IsCalculated(stat))
                inputs.push_back(stat);
        const Stats::SourceKey key{1, 3};
        std::size_t next = 0;
        for (auto _ : state)
        {
            const int stat = inputs[next];
            next = next + 1 == inputs.size() ? 0 : next + 1;
            set.AddModifier(stat, key, 7);
            set.RemoveModifiers(key, stat);
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
        state.counters["inputs"] = static_cast<double>(inputs.size());
    }
    BENCHMARK(BM_OneChangeOfEachInput);

    // The calculated stats a change of `stat` can reach, each counted once.
    std::size_t Reach(const Stats::CalculatedStatTable& table, int stat)
    {
        std::set<int> reached;
        std::vector<int> pending{stat};
        while (!pending.empty())
        {
            const int next = pending.back();
            pending.pop_back();
            for (const int dependant : table.GetDependants(next))
                if (reached.insert(dependant).second)
                    pending.push_back(dependant);
        }
        return reached.size();
    }

    // The plain input whose reach is the median of all plain inputs.
    void BM_OneChangeOfMedianInput(benchmark::State& state)
    {
        Stats::StatSet& set = *Player().set;
        const Stats::CalculatedStatTable& table = Stats::GetCalculatedStatTable();
        std::vector<std::pair<std::size_t, int>> inputs;
        for (int stat = 1; stat < Stats::kStatIndexCount; ++stat)
            if (!table.GetDependants(stat).empty() && !table.IsCalculated(stat))
                inputs.emplace_back(Reach(table, stat), stat);
        std::sort(inputs.begin(), inputs.end());
        const auto [reach, stat] = inputs[inputs.size() / 2];
        const Stats::SourceKey key{1, 4};
        for (auto _ : state)
        {
            set.AddModifier(stat, key, 7);
            set.RemoveModifiers(key, stat);
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
        state.counters["stat"] = stat;
        state.counters["reach"] = static_cast<double>(reach);
        state.counters["reach_max"] = static_cast<double>(inputs.back().first);
    }
    BENCHMARK(BM_OneChangeOfMedianInput);

    void BM_AllFormulas(benchmark::State& state)
    {
        const Stats::StatSet& set = *Player().set;
        const auto definitions = Stats::GetCalculatedStatDefinitions();
        for (auto _ : state)
        {
            // Unsigned: the sum only keeps the work from being optimised away, and may wrap.
            std::uint32_t sum = 0;
            for (const Stats::CalculatedStatDefinition& definition : definitions)
                sum += static_cast<std::uint32_t>(definition.compute(set));
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }
    BENCHMARK(BM_AllFormulas);
}

BENCHMARK_MAIN();
