/*
 * Shows one inventory of the session as item icons placed on square cells. Inventory events only
 * mark the icons stale, and the next Update rebuilds them all, so several changes between two
 * updates cost one rebuild. An inventory that is missing at construction is looked for on each
 * Update; once found it is kept and not looked up again.
 */
#include "ui/ingame/item_controls.h"

#include "items/inventory_set.h"
#include "session/instance_session.h"
#include "ui/image_library.h"
#include "ui/ingame/item_icon.h"

namespace UI::Controls::ItemControls
{
    InventoryGrid::InventoryGrid(std::uint32_t inventoryId, Sessions::InstanceSession& session, bool playerSet)
        : inventoryId_(inventoryId), session_(&session), playerSet_(playerSet)
    {
        // Bind comes first because Resize reads the inventory's width and height.
        Bind();
        Resize();
    }

    InventoryGrid::~InventoryGrid()
    {
        // The inventory is shared and can outlive the grid, so the grid must leave its listener
        // list here.
        if (inventory_)
            inventory_->RemoveListener(this);
    }

    void InventoryGrid::Bind()
    {
        if (inventory_)
            return;
        inventory_ = (playerSet_ ? session_->GetOwnInventories() : session_->GetOtherInventories()).GetInventory(inventoryId_);
        if (inventory_)
        {
            inventory_->AddListener(this);
            iconsStale_ = true;
        }
    }

    void InventoryGrid::SetBorderImages(const std::wstring& prefix)
    {
        const std::wstring stem = L"Art/2DArt/UIImages/Borders/" + prefix + L"_InventoryBorder";
        ImageLibrary& images = ImageLibrary::Get();
        borders_ = {images.Find(stem + L"Left"), images.Find(stem + L"Right"), images.Find(stem + L"Top"), images.Find(stem + L"Bottom")};
    }

    void InventoryGrid::SetSquareSize(float size)
    {
        squareSize_ = size;
        Resize();
        RebuildIcons();
    }

    void InventoryGrid::Resize()
    {
        // Until the inventory is found the grid takes the size of 5 x 1 cells; a square size of 78
        // then gives 390 x 78.
        const float columns = inventory_ ? static_cast<float>(inventory_->GetWidth()) : 5.0f;
        const float rows = inventory_ ? static_cast<float>(inventory_->GetHeight()) : 1.0f;
        SetSizeXY(columns * squareSize_, rows * squareSize_);
    }

    ItemIcon* InventoryGrid::FindIcon(std::uint32_t itemId) const
    {
        for (Element* child : children.Items())
            if (auto* icon = dynamic_cast<ItemIcon*>(child); icon != nullptr && icon->GetItemId() == itemId)
                return icon;
        return nullptr;
    }

    void InventoryGrid::RebuildIcons()
    {
        iconsStale_ = false;
        children.Clear();
        // The negated test also turns away NaN. Clearing the stale flag beforehand loses nothing,
        // since SetSquareSize rebuilds by itself and Bind sets the flag again.
        if (!inventory_ || !(squareSize_ > 0.0f))
            return;
        for (const auto& [id, placed] : inventory_->GetItems())
        {
            if (!placed || !placed->item)
                continue;
            ItemIcon* icon = CreateItemIcon(session_, id, true, false, true, true, *inventory_);
            if (icon == nullptr)
                continue;
            children.Append(icon);
            icon->SetCellSize(squareSize_);
            icon->SetPosition(static_cast<float>(placed->rectangle.left) * squareSize_, static_cast<float>(placed->rectangle.top) * squareSize_);
        }
    }

    void InventoryGrid::OnItemAdded(Items::Inventory&, Items::Item*, const Items::ItemRectangle&) { iconsStale_ = true; }

    void InventoryGrid::OnItemRemoved(Items::Inventory&, Items::Item* item)
    {
        // The icon goes now: the item it shows is about to.
        for (Element* child : children.Items())
            if (auto* icon = dynamic_cast<ItemIcon*>(child); icon != nullptr && icon->GetItem() == item)
            {
                // The loop must end here, because the removal changes the list it is walking.
                children.Remove(icon);
                break;
            }
        iconsStale_ = true;
    }

    void InventoryGrid::Update(float totalTime, float elapsed)
    {
        if (!inventory_)
        {
            Bind();
            if (inventory_)
                Resize();
        }
        if (iconsStale_)
            RebuildIcons();
        Frame::Update(totalTime, elapsed);
    }
}
