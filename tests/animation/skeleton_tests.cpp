#include "animation/mesh/animated_skeleton.h"
#include "animation/mesh/skeleton_pose.h"
#include "mesh_file_writers.h"
#include "platform/device/null_device.h"
#include "file/file_exceptions.h"
#include "resource/exception.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <memory_resource>
#include <span>

#include <sys/stat.h>

using namespace Animation;
using Renderer::Matrix4;

namespace
{
    constexpr float kTolerance = 1e-5f;
    constexpr float a = 0.70710678f;  // sin 45 degrees

    // Rotation by 90 degrees about z, then (10, 0, 0).
    const Matrix4 kRoot{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    const Matrix4 kUp2 = Renderer::Translation(0, 2, 0);
    // Scale 2, then (0, 0, 5).
    const Matrix4 kScaled{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 5, 1};

    std::array<float, 4> RotZ(float degrees)
    {
        const float half = degrees * 3.14159265358979f / 360.0f;
        return {0, 0, std::sin(half), std::cos(half)};
    }

    // Bone 0 the root; bone 1 its first child; bone 2 bone 1's next sibling (so also a child of 0).
    // "walk" (10 ticks a second): bone 0 turns from 90 to 180 degrees and bone 1 moves from
    // (0, 2, 0) to (0, 4, 0) over one second; bone 2 has no keys.
    MeshFiles::Skeleton ThreeBones(std::uint8_t version, char playback = 'l')
    {
        MeshFiles::Skeleton s;
        s.version = version;
        s.bones = {{"root", 255, 1, kRoot}, {"arm", 2, 255, kUp2}, {"leg", 255, 255, kScaled}};
        MeshFiles::Track root;
        root.target = 0;
        root.rotation = {{0, RotZ(90)}, {10, RotZ(180)}};
        root.translation = {{0, {10, 0, 0}}};
        MeshFiles::Track arm;
        arm.target = 1;
        arm.translation = {{0, {0, 2, 0}}, {10, {0, 4, 0}}};
        s.animations = {{"walk", 10, playback, {root, arm}}};
        return s;
    }

    std::unique_ptr<AnimatedSkeleton> Load(const std::vector<std::uint8_t>& bytes, const std::wstring& name = L"test.sk")
    {
        static Resource::Manager manager;
        return std::make_unique<AnimatedSkeleton>(name, manager, bytes);
    }

    std::wstring ErrorOf(const std::vector<std::uint8_t>& bytes)
    {
        try
        {
            Load(bytes, L"bad.sk");
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Name(), L"bad.sk");
            return error.Message();
        }
        return L"(loaded)";
    }

    void ExpectMatrix(const Matrix4& actual, const Matrix4& expected, const char* what)
    {
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_NEAR(actual[i], expected[i], kTolerance) << what << " element " << i;
    }
}

class SkeletonVersions : public testing::TestWithParam<int>
{
};

TEST_P(SkeletonVersions, BindPoseAndInverseBindFollowChildAndSiblingLinks)
{
    const auto skeleton = Load(ThreeBones(std::uint8_t(GetParam())).Write());
    const auto& bones = skeleton->Bones();
    ASSERT_EQ(bones.size(), 3u);
    ExpectMatrix(bones[0].bind, kRoot, "bind 0");
    // A child is placed in its parent; a sibling in the parent it shares, not in its sibling.
    ExpectMatrix(bones[1].bind, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 8, 0, 0, 1}, "bind 1");
    ExpectMatrix(bones[2].bind, {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 10, 0, 5, 1}, "bind 2");
    ExpectMatrix(bones[1].inverseBind, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 8, 0, 1}, "inverse bind 1");
    ExpectMatrix(bones[2].inverseBind, {0, -0.5f, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 5, -2.5f, 1}, "inverse bind 2");
    EXPECT_EQ(GetBoneIndex(*skeleton, "leg"), 2);
    EXPECT_EQ(GetBoneIndex(*skeleton, "Leg"), 3) << "names match exactly; none gives the bone count";
    EXPECT_EQ(skeleton->FindAnimation("walk"), 0);
}

