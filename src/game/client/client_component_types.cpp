#include "game/client/client_component_types.h"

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

    Component* SoundEmitterType::CreateComponent(Object& owner) const
    {
        return new SoundEmitter(owner);
    }

    bool SoundEmitterType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name != "sound_group")
            return false;
        soundGroup = value;
        return true;
    }

    bool SoundEmitterType::SetFloat(const std::string& name, float value)
    {
        if (name == "delay")
            minDelay = maxDelay = value;
        else if (name == "min_delay")
            minDelay = value;
        else if (name == "max_delay")
            maxDelay = value;
        else if (name == "volume")
            volume = value;
        else if (name == "volume_variance")
            volumeVariance = value;
        else if (name == "min_pitch")
            minPitch = value;
        else if (name == "max_pitch")
            maxPitch = value;
        else
            return false;
        return true;
    }
}
