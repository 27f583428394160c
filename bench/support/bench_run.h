#pragma once

// The test run starts every benchmark once with KESTRUNE_BENCH_SMOKE set, so that a broken benchmark
// fails CI without paying for a measurement. Benchmarks that fix their own iteration count or
// minimum time take it through these helpers; the others run one iteration under
// --benchmark_min_time=0.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

namespace Bench
{
    inline bool IsSmokeRun()
    {
        const char* value = std::getenv("KESTRUNE_BENCH_SMOKE");
        return value != nullptr && value[0] != '\0' && !(value[0] == '0' && value[1] == '\0');
    }

    // A fixed iteration count, one in a smoke run.
    inline benchmark::IterationCount Iterations(benchmark::IterationCount count)
    {
        return IsSmokeRun() ? 1 : count;
    }

    // A minimum measuring time; in a smoke run the shortest the library accepts, which stops after
    // the first iteration.
    inline double MinTime(double seconds)
    {
        return IsSmokeRun() ? 1e-9 : seconds;
    }
}
