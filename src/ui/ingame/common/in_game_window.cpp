/*
 * Assembles a dialog window from optional parts and gives it its title fitting, Escape handling
 * and layout loading. The constructor creates the requested parts, appends them to the child tree
 * and keeps raw pointers to them; a part that was not requested leaves its pointer null. The icon
 * and title hang under the centrepiece rather than under the title bar. Dialogs described by a
 * layout file go through LoadLayoutFrame, which carries on with an empty frame when the file
 * cannot be read.
 */
#include "ui/ingame/common/in_game_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <utility>

#include "ui/controls/border_definition.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::InGame
{
    namespace
    {

        // Appends one title bar piece in one of two forms. With kAnchorNone it stretches over the
        // bar's width and repeats its picture; with another anchor it keeps the picture's own size
        // and is pinned to that side.
        Standard::Frame* AddStrip(Standard::Frame& bar, const wchar_t* image, std::int32_t anchor)
        {
            auto* strip = new Standard::Frame();
            bar.children.Append(strip);
            const std::shared_ptr<Image> picture = ImageLibrary::Get().Find(image);
            strip->SetBackground(picture);
            if (anchor == kAnchorNone)
            {
                strip->SetAutoSpan(true, false);
                strip->SetBackgroundDisplayType(kBackgroundTile);
                // Only the height is taken from the picture, since the width follows the bar
                // through the auto span.
                strip->SetHeight(ImageHeight(picture));
            }
            else
            {
                strip->SetHorizontalAnchor(anchor, 0.0f);
                strip->SetBackgroundDisplayType(kBackgroundNone);
                strip->SetSizeXY(ImageWidth(picture), ImageHeight(picture));
            }
            return strip;
        }
    }

    Window::Window(const std::wstring& title, const std::wstring& iconPath, bool titleBar, bool closeButton, bool border, bool background)
    {
        SetPropagateProperties(false);
        mouseEnabled = true;
        ImageLibrary& images = ImageLibrary::Get();
        if (background)
        {
            SetBackground(images.Find(kBackgroundImage));
            SetBackgroundDisplayType(kBackgroundTile);
        }
        if (border)
        {
            SetBorderImages(BorderDefinition(L"Art/2DArt/UIImages/Borders/Border2TopLeft", L"Art/2DArt/UIImages/Borders/Border2Top",
                                             L"Art/2DArt/UIImages/Borders/Border2TopRight", L"Art/2DArt/UIImages/Borders/Border2Left",
                                             L"Art/2DArt/UIImages/Borders/Border2Right", L"Art/2DArt/UIImages/Borders/Border2BottomLeft",
                                             L"Art/2DArt/UIImages/Borders/Border2Bottom", L"Art/2DArt/UIImages/Borders/Border2BottomRight"));
            SetBorderPosition(kBorderOutside);
        }
        if (titleBar)
        {
            titleBar_ = new Standard::Frame();
            children.Append(titleBar_);
            titleBar_->SetAutoSpan(true, false);
            // The bar's height follows its strips, whose heights come from their pictures, so no
            // bar height is written down here.
            titleBar_->SetAutoSize(false, true);
            AddStrip(*titleBar_, L"Art/2DArt/UIImages/WindowTitlebarMiddle", kAnchorNone);
            AddStrip(*titleBar_, L"Art/2DArt/UIImages/WindowTitlebarLeft", kAnchorInsideLeft);
            AddStrip(*titleBar_, L"Art/2DArt/UIImages/WindowTitlebarRight", kAnchorInsideRight);

            centrepiece_ = new Standard::Picture();
            children.Append(centrepiece_);
            centrepiece_->SetImage(images.Find(L"Art/2DArt/UIImages/WindowTitlebarCenterpiece"), true);
            centrepiece_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
            // The negative offset lifts the centrepiece 64 units above the window's top edge. Its
            // children move with it: the title at 74 inside it lands 74 - 64 = 10 below that edge.
            centrepiece_->SetY(-kCentrepieceRise);
            if (!iconPath.empty())
            {
                icon_ = new Standard::Picture();
                centrepiece_->children.Append(icon_);
                icon_->SetImage(images.Find(iconPath), true);
                icon_->SetPosition(kIconX, kIconY);
            }
            titleLabel_ = new Standard::AdvancedLabel();
            centrepiece_->children.Append(titleLabel_);
            // Auto size stays off so that the label keeps its fixed 243 by 42 box; SetTitle uses
            // that width as the limit for the text.
            titleLabel_->SetAutoSize(false, false);
            titleLabel_->SetForegroundColour(0xFF000000u);
            titleLabel_->SetPosition(kTitleX, kTitleY);
            titleLabel_->SetSizeXY(kTitleWidth, kTitleHeight);
            titleLabel_->SetTextAlign(4);
            // Must follow the sizing above, because SetTitle reads the label's width to choose the
            // font size.
            SetTitle(title);
        }
        if (closeButton)
        {
            closeButton_ = new Standard::ImageButton(true);
            for (auto [state, image] : {std::pair{Standard::ButtonBase::kNormal, L"Art/2DArt/UIImages/Buttons/CloseButtonNormal"},
                                        {Standard::ButtonBase::kPressed, L"Art/2DArt/UIImages/Buttons/CloseButtonDown"},
                                        {Standard::ButtonBase::kHover, L"Art/2DArt/UIImages/Buttons/CloseButtonHover"}})
            {
                Standard::ImageButton::ImageSet& set = closeButton_->GetImageSet(state);
                // Emptying the set first leaves the middle picture as the only piece drawn for
                // this state.
                set = {};
                set.middle = images.Find(image);
            }
            children.Append(closeButton_);
            const std::shared_ptr<Image>& normal = closeButton_->GetImage(Standard::ButtonBase::kNormal);
            // The normal picture alone decides the button's size; the pressed and hover pictures
            // do not alter it.
            closeButton_->SetSizeXY(ImageWidth(normal), ImageHeight(normal));
            closeButton_->mouseEnabled = true;
            closeButton_->SetY(kCloseButtonY);
            closeButton_->SetHorizontalAnchor(kAnchorInsideRight, kCloseButtonInset);
        }
        // Comes last, when all requested parts have been added as children.
        UpdateAutoSpan();
        UpdateAutoSize();
    }

    Window::~Window() = default;

    void Window::SetTitle(const std::wstring& title)
    {
        // A window made without a title bar has no label, so the call does nothing.
        if (titleLabel_ == nullptr)
            return;
        // Both steps drop the fraction: a theme size of 20.7 becomes 20, then 20 * 0.88 = 17.6
        // becomes 17.
        const float large = std::trunc(StyleNumber(L"$globalFontSizeLarge"));
        // A theme size past what a font size can hold is held to its range rather than wrapped.
        const auto size = static_cast<std::uint16_t>(std::clamp(std::trunc(large * 0.88f), 0.0f, 65535.0f));
        // Each call starts again from the theme size, so a short title set after a long one is not
        // left in the shrunken font.
        FontDescriptor font(StyleString(L"$buttonFontName"), false, false, 1.0f, true, size);
        font.Load();
        titleLabel_->SetFont(font);
        // The font is read back from the label before shrinking, so the fit works on the font the
        // label reports. The shrunken copy has to be set again to take effect.
        font = titleLabel_->GetFont();
        font.ShrinkToFit(kSmallestTitleSize, title, titleLabel_->GetWidth());
        titleLabel_->SetFont(font);
        titleLabel_->SetText(title);
    }

    void Window::OnKeyDown(KeyEventArgs& args)
    {
        // Subscribers run before the Escape check, while the window has not yet been hidden by it.
        // The check ignores whether they marked the key as handled, so Escape (27) hides the
        // window either way.
        KeyDown.Raise(this, &args);
        if (args.key == 27)
        {
            args.handled = true;
            SetVisible(false);
        }
    }

    Standard::Frame* Window::LoadLayoutFrame(const std::wstring& path, const wchar_t* frameName, const wchar_t* dialogName)
    {
        SetAutoSize(true, true);
        LoadDialogLayout(*this, path, dialogName);
        // The result is not null even after a failed load, as a missing frame is replaced by an
        // empty one. The dialog name serves only the warnings.
        return FindOrStandIn<Standard::Frame>(*this, frameName, dialogName);
    }

    void LoadDialogLayout(Element& window, const std::wstring& path, const wchar_t* dialogName)
    {
        // A failed read is logged and swallowed so that the dialog can still open. Only exceptions
        // derived from std::exception are caught; others reach the caller.
        try
        {
            window.LoadLayout(path);
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"The " << dialogName << L"'s layout " << path << L" could not be read: " << error.what());
        }
    }
}
