#pragma once
// STAND-IN for the split-stack window, which is not built yet: a hidden window that records what the in-game UI
// asks of it. The work that builds the split-stack window replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class SplitStackWindow : public InGameWindow
    {
    public:
    };
}