TEST_P(SkeletonVersions, SkinMatricesAreInverseBindTimesAnimatedWorld)
{
    const auto skeleton = Load(ThreeBones(std::uint8_t(GetParam())).Write());
    SkeletonPose pose(*skeleton);
    pose.Start(0, 1.0f, false);
    pose.Update(0.0);
    // The first keys are the bind pose, so every skin matrix starts as the identity.
    for (int b = 0; b < 3; ++b)
        ExpectMatrix(pose.SkinMatrices()[std::size_t(b)], Renderer::Identity(), "skin at 0");

    // Half a second: bone 0 at 135 degrees, bone 1 at (0, 3, 0).
    pose.Update(0.5);
    const float c = 2.22182541f, d = -7.77817459f;
    ExpectMatrix(pose.SkinMatrices()[1], {a, a, 0, 0, -a, a, 0, 0, 0, 0, 1, 0, c, d, 0, 1}, "skin 1 at 0.5 s");
    ExpectMatrix(pose.SkinMatrices()[2], {a, a, 0, 0, -a, a, 0, 0, 0, 0, 1, 0, 2.92893219f, -7.07106781f, 0, 1}, "skin 2 at 0.5 s");
    // Bind x skin: where bone 1 now is in the model.
    ExpectMatrix(pose.GetBoneTransform(1), {-a, a, 0, 0, -a, -a, 0, 0, 0, 0, 1, 0, 7.87867966f, -2.12132034f, 0, 1}, "bone 1 transform");

    // Looping: 1.5 s samples as 0.5 s.
    pose.Update(1.0);
    ExpectMatrix(pose.SkinMatrices()[1], {a, a, 0, 0, -a, a, 0, 0, 0, 0, 1, 0, c, d, 0, 1}, "skin 1 after a loop");
}

INSTANTIATE_TEST_SUITE_P(Versions, SkeletonVersions, testing::Values(3, 2));

TEST(SkeletonPlayback, PingPongReflectsInVersion2AndIsRefusedInVersion3)
{
    const auto skeleton = Load(ThreeBones(2, 'p').Write());
    SkeletonPose pose(*skeleton);
    pose.Start(0, 1.0f, false);
    pose.Update(1.75);  // comes back to 0.25 s
    EXPECT_NEAR(pose.LocalMatrices()[1][13], 2.5f, kTolerance);
    EXPECT_EQ(ErrorOf(ThreeBones(3, 'p').Write()), L"Playback type must be \"loop\", \"loopnoint\", or \"once\"");
    EXPECT_EQ(ErrorOf(ThreeBones(2, 'x').Write()), L"Playback type must be LOOP, LOOPNOINT, ONCE or PINGPONG");

    // Once holds at the end; an output no track drives keeps its file matrix.
    const auto onceSkeleton = Load(ThreeBones(3, 'o').Write());
    SkeletonPose once(*onceSkeleton);
    once.Start(0, 2.0f, false);
    once.Update(3.0);
    EXPECT_NEAR(once.LocalMatrices()[1][13], 4.0f, kTolerance);
    ExpectMatrix(once.LocalMatrices()[2], kScaled, "undriven bone");
}

