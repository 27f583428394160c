/*
 * Builds a tabbed side panel and keeps its inputs, invite row and pages in step with the selected
 * tab and the bound session. The constructor makes the controls that last as long as the panel,
 * while SetSession makes and drops the three pages and their tab indices. Tab changes arrive at
 * OnTabSelected, which picks the input to show and fills the invite row; the same indices later
 * tell SendInvite which request to send. The placeholder text doubles as the mark of an untouched
 * invite box, so the focus handlers, SendInvite and SetInviteRow all depend on invitePlaceholder_.
 */
#include "ui/ingame/social/social_panel.h"

#include "session/instance_session.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/social/current_party_view.h"
#include "ui/ingame/social/friends_list.h"
#include "ui/ingame/social/public_parties.h"
#include "ui/ingame/social/social_inputs.h"
#include "utility/text.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr int kPanelEnter = 13;
        constexpr int kPanelEscape = 27;
        // Roles that count as being in a party when the tab title is chosen; another value, such
        // as 1, gives the create title.
        constexpr std::uint8_t kPanelLeaderRole = 0, kPanelMemberRole = 2;

        // With fullSize false just the width is taken from the image and the height is left as the
        // frame has it. The caller must add the returned frame to a parent.
        Standard::Frame* ImageFrame(const wchar_t* name, bool fullSize)
        {
            const std::shared_ptr<Image> image = ImageLibrary::Get().Find(name);
            auto* frame = new Standard::Frame();
            frame->SetBackground(image);
            if (fullSize)
                frame->SetSizeXY(ImageWidth(image), ImageHeight(image));
            else
                frame->SetWidth(ImageWidth(image));
            frame->SetHorizontalAnchor(kAnchorCentre, frame->anchorOffset);
            return frame;
        }
    }

    // Creates the long-lived controls and their subscriptions; there are no tabs until SetSession
    // is given a session. The subscriptions made here are undone one by one in the destructor, so
    // a new one has to be added in both places.
    SocialPanel::SocialPanel() : InGamePanel(kLeftSide, L"Social", L"Art/2DArt/UIImages/IconSocialPanel", false, true, L"", L"")
    {
        Standard::Frame& content = *GetContentFrame();
        mainLayout_ = new Layout::LayoutFrame();
        content.children.Append(mainLayout_);
        mainLayout_->SetAutoSize(true, true);
        mainLayout_->SetHorizontalAnchor(kAnchorCentre, mainLayout_->anchorOffset);
        mainLayout_->SizeChanged.Subscribe(this, &SocialPanel::OnLayoutSize);
        // Children are added and reordered below, so layout waits for the ResumeLayout call near
        // the end.
        mainLayout_->SuspendLayout();

        statusInput_ = new StatusMessageInput();
        createPartyInput_ = new CreatePartyInput();
        searchInput_ = new PartySearchInput();
        for (Standard::Frame* input : std::initializer_list<Standard::Frame*>{statusInput_, createPartyInput_, searchInput_})
        {
            mainLayout_->children.Append(input);
            input->SetHorizontalAnchor(kAnchorCentre, input->anchorOffset);
            input->SetVisible(false);
        }

        searchInput_->SearchChanged.Subscribe(this, &SocialPanel::OnSearchChanged);

        tabs_ = new Standard::TabContainer();
        mainLayout_->children.Append(tabs_);
        tabs_->SetName(L"socialTabContainer");
        tabs_->SetFont(StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal"));
        tabs_->SetForegroundColour(StyleColour(L"$globalLabelTextColour"));
        tabs_->SetSizeXY(907.0f, 970.0f);
        tabs_->SetHorizontalAnchor(kAnchorCentre, tabs_->anchorOffset);
        tabs_->stripAlignment = Standard::TabContainer::kStripCentre;
        tabs_->UpdateTabStrip();
        tabs_->SelectionChanged.Subscribe(this, &SocialPanel::OnTabSelected);

        Standard::Frame* top = ImageFrame(L"Art/2DArt/UIImages/PanelFrameTop", false);
        mainLayout_->children.Append(top);
        mainLayout_->children.Append(ImageFrame(L"Art/2DArt/UIImages/PanelFrameBottom", true));
        // Stacked: the inputs (one shown at a time), the frame's top, the tabs, its bottom.
        for (Element* first : std::initializer_list<Element*>{top, statusInput_, createPartyInput_, searchInput_})
        {
            // Each element goes to the front in turn, which reverses the list: status, create,
            // search, tabs, top, bottom ends up as search, create, status, top, tabs, bottom. This
            // is how the top piece lands above the tabs although it was appended after them.
            mainLayout_->children.Detach(first);
            mainLayout_->children.Insert(0, first);
        }

        // The invite row is a child of the panel itself and not of mainLayout_, so the stacking
        // does not move it and it keeps its fixed y.
        inviteRow_ = new Standard::Picture();
        children.Append(inviteRow_);
        inviteRow_->SetSource(L"Art/2DArt/UIImages/Social/SearchLine", true);
        inviteRow_->SetY(1300.0f);
        inviteRow_->SetHorizontalAnchor(kAnchorInsideRight, 17.0f);

        const FontDescriptor font = StyleFont(L"$fontName", L"$globalFontSizeNormal");
        inviteLabel_ = new Standard::AdvancedLabel();
        inviteRow_->children.Append(inviteLabel_);
        inviteLabel_->SetFont(font);
        inviteLabel_->SetForegroundColour(StyleColour(L"$globalLabelTextColour"));

        inviteBox_ = new Standard::TextBox();
        inviteRow_->children.Append(inviteBox_);
        inviteBox_->maximumLength = kInviteLength;
        inviteBox_->SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        inviteBox_->SetFont(font);
        inviteBox_->SetFontItalic(true);
        inviteBox_->SetHorizontalAnchor(kAnchorInsideRight, 76.0f);
        inviteBox_->SetSizeXY(360.0f, StyleNumber(L"$globalFontSizeNormal") * 1.3f);
        inviteBox_->mouseEnabled = true;

        inviteButton_ = new Standard::ImageButton(true);
        inviteRow_->children.Append(inviteButton_);
        inviteButton_->SetImage(Standard::ButtonBase::kNormal, L"Art/2DArt/UIImages/Buttons/SearchButtonNormal");
        inviteButton_->SetImage(Standard::ButtonBase::kHover, L"Art/2DArt/UIImages/Buttons/SearchButtonHover");
        inviteButton_->SetImage(Standard::ButtonBase::kPressed, L"Art/2DArt/UIImages/Buttons/SearchButtonPressed");
        // The button takes its size from the normal image, so the images have to be set before
        // this.
        const std::shared_ptr<Image>& normal = inviteButton_->GetImage(Standard::ButtonBase::kNormal);
        inviteButton_->SetSizeXY(ImageWidth(normal), ImageHeight(normal));
        inviteButton_->SetHorizontalAnchor(kAnchorInsideRight, 8.0f);
        inviteButton_->mouseEnabled = true;
        inviteTip_ = new Standard::ThemedLabel();
        inviteButton_->SetAttachedControl(1, inviteTip_);

        inviteBox_->FocusGained.Subscribe(this, &SocialPanel::OnInviteFocusGained);
        inviteBox_->FocusLost.Subscribe(this, &SocialPanel::OnInviteFocusLost);
        inviteBox_->KeyDown.Subscribe(this, &SocialPanel::OnInviteKeyDown);
        inviteButton_->Click.Subscribe(this, &SocialPanel::OnInviteClicked);

        mainLayout_->ResumeLayout();
        SetInviteRow(L"", L"", L"");
    }

    SocialPanel::~SocialPanel()
    {
        // Goes first, while the tabs and inputs it touches still exist. It also ends the session
        // subscriptions, which would otherwise call into a destroyed panel.
        SetSession(nullptr);
        mainLayout_->SizeChanged.Unsubscribe(this, &SocialPanel::OnLayoutSize);
        tabs_->SelectionChanged.Unsubscribe(this, &SocialPanel::OnTabSelected);
        searchInput_->SearchChanged.Unsubscribe(this, &SocialPanel::OnSearchChanged);
        inviteBox_->FocusGained.Unsubscribe(this, &SocialPanel::OnInviteFocusGained);
        inviteBox_->FocusLost.Unsubscribe(this, &SocialPanel::OnInviteFocusLost);
        inviteBox_->KeyDown.Unsubscribe(this, &SocialPanel::OnInviteKeyDown);
        inviteButton_->Click.Unsubscribe(this, &SocialPanel::OnInviteClicked);
    }

    // Keeps the stack centred vertically as its size changes: a height of 1000 in a parent of 1200
    // gives y = (1200 - 1000) * 0.5 = 100. Without a parent there is nothing to centre in and y is
    // left alone.
    void SocialPanel::OnLayoutSize(Element*)
    {
        if (const Element* parent = mainLayout_->GetParent())
            mainLayout_->SetY((parent->GetHeight() - mainLayout_->GetHeight()) * 0.5f);
    }

    // Works in two halves: what is tied to the old session is undone, then the pages are built for
    // the new one. Null leaves the panel without tabs and with the three indices at -1. The old
    // session must still be alive here because its events are unsubscribed, so pass null before a
    // session is destroyed.
    void SocialPanel::SetSession(Sessions::InstanceSession* session)
    {
        if (session_ != nullptr)
        {
            session_->PartyJoined.Unsubscribe(this, &SocialPanel::OnJoinedParty);
            session_->PartyChanged.Unsubscribe(this, &SocialPanel::OnCurrentPartyChanged);
            // Cleared before the tabs that hold the pages are removed, so a handler that runs
            // during the removal finds null and not a page on its way out.
            friends_ = nullptr;
            party_ = nullptr;
            publicParties_ = nullptr;
            tabs_->RemoveAllTabs();
            friendsTab_ = publicPartiesTab_ = currentPartyTab_ = -1;
        }
        session_ = session;
        if (session_ != nullptr)
        {
            session_->PartyJoined.Subscribe(this, &SocialPanel::OnJoinedParty);
            session_->PartyChanged.Subscribe(this, &SocialPanel::OnCurrentPartyChanged);
            // Puts a page into a new tab and returns that tab's position. AddTab hands back the
            // holder frame and no index, so the index is found by searching the tabs for that
            // holder.
            const auto add = [this](const wchar_t* title, Element* page) {
                Standard::Frame* holder = tabs_->AddTab(title);
                holder->children.Append(page);
                for (std::size_t i = 0; i < tabs_->GetTabCount(); ++i)
                    if (tabs_->tabs[i].page == holder)
                        return static_cast<std::int32_t>(i);
                return -1;
            };
            friends_ = new FriendsList(*session_);
            friendsTab_ = add(kFriendsTab, friends_);
            party_ = new CurrentPartyView(*session_);
            currentPartyTab_ = add(kCurrentPartyTab, party_);
            publicParties_ = new PublicPartiesList(*session_);
            publicPartiesTab_ = add(kPublicPartiesTab, publicParties_);
            // Selected after the three indices are stored, because OnTabSelected tells the tabs
            // apart by them.
            tabs_->SelectTab(friendsTab_);
            OnCurrentPartyChanged(*session_);
            // Called directly as well, so the inputs and the invite row match the friends tab even
            // if SelectTab raised no event.
            OnTabSelected(friendsTab_);
        }
        // Done for null too, so the inputs let go of the old session together with the pages.
        statusInput_->SetSession(session_);
        createPartyInput_->SetSession(session_);
        searchInput_->SetSession(session_);
    }

    // Hides the three inputs first and then shows one, so the result does not depend on which tab
    // was selected before. An index that matches no tab ends in the last branch, which shows the
    // status input.
    void SocialPanel::OnTabSelected(std::int32_t index)
    {
        for (Element* input : std::initializer_list<Element*>{statusInput_, createPartyInput_, searchInput_})
            input->SetVisible(false);
        // The test for index >= 0 matters while there are no tabs: the stored indices are then -1,
        // and a selection of -1 would otherwise match them.
        if (index >= 0 && index == friendsTab_)
        {
            statusInput_->SetVisible(true);
            SetInviteRow(L"Friend Invite:", kInvitePlaceholder, L"Click to send friend invite");
        }
        else if (index >= 0 && index == currentPartyTab_)
        {
            createPartyInput_->SetVisible(true);
            SetInviteRow(L"Party Invite:", kInvitePlaceholder, L"Click to send party invite");
        }
        else if (index >= 0 && index == publicPartiesTab_)
        {
            // The list is requested anew on each selection of this tab.
            if (session_ != nullptr)
                session_->SendRequestPublicPartyList();
            searchInput_->SetVisible(true);
            SetInviteRow(L"", L"", L"");
        }
        else
        {
            statusInput_->SetVisible(true);
            SetInviteRow(L"", L"", L"");
        }
        CollapsePublicPartyUnlessSelected();
    }

    // The watched party is let go as soon as its page is out of sight.
    void SocialPanel::CollapsePublicPartyUnlessSelected()
    {
        // Goes by the container's own selectedIndex and not by the index handed to OnTabSelected.
        if (publicParties_ != nullptr && tabs_->selectedIndex != publicPartiesTab_)
            publicParties_->CollapseExpandedLine();
    }

    void SocialPanel::OnSearchChanged(const std::wstring& text)
    {
        // The page is null without a session, and the search text is then dropped.
        if (publicParties_ != nullptr)
            publicParties_->SetFilter(text);
    }

    std::wstring SocialPanel::GetInviteTooltip() const { return inviteTip_->GetText(); }

    void SocialPanel::SetInviteFaint(bool faint)
    {
        // Faint keeps the lower three bytes and sets the top one to 0x80, so 0xFFC0A080 would
        // become 0x80C0A080.
        const std::uint32_t colour = StyleColour(L"$inputTextColour");
        inviteBox_->SetForegroundColour(faint ? (colour & 0x00FFFFFFu) | 0x80000000u : colour);
    }

    // Resets the row to its untouched state for a new purpose: whatever was typed is replaced by
    // the placeholder, in italic and faint. An empty label hides the row and leaves its texts as
    // they were.
    void SocialPanel::SetInviteRow(const std::wstring& label, const std::wstring& placeholder, const std::wstring& tooltip)
    {
        if (label.empty())
        {
            inviteRow_->SetVisible(false);
            return;
        }
        // An empty placeholder keeps the previous one, which lets OnVisibilityChanged reset the
        // row without naming it again.
        if (!placeholder.empty())
            invitePlaceholder_ = placeholder;
        inviteRow_->SetVisible(true);
        inviteLabel_->SetText(label);
        inviteBox_->SetText(invitePlaceholder_);
        inviteBox_->SetFontItalic(true);
        SetInviteFaint(true);
        // Follows SetText because the width used here is that of the new label. With the box at x
        // = 400 and a label 120 wide the label goes to 400 - 120 - 12 = 268.
        inviteLabel_->SetX(inviteBox_->GetPosition().x - inviteLabel_->GetWidth() - 12.0f);
        inviteTip_->SetText(tooltip);
        for (Element* part : std::initializer_list<Element*>{inviteLabel_, inviteBox_, inviteButton_})
            part->SetY((inviteRow_->GetHeight() - part->GetHeight()) * 0.5f);
    }

    void SocialPanel::OnInviteFocusGained(Element*)
    {
        // Only the placeholder is cleared; a name that was already typed stays for editing.
        if (Utility::TrimWhitespace(inviteBox_->GetText()) != invitePlaceholder_)
            return;
        inviteBox_->SetText(L"");
        inviteBox_->SetFontItalic(false);
        SetInviteFaint(false);
    }

    void SocialPanel::OnInviteFocusLost(Element*)
    {
        // Text made up of spaces alone counts as empty and gives way to the placeholder.
        if (!Utility::TrimWhitespace(inviteBox_->GetText()).empty())
            return;
        inviteBox_->SetText(invitePlaceholder_);
        inviteBox_->SetFontItalic(true);
        SetInviteFaint(true);
    }

    void SocialPanel::OnInviteKeyDown(Element*, KeyEventArgs* args)
    {
        // Escape reaches the box as the character 27 (the UI root keeps its key press for pop-ups).
        if (args->character == kPanelEscape || (args->character == 0 && args->key == kPanelEscape))
        {
            // Left unhandled so that Escape is still open to others after the box.
            args->handled = false;
            return;
        }
        // The box claims the remaining keys, so typing a name does not also count as input
        // elsewhere.
        args->handled = true;
        if (args->character == kPanelEnter)
            SendInvite();
    }

    // Sends the trimmed name as a friend request or a party invite, depending on the selected tab.
    // The placeholder counts as no name and ends the call early. An empty name, or a missing
    // session, sends nothing but still clears the box and gives up the focus.
    void SocialPanel::SendInvite()
    {
        const std::wstring name = Utility::TrimWhitespace(inviteBox_->GetText());
        if (name == invitePlaceholder_)
            return;
        if (session_ != nullptr && !name.empty())
        {
            if (tabs_->selectedIndex >= 0 && tabs_->selectedIndex == friendsTab_)
                session_->SendAddFriend(name);
            else if (tabs_->selectedIndex >= 0 && tabs_->selectedIndex == currentPartyTab_)
                session_->SendPartyInvite(name);
        }
        // Emptied before the focus goes, so that OnInviteFocusLost finds no text and puts the
        // placeholder back.
        inviteBox_->SetText(L"");
        if (inviteBox_->HasFocus())
            if (UIRoot* root = GetUIRoot())
                root->ClearFocus();
    }

    void SocialPanel::OnJoinedParty(Sessions::InstanceSession&)
    {
        // Joining brings the party page forward whichever tab was selected; without a session's
        // tabs the index is -1 and nothing happens.
        if (currentPartyTab_ >= 0)
            tabs_->SelectTab(currentPartyTab_);
    }

    // Renames the party tab in place, so its index stays valid. Role 0 or 2 gives the current
    // party title, and any other role the create title. SetSession calls this once by hand,
    // because the role may have been set before the panel subscribed.
    void SocialPanel::OnCurrentPartyChanged(Sessions::InstanceSession& session)
    {
        if (currentPartyTab_ < 0)
            return;
        const std::uint8_t role = session.GetCurrentParty().role;
        tabs_->SetTabTitle(static_cast<std::size_t>(currentPartyTab_), role == kPanelLeaderRole || role == kPanelMemberRole ? kCurrentPartyTab : kCreatePartyTab);
    }

    void SocialPanel::OnVisibilityChanged()
    {
        InGamePanel::OnVisibilityChanged();
        if (IsVisible())
        {
            // An invitation waiting for an answer is the first thing to see.
            if (party_ != nullptr && party_->GetReceivedCount() != 0)
                tabs_->SelectTab(currentPartyTab_);
            return;
        }
        // A half-typed name gives way to the placeholder.
        SetInviteRow(inviteRow_->IsVisible() ? inviteLabel_->GetText() : std::wstring(), L"", inviteTip_->GetText());
        // A change of tab already collapses the line, so hiding the panel has to cover just the
        // case where the public parties tab is still selected.
        if (publicParties_ != nullptr && tabs_->selectedIndex == publicPartiesTab_)
            publicParties_->CollapseExpandedLine();
    }
}
