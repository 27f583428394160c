#pragma once

// The test build compiles the benchmark programs of a folder into one program (cmake/Kestrune.cmake,
// kestrune_add_benchmark): each program's file is included in a generated batch inside a namespace
// of its own, its main() stays that namespace's main, and the benchmarks it registers are held back
// under its name, so that the program run by name registers only its own. The batch defines
// RegisterBenchmarkInternal(b) as KestruneHoldBenchmark("<name>", b) around each file, after the
// library's header has declared the real one.

#include <cstddef>

#include <benchmark/benchmark.h>

namespace benchmark::internal
{
    // Keeps a benchmark that the program `program` registers at start-up until main() knows which
    // program runs.
    Benchmark* KestruneHoldBenchmark(const char* program, Benchmark* benchmark);
}

namespace BenchmarkBatch
{
    struct Program
    {
        const char* name;
        int (*main)(int argc, char** argv);
    };

    // Generated with the batches, one row per program.
    extern const Program programs[];
    extern const std::size_t programCount;
}
