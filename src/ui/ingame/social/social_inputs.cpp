/*
 * Implements three one-line text inputs that share key, hint and focus helpers. Session data goes
 * into a box through SetText, and the box's text handler then derives colour, italics and button
 * state by comparing the trimmed text with the session's value and the hint. The hint is ordinary
 * text in the box, so the code that sends or reports text has to tell it apart first. Enter or a
 * button click sends the status or party text to the session, while the search line raises an
 * event with its keywords instead. Handlers are subscribed before the first text is set, and the
 * destructors undo those subscriptions.
 */
#include "ui/ingame/social/social_inputs.h"

#include "client_world/client_world.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "session/instance_session.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/text.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Compared with the typed character, where 13 is the carriage return.
        constexpr int kEnter = 13;
        constexpr int kEscape = 27;

        // Escape reaches a box as the character 27 (the UI root keeps its key press for pop-ups).
        bool IsEscape(const KeyEventArgs& args) { return args.character == kEscape || (args.character == 0 && args.key == kEscape); }

        // Replaces the alpha byte with 0x80 and keeps the rest: 0xFFC8C8C8 becomes 0x80C8C8C8. The
        // old alpha is overwritten, not scaled, so applying it twice changes nothing more.
        std::uint32_t Faint(std::uint32_t colour) { return (colour & 0x00FFFFFFu) | 0x80000000u; }

        // What TakeKeyDown made of a key, so that each line can pick its own reaction after the
        // shared handling is done.
        enum class LineKey
        {
            kEscape,
            kEnter,
            kOther,
        };

        // A key pressed in a line's box: Escape passes on (the panel closes on it), every other key
        // stays with the box.
        LineKey TakeKeyDown(KeyEventArgs& args)
        {
            if (IsEscape(args))
            {
                // Cleared explicitly, in case the flag was already set when the event got here.
                args.handled = false;
                return LineKey::kEscape;
            }
            args.handled = true;
            return args.character == kEnter ? LineKey::kEnter : LineKey::kOther;
        }

        // The counterpart for key releases. Escape keeps whatever handled value it came with, and
        // the other keys are kept from going further.
        void TakeKeyUp(KeyEventArgs& args)
        {
            if (args.key != kEscape)
                args.handled = true;
        }

        // Focus into the box takes its hint away, so that the player types into an empty box.
        void ClearHint(Standard::TextBox& box, const wchar_t* hint)
        {
            // Compares trimmed text, as the other hint checks do, so stray spaces around the hint
            // don't turn it into player input. Real text stays in place for editing.
            if (Utility::TrimWhitespace(box.GetText()) == hint)
                box.SetText(L"");
        }

        // The box shows what the server holds, or the hint where it holds nothing.
        void ShowCurrentOrHint(Standard::TextBox& box, const std::wstring& current, const wchar_t* hint)
        {
            // Overwrites whatever is in the box, so a caller that runs this on focus loss drops an
            // unsent draft.
            box.SetText(current.empty() ? hint : current);
        }

        // A line done with its text gives the focus up, so that keys reach the game again.
        void GiveUpFocus(Element& line, const Standard::TextBox& box)
        {
            // The check on this line's own box matters because a party update from the session
            // also ends up here: without it, the update would take the focus from an unrelated
            // control. A line that is not under a root does nothing.
            if (box.HasFocus())
                if (UIRoot* root = line.GetUIRoot())
                    root->ClearFocus();
        }

        // Hands the two new controls back to the line's constructor. Both are already among the
        // line's children, so these pointers are just for access.
        struct CommitLineParts
        {
            Standard::TextBox* box;
            Standard::Button* button;
        };

        // The party and search lines share one look: the commit line's art, an italic box and one
        // wide button beside it. Each line subscribes its own handlers, then puts its placeholder in
        // the box so that its text handler gives the placeholder its faint colour.
        CommitLineParts BuildCommitLine(Standard::Frame& line, std::uint32_t maximumLength)
        {
            const std::shared_ptr<Image> art = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Social/CommitLine");
            line.SetBackground(art);
            line.SetSizeXY(ImageWidth(art), ImageHeight(art));

            auto* box = new Standard::TextBox();
            line.children.Append(box);
            box->maximumLength = maximumLength;
            box->SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
            box->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
            box->SetFontItalic(true);
            // The box runs from X 78 to 676 (78 + 598); the button starts 8 further on, at 684,
            // and ends at 946. Moving or widening one means adjusting the other.
            box->SetPosition(78.0f, 17.0f);
            box->SetSizeXY(598.0f, 41.0f);
            box->SetPixelBorderColour(0);
            box->mouseEnabled = true;

            auto* button = new Standard::Button(true);
            line.children.Append(button);
            button->mouseEnabled = true;
            button->SetX(684.0f);
            button->SetSizeXY(262.0f, StyleNumber(L"$buttonHeight"));
            // Puts the button's middle at Y 34.5 whatever height the style gives: a height of 30
            // yields Y = 19.5. The height must therefore be set first.
            button->SetY(34.5f - button->GetHeight() * 0.5f);
            return {box, button};
        }
    }

    StatusMessageInput::StatusMessageInput()
    {
        SetPropagateProperties(false);
        ImageLibrary& images = ImageLibrary::Get();
        const std::shared_ptr<Image> line = images.Find(L"Art/2DArt/UIImages/Social/StatusLine");
        SetBackground(line);
        SetSizeXY(ImageWidth(line), ImageHeight(line));

        edit_ = new Standard::TextBox();
        children.Append(edit_);
        edit_->SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        FontDescriptor font = StyleFont(L"$fontName", L"$globalFontSizeNormal");
        edit_->SetFont(font);
        edit_->SetFontItalic(true);
        edit_->SetPosition(200.0f, 14.0f);
        edit_->SetSizeXY(650.0f, 41.0f);
        edit_->SetPixelBorderColour(0xFF000000u);
        edit_->maximumLength = kMaximumLength;
        edit_->mouseEnabled = true;

        icon_ = new Standard::Frame();
        children.Append(icon_);
        icon_->SetPosition(92.0f, 12.0f);
        icon_->SetSizeXY(46.0f, 45.0f);
        icon_->SetBackgroundDisplayType(kBackgroundCentre);

        send_ = new Standard::ImageButton(true);
        children.Append(send_);
        send_->SetImage(Standard::ButtonBase::kNormal, L"Art/2DArt/UIImages/Buttons/RoundButtonSendNormal");
        send_->SetImage(Standard::ButtonBase::kHover, L"Art/2DArt/UIImages/Buttons/RoundButtonSendHover");
        send_->SetImage(Standard::ButtonBase::kPressed, L"Art/2DArt/UIImages/Buttons/RoundButtonSendPressed");
        const std::shared_ptr<Image>& normal = send_->GetImage(Standard::ButtonBase::kNormal);
        send_->SetSizeXY(ImageWidth(normal), ImageHeight(normal));
        send_->SetPosition(868.0f, 8.0f);
        send_->mouseEnabled = true;
        // Nothing to send yet; OnTextChanged enables the button once the text differs from both
        // the session's message and the hint.
        send_->SetEnabled(false);
        auto* tip = new Standard::ThemedLabel();
        tip->SetText(L"Click to set your new status message");
        send_->SetAttachedControl(1, tip);
        send_->Click.Subscribe(this, &StatusMessageInput::OnSendClicked);

        edit_->TextChanged.Subscribe(this, &StatusMessageInput::OnTextChanged);
        edit_->FocusGained.Subscribe(this, &StatusMessageInput::OnFocusGained);
        edit_->FocusLost.Subscribe(this, &StatusMessageInput::OnFocusLost);
        edit_->KeyDown.Subscribe(this, &StatusMessageInput::OnKeyDown);
        edit_->KeyUp.Subscribe(this, &StatusMessageInput::OnKeyUp);
        // Comes after the subscriptions so that the text handler can style the first text. There
        // is no session yet, so this takes the blank branch.
        Refresh();
    }

    // Mirrors the constructor's subscriptions one for one. A handler added there needs its partner
    // here, or the control would keep a callback to a destroyed line.
    StatusMessageInput::~StatusMessageInput()
    {
        send_->Click.Unsubscribe(this, &StatusMessageInput::OnSendClicked);
        edit_->TextChanged.Unsubscribe(this, &StatusMessageInput::OnTextChanged);
        edit_->FocusGained.Unsubscribe(this, &StatusMessageInput::OnFocusGained);
        edit_->FocusLost.Unsubscribe(this, &StatusMessageInput::OnFocusLost);
        edit_->KeyDown.Unsubscribe(this, &StatusMessageInput::OnKeyDown);
        edit_->KeyUp.Unsubscribe(this, &StatusMessageInput::OnKeyUp);
    }

    // Keeps the pointer without subscribing to the session, so a message that changes there shows
    // up on the next Refresh or focus loss. The session must outlive its use here or be replaced
    // with null first.
    void StatusMessageInput::SetSession(Sessions::InstanceSession* session)
    {
        session_ = session;
        Refresh();
    }

    // Reads the session afresh on each call. Having no session looks the same as having an empty
    // message, which spares the callers a null check.
    std::wstring StatusMessageInput::Current() const { return session_ != nullptr ? session_->GetStatusMessage() : std::wstring(); }

    std::wstring StatusMessageInput::Trimmed() const { return Utility::TrimWhitespace(edit_->GetText()); }

    void StatusMessageInput::Refresh()
    {
        // Without a session the box stays blank, without even the hint, and the icon is removed.
        if (session_ == nullptr)
        {
            edit_->SetText(L"");
            icon_->SetBackground(nullptr);
            return;
        }
        ShowCurrentOrHint(*edit_, Current(), kHint);
        icon_->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Social/AccountIconOnline"));
    }

    // Starts from the style's colour each time, so going faint and back again loses nothing.
    void StatusMessageInput::SetFaint(bool faint)
    {
        const std::uint32_t colour = StyleColour(L"$inputTextColour");
        edit_->SetForegroundColour(faint ? Faint(colour) : colour);
    }

    void StatusMessageInput::OnTextChanged(Standard::TextBox*)
    {
        const std::wstring text = Trimmed(), current = Current();
        // With "Hi" as the current message, "Hi" disables the button and shows full colour in
        // italics; "Hi all" enables it and shows faint and upright. Emptying the box also enables
        // it, because an empty text differs from "Hi" and may be sent.
        send_->SetEnabled(text != current && text != kHint);
        SetFaint(text.empty() || text != current);
        edit_->SetFontItalic(text == kHint || text == current);
    }

    void StatusMessageInput::OnFocusGained(Element*) { ClearHint(*edit_, kHint); }

    // Leaving the box discards an unsent draft and shows the session's message again.
    void StatusMessageInput::OnFocusLost(Element*) { ShowCurrentOrHint(*edit_, Current(), kHint); }

    void StatusMessageInput::OnKeyDown(Element*, KeyEventArgs* args)
    {
        // Escape needs no action of its own here: TakeKeyDown has already let it pass on, and the
        // text stays as it is.
        if (TakeKeyDown(*args) == LineKey::kEnter)
            Send();
    }

    void StatusMessageInput::OnKeyUp(Element*, KeyEventArgs* args) { TakeKeyUp(*args); }

    void StatusMessageInput::Send()
    {
        const std::wstring text = Trimmed();
        // The hint is the one text held back. An empty text goes out too, and so does an unchanged
        // one when Enter is pressed, since the button's disabled state is not consulted.
        if (text != kHint && session_ != nullptr)
            session_->SendStatusMessage(text);
        // Shows the text as settled without waiting for a reply. Sending doesn't change the text,
        // so the text handler can't be relied on to do this.
        send_->SetEnabled(false);
        SetFaint(false);
        edit_->SetFontItalic(true);
        GiveUpFocus(*this, *edit_);
    }
}

