/*
 * Passes a signal between threads through one flag under a mutex; repeated sets before a wait
 * consumes it merge into one.
 */
#include "utility/event_object.h"

#include <stdexcept>
#include <system_error>

namespace Utility
{
    EventObject::EventObject()
    try : mutex_(), condition_()
    {
    }
    catch (const std::system_error&)
    {
        throw std::runtime_error("Unable to create event object");
    }

    void EventObject::Set()
    {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        // Notifying after the unlock spares the woken thread from blocking on the mutex.
        condition_.notify_one();
    }

    void EventObject::Wait()
    {
        std::unique_lock lock(mutex_);
        // The predicate absorbs spurious wake-ups and sees a set made before the wait.
        condition_.wait(lock, [this] { return set_; });
        set_ = false;
    }

    bool EventObject::WaitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        if (!condition_.wait_for(lock, timeout, [this] { return set_; }))
            return false;
        set_ = false;
        return true;
    }
}
