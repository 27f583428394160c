#pragma once
// Stand-in for a panel the front end hosts before its real control exists: the confirmation window
// (the in-game UI's message box, replaced by UI::Controls::InGame::ConfirmationWindow). It does the
// least the front end needs of it: it shows a title, a message and its two buttons.

#include <functional>
#include <string>

#include "ui/controls/standard/frame.h"
#include "utility/event.h"

namespace UI::Controls::Standard
{
    class Button;
    class Label;
}

namespace States::StandIns
{
    class ConfirmationWindow : public UI::Controls::Standard::Frame
    {
    public:
        ConfirmationWindow();
        ~ConfirmationWindow() override;
        Element* Clone() const override { return nullptr; }

        // Fills and shows the window; a button with an empty caption is hidden. The cancel button
        // only closes the window, the action button runs the action and closes it.
        void Show(const std::wstring& title, const std::wstring& message, const std::wstring& actionCaption,
                  const std::wstring& cancelCaption, bool swapButtons, std::function<void()> action);

        UI::Controls::Standard::Frame& GetInner() { return *inner_; }
        const std::wstring& GetTitle() const { return title_; }
        const std::wstring& GetMessage() const { return message_; }
        UI::Controls::Standard::Button& GetActionButton() { return *actionButton_; }

    private:
        void OnButton(Element* sender);

        UI::Controls::Standard::Frame* inner_ = nullptr;
        UI::Controls::Standard::Label* titleLabel_ = nullptr;
        UI::Controls::Standard::Label* messageLabel_ = nullptr;
        UI::Controls::Standard::Button* actionButton_ = nullptr;
        UI::Controls::Standard::Button* cancelButton_ = nullptr;
        std::wstring title_;
        std::wstring message_;
        std::function<void()> action_;
    };
}
