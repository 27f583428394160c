#pragma once
// Step 18 of the program main: the object kinds the client knows, registered before the states
// that create objects exist.

#include "animation/animated_object_register.h"
#include "game/client/client_object_kind.h"
#include "game/client/render_item.h"
#include "game/game_object_register.h"
#include "items/component_registry.h"
#include "world/actor_component_factories.h"

namespace Client
{
    // The action names of the action framework (every registration once; a later call registers
    // only what an earlier one could not), and the client rendering pieces the client
    // animated-object kind needs (client_rendering.h).
    void RegisterObjectKinds();

    // The registry scopes main holds until it ends: item components as the item kind "ot", the
    // client's item component as the item kind "otc", the game-object components as kind "ot" with
    // the client's handlers of "Stats", "Actor" and "Portal" in it and the components built on actions and item records ("Actor", "Monster",
    // "ObjectMagicProperties", "Inventories") beside the object core's, the client's game-object
    // kind "otc", the animated-object kind "ao" and the client's animated-object kind "aoc". Made
    // in that order and ended in reverse. Each loads the tables of its register when made (the
    // game-object register also its file "Metadata/GameObjectRegister"); a load that fails throws
    // what the load reported, after the scopes made before it have ended, so nothing stays
    // installed. The skills have no components yet and are not registered.
    class ObjectKindScopes
    {
    public:
        ObjectKindScopes() = default;
        ObjectKindScopes(const ObjectKindScopes&) = delete;
        ObjectKindScopes& operator=(const ObjectKindScopes&) = delete;

        Items::RegisterItemKind& GetItemKind() { return items_; }
        Items::RegisterClientItemKind& GetClientItemKind() { return clientItems_; }
        Game::RegisterObjectKind& GetObjectKind() { return objects_; }
        Game::RegisterClientObjectKind& GetClientObjectKind() { return clientObjects_; }
        Animation::RegisterAnimatedObjectKind& GetAnimatedObjectKind() { return animated_; }
        Animation::RegisterClientAnimatedObjectKind& GetClientAnimatedObjectKind() { return clientAnimated_; }

    private:
        // Members are made in declaration order and ended in reverse: the order main needs.
        Items::RegisterItemKind items_;
        Items::RegisterClientItemKind clientItems_;
        Game::RegisterObjectKind objects_;
        Game::ReplicatedComponentFactories replicated_;
        Game::ActorComponentFactories actorComponents_;
        Game::ItemComponentFactories itemComponents_;
        Game::RegisterClientObjectKind clientObjects_;
        Animation::RegisterAnimatedObjectKind animated_;
        Animation::RegisterClientAnimatedObjectKind clientAnimated_;
    };
}
