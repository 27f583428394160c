#pragma once
// An auto-reset event: Set lets exactly one waiting thread through and then resets itself; set with
// no thread waiting, it stays set until the next wait consumes it. It starts not set.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Utility
{
    class EventObject
    {
    public:
        // Throws std::runtime_error "Unable to create event object" when the system refuses.
        EventObject();
        EventObject(const EventObject&) = delete;
        EventObject& operator=(const EventObject&) = delete;

        void Set();
        void Wait();
        // False when the time-out passed without the event being set.
        bool WaitFor(std::chrono::milliseconds timeout);

    private:
        std::mutex mutex_;
        std::condition_variable condition_;
        bool set_ = false;
    };
}
