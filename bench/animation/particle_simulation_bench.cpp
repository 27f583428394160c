// Particle simulation per frame.
//
// Effects: 100 sets of one infinite AlphaBlend point emitter, each holding about 1,000 live
// particles (500 a second living 2 seconds; a pool of 1,002), stepped by 1/30 s through
// ParticleEffectSet::Update as the ParticleEffects component steps them: control points, owner
// transform, then every emitter's advance of its live particles (curves of up and along speed,
// scale, rotation speed, stretch, opacity and colour, integration) and its emissions.
//
// Baseline: the same 100,000 particles in one plain array, advanced by the same curve evaluation,
// integration and colour work in one loop; a particle past its life starts over at age 0.
// Goal: at most 1.5 times the baseline and no allocation per frame.
//
// Beside it: the back-to-front sort and the vertex fill of the 100 AlphaBlend emitters into the
// shared buffer on the null device, as the renderer applies their draw calls in one frame, with the
// camera moving between frames; against the same keys sorted flat with std::sort and the same
// fill. Goal: at most 1.5 times the flat sort and no allocation per frame.

#include "animation/particles/particle_effect.h"
#include "animation/particles/particle_geometry.h"
#include "platform/device/null_device.h"
#include "renderer/device_resource_manager.h"
#include "resource/manager.h"

#include "allocation_counter.h"
#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

namespace
{
    constexpr int kSets = 100;
    constexpr float kFrame = 1.0f / 30.0f;

    const wchar_t* const kTemplate =
        L"1 { PointEmitter \"\" scatter_cone_size 0.5 particle_duration 2 is_infinite 1 particles_per_second 500 500 500 500 500 500 500 "
        L"opacity 0 0.5 1 1 1 0.5 0 velocity_along 50 40 30 20 10 5 0 velocity_along_variance 5 velocity_up 0 5 10 15 20 25 30 "
        L"velocity_up_variance 3 scale 1 2 3 4 3 2 1 scale_variance 0.5 rotation_speed 1 1 2 2 3 3 4 rotation_speed_variance 0.5 "
        L"emitter_duration 1 colour ffff0000 ff00ff00 ff0000ff ff808080 ff102030 ff405060 ffffffff }";

    struct Scene
    {
        Scene()
        {
            auto& devices = Resource::GetDeviceResourceManager();
            devices.OnDeviceCreated(device);
            devices.OnDeviceReset(device);
            std::wistringstream in(kTemplate);
            auto& manager = Resource::Manager::GetGlobal();
            auto made = std::make_unique<Animation::ParticleEffect>(L"Bench/particles.pet", manager, in);
            manager.Register(*made);
            effect = Animation::ParticleEffectHandle(made.release());
            for (int i = 0; i < kSets; ++i)
                sets.push_back(Animation::ParticleEffectSet::Create(effect, points, nullptr));
            // Warm up past the first life so every emitter holds its steady count.
            for (int frame = 0; frame < 90; ++frame)
                Step();
        }
        ~Scene()
        {
            sets.clear();
            effect.Reset();
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            auto& devices = Resource::GetDeviceResourceManager();
            devices.OnDeviceLost();
            devices.OnDeviceDestroyed();
        }
        void Step()
        {
            for (auto& set : sets)
                set->Update(points, transform, kFrame);
        }
        std::uint64_t Live() const
        {
            std::uint64_t live = 0;
            for (const auto& set : sets)
                live += set->Emitters()[0]->LiveCount();
            return live;
        }

        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        Animation::ParticleEffectHandle effect;
        std::vector<std::unique_ptr<Animation::ParticleEffectSet>> sets;
        std::vector<Renderer::Vector3> points{{0, 0, 0}, {0, 0, 1}};
        Renderer::Matrix4 transform = Renderer::Translation(10, 20, 0);
    };

