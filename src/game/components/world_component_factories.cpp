#include "game/components/world_component_factories.h"

#include "game/component.h"
#include "game/components/magic_properties.h"
#include "game/components/pathfinding.h"

namespace Game
{
    namespace
    {
        template <typename Type>
        class Factory : public ComponentTypeFactory
        {
        public:
            Factory(ComponentRegistry& registry, const char* name) : ComponentTypeFactory(registry, name) {}
            ComponentType* CreateType(ObjectType& owner) const override { return new Type(owner); }
        };

        template <typename Type>
        void Add(ComponentRegistry& registry, ComponentFactoryList& factories, const char* name)
        {
            factories.push_back(std::make_unique<Factory<Type>>(registry, name));
        }
    }

    void AddWorldComponentFactories(ComponentRegistry& registry, ComponentFactoryList& factories)
    {
        Add<Components::PathfindingType>(registry, factories, "Pathfinding");
        Add<Components::ObjectMagicPropertiesType>(registry, factories, "ObjectMagicProperties");
        Add<Components::InventoriesType>(registry, factories, "Inventories");
    }

    void AddClientWorldComponentFactories(ComponentRegistry&, ComponentFactoryList&)
    {
    }
}
