#pragma once
// The inventory grid: one inventory shown as square cells holding item icons. It previews where
// the item on the pointer would land (free, swap, merge or apply), tints items by whether the
// player can use them, and turns clicks, drags and keys into item operations that the grids built
// on it turn into requests. The grid never moves an item itself: icons follow the inventory's own
// changes, which come from the server. Every grid alive is in one list, so that a change of the
// cursor item or of a setting reaches all of them.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "items/inventory.h"
#include "ui/controls/standard/frame.h"
#include "utility/hash_name.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Game
{
    class GameObject;
}

namespace UI::Controls::InGame
{
    class CursorItemFrame;
}

namespace UI::Controls::ItemControls
{
    class ItemIcon;

    inline constexpr std::uint16_t kItemViewTag = Actions::HashName("ItemView");
    inline constexpr std::uint16_t kInventoryViewTag = Actions::HashName("InventoryView");

    class InventoryGrid : public Standard::Frame, private Items::InventoryListener
    {
    public:
        enum DropState : std::int32_t
        {
            kNoDrop = 0,
            kDropPlace = 1,
            kDropSwap = 2,
            kDropMerge = 3,
            kDropApply = 4,
        };
        static constexpr float kDefaultCellSize = 78.0f;
        static constexpr std::uint32_t kBlockedColour = 0x33460000u;
        static constexpr std::uint32_t kFreeColour = 0x33004600u;
        static constexpr std::uint32_t kHoveredColour = 0x33004600u;
        static constexpr std::uint32_t kTargetColour = 0x33464600u;
        static constexpr std::uint32_t kHeldColour = 0x33808000u;
        static constexpr std::uint32_t kUsableColour = 0x33000046u;
        static constexpr std::uint32_t kUnusableColour = 0x33640000u;
        static constexpr std::uint32_t kSlotFitsColour = 0x0500BA00u;
        static constexpr std::uint32_t kSlotUnmetColour = 0x05DC0000u;
        static constexpr std::uint32_t kTwoHandedGhostColour = 0x80DCDCDCu;
        static constexpr float kGlowOffset = -16.0f;
        // The attribute GetUnmetAttribute reports when every requirement is met.
        static constexpr std::int32_t kNoUnmetAttribute = 3;

        // The inventory is looked up once, in the session's own set or (ownSet false) in its set of
        // other inventories. The three options go to every icon the grid makes: the tooltip
        // variant (which also lets RefreshAllGridTooltips rebuild its tooltips), the item-level
        // line and the sockets overlay. A two-handed weapon of a main-hand grid is drawn a second
        // time into the linked control.
        InventoryGrid(Sessions::InstanceSession* session, bool ownSet, std::uint32_t inventoryId, bool tooltipVariant, bool showsItemLevel,
                      Element* linked, bool withSockets);
        ~InventoryGrid() override;
        InventoryGrid(const InventoryGrid&) = delete;
        InventoryGrid& operator=(const InventoryGrid&) = delete;
        Element* Clone() const override { return nullptr; }

        // ---- the item operations the derived grids give meaning to
        virtual void DrawCells(const DrawContext& context);
        virtual void PickUpItem(std::uint32_t key) = 0;
        virtual void OnItemShiftClick(ItemIcon& icon) = 0;
        // Ctrl+Alt links the item in chat.
        virtual void OnItemAltClick(ItemIcon& icon);
        virtual void OnItemCtrlClick(ItemIcon& icon) = 0;
        virtual void UseItem(std::uint32_t key) = 0;
        virtual void PlaceCursorItem(std::int32_t x, std::int32_t y) = 0;
        virtual void PlaceCursorOfferItem(std::int32_t x, std::int32_t y, std::uint32_t key, std::int32_t offerIndex) = 0;
        virtual void SocketCursorOfferGem(std::uint32_t itemKey, std::uint32_t socket, std::uint32_t cursorKey, std::int32_t offerIndex) = 0;
        virtual void MergeCursorStack(std::uint32_t targetKey) = 0;
        virtual void SwapCursorItem(std::int32_t x, std::int32_t y) = 0;
        virtual void BeginApplyItem(std::uint32_t key) = 0;
        virtual void ApplyCursorItem(std::uint32_t sourceInventoryId, std::uint32_t sourceKey, std::uint32_t targetKey) = 0;
        virtual void SocketCursorGem(std::uint32_t itemKey, std::uint32_t socket) = 0;
        virtual void UnsocketGem(std::uint32_t itemKey, std::uint32_t socket) = 0;
        virtual void OnIconHovered(ItemIcon* icon);
        virtual void SetHoveredIcon(ItemIcon* icon);

