#pragma once
// STAND-IN for the ground item popup of the item panels (the item's name in its rarity colour,
// its socket diagram and a reservation bar), which is not built yet; the item-panel work replaces
// this file. It shows the item's base name in a dark box, lightens while highlighted and keeps
// the reservation it is told of.

#include <cstdint>
#include <string>

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/ui_geometry.h"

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
    class GroundItemPopup : public Standard::Frame
    {
    public:
        static constexpr std::uint32_t kBackground = 0xF0000000u;
        static constexpr std::uint32_t kHighlightedBackground = 0xF02B2B2Bu;

        GroundItemPopup(Sessions::InstanceSession* session, const Items::Item* item);

        void SetHighlighted(bool on);
        bool IsHighlighted() const { return highlighted_; }
        // owner: the reserving player's name; allocation: the world item whose reservation runs.
        void SetAllocation(const std::wstring& owner, const void* allocation, bool mine);
        const std::wstring& GetOwnerText() const { return owner_; }
        const void* GetAllocation() const { return allocation_; }
        bool IsMine() const { return mine_; }
        // The centre of the name, in this control's units.
        FloatPoint GetNameCentre() const;
        const Items::Item* GetItem() const { return item_; }

    private:
        const Items::Item* item_;
        Standard::AdvancedLabel* name_ = nullptr;
        std::wstring owner_;
        const void* allocation_ = nullptr;
        bool mine_ = false;
        bool highlighted_ = false;
    };
}
