/*
 * Fits a dark box around one text label: the box takes its size from the label when it is made and
 * again whenever the label's size changes, while highlighting only swaps the background colour.
 */
#include "ui/ingame/hud/world_object_popup.h"

#include <memory>

#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::InGame
{
    WorldObjectPopup::WorldObjectPopup(const std::wstring& name)
    {
        tag = kWorldObjectPopupTag;
        SetFont(StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal"));
        SetBackgroundColour(kBackground);
        SetBorderPosition(1);

        auto label = std::make_unique<Standard::AdvancedLabel>();
        label->SetAutoSize(true, true);
        label->SetFont(GetFont());
        label->SetText(name);
        label->ApplyAutoSize(true, true);
        label_ = label.get();
        children.Append(label.release());
        // After the append, which hands the frame's own foreground colour down.
        label_->SetForegroundColour(kTextColour);
        label_->SetPosition(kSideRoom, 0.0f);
        Fit();
        // Subscribed after the first Fit, so the size changes of setting the label up do not call
        // back.
        label_->SizeChanged.Subscribe(this, &WorldObjectPopup::OnLabelSizeChanged);
    }

    WorldObjectPopup::~WorldObjectPopup()
    {
        label_->SizeChanged.Unsubscribe(this, &WorldObjectPopup::OnLabelSizeChanged);
    }

    void WorldObjectPopup::SetHighlight(bool on)
    {
        SetBackgroundColour(on ? kHoveredBackground : kBackground);
    }

    void WorldObjectPopup::OnLabelSizeChanged(Element*)
    {
        Fit();
    }

    void WorldObjectPopup::Fit()
    {
        // A label 100 units wide gives a box of 130, with no extra height.
        SetSizeXY(label_->GetWidth() + 2.0f * kSideRoom, label_->GetHeight());
        label_->SetPosition(kSideRoom, 0.0f);
    }
}