// ---- the party line
namespace UI::Controls::InGame
{
    namespace
    {
        // Returns a pointer to the name held by the player component, so use it at once and don't
        // store it. Null means there is no local player object or it has no such component.
        const std::wstring* InputsLocalCharacterName(const Sessions::InstanceSession& session)
        {
            const Game::GameObject* local = session.GetWorld().GetLocalPlayer();
            const auto* player = local != nullptr ? local->GetComponent<Game::Components::Player>("Player") : nullptr;
            return player != nullptr ? &player->GetName() : nullptr;
        }
    }

    CreatePartyInput::CreatePartyInput()
    {
        const CommitLineParts parts = BuildCommitLine(*this, kMaximumLength);
        box_ = parts.box;
        button_ = parts.button;
        // Stays off until a session is set and OnCurrentPartyChanged decides what the button may
        // do.
        button_->SetEnabled(false);
        box_->TextChanged.Subscribe(this, &CreatePartyInput::OnTextChanged);
        box_->FocusGained.Subscribe(this, &CreatePartyInput::OnFocusGained);
        box_->FocusLost.Subscribe(this, &CreatePartyInput::OnFocusLost);
        box_->KeyDown.Subscribe(this, &CreatePartyInput::OnKeyDown);
        box_->KeyUp.Subscribe(this, &CreatePartyInput::OnKeyUp);
        button_->Click.Subscribe(this, &CreatePartyInput::OnCommitClicked);
        box_->SetText(kPlaceholder);
    }

