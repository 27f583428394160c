#pragma once
// A lock for state shared between threads, entered and left through CriticalSectionLock so that it
// is left on every exit path. Like the sections it stands for, it may be entered again by the
// thread that holds it.

#include <mutex>

namespace Utility
{
    class CriticalSection
    {
    public:
        CriticalSection() = default;
        CriticalSection(const CriticalSection&) = delete;
        CriticalSection& operator=(const CriticalSection&) = delete;

        void Enter() { mutex_.lock(); }
        void Leave() { mutex_.unlock(); }

    private:
        std::recursive_mutex mutex_;
    };

    // Enters the section on construction and leaves it on destruction; a null section does nothing.
    class CriticalSectionLock
    {
    public:
        explicit CriticalSectionLock(CriticalSection* section) : section_(section)
        {
            if (section_ != nullptr)
                section_->Enter();
        }
        explicit CriticalSectionLock(CriticalSection& section) : CriticalSectionLock(&section) {}
        CriticalSectionLock(const CriticalSectionLock&) = delete;
        CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
        ~CriticalSectionLock()
        {
            if (section_ != nullptr)
                section_->Leave();
        }

    private:
        CriticalSection* section_;
    };
}
