#include "game/components/world_component_factories.h"

#include "data/all_tables.h"
#include "object_model/component.h"
#include "game/components/chest.h"
#include "game/components/limited_lifespan.h"
#include "game/components/npc.h"
#include "game/components/object_spawner.h"
#include "game/components/pathfinding.h"
#include "game/components/player.h"
#include "game/components/portal.h"
#include "game/components/proximity_trigger.h"
#include "game/components/targetable.h"
#include "game/components/transitionable.h"
#include "game/components/triggerable_blockage.h"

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

    namespace
    {
        // Completes the NPC type of a path that is a row of Data/NPCs.dat with that row.
        class NPCFactory : public ComponentTypeFactory
        {
        public:
            explicit NPCFactory(ComponentRegistry& registry) : ComponentTypeFactory(registry, "NPC") {}
            ComponentType* CreateType(ObjectType& owner) const override { return new Components::NPCType(owner); }
            void ApplyDataRow(ComponentType& type, const std::wstring& typePath) const override
            {
                if (Data::RowReference row = Data::FindRowById(Data::GetNPCsTable(), typePath))
                    static_cast<Components::NPCType&>(type).SetNPCRow(std::move(row));
            }
        };
    }

    void AddWorldComponentFactories(ComponentRegistry& registry, ComponentFactoryList& factories)
    {
        Add<Components::PathfindingType>(registry, factories, "Pathfinding");
        factories.push_back(std::make_unique<NPCFactory>(registry));
        factories.push_back(std::make_unique<Components::PlayerFactory>(registry));
        Add<Components::ChestType>(registry, factories, "Chest");
        Add<Components::TransitionableType>(registry, factories, "Transitionable");
        Add<Components::TriggerableBlockageType>(registry, factories, "TriggerableBlockage");
        Add<Components::LimitedLifespanType>(registry, factories, "LimitedLifespan");
        Add<Components::AreaTransitionType>(registry, factories, "AreaTransition");
        Add<Components::PortalType>(registry, factories, "Portal");
    }

    void AddClientWorldComponentFactories(ComponentRegistry& registry, ComponentFactoryList& factories)
    {
        Add<Components::ObjectSpawnerType>(registry, factories, "ObjectSpawner");
        Add<Components::ProximityTriggerType>(registry, factories, "ProximityTrigger");
        // The flags the object scripts write; the client object library's Targetable builds on them.
        Add<Components::TargetableType>(registry, factories, "Targetable");
    }

    void AddClientPortalFactory(ComponentRegistry& registry, ComponentFactoryList& factories)
    {
        Add<Components::ClientPortalType>(registry, factories, "Portal");
    }
}
