// Skeleton posing and skinning per frame.
//
// Objects: the same characters as animated objects with an AnimationController and a
// ClientAnimationController each, updated per frame as their Animated component updates them
// (the controller's timeline, then the pose), the cross-fades started through PlayAnimation.
//
// Poses: 1,000 characters of 40 skinned bones, each animated and skinned every frame (1/30 s)
// through its skeleton pose: the keyframe mixer samples every bone's scale, rotation and
// translation keys, blends the tracks, and the bone walk computes world and skin matrices. At any
// time a tenth of the characters are cross-fading (an interrupted start every 30 frames each,
// staggered), so two tracks are sampled and blended for them. The baseline poses the same
// characters with the same clips and cross-fades in one plain loop written here: a key cursor per
// track and bone that only moves forward, its own slerp, the local matrix written out and the
// same bone and skin products; before timing it checks that its skin matrices match the poses'.
// Goal: at most 2 times the baseline and no allocation per frame.

#include "animation/mesh/animated_skeleton.h"
#include "animation/mesh/keyframe_animation.h"
#include "animation/mesh/skeleton_pose.h"
#include "animation/client/client_animation_controller.h"
#include "animation/client/mesh_components.h"
#include "animation_test_support.h"
#include "test_folder.h"

#include "allocation_counter.h"
#include "bench_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

using namespace Animation;
using Renderer::Matrix4;
using Renderer::Vector3;

namespace
{
    constexpr int kCharacters = 1000;
    constexpr int kBones = 40;
    constexpr int kKeys = 8;
    constexpr float kTicks = 30.0f;
    constexpr double kFrame = 1.0 / 30.0;
    constexpr int kFadePeriod = 30;  // frames between a character's cross-fades (3 frames each)

