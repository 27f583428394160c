#pragma once
// The reward choice: when an NPC interaction ends in a choice of rewards, the server puts them in an
// inventory of the session's second set and names it; this window shows that inventory as a grid
// under "Select One Reward", and the player takes one with the ordinary item moves. The close
// button ("Choose Later") ends the interaction with the server and leaves the choice for later;
// Escape only hides, keeping the grid until the next offer replaces it.

#include <cstdint>

#include "ui/controls/standard/label.h"
#include "ui/ingame/common/in_game_window.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::ItemControls
{
    class OfferGrid;
}

namespace UI::Controls::InGame
{
    class CursorItemFrame;

    class InteractionWindow : public Window
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<InteractionWindow>(); }
        InteractionWindow();
        ~InteractionWindow() override;

        // A new session drops the grid of the old one.
        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }
        // The cursor whose item a close lets go of (the in-game UI's).
        void SetCursorItemFrame(CursorItemFrame* cursor) { cursor_ = cursor; }

        // A grid of that inventory of the second set replaces the previous one; the window shows.
        // Nothing without a session.
        void ShowRewards(std::uint32_t inventoryId);
        // Places the caption and the grid inside the grid's borders and fits the window to them.
        void UpdateLayout();
        // Hides the window and drops the grid; notify also tells the server the interaction ended.
        // An item held from the cursor inventory stays on the pointer, any other goes. Nothing for a
        // hidden window.
        void Close(bool notify);
        void OnScreenResized(FloatSize size) override;

        Standard::Label& GetCaption() const { return *caption_; }
        ItemControls::OfferGrid* GetRewardGrid() const { return grid_; }

    private:
        void DropGrid();
        void OnCloseClicked(Element*) { Close(true); }

        Sessions::InstanceSession* session_ = nullptr;
        Standard::Label* caption_ = nullptr;
        ItemControls::OfferGrid* grid_ = nullptr;
        CursorItemFrame* cursor_ = nullptr;
    };
}
