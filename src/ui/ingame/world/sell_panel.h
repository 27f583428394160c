#pragma once
// Selling to a vendor is a trade with the vendor: the server reports it like a player trade, with
// trade id 0, and fills the vendor's side. The window titled "Sell" shows it in the plain trade
// panel (no glow, no rule on looking at every item, no lock after a change), where the player
// offers items and accepts.

#include "session/instance_messages.h"
#include "ui/ingame/common/in_game_window.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    class TradePanel;

    class SellPanel : public Window
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<SellPanel>(); }
        static constexpr const wchar_t* kPlaceholder = L"Place your items here to offer them to the vendor";

        SellPanel();
        ~SellPanel() override;
        SellPanel(const SellPanel&) = delete;
        SellPanel& operator=(const SellPanel&) = delete;

        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }
        // Null until the server reports the vendor's trade, and again once it ends.
        TradePanel* GetTradePanel() const { return panel_; }

    private:
        void OnCloseClicked(Element*);
        void OnTradeUpdated(const Sessions::Server::TradeState& state);
        void OnTradeEnded(std::uint32_t tradeId, std::uint8_t completed);
        void RemovePanel();

        Sessions::InstanceSession* session_ = nullptr;
        TradePanel* panel_ = nullptr;
    };
}
