#pragma once
// The social panel's party page: the current party's leader, members and invitations sent, and the
// invitations received, each in a folding section, with the buttons the local player may use on a
// row (leave, kick, cancel an invitation, accept or decline one). Outside a party a help text says
// how to make one. Members and inviters without a player record get no row.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls/standard/frame.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class Button;
}

namespace UI::Controls::InGame
{
    class SocialCategory;

    class CurrentPartyView : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<CurrentPartyView>(); }
        static constexpr const wchar_t* kHelpText =
            L"To create a public party, enter a description in the box above.\nTo create a private party, invite another player by typing their name in the box below.";

        explicit CurrentPartyView(Sessions::InstanceSession& session);
        CurrentPartyView(const CurrentPartyView&) = delete;
        ~CurrentPartyView() override;
        Element* Clone() const override { return nullptr; }

        void OnSizeChanged() override;

        SocialCategory& GetLeader() const { return *leader_; }
        SocialCategory& GetMembers() const { return *members_; }
        SocialCategory& GetInvitationsSent() const { return *sent_; }
        SocialCategory& GetInvitationsReceived() const { return *received_; }
        Standard::AdvancedLabel& GetHelpText() const { return *help_; }
        // The invitations received that have a row.
        std::size_t GetReceivedCount() const { return receivedCount_; }

    private:
        struct RowButton
        {
            Standard::Button* button = nullptr;
            bool leave = false;
            std::uint32_t partyId = 0;
            std::wstring characterName;
        };

        void OnCurrentPartyChanged(Sessions::InstanceSession&);
        void OnPartyInvitationsChanged(Sessions::InstanceSession&);
        void AddButton(Element& row, const wchar_t* caption, bool leave, const std::wstring& tooltip, const std::wstring& characterName);
        void OnRowButton(Element* sender);
        void Answer(std::uint32_t partyId, bool accept);

        Sessions::InstanceSession& session_;
        SocialCategory* leader_ = nullptr;
        SocialCategory* members_ = nullptr;
        SocialCategory* sent_ = nullptr;
        SocialCategory* received_ = nullptr;
        Standard::AdvancedLabel* help_ = nullptr;
        std::vector<RowButton> buttons_;
        std::size_t receivedCount_ = 0;
    };
}
