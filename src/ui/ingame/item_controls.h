#pragma once
// STAND-IN for the item controls of the item panels (the item icon, the inventory grid of the
// flask bar) and for the item's "RenderItem" presentation (its icon image and use sound), which
// are not built yet; the item icon and the item grids replace this file when they are. The
// icon is a picture of the item's icon image, and the grid draws nothing of its own: it is as
// wide as its inventory's cells at its square size.

#include <functional>
#include <memory>
#include <string>

#include "items/inventory.h"
#include "items/item.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/picture.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Items
{
    // What an item looks and sounds like: its icon image name and the sound its use plays.
    struct RenderItemLook
    {
        std::wstring icon;
        std::wstring useSound;
    };
    // The look of an item, from the source installed (tests, content); empty without one.
    RenderItemLook GetRenderItemLook(const Item& item);
    std::function<RenderItemLook(const Item&)> SetRenderItemLookSource(std::function<RenderItemLook(const Item&)> source);
}

namespace UI::Controls::ItemControls
{
    class ItemIcon : public Standard::Picture
    {
    public:
        explicit ItemIcon(const Items::Item* item);
        const Items::Item* GetItem() const { return item_; }

    private:
        const Items::Item* item_;
    };

    class InventoryGrid : public Standard::Frame
    {
    public:
        // The inventory is looked up in the session's own set, or in its second set (the one the
        // server fills with what others offer) when playerSet is false.
        InventoryGrid(std::uint32_t inventoryId, Sessions::InstanceSession& session, bool playerSet = true);
        void SetSquareSize(float size);
        float GetSquareSize() const { return squareSize_; }
        std::uint32_t GetInventoryId() const { return inventoryId_; }
        bool IsPlayerSet() const { return playerSet_; }

        // The four border pieces "Art/2DArt/UIImages/Borders/" + prefix + "_InventoryBorder" + side.
        void SetBorderImages(const std::wstring& prefix);
        using Standard::Frame::SetBorderImages;
        struct BorderImages
        {
            std::shared_ptr<Image> left, right, top, bottom;
        };
        const BorderImages& GetInventoryBorders() const { return borders_; }

    private:
        void Resize();
        std::uint32_t inventoryId_;
        Sessions::InstanceSession* session_;
        bool playerSet_;
        float squareSize_ = 0.0f;
        BorderImages borders_;
    };
}
