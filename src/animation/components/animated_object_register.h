#pragma once
// "Metadata/AnimatedObjectRegister": the two parsing kinds of animated-object types ("ao", "aoc")
// and a live, path-sorted list of animated-object paths that other code registers with one value
// each. No file is read: the path only names the resource.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "resource/handle.h"
#include "resource/resource.h"
#include "game/component.h"

namespace Animation
{
    class AnimatedObjectRegister : public ::Resource::Resource
    {
    public:
        static constexpr const wchar_t* ResourcePath = L"Metadata/AnimatedObjectRegister";

        struct Entry
        {
            // Owned by whoever registered it; it must outlive the registration.
            const std::wstring* path;
            std::uint32_t value;
        };
        struct Kind
        {
            std::wstring name;
            Game::ComponentRegistry* registry = nullptr;
        };

        AnimatedObjectRegister(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner) {}

        const std::vector<Entry>& Entries() const { return entries_; }
        Kind serverKind;
        Kind clientKind;

    private:
        friend struct AnimatedObjectRegistration;
        friend struct AnimatedObjectRegisterAccess;
        std::vector<Entry> entries_;
    };
    using AnimatedObjectRegisterHandle = ::Resource::Handle<AnimatedObjectRegister>;

    AnimatedObjectRegisterHandle GetAnimatedObjectRegister();

    // The token of one registration: it keeps the register alive until it is removed.
    struct AnimatedObjectRegistration
    {
        AnimatedObjectRegisterHandle owner;
        const std::wstring* path = nullptr;
    };

    struct AnimatedObjectRegisterAccess
    {
        // Inserts before the first entry whose path is not less, so a newer equal path comes first.
        static AnimatedObjectRegistration Add(const AnimatedObjectRegisterHandle& owner, const std::wstring& path, std::uint32_t value);
        // Erases the first entry whose path is not less than the token's, then releases the token's handle.
        static void Remove(AnimatedObjectRegistration& registration);
        struct Found
        {
            AnimatedObjectRegisterHandle owner;
            const std::uint32_t* value = nullptr;
        };
        // An entry with exactly the path, or {empty, none}.
        static Found Find(std::wstring_view path, const AnimatedObjectRegisterHandle& owner);
    };

    // The registry of animated-object components, one per kind.
    using ComponentRegistry = Game::ComponentRegistry;

    // Start-up scope object: installs the kind "ao" with its component registry in the register,
    // and empties the kind (no name, no registry) when it ends. The components of animated objects
    // ("AnimationController", "AttachedAnimatedObject", "Hull") are not built yet, so the registry
    // holds no factories: an "ao" file naming one of them fails with "does not exist".
    class RegisterAnimatedObjectKind
    {
    public:
        RegisterAnimatedObjectKind();
        ~RegisterAnimatedObjectKind();
        RegisterAnimatedObjectKind(const RegisterAnimatedObjectKind&) = delete;
        RegisterAnimatedObjectKind& operator=(const RegisterAnimatedObjectKind&) = delete;

        ComponentRegistry& GetRegistry() { return *registry_; }

    private:
        AnimatedObjectRegisterHandle register_;
        std::unique_ptr<ComponentRegistry> registry_;
        std::vector<std::unique_ptr<Game::ComponentTypeFactory>> factories_;
    };
}
