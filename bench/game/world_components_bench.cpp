// Frames of a world of scripted objects against the registry's walk alone over the same objects
// in the same run, with the allocations per frame of both. The scene does what the figure names:
// every proximity trigger has an actor of another team within its radius and fires on every frame
// (multi_trigger); every spawner spawns an ember a second on average (0.5 s plus up to 1 s drawn, so
// that the nests do not spawn in step) at its place; every ember's lifespan
// ends with its one-second animation, so that spawning and deletion stay in balance. The bench
// stands in for the animation subsystem, which reports each ember's finished animation when its
// second is up.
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
#include <vector>

#include "allocation_counter.h"
#include "../../tests/game/world_test_support.h"
#include "game/components/animated.h"
#include "game/components/object_spawner.h"
#include "game/components/positioned.h"
#include "game/object_registry.h"

namespace
{
    constexpr std::int32_t ObjectsPerTile = 10;
    constexpr int FramesPerSecond = 60;

    struct Scene : Game::GameObjectListener
    {
        // Without triggers the plates are plain objects, so the frame shows what spawners and lifespans
        // cost; without spawning the nests stay idle, so nothing is made or ends in a frame.
        explicit Scene(std::int64_t count, bool triggers = true, bool spawning = true)
            : side(static_cast<std::uint32_t>(std::sqrt(static_cast<double>(count) / ObjectsPerTile) + 0.5)), w(side)
        {
            w.AddAnimatedType(L"Art/Spark", {{"burn", 1000}});
            w.AddType(L"Metadata/Rock", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true }");
            w.AddType(L"Metadata/Imp", L"BaseEvents { no_serialise = true }");
            // An actor that a trigger of another team sees (triggers look among the blocking objects).
            w.AddType(L"Metadata/Walker", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true }\nActor { }");
            w.AddType(L"Metadata/Nest", L"BaseEvents { no_serialise = true }");
            w.AddType(L"Metadata/Nest",
                      L"ObjectSpawner { type_to_spawn = \"Metadata/Ember\" spawn_total = 2000000000 spawn_time = 0.5 spawn_random_time = 1.0 "
                      L"on_spawned = \"triggerer.PlayAnimationByIndex(0);\" }",
                      L"otc");
            w.AddType(L"Metadata/Plate", L"BaseEvents { no_serialise = true }");
            w.AddType(L"Metadata/Plate",
                      L"ProximityTrigger { radius = 8 multi_trigger = true condition = \"enemies\" condition = \"players\" "
                      L"on_triggered = \"PlayGlobalAudio(x);\" }",
                      L"otc");
            w.AddType(L"Metadata/Ember", L"BaseEvents { no_serialise = true }\nAnimated { animated_object = \"Art/Spark.ao\" }\n"
                                         L"LimitedLifespan { delete_when_animation_done = true }");
            ember = w.env.Load(L"Metadata/Ember");
            // The client's listeners of the world's events are outside this frame; the test world's
            // trace would format a line for every trigger.
            w.trace.enabled = false;
            w.world.PlayAudioEvent.SubscribeFunctor([this](const std::wstring&, const Game::SoundPosition*, std::uint32_t, float) { ++fired; });
            w.world.registry.AddListener(this);

            // Spawned embers wake only inside the client's tile window (15 x 15 tiles around the
            // focus), so the nests lie there; everything else is spread over the whole area.
            const std::int32_t cells = static_cast<std::int32_t>(side) * 23;
            const std::int32_t centre = cells / 2;
            w.world.map.SetFocus(centre, centre);
            const std::int32_t windowFirst = std::max(0, (centre / 23 - 7) * 23);
            const std::int32_t windowCells = std::min(cells - windowFirst, 15 * 23);
            std::uint32_t seed = 12345;
            auto next = [&seed](std::int32_t n) {
                seed = seed * 1664525u + 1013904223u;
                return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(n));
            };
            const wchar_t* kinds[] = {L"Metadata/Nest", triggers ? L"Metadata/Plate" : L"Metadata/Imp", L"Metadata/Walker", L"Metadata/Rock"};
            Utility::Point plate{};
            for (std::int64_t i = 0; i < count; ++i)
            {
                Game::GameObject* object = w.world.ConstructGameObject(w.env.Load(kinds[i % 4]));
                Utility::Point cell{next(cells), next(cells)};
                if (i % 4 == 0)
                    cell = {windowFirst + next(windowCells), windowFirst + next(windowCells)};
                else if (i % 4 == 1)
                    plate = cell;
                else if (i % 4 == 2)
                {
                    // Within the radius of the plate before it, on another team.
                    cell = {std::min(plate.x + 3, cells - 1), plate.y};
                    object->team = 1;
                }
                object->GetPositioned().PlaceAtCell(1, cell);
                w.world.registry.TryWake(object->GetId());
                if (auto* spawner = object->GetComponent<Game::Components::ObjectSpawner>("ObjectSpawner"))
                    spawner->active = spawning;
            }
        }
        ~Scene() override { w.world.registry.RemoveListener(this); }

        void OnObjectAdded(Game::GameObject& object) override
        {
            if (object.GetTypeHandle() != ember)
                return;
            ++spawned;
        }
        void OnObjectRemoved(Game::GameObject& object) override
        {
            if (object.GetTypeHandle() == ember)
                ++ended;
        }

        void Frame()
        {
            // Each ember's Animated component plays "burn" for a second; its end deletes the ember.
            w.world.registry.Update(1.0f / FramesPerSecond);
            w.world.DeleteCondemnedClientObjects();
            ++frame;
        }

        std::uint32_t side;
        GameTest::WorldEnvironment w;
        Game::GameObjectTypeHandle ember;
        std::uint64_t frame = 0;
        std::uint64_t fired = 0;
        std::uint64_t spawned = 0;
        std::uint64_t ended = 0;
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
        Scene scene(state.range(0), state.range(1) != 0, state.range(2) != 0);
        // Three seconds: every nest has spawned and every first ember has burnt out.
        for (int frame = 0; frame < 3 * FramesPerSecond; ++frame)
            scene.Frame();
        const std::uint64_t before = Bench::Allocations();
        const std::uint64_t firedBefore = scene.fired, spawnedBefore = scene.spawned, endedBefore = scene.ended;
        std::uint64_t frames = 0;
        for (auto _ : state)
        {
            MeasuredFrame(scene);
            ++frames;
        }
        const auto perFrame = [frames](std::uint64_t count) { return static_cast<double>(count) / static_cast<double>(frames); };
        state.counters["allocs_per_frame"] = perFrame(Bench::Allocations() - before);
        state.counters["triggers_fired_per_frame"] = perFrame(scene.fired - firedBefore);
        state.counters["spawned_per_frame"] = perFrame(scene.spawned - spawnedBefore);
        state.counters["lifespans_ended_per_frame"] = perFrame(scene.ended - endedBefore);
        state.counters["awake"] = static_cast<double>(scene.w.world.registry.AwakeCount());
    }
    // Arguments: object count, whether a quarter of them are proximity triggers, whether the nests spawn.
    BENCHMARK(BM_ScriptedWorldFrame)->Args({10000, 1, 1})->Args({10000, 0, 1})->Args({10000, 1, 0})->Unit(benchmark::kMicrosecond);

    // The baseline: the registry's walk over the same awake objects, touching each one.
    void BM_RegistryWalkAlone(benchmark::State& state)
    {
        Scene scene(state.range(0));
        for (int frame = 0; frame < 3 * FramesPerSecond; ++frame)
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
