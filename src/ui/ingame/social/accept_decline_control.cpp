/*
 * Draws two buttons on a background image and turns their clicks into the Accepted or Declined
 * event. Both buttons share one handler, which tells them apart by the sender.
 */
#include "ui/ingame/social/accept_decline_control.h"

#include "ui/drawing.h"
#include "ui/image_library.h"

namespace UI::Controls::InGame
{
    AcceptDeclineControl::AcceptDeclineControl(const std::wstring& acceptCaption, const std::wstring& declineCaption)
    {
        background_ = ImageLibrary::Get().Find(kBackgroundImage);
        accept_ = new Standard::Button(true);
        decline_ = new Standard::Button(true);
        // Captions are passed as pointers, so the tuples copy no strings; an empty one is replaced
        // by the fallback beside it.
        for (auto [button, caption, fallback, x] : {std::tuple{accept_, &acceptCaption, L"Accept", kAcceptX},
                                                    std::tuple{decline_, &declineCaption, L"Decline", kDeclineX}})
        {
            children.Append(button);
            button->Click.Subscribe(this, &AcceptDeclineControl::OnClicked);
            // An anchored button keeps the place its anchor gives it.
            if (button->anchorMode == kAnchorNone)
                button->SetPosition(x, kButtonY);
            button->SetWidth(kButtonWidth);
            button->SetText(caption->empty() ? std::wstring(fallback) : *caption);
        }
        // The background sets the control's size, while the buttons have fixed places on it:
        // Accept spans 10 to 271 and Decline 313 to 574.
        const FloatSize size = GetTextureSize(background_);
        SetSizeXY(size.width, size.height);
    }

    AcceptDeclineControl::~AcceptDeclineControl()
    {
        accept_->Click.Unsubscribe(this, &AcceptDeclineControl::OnClicked);
        decline_->Click.Unsubscribe(this, &AcceptDeclineControl::OnClicked);
    }

    void AcceptDeclineControl::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        DrawImageAt(background_, context, {0.0f, 0.0f});
    }

    void AcceptDeclineControl::OnEnabledChanged()
    {
        Frame::OnEnabledChanged();
        // Passes the control's state on, so neither button can differ from it after a change.
        accept_->SetEnabled(IsEnabled());
        decline_->SetEnabled(IsEnabled());
    }

    void AcceptDeclineControl::OnClicked(Element* sender)
    {
        if (sender == accept_)
            Accepted.Raise();
        else if (sender == decline_)
            Declined.Raise();
    }
}