    void BM_EffectSets(benchmark::State& state)
    {
        Scene scene;
        const std::uint64_t allocationsBefore = Bench::ThreadAllocations();
        std::int64_t frames = 0;
        for (auto _ : state)
        {
            scene.Step();
            ++frames;
        }
        // Read before the first counter is written: adding a counter allocates its entry.
        const std::uint64_t allocations = Bench::ThreadAllocations() - allocationsBefore;
        state.counters["live"] = double(scene.Live());
        state.counters["allocations_per_frame"] = double(allocations) / double(frames);
    }
    BENCHMARK(BM_EffectSets)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));

    struct PlainParticle
    {
        float position[3];
        float direction[3];
        float random;
        float age;
        float rotation;
        float size;
        float stretch;
        std::uint32_t colour;
    };

    void BM_PlainLoop(benchmark::State& state)
    {
        // The same template's curves and the same particles' count.
        std::wistringstream in(kTemplate);
        std::wstring count;
        in >> count >> count;
        Animation::ParticleTemplate t;
        Animation::ParticleTemplate::Read(in, t);
        std::vector<PlainParticle> particles(std::size_t(kSets) * 1000);
        for (std::size_t i = 0; i < particles.size(); ++i)
            particles[i] = {{0, 0, 0}, {0, 0, 1}, float(i % 7) / 3.0f - 1.0f, float(i % 1000) * 0.002f, 0, 0, 0, 0};
        const float life = t.particleDuration;
        for (auto _ : state)
        {
            for (std::size_t i = 0; i < particles.size(); ++i)
            {
                PlainParticle& p = particles[i];
                p.age += kFrame;
                if (p.age >= life)
                    p.age = 0.0f;
                const float r = p.random;
                const float up = Animation::EvaluateCurve(t.velocityUp, p.age, life) + t.velocityUpVariance * r;
                const float along = Animation::EvaluateCurve(t.velocityAlong, p.age, life) + t.velocityAlongVariance * r;
                const float v[3] = {p.direction[0] * along, p.direction[1] * along, p.direction[2] * along - up};
                for (int k = 0; k < 3; ++k)
                    p.position[k] += v[k] * kFrame;
                const float scale = Animation::EvaluateCurve(t.scale, p.age, life) + t.scaleVariance * r;
                p.size = scale > 0.0f ? scale : 0.0f;
                p.rotation += (Animation::EvaluateCurve(t.rotationSpeed, p.age, life) + t.rotationSpeedVariance * r) * ((i & 1) ? -kFrame : kFrame);
                p.stretch = Animation::EvaluateCurve(t.stretch, p.age, life) + t.stretchVariance * r;
                p.colour = (Animation::WrapToByte(Animation::EvaluateCurve(t.opacity, p.age, life) * 255.0f) << 24) |
                           (Animation::EvaluateColourCurve(t.colour, p.age, life) & 0xFFFFFFu);
            }
            benchmark::DoNotOptimize(particles.data());
            benchmark::ClobberMemory();
        }
        state.counters["particles"] = double(particles.size());
    }
    BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));

    // The camera circles the emitters, 7 degrees a frame, 500 units out: every frame's order
    // differs from the last, as it does while the player walks.
    Renderer::Vector3 CircleCamera(std::int64_t frame)
    {
        const float angle = float(frame % 360) * 0.12217305f;
        return {500.0f * std::cos(angle), 500.0f * std::sin(angle), 300.0f};
    }

    void BM_SortAndFill(benchmark::State& state)
    {
        Scene scene;
        auto geometry = Animation::ParticleGeometry::Acquire(Animation::ParticleGeometry::kPlainName);
        std::vector<std::vector<std::uint16_t>> orders;
        for (const auto& set : scene.sets)
            orders.push_back(set->Emitters()[0]->DrawOrder());
        // No frame first: the emitters took the sort's room when they were made.
        const std::uint64_t allocationsBefore = Bench::ThreadAllocations();
        std::int64_t frames = 0;
        for (auto _ : state)
        {
            const Renderer::Vector3 camera = CircleCamera(frames);
            for (std::size_t i = 0; i < scene.sets.size(); ++i)
            {
                const auto& emitter = *scene.sets[i]->Emitters()[0];
                benchmark::DoNotOptimize(geometry->FillVertices(emitter.Particles(), orders[i], camera, true, Renderer::Identity()));
            }
            ++frames;
        }
        state.counters["allocations_per_frame"] = double(Bench::ThreadAllocations() - allocationsBefore) / double(frames);
    }
    BENCHMARK(BM_SortAndFill)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));

    // Baseline of the above: the same keys (squared distances of the live particles from the same
    // cameras) sorted flat with std::sort, then the same fill without its own sort.
    void BM_FlatSortAndFill(benchmark::State& state)
    {
        Scene scene;
        auto geometry = Animation::ParticleGeometry::Acquire(Animation::ParticleGeometry::kPlainName);
        std::vector<std::vector<std::uint16_t>> orders(scene.sets.size());
        std::vector<std::pair<float, std::uint16_t>> keys;
        std::int64_t frames = 0;
        for (auto _ : state)
        {
            const Renderer::Vector3 camera = CircleCamera(frames);
            for (std::size_t i = 0; i < scene.sets.size(); ++i)
            {
                const auto& emitter = *scene.sets[i]->Emitters()[0];
                const auto& particles = emitter.Particles();
                keys.clear();
                for (std::size_t p = 0; p < particles.size(); ++p)
                    if (!particles[p].free)
                    {
                        const auto& at = particles[p].position;
                        const float dx = at[0] - camera[0], dy = at[1] - camera[1], dz = at[2] - camera[2];
                        keys.emplace_back(dx * dx + dy * dy + dz * dz, std::uint16_t(p));
                    }
                std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
                orders[i].clear();
                for (const auto& key : keys)
                    orders[i].push_back(key.second);
                benchmark::DoNotOptimize(geometry->FillVertices(particles, orders[i], camera, false, Renderer::Identity()));
            }
            ++frames;
        }
    }
    BENCHMARK(BM_FlatSortAndFill)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));
}

BENCHMARK_MAIN();
