#pragma once
// STAND-IN for the stacked notification list, which is not built yet: a hidden window that records what the in-game UI
// asks of it. The work that builds the stacked notification list replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class NotificationList : public InGameWindow
    {
    public:
        void AddText(const std::wstring& text) { Record(L"AddText " + text); texts.push_back(text); }
        void AddTradeRequest(std::uint32_t tradeId, const std::wstring& name) { Record(L"TradeRequest " + std::to_wstring(tradeId) + L" " + name); }
        void AddPartyInvite(std::uint32_t partyId, const std::wstring& name) { Record(L"PartyInvite " + std::to_wstring(partyId) + L" " + name); }
        void AddFriendInvite(const std::wstring& name) { Record(L"FriendInvite " + name); }
        std::vector<std::wstring> texts;
    };
}
