#pragma once
// STAND-IN for the world panel, which is not built yet: a bare side panel of its side that records what the
// in-game UI asks of it. The work that builds the world panel replaces this file.

#include "ui/controls/ingame/in_game_panel.h"
#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class WorldPanel : public InGamePanel, public InGameWindowStandIn
    {
    public:
        WorldPanel() : InGamePanel(0, L"", L"", true, true, L"", L"") {}
        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }
        void SelectLastChangedQuest() { Record(L"SelectLastChangedQuest"); }
        void SetActMapInteraction(bool on) { Record(on ? L"ActMapInteraction on" : L"ActMapInteraction off"); }

    private:
        Sessions::InstanceSession* session_ = nullptr;
    };
}
