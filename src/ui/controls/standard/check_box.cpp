/*
 * Runs two toggles on the button's press states. A left press captures the mouse and takes the
 * focus, and a release over the control flips the checked flag and raises the changed event; the
 * space key presses on key down and flips on key up. The check box flips through SetChecked, which
 * plays the release sound, while the radio button writes the flag itself and makes no sound.
 * Drawing uses the square computed when the anchor is applied.
 */
#include "ui/controls/standard/check_box.h"

#include "ui/controls/ui_root.h"
#include "ui/drawing.h"
#include "ui/float_to_int.h"
#include "ui/image_library.h"

namespace UI::Controls::Standard
{
    namespace
    {
        constexpr std::int32_t kLeftButton = 1;
        constexpr std::int32_t kSpaceKey = 32;
        constexpr const wchar_t* kCheckBoxBox = L"Art/2DArt/UIImages/Buttons/CheckBoxUnchecked";
        constexpr const wchar_t* kCheckBoxCheck = L"Art/2DArt/UIImages/Buttons/CheckBoxChecked";
    }

    CheckBox::CheckBox() : ImageButton(false)
    {
        SetImages(kCheckBoxBox, kCheckBoxCheck);
        // The check image, not the box image, sets the largest size the control may take.
        const FloatSize limit = GetTextureSize(checkImage);
        SetMaxSizeXY(limit.width, limit.height);
    }

    CheckBox::CheckBox(const CheckBox& other)
        : ImageButton(other), boxImage(other.boxImage), checkImage(other.checkImage), boxRect(other.boxRect)
    {
        // The flag starts false, so an unchecked source returns at once. Without notify the copy
        // makes no sound and raises no event.
        SetChecked(other.checked, false);
    }

    void CheckBox::SetImages(const std::wstring& box, const std::wstring& check)
    {
        ImageLibrary& library = ImageLibrary::Get();
        boxImage = library.Find(box);
        checkImage = library.Find(check);
    }

    void CheckBox::SetChecked(bool value, bool notify)
    {
        if (value == checked)
            return;
        // Stored before the event, so a handler that asks IsChecked sees the new value.
        checked = value;
        if (notify)
        {
            PlaySound(releaseSound);
            RaiseCheckedChanged();
        }
    }

    void CheckBox::OnAnchorApplied()
    {
        const FloatPoint screen = GetScreenPosition();
        const float h = GetHeight();
        // The side is the control's height; its width plays no part. Each edge is truncated by
        // itself, so the side can vary by a pixel: at x 10.6 a height of 16.5 runs from 10 to 27.
        boxRect = {TruncatePixel(screen.x), TruncatePixel(screen.y), TruncatePixel(screen.x + h), TruncatePixel(screen.y + h)};
    }

    void CheckBox::Draw(const DrawContext& context)
    {
        const FloatSize box{float(boxRect.right - boxRect.left), float(boxRect.bottom - boxRect.top)};
        DrawImageScaled(boxImage, context, {0.0f, 0.0f}, box);
        if (checked)
            DrawImageScaled(checkImage, context, {0.0f, 0.0f}, box);
    }

    void CheckBox::BeginPress(MouseEventArgs& args)
    {
        // The release handlers test for this state, so a release without a press that began here
        // toggles nothing.
        SetState(kPressed);
        if (UIRoot* root = GetUIRoot())
        {
            // With the capture, the release arrives here even when the pointer has left the
            // control.
            root->SetMouseCapture(this);
            if (!HasFocus())
                root->SetFocus(this);
        }
        args.handled = true;
    }

    void CheckBox::OnMouseDown(MouseEventArgs& args)
    {
        MouseDown.Raise(this, &args);
        if (IsShown() && args.button == kLeftButton && ContainsScreenPoint({args.screenX, args.screenY}))
            BeginPress(args);
    }

    void CheckBox::OnMouseUp(MouseEventArgs& args)
    {
        Element::OnMouseUp(args);
        if (args.button != kLeftButton || GetState() != kPressed || !IsShown())
            return;
        if (UIRoot* root = GetUIRoot())
            root->ReleaseMouseCapture();
        args.handled = true;
        if (ContainsScreenPoint({args.screenX, args.screenY}))
        {
            // The state is settled before SetChecked raises its event, so the handler finds the
            // button already in hover.
            SetState(kHover);
            SetChecked(!checked, true);
        }
        else
            SetState(kNormal);
    }

    void CheckBox::OnKeyDown(KeyEventArgs& args)
    {
        KeyDown.Raise(this, &args);
        if (IsShown() && args.key == kSpaceKey)
        {
            // Key downs repeated while space is held just set the same state again; the toggle
            // waits for OnKeyUp.
            SetState(kPressed);
            args.handled = true;
        }
    }

    void CheckBox::OnKeyUp(KeyEventArgs& args)
    {
        Element::OnKeyUp(args);
        if (GetState() == kPressed && IsShown() && args.key == kSpaceKey)
        {
            SetState(kNormal);
            args.handled = true;
            SetChecked(!checked, true);
        }
    }

    // The base constructor has already set the maximum size from the check box images. Replacing
    // the images here leaves that limit as it was.
    RadioButton::RadioButton() { SetImages(L"imgRadioButtonBox", L"imgRadioButtonCheck"); }

    RadioButton::RadioButton(const RadioButton& other) : CheckBox(other) {}

    void RadioButton::SetCheckedAndNotify(bool value)
    {
        checked = value;
        RaiseCheckedChanged();
    }

    void RadioButton::OnMouseDown(MouseEventArgs& args)
    {
        // Unlike the check box, this tests IsEnabled itself and does not raise MouseDown.
        if (IsEnabled() && IsShown() && args.button == kLeftButton && ContainsScreenPoint({args.screenX, args.screenY}))
            BeginPress(args);
    }

    void RadioButton::OnMouseUp(MouseEventArgs& args)
    {
        if (!IsEnabled() || !IsShown() || args.button != kLeftButton || GetState() != kPressed)
            return;
        if (UIRoot* root = GetUIRoot())
            root->ReleaseMouseCapture();
        // The state is settled before the event: its handler sees it, and may delete the button.
        SetState(kNormal);
        args.handled = true;
        if (ContainsScreenPoint({args.screenX, args.screenY}))
        {
            // Written directly instead of through SetChecked, so no release sound is played.
            checked = !checked;
            RaiseCheckedChanged();
        }
    }

    void RadioButton::OnKeyDown(KeyEventArgs& args)
    {
        if (IsEnabled() && IsShown() && args.key == kSpaceKey)
        {
            SetState(kPressed);
            args.handled = true;
        }
    }

    void RadioButton::OnKeyUp(KeyEventArgs& args)
    {
        if (!IsEnabled() || !IsShown() || args.key != kSpaceKey)
            return;
        // A space release is consumed even when no press is under way; the flag flips only after a
        // press.
        args.handled = true;
        if (GetState() == kPressed)
        {
            checked = !checked;
            SetState(kNormal);
            RaiseCheckedChanged();
        }
    }
}
