// Drawn game objects per frame through the Render client component.
//
// Objects: 1,000 awake game objects, each a character whose animated object has an animation
// controller, a posed skeleton of 8 bones (ClientAnimationController) playing a looping walk, an
// AnimatedRender, and two attachments at bones 3 and 7 (each an animated object with its own
// AnimatedRender). Every frame (1/30 s) the world's registry updates them as the game does: the
// Animated component calls Render, which turns the object towards its facing, follows the ground
// height with smoothing and builds the world transform S x R x T; then the animated object updates
// its controller and pose, and its AnimatedRender places both attachments (bone x world). A tenth
// of the objects get a new facing every 30 frames (staggered) and their ground moves.
//
// Baseline: the same turning, height, transform and attachment products over plain arrays, with
// the bone transforms read from a prepared array instead of a posed skeleton.
//
// Goal: at most 2 times the baseline and no allocation per frame.

#include "allocation_counter.h"
#include "bench_run.h"
#include "client_objects_world.h"
#include "mesh_file_writers.h"
#include "test_folder.h"

#include "animation/animated_object.h"
#include "animation/animated_object_register.h"
#include "animation/client/mesh_components.h"
#include "animation/components/attached_animated_object.h"
#include "game/components/animated.h"
#include "renderer/matrix_maths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

namespace
{
    constexpr int kObjects = 1000;
    constexpr int kBones = 8;
    constexpr float kFrame = 1.0f / 30.0f;
    constexpr int kPeriod = 30;
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

    float TargetFor(int object, long frame) { return std::fmod(0.37f * float(object) + 1.3f * float(frame / kPeriod), kTwoPi); }
    float GroundFor(int object, long frame) { return -10.0f * float((object + frame / kPeriod) % 5); }

    // A chain of 8 bones, each 10 units along z from its parent, bent by a looping walk.
    std::vector<std::uint8_t> SkeletonFile()
    {
        MeshFiles::Skeleton s;
        for (int b = 0; b < kBones; ++b)
            s.bones.push_back({"bone" + std::to_string(b), 255, b + 1 < kBones ? std::uint8_t(b + 1) : std::uint8_t(255), Renderer::Translation(0, 0, 10)});
        MeshFiles::Animation walk{"walk", 10, 'l', {}};
        for (int b = 0; b < kBones; ++b)
        {
            MeshFiles::Track track;
            track.target = std::uint32_t(b);
            track.translation = {{0, {0.0f, 0.0f, 10.0f}}, {5, {1.0f, 0.0f, 10.0f}}, {10, {0.0f, 0.0f, 10.0f}}};
            walk.tracks.push_back(track);
        }
        s.animations = {walk};
        return s.Write();
    }

    struct Scene
    {
        Scene()
        {
            Animation::Components::InstallClientMeshComponents(
                static_cast<Animation::ClientComponentRegistry&>(*Animation::GetAnimatedObjectRegister()->clientKind.registry));
            const auto bytes = SkeletonFile();
            const auto skeleton = folder.Path() / "walker.sk";
            std::ofstream(skeleton, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
            w.env.AddFile(L"Art/Walker.amd", L"version 1 1\r\n\"walk\" loop 1000 0\r\n");
            w.env.AddFile(L"Art/Walker.ao", head + L"AnimationController { metadata = \"Art/Walker.amd\" default_animation = \"walk\" }\r\nAttachedAnimatedObject { }\r\n");
            w.env.AddFile(L"Art/Walker.aoc", head + L"AnimatedRender { }\r\nClientAnimationController { skeleton = \"" + skeleton.wstring() + L"\" }\r\n");
            w.env.AddFile(L"Art/Blade.ao", head);
            w.env.AddFile(L"Art/Blade.aoc", head + L"AnimatedRender { }\r\n");
            const auto blade = Animation::GetAnimatedObjectType(L"Art/Blade.ao");
            for (int i = 0; i < kObjects; ++i)
            {
                Game::GameObject& object = w.MakeClient(L"Metadata/Walker" + std::to_wstring(i % 4),
                                                        L"Positioned { }\nAnimated { animated_object = \"Art/Walker.ao\" }", L"Render { }");
                object.GetPositioned().PlaceAtCell(0, {4 + (i % 40) * 4, 4 + (i / 40) * 4});
                object.GetPositioned().SetRotation(TargetFor(i, 0));
                object.GetPositioned().SetExplicitHeight(GroundFor(i, 0), 0);
                auto& attached = *object.GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject()->GetComponent<Animation::Components::AttachedAnimatedObject>();
                for (const int bone : {3, 7})
                    attached.Attach(std::make_shared<Animation::AnimatedObject>(blade), bone, nullptr, false, false);
                w.world.registry.Wake(object.GetId());
                objects.push_back(&object);
            }
        }

        // Every thirtieth frame a tenth of the objects turn and their ground moves.
        void Steer(long frame)
        {
            for (int i = int(frame % 10); i < kObjects; i += 10)
                if ((i + frame) % kPeriod == 0)
                {
                    objects[std::size_t(i)]->GetPositioned().SetRotation(TargetFor(i, frame));
                    objects[std::size_t(i)]->GetPositioned().SetExplicitHeight(GroundFor(i, frame), 0);
                }
        }

        TestFolder folder;
        ClientObjectsTest::World w;
        std::vector<Game::GameObject*> objects;
    };

