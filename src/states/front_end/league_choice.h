#pragma once
// How the character-selection screen hands the league choice to the character-creation screen
// (found by the name "CreateCharacterState"): the league selected in the selection screen's filter
// and the account's leagues, with the flag that makes the creation screen refill its league box.

#include <string>
#include <vector>

#include "network/shared_records.h"

namespace States
{
    class LeagueChoice
    {
    public:
        virtual ~LeagueChoice() = default;
        virtual void SetLeagues(const std::wstring& selectedLeague, const std::vector<Network::LeagueRecord>& leagues) = 0;
    };
}
