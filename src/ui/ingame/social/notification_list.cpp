/*
 * Shows short-lived boxes in a stack that slides up from the list's bottom edge. Add places a box
 * below the newest one and gives it an expiry time; Update fades expired boxes, discards them and
 * moves the stack. A box asks to go by raising Closed, which merely brings its expiry forward, so
 * closing and timing out share one path. Request boxes add the asker's row and an accept/decline
 * control, and each subclass listens to the session through Bind so that the box also closes when
 * the request is settled elsewhere.
 */
#include "ui/ingame/social/notification_list.h"

#include <algorithm>
#include <cmath>

#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "ui/ingame/social/social_rows.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    // ---- text box

    TextNotification::TextNotification(const std::wstring& text)
    {
        SetAutoSize(true, true);
        SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        SetForegroundColour(0xFFFFFFFFu);

        label_ = new Standard::Label();
        children.Append(label_);
        const FontDescriptor font = StyleFont(L"$fontName", L"$globalFontSizeNormal");
        label_->SetFont(font);
        // Text wider than the limit gets a fixed width and keeps automatic height, so a long
        // message makes the box taller and not wider.
        if (font.MeasureText(0, text, 0.0f).width > kMaxLabelWidth)
        {
            label_->SetAutoSize(false, true);
            label_->SetWidth(kMaxLabelWidth);
        }
        label_->SetText(text);

        close_ = new Standard::ImageButton(true);
        ImageLibrary& images = ImageLibrary::Get();
        for (auto [state, image] : {std::pair{Standard::ButtonBase::kNormal, L"Art/2DArt/UIImages/Buttons/CloseButtonNormal"},
                                    {Standard::ButtonBase::kHover, L"Art/2DArt/UIImages/Buttons/CloseButtonHover"},
                                    {Standard::ButtonBase::kPressed, L"Art/2DArt/UIImages/Buttons/CloseButtonDown"}})
        {
            Standard::ImageButton::ImageSet& set = close_->GetImageSet(state);
            // Clears the whole set first, so that the middle image is the only one assigned.
            set = {};
            set.middle = images.Find(image);
        }
        const std::shared_ptr<Image>& normal = close_->GetImage(Standard::ButtonBase::kNormal);
        close_->SetSizeXY(ImageWidth(normal), ImageHeight(normal));
        // Needs the label's final width, so the text must be set before this. A label at x 0 and
        // 200 wide puts the button at 210.
        close_->SetX(label_->GetPosition().x + label_->GetWidth() + 10.0f);
        close_->mouseEnabled = true;
        children.Append(close_);
        close_->Click.Subscribe(this, &TextNotification::OnCloseClicked);
        // Sized now: the list stacks a box by its height when it is added.
        UpdateAutoSize();
    }

    TextNotification::~TextNotification() { close_->Click.Unsubscribe(this, &TextNotification::OnCloseClicked); }

    void TextNotification::OnSizeChanged()
    {
        Notification::OnSizeChanged();
        // Size changes can arrive while the constructor is still running, before both controls
        // exist.
        if (label_ == nullptr || close_ == nullptr)
            return;
        // Both controls are centred vertically: in a box 40 high, a label 20 high sits at y 10.
        label_->SetY((GetHeight() - label_->GetHeight()) * 0.5f);
        close_->SetY((GetHeight() - close_->GetHeight()) * 0.5f);
    }

    // ---- the list

    NotificationList::NotificationList() { SetClipping(true); }

    // Drops the subscriptions without calling OnRemoved. They have to go first, since a trade box
    // raises Closed from its own destructor and would otherwise call into a list that is being
    // destroyed.
    NotificationList::~NotificationList()
    {
        for (const Entry& entry : entries_)
            Forget(*entry.notification);
    }

    // Expiry times are set from this clock and compared with the time passed to Update, so the two
    // must share one time base.
    float NotificationList::Now() const
    {
        const UIRoot* root = GetUIRoot();
        return root != nullptr ? root->totalTime : 0.0f;
    }

    void NotificationList::Forget(Notification& notification)
    {
        notification.Closed.Unsubscribe(this, &NotificationList::OnClosed);
        notification.SizeChanged.Unsubscribe(this, &NotificationList::OnEntrySizeChanged);
    }

    // The order matters. Forget comes first so that a Closed raised below no longer reaches the
    // list. OnRemoved comes before the session is cleared because a trade box needs it there to
    // send its cancel. A box that was refused by Add has no parent here, which is why an owned one
    // is deleted directly.
    void NotificationList::Discard(Notification& notification)
    {
        Forget(notification);
        notification.OnRemoved();
        notification.SetSession(nullptr);
        // Taking an owned box out of the children deletes it (at once outside a dispatch).
        if (notification.GetParent() == this)
            children.Remove(&notification);
        else if (notification.ownedByParent)
            delete &notification;
    }

    void NotificationList::Add(Notification* notification)
    {
        if (notification == nullptr)
            return;
        // At the limit the new box is dropped and the older ones stay. It still goes through
        // Discard, so a refused trade request is cancelled and not left unanswered.
        if (entries_.size() >= kMaxEntries)
        {
            // The text is read before Discard, which may delete the box.
            LOG_WARN(L"More than " << kMaxEntries << L" notifications at once: \"" << notification->GetText() << L"\" is dropped");
            Discard(*notification);
            return;
        }
        notification->SetHorizontalAnchor(kAnchorInsideRight, notification->anchorOffset);
        // The box starts at the list's bottom edge or under the newest box, whichever is lower,
        // and Update slides it into view. With a list 300 high and the newest box at y 290 and 40
        // high, it starts at 330; with the newest at y 200 it starts at 300.
        float y = GetHeight();
        if (!entries_.empty())
        {
            const Notification& newest = *entries_.back().notification;
            const float bottom = newest.GetPosition().y + newest.GetHeight();
            y = GetHeight() > bottom ? GetHeight() : bottom;
        }
        if (notification->GetPosition().y != y)
            notification->SetY(y);
        entries_.push_back({notification, Now() + kLifetime, false});
        children.Append(notification);
        notification->Closed.Subscribe(this, &NotificationList::OnClosed);
        notification->SizeChanged.Subscribe(this, &NotificationList::OnEntrySizeChanged);
    }

    void NotificationList::AddText(const std::wstring& text) { Add(new TextNotification(text)); }

    // Reaches the boxes already queued. Add doesn't pass session_ on, so a request box must be
    // constructed with its session.
    void NotificationList::SetSession(Sessions::InstanceSession* session)
    {
        session_ = session;
        // By index: a box that ends on the change only moves its expiry, the queue stays.
        for (std::size_t i = 0; i < entries_.size(); ++i)
            entries_[i].notification->SetSession(entries_[i].hidden ? nullptr : session);
    }

    void NotificationList::Update(float now, float elapsed)
    {
        Frame::Update(now, elapsed);
        for (Entry& entry : entries_)
        {
            if (entry.hidden)
                continue;
            // Past the fade time the box is marked here and discarded further down in the same
            // call. Until then its opacity falls by 4 per second: with expiry at 10.0, a time of
            // 10.125 gives 1 - 0.125 * 4 = 0.5.
            if (now > entry.expiry + kFadeTime)
            {
                entry.hidden = true;
                entry.notification->SetOpacity(0.0f);
                entry.notification->SetVisible(false);
            }
            else if (now >= entry.expiry)
                entry.notification->SetOpacity(1.0f - (now - entry.expiry) * 4.0f);
        }
        // Taken out of the queue first: a box's removal may raise events that reach the list.
        std::vector<Notification*> discarded;
        for (const Entry& entry : entries_)
            if (entry.hidden)
                discarded.push_back(entry.notification);
        std::erase_if(entries_, [](const Entry& entry) { return entry.hidden; });
        for (Notification* notification : discarded)
            Discard(*notification);
        if (entries_.empty())
            return;

        // The newest box is the lowest, so its bottom edge alone decides whether the stack has to
        // rise. The stack isn't moved down here: the space of a discarded box stays empty.
        const Notification& newest = *entries_.back().notification;
        const float bottom = newest.GetPosition().y + newest.GetHeight();
        const float height = GetHeight();
        if (bottom <= height)
            return;
        // The step is cut short so the newest box ends exactly on the bottom edge. With height
        // 300, bottom 305 and a step of -8, the box would end at 297, so delta becomes -5.
        float delta = -(elapsed * kRiseSpeed);
        if (bottom + delta < height)
            delta = height - bottom;
        // All boxes move by the same amount, which keeps their spacing. Shifts of a hundredth or
        // less are skipped.
        if (std::fabs(delta) > 0.01f)
            for (Entry& entry : entries_)
                entry.notification->SetY(entry.notification->GetPosition().y + delta);
    }

    // Doesn't remove anything, because the box is usually still inside the event that raised
    // Closed. Update does the removal after the fade.
    void NotificationList::OnClosed(Notification* notification)
    {
        const float now = Now();
        for (Entry& entry : entries_)
            if (entry.notification == notification)
            {
                // A repeated Closed finds the expiry already reached and can't restart the fade:
                // closed at 12.0, the box expires at 12.0, and another Closed at 12.1 changes
                // nothing. Disabling it stops further answers while it fades.
                if (now < entry.expiry)
                {
                    entry.expiry = now;
                    notification->SetEnabled(false);
                }
                return;
            }
    }

    // Keeps boxes from overlapping when one grows after it was stacked. The last box is left out
    // of the search, as nothing lies below it.
    void NotificationList::OnEntrySizeChanged(Element* changed)
    {
        if (entries_.size() < 2)
            return;
        for (std::size_t i = 0; i + 1 < entries_.size(); ++i)
        {
            if (entries_[i].notification != changed)
                continue;
            // If a box at y 100 grows from 40 to 60 high and the next one is at 140, the overlap
            // is 20 and all later boxes move down by 20. If it shrinks to 30, the overlap is -10
            // and the gap stays.
            const float overlap = changed->GetPosition().y + changed->GetHeight() - entries_[i + 1].notification->GetPosition().y;
            if (overlap >= 0.0f)
                for (std::size_t j = i + 1; j < entries_.size(); ++j)
                    entries_[j].notification->SetY(entries_[j].notification->GetPosition().y + overlap);
            return;
        }
    }

    // ---- request boxes

    RequestNotification::RequestNotification(const Sessions::PlayerInfo& asker, const std::wstring& text, bool inLayout)
    {
        SetAutoSize(true, true);
        Element* parent = this;
        if (inLayout)
        {
            auto* layout = new Layout::LayoutFrame();
            children.Append(layout);
            layout->SetAutoSize(true, true);
            parent = layout;
        }
        // The line and the bar start without a session. The subclass constructors call SetSession
        // themselves, because a virtual call to Bind from this constructor wouldn't reach their
        // overrides.
        line_ = new AccountLine(asker, nullptr, AccountLine::kCustomText);
        parent->children.Append(line_);
        line_->GetTextLabel()->SetText(text);
        // The text has to be laid out and the width set before the line's height is read to place
        // the bar under it.
        line_->Layout();
        line_->SetWidth(kLineWidth);

        bar_ = new CharacterBar(asker, nullptr, 0);
        parent->children.Append(bar_);
        bar_->SetY(line_->GetPosition().y + line_->GetHeight());
        // The bar, and likewise the answer control below, is aligned right only if the line is
        // wider than it is.
        if (line_->GetWidth() > bar_->GetWidth())
            bar_->SetHorizontalAnchor(kAnchorInsideRight, bar_->anchorOffset);

        answer_ = new AcceptDeclineControl(L"", L"");
        parent->children.Append(answer_);
        answer_->SetY(bar_->GetPosition().y + bar_->GetHeight());
        if (line_->GetWidth() > answer_->GetWidth())
            answer_->SetHorizontalAnchor(kAnchorInsideRight, answer_->anchorOffset);
        answer_->Accepted.Subscribe(this, &RequestNotification::OnAnswerAccepted);
        answer_->Declined.Subscribe(this, &RequestNotification::OnAnswerDeclined);
        // Sized now: the list stacks a box by its height when it is added.
        UpdateAutoSize();
    }

    RequestNotification::~RequestNotification()
    {
        answer_->Accepted.Unsubscribe(this, &RequestNotification::OnAnswerAccepted);
        answer_->Declined.Unsubscribe(this, &RequestNotification::OnAnswerDeclined);
    }

    std::wstring RequestNotification::GetText() const { return line_->GetTextLabel()->GetText(); }

    // Bind works on session_, so the old session is unbound before the member is replaced and the
    // new one bound after. Passing the same session again unbinds and rebinds, which leaves no
    // double subscription.
    void RequestNotification::SetSession(Sessions::InstanceSession* session)
    {
        if (session_ != nullptr)
            Bind(false);
        session_ = session;
        if (session_ != nullptr)
            Bind(true);
        line_->SetSession(session);
        bar_->SetSession(session);
        // A box already disabled by closing keeps its buttons disabled through a session change.
        answer_->SetEnabled(IsEnabled());
    }

    void RequestNotification::OnEnabledChanged()
    {
        Notification::OnEnabledChanged();
        // The enabled state may change before the constructor has created the control. Later, this
        // is how the list's SetEnabled(false) on a closed box reaches the buttons.
        if (answer_ != nullptr)
            answer_->SetEnabled(IsEnabled());
    }

    // friend

    FriendInviteNotification::FriendInviteNotification(Sessions::InstanceSession* session, const Sessions::PlayerInfo& inviter,
                                                       const std::wstring& inviterName)
        : RequestNotification(inviter, L"sent you a friend invite", true), inviter_(inviterName)
    {
        SetSession(session);
    }

    // Unbinding must happen in this destructor: once it has finished, a call to Bind no longer
    // reaches this class's override. The party and trade boxes do the same.
    FriendInviteNotification::~FriendInviteNotification() { SetSession(nullptr); }

    void FriendInviteNotification::Bind(bool bind)
    {
        if (bind)
        {
            session_->SocialListEntryChanged.Subscribe(this, &FriendInviteNotification::OnEntryChanged);
            session_->SocialListEntryRemoved.Subscribe(this, &FriendInviteNotification::OnEntryRemoved);
        }
        else
        {
            session_->SocialListEntryChanged.Unsubscribe(this, &FriendInviteNotification::OnEntryChanged);
            session_->SocialListEntryRemoved.Unsubscribe(this, &FriendInviteNotification::OnEntryRemoved);
        }
    }

    // Closes at once without waiting for the session's reply. The entry change that may follow
    // raises Closed again, which the list ignores by then. Without a session the box closes and
    // nothing is sent.
    void FriendInviteNotification::OnAccept()
    {
        if (session_ != nullptr)
            session_->SendAcceptFriend(inviter_);
        Closed.Raise(this);
    }

    void FriendInviteNotification::OnDecline()
    {
        if (session_ != nullptr)
            session_->SendRemoveFriend(inviter_);
        Closed.Raise(this);
    }

    void FriendInviteNotification::OnEntryChanged(const std::wstring& name, std::uint8_t isFriend, std::uint8_t)
    {
        // An entry whose isFriend is still zero is a pending invitation, so the box stays.
        if (name == inviter_ && isFriend != 0)
            Closed.Raise(this);
    }

    void FriendInviteNotification::OnEntryRemoved(const std::wstring& name)
    {
        if (name == inviter_)
            Closed.Raise(this);
    }

    // party

    PartyInviteNotification::PartyInviteNotification(Sessions::InstanceSession* session, const Sessions::PlayerInfo& inviter, std::uint32_t partyId)
        : RequestNotification(inviter, L"sent you a party invite", false), partyId_(partyId)
    {
        SetSession(session);
    }

    PartyInviteNotification::~PartyInviteNotification() { SetSession(nullptr); }

    void PartyInviteNotification::Bind(bool bind)
    {
        if (bind)
            session_->PartyListChanged.Subscribe(this, &PartyInviteNotification::OnInvitationsChanged);
        else
            session_->PartyListChanged.Unsubscribe(this, &PartyInviteNotification::OnInvitationsChanged);
    }

    void PartyInviteNotification::OnAccept()
    {
        if (session_ != nullptr)
            session_->SendJoinParty(partyId_);
        Closed.Raise(this);
    }

    void PartyInviteNotification::OnDecline()
    {
        // Declining is sent as leaving the party that the invitation is for.
        if (session_ != nullptr)
            session_->SendLeaveParty(partyId_);
        Closed.Raise(this);
    }

    // The event doesn't say what changed, so the box looks for its own party id among the
    // invitations left and closes when it is gone, whoever answered or withdrew it.
    void PartyInviteNotification::OnInvitationsChanged(Sessions::InstanceSession& session)
    {
        const auto& invitations = session.GetInvitations();
        if (std::none_of(invitations.begin(), invitations.end(), [this](const Sessions::PartyInfo& party) { return party.partyId == partyId_; }))
            Closed.Raise(this);
    }

    // trade

    TradeRequestNotification::TradeRequestNotification(Sessions::InstanceSession* session, const Sessions::PlayerInfo& asker, const TradeRequest& request)
        : RequestNotification(asker, L"sent you a trade request", false), request_(request)
    {
        SetSession(session);
    }

    TradeRequestNotification::~TradeRequestNotification() { SetSession(nullptr); }

    // A trade id has meaning in its own session alone, so changing to another session closes the
    // box, and orphaned_ keeps OnRemoved and OnDecline from sending a cancel for it to the new
    // one. The constructor's call comes with session_ still null: it raises Closed before anyone
    // has subscribed and leaves orphaned_ false.
    void TradeRequestNotification::SetSession(Sessions::InstanceSession* session)
    {
        if (session != session_)
        {
            if (session_ != nullptr)
                orphaned_ = true;
            Closed.Raise(this);
        }
        RequestNotification::SetSession(session);
    }

    void TradeRequestNotification::Bind(bool bind)
    {
        if (bind)
        {
            session_->TradeState.Subscribe(this, &TradeRequestNotification::OnTradeState);
            session_->TradeClosed.Subscribe(this, &TradeRequestNotification::OnTradeClosed);
        }
        else
        {
            session_->TradeState.Unsubscribe(this, &TradeRequestNotification::OnTradeState);
            session_->TradeClosed.Unsubscribe(this, &TradeRequestNotification::OnTradeClosed);
        }
    }

    // Called by the list's Discard while the session is still set. A request that ran out
    // unanswered is cancelled here, so the asker's trade isn't left pending.
    void TradeRequestNotification::OnRemoved()
    {
        if (!accepted_ && !orphaned_ && session_ != nullptr)
            session_->SendCancelTrade(request_.tradeId);
    }

    // Unlike the friend and party boxes, this one doesn't close on accept. It waits for
    // OnTradeState or OnTradeClosed, or for its expiry, and accepted_ blocks a second send in the
    // meantime.
    void TradeRequestNotification::OnAccept()
    {
        if (accepted_ || session_ == nullptr)
            return;
        accepted_ = true;
        session_->SendAcceptTradeRequest(request_.tradeId);
    }

    void TradeRequestNotification::OnDecline()
    {
        if (!accepted_ && !orphaned_ && session_ != nullptr)
            session_->SendCancelTrade(request_.tradeId);
        Closed.Raise(this);
    }

    void TradeRequestNotification::OnTradeState(const Sessions::Server::TradeState& state)
    {
        // Closes the box once the state of this very trade shows that the local player has agreed;
        // states of other trades are ignored.
        if (state.Get<0>() == request_.tradeId && TradeRequestInfo::From(state).Has(TradeRequestInfo::kLocalAgreed))
            Closed.Raise(this);
    }

    void TradeRequestNotification::OnTradeClosed(std::uint32_t tradeId, std::uint8_t)
    {
        if (tradeId == request_.tradeId)
            Closed.Raise(this);
    }
}
