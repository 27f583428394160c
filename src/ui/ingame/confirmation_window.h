#pragma once
// STAND-IN for the shared confirmation window, which is not built yet: Show keeps what it was given
// and shows the window; Accept runs the action as the action button would. The work that builds
// the confirmation window replaces this file.

#include <functional>
#include <string>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class ConfirmationWindow : public InGameWindow
    {
    public:
        void Show(const std::wstring& title, const std::wstring& message, const std::wstring& actionCaption, const std::wstring& cancelCaption,
                  bool swapButtons, std::function<void()> action)
        {
            this->title = title;
            this->message = message;
            this->actionCaption = actionCaption;
            this->cancelCaption = cancelCaption;
            swapped = swapButtons;
            this->action = std::move(action);
            SetVisible(true);
        }
        void Accept()
        {
            SetVisible(false);
            if (auto run = std::move(action))
                run();
        }

        std::wstring title, message, actionCaption, cancelCaption;
        bool swapped = false;
        std::function<void()> action;
    };
}