        // ---- Element
        void Update(float totalTime, float elapsed) override;
        void DrawBackground(const DrawContext& context) override;
        void DrawOverlay(const DrawContext& context) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        void OnMouseEnter(MouseEventArgs& args) override;
        void OnMouseLeave(MouseEventArgs& args) override;
        void OnUIRootChanged(UIRoot* newRoot, UIRoot* oldRoot) override;

        // Resizes the grid to the inventory's cells at that size (0 x 0 without an inventory) and
        // re-places every icon.
        void SetCellSize(float size);
        float GetCellSize() const { return cellSize_; }
        void RefreshSocketDisplay();
        // The four pieces "Art/2DArt/UIImages/Borders/" + prefix + "_InventoryBorder{Left,Right,Top,Bottom}";
        // a piece the library lacks is empty.
        void SetBorderImages(const std::wstring& prefix);
        using Standard::Frame::SetBorderImages;
        std::shared_ptr<Image> GetBorderLeft() const { return borders_[0]; }
        std::shared_ptr<Image> GetBorderRight() const { return borders_[1]; }
        std::shared_ptr<Image> GetBorderTop() const { return borders_[2]; }
        std::shared_ptr<Image> GetBorderBottom() const { return borders_[3]; }
        // 0 strength, 1 dexterity, 2 intelligence: the first the player lacks for the item or one
        // of its socketed gems; kNoUnmetAttribute when none.
        static std::int32_t GetUnmetAttribute(const Items::Item& item, const Game::GameObject* player);

        void SetSocketMask(std::int32_t mask) { socketMask_ = mask; }
        std::int32_t GetSocketMask() const { return socketMask_; }
        void SetDrawsHighlights(bool draws) { drawsHighlights_ = draws; }
        bool DrawsHighlights() const { return drawsHighlights_; }
        void SetForcedHighlight(bool forced) { forcedHighlight_ = forced; }
        bool IsHighlightForced() const { return forcedHighlight_; }
        // The glow round the grid: eight pieces "Art/2DArt/UIImages/Borders/" + prefix + "TopLeft",
        // "Top", ... drawn offset outside the grid; on while the highlight is forced, in this colour
        // at full opacity (the grid's fill keeps the colour's own alpha).
        void SetGlowBorder(const std::wstring& prefix, float offset);
        void SetGlowColour(std::uint32_t colour) { slotColour_ = colour; }
        float GetGlowOffset() const { return glowOffset_; }
        const std::array<std::shared_ptr<Image>, 8>& GetGlowImages() const { return glow_; }
        // An item whose icon is made under the resting pointer counts as hovered at once (on by
        // default); off, it waits for the pointer to move onto it.
        void SetImmediateHover(bool immediate) { immediateHover_ = immediate; }

        std::uint32_t GetInventoryId() const { return inventoryId_; }
        bool IsOwnSet() const { return ownSet_; }
        Items::Inventory* GetInventory() const { return inventory_.get(); }
        Sessions::InstanceSession* GetSession() const { return session_; }
        // The icon of the item with that key; null when it has none (yet).
        ItemIcon* FindIcon(std::uint32_t key) const;
        std::int32_t GetDropState() const { return dropState_; }
        ItemIcon* GetDropTarget() const { return dropTarget_; }
        ItemIcon* GetHoveredIcon() const { return hoveredIcon_; }
        ItemIcon* GetPressedIcon() const { return pressedIcon_; }
        std::pair<std::int32_t, std::int32_t> GetTargetCell() const { return {targetX_, targetY_}; }
        std::pair<std::int32_t, std::int32_t> GetCellUnderMouse() const { return {mouseCellX_, mouseCellY_}; }
        bool IsMouseOver() const { return mouseOver_; }
        bool SlotFits() const { return slotFits_; }
        std::uint32_t GetSlotHighlightColour() const { return slotColour_; }
        std::size_t GetPendingCount() const { return pending_.size(); }
        bool HasTooltipVariant() const { return tooltipVariant_; }
        // The conditions under which sockets show: 1 "always_highlight", 2 "always_show_sockets",
        // 4 the highlight key held, 8 a skill gem on the cursor.
        static std::int32_t GetInGameSettingsMask();
        // The tint the grid gives an icon this frame; 0 when none.
        std::uint32_t TintOf(const ItemIcon& icon) const;

