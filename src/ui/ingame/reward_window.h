#pragma once
// STAND-IN for the reward window, which is not built yet: a hidden window that records what the in-game UI
// asks of it. The work that builds the reward window replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class RewardWindow : public InGameWindow
    {
    public:
        // Hides the window; notify sends the end of the interaction to the server.
        void Close(bool notify) { Record(notify ? L"Close notify" : L"Close"); SetVisible(false); }
    };
}
