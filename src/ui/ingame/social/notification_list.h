#pragma once
// The boxes that rise along the screen's right edge: friends' news as text, and friend, party and
// trade requests answered with Accept and Decline. The list stacks them below its bottom edge,
// slides the stack up at 600 units a second until the newest rests on the edge, gives each 15
// seconds, fades it over a quarter of a second and discards it in the update that hides it.

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "session/instance_session.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/ingame/world/trade_window.h"
#include "utility/event.h"

namespace UI::Controls::InGame
{
    class AcceptDeclineControl;
    class AccountLine;
    class CharacterBar;

    class Notification : public Standard::Frame
    {
    public:
        Notification() = default;
        Notification(const Notification&) = delete;
        Element* Clone() const override { return nullptr; }

        virtual std::wstring GetText() const = 0;
        // Binds to the session, or unbinds with null.
        virtual void SetSession(Sessions::InstanceSession*) {}
        // Called by the list just before it discards the box.
        virtual void OnRemoved() {}

        // Asks the list to end the box early.
        Utility::Event<Notification*> Closed;
    };

    class TextNotification : public Notification
    {
    public:
        static constexpr float kMaxLabelWidth = 800.0f;

        explicit TextNotification(const std::wstring& text);
        ~TextNotification() override;

        std::wstring GetText() const override { return label_->GetText(); }
        void OnSizeChanged() override;

        Standard::Label* GetLabel() const { return label_; }
        Standard::ImageButton* GetCloseButton() const { return close_; }

    private:
        void OnCloseClicked(Element*) { Closed.Raise(this); }

        Standard::Label* label_ = nullptr;
        Standard::ImageButton* close_ = nullptr;
    };

    class NotificationList : public Standard::Frame
    {
    public:
        static constexpr float kLifetime = 15.0f;
        static constexpr float kFadeTime = 0.25f;
        static constexpr float kRiseSpeed = 600.0f;
        // Ours: boxes past this many are dropped with a warning (a trade request among them is
        // cancelled as on removal).
        static constexpr std::size_t kMaxEntries = 100;

        struct Entry
        {
            Notification* notification = nullptr;
            float expiry = 0.0f;
            bool hidden = false;
        };

        NotificationList();
        NotificationList(const NotificationList&) = delete;
        ~NotificationList() override;
        Element* Clone() const override { return nullptr; }

        // Takes the box and shows it; null is refused.
        void Add(Notification* notification);
        void AddText(const std::wstring& text);
        void SetSession(Sessions::InstanceSession* session);
        void Update(float now, float elapsed) override;

        const std::deque<Entry>& GetEntries() const { return entries_; }

    private:
        float Now() const;
        void OnClosed(Notification* notification);
        void OnEntrySizeChanged(Element* notification);
        void Forget(Notification& notification);
        // Unbinds, takes out of the children and deletes.
        void Discard(Notification& notification);

        std::deque<Entry> entries_;
        Sessions::InstanceSession* session_ = nullptr;
    };

    // ---- the request boxes: an account line with the request's text, the asker's character bar
    // and Accept / Decline.

    class RequestNotification : public Notification
    {
    public:
        static constexpr float kLineWidth = 594.0f;

        std::wstring GetText() const override;
        void SetSession(Sessions::InstanceSession* session) override;
        void OnEnabledChanged() override;

        AccountLine* GetAccountLine() const { return line_; }
        CharacterBar* GetCharacterBar() const { return bar_; }
        AcceptDeclineControl* GetAnswer() const { return answer_; }

    protected:
        // With inLayout the three controls stack in a layout frame, the box's only child; else they
        // are the box's own children.
        RequestNotification(const Sessions::PlayerInfo& asker, const std::wstring& text, bool inLayout);
        ~RequestNotification() override;
        virtual void Bind(bool bind) = 0;
        virtual void OnAccept() = 0;
        virtual void OnDecline() = 0;

        Sessions::InstanceSession* session_ = nullptr;

    private:
        void OnAnswerAccepted() { OnAccept(); }
        void OnAnswerDeclined() { OnDecline(); }

        AccountLine* line_ = nullptr;
        CharacterBar* bar_ = nullptr;
        AcceptDeclineControl* answer_ = nullptr;
    };

    class FriendInviteNotification : public RequestNotification
    {
    public:
        FriendInviteNotification(Sessions::InstanceSession* session, const Sessions::PlayerInfo& inviter, const std::wstring& inviterName);
        ~FriendInviteNotification() override;

    private:
        void Bind(bool bind) override;
        void OnAccept() override;
        void OnDecline() override;
        void OnEntryChanged(const std::wstring& name, std::uint8_t isFriend, std::uint8_t second);
        void OnEntryRemoved(const std::wstring& name);

        std::wstring inviter_;
    };

    class PartyInviteNotification : public RequestNotification
    {
    public:
        PartyInviteNotification(Sessions::InstanceSession* session, const Sessions::PlayerInfo& inviter, std::uint32_t partyId);
        ~PartyInviteNotification() override;

        std::uint32_t GetPartyId() const { return partyId_; }

    private:
        void Bind(bool bind) override;
        void OnAccept() override;
        void OnDecline() override;
        void OnInvitationsChanged(Sessions::InstanceSession& session);

        std::uint32_t partyId_ = 0;
    };

    using TradeRequest = TradeRequestInfo;

    class TradeRequestNotification : public RequestNotification
    {
    public:
        TradeRequestNotification(Sessions::InstanceSession* session, const Sessions::PlayerInfo& asker, const TradeRequest& request);
        ~TradeRequestNotification() override;

        // A new session first ends the box: its trade id means nothing to another server.
        void SetSession(Sessions::InstanceSession* session) override;
        void OnRemoved() override;

        const TradeRequest& GetRequest() const { return request_; }
        bool IsAccepted() const { return accepted_; }

    private:
        void Bind(bool bind) override;
        void OnAccept() override;
        void OnDecline() override;
        void OnTradeState(const Sessions::Server::TradeState& state);
        void OnTradeClosed(std::uint32_t tradeId, std::uint8_t completed);

        TradeRequest request_;
        bool accepted_ = false;
        // Once a box has seen another session, its trade id names nothing there: no cancel.
        bool orphaned_ = false;
    };
}
