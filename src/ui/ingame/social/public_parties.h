#pragma once
// The social panel's public parties page: one line per public party the server lists, sorted by
// title and narrowed by the search line's keywords. At most one line is open at a time; its party
// is watched, so the server sends the party's members and the line shows them as character bars.
// The page asks for a fresh list every ten seconds while it is on screen, and never while hidden.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "session/instance_session.h"
#include "ui/controls/standard/frame.h"
#include "utility/event.h"

namespace UI::Controls::Layout
{
    class FlowFrame;
    class LayoutFrame;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class Button;
    class CollapsableFrame;
    class Label;
}

namespace UI::Controls::InGame
{
    class PublicPartyLine : public Standard::Frame
    {
    public:
        static constexpr std::uint32_t kPartySizeShown = 6;
        static constexpr const wchar_t* kInactiveImage = L"Art/2DArt/UIImages/Social/PartyLineInactive";
        static constexpr const wchar_t* kActiveImage = L"Art/2DArt/UIImages/Social/PartyLineActive";

        PublicPartyLine(Sessions::InstanceSession& session, const Sessions::PublicPartyRecord& summary);
        PublicPartyLine(const PublicPartyLine&) = delete;
        ~PublicPartyLine() override;
        Element* Clone() const override { return nullptr; }

        // Shows the party's full record: its members replace the spinner, and the count and level
        // range follow them.
        void SetDetails(const Sessions::PartyInfo& party);
        // "Join" is for other parties than the player's own.
        void UpdateJoinEnabled();
        void Expand();
        void Collapse();
        bool IsExpanded() const;

        std::uint32_t GetPartyId() const { return partyId_; }
        std::wstring GetTitle() const;
        const Sessions::PartyInfo& GetDetails() const { return details_; }
        Standard::Frame& GetHeader() const { return *header_; }
        Standard::AdvancedLabel& GetPlayersLabel() const { return *playersLabel_; }
        Standard::AdvancedLabel& GetLevelLabel() const { return *levelLabel_; }
        Standard::Button& GetJoinButton() const { return *joinButton_; }
        Layout::LayoutFrame& GetMemberStack() const { return *memberStack_; }

        Utility::Event<PublicPartyLine*> Expanded;
        Utility::Event<PublicPartyLine*> Collapsed;

    private:
        void OnMemberAreaExpanded(Standard::CollapsableFrame*);
        void OnMemberAreaCollapsed(Standard::CollapsableFrame*);
        void OnLineMouseDown(Element*, MouseEventArgs* args);
        void OnInfoRowSize(Element*);
        void OnJoinClicked(Element*);
        void UpdateTexts();
        void UpdateAppearance();

        Sessions::InstanceSession& session_;
        std::uint32_t partyId_ = 0;
        std::wstring description_;
        std::uint32_t playerCount_ = 0;
        std::uint8_t minLevel_ = 0;
        std::uint8_t maxLevel_ = 0;
        Standard::Frame* header_ = nullptr;
        Layout::FlowFrame* infoRow_ = nullptr;
        Standard::Label* titleLabel_ = nullptr;
        Standard::AdvancedLabel* playersLabel_ = nullptr;
        Standard::AdvancedLabel* levelLabel_ = nullptr;
        Standard::Button* joinButton_ = nullptr;
        Standard::CollapsableFrame* memberArea_ = nullptr;
        Layout::LayoutFrame* memberStack_ = nullptr;
        bool needsSpinner_ = true;
        Sessions::PartyInfo details_;
    };

    class PublicPartiesList : public Standard::Frame
    {
    public:
        static constexpr const wchar_t* kNoPartiesText = L"There are currently no public parties.";
        static constexpr const wchar_t* kNoMatchesText = L"No matches found.";
        static constexpr float kRequestInterval = 10.0f;
        // Ours: parties past this many in one list get no line (one warning).
        static constexpr std::size_t kMaxParties = 1000;

        explicit PublicPartiesList(Sessions::InstanceSession& session);
        PublicPartiesList(const PublicPartiesList&) = delete;
        ~PublicPartiesList() override;
        Element* Clone() const override { return nullptr; }

        void Update(float totalTime, float elapsed) override;
        void OnSizeChanged() override;

        // The search line's text: keywords separated by spaces.
        void SetFilter(const std::wstring& text);
        void CollapseExpandedLine();
        PublicPartyLine* FindExpandedLine() const;

        // The lines in their shown order, hidden ones included.
        std::vector<PublicPartyLine*> GetLines() const;
        Standard::AdvancedLabel& GetMessageLabel() const { return *message_; }

    private:
        void OnPublicPartiesReceived(const std::vector<Sessions::PublicPartyRecord>& parties);
        void OnWatchedPartyDetails(const Sessions::PartyInfo& party);
        void OnWatchedPartyUnavailable();
        void OnCurrentPartyChanged(Sessions::InstanceSession&);
        void OnLineExpanded(PublicPartyLine* line);
        void OnLineCollapsed(PublicPartyLine* line);
        void Watch(PublicPartyLine& line);
        void Forget(PublicPartyLine& line);
        void ApplyFilter();

        Sessions::InstanceSession& session_;
        Layout::LayoutFrame* lineStack_ = nullptr;
        Standard::AdvancedLabel* message_ = nullptr;
        std::unordered_map<std::uint32_t, PublicPartyLine*> linesById_;
        std::wstring filterText_;
        float nextRequestTime_ = 0.0f;
        bool warnedFull_ = false;
    };
}