TEST(SkeletonPlayback, InterruptedStartsCrossFadeOverTracksOneTwoThenZero)
{
    MeshFiles::Skeleton s = ThreeBones(3);
    MeshFiles::Track low, high;
    low.target = high.target = 1;
    low.translation = {{0, {0, 2, 0}}};
    high.translation = {{0, {0, 4, 0}}};
    s.animations = {{"low", 10, 'l', {low}}, {"high", 10, 'l', {high}}};
    const auto skeleton = Load(s.Write());
    SkeletonPose pose(*skeleton);
    pose.Start(0, 1.0f, false);
    pose.Update(0.0);
    EXPECT_EQ(pose.CurrentTrack(), 0);
    EXPECT_NEAR(pose.LocalMatrices()[1][13], 2.0f, kTolerance);

    pose.Start(1, 1.0f, true);
    EXPECT_EQ(pose.CurrentTrack(), 1);
    pose.Update(0.05);  // half way: weights 0.5 and 0.5
    EXPECT_NEAR(pose.Mixer().TrackWeight(0), 0.5f, kTolerance);
    EXPECT_NEAR(pose.LocalMatrices()[1][13], 3.0f, kTolerance);
    pose.Update(0.05);
    EXPECT_NEAR(pose.LocalMatrices()[1][13], 4.0f, kTolerance);
    EXPECT_FALSE(pose.Mixer().TrackEnabled(0)) << "the old track is switched off once faded out";
    EXPECT_TRUE(pose.Mixer().TrackEnabled(1));

    pose.Start(0, 1.0f, true);
    EXPECT_EQ(pose.CurrentTrack(), 2);
    pose.Update(0.2);
    EXPECT_NEAR(pose.LocalMatrices()[1][13], 2.0f, kTolerance);
    pose.Start(1, 1.0f, true);
    EXPECT_EQ(pose.CurrentTrack(), 0);
    EXPECT_EQ(pose.Mixer().TrackAnimationSet(0), 1);
    pose.Update(0.2);
    EXPECT_NEAR(pose.LocalMatrices()[1][13], 4.0f, kTolerance);

    // Speed and seek act on the current track.
    pose.SetSpeed(0.0f);
    pose.Seek(0.3);
    EXPECT_EQ(pose.Mixer().TrackSpeed(0), 0.0f);
    EXPECT_NEAR(pose.Mixer().TrackPosition(0), 0.3, 1e-9);
}

TEST(SkeletonPlayback, KeysFoundFromWhereTheLastFrameWasAreTheKeysASearchFinds)
{
    // Keys of uneven spacing, two at one time and rotations far apart, on bone 1; 100 ticks a
    // second, so that version 2's whole ticks (the one with ping-pong) can space them finely.
    MeshFiles::Skeleton s = ThreeBones(2);
    s.animations[0].ticksPerSecond = 100;
    MeshFiles::Track& arm = s.animations[0].tracks[1];
    arm.translation = {{0, {0, 2, 0}}, {10, {0, 3, 0}}, {10, {0, 5, 0}}, {25, {1, 5, 0}}, {70, {2, 0, 0}}, {72, {0, 0, 4}}, {100, {0, 2, 0}}};
    arm.rotation = {{0, RotZ(0)}, {30, RotZ(170)}, {31, RotZ(171)}, {60, RotZ(-60)}, {100, RotZ(0)}};
    arm.scale = {{0, {1, 1, 1}}, {50, {2, 1, 0.5f}}, {100, {1, 1, 1}}};
    struct Step
    {
        const char* what;
        int steps;
        double seconds;
        float speed;
        double seekTo;  // negative: no seek
    };
    const Step steps[] = {
        {"small forward steps over two loops", 160, 0.013, 1.0f, -1.0},
        {"a step past several keys", 1, 0.61, 1.0f, -1.0},
        {"a seek back", 1, 0.0, 1.0f, 0.05},
        {"backwards", 40, 0.02, -1.0f, -1.0},
        {"on from a seek forward", 30, 0.01, 2.0f, 0.72},
    };
    for (const char playback : {'l', 'p', 'o'})
    {
        s.animations[0].playback = playback;
        const auto skeleton = Load(s.Write());
        const KeyframedAnimationSet& set = skeleton->AnimationSets()[0];
        const OutputAnimation& keys = set.Animations()[1];
        ASSERT_EQ(keys.outputName, "arm");
        SkeletonPose pose(*skeleton);
        pose.Start(0, 1.0f, false);
        for (const Step& step : steps)
        {
            pose.SetSpeed(step.speed);
            if (step.seekTo >= 0.0)
                pose.Seek(step.seekTo);
            for (int i = 0; i < step.steps; ++i)
            {
                pose.Update(step.seconds);
                const float ticks = float(set.LocalTicks(pose.Mixer().TrackPosition(0)));
                const SampledTransform searched = Sample(keys, ticks);
                const Matrix4 expected = ComposeTransform(searched.scale, searched.rotation, searched.translation);
                for (std::size_t n = 0; n < 16; ++n)
                    ASSERT_NEAR(pose.LocalMatrices()[1][n], expected[n], 1e-6f)
                        << "playback " << playback << ", " << step.what << ", step " << i << ", tick " << ticks << ", element " << n;
            }
        }
    }
}

