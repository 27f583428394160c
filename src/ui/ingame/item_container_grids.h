#pragma once
// The grids that give the inventory grid's item operations their meaning: the player's own
// inventories (backpack, equipment, stash tabs, map device), the flask slots of the inventory
// panel, the flasks on the HUD, and the offer grids of the purchase panel and reward window. Each
// operation ends in a request to the instance server, a change of the cursor item or a local window.

#include <cstdint>
#include <string>

#include "ui/ingame/inventory_grid.h"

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

    // An offer of a window (a purchase panel's tab, a reward choice): taking an item holds it on the
    // cursor locally with the offer's index; nothing else is done with its items.
    class OfferGrid : public InventoryGrid
    {
    public:
        OfferGrid(Sessions::InstanceSession* session, std::uint32_t inventoryId, std::int32_t offerIndex);

        std::int32_t GetOfferIndex() const { return offerIndex_; }
        void PickUpItem(std::uint32_t key) override;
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

    private:
        std::int32_t offerIndex_;
    };
}