    CreatePartyInput::~CreatePartyInput()
    {
        // Drops the PartyChanged subscription, which the lines below don't cover. The session last
        // set must still be alive at this point.
        SetSession(nullptr);
        box_->TextChanged.Unsubscribe(this, &CreatePartyInput::OnTextChanged);
        box_->FocusGained.Unsubscribe(this, &CreatePartyInput::OnFocusGained);
        box_->FocusLost.Unsubscribe(this, &CreatePartyInput::OnFocusLost);
        box_->KeyDown.Unsubscribe(this, &CreatePartyInput::OnKeyDown);
        box_->KeyUp.Unsubscribe(this, &CreatePartyInput::OnKeyUp);
        button_->Click.Unsubscribe(this, &CreatePartyInput::OnCommitClicked);
    }

    void CreatePartyInput::SetSession(Sessions::InstanceSession* session)
    {
        // Must happen before session_ is overwritten, while the old session can still be reached.
        // Setting the same session again is fine: it is unsubscribed, then subscribed once.
        if (session_ != nullptr)
            session_->PartyChanged.Unsubscribe(this, &CreatePartyInput::OnCurrentPartyChanged);
        session_ = session;
        // Detaching leaves mode, text and button as they were; Commit and Current check for null
        // themselves.
        if (session_ == nullptr)
            return;
        session_->PartyChanged.Subscribe(this, &CreatePartyInput::OnCurrentPartyChanged);
        // The event reports later changes, so the present party has to be read in by hand.
        OnCurrentPartyChanged(*session_);
    }

