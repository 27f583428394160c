#pragma once
// The client kind "otc" of object types: the registry of the components that exist only on the
// client, and the two client replacements it puts into the "ot" registry ("Portal", "Actor").

#include <memory>

#include "object_model/component.h"
#include "game/game_object_register.h"

namespace Game
{
    // Ten factories, held in this order and ended in the reverse one: Targetable, Render, ClientNPC,
    // ClientWorldItem, ProximityTrigger, BaseEvents, Portal, ObjectSpawner, Actor, SoundEmitter.
    // "Portal" and "Actor" register in the "ot" registry (replacing what held the names there),
    // the rest in this registry ("BaseEvents" is then in both, the object kind having its own). A factory's end erases its name from the
    // registry it registered in, so the earlier "ot" entries are not restored.
    class ClientComponentRegistry : public ComponentRegistry
    {
    public:
        explicit ClientComponentRegistry(ComponentRegistry& objectRegistry);
        ~ClientComponentRegistry() override;

    private:
        std::unique_ptr<ComponentTypeFactory> factories_[10];
    };

    // Start-up scope object: installs the registry as the game-object register's client kind and
    // registers the client script commands; its end uninstalls and deletes the registry. Throws
    // std::logic_error while the "ot" kind is not registered.
    class RegisterClientObjectKind
    {
    public:
        RegisterClientObjectKind();
        ~RegisterClientObjectKind();
        RegisterClientObjectKind(const RegisterClientObjectKind&) = delete;
        RegisterClientObjectKind& operator=(const RegisterClientObjectKind&) = delete;

        ComponentRegistry& GetRegistry() { return *registry_; }

    private:
        GameObjectRegisterHandle register_;
        std::unique_ptr<ClientComponentRegistry> registry_;
    };
}