    protected:
        InGame::CursorItemFrame* FindCursor();
        // A chat link to the icon's item, while Ctrl is held.
        void LinkItemInChat(ItemIcon& icon);
        void DrawSlotHighlight(const DrawContext& context);
        void DrawPlacement(const DrawContext& context);
        void DrawTints(const DrawContext& context);
        void DrawGlow(const DrawContext& context);
        // What the grids built on this one add to the inventory's notices: an item arrived (after
        // its icon was queued), an item is leaving (before its icon goes).
        virtual void OnInventoryItemAdded(Items::Item*) {}
        virtual void OnInventoryItemRemoved(Items::Item*) {}
        // The item of the cursor fits this equipment slot (weapons into both hands when asked).
        bool CursorFitsSlot(const Items::Item& held, bool weaponsInBothHands) const;

    private:
        void OnItemAdded(Items::Inventory& inventory, Items::Item* item, const Items::ItemRectangle& rectangle) override;
        void OnItemRemoved(Items::Inventory& inventory, Items::Item* item) override;
        void RebuildIcons();
        void AddItemIcon(std::uint32_t key);
        void PlaceIcon(ItemIcon& icon);
        void RemoveItemIcon(std::uint32_t key);
        // Mouse over, target cell, drop state and drop target for the pointer at that screen
        // point, from scratch; true when the point lies over the grid.
        bool AimAt(FloatPoint mouse);
        void UpdateTargetCell(FloatPoint mouse);
        void UpdateDropState();
        void OnIconMouseDown(Element* icon, MouseEventArgs* args);
        void OnIconMouseUp(Element* icon, MouseEventArgs* args);
        void OnIconEnter(Element* icon, MouseEventArgs* args);
        void OnIconLeave(Element* icon, MouseEventArgs* args);
        void OnIconMove(Element*, MouseEventArgs* args) { HandleMove(*args); }
        void OnIconDrop(Element*, MouseEventArgs* args) { HandleDrop(*args); }
        void OnIconGridEnter(Element*, MouseEventArgs* args) { HandleEnter(*args); }
        void OnIconGridLeave(Element*, MouseEventArgs* args) { HandleLeave(*args); }
        // The grid's own handlers, for the grid and for its icons.
        void HandleMove(MouseEventArgs& args);
        void HandleDrop(MouseEventArgs& args);
        void HandleEnter(MouseEventArgs& args);
        void HandleLeave(MouseEventArgs& args);
        void DrawTwoHandedGhost();
        void OnUnhandledKeyDown(KeyEventArgs* args);
        void ResetPress();
        void SubscribeKeys(UIRoot* root, bool subscribe);

        struct Pending
        {
            Items::Item* item = nullptr;
            std::uint32_t key = 0;
        };

        bool ownSet_;
        std::uint32_t inventoryId_;
        std::shared_ptr<Image> square_;
        std::int32_t socketMask_ = 15;
        Sessions::InstanceSession* session_;
        std::shared_ptr<Items::Inventory> inventory_;
        bool tooltipVariant_, showsItemLevel_, withSockets_;
        float cellSize_ = kDefaultCellSize;
        InGame::CursorItemFrame* cursor_ = nullptr;
        ItemIcon* dropTarget_ = nullptr;
        std::int32_t dropState_ = kNoDrop;
        ItemIcon* hoveredIcon_ = nullptr;
        std::int32_t targetX_ = 0, targetY_ = 0;
        std::int32_t mouseCellX_ = 0, mouseCellY_ = 0;
        FloatPoint placementOrigin_;
        bool mouseOver_ = false;
        bool slotFits_ = false;
        bool forcedHighlight_ = false;
        std::uint32_t slotColour_ = kSlotFitsColour;
        std::array<std::shared_ptr<Image>, 8> glow_;
        float glowOffset_ = kGlowOffset;
        bool immediateHover_ = true;
        ItemIcon* pressedIcon_ = nullptr;
        FloatPoint pressPoint_;
        bool dragPickedUp_ = false;
        std::deque<Pending> pending_;
        std::unordered_map<std::uint32_t, ItemIcon*> iconsByKey_;
        std::unordered_map<const Items::Item*, std::uint32_t> keysByItem_;
        Element* linked_;
        // Held: the image library does not keep what it hands out.
        std::array<std::shared_ptr<Image>, 4> borders_;
        bool drawsHighlights_ = true;
        UIRoot* keyRoot_ = nullptr;
    };

    // Every icon of every grid compares with worn items (or stops); a hovered icon whose flag
    // changed rebuilds its comparisons at once.
    void SetIconCompareMode(bool compare);
    // Rebuilds the tooltips of grids made with the tooltip variant (a class 4 or 31 item came or went).
    void RefreshAllGridTooltips();
    // Every grid shows or hides its sockets anew (the cursor item or a display setting changed).
    void RefreshAllSocketDisplays();
    // Whether the item's base type is of item class 4 or 31.
    bool IsItemOfClass4Or31(const Items::Item& item);
}
