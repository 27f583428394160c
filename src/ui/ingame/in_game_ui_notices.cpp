// The in-game UI's notices from session events: trade requests and their windows, friend and party
// notices with their sounds, the PvP match state and the instance list; and from the local player:
// quest-state announcements, the passive-point button and the one-time refund note.
#include <cmath>

#include "game/components/player.h"
#include "game/game_object.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "data/quest_tables.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/world/quest_message.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/dialogs/instance_manager.h"
#include "ui/ingame/social/notification_list.h"
#include "ui/ingame/world/npc_dialogue.h"
#include "ui/ingame/hud/pvp_display.h"
#include "ui/ingame/world/quest_frame.h"
#include "ui/ingame/world/sell_panel.h"
#include "ui/ingame/world/trade_window.h"
#include "ui/ingame/dialogs/waiting_for_trade_window.h"
#include "ui/ingame/world/world_panel.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Looped nowhere and chosen by event: the party sounds go with an invitation, a join and a
        // leave, while the hostile one replaces the leave sound when a player on another team is
        // found outside town.
        constexpr const wchar_t* kPartyInviteSound = L"Audio/Sound Effects/UI/Party_Note/Player_Invite.ogg";
        constexpr const wchar_t* kPartyJoinSound = L"Audio/Sound Effects/UI/Party_Note/Player_Joins.ogg";
        constexpr const wchar_t* kPartyLeaveSound = L"Audio/Sound Effects/UI/Party_Note/Player_Leaves.ogg";
        constexpr const wchar_t* kHostileSound = L"Audio/Sound Effects/UI/Party_Note/Declare_Hostile.ogg";

        // An object's team: the low 7 bits of its team byte.
        std::uint8_t TeamOf(const Game::GameObject& object) { return static_cast<std::uint8_t>(object.team & 0x7F); }

        // "Character (account)", or the account alone when no character name is known.
        std::wstring FriendNoticeName(const Sessions::PlayerInfo& now, const Sessions::PlayerInfo& before)
        {
            // The newer record's name wins and the older one only fills a gap, so a player whose
            // latest record lacks a character name is still shown as before. Character "Ash" on
            // account "bob" reads "Ash (bob)".
            const std::wstring& character = !now.characterName.empty() ? now.characterName : before.characterName;
            return character.empty() ? now.accountName : character + L" (" + now.accountName + L")";
        }
    }

    // Sorts one trade state by its id and its two agreement flags. Id 0 opens the sell panel. For
    // other ids, both flags open the trade window, the local flag alone opens the waiting box, and
    // the other side's flag alone adds a request notice. With neither flag, the waiting box is
    // just hidden. The trade window is not hidden here; that is left to OnTradeClosed.
    void InGameUI::OnTradeState(const Sessions::Server::TradeState& state)
    {
        const TradeRequestInfo record = TradeRequestInfo::From(state);
        const std::uint32_t tradeId = record.tradeId;
        if (tradeId != 0)
        {
            // The server has answered: the request is not withdrawn as the box goes.
            waitingForTrade_->ClearCallback();
            // Hiding comes before the cases below, so the local-only case shows the box afresh
            // with a cancel action bound to this trade's id.
            waitingForTrade_->SetVisible(false);
            const bool local = record.Has(TradeRequestInfo::kLocalAgreed), remote = record.Has(TradeRequestInfo::kOtherAgreed);
            if (local && remote)
                trade_->SetVisible(true);
            else if (local)
                waitingForTrade_->Show(L"Waiting for player to accept trade request...", L"Cancel", [this, tradeId] {
                    // The id is captured by value because the record is gone when the button is
                    // pressed. The session is read at that moment through this object, hence the
                    // null test here instead of one when the box is shown.
                    if (session_ != nullptr)
                        session_->SendCancelTrade(tradeId);
                });
            else if (remote && !doNotDisturb && notifications_ != nullptr && session_ != nullptr)
            {
                // Only a player the server has described asks: the box shows that player's rows.
                if (const Sessions::PlayerInfo* asker = session_->FindPlayer(record.otherName))
                    notifications_->Add(new TradeRequestNotification(session_, *asker, record));
            }
        }
        else
        {
            StopAndHideDialogue();
            sell_->SetVisible(true);
        }
        UpdateOrbTexts();
    }

    // Undoes what OnTradeState opened, using the same split between id 0 and the others.
    void InGameUI::OnTradeClosed(std::uint32_t tradeId, std::uint8_t)
    {
        // The byte says whether the trade completed; the vendor's trade is id 0.
        if (tradeId != 0)
        {
            // The callback must go before the box does: otherwise hiding it could send a cancel
            // for a trade that has already ended.
            waitingForTrade_->ClearCallback();
            waitingForTrade_->SetVisible(false);
            trade_->SetVisible(false);
        }
        else
            sell_->SetVisible(false);
        // Both sorts of trade end by resetting the cursor item, except when its kind is 1, which
        // is left as it is.
        if (cursorItem_->GetKind() != 1)
            cursorItem_->SetItem(0, 0, false, 0, 0);
        UpdateOrbTexts();
    }

    void InGameUI::OnPvpRoundState(std::uint8_t kind, std::uint32_t seconds, std::uint16_t round, const std::vector<std::uint16_t>& scores)
    {
        // Without a UI root there is no clock to read, so the status is applied as of time zero.
        const float now = uiRoot_ != nullptr ? uiRoot_->totalTime : 0.0f;
        ApplyPvpStatus(*pvpBanner_, *pvpScore_, kind, static_cast<float>(seconds), round, scores, now);
        // Shown for kind 0 only, and not while the spectating element is visible. This is decided
        // when a round state arrives; nothing in this handler follows a later change of that
        // element.
        warmup_->SetVisible(kind == 0 && !spectating_->IsVisible());
    }

    // Compares a player's new record with the previous one. One call can add two notices, one for
    // the online change and one for the status text. Do-not-disturb silences only the status text.
    void InGameUI::OnPlayerInfoChanged(const Sessions::PlayerInfo& now, const Sessions::PlayerInfo& before)
    {
        if (notifications_ == nullptr || session_ == nullptr)
            return;
        const auto& friends = session_->GetFriends();
        // The friend list is looked up by account name, so the notices keep working whichever
        // character the friend plays.
        const auto found = friends.find(now.accountName);
        // Only friends whose notices are on are announced.
        if (found == friends.end() || found->second.isFriend == 0 || found->second.second == 0)
            return;
        const std::wstring who = FriendNoticeName(now, before);
        // Both values are reduced to zero or non-zero first, so a change from 1 to 2 counts as
        // still online and is not announced.
        if ((now.online != 0) != (before.online != 0))
            notifications_->AddText(who + (now.online != 0 ? L" is now online" : L" is now offline"));
        // Clearing a status is silent, since the new text must be non-empty as well as different.
        if (now.statusMessage != before.statusMessage && !now.statusMessage.empty() && !doNotDisturb)
            notifications_->AddText(who + L" changed status to \"" + now.statusMessage + L"\"");
    }

    void InGameUI::OnSocialListEntryChanged(const std::wstring& name, std::uint8_t isFriend, std::uint8_t pending)
    {
        // An entry waiting for our answer that is not a friend yet is an invitation.
        if (pending == 0 || isFriend != 0 || doNotDisturb || notifications_ == nullptr || session_ == nullptr)
            return;
        // The box shows the inviter's rows: an account the server has not described gets none (the
        // invitation stays in the friend list to be answered there).
        const Sessions::PlayerInfo* inviter = session_->FindPlayer(name);
        if (inviter == nullptr)
        {
            LOG_WARN(L"A friend invitation from " << name << L", whom the server has not described, shows no box");
            return;
        }
        notifications_->Add(new FriendInviteNotification(session_, *inviter, name));
    }

    // Do-not-disturb drops both the box and its sound. The sound comes last, so it is not heard
    // for an invitation that gets no box.
    void InGameUI::OnPartyInvitation(const Sessions::PartyInfo& party)
    {
        if (doNotDisturb || notifications_ == nullptr || session_ == nullptr)
            return;
        // The session announces only invitations whose leader it has described.
        const Sessions::PlayerInfo* leader = session_->FindPlayer(party.leader);
        if (leader == nullptr)
            return;
        notifications_->Add(new PartyInviteNotification(session_, *leader, party.partyId));
        PlayHudSound(kPartyInviteSound);
    }

    void InGameUI::OnPartyMemberChanged(const Sessions::PlayerInfo* member, std::uint8_t kind)
    {
        // The member's role now tells what happened: 0 leader, 1 invited, 2 joined, 3 left.
        if (notifications_ == nullptr || session_ == nullptr || member == nullptr)
            return;
        // The character name is preferred, without the account in brackets. The same string is
        // passed on to HasHostilePlayer, which compares it with the names of player objects.
        const std::wstring& name = member->characterName.empty() ? member->accountName : member->characterName;
        switch (kind)
        {
        case 0: notifications_->AddText(name + L" has become a leader of your party."); break;
        case 1: notifications_->AddText(name + L" has been invited to your party."); break;
        case 2:
            notifications_->AddText(name + L" has joined your party.");
            PlayHudSound(kPartyJoinSound);
            break;
        // Takes 3 and also every value not listed above, so an unknown role is announced as a
        // departure.
        default:
            notifications_->AddText(name + L" has left the party.");
            // The check is limited to the player who left: only if that player is present, on
            // another team and outside town does the hostile sound replace the leave sound.
            PlayHudSound(!IsTown() && HasHostilePlayer(&name) ? kHostileSound : kPartyLeaveSound);
            break;
        }
    }

    // Tells whether another player in the session is on a different team from the local one. A
    // name limits the search to that player; null accepts anyone. Without a session, a world or a
    // local player the answer is false.
    bool InGameUI::HasHostilePlayer(const std::wstring* name) const
    {
        if (session_ == nullptr || world_ == nullptr)
            return false;
        const Game::GameObject* local = world_->GetLocalPlayer();
        if (local == nullptr)
            return false;
        for (const auto& other : session_->GetOtherPlayers())
        {
            // An entry with no player object has no team to compare, so it can't count as hostile.
            if (other.player == nullptr || (name != nullptr && other.player->GetName() != *name))
                continue;
            // Teams are compared without the top bit of the byte: 0x81 and 0x01 both give team 1
            // and are not hostile to each other.
            if (TeamOf(other.player->GetGameObject()) != TeamOf(*local))
                return true;
        }
        return false;
    }

    void InGameUI::OnInstanceList(const Data::RowReference& area, const std::vector<Sessions::InstanceListEntry>& entries)
    {
        std::vector<InstanceRecord> records;
        records.reserve(entries.size());
        for (const Sessions::InstanceListEntry& entry : entries)
            records.push_back(InstanceRecord::From(entry));
        instanceManager_->Show(area, records);
        // Raised after it is shown, so the list lies above its siblings under the same parent.
        if (Element* parent = instanceManager_->GetParent())
            parent->children.BringToFront(instanceManager_);
        if (chat_->IsInputOpen())
            chat_->CloseInput();
    }
}

