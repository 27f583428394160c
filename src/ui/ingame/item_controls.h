#pragma once
// STAND-IN for the inventory grid of the item panels (used by the flask bar), which is not built
// yet; the inventory grid replaces this file when it is. It places an item icon per item of its
// inventory at the item's cell, rebuilt whenever an item comes or goes, and is as wide as its
// inventory's cells at its square size. It sends nothing and draws nothing of its own.

#include <cstdint>
#include <memory>
#include <string>

#include "items/inventory.h"
#include "ui/controls/standard/frame.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::ItemControls
{
    class ItemIcon;

    class InventoryGrid : public Standard::Frame, private Items::InventoryListener
    {
    public:
        // The inventory is looked up in the session's own set, or in its second set (the one the
        // server fills with what others offer) when playerSet is false.
        InventoryGrid(std::uint32_t inventoryId, Sessions::InstanceSession& session, bool playerSet = true);
        ~InventoryGrid() override;
        InventoryGrid(const InventoryGrid&) = delete;
        InventoryGrid& operator=(const InventoryGrid&) = delete;
        Element* Clone() const override { return nullptr; }

        void SetSquareSize(float size);
        float GetSquareSize() const { return squareSize_; }
        std::uint32_t GetInventoryId() const { return inventoryId_; }
        bool IsPlayerSet() const { return playerSet_; }
        // The icon of the item with that key; null when none.
        ItemIcon* FindIcon(std::uint32_t itemId) const;
        void Update(float totalTime, float elapsed) override;

        // The four border pieces "Art/2DArt/UIImages/Borders/" + prefix + "_InventoryBorder" + side.
        void SetBorderImages(const std::wstring& prefix);
        using Standard::Frame::SetBorderImages;
        struct BorderImages
        {
            std::shared_ptr<Image> left, right, top, bottom;
        };
        const BorderImages& GetInventoryBorders() const { return borders_; }

    private:
        void OnItemAdded(Items::Inventory& inventory, Items::Item* item, const Items::ItemRectangle& rectangle) override;
        void OnItemRemoved(Items::Inventory& inventory, Items::Item* item) override;
        // Finds the inventory when it has arrived since and listens to it.
        void Bind();
        void Resize();
        void RebuildIcons();

        std::uint32_t inventoryId_;
        Sessions::InstanceSession* session_;
        bool playerSet_;
        float squareSize_ = 0.0f;
        std::shared_ptr<Items::Inventory> inventory_;
        bool iconsStale_ = true;
        BorderImages borders_;
    };
}
