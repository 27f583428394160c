/*
 * Puts a message and one button on screen, sized to fit the text, and holds the callback that
 * belongs to them. Show stores the callback before the window becomes visible. From then on a
 * button press and a hide both lead to RunCallback, which empties the stored callback as it takes
 * it, so the two paths cannot run the same one twice.
 */
#include "ui/ingame/dialogs/waiting_for_trade_window.h"

#include <algorithm>
#include <utility>

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/ui_root.h"

namespace UI::Controls::InGame
{
    WaitingForTradeWindow::WaitingForTradeWindow() : Window(std::wstring(), std::wstring(), false, false, true, true)
    {
        constexpr const wchar_t* kDialog = L"waiting-for-trade window";
        frame_ = LoadLayoutFrame(kLayoutPath, L"waiting_for_trade_window", kDialog);
        message_ = FindOrStandIn<Standard::AdvancedLabel>(*frame_, L"message_label", kDialog);
        button_ = FindOrStandIn<Standard::Button>(*frame_, L"cancel_button", kDialog);
        button_->Click.Subscribe(this, &WaitingForTradeWindow::OnButtonClicked);
        // No callback is stored yet, so this first hide runs nothing.
        SetVisible(false);
    }

    WaitingForTradeWindow::~WaitingForTradeWindow()
    {
        // Dropped first, so that tearing the window down does not run it.
        callback_ = nullptr;
        button_->Click.Unsubscribe(this, &WaitingForTradeWindow::OnButtonClicked);
    }

    void WaitingForTradeWindow::Show(const std::wstring& message, const std::wstring& button, std::function<void()> callback)
    {
        callback_ = std::move(callback);
        message_->SetText(message);
        button_->SetText(button);
        // Needs the texts set above: a message at y 30 and 50 high puts the button at 100, and a
        // button 40 high then makes the frame 160 high. A message 600 wide asks for 640, which the
        // minimum raises to 700.
        button_->SetY(message_->GetPosition().y + message_->GetHeight() + 20.0f);
        frame_->SetSizeXY(std::max(message_->GetWidth() + 40.0f, kMinimumWidth), button_->GetPosition().y + button_->GetHeight() + 20.0f);
        if (UIRoot* root = GetUIRoot(); root != nullptr && root->attachedPopupOwner != nullptr)
            root->attachedPopupOwner->HideAttachedControls();
        UpdateAutoSpan();
        UpdateAutoSize();
        SetVisible(true);
    }

    void WaitingForTradeWindow::RunCallback()
    {
        // Taken out first: the callback may show the box again with a new one.
        if (std::function<void()> callback = std::exchange(callback_, nullptr))
            callback();
    }

    void WaitingForTradeWindow::OnButtonClicked(Element*)
    {
        RunCallback();
        SetVisible(false);
    }

    void WaitingForTradeWindow::OnVisibilityChanged()
    {
        Window::OnVisibilityChanged();
        if (!IsVisible())
            RunCallback();
    }
}
