// The in-game UI's notices from session events: trade requests and their windows, friend and party
// notices with their sounds, the PvP match state and the instance list.
#include <cmath>

#include "game/components/player.h"
#include "game/game_object.h"
#include "session/instance_session.h"
#include "states/client_world.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/chat_window.h"
#include "ui/ingame/cursor_item_frame.h"
#include "ui/ingame/hud_services.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/instance_manager.h"
#include "ui/ingame/notification_list.h"
#include "ui/ingame/npc_dialogue.h"
#include "ui/ingame/pvp_display.h"
#include "ui/ingame/sell_window.h"
#include "ui/ingame/trade_window.h"
#include "ui/ingame/waiting_for_trade_window.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr const wchar_t* kPartyInviteSound = L"Audio/Sound Effects/UI/Party_Note/Player_Invite.ogg";
        constexpr const wchar_t* kPartyJoinSound = L"Audio/Sound Effects/UI/Party_Note/Player_Joins.ogg";
        constexpr const wchar_t* kPartyLeaveSound = L"Audio/Sound Effects/UI/Party_Note/Player_Leaves.ogg";
        constexpr const wchar_t* kHostileSound = L"Audio/Sound Effects/UI/Party_Note/Declare_Hostile.ogg";

        // A player's team: the low 7 bits of its record's team byte.
        std::uint8_t TeamOf(const Sessions::PlayerInfo& record) { return static_cast<std::uint8_t>(record.valueB & 0x7F); }

        // "Character (account)", or the account alone when no character name is known.
        std::wstring FriendNoticeName(const Sessions::PlayerInfo& now, const Sessions::PlayerInfo& before)
        {
            const std::wstring& character = !now.characterName.empty() ? now.characterName : before.characterName;
            return character.empty() ? now.accountName : character + L" (" + now.accountName + L")";
        }
    }

    void InGameUI::OnTradeState(const Sessions::Server::TradeState& state)
    {
        // The trade record: own and other offer inventories, trade id, flags, the other player's name.
        const std::uint32_t tradeId = state.Get<2>();
        const std::uint8_t flags = state.Get<3>()[0];
        const std::wstring& name = state.Get<4>();
        if (tradeId != 0)
        {
            waitingForTrade_->Reset();
            waitingForTrade_->SetVisible(false);
            const bool local = (flags & 1) != 0, remote = (flags & 2) != 0;
            if (local && remote)
                trade_->SetVisible(true);
            else if (local)
                waitingForTrade_->Show(L"Waiting for player to accept trade request...", L"Cancel", L"", [this, tradeId] {
                    if (session_ != nullptr)
                        session_->SendCancelTrade(tradeId);
                });
            else if (remote && !doNotDisturb && notifications_ != nullptr && session_ != nullptr && session_->FindPlayer(name) != nullptr)
                notifications_->AddTradeRequest(tradeId, name);
        }
        else
        {
            StopAndHideDialogue();
            sell_->SetVisible(true);
        }
        UpdateOrbTexts();
    }

    void InGameUI::OnTradeClosed(std::uint32_t, std::uint8_t playerTrade)
    {
        if (playerTrade != 0)
        {
            waitingForTrade_->SetVisible(false);
            trade_->SetVisible(false);
        }
        else
            sell_->SetVisible(false);
        if (cursorItem_->GetKind() != 1)
            cursorItem_->SetItem(0, 0, false, 0, 0);
        UpdateOrbTexts();
    }

    void InGameUI::OnPvpRoundState(std::uint8_t kind, std::uint32_t seconds, std::uint16_t round, const std::vector<std::uint16_t>& scores)
    {
        const float now = uiRoot_ != nullptr ? uiRoot_->totalTime : 0.0f;
        ApplyPvpStatus(*pvpBanner_, *pvpScore_, kind, static_cast<float>(seconds), round, scores, now);
        warmup_->SetVisible(kind == 0 && !spectating_->IsVisible());
    }

    void InGameUI::OnPlayerInfoChanged(const Sessions::PlayerInfo& now, const Sessions::PlayerInfo& before)
    {
        if (notifications_ == nullptr || session_ == nullptr)
            return;
        const auto& friends = session_->GetFriends();
        const auto found = friends.find(now.accountName);
        // Only friends whose notices are on are announced.
        if (found == friends.end() || found->second.isFriend == 0 || found->second.second == 0)
            return;
        const std::wstring who = FriendNoticeName(now, before);
        if ((now.online != 0) != (before.online != 0))
            notifications_->AddText(who + (now.online != 0 ? L" is now online" : L" is now offline"));
        if (now.statusMessage != before.statusMessage && !now.statusMessage.empty() && !doNotDisturb)
            notifications_->AddText(who + L" changed status to \"" + now.statusMessage + L"\"");
    }

    void InGameUI::OnSocialListEntryChanged(const std::wstring& name, std::uint8_t isFriend, std::uint8_t pending)
    {
        // An entry waiting for our answer that is not a friend yet is an invitation.
        if (pending != 0 && isFriend == 0 && !doNotDisturb && notifications_ != nullptr)
            notifications_->AddFriendInvite(name);
    }

    void InGameUI::OnPartyInvitation(const Sessions::PartyInfo& party)
    {
        if (doNotDisturb || notifications_ == nullptr)
            return;
        notifications_->AddPartyInvite(party.partyId, party.leader);
        PlayHudSound(kPartyInviteSound);
    }

    void InGameUI::OnPartyMemberChanged(const Sessions::PlayerInfo* member, std::uint8_t kind)
    {
        // The member's role now tells what happened: 0 leader, 1 invited, 2 joined, 3 left.
        if (notifications_ == nullptr || session_ == nullptr || member == nullptr)
            return;
        const std::wstring& name = member->characterName.empty() ? member->accountName : member->characterName;
        switch (kind)
        {
        case 0: notifications_->AddText(name + L" has become a leader of your party."); break;
        case 1: notifications_->AddText(name + L" has been invited to your party."); break;
        case 2:
            notifications_->AddText(name + L" has joined your party.");
            PlayHudSound(kPartyJoinSound);
            break;
        default:
            notifications_->AddText(name + L" has left the party.");
            PlayHudSound(!IsTown() && HasHostilePlayer(&name) ? kHostileSound : kPartyLeaveSound);
            break;
        }
    }

    bool InGameUI::HasHostilePlayer(const std::wstring* name) const
    {
        if (session_ == nullptr || world_ == nullptr)
            return false;
        const Game::GameObject* local = world_->GetLocalPlayer();
        const auto* localPlayer = local != nullptr ? local->GetComponent<Game::Components::Player>("Player") : nullptr;
        const std::wstring* localAccount = localPlayer != nullptr ? session_->FindAccountByCharacterName(localPlayer->GetName()) : nullptr;
        const Sessions::PlayerInfo* localRecord = localAccount != nullptr ? session_->FindPlayer(*localAccount) : nullptr;
        if (localRecord == nullptr)
            return false;
        for (const auto& other : session_->GetOtherPlayers())
        {
            if (other.player == nullptr || (name != nullptr && other.player->GetName() != *name))
                continue;
            const std::wstring* account = session_->FindAccountByCharacterName(other.player->GetName());
            const Sessions::PlayerInfo* record = account != nullptr ? session_->FindPlayer(*account) : nullptr;
            if (record != nullptr && TeamOf(*record) != TeamOf(*localRecord))
                return true;
        }
        return false;
    }

    void InGameUI::OnInstanceList(const Data::RowReference&, const std::vector<Sessions::InstanceListEntry>& entries)
    {
        instanceManager_->FillList(entries.size());
        if (Element* parent = instanceManager_->GetParent())
            parent->children.BringToFront(instanceManager_);
        if (chat_->IsInputOpen())
            chat_->CloseInput();
    }
}
