// Generating the sample dungeon and the sample outdoor area at two sizes, the larger with four
// times the cells (size increase 300 %: twice the width and height), against filling a map of the
// same size with one tile in the same run. The outdoor area cycles through its golden seeds. Counters per seed: attempts, map cells, and the peak of heap bytes in use
// while it generates (counted by this program's operator new).
//
// Goal: the larger dungeon costs at most 4.5 times the smaller, so generation grows no faster
// than the map; compare each with its baseline for the cost per cell over the bare tile writes.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <iterator>
#include <new>

#include "../../tests/game/game_test_support.h"
#include "../../tests/terrain/terrain_content.h"
#include "../../tests/terrain/terrain_test_support.h"
#include "utility/random.h"
#include "terrain/generation/generator.h"
#include "terrain/sample_terrain.h"
#include "tile_map/tile_map.h"

namespace
{
    std::atomic<std::size_t> inUse{0};
    std::atomic<std::size_t> peak{0};
}

// Counts heap bytes: each block carries its size in front of it.
void* operator new(std::size_t size)
{
    void* block = std::malloc(size + 16);
    if (block == nullptr)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = inUse.fetch_add(size) + size;
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now))
    {
    }
    return static_cast<char*>(block) + 16;
}
void operator delete(void* p) noexcept
{
    if (p == nullptr)
        return;
    void* block = static_cast<char*>(p) - 16;
    inUse.fetch_sub(*static_cast<std::size_t*>(block));
    std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
// The nothrow forms too: otherwise the library's (or the sanitizer's) would allocate blocks
// without the size in front that the delete above reads.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return operator new(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace
{
    class QuietMap : public Terrain::TileMap
    {
    public:
        QuietMap() : TileMap(nullptr) { SetQuiet(true); }
        Game::GameObject* SpawnDoodad(const Terrain::DoodadRecord&, bool) override { return nullptr; }
    };

    struct Environment
    {
        Environment() : content(Fixtures::SampleTerrainFiles())
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/MiscellaneousObjects/Doodad", L"");
            types.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"");
        }
        GameTest::TypeEnvironment types;
        TerrainTest::ScopedContent content;
    };

    Environment& Sample()
    {
        static Environment environment;
        return environment;
    }

    // The seeds of the outdoor area's golden cases; the dungeon takes 1, 2, 3 ...
    constexpr std::uint32_t OutdoorSeeds[] = {22u, 5u, 8u, 12345u, 0xDEADBEEFu};

    std::uint32_t SeedOf(const wchar_t* topology, std::uint32_t i)
    {
        return topology == Fixtures::SampleOutdoorGraph ? OutdoorSeeds[i % std::size(OutdoorSeeds)] : i + 1;
    }

    void GenerateArea(benchmark::State& state, const wchar_t* topology)
    {
        Sample();
        const auto increase = static_cast<std::uint32_t>(state.range(0));
        Terrain::Generation::AreaDescription area;
        area.id = L"Bench";
        area.topologies = {topology};
        std::uint32_t i = 0;
        double attempts = 0;
        double cells = 0;
        double peakBytes = 0;
        for (auto _ : state)
        {
            const std::size_t before = inUse.load();
            peak.store(before);
            QuietMap map;
            Terrain::Generation::GenerationData data;
            data.seed = SeedOf(topology, i++);
            data.worldArea = &area;
            Terrain::Generation::Generator generator(map, data, increase, false);
            generator.Generate();
            benchmark::DoNotOptimize(map.ComputeTileHash());
            attempts += generator.GetAttempts();
            cells = static_cast<double>(map.GetWidth()) * map.GetHeight();
            peakBytes += static_cast<double>(peak.load() - before);
        }
        state.counters["attempts"] = benchmark::Counter(attempts, benchmark::Counter::kAvgIterations);
        state.counters["cells"] = cells;
        state.counters["peak_bytes"] = benchmark::Counter(peakBytes, benchmark::Counter::kAvgIterations);
    }

    // The baseline: the map of the same size, resized and filled cell by cell with one tile.
    void FillWithOneTile(benchmark::State& state, const wchar_t* topology)
    {
        Sample();
        const auto increase = static_cast<std::uint32_t>(state.range(0));
        QuietMap probe;
        {
            Terrain::Generation::AreaDescription area;
            area.id = L"Bench";
            area.topologies = {topology};
            Terrain::Generation::GenerationData data;
            data.seed = SeedOf(topology, 0);
            data.worldArea = &area;
            Terrain::Generation::Generator generator(probe, data, increase, false);
            generator.Generate();
        }
        const std::uint32_t w = probe.GetWidth();
        const std::uint32_t h = probe.GetHeight();
        const Terrain::TileDataHandle tile = Terrain::GetTileData(L"Art/Tiles/Sample/grass.tdt");
        for (auto _ : state)
        {
            QuietMap map;
            map.Resize(w, h);
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x)
                    map.PlaceTile(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), tile, 0, 0);
            benchmark::DoNotOptimize(map.ComputeTileHash());
        }
        state.counters["cells"] = static_cast<double>(w) * h;
    }

    void GenerateDungeon(benchmark::State& state) { GenerateArea(state, Fixtures::SampleDungeonGraph); }
    void FillDungeonWithOneTile(benchmark::State& state) { FillWithOneTile(state, Fixtures::SampleDungeonGraph); }
    void GenerateOutdoor(benchmark::State& state) { GenerateArea(state, Fixtures::SampleOutdoorGraph); }
    void FillOutdoorWithOneTile(benchmark::State& state) { FillWithOneTile(state, Fixtures::SampleOutdoorGraph); }
}

BENCHMARK(GenerateDungeon)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(FillDungeonWithOneTile)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateOutdoor)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(FillOutdoorWithOneTile)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
