/*
 * Maps component names to the factories that build component types; factories enter and leave the
 * registry in their constructor and destructor, so the registry must outlive them.
 */
#include "object_model/component.h"

namespace Game
{
    bool NetworkedComponent::OverridesUpdate()
    {
#if defined(__GNUC__) && !defined(__clang__)
        // GCC resolves a bound member function to the address its call would reach; the empty base
        // Update is the only one worth skipping.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
        using UpdateFunction = void (*)(NetworkedComponent*, float);
        // The left side goes through the object's vtable and the right side names the base
        // function, so a class that inherits Update compares equal and gives false.
        return reinterpret_cast<UpdateFunction>(this->*(&NetworkedComponent::Update)) !=
               reinterpret_cast<UpdateFunction>(&NetworkedComponent::Update);
#pragma GCC diagnostic pop
#else
        // Answering true costs only an empty call; a wrong false would stop a component's updates.
        return true;
#endif
    }

    ComponentTypeFactory::ComponentTypeFactory(ComponentRegistry& registry, const char* name) : registry_(&registry), name_(name)
    {
        registry_->factories_[name_] = this;
    }

    ComponentTypeFactory::~ComponentTypeFactory()
    {
        registry_->factories_.erase(name_);
    }

    ComponentRegistry::ComponentRegistry()
    {
        factories_.reserve(8);
        factories_.max_load_factor(1.0f);
    }

    ComponentRegistry::Created ComponentRegistry::CreateType(const std::string& name, ObjectType& owner) const
    {
        const ComponentTypeFactory* factory = Find(name);
        if (factory == nullptr)
            return {};
        // The factory's own name pointer goes out, because ObjectType keeps views of it.
        return {factory->CreateType(owner), factory->GetName()};
    }

    const ComponentTypeFactory* ComponentRegistry::Find(const std::string& name) const
    {
        auto it = factories_.find(name);
        return it == factories_.end() ? nullptr : it->second;
    }
}
