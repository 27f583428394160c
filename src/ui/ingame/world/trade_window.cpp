/*
 * Shows player trades as tabs, each holding a TradePanel with both offers and the Accept and
 * Cancel buttons. Session events reach TradeWindow, which adds, updates or removes the entry with
 * that trade id. Inventory changes reach the panel directly as a listener. Both ways lead to
 * UpdateAcceptState, which decides what Accept shows. Clicks send requests to the session, and the
 * panel changes when the server's answer arrives. The order of trades_ must match the order of the
 * tabs, since an index into one is used for the other.
 */
#include "ui/ingame/world/trade_window.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "session/instance_session.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/standard/timer.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/item_container_grids.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr const wchar_t* kAcceptTradeSound = L"Audio/Sound Effects/UI/Trade/AcceptTrade.ogg";
        constexpr const wchar_t* kRemoveItemSound = L"Audio/Sound Effects/UI/Trade/RemoveItem.ogg";
        constexpr const wchar_t* kSuccessfulTradeSound = L"Audio/Sound Effects/UI/Trade/SuccessfulTrade.ogg";
        constexpr const wchar_t* kCancelTradeSound = L"Audio/Sound Effects/UI/Trade/CancelTrade.ogg";
        constexpr const wchar_t* kGlowPrefix = L"Art/2DArt/UIImages/Borders/TradeInventoryGlow";
        constexpr float kAcceptWidth = 215.0f;

        // A border image that is missing counts as zero size, so Layout works without borders.
        float WidthOf(const std::shared_ptr<Image>& image) { return image ? static_cast<float>(image->width) : 0.0f; }
        float HeightOf(const std::shared_ptr<Image>& image) { return image ? static_cast<float>(image->height) : 0.0f; }

        // A number as the shortest float text: 2, 1.5.
        std::wstring ShortFloat(float value)
        {
            wchar_t text[32];
            std::swprintf(text, 32, L"%g", static_cast<double>(value));
            return text;
        }

        bool IsEmpty(const std::shared_ptr<Items::Inventory>& inventory) { return !inventory || inventory->GetItems().empty(); }
    }

    TradeRequestInfo TradeRequestInfo::From(const Sessions::Server::TradeState& state)
    {
        TradeRequestInfo record;
        record.tradeId = state.Get<0>();
        record.ownOfferInventory = state.Get<1>();
        record.otherOfferInventory = state.Get<2>();
        const auto& bytes = state.Get<3>();
        // The flags arrive as four bytes, lowest first: 1, 2, 0, 0 becomes 1 + 2 * 256 = 513.
        record.flags = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
        record.otherName = state.Get<4>();
        return record;
    }

    // ---- one trade

    TradePanel::TradePanel(Sessions::InstanceSession* session, const TradeRequestInfo& record, const std::wstring& placeholder, bool hoverCheck,
                           bool showsItemLevel, bool acceptGlow, bool acceptDelay)
        : session_(session), record_(record), acceptGlow_(acceptGlow)
    {
        otherGrid_ = new ItemControls::TradePartnerGrid(session, record.otherOfferInventory, hoverCheck, showsItemLevel);
        children.Append(otherGrid_);
        otherGrid_->SetBorderImages(L"12x5");
        // Each new item needs the pointer moved onto it to count as looked at.
        otherGrid_->SetImmediateHover(false);
        ownGrid_ = new ItemControls::TradeOfferGrid(session, record.ownOfferInventory, placeholder);
        children.Append(ownGrid_);
        ownGrid_->SetBorderImages(L"12x5");
        if (acceptGlow)
            for (ItemControls::InventoryGrid* grid : {static_cast<ItemControls::InventoryGrid*>(otherGrid_), static_cast<ItemControls::InventoryGrid*>(ownGrid_)})
            {
                grid->SetGlowBorder(kGlowPrefix, kGlowOffset);
                grid->SetGlowColour(kAcceptGlowColour);
                // No highlight at first; UpdateAcceptState turns it on from the accept flags or
                // for a running lock.
                grid->SetForcedHighlight(false);
            }

        const FontDescriptor font = StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal");
        const std::uint32_t labelColour = StyleColour(L"$globalLabelTextColour");
        otherLabel_ = new Standard::Label();
        ownLabel_ = new Standard::Label();
        for (auto [label, text] : {std::pair{otherLabel_, record.otherName + L"'s Offer"}, {ownLabel_, std::wstring(L"Your Offer")}})
        {
            children.Append(label);
            label->SetFont(font);
            label->SetForegroundColour(labelColour);
            label->SetAutoSize(true, true);
            label->SetText(text);
        }
        message_ = new Standard::Label();
        children.Append(message_);
        message_->SetFont(StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeSmall"));
        message_->SetAutoSize(true, false);
        message_->SetForegroundColour(0xFFFF0000u);
        message_->SetHorizontalAnchor(kAnchorCentre, 0.0f);

        const float buttonHeight = StyleNumber(L"$buttonHeight");
        accept_ = new Standard::Button();
        cancel_ = new Standard::Button();
        for (auto [button, text] : {std::pair{accept_, L"Accept"}, {cancel_, L"Cancel"}})
        {
            children.Append(button);
            button->SetFont(font);
            button->SetSizeXY(kAcceptWidth, buttonHeight);
            button->SetText(text);
            button->Click.Subscribe(this, &TradePanel::OnButtonClicked);
        }
        cancel_->SetHorizontalAnchor(kAnchorInsideRight, 0.0f);
        // timer_ stays null without the delay, so each use of it elsewhere has to check.
        if (acceptDelay)
        {
            timer_ = new Standard::Timer();
            children.Append(timer_);
            timer_->Elapsed.Subscribe(this, &TradePanel::OnLockEnded);
        }
        otherGrid_->SeenChanged.Subscribe(this, &TradePanel::OnSeenChanged);
        // Needs the border images, label texts and button sizes set above, because the positions
        // are computed from them.
        Layout();
        Listen();
    }

    TradePanel::~TradePanel()
    {
        // The inventories hold this panel as a listener and can outlive it, so it has to sign off
        // from those it found.
        if (ownInventory_)
            ownInventory_->RemoveListener(this);
        if (otherInventory_)
            otherInventory_->RemoveListener(this);
        otherGrid_->SeenChanged.Unsubscribe(this, &TradePanel::OnSeenChanged);
        accept_->Click.Unsubscribe(this, &TradePanel::OnButtonClicked);
        cancel_->Click.Unsubscribe(this, &TradePanel::OnButtonClicked);
        if (timer_ != nullptr)
            timer_->Elapsed.Unsubscribe(this, &TradePanel::OnLockEnded);
    }

    // Stacks the other offer, the own offer and the button row from top to bottom, each position
    // built on the one before. Borders lie outside their grid, so a grid is moved in by their
    // thickness: a label 20 high and a top border of 12 put the other grid at y 20 + 12 + 5 = 37.
    // The panel's width follows the other grid alone.
    void TradePanel::Layout()
    {
        const float otherLeft = WidthOf(otherGrid_->GetBorderLeft()), otherTop = HeightOf(otherGrid_->GetBorderTop());
        const float otherBottom = HeightOf(otherGrid_->GetBorderBottom()), otherRight = WidthOf(otherGrid_->GetBorderRight());
        const float ownLeft = WidthOf(ownGrid_->GetBorderLeft()), ownTop = HeightOf(ownGrid_->GetBorderTop());
        const float ownBottom = HeightOf(ownGrid_->GetBorderBottom());
        otherLabel_->SetPosition(0.0f, 0.0f);
        otherGrid_->SetPosition(otherLeft, otherLabel_->GetHeight() + otherTop + 5.0f);
        const float otherGridBottom = otherGrid_->GetPosition().y + otherGrid_->GetHeight();
        ownLabel_->SetPosition(0.0f, otherGridBottom + otherBottom + 10.0f + 23.0f);
        ownGrid_->SetPosition(ownLeft, ownLabel_->GetPosition().y + ownLabel_->GetHeight() + ownTop + 5.0f);
        const float rowY = ownGrid_->GetPosition().y + ownGrid_->GetHeight() + ownBottom + 10.0f;
        accept_->SetPosition(0.0f, rowY);
        cancel_->SetY(rowY);
        // The message shares the buttons' row, centred between Accept on the left and Cancel on
        // the right.
        message_->SetY(rowY);
        message_->SetHeight(accept_->GetHeight());
        SetSizeXY(otherGrid_->GetPosition().x + otherGrid_->GetWidth() + otherRight, cancel_->GetPosition().y + cancel_->GetHeight());
    }

    // Looks up the two offer inventories and starts listening to them. An inventory may not exist
    // yet when the panel is built, so UpdateAcceptState calls this again each time. One that was
    // found is kept and not looked up again, which also prevents adding the listener twice.
    void TradePanel::Listen()
    {
        if (session_ == nullptr)
            return;
        Items::InventorySet& set = session_->GetOtherInventories();
        if (!ownInventory_ && (ownInventory_ = set.GetInventory(record_.ownOfferInventory)))
            ownInventory_->AddListener(this);
        // The same inventory named twice is listened to once.
        if (!otherInventory_ && record_.otherOfferInventory != record_.ownOfferInventory &&
            (otherInventory_ = set.GetInventory(record_.otherOfferInventory)))
            otherInventory_->AddListener(this);
    }

    void TradePanel::OnItemAdded(Items::Inventory& inventory, Items::Item*, const Items::ItemRectangle&) { OnItemChanged(inventory); }

    void TradePanel::OnItemRemoved(Items::Inventory& inventory, Items::Item*) { OnItemChanged(inventory); }

    // Only a change in the other player's offer counts as one that locks Accept; changing the own
    // offer just re-evaluates the button.
    void TradePanel::OnItemChanged(const Items::Inventory& inventory) { UpdateAcceptState(record_, &inventory == otherInventory_.get()); }

    // Works out the state of Accept from the flags, the lock and both offers. The first rule that
    // applies wins: already accepted, no room, lock running, items not looked at, both offers
    // empty. Accept is available if none applies. Later rules rely on the earlier ones having
    // returned, so their order matters.
    void TradePanel::UpdateAcceptState(const TradeRequestInfo& record, bool otherOfferChanged)
    {
        // The record may be the panel's own copy.
        const TradeRequestInfo copy = record;
        record_ = copy;
        Listen();
        message_->SetText(std::wstring());
        // Only the lock's own tick (or a new change) ends a running lock: looking at an item or a
        // record about something else must not make Accept available before the two seconds are up.
        const bool locked = timer_ != nullptr && !timer_->IsStopped() && !otherOfferChanged;
        // A new change in the other offer also lands here, so the old countdown is dropped and a
        // full one starts below.
        if (timer_ != nullptr && !locked)
            timer_->Stop();
        if (acceptGlow_)
        {
            // Puts back the accept colour, since a lock leaves the other grid in the changed
            // colour.
            ownGrid_->SetGlowColour(kAcceptGlowColour);
            otherGrid_->SetGlowColour(kAcceptGlowColour);
            ownGrid_->SetForcedHighlight(record_.Has(TradeRequestInfo::kLocalAccepted));
            otherGrid_->SetForcedHighlight(record_.Has(TradeRequestInfo::kOtherAccepted));
        }
        // After the player's own accept the button serves to take it back. Once both have accepted
        // there is nothing left to take back, so it is disabled.
        if (record_.Has(TradeRequestInfo::kLocalAccepted))
        {
            if (timer_ != nullptr)
                timer_->Stop();
            const bool both = record_.Has(TradeRequestInfo::kOtherAccepted);
            accept_->SetEnabled(!both);
            accept_->SetText(both ? L"Accepted!" : L"Cancel Accept");
            return;
        }
        if (!record_.Has(TradeRequestInfo::kLocalHasRoom))
        {
            if (timer_ != nullptr)
                timer_->Stop();
            accept_->SetEnabled(false);
            message_->SetText(L"Not enough space to accept this trade");
            return;
        }
        // A change of the other offer locks Accept before the rule on looking at every item: a new
        // item is never looked at yet, and the lock is what tells the player the offer changed.
        if (otherOfferChanged && timer_ != nullptr)
        {
            // Fires once. A further change during the lock starts the full time again.
            timer_->Start(kLockSeconds, 1);
            PlayHudSound(kRemoveItemSound);
        }
        // Reached both by the lock just started and by one still running from an earlier change.
        if (timer_ != nullptr && !timer_->IsStopped())
        {
            accept_->SetEnabled(false);
            otherGrid_->SetGlowColour(kChangedGlowColour);
            otherGrid_->SetForcedHighlight(true);
            UpdateCountdown();
            return;
        }
        // The countdown's text goes with the lock, whichever rule holds Accept next.
        accept_->SetText(L"Accept");
        const std::size_t offered = otherInventory_ ? otherInventory_->GetItems().size() : 0;
        // With three items offered and two looked at, Accept stays disabled. An empty offer has
        // nothing to look at and passes.
        if (offered > 0 && otherGrid_->TracksSeen() && otherGrid_->GetSeenCount() != offered)
        {
            accept_->SetEnabled(false);
            message_->SetText(L"Mouse over each item to enable accept");
            return;
        }
        // One empty side is fine, so a player can give items for nothing; two empty sides leave
        // nothing to trade.
        if (IsEmpty(ownInventory_) && IsEmpty(otherInventory_))
        {
            accept_->SetEnabled(false);
            return;
        }
        accept_->SetEnabled(true);
    }

    void TradePanel::UpdateCountdown()
    {
        if (timer_ == nullptr)
            return;
        const UIRoot* root = GetUIRoot();
        const float now = root != nullptr ? root->totalTime : 0.0f;
        // The timer stores when it will fire, so the start is that less the lock's length. With a
        // two-second lock firing at 12.0, time 10.4 shows "Accept (2)" and 11.3 shows "Accept
        // (1)". Without a root the time is 0, and the clamp keeps the number from rising above the
        // full length.
        const float started = timer_->GetNextFiringTime() - kLockSeconds;
        const float seconds = std::max(0.0f, std::trunc(now - started));
        accept_->SetText(L"Accept (" + ShortFloat(kLockSeconds - seconds) + L")");
    }

    void TradePanel::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        // The timer is updated after its parent: on the frame it is due, its tick sets the text.
        if (timer_ != nullptr && !timer_->IsStopped() && totalTime < timer_->GetNextFiringTime())
            UpdateCountdown();
    }

    void TradePanel::OnButtonClicked(Element* button)
    {
        if (session_ == nullptr)
            return;
        if (button == accept_)
        {
            // The acceptance carries the revision of the other offer as this client holds it, or 0
            // if that inventory has not been found. When both have accepted, a click sends
            // nothing.
            if (!record_.Has(TradeRequestInfo::kLocalAccepted) && record_.Has(TradeRequestInfo::kLocalHasRoom))
                session_->SendAcceptTrade(otherInventory_ ? otherInventory_->GetRevision() : 0);
            else if (!record_.Has(TradeRequestInfo::kOtherAccepted))
                session_->SendCancelTradeAccept();
        }
        else if (button == cancel_)
            session_->SendCancelTrade(record_.tradeId);
    }

    // ---- the window

    TradeWindow::TradeWindow() : Window(L"Trade", std::wstring(), true, true, true, true)
    {
        if (Standard::ImageButton* close = GetCloseButton())
            close->Click.Subscribe(this, &TradeWindow::OnClose);
        tabs_ = new Standard::TabContainer();
        children.Append(tabs_);
        const Standard::Frame* titleBar = GetTitleBar();
        tabs_->SetPosition(0.0f, (titleBar != nullptr ? titleBar->GetHeight() : 0.0f) + 15.0f);
        tabs_->SelectionChanged.Subscribe(this, &TradeWindow::OnTabSelected);
        SetVisible(false);
    }

    TradeWindow::~TradeWindow()
    {
        // Must come before the rest, because clearing the trades still uses tabs_.
        SetSession(nullptr);
        tabs_->SelectionChanged.Unsubscribe(this, &TradeWindow::OnTabSelected);
        if (Standard::ImageButton* close = GetCloseButton())
            close->Click.Unsubscribe(this, &TradeWindow::OnClose);
    }

    void TradeWindow::Clear()
    {
        // trades_ is still filled while the tabs go, so a selection change raised by the removal
        // would pass the index check in OnTabSelected and agree to a trade. The flag stops that.
        removing_ = true;
        tabs_->RemoveAllTabs();
        removing_ = false;
        trades_.clear();
        refused_.clear();
        // -1 means no trade. focus_ is wider than a trade id, so no real id can be mistaken for
        // it.
        focus_ = -1;
    }

    void TradeWindow::SetSession(Sessions::InstanceSession* session)
    {
        // The panels hold the old session's pointer, so they go before the switch. Setting the
        // same session again also empties the window.
        Clear();
        if (session_ != nullptr)
        {
            session_->TradeState.Unsubscribe(this, &TradeWindow::OnTradeUpdated);
            session_->TradeClosed.Unsubscribe(this, &TradeWindow::OnTradeEnded);
        }
        session_ = session;
        if (session_ != nullptr)
        {
            session_->TradeState.Subscribe(this, &TradeWindow::OnTradeUpdated);
            session_->TradeClosed.Subscribe(this, &TradeWindow::OnTradeEnded);
        }
    }

    TradePanel* TradeWindow::FindPanel(std::uint32_t tradeId) const
    {
        const auto found = std::find_if(trades_.begin(), trades_.end(), [tradeId](const Entry& entry) { return entry.tradeId == tradeId; });
        return found != trades_.end() ? found->panel : nullptr;
    }

    void TradeWindow::OnTradeUpdated(const Sessions::Server::TradeState& state)
    {
        const TradeRequestInfo record = TradeRequestInfo::From(state);
        // Id 0 is the vendor's trade, which SellPanel shows.
        if (record.tradeId == 0)
            return;
        const auto found = std::find_if(trades_.begin(), trades_.end(), [&record](const Entry& entry) { return entry.tradeId == record.tradeId; });
        if (found == trades_.end())
        {
            if (trades_.size() >= kMaxTrades)
            {
                // Warns once per id, and the set itself is capped, so repeated updates cannot
                // flood the log or grow it. It does not bar the trade: if a tab frees up, the next
                // update for that id adds it.
                if (refused_.size() < kMaxTrades && refused_.insert(record.tradeId).second)
                    LOG_WARN(L"A trade beyond the " << kMaxTrades << L" listed gets no tab: " << record.tradeId);
                return;
            }
            AddTrade(record);
        }
        else
        {
            // Plays when the other player's accept turns on, not on each update that repeats it.
            // This needs the previous record, so it comes before last is overwritten.
            if (record.Has(TradeRequestInfo::kOtherAccepted) && !found->last.Has(TradeRequestInfo::kOtherAccepted))
                PlayHudSound(kAcceptTradeSound);
            found->last = record;
            found->panel->UpdateAcceptState(record, false);
        }
        // Comes after AddTrade, so a trade that is new and already agreed to can be found and
        // selected.
        if (record.Has(TradeRequestInfo::kLocalAgreed))
            SelectTrade(record.tradeId);
    }

    void TradeWindow::OnTradeEnded(std::uint32_t tradeId, std::uint8_t completed)
    {
        // The server ends only trades it reported: an end for another id touches nothing.
        if (tradeId == 0 || FindPanel(tradeId) == nullptr)
            return;
        // Any nonzero value counts as completed.
        PlayHudSound(completed != 0 ? kSuccessfulTradeSound : kCancelTradeSound);
        RemoveTrade(tradeId);
    }

    void TradeWindow::AddTrade(const TradeRequestInfo& record)
    {
        Standard::Frame* page = tabs_->AddTab(record.otherName);
        auto* panel = new TradePanel(session_, record, kPlaceholder, true, true, true, true);
        page->children.Append(panel);
        panel->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        panel->SetY(18.0f);
        const float strip = tabs_->buttonsContainer != nullptr ? tabs_->buttonsContainer->GetHeight() : 0.0f;
        // Leaves 18 units on each side of the panel: a strip of 30 and a panel of 400 by 500 give
        // tabs of 436 by 566. The window then takes the size of the newest trade.
        tabs_->SetSizeXY(panel->GetWidth() + 36.0f, strip + panel->GetHeight() + 36.0f);
        SetSizeXY(tabs_->GetWidth(), tabs_->GetPosition().y + tabs_->GetHeight());
        // Added last on purpose of the index check: if the container selects the new tab while
        // adding it, its index is not yet below trades_.size(), and OnTabSelected sends no
        // agreement.
        trades_.push_back({record.tradeId, record, panel});
    }

    void TradeWindow::RemoveTrade(std::uint32_t tradeId)
    {
        const auto found = std::find_if(trades_.begin(), trades_.end(), [tradeId](const Entry& entry) { return entry.tradeId == tradeId; });
        if (found == trades_.end())
            return;
        // Taken before the erase, which invalidates the iterator.
        const auto index = static_cast<std::size_t>(found - trades_.begin());
        // The entry goes first, and the neighbour the container then selects is not agreed to: the
        // player chose neither.
        trades_.erase(found);
        removing_ = true;
        tabs_->RemoveTab(index);
        removing_ = false;
        if (focus_ == std::int64_t{tradeId})
            focus_ = -1;
    }

    void TradeWindow::SelectTrade(std::uint32_t tradeId)
    {
        // Updates keep arriving for a trade already agreed to. Without this check each one would
        // pull the player back to its tab.
        if (focus_ == std::int64_t{tradeId})
            return;
        // Set before the tab is selected, so an update handled during the selection finds the
        // focus in place.
        focus_ = tradeId;
        const auto found = std::find_if(trades_.begin(), trades_.end(), [tradeId](const Entry& entry) { return entry.tradeId == tradeId; });
        if (found != trades_.end())
            tabs_->SelectTab(static_cast<std::int32_t>(found - trades_.begin()));
    }

    // Opening a tab agrees to that player's trade request. Selections caused by removing tabs are
    // ignored, as are indices without an entry; the negative check must precede the cast, which
    // would turn -1 into a huge number.
    void TradeWindow::OnTabSelected(std::int32_t index)
    {
        if (removing_ || session_ == nullptr || index < 0 || static_cast<std::size_t>(index) >= trades_.size())
            return;
        session_->SendAcceptTradeRequest(trades_[static_cast<std::size_t>(index)].tradeId);
    }

    void TradeWindow::OnClose(Element*)
    {
        // Cancels the focused trade and no other. Its tab stays until the session reports the end,
        // and with no focus nothing is sent.
        if (session_ != nullptr && focus_ != -1)
            session_->SendCancelTrade(static_cast<std::uint32_t>(focus_));
    }
}