    // Empty for a private party, for no party and for no session alike; mode_ tells the first two
    // apart.
    std::wstring CreatePartyInput::Current() const { return session_ != nullptr ? session_->GetCurrentParty().text : std::wstring(); }

    std::wstring CreatePartyInput::Trimmed() const { return Utility::TrimWhitespace(box_->GetText()); }

    std::wstring CreatePartyInput::GetTooltip() const { return tooltip_ != nullptr ? tooltip_->GetText() : std::wstring(); }

    void CreatePartyInput::OnCurrentPartyChanged(Sessions::InstanceSession& session)
    {
        const Sessions::PartyInfo& party = session.GetCurrentParty();
        // A party id of 0 means the player is in no party.
        if (party.partyId != 0)
        {
            mode_ = party.text.empty() ? kPrivateParty : kPublicParty;
            const Sessions::PlayerInfo* leader = nullptr;
            for (const Sessions::PartyInfo::Member& member : party.members)
                if (member.accountName == party.leader)
                {
                    // The party names its leader by account, but the local player is known here by
                    // character name, so the session's player record bridges the two. It may be
                    // null, which leaves the line read-only.
                    leader = session.FindPlayer(member.accountName);
                    break;
                }
            const std::wstring* localName = InputsLocalCharacterName(session);
            // Editing is for the leader alone. If the leader's record or the local name can't be
            // found, the answer is no.
            canEdit_ = leader != nullptr && localName != nullptr && leader->characterName == *localName;
            box_->SetEnabled(canEdit_);
            button_->SetEnabled(canEdit_);
            if (mode_ == kPrivateParty)
            {
                button_->SetText(L"Make Public");
                tooltipTemplate_ = L"Click to make party public with name \"*\"";
            }
            else
            {
                button_->SetText(L"Make Private");
                tooltipTemplate_ = L"Click to make party private";
            }
            // Set after mode_, canEdit_ and the template, because the text handler reads them when
            // the box changes.
            box_->SetText(party.text.empty() ? kPlaceholder : party.text);
        }
        else
        {
            mode_ = kNoParty;
            // This flag concerns an existing party, so it is false here even though box and button
            // are enabled: a player without a party may create one.
            canEdit_ = false;
            box_->SetText(kPlaceholder);
            box_->SetEnabled(true);
            button_->SetText(L"Create Public");
            tooltipTemplate_ = L"Click to create a public party named \"*\"";
            button_->SetEnabled(true);
        }
        // The template can change while the text stays the same, so the tooltip is rebuilt here
        // instead of leaving it to the text handler.
        UpdateTooltip();
        // An update from the session has just replaced the text, so any typing in progress ends
        // here.
        GiveUpFocus(*this, *box_);
    }

