/*
 * Turns a pointer, wheel or key position into a clamped integer and draws the thumb at the place
 * that integer maps to. Value changes pass through SetValueWide, which clamps, stores, recomputes
 * the thumb geometry and then notifies if asked. OnAnchorApplied maps value to pixels and ValueAt
 * maps pixels back, so the two formulas must change together. A drag runs from OnMouseDown, which
 * takes the mouse capture, through OnMouseMove to OnMouseUp or the loss of capture.
 */
#include "ui/controls/standard/slider.h"

#include "platform/input/window_messages.h"
#include "ui/drawing.h"
#include "ui/float_to_int.h"

#include <algorithm>
#include <cmath>

namespace UI::Controls::Standard
{
    namespace
    {
        // The difference of two 32-bit numbers can need 33 bits, so it is taken in 64 bits and
        // pinned to the nearest limit here.
        std::int32_t Saturate(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }
    }

    Slider::Slider()
        : leftEnd(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/SliderLeftButton")),
          rightEnd(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/SliderRightButton")),
          track(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/SliderTrack")), thumb(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/SliderButton"))
    {
        leftEndWidth = GetTextureSize(leftEnd).width;
        rightEndWidth = GetTextureSize(rightEnd).width;
        // Needs both end widths, so they are read from the images first.
        trackLength = GetWidth() - leftEndWidth - rightEndWidth;
        mouseEnabled = true;
        keyboardEnabled = true;
        SetMaxHeight(GetTextureSize(track).height);
    }

    Slider::Slider(const Slider& other)
        : Control(other), leftEnd(other.leftEnd), rightEnd(other.rightEnd), track(other.track), thumb(other.thumb), leftEndWidth(other.leftEndWidth),
          rightEndWidth(other.rightEndWidth), trackLength(other.trackLength), value(other.value), minimum(other.minimum), maximum(other.maximum)
    {
        // The drag state and the thumb rectangle are not copied: a clone starts undragged, and
        // OnAnchorApplied works out its geometry.
        clickStep = other.clickStep;
    }

    Slider::~Slider() = default;

    std::int32_t Slider::Clamped(std::int64_t candidate) const
    {
        // The upper bound is applied first so that the minimum wins when the bounds are reversed:
        // 5 in a range of 10 to 0 becomes 0, then 10.
        if (candidate > maximum)
            candidate = maximum;
        if (candidate < minimum)
            candidate = minimum;
        return static_cast<std::int32_t>(candidate);
    }

    void Slider::SetValueWide(std::int64_t candidate, bool notify)
    {
        const std::int32_t clamped = Clamped(candidate);
        if (clamped == value)
            return;
        value = clamped;
        // The thumb is placed before the notification, so a handler that reads the geometry sees
        // it match the new value.
        OnAnchorApplied();
        if (notify)
            OnValueChanged();
    }

    void Slider::SetValue(std::int32_t newValue, bool notify) { SetValueWide(newValue, notify); }

    void Slider::SetRange(std::int32_t newMinimum, std::int32_t newMaximum)
    {
        minimum = newMinimum;
        maximum = newMaximum;
        // Submitting the current value again pulls it into the new bounds: 50 becomes 20 in a
        // range of 0 to 20, with a notification, while a range of 0 to 100 leaves it at 50 and
        // raises nothing.
        SetValueWide(value, true);
    }

    void Slider::OnAnchorApplied()
    {
        const float h = GetHeight();
        trackLength = GetWidth() - leftEndWidth - rightEndWidth;
        thumbRect.top = 0.0f;
        thumbRect.bottom = h;
        const FloatSize thumbSize = GetTextureSize(thumb);
        // The thumb image is scaled to the control's height with its proportions kept; without a
        // usable image the thumb is a square.
        const float w = thumbSize.height > 0.0f ? h / thumbSize.height * thumbSize.width : h;
        // An empty range (before the owner sets one) puts the thumb at the start of the track.
        const std::int64_t range = std::int64_t(maximum) - minimum;
        const float ratio = range != 0 ? static_cast<float>(std::int64_t(value) - minimum) / static_cast<float>(range) : 0.0f;
        // The centre travels the track less one thumb width, so the thumb never overhangs the
        // ends. With left end 10, track 200, thumb 20 and value 25 of 0 to 100, it is 10 + 10 +
        // 0.25 * 180 = 65.
        thumbCentre = TruncateClamped(leftEndWidth + w * 0.5f + ratio * (trackLength - w));
        thumbRect.left = static_cast<float>(thumbCentre) - w / 2.0f;
        thumbRect.right = static_cast<float>(thumbCentre) + w / 2.0f;
    }

    std::int32_t Slider::ValueAt(float x) const
    {
        const float w = thumbRect.right - thumbRect.left;
        const float free = trackLength - w;
        // A track no longer than the thumb has only one place: the minimum.
        if (free <= 0.0f)
            return minimum;
        const double range = static_cast<double>(std::int64_t(maximum) - minimum);
        // Inverts the thumb placement, with 0.5 added to round: x = 65 in that example gives 45 /
        // 180 * 100 + 0.5 = 25.5, cut to 25.
        return TruncateClamped(static_cast<double>((x - leftEndWidth - w * 0.5f) / free) * range + minimum + 0.5);
    }

    void Slider::Draw(const DrawContext& context)
    {
        const float h = GetHeight();
        DrawImageScaled(track, context, {leftEndWidth, 0.0f}, {trackLength, h});
        DrawImageScaled(leftEnd, context, {0.0f, 0.0f}, {leftEndWidth, h});
        DrawImageScaled(rightEnd, context, {GetWidth() - rightEndWidth, 0.0f}, {rightEndWidth, h});
        // Drawn last so that the thumb lies over the track and the end images.
        DrawImageScaled(thumb, context, {thumbRect.left, thumbRect.top}, {thumbRect.right - thumbRect.left, thumbRect.bottom - thumbRect.top});
    }

    void Slider::OnMouseDown(MouseEventArgs& args)
    {
        if (!TakesInput() || args.button != 1)
            return;
        const float x = args.localX, y = args.localY;
        if (x >= thumbRect.left && x < thumbRect.right && y >= thumbRect.top && y < thumbRect.bottom)
        {
            dragging = true;
            if (GetUIRoot() != nullptr)
                GetUIRoot()->SetMouseCapture(this);
            dragStart = TruncateClamped(x);
            // Keeps the distance from pointer to thumb centre, so the thumb does not jump when
            // grabbed: a press at 60 with the centre at 65 stores 5, which each move adds back.
            dragOffset = Saturate(std::int64_t(thumbCentre) - dragStart);
            args.handled = true;
            return;
        }
        bool acted = false;
        if (clickStep == 0)
        {
            // The whole drawn track takes a jump, its last left-end-width units included.
            if (x >= leftEndWidth && x < leftEndWidth + trackLength && y >= 0.0f && y < GetHeight())
            {
                dragStart = TruncateClamped(x);
                // After a jump the centre follows the pointer itself, and the same press carries
                // on as a drag.
                dragOffset = 0;
                dragging = true;
                if (GetUIRoot() != nullptr)
                    GetUIRoot()->SetMouseCapture(this);
                SetValue(ValueAt(x), true);
                acted = true;
            }
        }
        else if (x >= 0.0f && x < GetWidth() && y >= 0.0f && y < GetHeight())
        {
            if (x > thumbRect.right)
            {
                // Widened before the step so that a value near the integer limits clamps instead
                // of overflowing.
                SetValueWide(std::int64_t(value) + clickStep, true);
                acted = true;
            }
            else if (x < thumbRect.left)
            {
                SetValueWide(std::int64_t(value) - clickStep, true);
                acted = true;
            }
        }
        if (acted)
            args.handled = true;
        // Reached by left presses that miss the thumb, whether or not they changed the value; a
        // grab of the thumb returns earlier and raises nothing.
        MouseDown.Raise(this, &args);
    }

    void Slider::OnMouseMove(MouseEventArgs& args)
    {
        if (!TakesInput())
            return;
        if (!dragging)
        {
            Control::OnMouseMove(args);
            return;
        }
        SetValue(ValueAt(args.localX + static_cast<float>(dragOffset)), true);
        args.handled = true;
    }

    void Slider::OnMouseUp(MouseEventArgs& args)
    {
        if (!TakesInput() || args.button != 1)
            return;
        if (!dragging)
        {
            Control::OnMouseUp(args);
            return;
        }
        dragging = false;
        if (GetUIRoot() != nullptr)
            GetUIRoot()->ReleaseMouseCapture();
        MouseUp.Raise(this, &args);
        args.handled = true;
    }

    void Slider::OnMouseWheel(MouseEventArgs& args)
    {
        if (!TakesInput())
            return;
        // Positive wheel lines lower the value, and the wheel is marked handled even when the
        // value is already at a bound.
        SetValueWide(std::int64_t(value) - args.wheelLines, true);
        args.handled = true;
        MouseWheel.Raise(this, &args);
    }

    void Slider::OnKeyDown(KeyEventArgs& args)
    {
        if (!TakesInput())
            return;
        namespace Key = Platform::Key;
        // A page is a tenth of the range but at least 10: 50 for 0 to 500, and 10 for 0 to 40.
        // Being 64-bit, it also widens the sums below.
        const std::int64_t page = std::max<std::int64_t>((std::int64_t(maximum) - minimum) / 10, 10);
        std::int64_t target = 0;
        switch (static_cast<std::uint32_t>(args.key))
        {
        case Key::kPrior: target = value + page; break;
        case Key::kNext: target = value - page; break;
        case Key::kHome: target = minimum; break;
        case Key::kEnd: target = maximum; break;
        case Key::kLeft:
        case Key::kDown: target = std::int64_t(value) - 1; break;
        case Key::kRight:
        case Key::kUp: target = std::int64_t(value) + 1; break;
        // Only keys the slider does not use reach KeyDown subscribers, and they stay unhandled.
        default: KeyDown.Raise(this, &args); return;
        }
        SetValueWide(target, true);
        args.handled = true;
    }
}
