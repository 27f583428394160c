#pragma once
// STAND-IN for the character panel, which is not built yet: a bare side panel of its side that records what the
// in-game UI asks of it. The work that builds the character panel replaces this file.

#include "ui/controls/ingame/in_game_panel.h"
#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class CharacterPanel : public InGamePanel, public InGameWindowStandIn
    {
    public:
        CharacterPanel() : InGamePanel(0, L"", L"", true, true, L"", L"") {}
        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }

    private:
        Sessions::InstanceSession* session_ = nullptr;
    };
}
