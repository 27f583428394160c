// The test build's replay program, which holds every fuzz target: `kestrune_fuzz_replays <target>
// <folder or file>...` runs the named target once on the empty input and once on every file of the
// folders (or files) named after it, in name order, the way libFuzzer replays a corpus; only that
// target's one-time set-up runs. A finding aborts the process through the sanitizers as it would in
// a fuzzing run; an input the target rejects by returning non-zero fails the run too. A target
// that does not exist, a named folder that does not exist, or one with no inputs fails the run: a
// target whose seeds went missing would otherwise pass on the empty input alone.
// As libFuzzer does, an input after which more blocks were taken from the heap than given back is
// followed by a leak check while the process lives: memory lost by one input and given back only
// when the process ends (by a thread-local list, a cache torn down at exit) fails the run, where
// the sanitizer's own check at exit would not see it.

#include "replay_targets.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// The sanitizers' runtime's, when there is one: without it inputs are replayed with no leak check.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t), void (*)(const volatile void*)) __attribute__((weak));
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace
{
    // Blocks taken from and given back to the heap, by every thread.
    std::atomic<std::uint64_t> taken{0};
    std::atomic<std::uint64_t> givenBack{0};

    bool CanCheckLeaks()
    {
        static const bool installed = __lsan_do_recoverable_leak_check != nullptr && __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                      __sanitizer_install_malloc_and_free_hooks([](const volatile void*, std::size_t) { taken.fetch_add(1, std::memory_order_relaxed); },
                                                                                [](const volatile void*) { givenBack.fetch_add(1, std::memory_order_relaxed); }) != 0;
        return installed;
    }

    bool Run(const FuzzReplay::Target& target, const std::vector<std::uint8_t>& input, const std::string& name)
    {
        // libFuzzer hands over a buffer of exactly the input's size: a read past it is a finding.
        std::vector<std::uint8_t> exact(input);
        const bool checksLeaks = CanCheckLeaks();
        const std::uint64_t takenBefore = taken.load();
        const std::uint64_t givenBackBefore = givenBack.load();
        const int result = target.testOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
        if (result != 0)
        {
            std::fprintf(stderr, "replay %s: %s: the target returned %d\n", target.name, name.c_str(), result);
            return false;
        }
        if (checksLeaks && taken.load() - takenBefore > givenBack.load() - givenBackBefore && __lsan_do_recoverable_leak_check() != 0)
        {
            std::fprintf(stderr, "replay %s: %s: memory was lost by the time the input ended (the leak report above)\n", target.name, name.c_str());
            return false;
        }
        return true;
    }

    const FuzzReplay::Target* FindTarget(const char* name)
    {
        for (std::size_t i = 0; i < FuzzReplay::targetCount; ++i)
            if (std::strcmp(FuzzReplay::targets[i].name, name) == 0)
                return &FuzzReplay::targets[i];
        return nullptr;
    }

    bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    }
}

int main(int argc, char** argv)
{
    const FuzzReplay::Target* target = argc >= 2 ? FindTarget(argv[1]) : nullptr;
    if (target == nullptr)
    {
        std::fprintf(stderr, "replay: %s; the targets are:\n", argc >= 2 ? "no such target" : "name a target and its seeds");
        for (std::size_t i = 0; i < FuzzReplay::targetCount; ++i)
            std::fprintf(stderr, "  %s\n", FuzzReplay::targets[i].name);
        return 1;
    }
    // The target sees the command line it would have as a program of its own.
    argv[1] = argv[0];
    --argc;
    ++argv;
    if (target->initialize != nullptr)
        target->initialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path named(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(named, error))
        {
            std::size_t found = 0;
            for (const auto& entry : std::filesystem::directory_iterator(named, error))
                if (entry.is_regular_file(error))
                {
                    inputs.push_back(entry.path());
                    ++found;
                }
            if (error || found == 0)
            {
                std::fprintf(stderr, "replay %s: %s holds no inputs\n", target->name, argv[i]);
                return 1;
            }
        }
        else if (std::filesystem::is_regular_file(named, error))
            inputs.push_back(named);
        else
        {
            std::fprintf(stderr, "replay %s: %s is neither a folder nor a file\n", target->name, argv[i]);
            return 1;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (!Run(*target, {}, "the empty input"))
        return 1;
    for (const std::filesystem::path& path : inputs)
    {
        std::vector<std::uint8_t> bytes;
        if (!ReadFile(path, bytes))
        {
            std::fprintf(stderr, "replay %s: %s could not be read\n", target->name, path.c_str());
            return 1;
        }
        if (!Run(*target, bytes, path.string()))
            return 1;
    }
    std::printf("replay %s: %zu inputs and the empty input ran clean\n", target->name, inputs.size());
    return 0;
}
