/*
 * Builds a window frame whose background, border, title bar and close button are each switched on
 * separately, and keeps the last two fitted to its width. The constructor creates the chosen parts
 * and then runs the resize handler once to lay them out. Later size changes take the same path,
 * and parts that were not created stay null and are skipped. The icon path is accepted but not
 * used.
 */
#include "ui/ingame/in_game_window.h"

#include "ui/ingame/hud_support.h"

namespace UI::Controls::InGame
{
    Window::Window(const std::wstring& title, const std::wstring& /*iconPath*/, bool titleBar, bool closeButton, bool border, bool background)
    {
        if (background)
            SetBackgroundColour(StyleColour(L"$globalBackgroundColour", 0xF0101010u));
        if (border)
            SetBorderImages(BorderDefinition(L"Art/2DArt/UIImages/Borders/OrnateTopLeft", L"Art/2DArt/UIImages/Borders/OrnateTop",
                                             L"Art/2DArt/UIImages/Borders/OrnateTopRight", L"Art/2DArt/UIImages/Borders/OrnateLeft",
                                             L"Art/2DArt/UIImages/Borders/OrnateRight", L"Art/2DArt/UIImages/Borders/OrnateBottomLeft",
                                             L"Art/2DArt/UIImages/Borders/OrnateBottom", L"Art/2DArt/UIImages/Borders/OrnateBottomRight"));
        if (titleBar)
        {
            titleBar_ = new Standard::Frame();
            children.Append(titleBar_);
            titleBar_->SetHeight(kTitleBarHeight);
            titleLabel_ = new Standard::AdvancedLabel();
            titleBar_->children.Append(titleLabel_);
            titleLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
            // The zero width is provisional: the resize handler sets the real one.
            titleLabel_->SetSizeXY(0.0f, kTitleBarHeight);
            titleLabel_->SetTextAlign(4);
            titleLabel_->SetText(title);
        }
        if (closeButton)
        {
            closeButton_ = new Standard::Button(true);
            children.Append(closeButton_);
            closeButton_->SetSizeXY(kCloseButtonSize, kCloseButtonSize);
            closeButton_->SetText(L"X");
        }
        // Called during construction, this runs Window's own version, even for a derived class.
        OnSizeChanged();
    }

    void Window::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        if (titleBar_ != nullptr)
        {
            titleBar_->SetWidth(GetWidth());
            if (titleLabel_ != nullptr)
                titleLabel_->SetWidth(GetWidth());
        }
        // The vertical offset is (60 - 44) / 2 = 8, matching the right margin of 8. A window 400
        // wide puts the button at x = 348.
        if (closeButton_ != nullptr)
            closeButton_->SetPosition(GetWidth() - kCloseButtonSize - 8.0f, (kTitleBarHeight - kCloseButtonSize) / 2.0f);
    }
}
