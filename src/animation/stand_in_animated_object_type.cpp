/*
 * Hands out types by path through the resource manager; the two virtual variants use the global
 * manager and record what the type was made from when their call is the one that creates it.
 */
#include "animation/stand_in_animated_object_type.h"

namespace AnimationStandIn
{
    AnimatedObjectTypeHandle GetAnimatedObjectType(std::wstring_view path, ::Resource::Manager& manager)
    {
        return AnimatedObjectTypeHandle::Load(path, manager);
    }

    AnimatedObjectTypeHandle GetFixedMeshObjectType(std::wstring_view path, std::wstring_view fixedMesh)
    {
        ::Resource::Manager& manager = ::Resource::Manager::GetGlobal();
        // Asked before Load, since afterwards a new type could not be told from a cached one. A
        // cached type keeps its source and mesh, even when this call names a different mesh.
        const bool cached = manager.Find(path) != nullptr;
        AnimatedObjectTypeHandle type = AnimatedObjectTypeHandle::Load(path, manager);
        if (!cached)
        {
            type->source = AnimatedObjectType::Source::FixedMesh;
            type->fixedMesh = fixedMesh;
        }
        return type;
    }

    AnimatedObjectTypeHandle GetSkinnedMeshObjectType(std::wstring_view path, std::wstring_view skeleton, std::wstring_view animationMetadata,
                                                      std::wstring_view skinnedMesh)
    {
        ::Resource::Manager& manager = ::Resource::Manager::GetGlobal();
        const bool cached = manager.Find(path) != nullptr;
        AnimatedObjectTypeHandle type = AnimatedObjectTypeHandle::Load(path, manager);
        // The same first-call rule covers all four fields, so they describe one single request.
        if (!cached)
        {
            type->source = AnimatedObjectType::Source::SkinnedMesh;
            type->skeleton = skeleton;
            type->animationMetadata = animationMetadata;
            type->skinnedMesh = skinnedMesh;
        }
        return type;
    }
}
