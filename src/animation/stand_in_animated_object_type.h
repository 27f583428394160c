#pragma once
// Animated-object types as the terrain sees them: a cached type per .ao path, either read from
// that file or made up ("virtual") from a fixed mesh or a skinned mesh when the file does not
// exist. Only the identity of a type and what it was made from are kept here; the parts of an
// animated object (skeleton, meshes, hull, effects) are not built.

#include <memory>
#include <string>
#include <string_view>

#include "animation/stand_in_animation_controller.h"

#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"

namespace AnimationStandIn
{
    class AnimatedObjectType : public ::Resource::Resource
    {
    public:
        enum class Source
        {
            File,
            FixedMesh,
            SkinnedMesh,
        };

        AnimatedObjectType(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner) {}

        // What a virtual type was made from; set by the call that first created it.
        Source source = Source::File;
        std::wstring fixedMesh;
        std::wstring skeleton;
        std::wstring animationMetadata;
        std::wstring skinnedMesh;
        // Stand-in until .ao files are read: the type's "AnimationController" component type, or
        // null when it has none. Set by whoever builds the type (tests, for now).
        std::shared_ptr<AnimationControllerType> animationController;
    };
    using AnimatedObjectTypeHandle = ::Resource::Handle<AnimatedObjectType>;

    // The type of an .ao path, from the cache or newly made.
    AnimatedObjectTypeHandle GetAnimatedObjectType(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    // A virtual type named by the .ao path that shows one fixed mesh.
    AnimatedObjectTypeHandle GetFixedMeshObjectType(std::wstring_view path, std::wstring_view fixedMesh);
    // A virtual type named by the .ao path that animates a skinned mesh.
    AnimatedObjectTypeHandle GetSkinnedMeshObjectType(std::wstring_view path, std::wstring_view skeleton, std::wstring_view animationMetadata,
                                                      std::wstring_view skinnedMesh);
}
