// Runs one of the benchmark programs compiled into this program: the first argument names it, the
// rest are its own arguments (e.g. `hud_frame --benchmark_min_time=0`).

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "benchmark_batch.h"

namespace
{
    struct HeldBenchmark
    {
        const char* program;
        benchmark::internal::Benchmark* benchmark;
    };

    // Filled by the batches' static initialisers, which may run before this file's.
    std::vector<HeldBenchmark>& Held()
    {
        static std::vector<HeldBenchmark> held;
        return held;
    }
}

benchmark::internal::Benchmark* benchmark::internal::KestruneHoldBenchmark(const char* program, Benchmark* benchmark)
{
    Held().push_back({program, benchmark});
    return benchmark;
}

int main(int argc, char** argv)
{
    const BenchmarkBatch::Program* chosen = nullptr;
    for (std::size_t i = 0; argc >= 2 && i < BenchmarkBatch::programCount; ++i)
        if (std::string_view(argv[1]) == BenchmarkBatch::programs[i].name)
            chosen = &BenchmarkBatch::programs[i];
    // The library takes the chosen program's benchmarks; the others are never run.
    for (const HeldBenchmark& held : Held())
    {
        if (chosen != nullptr && std::strcmp(held.program, chosen->name) == 0)
            benchmark::internal::RegisterBenchmarkInternal(held.benchmark);
        else
            delete held.benchmark;
    }
    Held().clear();
    if (chosen == nullptr)
    {
        std::fprintf(stderr, "usage: %s <program> [benchmark options]\nprograms:", argc > 0 ? argv[0] : "benchmarks");
        for (std::size_t i = 0; i < BenchmarkBatch::programCount; ++i)
            std::fprintf(stderr, " %s", BenchmarkBatch::programs[i].name);
        std::fprintf(stderr, "\n");
        return 1;
    }
    argv[1] = argv[0];
    return chosen->main(argc - 1, argv + 1);
}
