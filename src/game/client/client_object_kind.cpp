/*
 * Builds one factory for each client component type and installs their registry as the second kind
 * in the shared game-object register. The first kind's registry has to be there already, because
 * two of the factories register in it. Construction fills the client registry before publishing
 * it, and destruction withdraws it before deleting it, so the register does not point at a
 * half-built or dead one.
 */
#include "game/client/client_object_kind.h"

#include <stdexcept>

#include "game/client/animated_portal.h"
#include "game/client/client_actor.h"
#include "game/client/client_component_types.h"
#include "game/client/render.h"
#include "game/client/sound_emitter.h"
#include "game/components/base_events.h"
#include "game/components/object_spawner.h"
#include "game/components/portal.h"
#include "game/components/proximity_trigger.h"
#include "game/script/script_commands.h"
#include "game/script/zuro.h"

namespace Game
{
    namespace
    {
        // One template serves all the component types here. A Type only needs a constructor that
        // takes the ObjectType.
        template <typename Type>
        class ClientFactory : public ComponentTypeFactory
        {
        public:
            ClientFactory(ComponentRegistry& registry, const char* name) : ComponentTypeFactory(registry, name) {}
            ComponentType* CreateType(ObjectType& owner) const override { return new Type(owner); }
        };

        template <typename Type>
        std::unique_ptr<ComponentTypeFactory> Make(ComponentRegistry& registry, const char* name)
        {
            return std::make_unique<ClientFactory<Type>>(registry, name);
        }
    }

    // objectRegistry has to outlive this object: the "Portal" and "Actor" factories take their
    // names out of it when they end.
    ClientComponentRegistry::ClientComponentRegistry(ComponentRegistry& objectRegistry)
    {
        // A throw part way destroys the factories made so far, which take their names back out.
        factories_[0] = Make<Components::ClientTargetableType>(*this, "Targetable");
        factories_[1] = Make<Components::RenderType>(*this, "Render");
        factories_[2] = Make<Components::ClientNPCType>(*this, "ClientNPC");
        factories_[3] = Make<Components::ClientWorldItemType>(*this, "ClientWorldItem");
        factories_[4] = Make<Components::ProximityTriggerType>(*this, "ProximityTrigger");
        factories_[5] = Make<Components::BaseEventsType>(*this, "BaseEvents");
        factories_[6] = Make<Components::AnimatedPortalType>(objectRegistry, "Portal");
        factories_[7] = Make<Components::ObjectSpawnerType>(*this, "ObjectSpawner");
        factories_[8] = Make<Components::ClientActorType>(objectRegistry, "Actor");
        factories_[9] = Make<Components::SoundEmitterType>(*this, "SoundEmitter");
    }

    ClientComponentRegistry::~ClientComponentRegistry()
    {
        // The test lowers i before the body runs, so the body sees 9 down to 0 and the unsigned
        // index is not used after wrapping.
        for (std::size_t i = std::size(factories_); i-- > 0;)
            factories_[i].reset();
    }

    RegisterClientObjectKind::RegisterClientObjectKind() : register_(GetGameObjectRegister())
    {
        // Checked before anything is changed, so the throw leaves the kinds as they were.
        ComponentRegistry* objectRegistry = register_->GetKinds().firstRegistry;
        if (objectRegistry == nullptr)
            throw std::logic_error("The client object kind needs the object kind \"ot\" registered first");
        registry_ = std::make_unique<ClientComponentRegistry>(*objectRegistry);
        ObjectTypeKinds& kinds = register_->GetKinds();
        kinds.secondKind = L"otc";
        kinds.secondRegistry = registry_.get();
        RegisterScriptCommands(ClientScriptCommandsBegin(), ClientScriptCommandsEnd());
    }

    RegisterClientObjectKind::~RegisterClientObjectKind()
    {
        // The kind is withdrawn first, then the registry is deleted. The register handle goes
        // last, as the ending factories still reach into the "ot" registry found through it.
        ObjectTypeKinds& kinds = register_->GetKinds();
        kinds.secondKind.clear();
        kinds.secondRegistry = nullptr;
        registry_.reset();
        register_.Release();
    }
}
