#pragma once
// The cursor item frame: the item held on the pointer, shown centred on it, and how it is held.
// The server's cursor inventory puts its item there (with the pickup sound); item panels put items
// there locally, and a locally held item goes when it leaves its source inventory. The icon on the
// pointer lets clicks through to the controls under it.

#include <cstdint>
#include <memory>

#include "items/inventory.h"
#include "ui/controls/standard/frame.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::ItemControls
{
    class ItemIcon;
}

namespace UI::Controls::InGame
{
    class CursorItemFrame : public Standard::Frame, private Items::InventoryListener
    {
    public:
        // How the item is held.
        enum Kind : std::int32_t
        {
            kNothing = 0,
            // The item the server holds in the cursor inventory.
            kServerCursor = 1,
            // Chosen to be applied to another item: shown at half size without its count.
            kApply = 2,
            // Selected locally, from the player's inventory during a trade or from an offer.
            kLocalSelection = 3,
            // The next click on an item reclaims its cosmetic effect: nothing is shown.
            kReclaim = 4,
        };
        static constexpr float kCellSize = 78.0f;
        static constexpr float kApplyCellSize = 39.0f;
        static constexpr const wchar_t* kPickupSound = L"Audio/Sound Effects/WeaponSwinging/Unarmed/unarmed_06.ogg";

        CursorItemFrame();
        ~CursorItemFrame() override;

        void SetSession(Sessions::InstanceSession* session);
        // Nothing happens when all but the offer index equal what is held; kind 0 empties the
        // pointer. The offer index is kept for kind 3 only (-1: not from an offer).
        void SetItem(std::uint32_t inventoryId, std::int32_t kind, bool ownInventories, std::uint32_t itemId, std::int32_t offerIndex);
        Items::Item* GetItem() const;
        void DropUnlessFromCursorInventory();
        // The held item's size in cells; 0 x 0 when nothing is held.
        std::pair<std::int32_t, std::int32_t> GetItemSize() const;
        void ClearIcon();
        void Update(float totalTime, float elapsed) override;

        std::int32_t GetKind() const { return kind_; }
        std::uint32_t GetItemId() const { return itemId_; }
        std::uint32_t GetInventoryId() const { return inventoryId_; }
        std::int32_t GetOfferIndex() const { return offerIndex_; }
        bool HoldsOfferItem() const { return kind_ == kLocalSelection && offerIndex_ != -1; }
        ItemControls::ItemIcon* GetIcon() const { return icon_; }
        // The frame of the in-game UI bound to a session (the last one bound); null when none.
        static CursorItemFrame* GetActive();

        // Raised with the new kind after every change.
        Utility::Event<std::int32_t> changed;

    private:
        void OnItemAdded(Items::Inventory& inventory, Items::Item* item, const Items::ItemRectangle& rectangle) override;
        void OnItemRemoved(Items::Inventory& inventory, Items::Item* item) override;
        std::shared_ptr<Items::Inventory> CursorInventory() const;
        void Watch(bool watch);
        // The item the server keeps in the cursor inventory, when there is one, without the sound.
        void ShowServerCursorItem();
        void OnInventoryAdded(std::uint32_t id);
        void OnInventoryRemoved(std::uint32_t id);

        Sessions::InstanceSession* session_ = nullptr;
        std::int32_t kind_ = kNothing;
        bool ownInventories_ = true;
        std::uint32_t inventoryId_ = 0;
        std::shared_ptr<Items::Inventory> inventory_;
        std::uint32_t itemId_ = 0;
        // The item held when it was set: a removal names it after it has left the key map.
        const Items::Item* held_ = nullptr;
        ItemControls::ItemIcon* icon_ = nullptr;
        std::int32_t offerIndex_ = -1;
        bool warned_ = false;
        std::vector<std::shared_ptr<Items::Inventory>> watched_;
    };
}
