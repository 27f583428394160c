#pragma once
// The matchmaking window: tells the player that the server is looking for a PvP match for them
// (which match, how many others of their party queue with them) and offers Cancel, which asks the
// server to take them out of the queue. The server's queue-status message shows it and its
// queue-left message hides it; the window never hides itself.

#include <cstdint>
#include <string>

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/picture.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    // "<colour:argb(A,R,G,B)>{value}" with the colour's bytes in decimal.
    std::wstring ColourText(const std::wstring& value, std::uint32_t colour);
    std::wstring ColourText(std::uint32_t value, std::uint32_t colour);

    class MatchmakingWindow : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<MatchmakingWindow>(); }
        MatchmakingWindow();
        ~MatchmakingWindow() override;
        MatchmakingWindow(const MatchmakingWindow&) = delete;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }

        // The server's queue status: nothing without a session.
        void ShowQueueStatus(const std::wstring& matchName, std::uint8_t otherPlayers);

        Standard::AdvancedLabel& GetStatusLabel() const { return *statusLabel_; }
        Standard::Picture& GetDivider() const { return *divider_; }
        Standard::Button& GetCancelButton() const { return *cancelButton_; }

    private:
        void OnCancelClicked(Element*);

        Sessions::InstanceSession* session_ = nullptr;
        Standard::AdvancedLabel* statusLabel_ = nullptr;
        Standard::Picture* divider_ = nullptr;
        Standard::Button* cancelButton_ = nullptr;
    };
}