    void RenderedObjects(benchmark::State& state)
    {
        Scene scene;
        // The first frame after the objects woke builds the registry's walk order once.
        scene.w.world.registry.Update(kFrame);
        long frame = 1;
        const std::uint64_t before = Bench::Allocations();
        for (auto _ : state)
        {
            scene.Steer(frame);
            scene.w.world.registry.Update(kFrame);
            benchmark::DoNotOptimize(scene.objects.back());
            ++frame;
        }
        state.counters["allocations/frame"] = double(Bench::Allocations() - before) / double(state.iterations());
    }
    BENCHMARK(RenderedObjects)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));

    struct FlatObject
    {
        float x, y, target, facing, lastTarget, turnSpeed, ground, height;
        Renderer::Matrix4 world;
        Renderer::Matrix4 bones[2];
        Renderer::Matrix4 attachments[2];
    };

    inline void Multiply(const Renderer::Matrix4& a, const Renderer::Matrix4& b, Renderer::Matrix4& out)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out[std::size_t(r * 4 + c)] = a[std::size_t(r * 4)] * b[std::size_t(c)] + a[std::size_t(r * 4 + 1)] * b[std::size_t(4 + c)] +
                                              a[std::size_t(r * 4 + 2)] * b[std::size_t(8 + c)] + a[std::size_t(r * 4 + 3)] * b[std::size_t(12 + c)];
    }

    void FlatLoop(benchmark::State& state)
    {
        std::vector<FlatObject> objects(kObjects);
        for (int i = 0; i < kObjects; ++i)
        {
            FlatObject& o = objects[std::size_t(i)];
            o = {float(4 + (i % 40) * 4) * 10.87f, float(4 + (i / 40) * 4) * 10.87f, TargetFor(i, 0), TargetFor(i, 0), TargetFor(i, 0), 0.0f,
                 GroundFor(i, 0), GroundFor(i, 0), {}, {Renderer::Translation(0, 0, 40), Renderer::Translation(0, 0, 80)}, {}};
        }
        long frame = 0;
        const std::uint64_t before = Bench::Allocations();
        for (auto _ : state)
        {
            for (int i = int(frame % 10); i < kObjects; i += 10)
                if ((i + frame) % kPeriod == 0)
                {
                    objects[std::size_t(i)].target = TargetFor(i, frame);
                    objects[std::size_t(i)].ground = GroundFor(i, frame);
                }
            for (FlatObject& o : objects)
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
                const float c = std::cos(o.facing), s = std::sin(o.facing);
                const Renderer::Matrix4 scaling = Renderer::Scaling(1.0f, 1.0f, 1.0f);
                const Renderer::Matrix4 rotation{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                Renderer::Matrix4 sr;
                Multiply(scaling, rotation, sr);
                Multiply(sr, Renderer::Translation(o.x, o.y, o.height), o.world);
                for (int a = 0; a < 2; ++a)
                    Multiply(o.bones[a], o.world, o.attachments[a]);
            }
            benchmark::DoNotOptimize(objects.back().attachments[1][12]);
            ++frame;
        }
        state.counters["allocations/frame"] = double(Bench::Allocations() - before) / double(state.iterations());
    }
    BENCHMARK(FlatLoop)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));
}

BENCHMARK_MAIN();
