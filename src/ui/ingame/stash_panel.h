#pragma once
// STAND-IN for the stash panel, which is not built yet: a bare side panel of its side that records what the
// in-game UI asks of it. The work that builds the stash panel replaces this file.

#include <cstdint>

#include "ui/controls/ingame/in_game_panel.h"
#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class StashPanel : public InGamePanel, public InGameWindowStandIn
    {
    public:
        StashPanel() : InGamePanel(0, L"", L"", true, true, L"", L"") {}
        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }
        void PreviousTab() { Record(L"PreviousTab"); }
        void NextTab() { Record(L"NextTab"); }
        // The stash tab record index of the selected tab; no tab is selected while the panel has none.
        std::uint16_t GetSelectedStashTabIndex() const { return 0xFFFF; }

    private:
        Sessions::InstanceSession* session_ = nullptr;
    };
}
