/*
 * Two start-up objects each hold the game object register, fetch the registry of its first object
 * kind, and put component factories into it. Both own their factories in a vector that the
 * destructor empties from the back before it lets the register go. The item object also installs a
 * rarity query for the actions code and takes it out again first.
 */
#include "world/actor_component_factories.h"

#include <stdexcept>

#include "actions/spell_projectiles.h"
#include "object_model/component.h"
#include "game/game_object.h"
#include "items/world_item.h"
#include "world/components/actor.h"
#include "world/components/magic_properties.h"
#include "world/components/monster.h"

namespace Game
{
    namespace
    {
        // Serves types whose constructor takes just the owning ObjectType; the new type is handed
        // to the caller as a raw pointer.
        template <typename Type>
        class SimpleFactory : public ComponentTypeFactory
        {
        public:
            SimpleFactory(ComponentRegistry& registry, const char* name) : ComponentTypeFactory(registry, name) {}
            ComponentType* CreateType(ObjectType& owner) const override { return new Type(owner); }
        };
    }

    namespace
    {
        ComponentRegistry& ObjectKindRegistry(const GameObjectRegisterHandle& owner)
        {
            // Stays null until an object kind has been registered, hence the throw.
            ComponentRegistry* registry = owner->GetKinds().firstRegistry;
            if (registry == nullptr)
                throw std::logic_error("The world's component factories need the object kind \"ot\" registered first");
            return *registry;
        }

        void EndInReverse(std::vector<std::unique_ptr<ComponentTypeFactory>>& factories)
        {
            // Popped one by one because the standard does not fix the order in which a vector
            // destroys its elements.
            while (!factories.empty())
                factories.pop_back();
        }
    }

    ActorComponentFactories::ActorComponentFactories() : register_(GetGameObjectRegister())
    {
        ComponentRegistry& registry = ObjectKindRegistry(register_);
        factories_.push_back(std::make_unique<SimpleFactory<Components::ActorType>>(registry, "Actor"));
        factories_.push_back(std::make_unique<Components::MonsterFactory>(registry, "Monster"));
    }

    ActorComponentFactories::~ActorComponentFactories()
    {
        EndInReverse(factories_);
        register_.Release();
    }

    ItemComponentFactories::ItemComponentFactories() : register_(GetGameObjectRegister())
    {
        ComponentRegistry& registry = ObjectKindRegistry(register_);
        factories_.push_back(std::make_unique<SimpleFactory<Components::ObjectMagicPropertiesType>>(registry, "ObjectMagicProperties"));
        factories_.push_back(std::make_unique<SimpleFactory<Components::InventoriesType>>(registry, "Inventories"));
        factories_.push_back(Components::RegisterWorldItemComponent(registry));
        // The skills below the component ask it for an object's rarity through this query.
        Actions::SetObjectRarityQuery([](const GameObject& object) {
            // An object without the component counts as rarity 0.
            const auto* properties = object.GetComponent<Components::ObjectMagicProperties>("ObjectMagicProperties");
            return properties != nullptr ? static_cast<int>(properties->GetMods().GetRarity()) : 0;
        });
    }

    ItemComponentFactories::~ItemComponentFactories()
    {
        // Cleared first, so that no query looks for the component while its factory is being
        // ended.
        Actions::SetObjectRarityQuery(nullptr);
        EndInReverse(factories_);
        register_.Release();
    }
}
