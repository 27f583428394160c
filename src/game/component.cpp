/*
 * Maps component names to the factories that build their types. A factory enters itself in its
 * registry when constructed and leaves it when destroyed, so the registry must outlive it;
 * CreateType looks the factory up by name and returns an empty result for an unknown one.
 */
#include "game/component.h"

#include "game/game_object.h"

namespace Game
{
    // The cast is unchecked: the owner has to be a GameObject.
    GameObject& NetworkedComponent::GetGameObject() const
    {
        return static_cast<GameObject&>(GetOwner());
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
        return {factory->CreateType(owner), factory->GetName()};
    }

    const ComponentTypeFactory* ComponentRegistry::Find(const std::string& name) const
    {
        auto it = factories_.find(name);
        return it == factories_.end() ? nullptr : it->second;
    }
}
