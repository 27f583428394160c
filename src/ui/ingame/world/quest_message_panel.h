#pragma once
// The quest message panel under the corner map. The in-game UI asks no more of it than to be
// placed, shown and told the session it talks through; the quest announcements themselves are
// the banner (QuestMessage), so the panel draws nothing of its own.

#include "ui/controls/standard/frame.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    class QuestMessagePanel : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<QuestMessagePanel>(); }
        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }

    private:
        Sessions::InstanceSession* session_ = nullptr;
    };
}