    void CreatePartyInput::OnTextChanged(Standard::TextBox*)
    {
        const std::wstring text = Trimmed(), current = Current();
        if (mode_ == kPublicParty && canEdit_)
        {
            // Commit uses this same test to choose between renaming and making private. Change
            // both together, or the label will promise something else than the click does.
            if (text != current && text != kPlaceholder)
            {
                button_->SetText(L"Rename Party");
                tooltipTemplate_ = L"Click to rename the party to \"*\"";
            }
            else
            {
                button_->SetText(L"Make Private");
                tooltipTemplate_ = L"Click to make party private";
            }
        }
        UpdateTooltip();
        const std::uint32_t colour = StyleColour(L"$inputTextColour");
        // Full colour marks text that matches the party's description; drafts, the placeholder and
        // an empty box are faint.
        box_->SetForegroundColour(!text.empty() && text == current ? colour : Faint(colour));
        box_->SetFontItalic(text == kPlaceholder || text == current);
    }

    // Rebuilds the button's tooltip from the template and the typed text. With nothing typed there
    // is no name to show, so the tooltip is taken off the button altogether.
    void CreatePartyInput::UpdateTooltip()
    {
        const std::wstring text = Trimmed();
        if (text.empty() || text == kPlaceholder)
        {
            if (tooltip_ != nullptr)
            {
                // Looks the label up by pointer in each slot instead of assuming where it sits,
                // and then forgets it so that the next call with text creates a new one.
                for (std::size_t slot = 0; slot < kAttachedSlots; ++slot)
                    if (button_->GetAttachedControl(slot) == tooltip_)
                        button_->RemoveAttachedControl(slot);
                tooltip_ = nullptr;
            }
            return;
        }
        if (tooltip_ == nullptr)
        {
            tooltip_ = new Standard::Label();
            tooltip_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
            tooltip_->SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
            tooltip_->SetForegroundColour(0xFFFFFFFFu);
            button_->SetAttachedControl(1, tooltip_);
        }
        std::wstring shown = tooltipTemplate_;
        // With the text Raid, the creation template becomes: Click to create a public party named
        // "Raid". The star is located before the text goes in, so a star typed by the player is
        // kept. A template without one is shown unchanged.
        if (const std::size_t star = shown.find(L'*'); star != std::wstring::npos)
            shown.replace(star, 1, text);
        tooltip_->SetText(shown);
    }

    void CreatePartyInput::OnFocusGained(Element*) { ClearHint(*box_, kPlaceholder); }

    // Puts the party's description back, or the placeholder when there is none; an uncommitted
    // draft is lost.
    void CreatePartyInput::OnFocusLost(Element*) { ShowCurrentOrHint(*box_, Current(), kPlaceholder); }

    void CreatePartyInput::OnKeyDown(Element*, KeyEventArgs* args)
    {
        switch (TakeKeyDown(*args))
        {
        // Replaces the draft with the placeholder, which Commit never sends as a description. The
        // key itself still travels on.
        case LineKey::kEscape: box_->SetText(kPlaceholder); break;
        case LineKey::kEnter: Commit(); break;
        case LineKey::kOther: break;
        }
    }

    void CreatePartyInput::OnKeyUp(Element*, KeyEventArgs* args) { TakeKeyUp(*args); }

