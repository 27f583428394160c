/*
 * Declares a panel whose parts have two lifetimes: the inputs, tab container and invite controls
 * come with the constructor, while the pages and tab indices follow the session. Control enters
 * through SetSession, OnVisibilityChanged and the private event handlers, which meet in
 * OnTabSelected and SetInviteRow. The public getters hand out the live controls, so a caller that
 * changes them changes the panel itself.
 */
#pragma once
// The "Social" side panel: a tab for each of the friends page, the current party and the public
// parties, the line above the tabs that goes with the selected one (the status message, the party
// description, the party search) and the invite row below them that asks a character by name to
// be a friend or to join the party. Its pages are made again for every session it is given.

#include <cstdint>
#include <string>

#include "ui/controls/ingame/in_game_panel.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Layout
{
    class LayoutFrame;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class ImageButton;
    class Picture;
    class TabContainer;
    class TextBox;
    class ThemedLabel;
}

namespace UI::Controls::InGame
{
    class CreatePartyInput;
    class CurrentPartyView;
    class FriendsList;
    class PartySearchInput;
    class PublicPartiesList;
    class StatusMessageInput;

    class SocialPanel : public InGamePanel
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<SocialPanel>(); }
        static constexpr const wchar_t* kFriendsTab = L"Friends";
        // The party tab carries one of these two titles at a time, chosen by role in
        // OnCurrentPartyChanged.
        static constexpr const wchar_t* kCurrentPartyTab = L"Current Party";
        static constexpr const wchar_t* kCreatePartyTab = L"Create Party";
        static constexpr const wchar_t* kPublicPartiesTab = L"Public Parties";
        static constexpr const wchar_t* kInvitePlaceholder = L"Enter a character name...";
        // Longest name the invite box accepts, in characters.
        static constexpr std::uint32_t kInviteLength = 23;

        SocialPanel();
        // The panel subscribes to events with its own address, so a copy would hold pointers to
        // controls and subscriptions that belong to another panel.
        SocialPanel(const SocialPanel&) = delete;
        ~SocialPanel() override;
        Element* Clone() const override { return nullptr; }

        // Takes a pointer that the panel does not own. The session has to outlive the binding;
        // null unbinds it and removes the pages.
        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }
        void OnVisibilityChanged() override;

        Standard::TabContainer& GetTabs() const { return *tabs_; }
        // The index getters return -1 while no session is set, so check before using one to select
        // a tab.
        std::int32_t GetFriendsTabIndex() const { return friendsTab_; }
        std::int32_t GetCurrentPartyTabIndex() const { return currentPartyTab_; }
        std::int32_t GetPublicPartiesTabIndex() const { return publicPartiesTab_; }
        // The friends page, or null without a session.
        FriendsList* GetFriendsList() const { return friends_; }
        // Null without a session, and replaced by a new object when SetSession runs again, so the
        // pointer should not be kept.
        CurrentPartyView* GetPartyView() const { return party_; }
        PublicPartiesList* GetPublicParties() const { return publicParties_; }
        // Returned by reference because the constructor makes these controls and SetSession does
        // not replace them.
        StatusMessageInput& GetStatusInput() const { return *statusInput_; }
        CreatePartyInput& GetCreatePartyInput() const { return *createPartyInput_; }
        PartySearchInput& GetSearchInput() const { return *searchInput_; }
        Standard::Picture& GetInviteRow() const { return *inviteRow_; }
        Standard::AdvancedLabel& GetInviteLabel() const { return *inviteLabel_; }
        Standard::TextBox& GetInviteBox() const { return *inviteBox_; }
        Standard::ImageButton& GetInviteButton() const { return *inviteButton_; }
        std::wstring GetInviteTooltip() const;

    private:
        void OnTabSelected(std::int32_t index);
        void SetInviteRow(const std::wstring& label, const std::wstring& placeholder, const std::wstring& tooltip);
        void SendInvite();
        void OnJoinedParty(Sessions::InstanceSession&);
        void OnCurrentPartyChanged(Sessions::InstanceSession&);
        void OnSearchChanged(const std::wstring& text);
        void CollapsePublicPartyUnlessSelected();
        void OnLayoutSize(Element*);
        void OnInviteFocusGained(Element*);
        void OnInviteFocusLost(Element*);
        void OnInviteKeyDown(Element*, KeyEventArgs* args);
        // The button and the Enter key share SendInvite, so both follow the same rules for empty
        // names and the placeholder.
        void OnInviteClicked(Element*) { SendInvite(); }
        void SetInviteFaint(bool faint);

        Sessions::InstanceSession* session_ = nullptr;
        Layout::LayoutFrame* mainLayout_ = nullptr;
        Standard::TabContainer* tabs_ = nullptr;
        // Positions in tabs_, set and reset together with the page pointers below; -1 stands for
        // no tab.
        std::int32_t friendsTab_ = -1;
        std::int32_t publicPartiesTab_ = -1;
        std::int32_t currentPartyTab_ = -1;
        // These pages sit inside the tab holders, and the pointers are valid only while session_
        // is set.
        FriendsList* friends_ = nullptr;
        CurrentPartyView* party_ = nullptr;
        PublicPartiesList* publicParties_ = nullptr;
        StatusMessageInput* statusInput_ = nullptr;
        CreatePartyInput* createPartyInput_ = nullptr;
        PartySearchInput* searchInput_ = nullptr;
        Standard::Picture* inviteRow_ = nullptr;
        Standard::AdvancedLabel* inviteLabel_ = nullptr;
        Standard::TextBox* inviteBox_ = nullptr;
        Standard::ImageButton* inviteButton_ = nullptr;
        Standard::ThemedLabel* inviteTip_ = nullptr;
        // The last placeholder that was not empty. The box is judged untouched by comparing its
        // trimmed text with this.
        std::wstring invitePlaceholder_;
    };
}
