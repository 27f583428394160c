#pragma once
#include <functional>
#include <string>
// STAND-IN for the waiting-for-trade window, which is not built yet: a hidden window that records what the in-game UI
// asks of it. The work that builds the waiting-for-trade window replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class WaitingForTradeWindow : public InGameWindow
    {
    public:
        // Shows the text with one button whose click runs the action.
        void Show(const std::wstring& text, const std::wstring& button, const std::wstring& title, std::function<void()> action)
        {
            Record(L"Show " + text + L" [" + button + L"] " + title);
            this->action = std::move(action);
            SetVisible(true);
        }
        void Reset()
        {
            Record(L"Reset");
            action = nullptr;
        }
        std::function<void()> action;
    };
}