    // Reached from both the button and Enter, so the permission checks are made here and don't
    // rest on the controls being disabled. It leaves mode_ alone; that changes when the session
    // reports the party again.
    void CreatePartyInput::Commit()
    {
        if (session_ == nullptr)
            return;
        const std::wstring text = Trimmed();
        switch (mode_)
        {
        case kNoParty:
            if (text == kPlaceholder)
                return;
            // No canEdit_ check in this case, since the flag is false whenever there is no party.
            session_->SendPartyDescription(text);
            GiveUpFocus(*this, *box_);
            return;
        case kPrivateParty:
            // Giving a private party a description is what makes it public: the next party update
            // finds the text non-empty and switches the mode.
            if (canEdit_ && text != kPlaceholder)
                session_->SendPartyDescription(text);
            return;
        default:
            if (!canEdit_)
                return;
            // For a party called "Raid", typing "Raid 2" sends "Raid 2" and renames it. Leaving
            // "Raid" or the placeholder sends an empty description, which stands for a private
            // party.
            session_->SendPartyDescription(text != Current() && text != kPlaceholder ? text : std::wstring());
            return;
        }
    }
}

// ---- the search line
namespace UI::Controls::InGame
{
    PartySearchInput::PartySearchInput()
    {
        const CommitLineParts parts = BuildCommitLine(*this, kMaximumLength);
        box_ = parts.box;
        button_ = parts.button;
        button_->SetText(L"Update");
        box_->TextChanged.Subscribe(this, &PartySearchInput::OnTextChanged);
        box_->FocusGained.Subscribe(this, &PartySearchInput::OnFocusGained);
        box_->FocusLost.Subscribe(this, &PartySearchInput::OnFocusLost);
        box_->KeyDown.Subscribe(this, &PartySearchInput::OnKeyDown);
        box_->KeyUp.Subscribe(this, &PartySearchInput::OnKeyUp);
        button_->Click.Subscribe(this, &PartySearchInput::OnUpdateClicked);
        // The text handler also raises SearchChanged, but during construction nobody can have
        // subscribed to it yet.
        box_->SetText(kPlaceholder);
    }

    PartySearchInput::~PartySearchInput()
    {
        // Clearing the pointer is enough, as this line subscribes to nothing on the session.
        session_ = nullptr;
        box_->TextChanged.Unsubscribe(this, &PartySearchInput::OnTextChanged);
        box_->FocusGained.Unsubscribe(this, &PartySearchInput::OnFocusGained);
        box_->FocusLost.Unsubscribe(this, &PartySearchInput::OnFocusLost);
        box_->KeyDown.Unsubscribe(this, &PartySearchInput::OnKeyDown);
        box_->KeyUp.Unsubscribe(this, &PartySearchInput::OnKeyUp);
        button_->Click.Unsubscribe(this, &PartySearchInput::OnUpdateClicked);
    }

    void PartySearchInput::OnUpdateClicked(Element*)
    {
        // Asks for the list without passing the keywords; those reach listeners through
        // SearchChanged alone.
        if (session_ != nullptr)
            session_->SendRequestPublicPartyList();
    }

    void PartySearchInput::OnTextChanged(Standard::TextBox*)
    {
        const std::wstring text = Utility::TrimWhitespace(box_->GetText());
        const std::uint32_t colour = StyleColour(L"$inputTextColour");
        const bool placeholder = text == kPlaceholder;
        box_->SetForegroundColour(placeholder ? Faint(colour) : colour);
        box_->SetFontItalic(placeholder);
        // The placeholder is reported as an empty string, so listeners needn't know about it.
        // Equal values can arrive in a row: a space typed after "elf" is trimmed and raises "elf"
        // again, and clearing the placeholder on focus raises another empty string.
        SearchChanged.Raise(placeholder ? std::wstring() : text);
    }

    void PartySearchInput::OnFocusGained(Element*) { ClearHint(*box_, kPlaceholder); }

    void PartySearchInput::OnFocusLost(Element*)
    {
        // Keywords stay when the focus leaves, unlike the drafts in the other two lines, because
        // no session value exists to go back to.
        if (Utility::TrimWhitespace(box_->GetText()).empty())
            box_->SetText(kPlaceholder);
    }

    void PartySearchInput::OnKeyDown(Element*, KeyEventArgs* args)
    {
        // Resetting to the placeholder makes the text handler report an empty search. Enter has no
        // action, since the keywords were already reported as they were typed.
        if (TakeKeyDown(*args) == LineKey::kEscape)
            box_->SetText(kPlaceholder);
    }

    void PartySearchInput::OnKeyUp(Element*, KeyEventArgs* args) { TakeKeyUp(*args); }
}
