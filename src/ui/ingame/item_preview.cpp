/*
 * Builds a box around a single label with the item's base name, all in the constructor, so a later
 * change to the item does not show.
 */
#include "ui/ingame/item_preview.h"

#include <memory>

#include "items/base.h"
#include "items/item.h"
#include "ui/ingame/hud_support.h"

namespace UI::Controls::ItemControls
{
    ItemPreview::ItemPreview(Sessions::InstanceSession*, const Items::Item* item, bool, bool) : item_(item)
    {
        SetFont(InGame::StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        SetBackgroundColour(0xF0000000u);
        auto label = std::make_unique<Standard::AdvancedLabel>();
        label->SetAutoSize(true, true);
        label->SetFont(GetFont());
        const auto* base = item != nullptr ? item->GetComponent<Items::Base>() : nullptr;
        label->SetText(base != nullptr ? base->GetName() : std::wstring());
        label->ApplyAutoSize(true, true);
        // Taken before release() empties the smart pointer, as the label's size is still needed
        // below.
        Standard::AdvancedLabel* name = label.get();
        children.Append(label.release());
        name->SetPosition(8.0f, 8.0f);
        // Leaves 8 units on each side: a 100 x 20 label gives a 116 x 36 box.
        SetSizeXY(name->GetWidth() + 16.0f, name->GetHeight() + 16.0f);
    }
}
