#pragma once
// Skeleton files: the bone hierarchy with its bind pose, the lights that ride on the model and the
// keyframed animations, read from a little-endian binary file (versions 3 and 2, which differ only
// in their track records). A skeleton is a resource of the device-resource manager, shared by path.

#include "animation/mesh/keyframe_animation.h"
#include "renderer/device_resource_manager.h"
#include "renderer/matrix_maths.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace Animation
{
    inline constexpr int kMaxSkinnedBones = 50;
    inline constexpr std::uint8_t kNoBone = 255;

    struct SkeletonBone
    {
        std::uint8_t nextSibling = kNoBone;
        std::uint8_t firstChild = kNoBone;
        Renderer::Matrix4 local{};
        Renderer::Matrix4 inverseBind = Renderer::Identity();
        Renderer::Matrix4 bind = Renderer::Identity();
        int index = 0;
        std::string name;
        // A track gives the bone auxiliary keys.
        bool auxiliary = false;
    };

    struct SkeletonLight
    {
        // 0 a point light, any other value a spot light.
        std::uint8_t kind = 0;
        // Red in bits 16-23, green in 8-15, blue in 0-7.
        std::uint32_t colour = 0;
        Renderer::Vector3 position{};
        Renderer::Vector3 direction{};
        Renderer::Vector3 parameters{};
        std::uint8_t flag = 0;
        std::string name;
    };

    class AnimatedSkeleton : public ::Resource::Resource
    {
    public:
        // Reads the file through the pack-or-disk stream; File::FileNotFound passes on, every other
        // failure is a Resource::Exception named by the path.
        AnimatedSkeleton(const std::wstring& path, ::Resource::Manager& manager);
        // The same over bytes already read (the path names the errors).
        AnimatedSkeleton(const std::wstring& path, ::Resource::Manager& manager, std::span<const std::uint8_t> bytes);

        const std::vector<SkeletonBone>& Bones() const { return m_bones; }
        const std::vector<SkeletonLight>& Lights() const { return m_lights; }
        int UnskinnedBoneCount() const { return m_unskinned; }
        int SkinnedBoneCount() const { return int(m_bones.size()) - m_unskinned; }
        bool HasAuxiliaryBones() const { return m_auxiliary; }
        const std::vector<KeyframedAnimationSet>& AnimationSets() const { return m_sets; }
        // Index of the set of that name, or -1.
        int FindAnimation(const std::string& name) const;

        // Bones in the order the pose is computed (parents before children) with each one's
        // parent (-1 for bone 0). Bones not reachable from bone 0 are not in it.
        struct PoseStep
        {
            int bone;
            int parent;
        };
        const std::vector<PoseStep>& PoseOrder() const { return m_poseOrder; }

        // The device-resource handler: nothing to do for the four device events.
        static bool OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device);

    private:
        void Read(std::span<const std::uint8_t> bytes);

        std::vector<SkeletonBone> m_bones;
        std::vector<SkeletonLight> m_lights;
        int m_unskinned = 0;
        bool m_auxiliary = false;
        std::vector<KeyframedAnimationSet> m_sets;
        std::unordered_map<std::string, int> m_setIndices;
        std::vector<PoseStep> m_poseOrder;
    };

    // Index of the first bone of that exact name, or the bone count.
    int GetBoneIndex(const AnimatedSkeleton& skeleton, const std::string& name);

    // Get-or-load through the device-resource manager; a missing file is tried once more under its
    // replacement name while the replacement table is active.
    ::Resource::Handle<AnimatedSkeleton> GetSkeleton(const std::wstring& path,
                                                     ::Resource::DeviceResourceManager& manager = ::Resource::GetDeviceResourceManager());
}
