#pragma once
// The animated pose of one skeleton instance: its keyframe mixer with the bones, lights and
// auxiliary values as outputs, the track switching of animation starts (cross-fades over 0.1
// seconds across three tracks), and the skin matrices (inverse bind x animated world) that skinned
// meshes are drawn with. It holds pointers into itself, so it never moves.

#include "animation/mesh/animated_skeleton.h"
#include "animation/mesh/keyframe_animation.h"
#include "renderer/graphics_object.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

namespace Animation
{
    // One skeleton light as the animation moves it.
    struct AnimatedLight
    {
        Renderer::Vector3 position{};
        Renderer::Vector3 direction{};
        // Red, green, blue, each channel / 255.
        Renderer::Vector3 colour{};
        Renderer::Vector3 parameters{};
        std::uint8_t kind = 0;
        std::uint8_t flag = 0;
        Renderer::Matrix4 matrix = Renderer::Identity();
        Renderer::Matrix4 auxiliaryMatrix = Renderer::Identity();
    };

    class SkeletonPose
    {
    public:
        static constexpr double kCrossFadeSeconds = 0.1;

        explicit SkeletonPose(const AnimatedSkeleton& skeleton);
        SkeletonPose(const SkeletonPose&) = delete;
        SkeletonPose& operator=(const SkeletonPose&) = delete;

        // An animation starts at its beginning with the given track speed; interrupted blends from
        // the current track to the next one (after 2 comes 0) over 0.1 seconds. An index outside the
        // skeleton's sets plays nothing on the new track.
        void Start(int animationIndex, float speed, bool interrupted);
        void SetSpeed(float speed);
        void Seek(double seconds);
        // Advances the mixer and, when it moved the bones, recomputes their model and skin matrices.
        void Update(double elapsed);
        // Counts the recomputations of the bones: equal counts, equal pose.
        std::uint64_t Version() const { return m_version; }

        const AnimatedSkeleton& Skeleton() const { return m_skeleton; }
        int CurrentTrack() const { return m_track; }
        const KeyframeMixer& Mixer() const { return m_mixer; }
        std::span<const Renderer::Matrix4> LocalMatrices() const { return {m_local, m_boneCount}; }
        std::span<const Renderer::Matrix4> SkinMatrices() const { return {m_skin, m_boneCount}; }
        // Empty unless the skeleton has auxiliary bone keys; each starts (0, 0, 1, 0).
        const std::vector<std::array<float, 4>>& AuxiliaryValues() const { return m_auxiliaryValues; }
        const std::vector<AnimatedLight>& Lights() const { return m_lights; }
        // The bone's current transform in model space (its local matrix through its parents'),
        // which the skin matrix is the inverse bind times.
        const Renderer::Matrix4& GetBoneTransform(int bone) const { return m_world[std::size_t(bone)]; }
        // Every bone's transform as above, in one run that stays where it is for the pose's life.
        std::span<const Renderer::Matrix4> ModelMatrices() const { return {m_world, m_boneCount}; }

        // The memory a frame of Update reads and writes beyond the pose itself, in one run: the
        // mixer's sets, bindings and key cursors, then the local, model and skin matrices.
        std::span<const std::byte> FrameBlock() const { return m_frameBlock; }

        // Shader constants over the skinned bones (B - U) of the arrays above, read in place.
        const Renderer::MatrixArrayObject& SkinConstant() const { return m_skinConstant; }
        const Renderer::VectorArrayObject& AuxiliaryConstant() const { return m_auxiliaryConstant; }

    private:
        const AnimatedSkeleton& m_skeleton;
        // One block, sized for them when the pose is made, for the mixer's frame blocks and the
        // matrices: a frame reads and writes them together, and thousands of poses are walked a
        // frame, so each block elsewhere in the heap would be another miss per pose.
        std::pmr::monotonic_buffer_resource m_frameMemory;
        KeyframeMixer m_mixer;
        // The local, model and skin matrices of every bone, one block of three runs: a frame's pass
        // reads and writes them together.
        std::pmr::vector<Renderer::Matrix4> m_matrices;
        std::span<const std::byte> m_frameBlock;
        std::size_t m_boneCount = 0;
        Renderer::Matrix4* m_local = nullptr;
        Renderer::Matrix4* m_world = nullptr;
        Renderer::Matrix4* m_skin = nullptr;
        std::vector<Renderer::Matrix4> m_auxiliaryMatrices;
        std::vector<std::array<float, 4>> m_auxiliaryValues;
        // Where the mixer writes an auxiliary translation before it is copied into the value.
        std::vector<Renderer::Vector3> m_auxiliaryTranslations;
        std::vector<AnimatedLight> m_lights;
        Renderer::MatrixArrayObject m_skinConstant;
        Renderer::VectorArrayObject m_auxiliaryConstant;
        int m_track = 0;
        std::uint64_t m_version = 0;
        // Every bone's file matrix is affine, and its inverse bind's rows end in 0 (the keys always
        // make affine matrices): the pose pass needs no check per product.
        bool m_affine = true;
    };

    // The bone nearest to a point in model space (the first of equal distances), or -1 without bones.
    int NearestBone(const SkeletonPose& pose, const Renderer::Vector3& modelPoint);
    // The same for a world point, given the object's world matrix.
    int WorldToLocal(const SkeletonPose& pose, const Renderer::Matrix4& world, const Renderer::Vector3& worldPoint);
}
