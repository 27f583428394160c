#pragma once
// STAND-IN for the split-stack window, which is not built yet: a hidden window that records what the in-game UI
// asks of it. The work that builds the split-stack window replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"
#include "ui/ui_geometry.h"

namespace UI::Controls::InGame
{
    class SplitStackWindow : public InGameWindow
    {
    public:
        // Shift+click on a stack of the player's inventories: the stack, where it lies, and the
        // screen point the window opens at.
        void Open(std::uint32_t itemId, std::uint32_t inventoryId, std::uint32_t stackSize, FloatPoint at)
        {
            Record(L"Open " + std::to_wstring(itemId) + L" " + std::to_wstring(inventoryId) + L" " + std::to_wstring(stackSize));
            opened = at;
        }
        FloatPoint opened;
    };
}
