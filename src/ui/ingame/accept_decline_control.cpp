/*
 * Places two equal buttons in a row and turns their clicks into two separate events; both report
 * to one handler, which tells them apart by the sender pointer.
 */
#include "ui/ingame/accept_decline_control.h"

#include "ui/ingame/hud_support.h"

namespace UI::Controls::InGame
{
    AcceptDeclineControl::AcceptDeclineControl(const std::wstring& acceptCaption, const std::wstring& declineCaption)
    {
        const FontDescriptor font = StyleFont(L"$fontName", L"$globalFontSizeNormal");
        accept_ = new Standard::Button(true);
        decline_ = new Standard::Button(true);
        float x = 0.0f;
        for (auto [button, caption] : {std::pair{accept_, acceptCaption}, std::pair{decline_, declineCaption}})
        {
            children.Append(button);
            button->SetFont(font);
            button->SetSizeXY(kButtonWidth, kButtonHeight);
            button->SetPosition(x, 0.0f);
            button->SetText(caption);
            button->Click.Subscribe(this, &AcceptDeclineControl::OnClicked);
            x += kButtonWidth + kGap;
        }
        // Two widths of 300 and one gap of 40 make 640. The loop's x ends at 680, because it adds
        // a gap after the second button too, so it cannot serve as the width.
        SetSizeXY(2.0f * kButtonWidth + kGap, kButtonHeight);
    }

    AcceptDeclineControl::~AcceptDeclineControl() = default;

    void AcceptDeclineControl::OnClicked(Element* sender)
    {
        if (sender == accept_)
            AcceptEvent.Raise();
        else if (sender == decline_)
            DeclineEvent.Raise();
    }
}
