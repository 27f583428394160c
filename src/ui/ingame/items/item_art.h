#pragma once
// An item's picture: the UI image of the texture its image-details file names. Items find it
// through their "RenderItem" component (which follows the item's visual identity); a bare item
// type (a vendor's cost) through its base type's visual identity row.

#include <memory>

#include "ui/image_library.h"

namespace Items
{
    class Item;
    class ItemType;
}

namespace UI::Controls::ItemControls
{
    // Empty when the item has no "RenderItem" component or its identity names no loaded art.
    std::shared_ptr<Image> FindItemArt(const Items::Item& item);
    // Empty when the type has no base row, the row no identity, or the image-details file is
    // missing (reported through `missing`, so the caller can say so once).
    std::shared_ptr<Image> FindItemTypeArt(const Items::ItemType& type, bool* missing = nullptr);
}
