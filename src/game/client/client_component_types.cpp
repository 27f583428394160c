#include "game/client/client_component_types.h"

#include "game/client/render.h"
#include "game/components/npc.h"
#include "game/game_object.h"

namespace Game::Components
{
    Component* ClientTargetableType::CreateComponent(Object& owner) const
    {
        return new ClientTargetable(owner, *this);
    }

    void ClientTargetableType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.emplace_back("Positioned");
        names.emplace_back("Render");
    }

    ClientTargetable::ClientTargetable(Object& owner, const ClientTargetableType& type) : Targetable(owner, type), type_(&type)
    {
        life_ = owner.GetComponent<Life>("Life");
        if (life_ != nullptr)
            life_->AddListener(this);
        chest_ = owner.GetComponent<Chest>("Chest");
        if (chest_ != nullptr)
            chest_->AddListener(this);
    }

    ClientTargetable::~ClientTargetable()
    {
        if (life_ != nullptr)
            life_->RemoveListener(this);
        if (chest_ != nullptr)
            chest_->RemoveListener(this);
    }

    void ClientTargetable::UpdateHighlight()
    {
        if (highlighting == 0 || !hovered)
            return;
        auto* render = GetOwner().GetComponent<Render>("Render");
        if (render == nullptr)
            return;
        const auto* npc = GetOwner().GetComponent<NPC>("NPC");
        if ((npc != nullptr && npc->available != 0) || !type_->attackable)
        {
            render->SetHighlight({0.8f, 0.8f, 0.8f, 1.0f});
            return;
        }
        float intensity = 1.0f;
        if (life_ != nullptr)
        {
            const std::int64_t current = life_->GetLifePool().GetCurrent();
            const std::int64_t maximum = life_->GetLifePool().GetMaximum();
            // Integer percent as the server's numbers give it; a maximum of 0 (server input) is 0 %.
            const std::int64_t percent = maximum < current ? 100 : maximum == 0 ? 0 : current * 100 / maximum;
            intensity = static_cast<float>(percent) / 90.0f + 0.1f;
        }
        if (sameTeam)
            render->SetHighlight({0.0f, 0.5f, 0.0f, intensity});
        else
            render->SetHighlight({0.6f, 0.0f, 0.0f, intensity});
    }

    Component* ClientNPCType::CreateComponent(Object& owner) const
    {
        return new ClientNPC(owner);
    }

    void ClientNPCType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.emplace_back("NPC");
        names.emplace_back("Animated");
    }

    Component* ClientWorldItemType::CreateComponent(Object& owner) const
    {
        return new ClientWorldItem(owner);
    }

    void ClientWorldItemType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.emplace_back("WorldItem");
    }
}
