/*
 * Builds a small box around an item's name: the constructor creates and measures the label and
 * sizes the box from it, and the setters afterwards only change the background or store the
 * reservation.
 */
#include "ui/ingame/ground_item_popup.h"

#include <memory>

#include "items/base.h"
#include "items/item.h"
#include "ui/ingame/hud_support.h"

namespace UI::Controls::ItemControls
{
    GroundItemPopup::GroundItemPopup(Sessions::InstanceSession*, const Items::Item* item) : item_(item)
    {
        SetFont(InGame::StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal"));
        SetBackgroundColour(kBackground);
        auto label = std::make_unique<Standard::AdvancedLabel>();
        label->SetAutoSize(true, true);
        label->SetFont(GetFont());
        // A null item, or one without a Base component, gets an empty name.
        const auto* base = item != nullptr ? item->GetComponent<Items::Base>() : nullptr;
        label->SetText(base != nullptr ? base->GetName() : std::wstring());
        // Measured now, because the box size below is taken from the label.
        label->ApplyAutoSize(true, true);
        name_ = label.get();
        // The child list takes the label over; name_ stays as a plain pointer to it.
        children.Append(label.release());
        name_->SetForegroundColour(0xFFC8C8C8u);
        name_->SetPosition(4.0f, 4.0f);
        // Leaves four units on each side: a name of 100 by 20 gives a box of 108 by 28, with the
        // name's centre at 54, 14.
        SetSizeXY(name_->GetWidth() + 8.0f, name_->GetHeight() + 8.0f);
    }

    void GroundItemPopup::SetHighlighted(bool on)
    {
        highlighted_ = on;
        SetBackgroundColour(on ? kHighlightedBackground : kBackground);
    }

    void GroundItemPopup::SetAllocation(const std::wstring& owner, const void* allocation, bool mine)
    {
        owner_ = owner;
        allocation_ = allocation;
        mine_ = mine;
    }

    FloatPoint GroundItemPopup::GetNameCentre() const
    {
        const FloatPoint at = name_->GetPosition();
        return {at.x + name_->GetWidth() / 2.0f, at.y + name_->GetHeight() / 2.0f};
    }
}
