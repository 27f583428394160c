#pragma once
// STAND-IN for the NPC sell window, which is not built yet: a hidden window that records what the in-game UI
// asks of it. The work that builds the NPC sell window replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class SellWindow : public InGameWindow
    {
    public:
    };
}
