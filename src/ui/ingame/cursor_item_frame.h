#pragma once
// The cursor item frame: the item held on the pointer, shown centred on it. The server's cursor
// inventory puts its item there (with the pickup sound); item panels put items there locally, and
// a locally held item goes when it leaves its source inventory.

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
            kServerCursor = 1,
            kLocalHalfSize = 2,
            kLocalWithValue = 3,
        };
        static constexpr const wchar_t* kPickupSound = L"Audio/Sound Effects/WeaponSwinging/Unarmed/unarmed_06.ogg";

        CursorItemFrame();
        ~CursorItemFrame() override;

        void SetSession(Sessions::InstanceSession* session);
        // Nothing happens when all but the value equal what is held; kind 0 empties the pointer.
        void SetItem(std::uint32_t inventoryId, std::int32_t kind, bool ownInventories, std::uint32_t itemId, std::int32_t value);
        Items::Item* GetItem() const;
        void DropUnlessFromCursorInventory();
        // The held item's size in cells; 0 x 0 when nothing is held.
        std::pair<std::int32_t, std::int32_t> GetItemSize() const;
        void ClearIcon();
        void Update(float totalTime, float elapsed) override;

        std::int32_t GetKind() const { return kind_; }
        std::uint32_t GetItemId() const { return itemId_; }
        std::uint32_t GetInventoryId() const { return inventoryId_; }

        Utility::Event<> changed;

    private:
        void OnItemAdded(Items::Inventory& inventory, Items::Item* item, const Items::ItemRectangle& rectangle) override;
        void OnItemRemoved(Items::Inventory& inventory, Items::Item* item) override;
        std::shared_ptr<Items::Inventory> CursorInventory() const;
        void Watch(bool watch);

        Sessions::InstanceSession* session_ = nullptr;
        std::int32_t kind_ = kNothing;
        bool ownInventories_ = true;
        std::uint32_t inventoryId_ = 0;
        std::shared_ptr<Items::Inventory> inventory_;
        std::uint32_t itemId_ = 0;
        ItemControls::ItemIcon* icon_ = nullptr;
        std::int32_t value_ = -1;
        std::vector<std::shared_ptr<Items::Inventory>> watched_;
    };
}
