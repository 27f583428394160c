#include "states/game/camera_follow.h"

#include <algorithm>
#include <cmath>

namespace States
{
    void CameraFollow::SetZoomTarget(float target) { zoomTarget_ = std::clamp(target, 0.0f, 1.0f); }

    CameraFollow::Step CameraFollow::Follow(float x, float y, float h, float dt, bool smoothing)
    {
        const float z = -h;
        smoothedHeight_ += (z - smoothedHeight_) * std::min(10.0f * dt, 1.0f);
        const CameraVector target{x, y, smoothedHeight_};
        if (smoothing)
        {
            const CameraVector to{target[0] - focus_[0], target[1] - focus_[1], target[2] - focus_[2]};
            const float distance = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
            // The close view's rise of the last frame is given back on top of the speed limit: the
            // limit alone returns less than a close zoom takes away each frame, and the focus would
            // drift off into the sky.
            if (distance > 0.0f)
            {
                const float step = std::min(distance, FocusSpeed * dt + lastRise_) / distance;
                for (std::size_t i = 0; i < 3; ++i)
                    focus_[i] += to[i] * step;
            }
        }
        else
            focus_ = target;
        const float zoomStep = ZoomRate * dt;
        zoom_ += std::clamp(zoomTarget_ - zoom_, -zoomStep, zoomStep);
        const float c = zoom_;
        Step step;
        step.offset = {0.6f * Offset[0] + (Offset[0] - 0.6f * Offset[0]) * c, 0.6f * Offset[1] + (Offset[1] - 0.6f * Offset[1]) * c,
                       0.3f * Offset[2] + (Offset[2] - 0.3f * Offset[2]) * c};
        lastRise_ = (1.0f - c) * CloseFocusRise;
        focus_[2] -= lastRise_;
        step.focus = focus_;
        step.listenerPosition = {x * 0.01f, y * 0.01f, h * 0.01f + 4.5f};
        for (std::size_t i = 0; i < 3; ++i)
            step.listenerVelocity[i] = dt > 0.0f ? (step.listenerPosition[i] - lastListener_[i]) / dt : 0.0f;
        lastListener_ = step.listenerPosition;
        return step;
    }
}
