#pragma once
// STAND-IN for the skull countdown window, which is not built yet: Start keeps the countdown, its
// title and its two actions; Complete and Cancel run them as the window would when the time runs
// out or the player cancels. The work that builds the countdown window replaces this file.

#include <functional>
#include <string>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class SkullWindow : public InGameWindow
    {
    public:
        void Start(float seconds, std::function<void()> completion, std::function<void()> cancel, const std::wstring& title)
        {
            this->seconds = seconds;
            onComplete = std::move(completion);
            onCancel = std::move(cancel);
            this->title = title;
            ++starts;
            SetVisible(true);
        }
        void Complete()
        {
            SetVisible(false);
            if (auto action = std::move(onComplete))
                action();
        }
        void Cancel()
        {
            SetVisible(false);
            if (auto action = std::move(onCancel))
                action();
        }

        float seconds = 0.0f;
        std::wstring title;
        int starts = 0;
        std::function<void()> onComplete, onCancel;
    };
}
