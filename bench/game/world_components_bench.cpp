// Frames of a world of scripted objects (spawners counting down, proximity triggers testing the
// objects around them, objects with a limited lifespan) against the registry's walk alone over the
// same objects in the same run. Allocation counts per frame are reported for both.
//
// The measured steps are functions of their own, so that instruction counts of the steady state
// alone can be taken on a loaded machine:
//   valgrind --tool=callgrind --toggle-collect="*MeasuredFrame*" --toggle-collect="*MeasuredWalk*"
//       world_components_bench --benchmark_min_time=0.01
// and the inclusive count of each divided by its number of calls.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "allocation_counter.h"
#include "../../tests/game/world_test_support.h"
#include "game/components/object_spawner.h"
#include "game/components/positioned.h"
#include "game/object_registry.h"

namespace
{
    constexpr std::int32_t ObjectsPerTile = 10;

    struct Scene
    {
        // Without triggers the plates are plain objects, so the frame shows what spawners and lifespans cost.
        explicit Scene(std::int64_t count, bool triggers = true)
            : side(static_cast<std::uint32_t>(std::sqrt(static_cast<double>(count) / ObjectsPerTile) + 0.5)), w(side)
        {
            auto spark = std::make_shared<Animation::Model::AnimatedObjectDefinition>();
            spark->path = L"Art/Spark.ao";
            spark->components = {"AnimationController"};
            spark->animations = {{"burn", 1000}};
            GameTest::WorldEnvironment::Definitions()[spark->path] = spark;
            w.AddType(L"Metadata/Rock", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true }");
            w.AddType(L"Metadata/Imp", L"BaseEvents { no_serialise = true }");
            w.AddType(L"Metadata/Nest", L"BaseEvents { no_serialise = true }");
            w.AddType(L"Metadata/Nest",
                      L"ObjectSpawner { type_to_spawn = \"Metadata/Imp\" spawn_total = 5 spawn_time = 100000.0 spawn_random_time = 1.0 "
                      L"on_spawned = \"triggerer.Rotate180();\" }",
                      L"otc");
            w.AddType(L"Metadata/Plate", L"BaseEvents { no_serialise = true }");
            w.AddType(L"Metadata/Plate",
                      L"ProximityTrigger { radius = 8 condition = \"enemies\" condition = \"players\" on_triggered = \"PlayGlobalAudio(x);\" }", L"otc");
            w.AddType(L"Metadata/Ember", L"BaseEvents { no_serialise = true }\nAnimated { animated_object = \"Art/Spark.ao\" }\n"
                                         L"LimitedLifespan { delete_when_animation_done = true }");
            const std::int32_t cells = static_cast<std::int32_t>(side) * 23;
            std::uint32_t seed = 12345;
            auto next = [&seed](std::int32_t n) {
                seed = seed * 1664525u + 1013904223u;
                return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(n));
            };
            const wchar_t* kinds[] = {L"Metadata/Nest", triggers ? L"Metadata/Plate" : L"Metadata/Imp", L"Metadata/Ember", L"Metadata/Rock"};
            for (std::int64_t i = 0; i < count; ++i)
            {
                Game::GameObject* object = w.world.ConstructGameObject(w.env.Load(kinds[i % 4]));
                object->GetPositioned().PlaceAtCell(1, {next(cells), next(cells)});
                w.world.registry.TryWake(object->GetId());
                if (auto* spawner = object->GetComponent<Game::Components::ObjectSpawner>("ObjectSpawner"))
                    spawner->active = true;
            }
        }

        void Frame()
        {
            w.world.registry.Update(1.0f / 60.0f);
            w.world.DeleteCondemnedClientObjects();
        }

        std::uint32_t side;
        GameTest::WorldEnvironment w;
    };

    [[gnu::noinline]] void MeasuredFrame(Scene& scene) { scene.Frame(); }

    [[gnu::noinline]] std::uint64_t MeasuredWalk(Scene& scene)
    {
        std::uint64_t sum = 0;
        scene.w.world.registry.ForEachAwake([&sum](Game::GameObject& object) { sum += object.GetComponentCount(); });
        return sum;
    }

    void BM_ScriptedWorldFrame(benchmark::State& state)
    {
        Scene scene(state.range(0), state.range(1) != 0);
        for (int frame = 0; frame < 120; ++frame)
            scene.Frame();
        const std::uint64_t before = Bench::Allocations();
        std::uint64_t frames = 0;
        for (auto _ : state)
        {
            MeasuredFrame(scene);
            ++frames;
        }
        state.counters["allocs_per_frame"] = static_cast<double>(Bench::Allocations() - before) / static_cast<double>(frames);
        state.counters["awake"] = static_cast<double>(scene.w.world.registry.AwakeCount());
    }
    // Arguments: object count, whether a quarter of them are proximity triggers.
    BENCHMARK(BM_ScriptedWorldFrame)->Args({10000, 1})->Args({10000, 0})->Unit(benchmark::kMicrosecond);

    // The baseline: the registry's walk over the same awake objects, touching each one.
    void BM_RegistryWalkAlone(benchmark::State& state)
    {
        Scene scene(state.range(0));
        for (int frame = 0; frame < 120; ++frame)
            scene.Frame();
        const std::uint64_t before = Bench::Allocations();
        std::uint64_t frames = 0;
        std::uint64_t sum = 0;
        for (auto _ : state)
        {
            sum += MeasuredWalk(scene);
            ++frames;
        }
        benchmark::DoNotOptimize(sum);
        state.counters["allocs_per_frame"] = static_cast<double>(Bench::Allocations() - before) / static_cast<double>(frames);
        state.counters["awake"] = static_cast<double>(scene.w.world.registry.AwakeCount());
    }
    BENCHMARK(BM_RegistryWalkAlone)->Arg(10000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
