#pragma once
// STAND-IN for the passive skill screen, which is not built yet: a bare side panel of its side that records what the
// in-game UI asks of it. The work that builds the passive skill screen replaces this file.

#include "ui/controls/ingame/in_game_panel.h"
#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class PassiveSkillScreen : public InGamePanel, public InGameWindowStandIn
    {
    public:
        PassiveSkillScreen() : InGamePanel(2, L"", L"", true, true, L"", L"") {}
        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }

    private:
        Sessions::InstanceSession* session_ = nullptr;
    };
}
