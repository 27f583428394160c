#pragma once
// STAND-IN for the stacked notification list, which is not built yet: a hidden window that records what the in-game UI
// asks of it. The work that builds the stacked notification list replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class NotificationList : public InGameWindow
    {
    public:
        void AddText(const std::wstring& text) { Record(L"AddText " + text); texts.push_back(text); }
        std::vector<std::wstring> texts;
    };
}
