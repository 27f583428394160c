#pragma once
// An invisible element that raises Elapsed every interval of the UI root's clock, a given number of
// times or for ever (count -1; a count of 0 also runs for ever). It runs while it is in a tree that
// is updated.

#include "ui/controls/standard/frame.h"

namespace UI::Controls::Standard
{
    class Timer : public Frame
    {
    public:
        Timer() = default;
        ~Timer() override = default;

        Utility::Event<> Elapsed;

        // Restarts the timer: the first firing is due interval seconds after the root's current time.
        void Start(float interval, std::int32_t count);
        void Stop() { stopped = true; }
        bool IsStopped() const { return stopped; }
        float GetNextFiringTime() const { return nextFiring; }
        std::int32_t GetRemainingCount() const { return remaining; }

        void Update(float totalTime, float elapsed) override;
        void Draw(const DrawContext&) override {}
        void DrawBackground(const DrawContext&) override {}

    private:
        float interval = 0.0f;
        std::int32_t remaining = 0;
        bool stopped = true;
        float nextFiring = 0.0f;
    };
}
