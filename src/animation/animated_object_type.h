#pragma once
// Animated-object types: the cached type of one .ao path, read from the stem's .ao file (server-
// shaped components) and .aoc file (client components), with inheritance through "extends" and
// virtual types that stand in for loose fixed-mesh and skinned-mesh files.

#include <string>
#include <string_view>

#include "object_model/object_type.h"
#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"

namespace Animation
{
    class AnimatedObjectType : public ::Resource::Resource
    {
    public:
        // Reads the type of the .ao path: Resource::Exception "Filename must end with .ao" for any
        // other ending (case matters), then the errors of the type files.
        AnimatedObjectType(std::wstring path, ::Resource::Manager& owner);

        const Game::ObjectType& GetObjectType() const { return type_; }
        // The path without ".ao".
        const std::wstring& GetStem() const { return stem_; }
        // The number of components read from the .ao kind; the client components follow them.
        std::uint32_t GetServerComponentCount() const { return type_.GetNetworkedCount(); }
        // -1 when the type has no component of that name.
        int FindComponent(std::string_view name) const { return type_.FindComponent(name); }
        // The component type of that name, or null.
        template <typename T>
        T* GetComponentType() const
        {
            const int index = type_.FindComponent(T::Name);
            return index < 0 ? nullptr : dynamic_cast<T*>(&type_.GetComponentType(static_cast<std::size_t>(index)));
        }

    private:
        std::wstring stem_;
        Game::ObjectType type_;
    };
    using AnimatedObjectTypeHandle = ::Resource::Handle<AnimatedObjectType>;

    // Get-or-load by .ao path; a missing file is retried once under its replacement name.
    AnimatedObjectTypeHandle GetAnimatedObjectType(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    AnimatedObjectTypeHandle GetAnimatedObjectTypeFromCString(const wchar_t* path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    // The type named by row (number - 1) of Data/MiscAnimated.dat; std::out_of_range for a number
    // that names no row.
    AnimatedObjectTypeHandle GetMiscAnimatedObjectType(int number);
    // The virtual type of the .ao path whose FixedMesh shows the mesh (parent "Metadata/FmtParent").
    AnimatedObjectTypeHandle GetFixedMeshObjectType(std::wstring_view path, std::wstring_view fixedMesh);
    // The virtual type of the .ao path that animates the skinned mesh (parent "Metadata/Parent").
    AnimatedObjectTypeHandle GetSkinnedMeshObjectType(std::wstring_view path, std::wstring_view skeleton, std::wstring_view animationMetadata,
                                                      std::wstring_view skinnedMesh);
}
