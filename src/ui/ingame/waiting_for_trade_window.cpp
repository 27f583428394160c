/*
 * Shows a message with one button and runs the caller's callback when the box is dismissed. The
 * constructor finds the controls in the layout, and Show fills and arranges them. A button click
 * and any other way of hiding both end in RunCallback, which empties the stored callback before
 * calling it, so the hide that follows a click does not run the same one twice.
 */
#include "ui/ingame/waiting_for_trade_window.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/ui_root.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // A named control of the layout, or an empty one of that name in its place (with a warning)
        // when the layout lacks it or holds something else under that name.
        template <typename T>
        T* FindOrStandIn(Element& parent, const wchar_t* name)
        {
            // The cast gives null both for a missing control and for one of another type, so both
            // cases take the path below.
            if (auto* found = dynamic_cast<T*>(parent.children.FindByPath(name)))
                return found;
            LOG_WARN(L"The waiting-for-trade window's layout has no \"" << name << L"\"; an empty one stands in for it");
            auto* made = new T();
            made->SetName(name);
            parent.children.Append(made);
            return made;
        }
    }

    WaitingForTradeWindow::WaitingForTradeWindow() : Window(std::wstring(), std::wstring(), false, false, true, true)
    {
        SetAutoSize(true, true);
        try
        {
            LoadLayout(kLayoutPath);
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"The waiting-for-trade window's layout " << kLayoutPath << L" could not be read: " << error.what());
        }
        // The frame comes first because the other two are looked up inside it. None of the three
        // pointers is null afterwards, even when the layout could not be read.
        frame_ = FindOrStandIn<Standard::Frame>(*this, L"waiting_for_trade_window");
        message_ = FindOrStandIn<Standard::AdvancedLabel>(*frame_, L"message_label");
        button_ = FindOrStandIn<Standard::Button>(*frame_, L"cancel_button");
        button_->Click.Subscribe(this, &WaitingForTradeWindow::OnButtonClicked);
        SetVisible(false);
    }

    WaitingForTradeWindow::~WaitingForTradeWindow()
    {
        // Destroying the window drops a pending callback without running it.
        callback_ = nullptr;
        button_->Click.Unsubscribe(this, &WaitingForTradeWindow::OnButtonClicked);
    }

    void WaitingForTradeWindow::Show(const std::wstring& message, const std::wstring& button, std::function<void()> callback)
    {
        // A callback still pending from an earlier Show is replaced without being run.
        callback_ = std::move(callback);
        message_->SetText(message);
        button_->SetText(button);
        // The text is set before this because its height places the button. A message at y 20 and
        // 30 high puts the button at 70; a button 40 high then makes the frame 130 high.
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
