// The ParticleEffects component per frame, as the client runs it for every drawn animated object.
//
// Scene: 100 animated objects, each with a two-bone skeleton playing a looping animation and one
// continuous effect (an infinite point emitter, 20 particles a second living half a second) on its
// bone group "hand": a frame poses each object, reads the group's points and steps the set.
// Goal: no allocation per steady frame (the group's points are refilled in kept room). The time is
// reported for reference; there is no baseline ratio.

#include "animation/client/animated_render.h"
#include "animation/effects/particle_effects.h"
#include "renderer/scene.h"
#include "timeline_fixture.h"

#include "allocation_counter.h"
#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
    constexpr int kObjects = 100;
    constexpr float kFrame = 1.0f / 30.0f;

    struct Scene : TimelineTests::Fixture
    {
        Scene()
        {
            const std::wstring fire = Effect(L"fire.pet", true);
            AddType(L"Burning", L"ParticleEffects { continuous_effect = \"hand " + fire + L"\" }\r\n");
            for (int i = 0; i < kObjects; ++i)
            {
                objects.push_back(Make(L"Burning"));
                auto* render = objects.back()->GetComponent<Animation::Components::AnimatedRender>();
                auto* controller = objects.back()->GetComponent<Animation::Components::AnimationController>();
                if (render == nullptr || controller == nullptr || objects.back()->GetComponent<Animation::Components::ParticleEffects>() == nullptr)
                    throw std::runtime_error("the object type lacks its components");
                render->AddToScene(&grid, &scene, nullptr);
                controller->PlayAnimation(0, 1.0f);
            }
            // Past the first life, so that every emitter holds its steady count.
            for (int frame = 0; frame < 60; ++frame)
                Step();
        }
        void Step()
        {
            for (auto& object : objects)
                object->Update(kFrame);
        }

        Renderer::Scene scene;
        std::vector<std::unique_ptr<Animation::AnimatedObject>> objects;
    };

    void BM_ParticleEffectsComponents(benchmark::State& state)
    {
        Scene scene;
        const std::uint64_t allocationsBefore = Bench::ThreadAllocations();
        std::int64_t frames = 0;
        for (auto _ : state)
        {
            scene.Step();
            ++frames;
        }
        state.counters["allocations_per_frame"] = double(Bench::ThreadAllocations() - allocationsBefore) / double(frames);
    }
    BENCHMARK(BM_ParticleEffectsComponents)->Unit(benchmark::kMicrosecond)->MinTime(Bench::MinTime(1.0));
}

BENCHMARK_MAIN();
