// The other benchmark of the check (first_bench.cpp): the same file-local names.

#include <benchmark/benchmark.h>

namespace
{
    int Work(int n) { return n + 5; }

    void BM_Second(benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize(Work(static_cast<int>(state.iterations())));
    }
    BENCHMARK(BM_Second)->Arg(4);
}

BENCHMARK_MAIN();
