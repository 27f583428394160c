/*
 * Turns mouse and Enter key input into press states, sounds, clicks and repeated clicks. A mouse
 * press takes the mouse capture and a key press doesn't; the two release handlers test for that,
 * so neither ends a press begun the other way. Update times the repeats from the moment
 * OnMouseDown stored, and disabling or hiding the button drops the press without a click.
 */
#include "ui/controls/standard/button_base.h"

#include "ui/controls/ui_root.h"

#include <cmath>

namespace UI::Controls::Standard
{
    namespace
    {
        constexpr std::int32_t kLeftMouseButton = 1;
        constexpr std::int32_t kEnterKey = 13;
    }

    ButtonBase::ButtonBase()
    {
        mouseEnabled = true;
        acceptsFocus = false;
        propagateProperties = false;
    }

    ButtonBase::ButtonBase(const ButtonBase& other)
        : Frame(other), ButtonImages(other), repeatEnabled(other.repeatEnabled), repeatInterval(other.repeatInterval),
          pressSound(other.pressSound), releaseSound(other.releaseSound), state(other.state), pulse(other.pulse)
    {
    }

    ButtonBase::~ButtonBase() = default;

    std::shared_ptr<Image>& ButtonBase::GetImage(std::int32_t)
    {
        // One object serves all callers, so it is emptied on each call to drop whatever an earlier
        // caller stored through the reference.
        static std::shared_ptr<Image> empty;
        empty.reset();
        return empty;
    }

    void ButtonBase::PlaySound(const std::shared_ptr<ClickSound>& sound)
    {
        if (sound)
            GetClickSoundPlayer().Play(*sound);
    }

    void ButtonBase::ResetPress()
    {
        // With the state no longer pressed, a release that arrives later clicks nothing.
        // OnStateChanged is not called from here.
        state = kNormal;
        repeatStart = 0.0f;
        nextRepeat = 0.0f;
        repeating = false;
    }

    void ButtonBase::SetState(std::int32_t value)
    {
        state = value;
        // Repeats are timed in Update, so a press has to ask for updates.
        if (state == kPressed)
            RequestUpdate();
    }

    void ButtonBase::SetPulse(bool on)
    {
        pulse = on;
        if (pulse)
            RequestUpdate();
    }

    void ButtonBase::Update(float time, float elapsed)
    {
        Frame::Update(time, elapsed);
        if (repeatEnabled && state == kPressed)
        {
            // Once the delay has passed, one update sets repeating with nextRepeat at zero and the
            // following one clicks. Later clicks count from the actual time: with an interval of
            // 0.1, a click at 10.53 puts the next at 10.63, so a slow frame causes no burst.
            if (repeating)
            {
                if (time >= nextRepeat)
                {
                    nextRepeat = repeatInterval + time;
                    // The update walk keeps a button deleted by the click valid until it ends.
                    OnClick();
                }
            }
            else if (repeatStart != 0.0f && time >= repeatStart)
            {
                nextRepeat = 0.0f;
                repeating = true;
            }
        }
        else
            repeating = false;
        // The absolute sine runs from 0 to 1, so the brightness swings between 0.6 and 1.0.
        if (pulse)
            SetBrightness(std::fabs(std::sin(time * 2.2f)) * 0.4f + 0.6f);
    }

    void ButtonBase::OnMouseDown(MouseEventArgs& args)
    {
        MouseDown.Raise(this, &args);
        // A handler that took the button out of the tree (a list rebuilt on the press) leaves
        // nothing to press.
        if (state == kPressed || args.button != kLeftMouseButton || GetUIRoot() == nullptr)
            return;
        if (!ContainsScreenPoint({args.screenX, args.screenY}))
            return;
        PlaySound(pressSound);
        args.handled = true;
        UIRoot* root = GetUIRoot();
        repeatStart = (root != nullptr ? root->totalTime : 0.0f) + kRepeatDelay;
        SetState(kPressed);
        // The capture brings the release here even when the pointer has left the button, and
        // OnMouseUp requires it.
        if (root != nullptr)
            root->SetMouseCapture(this);
        OnStateChanged();
    }

    void ButtonBase::OnMouseUp(MouseEventArgs& args)
    {
        Element::OnMouseUp(args);
        UIRoot* root = GetUIRoot();
        if (state == kPressed && args.button == kLeftMouseButton && root != nullptr && root->GetCapturedControl() == this)
        {
            PlaySound(releaseSound);
            args.handled = true;
            if (ContainsScreenPoint({args.screenX, args.screenY}))
            {
                // A press that already repeated its clicks ends without another.
                const bool click = !(repeatEnabled && repeating);
                state = kHover;
                // A handler may delete the button: it stays valid, out of the tree, until the UI
                // root's dispatch ends (DispatchScope), and GetUIRoot() is then null.
                if (click)
                    OnClick();
            }
            else
                state = kNormal;
            // The root may have lost this button to the click's handler.
            if (GetUIRoot() != nullptr)
                GetUIRoot()->ReleaseMouseCapture();
            OnStateChanged();
        }
        // Cleared only now, because the click decision above still reads repeating.
        repeatStart = 0.0f;
        nextRepeat = 0.0f;
        repeating = false;
    }

    void ButtonBase::OnMouseMove(MouseEventArgs& args)
    {
        Element::OnMouseMove(args);
        // A press holds its state while the pointer moves off and back; where the button is
        // released decides about the click.
        if (state == kPressed)
            return;
        args.handled = true;
        state = kHover;
        OnStateChanged();
    }

    void ButtonBase::OnMouseLeave(MouseEventArgs& args)
    {
        Element::OnMouseLeave(args);
        if (state == kPressed)
            return;
        args.handled = true;
        state = kNormal;
        OnStateChanged();
    }

    void ButtonBase::OnKeyDown(KeyEventArgs& args)
    {
        KeyDown.Raise(this, &args);
        // The state test lets a held Enter key count as one press, however often the key event
        // comes.
        if (state != kPressed && IsShown() && args.key == kEnterKey)
        {
            args.handled = true;
            SetState(kPressed);
            OnStateChanged();
        }
    }

    void ButtonBase::OnKeyUp(KeyEventArgs& args)
    {
        Element::OnKeyUp(args);
        UIRoot* root = GetUIRoot();
        if (state == kPressed && (root == nullptr || root->GetCapturedControl() != this) && args.key == kEnterKey)
        {
            args.handled = true;
            state = kNormal;
            // A button hidden since the key went down ends its press without a click.
            if (IsShown())
                OnClick();
            OnStateChanged();
        }
    }

    void ButtonBase::OnEnabledChanged()
    {
        if (!IsEnabled())
            ResetPress();
    }

    void ButtonBase::OnVisibilityChanged()
    {
        if (!IsVisible())
            ResetPress();
        Element::OnVisibilityChanged();
    }
}
