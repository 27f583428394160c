#pragma once
// The map device: the receptacle's inventory as a grid on the receptacle picture and one button,
// Activate, that asks the server to start the device (what that does is the server's business).
// Closing sends nothing; the items stay in the receptacle.

#include <cstdint>

#include "ui/ingame/common/in_game_window.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::ItemControls
{
    class PlayerInventoryGrid;
}

namespace UI::Controls::InGame
{
    class MapDeviceWindow : public Window
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<MapDeviceWindow>(); }
        // The receptacle's slot in the player's inventory set.
        static constexpr std::size_t kReceptacleSlot = 13;
        static constexpr float kGridX = 214.0f, kGridY = 297.0f;

        MapDeviceWindow();
        ~MapDeviceWindow() override;

        // Replaces the grid with one of the new session's receptacle; none without a session.
        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }

        void OnVisibilityChanged() override;

        ItemControls::PlayerInventoryGrid* GetReceptacleGrid() const { return grid_; }
        Standard::Button& GetActivateButton() const { return *activate_; }

    private:
        // The grid once the session's set names the receptacle (it may come after the session).
        void MakeGrid();
        void DropGrid();
        void OnActivateClicked(Element* sender);

        Sessions::InstanceSession* session_ = nullptr;
        ItemControls::PlayerInventoryGrid* grid_ = nullptr;
        Standard::Button* activate_ = nullptr;
    };
}
