#include "ui/controls/standard/timer.h"

namespace UI::Controls::Standard
{
    void Timer::Start(float seconds, std::int32_t count)
    {
        interval = seconds;
        remaining = count;
        // A timer outside a tree counts from 0, the time of a root that has not run yet.
        const float now = GetUIRoot() != nullptr ? GetUIRoot()->totalTime : 0.0f;
        nextFiring = now + interval;
        stopped = false;
    }

    void Timer::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (stopped || totalTime < nextFiring)
            return;
        if (remaining != -1)
            --remaining;
        if (remaining == 0)
        {
            stopped = true;
            nextFiring = 0.0f;
        }
        else
            nextFiring = interval + totalTime;  // from this frame, so late frames do not pile up
        // Raised last: a handler may restart the timer or remove (and so delete) it.
        Elapsed.Raise();
    }
}