TEST(SkeletonPlayback, RotationKeysInterpolateOnTheGreatCircleWithinAMillionth)
{
    // Close keys take a normalised lerp, wider ones the spherical form; both land on the arc.
    const Quaternion from = RotZ(10);
    for (const float degrees : {0.05f, 1.0f, 3.9f, 4.2f, 30.0f, 179.0f, -200.0f, 350.0f})
        for (const float t : {0.1f, 0.25f, 0.5f, 0.8f})
        {
            const Quaternion to = RotZ(10 + degrees);
            const Quaternion got = InterpolateRotation(from, to, t);
            // The shorter arc: 350 degrees one way is 10 the other.
            const float turn = std::remainder(degrees, 360.0f);
            const Quaternion exact = RotZ(10 + turn * t);
            const float sign = got[3] * exact[3] + got[2] * exact[2] < 0.0f ? -1.0f : 1.0f;
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], sign * exact[k], 1e-6f) << degrees << " degrees at " << t << ", component " << k;
        }
}

TEST(SkeletonPlayback, AStillPoseIsLeftAsItIsAndAnyChangeToItPosesTheBonesAgain)
{
    const auto skeleton = Load(ThreeBones(3, 'o').Write());
    SkeletonPose pose(*skeleton);
    pose.Start(0, 1.0f, false);
    pose.Update(0.0);
    const auto posed = pose.Version();
    pose.Update(0.5);
    EXPECT_NE(pose.Version(), posed) << "playing";
    EXPECT_NEAR(pose.LocalMatrices()[1][13], 3.0f, kTolerance);

    // Ended (a once animation holds its last keys): the bones stand as they are.
    pose.Update(2.0);
    const auto ended = pose.Version();
    const Matrix4 skin = pose.SkinMatrices()[1];
    pose.Update(1.0);
    EXPECT_EQ(pose.Version(), ended) << "ended";
    EXPECT_EQ(pose.SkinMatrices()[1], skin);

    // A seek, a new start and a cross-fade each move the bones; a pause does not.
    pose.Seek(0.25);
    pose.Update(0.0);
    EXPECT_NE(pose.Version(), ended) << "seek";
    EXPECT_NEAR(pose.LocalMatrices()[1][13], 2.5f, kTolerance);
    pose.SetSpeed(0.0f);
    const auto paused = pose.Version();
    pose.Update(0.3);
    EXPECT_EQ(pose.Version(), paused) << "paused";
    pose.Start(0, 0.0f, true);
    pose.Update(0.05);
    EXPECT_NE(pose.Version(), paused) << "half way through the cross-fade to the start";
    EXPECT_NEAR(pose.LocalMatrices()[1][13], 2.25f, kTolerance);
    pose.Update(0.2);
    const auto faded = pose.Version();
    EXPECT_NEAR(pose.LocalMatrices()[1][13], 2.0f, kTolerance);
    pose.Update(0.05);
    EXPECT_EQ(pose.Version(), faded) << "faded in, standing at the start";
    ExpectMatrix(pose.GetBoneTransform(1), Renderer::Multiply(pose.LocalMatrices()[1], pose.GetBoneTransform(0)), "bone 1 through bone 0");
}

