/*
 * Keeps a list of object paths with their values, ordered by path so that insertion, removal and
 * lookup share one binary search. Callers go through AnimatedObjectRegisterAccess with a handle to
 * the register resource. RegisterAnimatedObjectKind puts a component registry with the Hull
 * factory into that register and takes it out again when destroyed.
 */
#include "animation/components/animated_object_register.h"

#include "animation/components/hull.h"
#include "game/component.h"

#include <algorithm>

#include "utility/string_conversion.h"

namespace Animation
{
    namespace
    {
        auto LowerBound(std::vector<AnimatedObjectRegister::Entry>& entries, std::wstring_view path)
        {
            return std::lower_bound(entries.begin(), entries.end(), path,
                                    [](const AnimatedObjectRegister::Entry& e, std::wstring_view p) { return Utility::CompareUtf16(*e.path, p) < 0; });
        }
    }

    AnimatedObjectRegisterHandle GetAnimatedObjectRegister()
    {
        return AnimatedObjectRegisterHandle::Load(AnimatedObjectRegister::ResourcePath);
    }

    AnimatedObjectRegistration AnimatedObjectRegisterAccess::Add(const AnimatedObjectRegisterHandle& owner, const std::wstring& path, std::uint32_t value)
    {
        auto& entries = owner->entries_;
        // The entry keeps the address of the caller's string, which must stay alive and unchanged
        // until Remove, as later searches read it.
        entries.insert(LowerBound(entries, path), AnimatedObjectRegister::Entry{&path, value});
        return {owner, &path};
    }

    void AnimatedObjectRegisterAccess::Remove(AnimatedObjectRegistration& registration)
    {
        if (!registration.owner)
            return;
        auto& entries = registration.owner->entries_;
        auto it = LowerBound(entries, *registration.path);
        if (it != entries.end())
            entries.erase(it);
        // Released after the erase, because entries refers into the register this handle holds.
        registration.owner.Release();
        registration.path = nullptr;
    }

    AnimatedObjectRegisterAccess::Found AnimatedObjectRegisterAccess::Find(std::wstring_view path, const AnimatedObjectRegisterHandle& owner)
    {
        auto& entries = owner->entries_;
        auto it = LowerBound(entries, path);
        // A missing path still yields a position: with entries a and c, b lands on c, so equality
        // has to be checked.
        if (it == entries.end() || Utility::CompareUtf16(*it->path, path) != 0)
            return {};
        // The value pointer leads into the vector and holds until the next Add or Remove.
        return {owner, &it->value};
    }

    namespace
    {
        class HullFactory : public Game::ComponentTypeFactory
        {
        public:
            explicit HullFactory(Game::ComponentRegistry& registry) : ComponentTypeFactory(registry, "Hull") {}
            Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new Components::HullType(owner); }
        };
    }

    RegisterAnimatedObjectKind::RegisterAnimatedObjectKind()
        : register_(GetAnimatedObjectRegister()), registry_(std::make_unique<ComponentRegistry>())
    {
        register_->serverKind = {L"ao", registry_.get()};
        factories_.push_back(std::make_unique<HullFactory>(*registry_));
    }

    RegisterAnimatedObjectKind::~RegisterAnimatedObjectKind()
    {
        // The register points at the registry without owning it, so that link is cut first; the
        // factories, built on the registry, go before it.
        register_->serverKind = {};
        factories_.clear();
        registry_.reset();
        register_.Release();
    }
}
