#pragma once
// The factories of the object core's world components, added to the two component registries at
// start-up: the networked ones to the "ot" registry, the client ones to the "otc" registry. Those
// built on actions and items come from Game::ActorComponentFactories (kestrune_world).

#include <memory>
#include <vector>

namespace Game
{
    class ComponentRegistry;
    class ComponentTypeFactory;

    using ComponentFactoryList = std::vector<std::unique_ptr<ComponentTypeFactory>>;

    void AddWorldComponentFactories(ComponentRegistry& registry, ComponentFactoryList& factories);
    void AddClientWorldComponentFactories(ComponentRegistry& registry, ComponentFactoryList& factories);
    // The client's "Portal", which replaces the object kind's plain one for the types loaded after it.
    void AddClientPortalFactory(ComponentRegistry& registry, ComponentFactoryList& factories);
}
