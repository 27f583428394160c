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
// Baseline: one flat loop written here does the same turning, height and transform, poses the same
// skeleton with the same clip (a forward key cursor per bone, the keys lerped, the bone and skin
// products) and places both attachments from the posed bones; before timing it checks its bones
// against a skeleton pose of the same file.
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
#include "animation/mesh/animated_skeleton.h"
#include "animation/mesh/skeleton_pose.h"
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

    // The walk as the loop reads it: per bone, its key times and translations (the clip keys
    // nothing else), its parent and its inverse bind matrix.
    struct FlatClip
    {
        static constexpr int kKeys = 3;
        float ticksPerSecond = 10.0f;
        float times[kBones][kKeys];
        Renderer::Vector3 translation[kBones][kKeys];
        int parent[kBones];
        Renderer::Matrix4 inverseBind[kBones];

        explicit FlatClip(const Animation::AnimatedSkeleton& skeleton)
        {
            for (int b = 0; b < kBones; ++b)
            {
                const float t[kKeys] = {0.0f, 5.0f, 10.0f};
                const Renderer::Vector3 v[kKeys] = {{0.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 10.0f}};
                std::copy(t, t + kKeys, times[b]);
                std::copy(v, v + kKeys, translation[b]);
                inverseBind[b] = skeleton.Bones()[std::size_t(b)].inverseBind;
            }
            for (const auto& step : skeleton.PoseOrder())
                parent[step.bone] = step.parent;
        }
    };

    struct FlatPose
    {
        double position = 0.0;
        int cursor[kBones] = {};
        Renderer::Matrix4 model[kBones];
        Renderer::Matrix4 skin[kBones];
    };

    struct FlatObject
    {
        float x, y, target, facing, lastTarget, turnSpeed, ground, height;
        Renderer::Matrix4 world;
        FlatPose pose;
        Renderer::Matrix4 attachments[2];
    };

    inline void Multiply(const Renderer::Matrix4& a, const Renderer::Matrix4& b, Renderer::Matrix4& out)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out[std::size_t(r * 4 + c)] = a[std::size_t(r * 4)] * b[std::size_t(c)] + a[std::size_t(r * 4 + 1)] * b[std::size_t(4 + c)] +
                                              a[std::size_t(r * 4 + 2)] * b[std::size_t(8 + c)] + a[std::size_t(r * 4 + 3)] * b[std::size_t(12 + c)];
    }

    // Advances the pose by one frame: every bone's translation sampled from its keys, its local
    // matrix, its model matrix through its parent's and its skin matrix.
    void PoseFrame(const FlatClip& clip, FlatPose& pose)
    {
        pose.position += kFrame;
        const float period = clip.times[0][FlatClip::kKeys - 1];
        const float ticks = std::fmod(float(pose.position * clip.ticksPerSecond), period);
        for (int b = 0; b < kBones; ++b)
        {
            int& i = pose.cursor[b];
            if (ticks < clip.times[b][i])
                i = 0;  // the walk looped
            while (i + 2 < FlatClip::kKeys && !(ticks < clip.times[b][i + 1]))
                ++i;
            const float f = std::clamp((ticks - clip.times[b][i]) / (clip.times[b][i + 1] - clip.times[b][i]), 0.0f, 1.0f);
            const Renderer::Vector3& a = clip.translation[b][i];
            const Renderer::Vector3& c = clip.translation[b][i + 1];
            const Renderer::Matrix4 local = Renderer::Translation(a[0] + (c[0] - a[0]) * f, a[1] + (c[1] - a[1]) * f, a[2] + (c[2] - a[2]) * f);
            const int p = clip.parent[b];
            if (p < 0)
                pose.model[b] = local;
            else
                Multiply(local, pose.model[p], pose.model[b]);
            Multiply(clip.inverseBind[b], pose.model[b], pose.skin[b]);
        }
    }

    // The largest difference between the loop's bone matrices and a skeleton pose's over two loops
    // of the walk.
    float PoseError(const Animation::AnimatedSkeleton& skeleton, const FlatClip& clip)
    {
        Animation::SkeletonPose pose(skeleton);
        pose.Start(0, 1.0f, false);
        FlatPose flat;
        float worst = 0.0f;
        for (int frame = 0; frame < 60; ++frame)
        {
            pose.Update(kFrame);
            PoseFrame(clip, flat);
            for (int b = 0; b < kBones; ++b)
            {
                const Renderer::Matrix4 bone = pose.GetBoneTransform(b);
                for (std::size_t n = 0; n < 16; ++n)
                    worst = std::max(worst, std::fabs(bone[n] - flat.model[b][n]));
            }
        }
        return worst;
    }

    // One frame of every object: the steering, then turning, height, world transform, pose and both
    // attachments. Not inlined, so that a profile can tell the frame from the set-up.
    [[gnu::noinline]] void FlatFrame(const FlatClip& clip, std::vector<FlatObject>& objects, long frame)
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
            PoseFrame(clip, o.pose);
            Multiply(o.pose.model[3], o.world, o.attachments[0]);
            Multiply(o.pose.model[7], o.world, o.attachments[1]);
        }
    }

    void FlatLoop(benchmark::State& state)
    {
        Resource::Manager manager;
        const Animation::AnimatedSkeleton skeleton(L"walker.sk", manager, SkeletonFile());
        const FlatClip clip(skeleton);
        if (const float error = PoseError(skeleton, clip); !(error < 1e-4f))
        {
            state.SkipWithError(("the loop's bones differ from the skeleton pose's by " + std::to_string(error)).c_str());
            return;
        }
        std::vector<FlatObject> objects(kObjects);
        for (int i = 0; i < kObjects; ++i)
        {
            FlatObject& o = objects[std::size_t(i)];
            o = {float(4 + (i % 40) * 4) * 10.87f, float(4 + (i / 40) * 4) * 10.87f, TargetFor(i, 0), TargetFor(i, 0), TargetFor(i, 0), 0.0f,
                 GroundFor(i, 0), GroundFor(i, 0), {}, {}, {}};
        }
        long frame = 0;
        const std::uint64_t before = Bench::Allocations();
        for (auto _ : state)
        {
            FlatFrame(clip, objects, frame);
            benchmark::DoNotOptimize(objects.back().attachments[1][12]);
            ++frame;
        }
        state.counters["allocations/frame"] = double(Bench::Allocations() - before) / double(state.iterations());
    }
    BENCHMARK(FlatLoop)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));
}

BENCHMARK_MAIN();
