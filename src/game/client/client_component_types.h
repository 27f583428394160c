#pragma once
// The small client component types of the "otc" kind: Targetable, ClientNPC, ClientWorldItem and
// SoundEmitter, with their parameters and the components each needs before it.

#include <string>
#include <vector>

#include "game/component.h"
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

    class ClientTargetable : public Targetable
    {
    public:
        ClientTargetable(Object& owner, const ClientTargetableType& type) : Targetable(owner, type), type_(&type) {}
        bool IsAttackable() const { return type_->attackable; }

    private:
        const ClientTargetableType* type_;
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

    class SoundEmitterType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        bool SetString(const std::string& name, const std::wstring& value) override;
        bool SetFloat(const std::string& name, float value) override;
        void AddRequiredComponents(std::vector<std::string>& names) const override { names.emplace_back("Positioned"); }

        std::wstring soundGroup;
        float minDelay = 0.0f;
        float maxDelay = 0.0f;
        float volume = 1.0f;
        float volumeVariance = 0.0f;
        float minPitch = 0.0f;
        float maxPitch = 0.0f;
    };

    class SoundEmitter : public NetworkedComponent
    {
    public:
        using NetworkedComponent::NetworkedComponent;
    };
}
