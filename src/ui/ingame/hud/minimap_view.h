#pragma once
// A view of the area's minimap centred on the local player, with markers for the player, other
// players, marked NPCs and active portals, optionally clipped to its rectangle, zoomed, and panned
// by the arrow keys with a timed return to the centre.

#include <cstdint>
#include <vector>

#include "ui/controls/standard/frame.h"
#include "ui/ingame/hud/minimap.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    class MinimapView : public Standard::Frame
    {
    public:
        static constexpr float kPanSpeed = 325.0f;
        static constexpr float kPanBudget = 3.0f;
        static constexpr float kRepeatBudget = 1.5f;

        MinimapView();

        void SetMinimap(Client::Minimap* minimap) { minimap_ = minimap; }
        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }
        void ResetPan();
        // The arrow keys of the large view: left, right, up or down pressed or released.
        enum class Arrow
        {
            Left,
            Right,
            Up,
            Down,
        };
        void OnArrowKey(Arrow arrow, bool pressed);
        // The map key: shows a hidden view, returns a panned one to the centre (when auto_recenter
        // is on), hides it otherwise.
        void OnMapKey(bool autoRecenter);

        void Update(float totalTime, float elapsed) override;
        void Draw(const DrawContext& context) override;

        // The markers of the last draw, the local player first.
        const std::vector<Client::MinimapMarker>& GetMarkers() const { return markers_; }
        FloatPoint GetPanOffset() const { return pan_; }
        FloatPoint GetPanVelocity() const { return velocity_; }
        float GetPanTimeLeft() const { return panTimeLeft_; }
        bool IsReturning() const { return returning_; }

        float opacity = 1.0f;
        float zoom = 1.0f;

    private:
        void SetVelocity(FloatPoint velocity, bool repeat);
        void BuildMarkers();

        Client::Minimap* minimap_ = nullptr;
        Sessions::InstanceSession* session_ = nullptr;
        FloatPoint pan_;
        bool returning_ = false;
        float returnDuration_ = 0.0f;
        float panTimeLeft_ = 0.0f;
        FloatPoint velocity_;
        FloatPoint returnStart_;
        float returnStartTime_ = 0.0f;
        bool panned_ = false;
        std::vector<Client::MinimapMarker> markers_;
    };
}
