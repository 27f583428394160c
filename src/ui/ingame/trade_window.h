#pragma once
// STAND-IN for the player trade window, which is not built yet: a hidden window that records what the in-game UI
// asks of it. The work that builds the player trade window replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class TradeWindow : public InGameWindow
    {
    public:
        // The current trade's id; -1 none.
        std::int32_t tradeId = -1;
    };
}
