#pragma once
// The list of skill gems ready to level that the inventory panel shows under its grids. Its buttons
// are the HUD's, which stands above the item panels: the in-game UI makes the list and hands it to
// the panel, which places it and binds it to the panel's session.

#include "ui/controls/layout/layout_frame.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    class GemButtonList : public Layout::FlowFrame
    {
    public:
        virtual void SetSession(Sessions::InstanceSession* session) = 0;
    };
}
