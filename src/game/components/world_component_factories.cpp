/*
 * Fills a caller's list with factories that create component types by name. A type that needs
 * nothing but its owner goes through the Factory template and Add, while chests, projectiles and
 * NPCs have factories of their own that also look the object's type path up in a data table. The
 * list owns the factories, and each is constructed with the registry it is meant for. The plain
 * and the client portal share one name, so the order in which the Add functions are called
 * matters.
 */
#include "game/components/world_component_factories.h"

#include "data/all_tables.h"
#include "object_model/component.h"
#include "game/components/animated.h"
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
        // Type must derive from ComponentType and have a constructor taking the ObjectType that
        // owns it; otherwise CreateType does not compile.
        template <typename Type>
        class Factory : public ComponentTypeFactory
        {
        public:
            Factory(ComponentRegistry& registry, const char* name) : ComponentTypeFactory(registry, name) {}
            ComponentType* CreateType(ObjectType& owner) const override { return new Type(owner); }
        };

        // Type appears in no parameter, so it has to be named at each call. The factory lives in
        // the caller's list and goes when its entry does.
        template <typename Type>
        void Add(ComponentRegistry& registry, ComponentFactoryList& factories, const char* name)
        {
            factories.push_back(std::make_unique<Factory<Type>>(registry, name));
        }
    }

    namespace
    {
        // Completes the chest type of a path that is a row of Data/Chests.dat with that row.
        class ChestFactory : public ComponentTypeFactory
        {
        public:
            explicit ChestFactory(ComponentRegistry& registry) : ComponentTypeFactory(registry, "Chest") {}
            ComponentType* CreateType(ObjectType& owner) const override { return new Components::ChestType(owner); }
            void ApplyDataRow(ComponentType& type, const std::wstring& typePath) const override
            {
                const auto table = Data::GetChestsTable();
                // A path without a row leaves the type as it was. The cast is unchecked and relies
                // on the type having come from this factory's CreateType.
                if (const Data::RowReference row = Data::FindRowById(table, typePath))
                    static_cast<Components::ChestType&>(type).ApplyRow(*row.Get<Data::Chests_Row>());
            }
        };

        // A projectile carries no parameters of its own (its type is the plain portal's); a path
        // that is a row of Data/Projectiles.dat gives the object's Animated type the row's
        // animated object, so that projectiles without files of their own are drawn with their art.
        class ProjectileFactory : public ComponentTypeFactory
        {
        public:
            explicit ProjectileFactory(ComponentRegistry& registry) : ComponentTypeFactory(registry, "Projectile") {}
            ComponentType* CreateType(ObjectType& owner) const override { return new Components::PortalType(owner); }
            void ApplyDataRow(ComponentType& type, const std::wstring& typePath) const override
            {
                const auto table = Data::GetProjectilesTable();
                // The row changes the owner type's Animated component type, reached through
                // GetOwnerType, and leaves the type passed in alone. A path without a row changes
                // nothing.
                if (const Data::RowReference row = Data::FindRowById(table, typePath))
                    Components::SetAnimatedObjectFromRow(type.GetOwnerType(), std::wstring(row.Get<Data::Projectiles_Row>()->AnimatedObject()));
            }
        };

        // Completes the NPC type of a path that is a row of Data/NPCs.dat with that row.
        class NPCFactory : public ComponentTypeFactory
        {
        public:
            explicit NPCFactory(ComponentRegistry& registry) : ComponentTypeFactory(registry, "NPC") {}
            ComponentType* CreateType(ObjectType& owner) const override { return new Components::NPCType(owner); }
            void ApplyDataRow(ComponentType& type, const std::wstring& typePath) const override
            {
                // The row reference is not const, unlike in the other two factories, because it is
                // moved into the NPC type instead of being read once and dropped.
                if (Data::RowReference row = Data::FindRowById(Data::GetNPCsTable(), typePath))
                    static_cast<Components::NPCType&>(type).SetNPCRow(std::move(row));
            }
        };
    }

    // The caller's list is only appended to, so factories already in it stay. Those built directly
    // carry their names in their own constructors; the ones going through Add get theirs here.
    void AddWorldComponentFactories(ComponentRegistry& registry, ComponentFactoryList& factories)
    {
        Add<Components::PathfindingType>(registry, factories, "Pathfinding");
        factories.push_back(std::make_unique<NPCFactory>(registry));
        factories.push_back(std::make_unique<Components::PlayerFactory>(registry));
        factories.push_back(std::make_unique<ChestFactory>(registry));
        Add<Components::TransitionableType>(registry, factories, "Transitionable");
        Add<Components::TriggerableBlockageType>(registry, factories, "TriggerableBlockage");
        Add<Components::LimitedLifespanType>(registry, factories, "LimitedLifespan");
        Add<Components::AreaTransitionType>(registry, factories, "AreaTransition");
        // "Projectile" and "Portal" both create a PortalType. They need separate factories because
        // only the projectile's applies a data row.
        factories.push_back(std::make_unique<ProjectileFactory>(registry));
        Add<Components::PortalType>(registry, factories, "Portal");
    }

    // None of these three reads a data row, so the plain template is enough for them.
    void AddClientWorldComponentFactories(ComponentRegistry& registry, ComponentFactoryList& factories)
    {
        Add<Components::ObjectSpawnerType>(registry, factories, "ObjectSpawner");
        Add<Components::ProximityTriggerType>(registry, factories, "ProximityTrigger");
        // The flags the object scripts write; the client object library's Targetable builds on them.
        Add<Components::TargetableType>(registry, factories, "Targetable");
    }

    void AddClientPortalFactory(ComponentRegistry& registry, ComponentFactoryList& factories)
    {
        // The name is the one AddWorldComponentFactories gives to the plain PortalType. Types
        // loaded before this call keep the plain portal, so it has to come before the loading of
        // those that need the client's.
        Add<Components::ClientPortalType>(registry, factories, "Portal");
    }
}