// The mixer keeps each set's bindings and each track's key cursors in shared runs: outputs named
// after their sets, a larger set after a smaller one that is playing, and a set that drives one
// output twice (blended, not taken as sampled) must come out as when registered the plain way.
TEST(KeyframeMixing, OutputsAndSetsRegisteredInAnyOrderDriveTheSameMatrices)
{
    const auto along = [](std::string name, Renderer::Vector3 to) {
        return OutputAnimation{std::move(name), {}, {}, {{0, {0, 0, 0}}, {5, {to[0] / 2, to[1] / 2, to[2] / 2}}, {10, to}}};
    };
    KeyframedAnimationSet small("small", 10, PlaybackType::Loop);
    small.AddAnimation(along("a", {10, 0, 0}));
    KeyframedAnimationSet large("large", 10, PlaybackType::Loop);
    large.AddAnimation(along("b", {0, 10, 0}));
    large.AddAnimation(along("nobody", {1, 1, 1}));
    large.AddAnimation(along("a", {0, 0, 10}));
    large.AddAnimation({"a", {}, {}, {{0, {0, 0, 20}}}});

    struct Order
    {
        const char* what;
        bool outputsFirst;
    };
    for (const Order order : {Order{"outputs first", true}, Order{"outputs after their sets", false}})
    {
        KeyframeMixer mixer;
        Matrix4 a = Renderer::Identity(), b = Renderer::Identity();
        if (order.outputsFirst)
        {
            mixer.RegisterOutput("a", &a);
            mixer.RegisterOutput("b", &b);
        }
        const int smallIndex = mixer.RegisterAnimationSet(small);
        if (!order.outputsFirst)
            mixer.RegisterOutput("a", &a);
        mixer.SetTrackAnimationSet(0, smallIndex);
        mixer.SetTrackEnable(0, true);
        mixer.AdvanceTime(0.7);
        ExpectMatrix(a, Renderer::Translation(7, 0, 0), order.what);

        // Registered while the small set plays: the track goes on from where its keys were.
        const int largeIndex = mixer.RegisterAnimationSet(large);
        if (!order.outputsFirst)
            mixer.RegisterOutput("b", &b);
        mixer.AdvanceTime(0.2);
        ExpectMatrix(a, Renderer::Translation(9, 0, 0), order.what);
        EXPECT_EQ(b, Renderer::Identity()) << order.what << ": no track drives b yet";

        // a is driven twice by the large set: the two samples averaged.
        mixer.SetTrackAnimationSet(0, largeIndex);
        mixer.SetTrackPosition(0, 0.0);
        mixer.AdvanceTime(0.3);
        ExpectMatrix(a, Renderer::Translation(0, 0, 11.5f), order.what);
        ExpectMatrix(b, Renderer::Translation(0, 3, 0), order.what);
    }
}

