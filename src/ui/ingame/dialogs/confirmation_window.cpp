/*
 * Fills a box loaded from a layout file with a caller's texts and callback, and runs that callback
 * when the action button is clicked. Show applies the content at once or, while a callback is
 * running, stores it in pending_. OnActionClicked runs the callback, hides the box and then
 * applies what was stored. OnVisibilityChanged reads running_ before it destroys the callback.
 */
#include "ui/ingame/dialogs/confirmation_window.h"

#include <algorithm>
#include <utility>

#include "ui/controls/ui_root.h"

namespace UI::Controls::InGame
{
    ConfirmationWindow::ConfirmationWindow() : Window(std::wstring(), std::wstring(), false, false, true, true)
    {
        constexpr const wchar_t* kDialog = L"confirmation window";
        frame_ = LoadLayoutFrame(kLayoutPath, L"confirmation_window", kDialog);
        titleText_ = FindOrStandIn<Standard::AdvancedLabel>(*frame_, L"title_label", kDialog);
        messageLabel_ = FindOrStandIn<Standard::AdvancedLabel>(*frame_, L"message_label", kDialog);
        actionButton_ = FindOrStandIn<Standard::Button>(*frame_, L"action_button", kDialog);
        cancelButton_ = FindOrStandIn<Standard::Button>(*frame_, L"cancel_button", kDialog);
        actionButton_->Click.Subscribe(this, &ConfirmationWindow::OnActionClicked);
        cancelButton_->Click.Subscribe(this, &ConfirmationWindow::OnCancelClicked);
    }

    ConfirmationWindow::~ConfirmationWindow()
    {
        action_ = nullptr;
        actionButton_->Click.Unsubscribe(this, &ConfirmationWindow::OnActionClicked);
        cancelButton_->Click.Unsubscribe(this, &ConfirmationWindow::OnCancelClicked);
    }

    void ConfirmationWindow::Show(const std::wstring& title, const std::wstring& message, const std::wstring& actionCaption,
                                  const std::wstring& cancelCaption, bool swapButtons, std::function<void()> action)
    {
        // When one action calls this several times, the last content wins, since each call
        // overwrites pending_.
        Content content{title, message, actionCaption, cancelCaption, swapButtons, std::move(action)};
        // The running action must not be replaced under itself: its successor waits for it.
        if (running_)
            pending_ = std::move(content);
        else
            Apply(std::move(content));
    }

    void ConfirmationWindow::Apply(Content content)
    {
        action_ = std::move(content.action);
        // The texts go in first because everything below is placed from the measured labels: a
        // title 300 wide and a message 800 wide give a frame of max(384, 884, 700) = 884.
        titleText_->SetText(content.title);
        messageLabel_->SetText(content.message);
        messageLabel_->SetY(titleText_->GetPosition().y + titleText_->GetHeight() + 4.0f);
        frame_->SetWidth(std::max({titleText_->GetWidth() + 84.0f, messageLabel_->GetWidth() + 84.0f, kMinimumWidth}));
        actionButton_->SetText(content.actionCaption);
        cancelButton_->SetText(content.cancelCaption);
        actionButton_->SetVisible(!content.actionCaption.empty());
        cancelButton_->SetVisible(!content.cancelCaption.empty());
        const float buttonsY = messageLabel_->GetPosition().y + messageLabel_->GetHeight() + 25.0f;
        actionButton_->SetY(buttonsY);
        cancelButton_->SetY(buttonsY);
        if (Element* parent = cancelButton_->GetParent())
            parent->SetHeight(cancelButton_->GetPosition().y + cancelButton_->GetHeight() + 27.0f);
        // Both positions are read before either is changed, and ordering them undoes an earlier
        // swap. With the buttons at 100 and 400, a swap puts the action at 100 and cancel at 400;
        // the next call without one puts the action at 400 again.
        const float a = actionButton_->GetPosition().x, c = cancelButton_->GetPosition().x;
        const float left = std::min(a, c), right = std::max(a, c);
        if (actionButton_->anchorMode == kAnchorNone)
            actionButton_->SetX(content.swapButtons ? left : right);
        if (cancelButton_->anchorMode == kAnchorNone)
            cancelButton_->SetX(content.swapButtons ? right : left);
        if (UIRoot* root = GetUIRoot(); root != nullptr && root->attachedPopupOwner != nullptr)
            root->attachedPopupOwner->HideAttachedControls();
        UpdateAutoSpan();
        UpdateAutoSize();
        SetVisible(true);
    }

    // Destroying a std::function while it runs would destroy captures still in use, hence the
    // running_ test; OnActionClicked clears it afterwards in that case.
    void ConfirmationWindow::OnVisibilityChanged()
    {
        Window::OnVisibilityChanged();
        // A running action is dropped once it has returned.
        if (!IsVisible() && !running_)
            action_ = nullptr;
    }

    void ConfirmationWindow::OnActionClicked(Element*)
    {
        if (running_)
            return;
        if (action_)
        {
            running_ = true;
            // The guard clears running_ on an exception too, so later clicks and calls to Show are
            // not held back.
            struct Reset
            {
                bool& flag;
                ~Reset() { flag = false; }
            } reset{running_};
            action_();
        }
        action_ = nullptr;
        SetVisible(false);
        // Applied only after the hide, which would otherwise drop the new action and close the new
        // content.
        if (pending_)
        {
            Content next = std::move(*pending_);
            pending_.reset();
            Apply(std::move(next));
        }
    }

    void ConfirmationWindow::OnCancelClicked(Element*) { SetVisible(false); }
}
