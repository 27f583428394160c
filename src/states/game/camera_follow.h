#pragma once
// How the game camera follows an object: the smoothed ground height, the focus point (with a speed
// limit while a skill asks for smoothing), the zoom between the close and the far view, and the
// audio listener in metres with its velocity. Heights are negated here (z = minus the terrain
// height), as in the scene.

#include <array>

namespace States
{
    using CameraVector = std::array<float, 3>;

    class CameraFollow
    {
    public:
        static constexpr CameraVector Offset{-462.0f, -462.0f, -981.75f};
        static constexpr float FocusSpeed = 2000.0f;
        static constexpr float ZoomRate = 1.4f;
        static constexpr float CloseFocusRise = 75.0f;
        static constexpr float WheelStep = 0.2f;

        struct Step
        {
            CameraVector focus;
            CameraVector offset;
            CameraVector listenerPosition;
            CameraVector listenerVelocity;
        };

        // The followed object stands at (x, y) on ground of height h; smoothing: the speed limit (plus
    // the close view's rise of the last step, so that a close zoom cannot outrun it).
        Step Follow(float x, float y, float h, float dt, bool smoothing);
        // A notch count as the UI root reports it: minus the wheel delta / 120 (forward is -1).
        void Wheel(int notches) { SetZoomTarget(zoomTarget_ + WheelStep * static_cast<float>(notches)); }
        void SetZoomTarget(float target);
        // Zoom keys: units per second.
        void ApplyZoomSpeed(float speed, float dt) { SetZoomTarget(zoomTarget_ + speed * dt); }
        void ResetHeight() { smoothedHeight_ = 0.0f; }

        float GetZoomTarget() const { return zoomTarget_; }
        float GetZoom() const { return zoom_; }
        float GetSmoothedHeight() const { return smoothedHeight_; }
        const CameraVector& GetFocus() const { return focus_; }
        const CameraVector& GetLastListener() const { return lastListener_; }

    private:
        CameraVector focus_{};
        float smoothedHeight_ = 0.0f;
        float zoomTarget_ = 1.0f;
        float zoom_ = 1.0f;
        // How far the last step raised the stored focus for the close view.
        float lastRise_ = 0.0f;
        CameraVector lastListener_{};
    };
}
