#pragma once
// Stand-in base of the in-game windows and panels of the item, character, social and world screens
// that are not built yet: a hidden frame that shows, hides, raises its visibility event and keeps
// the names of the calls the in-game UI makes on it, in order, so that the UI's rules can be
// checked. Each window class in its own file derives from it; the work that builds a window
// replaces its file and drops the base once no window uses it.

#include <string>
#include <vector>

#include "ui/controls/standard/frame.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    class InGameWindowStandIn
    {
    public:
        void Record(std::wstring call) { calls.push_back(std::move(call)); }
        std::vector<std::wstring> calls;
    };

    class InGameWindow : public Standard::Frame, public InGameWindowStandIn
    {
    public:
        InGameWindow() { SetVisible(false); }
        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }

    private:
        Sessions::InstanceSession* session_ = nullptr;
    };
}
