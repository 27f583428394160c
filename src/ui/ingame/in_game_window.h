#pragma once
// Stand-in for the in-game window frame (title bar with its title, close button, border and
// background) until the in-game windows are built; the terms-of-use window derives from it. It
// holds only what its users reach: the title bar, the title and the close button's click.

#include <string>

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"

namespace UI::Controls::InGame
{
    class Window : public Standard::Frame
    {
    public:
        static constexpr float kTitleBarHeight = 60.0f;
        static constexpr float kCloseButtonSize = 44.0f;

        Window(const std::wstring& title, const std::wstring& iconPath, bool titleBar, bool closeButton, bool border, bool background);
        Window(const Window&) = delete;
        Element* Clone() const override { return nullptr; }

        // Null when the window was made without one.
        Standard::Frame* GetTitleBar() const { return titleBar_; }
        Standard::AdvancedLabel* GetTitleLabel() const { return titleLabel_; }
        Standard::Button* GetCloseButton() const { return closeButton_; }

        void OnSizeChanged() override;

    private:
        Standard::Frame* titleBar_ = nullptr;
        Standard::AdvancedLabel* titleLabel_ = nullptr;
        Standard::Button* closeButton_ = nullptr;
    };
}
