#pragma once
// The grids that give the inventory grid's item operations their meaning: the player's own
// inventories (backpack, equipment, stash tabs, map device), the flask slots of the inventory
// panel, the flasks on the HUD, the offer grids of the purchase panel and reward window, and the two
// offers of a trade. Each operation ends in a request to the instance server, a change of the
// cursor item or a local window.

#include <cstdint>
#include <set>
#include <string>

#include "utility/event.h"

namespace UI::Controls::Standard
{
    class AdvancedLabel;
}

#include "ui/ingame/items/inventory_grid.h"

namespace UI::Controls::ItemControls
{
    class PlayerInventoryGrid : public InventoryGrid
    {
    public:
        PlayerInventoryGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId, Element* linked = nullptr);

        void PickUpItem(std::uint32_t key) override;
        void OnItemShiftClick(ItemIcon& icon) override;
        void OnItemAltClick(ItemIcon& icon) override;
        void OnItemCtrlClick(ItemIcon& icon) override;
        void UseItem(std::uint32_t key) override;
        void PlaceCursorItem(std::int32_t x, std::int32_t y) override;
        void PlaceCursorOfferItem(std::int32_t x, std::int32_t y, std::uint32_t key, std::int32_t offerIndex) override;
        void SocketCursorOfferGem(std::uint32_t itemKey, std::uint32_t socket, std::uint32_t cursorKey, std::int32_t offerIndex) override;
        void MergeCursorStack(std::uint32_t targetKey) override;
        void SwapCursorItem(std::int32_t x, std::int32_t y) override;
        void BeginApplyItem(std::uint32_t key) override;
        void ApplyCursorItem(std::uint32_t sourceInventoryId, std::uint32_t sourceKey, std::uint32_t targetKey) override;
        void SocketCursorGem(std::uint32_t itemKey, std::uint32_t socket) override;
        void UnsocketGem(std::uint32_t itemKey, std::uint32_t socket) override;

    protected:
        // The id of the trade open in the in-game state: -1 none, 0 a sale to an NPC.
        static std::int32_t OpenTradeId();
        // Ctrl+click: into the shown stash's selected tab, back out of it, or into the trade.
        void QuickMove(ItemIcon& icon);
    };

    // The flask slots of the inventory panel: the player grid's operations, drawn without cells,
    // borders or the two-handed ghost.
    class FlaskSlotGrid : public PlayerInventoryGrid
    {
    public:
        FlaskSlotGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId);
        void DrawBackground(const DrawContext& context) override;
    };

    // The flasks on the HUD: picked up and placed only while the inventory panel is shown; a click
    // otherwise uses the flask.
    class FlaskBarGrid : public PlayerInventoryGrid
    {
    public:
        FlaskBarGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId);
        void PickUpItem(std::uint32_t key) override;
        void PlaceCursorItem(std::int32_t x, std::int32_t y) override;
        void SwapCursorItem(std::int32_t x, std::int32_t y) override;
        void PlaceCursorOfferItem(std::int32_t, std::int32_t, std::uint32_t, std::int32_t) override {}
        void SocketCursorOfferGem(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t) override {}
        void MergeCursorStack(std::uint32_t) override {}
        void BeginApplyItem(std::uint32_t) override {}
        void ApplyCursorItem(std::uint32_t, std::uint32_t, std::uint32_t) override {}
        void SocketCursorGem(std::uint32_t, std::uint32_t) override {}
        void UnsocketGem(std::uint32_t, std::uint32_t) override {}
        void DrawBackground(const DrawContext& context) override;
        void DrawOverlay(const DrawContext& context) override;

    private:
        static bool InventoryPanelShown();
    };

    // A grid whose items are only looked at (and linked in chat): every operation does nothing.
    // The offer and trade grids build on it and give meaning to the few operations they allow.
    class ReadOnlyGrid : public InventoryGrid
    {
    public:
        using InventoryGrid::InventoryGrid;

        void PickUpItem(std::uint32_t) override {}
        void OnItemShiftClick(ItemIcon&) override {}
        void OnItemCtrlClick(ItemIcon&) override {}
        void UseItem(std::uint32_t) override {}
        void PlaceCursorItem(std::int32_t, std::int32_t) override {}
        void PlaceCursorOfferItem(std::int32_t, std::int32_t, std::uint32_t, std::int32_t) override {}
        void SocketCursorOfferGem(std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t) override {}
        void MergeCursorStack(std::uint32_t) override {}
        void SwapCursorItem(std::int32_t, std::int32_t) override {}
        void BeginApplyItem(std::uint32_t) override {}
        void ApplyCursorItem(std::uint32_t, std::uint32_t, std::uint32_t) override {}
        void SocketCursorGem(std::uint32_t, std::uint32_t) override {}
        void UnsocketGem(std::uint32_t, std::uint32_t) override {}
    };

    // An offer of a window (a purchase panel's tab, a reward choice): taking an item holds it on the
    // cursor locally with the offer's index; nothing else is done with its items.
    class OfferGrid : public ReadOnlyGrid
    {
    public:
        OfferGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId, std::int32_t offerIndex);

        std::int32_t GetOfferIndex() const { return offerIndex_; }
        void PickUpItem(std::uint32_t key) override;

    private:
        std::int32_t offerIndex_;
    };

    // The local player's side of a trade (an inventory of the other set): a click takes an item
    // back out of the offer, a drop offers the item selected on the cursor after the same checks
    // as a quick move. The hint text stands in the middle while the offer is empty.
    class TradeOfferGrid : public ReadOnlyGrid
    {
    public:
        TradeOfferGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId, const std::wstring& hint);

        void PickUpItem(std::uint32_t key) override;
        void OnItemCtrlClick(ItemIcon& icon) override;
        void PlaceCursorItem(std::int32_t x, std::int32_t y) override;
        void Update(float totalTime, float elapsed) override;
        void OnSizeChanged() override;

        Standard::AdvancedLabel& GetHintLabel() const { return *hint_; }

    private:
        void OnInventoryItemAdded(Items::Item* item) override;
        void OnInventoryItemRemoved(Items::Item* item) override;
        void CentreHint();

        Standard::AdvancedLabel* hint_;
    };

    // The other player's side of a trade: read-only but for chat links. With tracking on it
    // remembers which of the offered items the pointer has passed over, draws the others in their
    // unseen look, and says when that set changes.
    class TradePartnerGrid : public ReadOnlyGrid
    {
    public:
        TradePartnerGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId, bool trackSeen, bool showsItemLevel);

        void OnIconHovered(ItemIcon* icon) override;
        void Update(float totalTime, float elapsed) override;

        bool TracksSeen() const { return trackSeen_; }
        // How many of the offered items the player has looked at.
        std::size_t GetSeenCount() const { return seen_.size(); }

        Utility::Event<> SeenChanged;

    private:
        void OnInventoryItemAdded(Items::Item* item) override;
        void OnInventoryItemRemoved(Items::Item* item) override;

        bool trackSeen_;
        std::set<const Items::Item*> seen_;
    };
}
