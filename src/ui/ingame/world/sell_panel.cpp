/*
 * Shows the vendor's trade, the one with id 0, in a single TradePanel inside a window. The
 * session's events drive it: the first state builds the panel, later ones update it, and the
 * trade's end removes it. The close button sends a request and leaves the panel alone until that
 * end is reported.
 */
#include "ui/ingame/world/sell_panel.h"

#include "session/instance_session.h"
#include "ui/ingame/world/trade_window.h"

namespace UI::Controls::InGame
{
    SellPanel::SellPanel() : Window(L"Sell", L"Art/2DArt/UIImages/IconPurchasesPanel", true, true, true, true)
    {
        if (Standard::ImageButton* close = GetCloseButton())
            close->Click.Subscribe(this, &SellPanel::OnCloseClicked);
        SetVisible(false);
    }

    SellPanel::~SellPanel()
    {
        // Drops the session's subscriptions to this window along with the panel.
        SetSession(nullptr);
        if (Standard::ImageButton* close = GetCloseButton())
            close->Click.Unsubscribe(this, &SellPanel::OnCloseClicked);
    }

    void SellPanel::RemovePanel()
    {
        // Both a session change and a trade's end come here, so there may be no panel left to
        // remove.
        if (panel_ == nullptr)
            return;
        children.Remove(panel_);
        panel_ = nullptr;
    }

    void SellPanel::SetSession(Sessions::InstanceSession* session)
    {
        if (session_ != nullptr)
        {
            session_->TradeState.Unsubscribe(this, &SellPanel::OnTradeUpdated);
            session_->TradeClosed.Unsubscribe(this, &SellPanel::OnTradeEnded);
            // The panel keeps a pointer to the session it was built with, so it must not outlast
            // the switch.
            RemovePanel();
        }
        session_ = session;
        if (session_ != nullptr)
        {
            session_->TradeState.Subscribe(this, &SellPanel::OnTradeUpdated);
            session_->TradeClosed.Subscribe(this, &SellPanel::OnTradeEnded);
        }
    }

    // The click only asks: the vendor trade's end removes the panel, and the in-game UI hides the window.
    void SellPanel::OnCloseClicked(Element*)
    {
        if (session_ != nullptr)
            session_->SendCancelTrade(0);
    }

    void SellPanel::OnTradeUpdated(const Sessions::Server::TradeState& state)
    {
        const TradeRequestInfo record = TradeRequestInfo::From(state);
        // Other ids are player trades, which TradeWindow lists.
        if (record.tradeId != 0)
            return;
        if (panel_ != nullptr)
        {
            panel_->UpdateAcceptState(record, false);
            return;
        }
        // Without the accept delay the panel has no timer, so a change in the vendor's offer never
        // locks Accept.
        panel_ = new TradePanel(session_, record, kPlaceholder, false, false, false, false);
        children.Append(panel_);
        panel_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        const Standard::Frame* titleBar = GetTitleBar();
        // A title bar at y 0 with height 40 puts the panel at 50. The window is then sized to end
        // at the panel's bottom edge.
        panel_->SetY(titleBar != nullptr ? titleBar->GetPosition().y + titleBar->GetHeight() + 10.0f : 10.0f);
        SetSizeXY(panel_->GetWidth(), panel_->GetPosition().y + panel_->GetHeight());
    }

    void SellPanel::OnTradeEnded(std::uint32_t tradeId, std::uint8_t)
    {
        if (tradeId == 0)
            RemovePanel();
    }
}
