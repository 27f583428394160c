#pragma once
#include <cstddef>
#include <string>
// STAND-IN for the instance manager window, which is not built yet: a hidden window that records what the in-game UI
// asks of it. The work that builds the instance manager window replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class InstanceManager : public InGameWindow
    {
    public:
        void FillList(std::size_t entries) { Record(L"FillList " + std::to_wstring(entries)); }
    };
}
