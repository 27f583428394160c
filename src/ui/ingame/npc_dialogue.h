#pragma once
// STAND-IN for the NPC dialogue, which is not built yet: a hidden window that records what the in-game UI
// asks of it. The work that builds the NPC dialogue replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class NpcDialogue : public InGameWindow
    {
    public:
        void StopVoice() { Record(L"StopVoice"); }
        void Clear() { Record(L"Clear"); }
        // The object the shown page is for.
        std::uint32_t pageObject = 0;
    };
}
