/*
 * Keeps the item on the pointer in step with the session's inventories and with what panels
 * select. SetSession subscribes to the player's inventory set and listens to its inventories other
 * than equipment. Server changes and local selections both go through SetItem, which drops the old
 * icon, records the new hold, makes an icon for the kinds that show one and raises the event.
 * Update then centres the frame on the pointer. A session must still be alive when the frame is
 * unbound from it, because unbinding calls into it.
 */
#include "ui/ingame/items/cursor_item_frame.h"

#include <algorithm>
#include <cmath>

#include "items/base.h"
#include "items/inventory_set.h"
#include "session/instance_session.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/items/item_icon.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Not owned. The last frame bound wins: with A bound and then B, unbinding A leaves B
        // active, while unbinding B leaves null even though A is still bound.
        CursorItemFrame* activeFrame = nullptr;
    }

    CursorItemFrame* CursorItemFrame::GetActive() { return activeFrame; }

    CursorItemFrame::CursorItemFrame()
    {
        mouseEnabled = false;
        // The frame takes its size from its icon, and Update needs that size for centring.
        SetAutoSize(true, true);
    }

    // Unbinding takes this frame out of the listener lists and events that would otherwise still
    // point to it.
    CursorItemFrame::~CursorItemFrame() { SetSession(nullptr); }

    std::shared_ptr<Items::Inventory> CursorItemFrame::CursorInventory() const
    {
        return session_ != nullptr ? session_->GetOwnInventories().GetInventoryInSlot(Items::InventorySet::CursorSlot) : nullptr;
    }

    void CursorItemFrame::Watch(bool watch)
    {
        for (const auto& inventory : watched_)
            inventory->RemoveListener(this);
        // Starting from an empty list lets Watch(true) run again without registering twice with an
        // inventory.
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
        // Everything up to the assignment of session_ works on the old session, so the new pointer
        // must not be stored earlier.
        Watch(false);
        if (session_ != nullptr)
        {
            session_->GetOwnInventories().InventoryAdded.Unsubscribe(this, &CursorItemFrame::OnInventoryAdded);
            session_->GetOwnInventories().InventoryRemoved.Unsubscribe(this, &CursorItemFrame::OnInventoryRemoved);
        }
        // The hold is reset directly and not through SetItem, so binding raises the event only if
        // the new session's cursor already holds an item.
        ClearIcon();
        kind_ = kNothing;
        session_ = session;
        if (session == nullptr)
        {
            if (activeFrame == this)
                activeFrame = nullptr;
            return;
        }
        activeFrame = this;
        Watch(true);
        // The server may send the player's inventories after the player, or send one again to
        // replace it: the frame listens to each as it comes.
        session->GetOwnInventories().InventoryAdded.Subscribe(this, &CursorItemFrame::OnInventoryAdded);
        session->GetOwnInventories().InventoryRemoved.Subscribe(this, &CursorItemFrame::OnInventoryRemoved);
        // An item that was on the server's cursor before the frame listened raises no add event,
        // so it is looked up once here.
        ShowServerCursorItem();
    }

    void CursorItemFrame::ShowServerCursorItem()
    {
        const auto cursor = CursorInventory();
        // The item is read from the top left cell; the size test keeps that read inside the
        // inventory, and id 0 means the cell is empty.
        if (cursor && cursor->GetWidth() > 0 && cursor->GetHeight() > 0)
            if (const std::uint32_t id = cursor->GetItemIdAt(0, 0); id != 0)
                SetItem(session_->GetOwnInventories().GetSlotId(Items::InventorySet::CursorSlot), kServerCursor, true, id, -1);
    }

    void CursorItemFrame::OnInventoryAdded(std::uint32_t id)
    {
        const auto& entries = session_->GetOwnInventories().GetEntries();
        // The entry just added is the last of its id.
        const auto added = std::find_if(entries.rbegin(), entries.rend(), [id](const Items::InventorySetEntry& entry) { return entry.id == id; });
        if (added == entries.rend() || !added->inventory || added->inventory->IsEquipment())
            return;
        // An inventory that is already watched must not get this listener a second time.
        if (std::find(watched_.begin(), watched_.end(), added->inventory) == watched_.end())
        {
            added->inventory->AddListener(this);
            watched_.push_back(added->inventory);
        }
        // A cursor inventory that arrives holding an item shows it, as binding does.
        if (added->inventory == CursorInventory())
            ShowServerCursorItem();
    }

    void CursorItemFrame::OnInventoryRemoved(std::uint32_t)
    {
        // The id is not used: a set can have several entries with one id, so only a search for the
        // inventory itself tells whether it has gone.
        const auto& entries = session_->GetOwnInventories().GetEntries();
        auto inSet = [&entries](const std::shared_ptr<Items::Inventory>& inventory) {
            return std::any_of(entries.begin(), entries.end(), [&](const Items::InventorySetEntry& entry) { return entry.inventory == inventory; });
        };
        // An item whose inventory has gone is no longer held.
        if (ownInventories_ && inventory_ && !inSet(inventory_))
            SetItem(0, kNothing, true, 0, -1);
        std::erase_if(watched_, [&](const std::shared_ptr<Items::Inventory>& inventory) {
            if (inSet(inventory))
                return false;
            // Must come before the entry is erased, since the frame's reference may be the last
            // one keeping the inventory alive.
            inventory->RemoveListener(this);
            return true;
        });
    }

    void CursorItemFrame::SetItem(std::uint32_t inventoryId, std::int32_t kind, bool ownInventories, std::uint32_t itemId, std::int32_t offerIndex)
    {
        if (kind == kind_ && inventoryId == inventoryId_ && ownInventories == ownInventories_ && itemId == itemId_)
            return;
        // Must run before the new values are stored, because it resets the inventory, the item id
        // and the offer index.
        ClearIcon();
        kind_ = kind;
        ownInventories_ = ownInventories;
        inventoryId_ = inventoryId;
        if (session_ != nullptr)
            inventory_ = (ownInventories ? session_->GetOwnInventories() : session_->GetOtherInventories()).GetInventory(inventoryId);
        itemId_ = itemId;
        // GetItem reads the kind, the inventory and the item id, so all three must be set by now.
        held_ = GetItem();
        if ((kind == kServerCursor || kind == kApply || kind == kLocalSelection) && inventory_)
        {
            icon_ = ItemControls::CreateItemIcon(session_, itemId, false, false, false, true, *inventory_);
            if (icon_ != nullptr)
            {
                icon_->mouseEnabled = false;
                children.Append(icon_);
                icon_->ShowSockets(true, 5);  // unfiltered
                if (kind == kApply)
                    icon_->GetStackLabel().SetVisible(false);
                icon_->SetCellSize(kind == kApply ? kApplyCellSize : kCellSize);
            }
        }
        // Logged once in the frame's lifetime. A missing session or inventory also ends here, as
        // no icon is made then.
        if ((kind == kServerCursor || kind == kApply || kind == kLocalSelection) && icon_ == nullptr && !warned_)
        {
            LOG_WARN(L"The cursor holds item " << itemId << L" of inventory " << inventoryId << L", which that inventory lacks; no icon is shown");
            warned_ = true;
        }
        // Repeated at each change, so siblings added or raised since do not cover the held item.
        if (Element* parent = GetParent())
            parent->children.BringToFront(this);
        // For the other kinds the index stays at the -1 that ClearIcon left.
        if (kind == kLocalSelection)
            offerIndex_ = offerIndex;
        // Raised last, so that handlers reading the frame see the new item, icon and offer index.
        changed.Raise(kind);
    }

    Items::Item* CursorItemFrame::GetItem() const
    {
        return kind_ != kNothing && inventory_ && itemId_ != 0 ? inventory_->GetItem(itemId_) : nullptr;
    }

    void CursorItemFrame::DropUnlessFromCursorInventory()
    {
        // A server-held item stays, as the server still has it in the cursor inventory; the other
        // kinds exist only in this frame and can simply be dropped.
        if (kind_ != kServerCursor)
            SetItem(0, kNothing, true, 0, -1);
    }

    std::pair<std::int32_t, std::int32_t> CursorItemFrame::GetItemSize() const
    {
        const Items::Item* item = GetItem();
        const auto* base = item != nullptr ? item->GetComponent<Items::Base>() : nullptr;
        // An item without a Base component also counts as 0 x 0.
        if (base == nullptr)
            return {0, 0};
        return {base->GetType().width, base->GetType().height};
    }

    void CursorItemFrame::ClearIcon()
    {
        // The kind is left alone, so the callers in this class set it themselves. GetItem returns
        // null in the meantime because the inventory is gone.
        inventoryId_ = 0;
        inventory_.reset();
        itemId_ = 0;
        held_ = nullptr;
        offerIndex_ = -1;
        if (icon_ != nullptr)
        {
            children.Remove(icon_);
            icon_ = nullptr;
        }
    }

    void CursorItemFrame::OnItemAdded(Items::Inventory& inventory, Items::Item*, const Items::ItemRectangle& rectangle)
    {
        // The other inventories are watched for removals only; an item added to them does not
        // change the pointer.
        if (&inventory != CursorInventory().get())
            return;
        const std::uint32_t id = inventory.GetItemIdAt(static_cast<std::uint32_t>(rectangle.left), static_cast<std::uint32_t>(rectangle.top));
        if (rectangle.left < 0 || rectangle.top < 0 || id == 0)
            return;
        SetItem(session_->GetOwnInventories().GetSlotId(Items::InventorySet::CursorSlot), kServerCursor, true, id, -1);
        PlayHudSound(kPickupSound);
    }

    void CursorItemFrame::OnItemRemoved(Items::Inventory& inventory, Items::Item* item)
    {
        if (&inventory == CursorInventory().get())
        {
            // A local selection survives the emptying of the cursor inventory; only a server-held
            // item goes with it.
            if (kind_ == kServerCursor)
                SetItem(0, kNothing, true, 0, -1);
        }
        else if (kind_ != kServerCursor && item != nullptr && &inventory == inventory_.get() && held_ == item)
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
        // Half of the scaled size is taken off and the result cut to whole pixels: cursor x 500,
        // width 78 and scale 1.5 give 500 - 58.5 = 441.5, so 441.
        SetScreenPosition({std::trunc(static_cast<float>(cursor.x) - size.width * scale.x * 0.5f),
                           std::trunc(static_cast<float>(cursor.y) - size.height * scale.y * 0.5f)});
    }
}
