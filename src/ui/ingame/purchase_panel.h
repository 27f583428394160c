#pragma once
// STAND-IN for the NPC purchase panel, which is not built yet: a hidden window that records what the in-game UI
// asks of it. The work that builds the NPC purchase panel replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class PurchasePanel : public InGameWindow
    {
    public:
        void Close(bool notify) { Record(notify ? L"Close notify" : L"Close"); SetVisible(false); }
    };
}
