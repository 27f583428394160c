#pragma once
// The components of the "ot" kind that are built on the actions ("Actor", "Monster") and on item
// records ("ObjectMagicProperties", "Inventories", "WorldItem"), registered at start-up into the registry that
// the object core's RegisterObjectKind made, as the core's own factories are.

#include <memory>
#include <vector>

#include "game/game_object_register.h"

namespace Game
{
    class ComponentTypeFactory;

    // Start-up scope objects, each made after RegisterObjectKind and ended before it: they register
    // their factories in the "ot" registry, so that these names resolve to them from then on, and
    // end them in the reverse order. Each throws std::logic_error while the "ot" kind is not registered.
    class ActorComponentFactories
    {
    public:
        // "Actor", "Monster".
        ActorComponentFactories();
        ~ActorComponentFactories();
        ActorComponentFactories(const ActorComponentFactories&) = delete;
        ActorComponentFactories& operator=(const ActorComponentFactories&) = delete;

    private:
        GameObjectRegisterHandle register_;
        std::vector<std::unique_ptr<ComponentTypeFactory>> factories_;
    };

    class ItemComponentFactories
    {
    public:
        // "ObjectMagicProperties", "Inventories", "WorldItem".
        ItemComponentFactories();
        ~ItemComponentFactories();
        ItemComponentFactories(const ItemComponentFactories&) = delete;
        ItemComponentFactories& operator=(const ItemComponentFactories&) = delete;

    private:
        GameObjectRegisterHandle register_;
        std::vector<std::unique_ptr<ComponentTypeFactory>> factories_;
    };
}
