// One of the two benchmarks that check how the test build puts a folder's benchmarks into one
// program: this file and second_bench.cpp use the same file-local names.

#include <benchmark/benchmark.h>

namespace
{
    int Work(int n) { return n * 3; }

    void BM_First(benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize(Work(static_cast<int>(state.iterations())));
    }
    BENCHMARK(BM_First);
}

BENCHMARK_MAIN();
