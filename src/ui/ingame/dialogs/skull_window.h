#pragma once
// The countdown window: a title and the seconds left counting down on a skull-shaped background,
// with a Cancel button. Its owner gives the length, the title and two callbacks, one for when the
// time has run out and one for Cancel; the window hides itself for neither. It counts on the UI
// clock; hiding it stops the count without a callback.

#include <cstdint>
#include <functional>
#include <string>

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"

namespace UI::Controls::InGame
{
    class CountdownWindow : public Standard::Frame
    {
    public:
        CountdownWindow();
        ~CountdownWindow() override;
        CountdownWindow(const CountdownWindow&) = delete;
        Element* Clone() const override { return nullptr; }

        // Counts `seconds` down from the UI root's clock now; shows the window and enables Cancel.
        void Start(std::uint32_t seconds, std::function<void()> onElapsed, const std::wstring& title, std::function<void()> onCancel);
        // What the Cancel button does (Escape uses it too): runs onCancel, which is expected to hide
        // the window.
        void Cancel();
        // Started and not yet run out or hidden.
        bool IsCounting() const { return counting_; }

        void Update(float time, float elapsed) override;
        void OnVisibilityChanged() override;

        // The value as "%Lg" writes it, then " seconds" (also after 1).
        static std::wstring SecondsText(float value);

        Standard::AdvancedLabel& GetTitleLabel() const { return *titleLabel_; }
        Standard::AdvancedLabel& GetSecondsLabel() const { return *secondsLabel_; }
        Standard::Button& GetCancelButton() const { return *cancelButton_; }

    private:
        void OnCancelClicked(Element*) { Cancel(); }

        Standard::AdvancedLabel* titleLabel_ = nullptr;
        Standard::AdvancedLabel* secondsLabel_ = nullptr;
        Standard::Button* cancelButton_ = nullptr;
        // Counting is its own flag rather than an end time of 0, which a start at clock 0 with
        // no seconds would give and which would then never run out.
        float endTime_ = 0.0f;
        bool counting_ = false;
        float shownSeconds_ = -1.0f;
        std::function<void()> onElapsed_;
        std::function<void()> onCancel_;
    };
}
