#pragma once
// STAND-IN for the item preview of the item panels (an item's full description beside its
// picture), which is not built yet; the item-panel work replaces this file. It is a box with the
// item's base name and keeps what it was made with.

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Items
{
    class Item;
}

namespace UI::Controls::ItemControls
{
    class ItemPreview : public Standard::Frame
    {
    public:
        ItemPreview(Sessions::InstanceSession* session, const Items::Item* item, bool first, bool second);
        const Items::Item* GetItem() const { return item_; }

    private:
        const Items::Item* item_;
    };
}