// The blocks a frame reads come from the memory the mixer was given, taken once up to what was
// reserved (an owner keeps them beside its other frame state); a larger set still grows them.
TEST(KeyframeMixing, FrameBlocksAreTakenFromTheGivenMemoryOnceUpToTheReservation)
{
    struct Counting final : std::pmr::memory_resource
    {
        int blocks = 0;
        std::size_t bytes = 0;
        void* do_allocate(std::size_t n, std::size_t alignment) override
        {
            ++blocks;
            bytes += n;
            return std::pmr::new_delete_resource()->allocate(n, alignment);
        }
        void do_deallocate(void* p, std::size_t n, std::size_t alignment) override { std::pmr::new_delete_resource()->deallocate(p, n, alignment); }
        bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    } memory;
    const auto along = [](std::string name, float to) { return OutputAnimation{std::move(name), {}, {}, {{0, {0, 0, 0}}, {10, {to, 0, 0}}}}; };
    KeyframedAnimationSet one("one", 10, PlaybackType::Loop);
    one.AddAnimation(along("a", 10));
    KeyframedAnimationSet two("two", 10, PlaybackType::Loop);
    two.AddAnimation(along("a", 20));
    two.AddAnimation(along("b", 30));
    KeyframedAnimationSet three("three", 10, PlaybackType::Loop);
    for (const char* name : {"c", "b", "a"})
        three.AddAnimation(along(name, 40));

    KeyframeMixer mixer(29, &memory);
    mixer.ReserveFrameBlocks(2, 3, 2);
    const int reserved = memory.blocks;
    EXPECT_LE(memory.bytes, KeyframeMixer::FrameBlockBytes(2, 3, 2));
    Matrix4 a = Renderer::Identity(), b = Renderer::Identity();
    mixer.RegisterOutput("a", &a);
    mixer.RegisterOutput("b", &b);
    mixer.RegisterAnimationSet(one);
    const int twoIndex = mixer.RegisterAnimationSet(two);
    EXPECT_EQ(memory.blocks, reserved) << "registered within the reservation";
    mixer.SetTrackAnimationSet(0, twoIndex);
    mixer.SetTrackEnable(0, true);
    mixer.AdvanceTime(0.5);
    ExpectMatrix(b, Renderer::Translation(15, 0, 0), "the second set's second output");

    const int threeIndex = mixer.RegisterAnimationSet(three);
    EXPECT_GT(memory.blocks, reserved) << "a set past the reservation";
    mixer.AdvanceTime(0.2);
    ExpectMatrix(b, Renderer::Translation(21, 0, 0), "the playing track, after its blocks grew");
    mixer.SetTrackAnimationSet(0, threeIndex);
    mixer.SetTrackPosition(0, 0.0);
    mixer.AdvanceTime(0.25);
    ExpectMatrix(a, Renderer::Translation(10, 0, 0), "the set past the reservation");
}

// A pose keeps its mixer's blocks and its three runs of matrices in one run of memory.
TEST(SkeletonPlayback, APoseFrameBlockHoldsTheMixerBlocksAndTheMatrices)
{
    MeshFiles::Skeleton s = ThreeBones(3);
    s.animations.push_back(s.animations[0]);
    s.animations.back().name = "run";
    const auto skeleton = Load(s.Write());
    SkeletonPose pose(*skeleton);
    const std::span<const std::byte> block = pose.FrameBlock();
    const auto within = [&](std::span<const std::byte> part) {
        return !part.empty() && part.data() >= block.data() && part.data() + part.size() <= block.data() + block.size();
    };
    EXPECT_TRUE(within(pose.Mixer().FrameBlocks()));
    for (const auto matrices : {pose.LocalMatrices(), pose.ModelMatrices(), pose.SkinMatrices()})
        EXPECT_TRUE(within(std::as_bytes(matrices)));
    EXPECT_LE(block.size(), KeyframeMixer::FrameBlockBytes(2, 4, 2) + 9 * sizeof(Matrix4) + alignof(Matrix4));
}

TEST(SkeletonQueries, WorldToLocalKeepsTheFirstOfEqualDistances)
{
    MeshFiles::Skeleton s;
    // Bones 1 and 2 lie at the same distance from the origin; bone 0 is far away.
    s.bones = {{"far", 255, 1, Renderer::Translation(100, 0, 0)},
               {"left", 2, 255, Renderer::Translation(-103, 0, 0)},
               {"right", 255, 255, Renderer::Translation(-97, 0, 0)}};
    const auto skeleton = Load(s.Write());
    SkeletonPose pose(*skeleton);
    pose.Update(0.0);
    EXPECT_EQ(NearestBone(pose, {0, 0, 0}), 1);
    EXPECT_EQ(NearestBone(pose, {4.5f, 0, 0}), 2);
    // A world point goes through the inverse of the object's world matrix first.
    EXPECT_EQ(WorldToLocal(pose, Renderer::Translation(50, 0, 0), {148, 0, 0}), 0);
}

