#pragma once
// The hint box of the in-game screen: a top, a tiled middle and a bottom picture stacked, with one
// centred hint text in the middle that wraps at the middle picture's width, so only the height
// follows the text. It hides itself 10 seconds after it was shown, or at once when clicked.

#include <string>

#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/timer.h"

namespace UI::Controls::InGame
{
    class TutorialTooltip : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<TutorialTooltip>(); }
        static constexpr const wchar_t* kTopImage = L"Art/2DArt/UIImages/Tutorial/TooltipTop";
        static constexpr const wchar_t* kMiddleImage = L"Art/2DArt/UIImages/Tutorial/TooltipMiddle";
        static constexpr const wchar_t* kBottomImage = L"Art/2DArt/UIImages/Tutorial/TooltipBottom";
        static constexpr float kShownSeconds = 10.0f;
        static constexpr float kPadding = 10.0f;

        TutorialTooltip();
        ~TutorialTooltip() override;
        TutorialTooltip(const TutorialTooltip&) = delete;
        TutorialTooltip& operator=(const TutorialTooltip&) = delete;
        // The pieces are wired to this box's own handlers: a copy would not be.
        Element* Clone() const override { return nullptr; }

        // Shows the hint (a second one replaces the first) and restarts the 10 seconds.
        void Show(const std::wstring& text);
        void OnMouseDown(MouseEventArgs& args) override;

        const Standard::AdvancedLabel& GetLabel() const { return *label_; }
        const Standard::Frame& GetMiddle() const { return *middle_; }
        const Standard::Frame& GetTop() const { return *top_; }
        const Standard::Frame& GetBottom() const { return *bottom_; }
        const Standard::Timer& GetHideTimer() const { return *hideTimer_; }

    private:
        void OnHideTimer();

        Layout::LayoutFrame* stack_ = nullptr;
        Standard::Frame* top_ = nullptr;
        Standard::Frame* middle_ = nullptr;
        Standard::Frame* bottom_ = nullptr;
        Standard::AdvancedLabel* label_ = nullptr;
        Standard::Timer* hideTimer_ = nullptr;
    };
}