    void Put(std::vector<std::uint8_t>& out, const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    template <typename T>
    void Put(std::vector<std::uint8_t>& out, T v)
    {
        Put(out, &v, sizeof v);
    }

    std::array<float, 4> KeyRotation(int anim, int bone, int key)
    {
        const float angle = 0.2f * float(key + bone) + 0.7f * float(anim);
        const float half = angle * 0.5f;
        return {std::sin(half) * 0.6f, 0.0f, std::sin(half) * 0.8f, std::cos(half)};
    }
    Vector3 KeyTranslation(int anim, int bone, int key) { return {float(bone), 1.0f + 0.1f * float(key + anim), 0.05f * float(key)}; }
    Vector3 KeyScale(int, int, int key) { return {1.0f + 0.01f * float(key), 1.0f, 1.0f}; }

    // A version-3 skeleton of 40 bones (a spine of 10 with three limbs of 10), two looping
    // animations with 8 keys of each kind per bone.
    std::vector<std::uint8_t> SkeletonFile()
    {
        std::vector<std::uint8_t> out;
        Put<std::uint8_t>(out, 3);
        Put<std::uint8_t>(out, kBones);
        Put<std::uint8_t>(out, 0);
        Put<std::uint32_t>(out, 2);
        Put<std::uint8_t>(out, 0);
        for (int b = 0; b < kBones; ++b)
        {
            // Bone b's parent is b - 1, except the limb roots 10, 20 and 30, which hang off bone 9.
            const bool limbRoot = b % 10 == 0 && b > 0;
            const bool lastOfChain = b % 10 == 9;
            const std::uint8_t sibling = limbRoot && b < 30 ? std::uint8_t(b + 10) : 255;
            const std::uint8_t child = b == 9 ? 10 : lastOfChain ? 255 : std::uint8_t(b + 1);
            Put(out, sibling);
            Put(out, child);
            const Matrix4 local = Renderer::Translation(0.0f, 1.0f, 0.0f);
            Put(out, local.data(), 64);
            const std::string name = "bone" + std::to_string(b);
            Put<std::uint8_t>(out, std::uint8_t(name.size()));
            Put(out, name.data(), name.size());
        }
        for (int anim = 0; anim < 2; ++anim)
        {
            Put<std::uint8_t>(out, kBones);
            Put<std::uint8_t>(out, 0);
            Put<std::uint8_t>(out, std::uint8_t(kTicks));
            Put<std::uint8_t>(out, 'l');
            const std::string name = anim == 0 ? "walk" : "run";
            Put<std::uint8_t>(out, std::uint8_t(name.size()));
            Put(out, name.data(), name.size());
            for (int b = 0; b < kBones; ++b)
            {
                Put<std::uint8_t>(out, 0);
                Put<std::uint32_t>(out, std::uint32_t(b));
                for (std::uint32_t count : {kKeys, kKeys, kKeys, 0, 0, 0})
                    Put<std::uint32_t>(out, count);
                for (int k = 0; k < kKeys; ++k)
                {
                    Put(out, float(k) * 4.0f);
                    Put(out, KeyScale(anim, b, k).data(), 12);
                }
                for (int k = 0; k < kKeys; ++k)
                {
                    Put(out, float(k) * 4.0f);
                    Put(out, KeyRotation(anim, b, k).data(), 16);
                }
                for (int k = 0; k < kKeys; ++k)
                {
                    Put(out, float(k) * 4.0f);
                    Put(out, KeyTranslation(anim, b, k).data(), 12);
                }
            }
        }
        return out;
    }

    struct Skeletons
    {
        Resource::Manager manager;
        AnimatedSkeleton skeleton{L"bench.sk", manager, SkeletonFile()};
    };

    Skeletons& Shared()
    {
        static Skeletons skeletons;
        return skeletons;
    }

    void SkeletonPoses(benchmark::State& state)
    {
        const AnimatedSkeleton& skeleton = Shared().skeleton;
        std::vector<std::unique_ptr<SkeletonPose>> poses;
        for (int c = 0; c < kCharacters; ++c)
        {
            poses.push_back(std::make_unique<SkeletonPose>(skeleton));
            poses.back()->Start(c % 2, 1.0f, false);
            poses.back()->Update(double(c % 17) * 0.05);
        }
        long frame = 0;
        const std::uint64_t before = Bench::Allocations();
        for (auto _ : state)
        {
            for (int c = 0; c < kCharacters; ++c)
            {
                SkeletonPose& pose = *poses[std::size_t(c)];
                if ((c + frame) % kFadePeriod == 0)
                    pose.Start(int((c + frame / kFadePeriod) % 2), 1.0f, true);
                pose.Update(kFrame);
            }
            benchmark::DoNotOptimize(poses.back()->SkinMatrices()[kBones - 1][12]);
            ++frame;
        }
        state.counters["allocations/frame"] = double(Bench::Allocations() - before) / double(state.iterations());
    }
    BENCHMARK(SkeletonPoses)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));

    // The same characters as animated objects, each with its AnimationController and
    // ClientAnimationController, updated as their Animated components update them every frame; a
    // tenth cross-fade through PlayAnimation as above.
    struct ObjectWorld
    {
        ObjectWorld()
        {
            const auto bytes = SkeletonFile();
            const auto path = folder.Path() / "bench.sk";
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            Animation::Components::InstallClientMeshComponents(env.clientKind->GetRegistry());
            env.AddFile(L"Metadata/Bench.amd", L"version 1 2\r\n\"walk\" loop 1000 0\r\n\"run\" loop 1000 0\r\n");
            env.AddTypes(L"Art/Bench", L"AnimationController { metadata = \"Metadata/Bench.amd\" }",
                         L"ClientAnimationController { skeleton = \"" + path.wstring() + L"\" }");
        }
        TestFolder folder;
        AnimationTest::Environment env;
    };

    void AnimatedObjects(benchmark::State& state)
    {
        ObjectWorld world;
        const auto type = Animation::GetAnimatedObjectType(L"Art/Bench.ao");
        std::vector<std::unique_ptr<Animation::AnimatedObject>> objects;
        std::vector<Animation::Components::AnimationController*> controllers;
        for (int c = 0; c < kCharacters; ++c)
        {
            objects.push_back(std::make_unique<Animation::AnimatedObject>(type));
            controllers.push_back(objects.back()->GetComponent<Animation::Components::AnimationController>());
            controllers.back()->PlayAnimation(c % 2, 1.0f);
            objects.back()->Update(float(c % 17) * 0.05f);
        }
        long frame = 0;
        const std::uint64_t before = Bench::Allocations();
        for (auto _ : state)
        {
            for (int c = 0; c < kCharacters; ++c)
            {
                if ((c + frame) % kFadePeriod == 0)
                    controllers[std::size_t(c)]->PlayAnimation(int((c + frame / kFadePeriod) % 2), 1.0f);
                objects[std::size_t(c)]->Update(float(kFrame));
            }
            benchmark::DoNotOptimize(objects.back().get());
            ++frame;
        }
        state.counters["allocations/frame"] = double(Bench::Allocations() - before) / double(state.iterations());
    }
    BENCHMARK(AnimatedObjects)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));

    // The baseline: the same keys as flat arrays per clip and bone, sampled by plain means.
    struct FlatKeys
    {
        float times[kKeys];
        Vector3 scale[kKeys];
        Quaternion rotation[kKeys];
        Vector3 translation[kKeys];
    };

    struct FlatTrack
    {
        int anim;
        double position;
        int cursor[kBones];  // the key each bone's sampling starts from; forward playback only moves it on
    };

    struct FlatCharacter
    {
        FlatTrack track[2];  // [0] is the one playing, [1] the one fading out
        bool fading;
        double fadeStart;
        Matrix4 world[kBones];
        Matrix4 skin[kBones];
    };

    inline void Multiply(const Matrix4& a, const Matrix4& b, Matrix4& out)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out[std::size_t(r * 4 + c)] = a[std::size_t(r * 4)] * b[std::size_t(c)] + a[std::size_t(r * 4 + 1)] * b[std::size_t(4 + c)] +
                                              a[std::size_t(r * 4 + 2)] * b[std::size_t(8 + c)] + a[std::size_t(r * 4 + 3)] * b[std::size_t(12 + c)];
    }

    // Scale, then rotate by the unit quaternion q, then translate (row vectors).
    inline void LocalMatrix(const Vector3& s, const Quaternion& q, const Vector3& t, Matrix4& m)
    {
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        m = {(1 - 2 * (y * y + z * z)) * s[0], 2 * (x * y + z * w) * s[0], 2 * (x * z - y * w) * s[0], 0,
             2 * (x * y - z * w) * s[1], (1 - 2 * (x * x + z * z)) * s[1], 2 * (y * z + x * w) * s[1], 0,
             2 * (x * z + y * w) * s[2], 2 * (y * z - x * w) * s[2], (1 - 2 * (x * x + y * y)) * s[2], 0,
             t[0], t[1], t[2], 1};
    }

    struct FlatPoser
    {
        std::vector<FlatKeys> keys;
        std::vector<int> parent;
        std::vector<Matrix4> inverseBind;
        double period = double(kKeys - 1) * 4.0;

        explicit FlatPoser(const AnimatedSkeleton& skeleton) : keys(2 * kBones), parent(kBones), inverseBind(kBones)
        {
            for (int anim = 0; anim < 2; ++anim)
                for (int b = 0; b < kBones; ++b)
                {
                    FlatKeys& k = keys[std::size_t(anim * kBones + b)];
                    for (int i = 0; i < kKeys; ++i)
                    {
                        k.times[i] = float(i) * 4.0f;
                        k.scale[i] = KeyScale(anim, b, i);
                        k.rotation[i] = KeyRotation(anim, b, i);
                        k.translation[i] = KeyTranslation(anim, b, i);
                    }
                }
            for (const auto& step : skeleton.PoseOrder())
                parent[std::size_t(step.bone)] = step.parent;
            for (int b = 0; b < kBones; ++b)
                inverseBind[std::size_t(b)] = skeleton.Bones()[std::size_t(b)].inverseBind;
        }

        static FlatCharacter Character(int c)
        {
            FlatCharacter ch{};
            ch.track[0] = {c % 2, double(c % 17) * 0.05, {}};
            return ch;
        }

        // One frame of character c: the cross-fade it starts this frame, then every bone sampled,
        // blended, composed and multiplied into its world and skin matrices.
        void Frame(FlatCharacter& ch, int c, long frame, double now) const
        {
            if ((c + frame) % kFadePeriod == 0)
            {
                ch.track[1] = ch.track[0];
                ch.track[0] = {int((c + frame / kFadePeriod) % 2), 0.0, {}};
                ch.fading = true;
                ch.fadeStart = now - kFrame;
            }
            ch.track[0].position += kFrame;
            ch.track[1].position += kFrame;
            float w = 1.0f;
            if (ch.fading)
            {
                w = float(std::min(1.0, (now - ch.fadeStart) / SkeletonPose::kCrossFadeSeconds));
                if (w >= 1.0f)
                    ch.fading = false;
            }
            const int tracks = ch.fading ? 2 : 1;
            float ticks[2];
            for (int track = 0; track < tracks; ++track)
                ticks[track] = float(std::fmod(ch.track[track].position * kTicks, period));
            for (int b = 0; b < kBones; ++b)
            {
                Vector3 s{}, t{};
                Quaternion q{};
                for (int track = 0; track < tracks; ++track)
                {
                    const float weight = track == 0 ? w : 1.0f - w;
                    const FlatKeys& k = keys[std::size_t(ch.track[track].anim * kBones + b)];
                    const float tk = ticks[track];
                    int& i = ch.track[track].cursor[b];
                    if (tk < k.times[i])
                        i = 0;  // the clip looped
                    while (i + 2 < kKeys && !(tk < k.times[i + 1]))
                        ++i;
                    const float f = std::clamp((tk - k.times[i]) / (k.times[i + 1] - k.times[i]), 0.0f, 1.0f);
                    // Spherical interpolation the shorter way round; near-equal keys blend linearly.
                    const Quaternion& qa = k.rotation[i];
                    const Quaternion& qb = k.rotation[i + 1];
                    float cosine = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
                    const float flip = cosine < 0.0f ? -1.0f : 1.0f;
                    cosine *= flip;
                    float wa = 1.0f - f, wb = f;
                    if (cosine < 0.9999f)
                    {
                        const float angle = std::acos(cosine);
                        const float sine = std::sin(angle);
                        wa = std::sin((1.0f - f) * angle) / sine;
                        wb = std::sin(f * angle) / sine;
                    }
                    Quaternion r;
                    for (std::size_t n = 0; n < 4; ++n)
                        r[n] = qa[n] * wa + qb[n] * wb * flip;
                    const float rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
                    const float sign = track > 0 && (q[0] * r[0] + q[1] * r[1] + q[2] * r[2] + q[3] * r[3]) < 0.0f ? -weight : weight;
                    for (std::size_t n = 0; n < 3; ++n)
                    {
                        s[n] += (k.scale[i][n] + (k.scale[i + 1][n] - k.scale[i][n]) * f) * weight;
                        t[n] += (k.translation[i][n] + (k.translation[i + 1][n] - k.translation[i][n]) * f) * weight;
                    }
                    for (std::size_t n = 0; n < 4; ++n)
                        q[n] += r[n] / rl * sign;
                }
                const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                for (float& v : q)
                    v /= length;
                Matrix4 local;
                LocalMatrix(s, q, t, local);
                const int p = parent[std::size_t(b)];
                if (p < 0)
                    ch.world[b] = local;
                else
                    Multiply(local, ch.world[p], ch.world[b]);
                Multiply(inverseBind[std::size_t(b)], ch.world[b], ch.skin[b]);
            }
        }
    };

    // The largest difference between the baseline's skin matrices and a skeleton pose's over 100
    // frames of a few characters, cross-fades included.
    float BaselineError(const AnimatedSkeleton& skeleton, const FlatPoser& poser)
    {
        float worst = 0.0f;
        for (const int c : {0, 7, 16})
        {
            SkeletonPose pose(skeleton);
            pose.Start(c % 2, 1.0f, false);
            pose.Update(double(c % 17) * 0.05);
            FlatCharacter ch = FlatPoser::Character(c);
            double now = 0.0;
            for (long frame = 0; frame < 100; ++frame)
            {
                now += kFrame;
                if ((c + frame) % kFadePeriod == 0)
                    pose.Start(int((c + frame / kFadePeriod) % 2), 1.0f, true);
                pose.Update(kFrame);
                poser.Frame(ch, c, frame, now);
                for (int b = 0; b < kBones; ++b)
                    for (std::size_t n = 0; n < 16; ++n)
                        worst = std::max(worst, std::fabs(ch.skin[b][n] - pose.SkinMatrices()[std::size_t(b)][n]));
            }
        }
        return worst;
    }

    void FlatLoop(benchmark::State& state)
    {
        const AnimatedSkeleton& skeleton = Shared().skeleton;
        const FlatPoser poser(skeleton);
        if (const float error = BaselineError(skeleton, poser); !(error < 1e-3f))
        {
            state.SkipWithError(("the baseline's skin matrices differ from the poses' by " + std::to_string(error)).c_str());
            return;
        }
        std::vector<FlatCharacter> characters;
        for (int c = 0; c < kCharacters; ++c)
            characters.push_back(FlatPoser::Character(c));
        long frame = 0;
        double now = 0.0;
        const std::uint64_t before = Bench::Allocations();
        for (auto _ : state)
        {
            now += kFrame;
            for (int c = 0; c < kCharacters; ++c)
                poser.Frame(characters[std::size_t(c)], c, frame, now);
            benchmark::DoNotOptimize(characters.back().skin[kBones - 1][12]);
            ++frame;
        }
        state.counters["allocations/frame"] = double(Bench::Allocations() - before) / double(state.iterations());
    }
    BENCHMARK(FlatLoop)->Unit(benchmark::kMillisecond)->MinTime(Bench::MinTime(2.0));
}

BENCHMARK_MAIN();