TEST(SkeletonAuxiliaryKeys, OnALightFlagNoBoneAndOnABoneFeedTheAuxiliaryValues)
{
    MeshFiles::Skeleton s = ThreeBones(3);
    s.lights = {{"lamp", 1, 0xFF8000, {1, 2, 3}, {0, 0, 1}, {5, 6, 7}, 1}};
    MeshFiles::Track lamp;
    lamp.targetKind = 1;
    lamp.target = 0;
    lamp.translation = {{0, {9, 9, 9}}};
    lamp.auxTranslation = {{0, {0.5f, 0.25f, 0}}};
    s.animations[0].tracks.push_back(lamp);
    const auto lightOnly = Load(s.Write());
    EXPECT_FALSE(lightOnly->HasAuxiliaryBones());
    for (const auto& bone : lightOnly->Bones())
        EXPECT_FALSE(bone.auxiliary);
    SkeletonPose lit(*lightOnly);
    EXPECT_TRUE(lit.AuxiliaryValues().empty());
    EXPECT_EQ(lit.AuxiliaryConstant().count, 0u);
    ASSERT_EQ(lit.Lights().size(), 1u);
    EXPECT_NEAR(lit.Lights()[0].colour[1], 128.0f / 255.0f, kTolerance);
    lit.Start(0, 1.0f, false);
    lit.Update(0.0);
    // The light's animation moves its position; its auxiliary animation its parameters.
    EXPECT_EQ(lit.Lights()[0].position, (Renderer::Vector3{9, 9, 9}));
    EXPECT_EQ(lit.Lights()[0].parameters, (Renderer::Vector3{0.5f, 0.25f, 0}));

    s.animations[0].tracks[1].auxTranslation = {{0, {1, 2, 3}}};
    s.unskinned = 1;
    const auto boneAux = Load(s.Write());
    EXPECT_TRUE(boneAux->HasAuxiliaryBones());
    EXPECT_TRUE(boneAux->Bones()[1].auxiliary);
    EXPECT_FALSE(boneAux->Bones()[0].auxiliary);
    SkeletonPose pose(*boneAux);
    EXPECT_EQ(pose.AuxiliaryConstant().count, 2u) << "skinned bones only";
    EXPECT_EQ(pose.SkinConstant().count, 2u);
    EXPECT_EQ(pose.AuxiliaryValues()[1], (std::array<float, 4>{0, 0, 1, 0}));
    pose.Start(0, 1.0f, false);
    pose.Update(0.0);
    EXPECT_EQ(pose.AuxiliaryValues()[1], (std::array<float, 4>{1, 2, 3, 0}));
    EXPECT_EQ(pose.AuxiliaryValues()[0], (std::array<float, 4>{0, 0, 1, 0}));
}

TEST(SkeletonFiles, BoneCountLimits)
{
    const auto withBones = [](int count, int unskinned) {
        MeshFiles::Skeleton s;
        for (int i = 0; i < count; ++i)
            s.bones.push_back({"b" + std::to_string(i), std::uint8_t(i + 1 < count ? i + 1 : 255), 255, Renderer::Identity()});
        s.unskinned = std::uint8_t(unskinned);
        return s.Write();
    };
    EXPECT_EQ(Load(withBones(50, 0))->SkinnedBoneCount(), 50);
    EXPECT_EQ(Load(withBones(60, 10))->SkinnedBoneCount(), 50);
    const std::wstring tooMany = L"Too many bones. There must be less than 50 bones.";
    EXPECT_EQ(ErrorOf(withBones(51, 0)), tooMany);
    EXPECT_EQ(ErrorOf(withBones(3, 4)), tooMany);
    MeshFiles::Skeleton none;
    EXPECT_EQ(ErrorOf(none.Write()), L"There must be at least 1 bone");
}

