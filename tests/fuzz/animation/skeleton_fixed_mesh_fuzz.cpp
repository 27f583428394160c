// The skeleton and fixed-mesh readers on arbitrary bytes: each either builds its object or refuses
// the input with a Resource::Exception, never reading outside the input. A skeleton that loads is
// posed through every animation for a few frames, cross-fades included, so that whatever keys it
// holds (NaN, unordered times, huge tick rates) are sampled too. The first byte picks the reader.

#include "animation/mesh/animated_skeleton.h"
#include "animation/mesh/skeleton_pose.h"
#include "platform/device/null_device.h"
#include "renderer/fixed_mesh.h"
#include "resource/exception.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static Resource::Manager manager;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (data[0] % 2 == 0)
    {
        try
        {
            Animation::AnimatedSkeleton skeleton(L"fuzz.sk", manager, bytes);
            Animation::SkeletonPose pose(skeleton);
            const int sets = int(skeleton.AnimationSets().size());
            for (int i = 0; i < sets && i < 8; ++i)
            {
                pose.Start(i, 1.0f, i % 2 == 1);
                pose.Update(0.05);
                pose.Update(0.4);
            }
            pose.Update(0.0);
            (void)Animation::NearestBone(pose, {0.0f, 0.0f, 0.0f});
        }
        catch (const Resource::Exception&)
        {
        }
        return 0;
    }
    Platform::NullDevice device({4, 4, Platform::PixelFormat::X8R8G8B8, true});
    Renderer::FixedMesh mesh(L"fuzz.fmt", manager);
    try
    {
        mesh.Load(bytes, device);
        // Every section lies inside the index buffer.
        for (const Renderer::FixedMeshSection& section : mesh.Sections())
            if (std::uint64_t(section.section.startIndex) + section.section.indexCount > mesh.WholeMesh().indexCount)
                __builtin_trap();
    }
    catch (const Resource::Exception&)
    {
    }
    return 0;
}
