#pragma once
// Trades between players. The server owns a trade: it moves items into the two offer inventories,
// keeps the accept flags and decides when the trade completes. The window shows one tab per trade
// the server reports (pending requests included), each holding a trade panel with the other
// player's offer above the player's own, and guards Accept with local rules: both offers may not
// be empty, every item the other player offers must have been looked at, a change of that offer
// locks Accept for two seconds, and the player must have room. The vendor's sell panel uses the
// same trade panel without those rules.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "items/inventory.h"
#include "session/instance_messages.h"
#include "ui/ingame/common/in_game_window.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class Button;
    class Label;
    class TabContainer;
    class Timer;
}

namespace UI::Controls::ItemControls
{
    class TradeOfferGrid;
    class TradePartnerGrid;
}

namespace UI::Controls::InGame
{
    // A trade as the session reports it (message 76); the same record serves trade requests.
    struct TradeRequestInfo
    {
        enum Flags : std::uint32_t
        {
            kLocalAgreed = 1u << 0,   // the local player asked for the trade or agreed to it
            kOtherAgreed = 1u << 1,   // the other player did
            kLocalAccepted = 1u << 2, // the local player accepted the offers
            kOtherAccepted = 1u << 3, // the other player did
            kLocalHasRoom = 1u << 4,  // the local player has room for the other offer
        };

        std::uint32_t ownOfferInventory = 0;
        std::uint32_t otherOfferInventory = 0;
        // 0: none, or the vendor's trade.
        std::uint32_t tradeId = 0;
        std::wstring otherName;
        std::uint32_t flags = 0;

        bool Has(std::uint32_t flag) const { return (flags & flag) != 0; }
        static TradeRequestInfo From(const Sessions::Server::TradeState& state);
    };

    // One trade: the other player's offer, the own offer and a row of Accept, a message and Cancel.
    // The four switches (all on in the trade window, all off in the sell panel): the other offer
    // counts the items looked at and Accept waits for all of them; the other offer's item-level
    // line; the glow of each side that has accepted; the two-second lock after the other offer
    // changed.
    class TradePanel : public Standard::Frame, private Items::InventoryListener
    {
    public:
        static constexpr std::uint32_t kAcceptGlowColour = 0x0000BA00u;
        static constexpr std::uint32_t kChangedGlowColour = 0x00BA0000u;
        static constexpr float kLockSeconds = 2.0f;
        static constexpr float kGlowOffset = -24.0f;

        TradePanel(Sessions::InstanceSession* session, const TradeRequestInfo& record, const std::wstring& placeholder, bool hoverCheck,
                   bool showsItemLevel, bool acceptGlow, bool acceptDelay);
        ~TradePanel() override;
        TradePanel(const TradePanel&) = delete;
        TradePanel& operator=(const TradePanel&) = delete;
        Element* Clone() const override { return nullptr; }

        // The accept rules for the record, in order; otherOfferChanged starts the lock.
        void UpdateAcceptState(const TradeRequestInfo& record, bool otherOfferChanged);
        void Update(float totalTime, float elapsed) override;

        const TradeRequestInfo& GetRecord() const { return record_; }
        ItemControls::TradeOfferGrid& GetOwnGrid() const { return *ownGrid_; }
        ItemControls::TradePartnerGrid& GetOtherGrid() const { return *otherGrid_; }
        Standard::Label& GetOwnLabel() const { return *ownLabel_; }
        Standard::Label& GetOtherLabel() const { return *otherLabel_; }
        Standard::Label& GetMessageLabel() const { return *message_; }
        Standard::Button& GetAcceptButton() const { return *accept_; }
        Standard::Button& GetCancelButton() const { return *cancel_; }
        // Null without the lock.
        Standard::Timer* GetTimer() const { return timer_; }

    private:
        void OnItemAdded(Items::Inventory& inventory, Items::Item* item, const Items::ItemRectangle& rectangle) override;
        void OnItemRemoved(Items::Inventory& inventory, Items::Item* item) override;
        void OnItemChanged(const Items::Inventory& inventory);
        void Listen();
        void OnSeenChanged() { UpdateAcceptState(record_, false); }
        void OnLockEnded() { UpdateAcceptState(record_, false); }
        void OnButtonClicked(Element* button);
        void UpdateCountdown();
        void Layout();

        Sessions::InstanceSession* session_;
        TradeRequestInfo record_;
        bool acceptGlow_;
        ItemControls::TradeOfferGrid* ownGrid_ = nullptr;
        ItemControls::TradePartnerGrid* otherGrid_ = nullptr;
        Standard::Label* ownLabel_ = nullptr;
        Standard::Label* otherLabel_ = nullptr;
        Standard::Button* accept_ = nullptr;
        Standard::Button* cancel_ = nullptr;
        Standard::Label* message_ = nullptr;
        Standard::Timer* timer_ = nullptr;
        // The offer inventories listened to: an offer the server has not sent yet is taken up
        // when a later record finds it.
        std::shared_ptr<Items::Inventory> ownInventory_, otherInventory_;
        float clock_ = 0.0f;
        float lockStarted_ = 0.0f;
    };

    // The window of every trade the server reports, a tab each, labelled with the other player.
    class TradeWindow : public Window
    {
    public:
        static constexpr std::size_t kMaxTrades = 32;
        static constexpr const wchar_t* kPlaceholder = L"Place items you want to trade here";

        TradeWindow();
        ~TradeWindow() override;

        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }

        // The trade the close button and the panels' side rules act on: the last one reported with
        // the local player's agreement; -1 none.
        std::int64_t GetTradeInFocus() const { return focus_; }
        std::size_t GetTradeCount() const { return trades_.size(); }
        // Null when the trade has no tab.
        TradePanel* FindPanel(std::uint32_t tradeId) const;
        Standard::TabContainer& GetTabs() const { return *tabs_; }

    private:
        struct Entry
        {
            std::uint32_t tradeId;
            TradeRequestInfo last;
            TradePanel* panel;
        };

        void OnTradeUpdated(const Sessions::Server::TradeState& state);
        void OnTradeEnded(std::uint32_t tradeId, std::uint8_t completed);
        void AddTrade(const TradeRequestInfo& record);
        void RemoveTrade(std::uint32_t tradeId);
        void SelectTrade(std::uint32_t tradeId);
        void OnTabSelected(std::int32_t index);
        void OnClose(Element*);
        void Clear();

        Sessions::InstanceSession* session_ = nullptr;
        std::vector<Entry> trades_;
        // Wide enough for every 32-bit id beside -1.
        std::int64_t focus_ = -1;
        Standard::TabContainer* tabs_ = nullptr;
        // While a tab is taken away the container's choice of a neighbour is not the player's.
        bool removing_ = false;
        // Trades refused a tab, each warned about once (a bounded record).
        std::set<std::uint32_t> refused_;
    };
}
