#pragma once
// The part of the "Player" component that object serialisation tests read: the character's quest
// flags (numbers 1 to 484) of the current difficulty.

#include <cstdint>

#include "data/quest_tables.h"
#include "game/component.h"

namespace Game::Components
{
    class Player : public NetworkedComponent
    {
    public:
        using NetworkedComponent::NetworkedComponent;

        // Flag n is bit n - 1; "no flag" (485) and other numbers past the set are never held.
        bool HasQuestFlag(std::uint32_t flag) const { return Data::IsQuestFlagSet(questFlags, flag); }

        Data::QuestFlagSet questFlags;
    };
}