// ---- the local player's notices: quest states, passive points, the refund note, leaving a party
namespace UI::Controls::InGame
{
    namespace
    {
        constexpr const wchar_t* kQuestAdvanceSound = L"Audio/Sound Effects/Misc/Quest_State_Advance.ogg";
        constexpr const wchar_t* kQuestCompleteSound = L"Audio/Sound Effects/Misc/Quest_State_Complete.ogg";
        // The notice buttons' tooltips are red.
        constexpr std::uint32_t kNoticeTipColour = 0xFFFF2800;
    }

    // Gives null when the world, the local object or its component is absent. A non-null result
    // therefore proves that world_ is set, and the callers below rely on this when they use world_
    // without testing it.
    Game::Components::Player* InGameUI::FindLocalPlayer() const
    {
        Game::GameObject* local = world_ != nullptr ? world_->GetLocalPlayer() : nullptr;
        return local != nullptr ? local->GetComponent<Game::Components::Player>("Player") : nullptr;
    }

    // Turns a failed lookup into null, so callers need only one test. The pointer refers to the
    // session's own state and must not be used after the session is gone.
    Skills::PassiveSkillAllocation* InGameUI::FindPassives() const
    {
        if (session_ == nullptr)
            return nullptr;
        // Content without a passive graph has no passive state: the points stay hidden.
        try
        {
            return &session_->GetPassiveSkillAllocation();
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"No passive skill state: " << Utility::ToWideStringReplacingInvalid(error.what()));
            return nullptr;
        }
    }

    // Registers this UI with the local player and the passive state, or removes it from both.
    // Detach before attaching again: the attaching path overwrites the remembered id and pointer
    // without removing the earlier registrations. Detaching must also happen while the passive
    // state still exists, as it is reached through the stored pointer.
    void InGameUI::ListenToPlayer(bool listen)
    {
        if (!listen)
        {
            // The player may have left the world before the session was detached.
            if (listenedPlayerId_ != 0 && world_ != nullptr)
                if (Game::GameObject* object = world_->GetRegistry().FindEntity(listenedPlayerId_))
                    if (auto* player = object->GetComponent<Game::Components::Player>("Player"))
                        player->RemoveListener(this);
            // Zero stands for not listening, which makes a second detach do nothing.
            listenedPlayerId_ = 0;
            if (listenedPassives_ != nullptr)
                listenedPassives_->RemoveListener(*this);
            listenedPassives_ = nullptr;
            return;
        }
        if (Game::Components::Player* player = FindLocalPlayer())
        {
            player->AddListener(this);
            // The id is kept instead of the pointer, so that detaching can look the object up and
            // find out whether it still exists.
            listenedPlayerId_ = world_->GetLocalPlayer()->GetId();
        }
        if ((listenedPassives_ = FindPassives()) != nullptr)
            listenedPassives_->AddListener(*this);
    }

    // The level itself is not used: the button is worked out again from the points left.
    void InGameUI::OnLevelChanged(std::uint32_t) { RefreshPassivePointButton(); }

    void InGameUI::RefreshPassivePointButton()
    {
        Element* button = GetHudButton(L"availablePointsButton");
        if (button == nullptr)
            return;
        // The passive state already listened to is preferred; the lookup, which logs a warning
        // when it fails, serves only when there is none. Without a session even the stored pointer
        // is left untouched, and the count falls to 0, which hides the button.
        const Skills::PassiveSkillAllocation* passives = session_ != nullptr ? (listenedPassives_ != nullptr ? listenedPassives_ : FindPassives()) : nullptr;
        const std::int32_t available = passives != nullptr ? passives->GetPointsLeft() : 0;
        button->SetVisible(available != 0);
        if (available == 0)
            return;
        // The label is made when there are first points to show, then kept and given new text on
        // later calls.
        if (availablePointsTip_ == nullptr)
        {
            availablePointsTip_ = new Standard::ThemedLabel();
            availablePointsTip_->SetForegroundColour(kNoticeTipColour);
            button->SetAttachedControl(1, availablePointsTip_);
        }
        // One point reads "1 passive skill point available", three read "3 passive skill points
        // available".
        availablePointsTip_->SetText(std::to_wstring(available) + (available == 1 ? L" passive skill point available" : L" passive skill points available"));
    }

    // Prepares the quest memory when the player is attached. It should run before the first
    // CheckQuestStates of a difficulty, because with an empty memory that method would announce
    // every current state that has a message.
    void InGameUI::AttachQuestMemory()
    {
        const Game::Components::Player* player = FindLocalPlayer();
        if (player == nullptr)
            return;
        const auto* area = world_->GetArea();
        // The area's difficulty takes precedence; the player's own value is used only when there
        // is no area.
        const std::uint32_t difficulty = area != nullptr ? area->difficultyNumber : player->GetDifficulty();
        // The range test must come before the indexing, as difficulties 1 to 3 map to slots 0 to
        // 2. An empty map is what marks a difficulty as unseen. A difficulty outside the range
        // falls through to CheckQuestStates, which logs it and returns.
        if (difficulty >= 1 && difficulty <= 3 && questMemory_[difficulty - 1].empty())
        {
            // A difficulty seen for the first time: what holds now is remembered, not announced.
            try
            {
                const auto quests = Data::GetQuestTable();
                for (const Data::Quest_Row& row : quests->Rows())
                {
                    const Data::RowReference quest(quests, &row);
                    if (Data::RowReference state = FindPlayerQuestState(*player, quest, difficulty))
                        questMemory_[difficulty - 1][quest.Address()] = state;
                }
            }
            catch (const std::exception& error)
            {
                LOG_WARN(L"No quest states to remember: " << Utility::ToWideStringReplacingInvalid(error.what()));
            }
            return;
        }
        CheckQuestStates();
    }

    // Goes through the quest table, compares each quest's current state with the remembered one
    // and queues a banner for each new state that has a message. The panel or the button is
    // updated once, after the loop.
    void InGameUI::CheckQuestStates()
    {
        const Game::Components::Player* player = FindLocalPlayer();
        Element* button = GetHudButton(L"questStateChangedButton");
        if (session_ == nullptr || player == nullptr)
            return;
        const auto* area = world_->GetArea();
        const std::uint32_t difficulty = area != nullptr ? area->difficultyNumber : player->GetDifficulty();
        if (difficulty < 1 || difficulty > 3)
        {
            LOG_WARN(L"Quest states of difficulty " << difficulty << L" are not followed");
            return;
        }
        std::map<const void*, Data::RowReference>& memory = questMemory_[difficulty - 1];
        std::wstring tooltip = questChangedTip_ != nullptr ? questChangedTip_->GetText() : std::wstring();
        bool changed = false, removed = false;
        try
        {
            const auto quests = Data::GetQuestTable();
            for (const Data::Quest_Row& row : quests->Rows())
            {
                const Data::RowReference quest(quests, &row);
                const auto remembered = memory.find(quest.Address());
                const Data::RowReference state = FindPlayerQuestState(*player, quest, difficulty);
                if (!state)
                {
                    if (remembered != memory.end() && remembered->second)
                    {
                        // The entry is emptied, not erased. The next pass then doesn't count it as
                        // removed again, and the map doesn't become empty, which AttachQuestMemory
                        // would take for an unseen difficulty.
                        remembered->second = {};
                        removed = true;
                    }
                    continue;
                }
                // The same row address means the same state, so nothing has changed since it was
                // remembered.
                if (remembered != memory.end() && remembered->second.Address() == state.Address())
                    continue;
                const auto& stateRow = *static_cast<const Data::QuestStates_Row*>(state.Address());
                const std::wstring message(stateRow.Message());
                // A state without a message is neither announced nor remembered.
                if (message.empty())
                    continue;
                // Remembering the state is what stops the next pass from announcing it again. As
                // silent states are skipped above, a quest going from A to a silent B and back to
                // A still finds A here and stays quiet.
                memory[quest.Address()] = state;
                lastChangedQuest_ = quest;
                const wchar_t* sound = stateRow.CompletesQuest() ? kQuestCompleteSound : kQuestAdvanceSound;
                // The banner plays the sound when the announcement shows, after the state's delay.
                questBanner_->Queue(message, sound, static_cast<float>(stateRow.MessageDuration()));
                // When several quests change in one pass, each gets its banner, but the tooltip
                // and the quest to open are those of the last one in table order.
                tooltip = message;
                changed = true;
            }
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"Quest states not checked: " << Utility::ToWideStringReplacingInvalid(error.what()));
            return;
        }
        if (changed)
        {
            // An open world panel goes straight to the quest, so the button is needed only when
            // the panel is closed. A change takes precedence over a removal found in the same
            // pass.
            if (worldPanel_->IsVisible())
                worldPanel_->ShowQuest(lastChangedQuest_);
            else if (button != nullptr)
            {
                button->SetVisible(true);
                if (questChangedTip_ != nullptr)
                    questChangedTip_->SetText(tooltip);
            }
        }
        else if (removed && button != nullptr)
            button->SetVisible(false);
    }

    // Shows the note for a player of level 8 or more with no passives allocated: level 7 gets
    // none, nor does level 20 with one passive. It reads the passive state being listened to, so
    // ListenToPlayer must have attached first.
    void InGameUI::ShowRefundNoteOnce()
    {
        if (refundNoteShown_)
            return;
        const Game::Components::Player* player = FindLocalPlayer();
        const Skills::PassiveSkillAllocation* passives = listenedPassives_;
        if (player == nullptr || passives == nullptr || player->GetLevel() < 8 || !passives->GetAllocated().empty())
            return;
        // Set only once the conditions hold, so a call made too early doesn't use up the single
        // showing.
        refundNoteShown_ = true;
        Confirmation note;
        note.title = L"Passive Skill Refund Note";
        note.message = L"You've logged into a character that has had its passive skills wiped by a recent patch.\nPlease take care reallocating your passive skills!";
        note.actionCaption = L"Ok";
        ShowConfirmation(std::move(note));
    }

    void InGameUI::OnPartyLeftFor(std::uint32_t reason)
    {
        notifications_->AddText(L"You have left the party.");
        // Reasons 0 to 2 give the text alone. Above that, the null name asks about all other
        // players, so one of them on another team is enough for the hostile sound outside town.
        if (reason > 2 && !IsTown() && HasHostilePlayer(nullptr))
            PlayHudSound(kHostileSound);
    }
}
