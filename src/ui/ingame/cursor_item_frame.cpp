/*
 * Draws the held item's icon centred on the mouse pointer. The item comes either from the
 * session's cursor inventory (kServerCursor) or from a local pick passed to SetItem under another
 * kind. The frame listens to the player's own non-equipment inventories, and additions and
 * removals there lead to SetItem, which rebuilds the icon and raises the changed event. SetSession
 * has to drop the old listeners before it switches sessions.
 */
#include "ui/ingame/cursor_item_frame.h"

#include <cmath>

#include "items/base.h"
#include "items/inventory_set.h"
#include "session/instance_session.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/hud_services.h"
#include "ui/ingame/item_controls.h"

namespace UI::Controls::InGame
{
    CursorItemFrame::CursorItemFrame()
    {
        // The frame lies right under the pointer, so it must not take mouse input meant for the
        // controls beneath.
        mouseEnabled = false;
        SetAutoSize(true, true);
    }

    // Leaves the watched inventories, which would otherwise go on holding a listener pointer to a
    // destroyed frame.
    CursorItemFrame::~CursorItemFrame() { SetSession(nullptr); }

    std::shared_ptr<Items::Inventory> CursorItemFrame::CursorInventory() const
    {
        return session_ != nullptr ? session_->GetOwnInventories().GetInventoryInSlot(Items::InventorySet::CursorSlot) : nullptr;
    }

    void CursorItemFrame::Watch(bool watch)
    {
        // Old registrations go first in both modes, so watching twice does not register the frame
        // twice.
        for (const auto& inventory : watched_)
            inventory->RemoveListener(this);
        watched_.clear();
        if (!watch || session_ == nullptr)
            return;
        // The frame holds the inventories it listens to, so that it can always leave them.
        for (const auto& entry : session_->GetOwnInventories().GetEntries())
            if (entry.inventory && !entry.inventory->IsEquipment())
            {
                entry.inventory->AddListener(this);
                watched_.push_back(entry.inventory);
            }
    }

    void CursorItemFrame::SetSession(Sessions::InstanceSession* session)
    {
        Watch(false);
        ClearIcon();
        kind_ = kNothing;
        session_ = session;
        if (session == nullptr)
            return;
        Watch(true);
        // An item may already be on the cursor when the session is set, and no added event will
        // come for it. The size is checked before cell (0, 0) is read, and id 0 there means an
        // empty cell.
        const auto cursor = CursorInventory();
        if (cursor && cursor->GetWidth() > 0 && cursor->GetHeight() > 0)
            if (const std::uint32_t id = cursor->GetItemIdAt(0, 0); id != 0)
                SetItem(session->GetOwnInventories().GetSlotId(Items::InventorySet::CursorSlot), kServerCursor, true, id, -1);
    }

    void CursorItemFrame::SetItem(std::uint32_t inventoryId, std::int32_t kind, bool ownInventories, std::uint32_t itemId, std::int32_t value)
    {
        // Setting the same item again keeps the present icon and raises no event.
        if (kind == kind_ && inventoryId == inventoryId_ && ownInventories == ownInventories_ && itemId == itemId_)
            return;
        // Has to run before the fields are filled in, because it resets the inventory, item id and
        // value.
        ClearIcon();
        kind_ = kind;
        if (kind != kNothing && session_ != nullptr)
        {
            inventoryId_ = inventoryId;
            ownInventories_ = ownInventories;
            itemId_ = itemId;
            value_ = kind == kLocalWithValue ? value : -1;
            // The inventory must be in place before the icon is made, since GetItem looks the item
            // up through inventory_ and itemId_.
            inventory_ = (ownInventories ? session_->GetOwnInventories() : session_->GetOtherInventories()).GetInventory(inventoryId);
            icon_ = new ItemControls::ItemIcon(GetItem());
            children.Append(icon_);
        }
        else
            kind_ = kNothing;
        changed.Raise();
    }

    Items::Item* CursorItemFrame::GetItem() const { return inventory_ && itemId_ != 0 ? inventory_->GetItem(itemId_) : nullptr; }

    void CursorItemFrame::DropUnlessFromCursorInventory()
    {
        // A server cursor item really lies in the cursor inventory, so it stays until that
        // inventory reports its removal; only a local pick is dropped here.
        if (kind_ != kServerCursor)
            SetItem(0, kNothing, true, 0, -1);
    }

    std::pair<std::int32_t, std::int32_t> CursorItemFrame::GetItemSize() const
    {
        const Items::Item* item = GetItem();
        const auto* base = item != nullptr ? item->GetComponent<Items::Base>() : nullptr;
        // With no item, or one without a Base component, the size is 0 by 0.
        if (base == nullptr)
            return {0, 0};
        return {base->GetType().width, base->GetType().height};
    }

    // Leaves kind_ alone; the callers set it themselves straight afterwards.
    void CursorItemFrame::ClearIcon()
    {
        inventoryId_ = 0;
        inventory_.reset();
        itemId_ = 0;
        value_ = -1;
        if (icon_ != nullptr)
        {
            children.Remove(icon_);
            icon_ = nullptr;
        }
    }

    void CursorItemFrame::OnItemAdded(Items::Inventory& inventory, Items::Item*, const Items::ItemRectangle& rectangle)
    {
        // Also covers a missing session: CursorInventory is then null and cannot equal the address
        // of a real inventory, so session_ is valid below.
        if (&inventory != CursorInventory().get())
            return;
        const std::uint32_t id = inventory.GetItemIdAt(static_cast<std::uint32_t>(rectangle.left), static_cast<std::uint32_t>(rectangle.top));
        if (rectangle.left < 0 || rectangle.top < 0 || id == 0)
            return;
        SetItem(session_->GetOwnInventories().GetSlotId(Items::InventorySet::CursorSlot), kServerCursor, true, id, -1);
        PlayHudSound(kPickupSound);
    }

    // Removal from the cursor inventory ends only a server cursor item, so a local pick survives
    // it. Removal from another watched inventory ends a local pick when its icon shows that very
    // item.
    void CursorItemFrame::OnItemRemoved(Items::Inventory& inventory, Items::Item* item)
    {
        if (&inventory == CursorInventory().get())
        {
            if (kind_ == kServerCursor)
                SetItem(0, kNothing, true, 0, -1);
        }
        else if (kind_ != kServerCursor && item != nullptr && icon_ != nullptr && icon_->GetItem() == item)
            SetItem(0, kNothing, true, 0, -1);
    }

    void CursorItemFrame::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        UIRoot* root = GetUIRoot();
        if (root == nullptr)
            return;
        const CursorPoint cursor = root->GetCursorPosition();
        const FloatSize size = GetSize();
        const FloatPoint scale = GetScale();
        // Half the scaled size is taken off the pointer position and the fraction dropped to land
        // on whole pixels: pointer x 400, width 75 and scale 1 give 400 - 37.5 = 362.5, so 362.
        SetScreenPosition({std::trunc(static_cast<float>(cursor.x) - size.width * scale.x * 0.5f),
                           std::trunc(static_cast<float>(cursor.y) - size.height * scale.y * 0.5f)});
    }
}
