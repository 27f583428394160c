/*
 * Builds the context menu for one player out of the session's records, and the moderator's mute
 * row inside it. Opening stores the names and the report data and then runs Rebuild, which makes
 * title, labels and entries anew; events from the attached session lead to the same Rebuild, so
 * the menu follows changes while it is open. A click goes from an entry through its index to a
 * stored action, which reads the menu's members at that moment and sends through the session or
 * calls one of the windows handed over. The session pointer may be null: the menu is then empty,
 * and the session actions check for it.
 */
#include "ui/ingame/social/player_context_menu.h"

#include <sstream>
#include <utility>

#include "client_world/client_world.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "platform/window/clipboard.h"
#include "session/instance_session.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_text_box.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/log.h"
#include "utility/string_conversion.h"
#include "ui/plain_text_colouring.h"
#include "utility/text.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::int32_t kMiddleCentre = 4;
        constexpr std::int32_t kDigitsOnly = 2;
        constexpr float kRowHeight = 40.0f;

        // Null when the world has no local player yet or its object lacks the Player component.
        // The result points at the component's own string, so it is for use at once and not for
        // keeping.
        const std::wstring* LocalCharacterName(const Sessions::InstanceSession& session)
        {
            const Game::GameObject* local = session.GetWorld().GetLocalPlayer();
            const auto* player = local != nullptr ? local->GetComponent<Game::Components::Player>("Player") : nullptr;
            return player != nullptr ? &player->GetName() : nullptr;
        }

        // Names typed or clicked may differ in case from the recorded ones, so "ann" and "Ann"
        // count as one player.
        bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) { return Utility::ToLower(a) == Utility::ToLower(b); }
    }

    // ---- the mute row

    MutePlayerControl::MutePlayerControl()
    {
        SetPropagateProperties(false);
        SetAutoSize(true, true);
        SetMargin({7.0f, 7.0f, 7.0f, 7.0f});
        const FontDescriptor font = StyleFont(L"$fontName", L"$globalFontSizeSmall");

        row_ = new Layout::FlowFrame();
        row_->SetAutoSize(true, true);
        children.Append(row_);
        // Layout is held back until the margins are set at the end of the constructor, so the row
        // is arranged once with all its children in place.
        row_->SuspendLayout();

        auto* hoursLabel = new Standard::Label();
        hoursLabel->SetFont(font);
        hoursLabel->SetForegroundColour(StyleColour(L"$globalTextColour"));
        hoursLabel->SetText(L"H");
        row_->children.Append(hoursLabel);

        hours_ = new Standard::AdvancedTextBox();
        hours_->SetFont(font);
        hours_->SetTextFormat(MakePlainTextColouring());
        hours_->SetBackgroundColour(0xFF000000u);
        hours_->SetForegroundColour(0xFFFFFFFFu);
        hours_->SetAutoSize(false, false);
        hours_->SetSizeXY(50.0f, kRowHeight);
        hours_->SetPasswordMode(kDigitsOnly);
        row_->children.Append(hours_);

        // The clone brings the font and colour along; only the text has to differ.
        auto* minutesLabel = static_cast<Standard::Label*>(hoursLabel->Clone());
        minutesLabel->SetText(L"M");
        row_->children.Append(minutesLabel);

        // Cloned once the hours box is fully set up, so both boxes share size, colours and input
        // mode. The handlers come later and are subscribed to each box separately.
        minutes_ = static_cast<Standard::AdvancedTextBox*>(hours_->Clone());
        row_->children.Append(minutes_);

        button_ = new Standard::Button(true);
        button_->SetText(L"mute");
        button_->SetFont(font);
        button_->SetSizeXY(200.0f, kRowHeight);
        button_->mouseEnabled = true;
        // Both boxes start at 0, and a mute of no length is refused, so the button starts disabled
        // to match.
        button_->SetEnabled(false);
        row_->children.Append(button_);

        for (Standard::AdvancedTextBox* box : {hours_, minutes_})
        {
            // Set before TextChanged is subscribed, so the starting zero does not run
            // UpdateButton.
            box->SetText(L"0");
            box->TextChanged.Subscribe(this, &MutePlayerControl::OnTextChanged);
            box->FocusGained.Subscribe(this, &MutePlayerControl::SelectAll);
            box->FocusLost.Subscribe(this, &MutePlayerControl::FillEmpty);
        }
        button_->Click.Subscribe(this, &MutePlayerControl::Mute);

        // Each child centred in the 40-unit row.
        const auto centred = [](const Element& child) { return kRowHeight * 0.5f - child.GetHeight() * 0.5f; };
        // The second margin value is the space above the child: one 20 units high gets 20 - 10 =
        // 10, one 40 high gets 0. Heights must be settled by now, which is why fonts, texts and
        // sizes are set first.
        hoursLabel->SetMargin({10.0f, centred(*hoursLabel), 5.0f, 0.0f});
        hours_->SetMargin({0.0f, centred(*hours_), 10.0f, 0.0f});
        minutesLabel->SetMargin({0.0f, centred(*minutesLabel), 5.0f, 0.0f});
        minutes_->SetMargin({0.0f, centred(*minutes_), 10.0f, 0.0f});
        button_->SetMargin({0.0f, centred(*button_), 0.0f, 0.0f});
        row_->ResumeLayout();
        row_->RequestLayout();
        // Its final size before the menu stacks it.
        UpdateAutoSize();
    }

    // Takes back each subscription the constructor made. The body runs before the base class lets
    // go of its children, so the raw pointers to the boxes and the button still hold.
    MutePlayerControl::~MutePlayerControl()
    {
        for (Standard::AdvancedTextBox* box : {hours_, minutes_})
        {
            box->TextChanged.Unsubscribe(this, &MutePlayerControl::OnTextChanged);
            box->FocusGained.Unsubscribe(this, &MutePlayerControl::SelectAll);
            box->FocusLost.Unsubscribe(this, &MutePlayerControl::FillEmpty);
        }
        button_->Click.Unsubscribe(this, &MutePlayerControl::Mute);
    }

    // Reads only the leading number, so "12abc" gives 12, while "abc" and "3000000000" fail. On
    // failure the caller's value stays as it was.
    bool MutePlayerControl::ReadNumber(const std::wstring& text, std::int32_t& value)
    {
        std::wistringstream stream(text);
        // A failed read may store 0 or the nearest 32-bit limit in its target, so the stream gets
        // a local and not the caller's variable.
        std::int32_t read = 0;
        stream >> read;
        if (stream.fail())
            return false;
        value = read;
        return true;
    }

    // Both boxes must hold a number and at least one must differ from zero: 1 and 0 enable the
    // button, 0 and 0 or an empty box disable it.
    void MutePlayerControl::UpdateButton()
    {
        std::int32_t hours = 0, minutes = 0;
        const bool read = ReadNumber(hours_->GetText(), hours) && ReadNumber(minutes_->GetText(), minutes);
        button_->SetEnabled(read && (hours != 0 || minutes != 0));
    }

    void MutePlayerControl::SelectAll(Element* box)
    {
        // Typing then replaces the number.
        if (auto* text = dynamic_cast<Standard::AdvancedTextBox*>(box))
            text->SelectAll();
    }

    // An empty box fails ReadNumber and would keep the button disabled. With 0 put back, one box
    // is enough: 2 hours and a cleared minutes box become 2 and 0.
    void MutePlayerControl::FillEmpty(Element* box)
    {
        if (auto* text = dynamic_cast<Standard::AdvancedTextBox*>(box); text != nullptr && Utility::TrimWhitespace(text->GetText()).empty())
            text->SetText(L"0");
    }

    // Repeats the button's conditions, since the session and the name, which the button's state
    // does not reflect, must be present too.
    void MutePlayerControl::Mute(Element*)
    {
        if (session_ == nullptr || characterName_.empty() || hours_->GetText().empty() || minutes_->GetText().empty())
            return;
        std::int32_t hours = 0, minutes = 0;
        if (!ReadNumber(hours_->GetText(), hours) || !ReadNumber(minutes_->GetText(), minutes) || (hours == 0 && minutes == 0))
            return;
        // The parsed numbers are sent, not the typed text: "01" and "30" for Ann give "/mute Ann 1
        // 30".
        session_->HandleChatCommand(L"/mute " + characterName_ + L" " + std::to_wstring(hours) + L" " + std::to_wstring(minutes), {});
        // Empty boxes fail the check at the top, so a second click sends nothing until new numbers
        // are entered.
        hours_->SetText(L"");
        minutes_->SetText(L"");
    }

    // ---- the menu

    PlayerContextMenu::PlayerContextMenu() { GetTitleLabel()->SetTextAlign(kMiddleCentre); }

    // Ends the session's subscriptions, which would otherwise call into a destroyed menu.
    PlayerContextMenu::~PlayerContextMenu() { SetSession(nullptr); }

    void PlayerContextMenu::SetWindows(ChatWindow* chat, ConfirmationOpener confirmation, ReportOpener report)
    {
        chat_ = chat;
        confirmation_ = std::move(confirmation);
        report_ = std::move(report);
    }

    // Works on whatever session_ points at, so detaching must come before that pointer changes.
    // The two branches must list the same events: one subscribed but not unsubscribed would
    // outlive the menu's interest in the session.
    void PlayerContextMenu::Attach(bool attach)
    {
        if (session_ == nullptr)
            return;
        Sessions::InstanceSession& s = *session_;
        if (attach)
        {
            s.PlayerInfoChanged.Subscribe(this, &PlayerContextMenu::OnPlayerInfoChanged);
            s.PartyChanged.Subscribe(this, &PlayerContextMenu::OnPartyChanged);
            s.SocialListEntryChanged.Subscribe(this, &PlayerContextMenu::OnFriendEntryChanged);
            s.SocialListEntryRemoved.Subscribe(this, &PlayerContextMenu::OnFriendEntryRemoved);
        }
        else
        {
            s.PlayerInfoChanged.Unsubscribe(this, &PlayerContextMenu::OnPlayerInfoChanged);
            s.PartyChanged.Unsubscribe(this, &PlayerContextMenu::OnPartyChanged);
            s.SocialListEntryChanged.Unsubscribe(this, &PlayerContextMenu::OnFriendEntryChanged);
            s.SocialListEntryRemoved.Unsubscribe(this, &PlayerContextMenu::OnFriendEntryRemoved);
        }
    }

    void PlayerContextMenu::SetSession(Sessions::InstanceSession* session)
    {
        // The old session is left while session_ still names it, then the new one is joined. With
        // null the second Attach does nothing and Rebuild leaves the menu empty, but the stored
        // names remain and serve the next session.
        Attach(false);
        session_ = session;
        Attach(true);
        Rebuild();
    }

    void PlayerContextMenu::Open(const std::wstring& accountName, const std::wstring& characterName, bool allowIgnore, bool allowTrade)
    {
        // No reported text is handed over, so Rebuild adds no Report entry.
        OpenWithReport(accountName, characterName, std::wstring(), ReportContext{}, allowIgnore, allowTrade);
    }

    // Replaces everything known about the player, then rebuilds. An empty name does not count as a
    // different player: after opening for "Ann", opening for "ann" without an account keeps the
    // contact request, opening for "Bob" clears it.
    void PlayerContextMenu::OpenWithReport(const std::wstring& accountName, const std::wstring& characterName, const std::wstring& reportText,
                                           const ReportContext& reportContext, bool allowIgnore, bool allowTrade)
    {
        // The contact request is per player: another player is asked for again.
        if ((!accountName.empty() && accountName != accountName_) ||
            (!characterName.empty() && !SameNameIgnoringCase(characterName, characterName_)))
            contactRequested_ = false;
        // The comparison above needs the former names, so they are overwritten only after it.
        accountName_ = accountName;
        characterName_ = characterName;
        reportText_ = reportText;
        reportContext_ = reportContext;
        allowIgnore_ = allowIgnore;
        allowTrade_ = allowTrade;
        Rebuild();
    }

    std::wstring PlayerContextMenu::GetTitle() const { return GetTitleLabel()->GetText(); }

    std::vector<std::wstring> PlayerContextMenu::GetEntryTexts() const
    {
        std::vector<std::wstring> texts;
        texts.reserve(items_.size());
        for (const Item& item : items_)
            texts.push_back(item.text);
        return texts;
    }

    // Compares with the text as AddItem received it, case included. Rebuild never gives two
    // entries the same text, so the first match is the only one.
    Standard::Button* PlayerContextMenu::FindEntryButton(const std::wstring& text) const
    {
        for (const Item& item : items_)
            if (item.text == text)
                return item.entry->button;
        return nullptr;
    }

    // The entry's handler holds an index and not the action itself. The index is taken before the
    // push, so it is the place the new item is about to fill: with two items present, the third
    // gets 2.
    void PlayerContextMenu::AddItem(const std::wstring& text, std::function<void()> action)
    {
        std::shared_ptr<Entry> entry = AddEntry(text);
        entry->Chosen.SubscribeFunctor([this, index = items_.size()] { RunItem(index); });
        items_.push_back({text, std::move(entry), std::move(action)});
    }

    void PlayerContextMenu::RunItem(std::size_t index)
    {
        // A copy: the action may rebuild the menu, which replaces the items.
        if (index < items_.size())
            if (const std::function<void()> action = items_[index].action)
                action();
    }

    // Keeps the text beside the heading, so that GetLabels can report it without asking the
    // controls.
    void PlayerContextMenu::AddLabel(const std::wstring& text)
    {
        AddHeading(text);
        labels_.push_back(text);
    }

    // Starts from nothing on each call: empties the menu, completes the names, sets the title,
    // adds the entries that fit the player and last finds the trade target. It returns early, with
    // an empty menu, when there is no session or neither name is known.
    void PlayerContextMenu::Rebuild()
    {
        Clear();
        // These lists and pointers mirror the entries just cleared and must go with them, or
        // GetMuteControl and FindEntryButton would answer for the former menu.
        items_.clear();
        labels_.clear();
        mute_ = nullptr;
        muteEntry_.reset();
        tradeTarget_ = 0;
        // A menu with nothing to say has no title either, not the last player's.
        GetTitleLabel()->SetText(L"");
        if (session_ == nullptr)
            return;
        Sessions::InstanceSession& session = *session_;

        // When one name is missing, the session's record supplies it. It is stored in the member,
        // so the actions and the event handlers below use it too. Without a record the name stays
        // empty.
        if (characterName_.empty() && !accountName_.empty())
        {
            if (const Sessions::PlayerInfo* record = session.FindPlayerByAccountName(accountName_))
                characterName_ = record->characterName;
        }
        else if (!characterName_.empty() && accountName_.empty())
        {
            if (const Sessions::PlayerInfo* record = session.FindPlayerByCharacterName(characterName_))
                accountName_ = record->accountName;
        }
        if (accountName_.empty() && characterName_.empty())
            return;

        const bool moderator = session.IsModerator();
        std::wstring title;
        if (moderator)
        {
            // The flag keeps the many rebuilds that session events cause from sending the request
            // again for the same player.
            if (!contactRequested_ && !characterName_.empty())
            {
                session.HandleChatCommand(L"/request_contact " + characterName_, {});
                contactRequested_ = true;
            }
            // With both names the title is "Ann" above "(account)", with the account alone just
            // "(account)". While the account is unknown, the waiting text takes the second line.
            if (!accountName_.empty())
                title = characterName_.empty() ? L"(" + accountName_ + L")" : characterName_ + L"\n(" + accountName_ + L")";
            else
                title = characterName_ + L"\n" + kWaitingText;
        }
        else
        {
            // The line break goes in only when there is a character name to stand above the
            // account.
            title = characterName_;
            if (!accountName_.empty())
                title += (title.empty() ? L"(" : L"\n(") + accountName_ + L")";
        }
        if (!title.empty())
            GetTitleLabel()->SetText(title);

        const Sessions::PartyInfo& party = session.GetCurrentParty();
        const std::wstring* localName = LocalCharacterName(session);
        // The exact comparison decides whether this is the player's own character, which gets no
        // invite, friend, ignore or trade entries. Without a local player the menu takes the other
        // branch.
        if (localName != nullptr && !characterName_.empty() && characterName_ == *localName)
        {
            if (!party.members.empty())
                AddItem(L"Leave current Party", [this] {
                    // The party id is read at the click, not when the entry was made.
                    if (session_ != nullptr)
                        session_->SendLeaveParty(session_->GetCurrentParty().partyId);
                });
        }
        else
        {
            // The party names its leader by a key that must be looked up first; leadership is then
            // judged by comparing character names. A leader without a record counts as someone
            // else.
            const Sessions::PlayerInfo* leader = party.leader.empty() ? nullptr : session.FindPlayer(party.leader);
            const bool leading = leader != nullptr && localName != nullptr && leader->characterName == *localName;
            // Only a leader brings players into a party: a member under another leader invites nobody.
            const bool mayInvite = party.members.empty() || leading;
            // The account name is preferred, and the character name serves only when no account is
            // known.
            const Sessions::PlayerInfo* record =
                !accountName_.empty() ? session.FindPlayerByAccountName(accountName_) : session.FindPlayerByCharacterName(characterName_);
            if (record != nullptr)
            {
                if (record->online != 0)
                {
                    bool inParty = false;
                    for (const Sessions::PartyInfo::Member& member : party.members)
                        inParty = inParty || member.accountName == record->accountName;
                    // A leader may also invite, so the kick branch is reached only for someone
                    // already in the party. A member under another leader gets neither entry.
                    if (!inParty && mayInvite)
                        AddItem(L"Invite to Party", [this] {
                            if (session_ != nullptr)
                                session_->SendPartyInvite(characterName_);
                        });
                    else if (leading)
                        AddItem(L"Kick from Party", [this] {
                            if (session_ != nullptr)
                                session_->SendPartyKick(characterName_);
                        });
                    AddItem(L"Whisper this Player", [this] { Whisper(); });
                }
                // Friends are asked for by character name: an offline stranger has none to ask by.
                if (!accountName_.empty())
                {
                    // The friends are keyed by account name, so this test needs the account, while
                    // the request to add one needs the character name.
                    if (!session.GetFriends().contains(accountName_))
                    {
                        if (!characterName_.empty())
                            AddItem(L"Add as Friend", [this] {
                                if (session_ != nullptr)
                                    session_->SendAddFriend(characterName_);
                            });
                    }
                    else
                        AddItem(L"Unfriend", [this] { ConfirmUnfriend(); });
                }
            }
            else if (!characterName_.empty())
            {
                // Without a record neither online state nor party membership can be checked, so
                // the entries rest on the character name alone.
                AddItem(L"Add as Friend", [this] {
                    if (session_ != nullptr)
                        session_->SendAddFriend(characterName_);
                });
                if (mayInvite)
                    AddItem(L"Invite to Party", [this] {
                        if (session_ != nullptr)
                            session_->SendPartyInvite(characterName_);
                    });
                AddItem(L"Whisper this Player", [this] { Whisper(); });
            }
            if (allowIgnore_ && !characterName_.empty())
                AddItem(L"Ignore", [this] {
                    if (session_ != nullptr)
                        session_->SendIgnore(characterName_);
                });
            // Offered only for a player in the same area. The action reads tradeTarget_ at the
            // click, because the id is set at the end of Rebuild, and 0 means there is nobody to
            // ask.
            if (allowTrade_ && !characterName_.empty() && session.FindPlayerInAreaByName(characterName_) != nullptr)
                AddItem(L"Trade", [this] {
                    if (session_ != nullptr && tradeTarget_ != 0)
                        session_->SendTradeRequest(tradeTarget_);
                });
        }

        if (!reportText_.empty())
            AddItem(L"Report", [this] { Report(); });

        if (moderator)
        {
            AddLabel(L"Moderator Options");
            // Until the account is known only the waiting label stands here; the player's record
            // arriving causes a rebuild that brings the copy entries and the mute row.
            if (!accountName_.empty())
            {
                AddItem(L"Copy Account Name", [this] { Copy(accountName_); });
                if (!characterName_.empty())
                {
                    AddItem(L"Copy Character Name", [this] { Copy(characterName_); });
                    mute_ = new MutePlayerControl();
                    mute_->SetSession(session_);
                    mute_->SetCharacterName(characterName_);
                    muteEntry_ = AddControl(mute_);
                }
            }
            else
                AddLabel(kWaitingText);
        }

        // The record in the area may come without a player object; the target then stays 0 and a
        // click on Trade sends nothing.
        if (!characterName_.empty())
            if (const auto* other = session.FindPlayerInAreaByName(characterName_); other != nullptr && other->player != nullptr)
                tradeTarget_ = other->player->GetGameObject().GetId();
    }

    void PlayerContextMenu::Whisper()
    {
        if (session_ == nullptr || chat_ == nullptr)
            return;
        // Opening the input gives it the keyboard focus when the chat is on a UI root.
        chat_->ActivateInputOnChannel(3);
        chat_->SetWhisperTarget(characterName_);
    }

    void PlayerContextMenu::ConfirmUnfriend()
    {
        if (session_ == nullptr || !confirmation_)
            return;
        std::wstring message = L"Are you sure you want to remove * from your friends list?";
        // The star is always found, as it is part of the literal above. For the account "Ann" the
        // question reads "remove Ann from your friends list?".
        message.replace(message.find(L'*'), 1, accountName_);
        // Copies: reopening the menu before the answer changes nothing that is removed.
        confirmation_(L"", message, L"Yes", L"No", true, [session = session_, account = accountName_] { session->SendRemoveFriend(account); });
    }

    void PlayerContextMenu::Report()
    {
        if (reportText_.empty() || !report_)
            return;
        report_(reportContext_, characterName_, reportText_);
    }

    // The clipboard takes UTF-16, so the text is converted first. A refusal is only logged and the
    // menu stays as it is.
    void PlayerContextMenu::Copy(const std::wstring& text)
    {
        if (!Platform::GetClipboard().SetText(Utility::ToUtf16(text)))
            LOG_WARN(L"The clipboard refused the name \"" << text << L"\"");
    }

    // Follows the shown player by account or by character name. A record without a character name
    // can match only through the account; records of other players are ignored, which spares a
    // rebuild.
    void PlayerContextMenu::OnPlayerInfoChanged(const Sessions::PlayerRecord& record, const Sessions::PlayerRecord&)
    {
        const bool sameAccount = !accountName_.empty() && record.accountName == accountName_;
        const bool sameCharacter = !characterName_.empty() && !record.characterName.empty() && SameNameIgnoringCase(record.characterName, characterName_);
        if (!sameAccount && !sameCharacter)
            return;
        // The account may have changed characters, and a name typed as "ann" takes the recorded
        // spelling here, which the exact comparison with the local player's name relies on.
        characterName_ = record.characterName;
        Rebuild();
        // Cleared after the rebuild and not before it, so a request already made is not repeated
        // by this very update, while a later rebuild may ask again.
        contactRequested_ = false;
    }
}
