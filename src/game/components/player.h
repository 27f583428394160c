#pragma once
// The part of the "Player" component that object serialisation tests read: the character's quest
// flags (numbers 1 to 484) of the current difficulty.

#include <bitset>
#include <cstdint>

#include "game/component.h"

namespace Game::Components
{
    class Player : public NetworkedComponent
    {
    public:
        using NetworkedComponent::NetworkedComponent;

        bool HasQuestFlag(std::uint32_t flag) const { return flag < questFlags.size() && questFlags.test(flag); }

        std::bitset<512> questFlags;
    };
}
