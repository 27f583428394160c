// The Render component per frame.
//
// Objects: 1,000 awake drawn objects, each a skinned character (a skeleton of five bones, two
// skins) holding two attached objects, a prop at "R_Weapon" and one at "L_Weapon". Every frame
// (1/30 s) each is updated as its Animated component updates it: Render's Update (turning towards
// its facing, following the ground with dampening, the world transform S x R x T handed to the
// AnimatedRender, the selection box) and the AnimatedRender's Update (each attachment placed at
// bone x world and updated). A tenth of the objects are mid-turn at any time.
//
// Baseline: the same turning, dampened height, transform and attachment products over plain
// arrays laid out for the loop. Goal: at most 2 times the baseline and no allocation per frame.

#include "allocation_counter.h"
#include "animation/client/animated_render.h"
#include "animation/client/client_animation_controller.h"
#include "bench_run.h"
#include "dressed_world.h"
#include "renderer/matrix_maths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
    constexpr int kObjects = 1000;
    constexpr float kFrame = 1.0f / 30.0f;
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

    struct Crowd
    {
        Crowd()
        {
            const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
            d.world->env.AddFile(L"Art/Prop.ao", head);
            d.world->env.AddFile(L"Art/Prop.aoc", head + L"AnimatedRender { }\r\n");
            Game::GameObject& first = d.MakeDressed();
            const auto type = d.world->env.Load(L"Metadata/Dressed0");
            for (int i = 0; i < kObjects; ++i)
            {
                Game::GameObject* object = i == 0 ? &first : d.world->world.ConstructGameObject(type);
                object->GetPositioned().PlaceAtCell(0, {10 + i % 50, 10 + (i / 50) * 5});
                object->GetPositioned().SetRotation(0.1f * static_cast<float>(i % 60));
                Game::Components::Render& render = ClientObjectsTest::DressedWorld::RenderOf(*object);
                render.OnPositionChanged();
                render.AttachObjectAtBone(L"Art/Prop.ao", "R_Weapon");
                render.AttachObjectAtBone(L"Art/Prop.ao", "L_Weapon");
                objects.push_back(object);
                renders.push_back(&render);
                animatedRenders.push_back(render.GetAnimatedRender());
            }
        }

        ClientObjectsTest::DressedWorld d;
        std::vector<Game::GameObject*> objects;
        std::vector<Game::Components::Render*> renders;
        std::vector<Animation::Components::AnimatedRender*> animatedRenders;
    };

    void RenderFrame(benchmark::State& state)
    {
        Crowd crowd;
        long frame = 0;
        std::uint64_t allocations = 0;
        for (auto _ : state)
        {
            // A tenth of the objects get a new facing each frame, so that a tenth are turning.
            state.PauseTiming();
            for (int i = static_cast<int>(frame % 10); i < kObjects; i += 10)
                crowd.objects[static_cast<std::size_t>(i)]->GetPositioned().SetRotation(std::fmod(0.37f * static_cast<float>(frame + i), kTwoPi));
            const std::uint64_t before = Bench::ThreadAllocations();
            state.ResumeTiming();
            for (std::size_t i = 0; i < crowd.renders.size(); ++i)
            {
                crowd.renders[i]->Update(kFrame);
                crowd.animatedRenders[i]->Update(kFrame);
            }
            allocations += Bench::ThreadAllocations() - before;
            ++frame;
        }
        state.counters["allocations_per_frame"] = benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(std::max(frame, 1L)));
    }

    // The same work over plain arrays.
    void FlatFrame(benchmark::State& state)
    {
        struct Object
        {
            float x, y, ground, target, lastTarget, facing, turnSpeed, height, scale, halfHeight;
            Renderer::Matrix4 world;
            Renderer::Matrix4 attached[2];
            std::array<float, 3> centre;
        };
        std::vector<Object> objects(kObjects);
        std::vector<Renderer::Matrix4> bones = {Renderer::Translation(10, 0, 0), Renderer::Translation(-10, 0, 0)};
        for (int i = 0; i < kObjects; ++i)
        {
            Object& o = objects[static_cast<std::size_t>(i)];
            o = {};
            o.x = static_cast<float>(10 + i % 50) * 10.87f;
            o.y = static_cast<float>(10 + (i / 50) * 5) * 10.87f;
            o.facing = o.target = o.lastTarget = 0.1f * static_cast<float>(i % 60);
            o.scale = 1.0f;
            o.halfHeight = 3.0f;
        }
        long frame = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            for (int i = static_cast<int>(frame % 10); i < kObjects; i += 10)
                objects[static_cast<std::size_t>(i)].target = std::fmod(0.37f * static_cast<float>(frame + i), kTwoPi);
            state.ResumeTiming();
            for (Object& o : objects)
            {
                float diff = o.target - o.facing + kTwoPi;
                while (diff > std::numbers::pi_v<float>)
                    diff -= kTwoPi;
                if (o.target != o.lastTarget)
                {
                    o.lastTarget = o.target;
                    o.turnSpeed = std::fabs(5.0f * diff);
                }
                const float step = std::min(o.turnSpeed * kFrame, std::fabs(diff));
                o.facing += diff >= 0.0f ? step : -step;
                if (o.facing >= kTwoPi)
                    o.facing -= kTwoPi;
                else if (o.facing < 0.0f)
                    o.facing += kTwoPi;
                o.height = o.height + (o.ground - o.height) * std::min(18.0f * kFrame, 1.0f);
                o.centre = {o.x, o.y, o.height - o.halfHeight};
                const float c = std::cos(o.facing), s = std::sin(o.facing);
                const Renderer::Matrix4 rotation{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                o.world = Renderer::Multiply(Renderer::Multiply(Renderer::Scaling(o.scale, o.scale, o.scale), rotation),
                                             Renderer::Translation(o.x, o.y, o.height));
                for (int a = 0; a < 2; ++a)
                    o.attached[a] = Renderer::Multiply(bones[static_cast<std::size_t>(a)], o.world);
            }
            benchmark::DoNotOptimize(objects.data());
            ++frame;
        }
    }
}

BENCHMARK(RenderFrame)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(300));
BENCHMARK(FlatFrame)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(300));
BENCHMARK_MAIN();
