/*
 * Lists the party in four sections: leader, members, invitations sent and invitations received,
 * with buttons to leave, kick, cancel or answer. Two session events drive it: PartyChanged
 * rebuilds the first three sections with their row buttons, and PartyListChanged rebuilds the
 * received invitations. Both handlers clear their sections and make the rows again from the
 * session's data. A button only sends a request; the rows change when the session raises an event.
 */
#include "ui/ingame/social/current_party_view.h"

#include "client_world/client_world.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "session/instance_session.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "ui/ingame/social/social_category.h"
#include "ui/ingame/social/social_rows.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::uint8_t kLeaderRole = 0, kInvitedRole = 1, kMemberRole = 2;
        // Class icon, both caps, the menu on a right click; no league icon.
        constexpr std::uint32_t kMemberBar = CharacterBar::kLeftCap | CharacterBar::kRightCap | CharacterBar::kTakesMouse;

        // Only the number is wrapped in the white colour markup, so 3 and "Members" read "- 3
        // Members -" with a white 3.
        std::wstring Counted(std::size_t count, const wchar_t* what)
        {
            return L"- <colour:rgb(255,255,255)>{" + std::to_wstring(count) + L"} " + what + L" -";
        }

        // Null when there is no local player or it has no Player component. The result points into
        // that component, so it is for use at once and not for keeping.
        const std::wstring* LocalName(const Sessions::InstanceSession& session)
        {
            const Game::GameObject* local = session.GetWorld().GetLocalPlayer();
            const auto* player = local != nullptr ? local->GetComponent<Game::Components::Player>("Player") : nullptr;
            return player != nullptr ? &player->GetName() : nullptr;
        }

        void Clear(SocialCategory& category) { category.GetContent().children.Clear(); }
    }

    CurrentPartyView::CurrentPartyView(Sessions::InstanceSession& session) : session_(session)
    {
        SetAutoSpan(true, true);
        help_ = new Standard::AdvancedLabel();
        children.Append(help_);
        help_->SetMaxWidth(788.0f);
        help_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        help_->SetFontItalic(true);
        help_->SetForegroundColour(StyleColour(L"$globalLabelTextColour"));
        help_->GetOwnFormat().GetDefaultStyle().outline = 0xFF000000u;
        help_->SetText(kHelpText);
        help_->SetHorizontalAnchor(kAnchorCentre, help_->anchorOffset);

        Layout::LayoutFrame& stack = AddScrollingStack(*this);
        // The tuples carry the addresses of the four member pointers, so the loop fills the fields
        // themselves. Only the received section starts visible, and its handler never hides it, so
        // it shows a count of 0 when there are no invitations.
        for (auto [category, title, shown] : {std::tuple{&leader_, L"- Leader -", false}, {&members_, L"- <colour:rgb(255,255,255)>{0} Members -", false},
                                              {&sent_, L"- <colour:rgb(255,255,255)>{0} Invitations Sent -", false},
                                              {&received_, L"- <colour:rgb(255,255,255)>{0} Invitations Received -", true}})
        {
            *category = new SocialCategory();
            stack.children.Append(*category);
            (*category)->SetTitle(title);
            (*category)->SetVisible(shown);
        }

        session_.PartyChanged.Subscribe(this, &CurrentPartyView::OnCurrentPartyChanged);
        session_.PartyListChanged.Subscribe(this, &CurrentPartyView::OnPartyInvitationsChanged);
        // Fills the view with the current state, as the events report only later changes. Both
        // handlers write to the sections, so this has to follow the loop above.
        OnPartyInvitationsChanged(session_);
        OnCurrentPartyChanged(session_);
    }

    CurrentPartyView::~CurrentPartyView()
    {
        // The session is only referenced and can outlive the view, so it must not keep handlers
        // that point here.
        session_.PartyChanged.Unsubscribe(this, &CurrentPartyView::OnCurrentPartyChanged);
        session_.PartyListChanged.Unsubscribe(this, &CurrentPartyView::OnPartyInvitationsChanged);
        for (const RowButton& row : buttons_)
            row.button->Click.Unsubscribe(this, &CurrentPartyView::OnRowButton);
    }

    void CurrentPartyView::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        // A size change can arrive while the constructor is still running, before the label
        // exists. In a view 600 high, a label 100 high is placed at 250.
        if (help_ != nullptr)
            help_->SetY((GetHeight() - help_->GetHeight()) * 0.5f);
    }

    // Adds a button to the right side of a row and records what it does. With leave set, a click
    // leaves the party; otherwise it removes characterName, so Leave buttons pass an empty name.
    // The row must already have its height, since the button is centred in it.
    void CurrentPartyView::AddButton(Element& row, const wchar_t* caption, bool leave, const std::wstring& tooltip, const std::wstring& characterName)
    {
        auto* button = new Standard::Button(true);
        row.children.Append(button);
        button->SetText(caption);
        button->SetFont(StyleFont(L"$fontName", L"$globalFontSizeSmall"));
        button->SetSizeXY(115.0f, StyleNumber(L"$buttonHeight"));
        button->SetHorizontalAnchor(kAnchorInsideRight, 32.0f);
        button->SetY((row.GetHeight() - button->GetHeight()) * 0.5f);
        button->mouseEnabled = true;
        if (!tooltip.empty())
        {
            auto* tip = new Standard::ThemedLabel();
            tip->SetText(tooltip);
            button->SetAttachedControl(1, tip);
        }
        button->Click.Subscribe(this, &CurrentPartyView::OnRowButton);
        // The party id is stored as it is now, so a click refers to the party the row was made
        // for.
        buttons_.push_back({button, leave, session_.GetCurrentParty().partyId, characterName});
    }

    void CurrentPartyView::OnRowButton(Element* sender)
    {
        for (const RowButton& row : buttons_)
        {
            if (row.button != sender)
                continue;
            // Copies: the send may change the party, which makes the rows again.
            const bool leave = row.leave;
            const std::uint32_t partyId = row.partyId;
            const std::wstring name = row.characterName;
            if (leave)
                session_.SendLeaveParty(partyId);
            else
                session_.SendPartyKick(name);
            // The loop must end here: if the send rebuilt the rows, buttons_ has changed under the
            // iteration.
            return;
        }
    }

    void CurrentPartyView::OnCurrentPartyChanged(Sessions::InstanceSession&)
    {
        const Sessions::PartyInfo& party = session_.GetCurrentParty();
        // The help text is for players outside a party, and that includes one who is merely
        // invited.
        help_->SetVisible(party.role != kLeaderRole && party.role != kMemberRole);
        // Done before the sections are cleared, while the buttons in buttons_ are still in place.
        for (const RowButton& row : buttons_)
            row.button->Click.Unsubscribe(this, &CurrentPartyView::OnRowButton);
        buttons_.clear();
        for (SocialCategory* category : {leader_, members_, sent_})
            Clear(*category);

        const std::wstring* localName = LocalName(session_);
        const Sessions::PlayerInfo* leader = nullptr;
        // The leader is looked up by account name among the members. It stays null if no member
        // matches or the session does not know the player, and then the leader section is hidden.
        for (const Sessions::PartyInfo::Member& member : party.members)
            if (member.accountName == party.leader)
            {
                leader = session_.FindPlayer(member.accountName);
                break;
            }
        // Compared by character name. If either side is unknown, the local player does not count
        // as leader and gets no Kick buttons.
        const bool localLeads = leader != nullptr && localName != nullptr && leader->characterName == *localName;
        const auto addBar = [this](SocialCategory& category, const Sessions::PlayerInfo& record) {
            auto* bar = new CharacterBar(record, &session_, kMemberBar);
            category.GetContent().children.Append(bar);
            bar->SetAutoSpan(true, false);
            return bar;
        };
        leader_->SetVisible(leader != nullptr);
        if (leader != nullptr)
        {
            CharacterBar* bar = addBar(*leader_, *leader);
            if (localLeads)
                AddButton(*bar, L"Leave", true, L"Click to leave the party", std::wstring());
        }
        std::size_t members = 0, invited = 0;
        for (const Sessions::PartyInfo::Member& member : party.members)
        {
            // The leader's role is passed over here, because that row was made above.
            if (member.role != kInvitedRole && member.role != kMemberRole)
                continue;
            // A member the player map does not hold has nothing to show.
            const Sessions::PlayerInfo* record = session_.FindPlayer(member.accountName);
            if (record == nullptr)
                continue;
            if (member.role == kInvitedRole)
            {
                ++invited;
                CharacterBar* bar = addBar(*sent_, *record);
                AddButton(*bar, L"Cancel", false, L"Click to cancel your party invitation to " + record->characterName, record->characterName);
                continue;
            }
            // Counted only after the record is found, so the number in the title matches the rows
            // shown.
            ++members;
            CharacterBar* bar = addBar(*members_, *record);
            // The player's own row offers Leave; the other rows offer Kick, and only to the
            // leader.
            if (localName != nullptr && record->characterName == *localName)
                AddButton(*bar, L"Leave", true, L"Click to leave the party", std::wstring());
            else if (localLeads)
                AddButton(*bar, L"Kick", false, L"Click to kick " + record->characterName + L" from the party", record->characterName);
        }
        members_->SetTitle(Counted(members, L"Members"));
        members_->SetVisible(members != 0);
        sent_->SetTitle(Counted(invited, L"Invitations Sent"));
        sent_->SetVisible(invited != 0);
    }

    void CurrentPartyView::OnPartyInvitationsChanged(Sessions::InstanceSession&)
    {
        Clear(*received_);
        receivedCount_ = 0;
        for (const Sessions::PartyInfo& invitation : session_.GetInvitations())
        {
            const Sessions::PlayerInfo* inviter = session_.FindPlayerByAccountName(invitation.leader);
            // An invitation from a player the session cannot find gets no row and is left out of
            // the count.
            if (inviter == nullptr)
                continue;
            ++receivedCount_;
            auto* bar = new CharacterBar(*inviter, &session_, kMemberBar);
            received_->GetContent().children.Append(bar);
            bar->SetAutoSpan(true, false);
            auto* answer = new AcceptDeclineControl(L"", L"");
            received_->GetContent().children.Append(answer);
            answer->SetHorizontalAnchor(kAnchorCentre, answer->anchorOffset);
            // Copied out of the invitation because the handlers run long after this loop, when the
            // reference may no longer be valid.
            const std::uint32_t partyId = invitation.partyId;
            answer->Accepted.SubscribeFunctor([this, partyId] { Answer(partyId, true); });
            answer->Declined.SubscribeFunctor([this, partyId] { Answer(partyId, false); });
        }
        received_->SetTitle(Counted(receivedCount_, L"Invitations Received"));
    }

    // Declining sends the same request as leaving, with the id of the inviting party.
    void CurrentPartyView::Answer(std::uint32_t partyId, bool accept)
    {
        if (accept)
            session_.SendJoinParty(partyId);
        else
            session_.SendLeaveParty(partyId);
    }
}
