#pragma once
// The small client component types of the "otc" kind: Targetable, ClientNPC and ClientWorldItem,
// with their parameters and the components each needs before it.

#include <string>
#include <vector>

#include "game/component.h"
#include "game/components/chest.h"
#include "game/components/life.h"
#include "game/components/targetable.h"

namespace Game::Components
{
    // The object scripts' flags (targetable, highlighting) come from the object core's base.
    class ClientTargetableType : public TargetableType
    {
    public:
        using TargetableType::TargetableType;
        Component* CreateComponent(Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
    };

    // Whether the mouse can pick the object, and its outline while the mouse is over it. An
    // opened chest can no longer be picked.
    class ClientTargetable : public Targetable, public LifeListener, public ChestListener
    {
    public:
        ClientTargetable(Object& owner, const ClientTargetableType& type);
        ~ClientTargetable() override;

        bool IsAttackable() const { return type_->attackable; }
        // Grey for friendly NPCs and what cannot be attacked; else green for the same team, red
        // otherwise, brighter with more life. Nothing unless highlighting is on and the mouse is over it.
        void UpdateHighlight();

        void OnLifeChanged(Life&) override { UpdateHighlight(); }
        void OnChestOpened() override { targetable = 0; }

        // Set by the in-game state.
        bool hovered = false;
        bool sameTeam = false;

    private:
        const ClientTargetableType* type_;
        Life* life_ = nullptr;
        Chest* chest_ = nullptr;
    };

    class ClientNPCType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
    };

    class ClientNPC : public NetworkedComponent
    {
    public:
        using NetworkedComponent::NetworkedComponent;
    };

    class ClientWorldItemType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
    };

    class ClientWorldItem : public NetworkedComponent
    {
    public:
        using NetworkedComponent::NetworkedComponent;
    };
}