TEST(SkeletonFiles, BadFilesAreRefused)
{
    EXPECT_EQ(ErrorOf({3, 1, 0, 0, 0, 0}), L"File is too small.");
    auto wrong = ThreeBones(3).Write();
    wrong[0] = 4;
    EXPECT_EQ(ErrorOf(wrong), L"Wrong version. Expected 3 but got 4");

    // Every truncation of a file with lights, tracks and keys, in both versions.
    for (std::uint8_t version : {3, 2})
    {
        MeshFiles::Skeleton s = ThreeBones(version);
        s.lights = {{"lamp", 0, 0, {}, {}, {}, 0}};
        const auto full = s.Write();
        EXPECT_EQ(Load(full)->AnimationSets().size(), 1u);
        for (std::size_t size = 8; size < full.size(); ++size)
        {
            const std::wstring message = ErrorOf({full.begin(), full.begin() + std::ptrdiff_t(size)});
            EXPECT_NE(message, L"(loaded)") << "version " << int(version) << " cut at " << size;
        }
    }

    MeshFiles::Skeleton badTarget = ThreeBones(3);
    badTarget.animations[0].tracks[1].target = 3;
    EXPECT_EQ(ErrorOf(badTarget.Write()).rfind(L"Track target index out of range", 0), 0u);
    badTarget.animations[0].tracks[1] = {};
    badTarget.animations[0].tracks[1].targetKind = 1;  // a light, and there is none
    EXPECT_EQ(ErrorOf(badTarget.Write()).rfind(L"Track target index out of range", 0), 0u);

    MeshFiles::Skeleton badLink = ThreeBones(3);
    badLink.bones[1].sibling = 3;
    EXPECT_EQ(ErrorOf(badLink.Write()).rfind(L"Bone index out of range", 0), 0u);
    MeshFiles::Skeleton cycle = ThreeBones(3);
    cycle.bones[2].child = 0;
    EXPECT_EQ(ErrorOf(cycle.Write()).rfind(L"Bone links do not form a tree", 0), 0u);

    // Key times that are not finite or run backwards cannot be sampled.
    for (const float time : {std::nanf(""), INFINITY})
    {
        MeshFiles::Skeleton nan = ThreeBones(3);
        nan.animations[0].tracks[1].translation = {{time, {0, 1, 0}}};
        EXPECT_EQ(ErrorOf(nan.Write()).rfind(L"Animation keys are not in time order", 0), 0u);
    }
    MeshFiles::Skeleton backwards = ThreeBones(3);
    backwards.animations[0].tracks[1].translation = {{5, {0, 1, 0}}, {4, {0, 2, 0}}};
    EXPECT_EQ(ErrorOf(backwards.Write()).rfind(L"Animation keys are not in time order", 0), 0u);

    // A count of animations the file cannot hold is refused before anything is sized by it.
    auto lying = ThreeBones(3).Write();
    lying[3] = lying[4] = lying[5] = lying[6] = 0xFF;
    EXPECT_NE(ErrorOf(lying), L"(loaded)");
}

TEST(SkeletonResources, SharedByPathThroughTheDeviceResourceManager)
{
    TestFolder folder;
    const auto path = (folder.Path() / "hero.sk").wstring();
    const auto bytes = ThreeBones(3).Write();
    std::ofstream(folder.Path() / "hero.sk", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    Resource::DeviceResourceManager manager;
    {
        const auto first = GetSkeleton(path, manager);
        const auto second = GetSkeleton(path, manager);
        ASSERT_TRUE(first);
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_EQ(first->Bones().size(), 3u);
        EXPECT_EQ(manager.GroupOf(*first), 0);
        for (int event = 0; event < 4; ++event)
            EXPECT_TRUE(AnimatedSkeleton::OnDeviceEvent(Resource::DeviceEvent(event), *first.Get(), nullptr));
        EXPECT_FALSE(AnimatedSkeleton::OnDeviceEvent(Resource::DeviceEvent(7), *first.Get(), nullptr));
    }
    EXPECT_THROW(GetSkeleton((folder.Path() / "none.sk").wstring(), manager), File::FileNotFound);
    // A folder or a FIFO where a file is expected is a clear error, not a crash or a hang.
    EXPECT_THROW(GetSkeleton(folder.Path().wstring(), manager), File::FileNotFound);
    ASSERT_EQ(::mkfifo((folder.Path() / "pipe.sk").c_str(), 0600), 0);
    EXPECT_THROW(GetSkeleton((folder.Path() / "pipe.sk").wstring(), manager), File::FileNotFound);
    manager.CollectGarbage(0);
}
