/*
 * Drives a scroll bar built from arrow buttons, which are child controls, and a track and thumb
 * that it paints and hit-tests itself. The model holds the range, page and position; UpdateLayout
 * turns the bar's size and art into the track rectangle, and UpdateThumb turns the model and that
 * track into the thumb, so a layout has to come before its thumb is right. Arrow presses,
 * held-arrow repeats and clicks on the track go through ScrollBy, which changes the model, moves
 * the thumb and then raises ScrollChanged. A thumb drag runs the other way, from thumb pixels to
 * model position. The compact style lays out and handles its buttons but paints neither track nor
 * thumb.
 */
#include "ui/controls/standard/scrollbar.h"

#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/style_variables.h"
#include "ui/drawing.h"
#include "ui/float_to_int.h"
#include "ui/framework_clock.h"
#include "ui/renderer_2d.h"

#include <algorithm>
#include <cmath>

namespace UI::Controls::Standard
{
    namespace
    {
        const wchar_t* const kTrack = L"Art/2DArt/UIImages/ScrollbarTrack";
        const wchar_t* const kThumbTop = L"Art/2DArt/UIImages/ScrollbarThumbTop";
        const wchar_t* const kThumbMiddle = L"Art/2DArt/UIImages/ScrollbarThumbMiddle";
        const wchar_t* const kThumbBottom = L"Art/2DArt/UIImages/ScrollbarThumbBottom";
        const wchar_t* const kCompactEnd = L"Art/2DArt/UIImages/CompactScrollbarEnd";
        const wchar_t* const kUp = L"Art/2DArt/UIImages/ScrollbarUp";
        const wchar_t* const kDown = L"Art/2DArt/UIImages/ScrollbarDown";
        const wchar_t* const kCompactUp = L"Art/2DArt/UIImages/CompactScrollbarUp";
        const wchar_t* const kCompactDown = L"Art/2DArt/UIImages/CompactScrollbarDown";
        // Three quarters of a full turn, 1.5 times pi; DrawPiece uses it to lay the vertical art
        // along a horizontal bar.
        constexpr float kThreeQuarterTurnRadians = 4.712389f;
        // Both delays are compared with differences of GetFrameworkTime, so they are in that
        // clock's units. The first applies between the press and the first repeat, the second
        // between later repeats.
        constexpr double kFirstRepeatDelay = 0.33;
        constexpr double kRepeatDelay = 0.02;

        Element* CreateArrowButton() { return new ImageButton(true); }
        // Gives states 0 to 2 the same picture, which is why ArrowImageSize can measure state 0
        // alone. The button must be one that has button images, since the pointer is dereferenced
        // unchecked.
        void SetArrowImages(Element& button, const wchar_t* name)
        {
            ButtonImages& images = *button.GetButtonImages();
            for (std::int32_t state = 0; state < 3; ++state)
                images.SetImage(state, name);
            images.SetDrawMode(ImageButton::kStretched);
        }
        // The cast is unchecked, so this may be given only buttons made by CreateArrowButton or
        // copies of them.
        void SetArrowOrientation(Element& button, std::int32_t orientation) { static_cast<ImageButton&>(button).orientation = orientation; }
        FloatSize ArrowImageSize(Element& button) { return GetTextureSize(button.GetButtonImages()->GetImage(0)); }

        // A missing image counts as zero pixels here and in ScrollImageHeight, so the size
        // arithmetic goes on without a null test at every use.
        std::int32_t ScrollImageWidth(const std::shared_ptr<Image>& image) { return image ? static_cast<std::int32_t>(image->width) : 0; }
        std::int32_t ScrollImageHeight(const std::shared_ptr<Image>& image) { return image ? static_cast<std::int32_t>(image->height) : 0; }
        // Half-open test: the left and top edges belong to the rectangle, the right and bottom do
        // not. An empty rectangle, such as the track of a bar too short for its arrows, therefore
        // contains no point.
        bool Inside(const ScrollRect& r, std::int32_t x, std::int32_t y) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; }
        // Pixel and step arithmetic is done in 64 bits and saturates here, so extreme ranges end
        // at the 32-bit limits instead of wrapping round to the other sign.
        std::int32_t NarrowToInt32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }
    }

    Scrollbar::Scrollbar()
    {
        // Without the style variable the model keeps the increment it was built with.
        if (const float* increment = FindStyleNumber(L"$defaultScrollIncrement"))
            model.increment = TruncateClamped(*increment);
        trackImage = ImageLibrary::Get().Find(kTrack);
        thumbTop = ImageLibrary::Get().Find(kThumbTop);
        thumbMiddle = ImageLibrary::Get().Find(kThumbMiddle);
        thumbBottom = ImageLibrary::Get().Find(kThumbBottom);
        const float referenceHeight = static_cast<float>(Renderer2D::Get().referenceHeight);
        // The shortest thumb has room for both end caps, so they do not overlap, and is at least
        // 2% of the reference height. With a reference height of 1080 that share is 21.6, rounded
        // up to 22.
        minThumbLength = std::max(ScrollImageHeight(thumbTop) + ScrollImageHeight(thumbBottom), TruncatePixel(std::ceil(referenceHeight * 0.02f)));
        const std::shared_ptr<Image> endImage = ImageLibrary::Get().Find(kCompactEnd);
        trackImageWidth = ScrollImageWidth(trackImage);
        compactEndImageWidth = ScrollImageWidth(endImage);
        SetWidth(static_cast<float>(trackImageWidth));

        upButton = CreateArrowButton();
        children.Append(upButton);
        // The copy constructor finds the buttons again by these three names, so a name changed
        // here has to change there too.
        upButton->SetName(L"button_up");
        SetArrowImages(*upButton, kUp);
        downButton = CreateArrowButton();
        children.Append(downButton);
        downButton->SetName(L"button_down");
        SetArrowImages(*downButton, kDown);
        endButton = CreateArrowButton();
        children.Append(endButton);
        endButton->SetName(L"button_end");
        SetArrowImages(*endButton, kCompactEnd);
        // Only the compact style shows the third button; UpdateLayout makes it visible.
        endButton->SetVisible(false);
        SubscribeButtons();
    }

    Scrollbar::Scrollbar(const Scrollbar& other)
        : Control(other), model(other.model), drawEnabled(other.drawEnabled), thumbVisible(other.thumbVisible), minThumbLength(other.minThumbLength),
          style(other.style), trackImage(other.trackImage), thumbMiddle(other.thumbMiddle), thumbTop(other.thumbTop), thumbBottom(other.thumbBottom),
          grip(other.grip), trackImageWidth(other.trackImageWidth), compactEndImageWidth(other.compactEndImageWidth), dragging(other.dragging),
          track(other.track), thumb(other.thumb), thumbMiddleLength(other.thumbMiddleLength), gripOffset(other.gripOffset), lastX(other.lastX),
          lastY(other.lastY), repeatState(other.repeatState), pressTime(other.pressTime), dragOffset(other.dragOffset)
    {
        // The pointers are looked up among this bar's own children rather than copied, because the
        // other bar's pointers would lead to the other bar's buttons. The handlers are bound to
        // this object for the same reason, and the layout runs last because it needs the buttons.
        upButton = children.FindByPath(L"button_up");
        downButton = children.FindByPath(L"button_down");
        endButton = children.FindByPath(L"button_end");
        SubscribeButtons();
        UpdateLayout();
    }

    Scrollbar::~Scrollbar() = default;

    // Both constructors call this once the button pointers are set. A button that was not found is
    // skipped. The end button differs only in its press, which first jumps to the end of the
    // range; its other events share the arrows' handlers.
    void Scrollbar::SubscribeButtons()
    {
        for (Element* button : {upButton, downButton, endButton})
        {
            if (button == nullptr)
                continue;
            if (button == endButton)
                button->MouseDown.Subscribe(this, &Scrollbar::OnEndMouseDown);
            else
                button->MouseDown.Subscribe(this, &Scrollbar::OnArrowMouseDown);
            button->MouseUp.Subscribe(this, &Scrollbar::OnArrowMouseUp);
            button->MouseMove.Subscribe(this, &Scrollbar::OnArrowMouseMove);
            button->MouseEnter.Subscribe(this, &Scrollbar::OnArrowMouseEnter);
            button->MouseLeave.Subscribe(this, &Scrollbar::OnArrowMouseLeave);
        }
    }

    // --- The model -----------------------------------------------------------------------------------

    void Scrollbar::Raise(std::int32_t delta)
    {
        // The arguments live on the stack, so a listener may use them only during the call.
        ScrollEventArgs args;
        args.delta = delta;
        ScrollChanged.Raise(this, &args);
    }

    // Moves the thumb without raising ScrollChanged, as do SetPageSize and SetRange, so code that
    // adjusts the bar is not called back for its own change. ScrollBy and ScrollIntoView do raise
    // it.
    void Scrollbar::SetScrollPosition(std::int32_t p)
    {
        model.SetPosition(p);
        UpdateThumb();
    }

    void Scrollbar::SetPageSize(std::int32_t page, std::int32_t pageExtent)
    {
        model.SetPageSize(page, pageExtent);
        UpdateThumb();
    }

    void Scrollbar::SetRange(std::int32_t minimum, std::int32_t maximum)
    {
        model.SetRange(minimum, maximum);
        UpdateThumb();
    }

    void Scrollbar::ScrollBy(std::int32_t steps)
    {
        // The thumb is moved before the event goes out, so a listener sees the bar in its new
        // state. The event is raised even when the delta is zero.
        const std::int32_t delta = model.ScrollBy(steps);
        UpdateThumb();
        Raise(delta);
    }

    void Scrollbar::ScrollIntoView(std::int32_t index)
    {
        const std::int32_t delta = model.ScrollIntoView(index);
        UpdateThumb();
        Raise(delta);
    }

    void Scrollbar::UpdateThumb()
    {
        const bool horizontal = Horizontal();
        // These refer to the two edges along the scrolling direction, so one calculation serves
        // both directions. The edges across the bar are set by UpdateLayout and stay untouched
        // here.
        std::int32_t& nearEdge = horizontal ? thumb.left : thumb.top;
        std::int32_t& farEdge = horizontal ? thumb.right : thumb.bottom;
        if (style != kCompact)
        {
            const std::int64_t span = std::int64_t(model.maximum) - model.minimum;
            // The whole range fits in one page: the thumb shrinks to nothing and is hidden, which
            // also turns off dragging and paging by clicks on the track. It also keeps a zero span
            // out of the division below, as long as the page is not negative.
            if (span <= model.page)
            {
                farEdge = nearEdge;
                thumbVisible = false;
            }
            else
            {
                const std::int32_t trackNear = horizontal ? track.left : track.top;
                const std::int64_t trackLength = std::int64_t(horizontal ? track.right : track.bottom) - trackNear;
                // The thumb takes the page's share of the track, but no less than the minimum. For
                // a range of 0 to 100, a page of 10 and a track 200 long, that is 10 * 200 / 100 =
                // 20.
                const std::int64_t length = std::max<std::int64_t>(model.page * trackLength / span, minThumbLength);
                // The position has span less pageExtent steps to travel, and the thumb has the
                // track less its own length. With a pageExtent of 10, a track from 16 to 216 and a
                // thumb of 20, position 45 gives 180 / 90 * 45 + 16 = 106, and position 90 gives
                // 196, so the far edge meets the track's end at 216. The fallback of 1 keeps the
                // divisor positive.
                const std::int64_t denominator = span > model.pageExtent ? span - model.pageExtent : 1;
                const std::int32_t top = TruncatePixel(static_cast<float>(trackLength - length) / static_cast<float>(denominator) *
                                                      static_cast<float>(std::int64_t(model.position) - model.minimum) +
                                                  static_cast<float>(trackNear));
                nearEdge = top;
                farEdge = NarrowToInt32(top + length);
                thumbVisible = true;
            }
        }
        const float thumbLength = static_cast<float>(std::int64_t(farEdge) - nearEdge);
        // What is left between the two caps is filled by the repeated middle piece; a thumb
        // shorter than its caps has no middle rather than a negative one.
        thumbMiddleLength = std::max(0.0f, thumbLength - static_cast<float>(ScrollImageHeight(thumbTop)) - static_cast<float>(ScrollImageHeight(thumbBottom)));
        // Centres the grip on the thumb: a thumb of 60 and a grip of 10 give 30 - 5 = 25 from the
        // near edge.
        if (grip && grip->texture)
            gripOffset = std::max(0.0f, thumbLength * 0.5f - static_cast<float>(grip->height) * 0.5f);
    }

    // --- Layout --------------------------------------------------------------------------------------

    void Scrollbar::UpdateLayout()
    {
        // The constructor sizes the bar before its buttons exist.
        if (upButton == nullptr || downButton == nullptr || endButton == nullptr)
            return;
        Element& up = *upButton;
        Element& down = *downButton;
        const FloatSize upImage = ArrowImageSize(up), downImage = ArrowImageSize(down);
        if (style == kHorizontal)
        {
            // The art is drawn for a vertical bar, so here the track's width becomes the height
            // and each arrow's width and height are swapped.
            SetHeight(static_cast<float>(trackImageWidth));
            up.SetSizeXY(upImage.height, upImage.width);
            down.SetSizeXY(downImage.height, downImage.width);
            // The anchors are applied after the sizes are set, and the positions read after that,
            // because the track is derived from where the arrows end up.
            up.SetHorizontalAnchor(kAnchorInsideLeft, up.anchorOffset);
            down.SetHorizontalAnchor(kAnchorInsideRight, down.anchorOffset);
            up.SetY(0.0f);
            down.SetY(0.0f);
            const FloatPoint u = up.GetPosition(), d = down.GetPosition();
            // The track runs from the end of the first arrow to the start of the second. When the
            // bar is too short for both, the max makes the track empty instead of inverted: a
            // first arrow ending at 16 and a second starting at 10 give 16 to 16.
            track = {TruncatePixel(u.x + up.GetWidth()), TruncatePixel(u.y), TruncatePixel(std::max(u.x + up.GetWidth(), d.x)), TruncatePixel(d.y + down.GetHeight())};
            // Only the extent across the bar is set here; UpdateThumb at the end fills in the
            // edges along it.
            thumb.top = 0;
            thumb.bottom = TruncatePixel(GetHeight());
        }
        else
        {
            if (style == kCompact)
            {
                SetWidth(static_cast<float>(compactEndImageWidth));
                const FloatSize endImage = ArrowImageSize(*endButton);
                endButton->SetSizeXY(endImage.width, endImage.height);
            }
            else
                SetWidth(static_cast<float>(trackImageWidth));
            up.SetSizeXY(upImage.width, upImage.height);
            down.SetSizeXY(downImage.width, downImage.height);
            up.SetHorizontalAnchor(kAnchorInsideLeft, up.anchorOffset);
            down.SetHorizontalAnchor(kAnchorInsideLeft, down.anchorOffset);
            up.SetPosition(0.0f, 0.0f);
            down.SetY(GetHeight() - down.GetHeight());
            const FloatPoint u = up.GetPosition(), d = down.GetPosition();
            // Read while the down arrow still stands at the bottom of the bar. The compact style
            // moves that arrow afterwards, so its track keeps the full length.
            track = {TruncatePixel(u.x), TruncatePixel(u.y + up.GetHeight()), TruncatePixel(d.x + down.GetWidth()), TruncatePixel(std::max(u.y + up.GetHeight(), d.y))};
            thumb.left = 0;
            thumb.right = TruncatePixel(GetWidth());
            if (style == kCompact)
            {
                // Compact buttons are stacked from the top: up, down, then the end button, which
                // takes the down arrow's size.
                down.SetY(u.y + up.GetHeight());
                endButton->SetY(down.GetPosition().y + down.GetHeight());
                endButton->SetSize(down.GetSize());
                endButton->SetVisible(true);
            }
        }
        UpdateThumb();
    }

    // The order matters: the pictures come first because UpdateLayout sizes the arrows from them,
    // and the layout comes before the limits because the thickness is read from the fresh track.
    // Equal minimum and maximum then fix the bar's thickness, leaving its length free.
    void Scrollbar::SetStyle(std::int32_t newStyle)
    {
        style = newStyle;
        if (style == kCompact)
        {
            SetArrowImages(*upButton, kCompactUp);
            SetArrowImages(*downButton, kCompactDown);
            // Room for the three stacked buttons, measured from the compact pictures just set.
            SetMinHeight(ArrowImageSize(*upButton).height + ArrowImageSize(*downButton).height + ArrowImageSize(*endButton).height);
        }
        else
        {
            SetArrowImages(*upButton, kUp);
            SetArrowImages(*downButton, kDown);
        }
        UpdateLayout();
        if (style == kHorizontal)
        {
            SetArrowOrientation(*upButton, ImageButton::kThreeQuarterTurn);
            SetArrowOrientation(*downButton, ImageButton::kThreeQuarterTurn);
            const float thickness = static_cast<float>(std::int64_t(track.bottom) - track.top);
            SetMaxHeight(thickness);
            SetMinHeight(thickness);
            SetHeight(thickness);
        }
        else
        {
            SetArrowOrientation(*upButton, ImageButton::kUpright);
            SetArrowOrientation(*downButton, ImageButton::kUpright);
            const float thickness = static_cast<float>(std::int64_t(track.right) - track.left);
            SetMaxWidth(thickness);
            SetMinWidth(thickness);
            SetWidth(thickness);
        }
    }

    void Scrollbar::OnSizeChanged()
    {
        Control::OnSizeChanged();
        // A size the limits refuse (track art wider than the arrows the limits came from) would
        // otherwise lay out again for ever: the size set from the layout itself stops here.
        if (layingOut)
            return;
        layingOut = true;
        UpdateLayout();
        layingOut = false;
    }

    // --- Input ---------------------------------------------------------------------------------------

    void Scrollbar::ReleaseCapture(const MouseEventArgs& args)
    {
        // The pointer is recorded and the drag ended whether or not the bar is attached to a root.
        // UpdateThumb then moves the thumb from where the pointer left it to the exact place of
        // the model's position.
        if (GetUIRoot() != nullptr)
            GetUIRoot()->ReleaseMouseCapture();
        lastX = TruncatePixel(args.localX);
        lastY = TruncatePixel(args.localY);
        dragging = false;
        UpdateThumb();
    }

    void Scrollbar::OnMouseCaptureLost()
    {
        // No release will come: the thumb drag ends where the model stands.
        if (!dragging)
            return;
        dragging = false;
        UpdateThumb();
    }

    void Scrollbar::OnArrowMouseDown(Element* sender, MouseEventArgs* args)
    {
        if (args->button != 1)
            return;
        lastX = TruncatePixel(args->localX);
        lastY = TruncatePixel(args->localY);
        if (sender == upButton || sender == downButton)
        {
            // The arrow takes the capture, not the bar, and Update repeats only while that same
            // arrow still holds it.
            if (GetUIRoot() != nullptr)
                GetUIRoot()->SetMouseCapture(sender);
            SetRepeatState(sender == upButton ? kUpFirstDelay : kDownFirstDelay);
            pressTime = GetFrameworkTime();
            args->handled = true;
            // The first step happens at once on the press; the repeats come later from Update,
            // timed from pressTime.
            ScrollBy(sender == upButton ? -1 : 1);
        }
        // The press also goes through the bar's own handler, so listeners on the bar's MouseDown
        // hear of presses on its buttons. The end button reaches this too, without capture or
        // repeat.
        OnMouseDown(*args);
    }

    void Scrollbar::OnEndMouseDown(Element* sender, MouseEventArgs* args)
    {
        // Jumps to the end of the range for whichever mouse button was pressed; the shared handler
        // below acts on button 1 alone.
        ScrollIntoView(model.maximum);
        OnArrowMouseDown(sender, args);
    }

    void Scrollbar::OnArrowMouseUp(Element* sender, MouseEventArgs* args)
    {
        // A pressed button holding the capture releases it itself right after this handler;
        // taking it away first would leave the button drawn pressed.
        UIRoot* root = GetUIRoot();
        const auto* button = dynamic_cast<const ButtonBase*>(sender);
        if (root != nullptr && root->GetCapturedControl() == sender && button != nullptr && button->GetState() == ButtonBase::kPressed)
        {
            lastX = TruncatePixel(args->localX);
            lastY = TruncatePixel(args->localY);
            dragging = false;
            UpdateThumb();
        }
        else
            ReleaseCapture(*args);
        // Stops the repeat whichever way the capture is given up.
        SetRepeatState(kIdle);
    }

    // Suspends the repeat while the held pointer is off the arrow and resumes it on return. Coming
    // back leads straight to the repeating state even if the first delay had not run out, so the
    // short delay applies from then on. Each arrow can resume only its own repeat.
    void Scrollbar::OnArrowMouseMove(Element* sender, MouseEventArgs* args)
    {
        if (!UIRoot::IsMouseButtonDown(1))
            return;
        const bool inside = sender->GetScreenRect().Contains({args->screenX, args->screenY});
        if (repeatState != kUpOutside && repeatState != kDownOutside)
        {
            if (!inside)
                SetRepeatState(sender == upButton ? kUpOutside : kDownOutside);
        }
        else if (inside)
        {
            if (repeatState == kUpOutside && sender == upButton)
                SetRepeatState(kUpRepeating);
            else if (repeatState == kDownOutside && sender == downButton)
                SetRepeatState(kDownRepeating);
        }
    }

    void Scrollbar::OnArrowMouseEnter(Element*, MouseEventArgs* args) { OnMouseEnter(*args); }

    void Scrollbar::OnArrowMouseLeave(Element*, MouseEventArgs* args)
    {
        // Moving from an arrow onto the track leaves the button but not the bar, so the leave is
        // passed on only when the pointer is outside the whole bar.
        if (!GetScreenRect().Contains({args->screenX, args->screenY}))
            OnMouseLeave(*args);
    }

    void Scrollbar::OnMouseDown(MouseEventArgs& args)
    {
        if (args.button == 1)
        {
            const std::int32_t x = TruncatePixel(args.localX), y = TruncatePixel(args.localY);
            lastX = x;
            lastY = y;
            // The thumb is tested before the track because it lies on it; the other way round, a
            // press on the thumb would never start a drag.
            if (thumbVisible && Inside(thumb, x, y))
            {
                if (style != kCompact)
                {
                    if (GetUIRoot() != nullptr)
                        GetUIRoot()->SetMouseCapture(this);
                    dragging = true;
                    // Remembers where along the thumb it was gripped, so that the thumb does not
                    // jump to put its near edge under the pointer.
                    dragOffset = Horizontal() ? x - thumb.left : y - thumb.top;
                }
                args.handled = true;
            }
            else if (Inside(track, x, y))
            {
                if (GetUIRoot() != nullptr)
                    GetUIRoot()->SetMouseCapture(this);
                if (thumbVisible)
                {
                    const std::int32_t along = Horizontal() ? x : y;
                    const std::int32_t nearEdge = Horizontal() ? thumb.left : thumb.top;
                    const std::int32_t farEdge = Horizontal() ? thumb.right : thumb.bottom;
                    // A press beside the thumb scrolls towards the pointer by page less one steps:
                    // with a page of 10, -9 before the thumb and 9 after it. The sum is made in 64
                    // bits so that it cannot overflow.
                    if (along < nearEdge)
                        ScrollBy(NarrowToInt32(1 - std::int64_t(model.page)));
                    else if (along >= farEdge)
                        ScrollBy(NarrowToInt32(std::int64_t(model.page) - 1));
                }
                args.handled = true;
            }
        }
        // Raised for every button, and also when the press was already marked as handled above.
        MouseDown.Raise(this, &args);
    }

    void Scrollbar::OnMouseUp(MouseEventArgs& args)
    {
        ReleaseCapture(args);
        Control::OnMouseUp(args);
    }

    void Scrollbar::OnMouseMove(MouseEventArgs& args)
    {
        lastX = TruncatePixel(args.localX);
        lastY = TruncatePixel(args.localY);
        if (dragging)
        {
            const bool horizontal = Horizontal();
            std::int32_t& nearEdge = horizontal ? thumb.left : thumb.top;
            std::int32_t& farEdge = horizontal ? thumb.right : thumb.bottom;
            const std::int64_t trackNear = horizontal ? track.left : track.top;
            const std::int64_t trackFar = horizontal ? track.right : track.bottom;
            const std::int64_t newNear = std::int64_t(horizontal ? lastX : lastY) - dragOffset;
            // Both edges move by the same amount, so the thumb keeps its length, and the clamp
            // below shifts the two together. A thumb from 106 to 126 gripped 5 in, with the
            // pointer at 300 and a track ending at 216, first goes to 295 to 315 and is then
            // pushed back to 196 to 216.
            std::int64_t a = newNear, b = std::int64_t(farEdge) + (newNear - nearEdge);
            if (a < trackNear)
            {
                b += trackNear - a;
                a = trackNear;
            }
            else if (b > trackFar)
            {
                a -= b - trackFar;
                b = trackFar;
            }
            nearEdge = NarrowToInt32(a);
            farEdge = NarrowToInt32(b);
            // The pixels the thumb can travel, against the positions they stand for.
            const std::int64_t free = (trackFar - trackNear) - (b - a);
            const std::int64_t range = std::int64_t(model.maximum) - model.pageExtent - model.minimum;
            const std::int32_t old = model.position;
            // A thumb as long as the track, or nothing to scroll, has no position to choose: it stays.
            if (free != 0 && range != 0)
                model.position = NarrowToInt32(model.minimum + ((a - trackNear) + free / (2 * range)) * range / free);
            // The delta of a drag is the old position less the new one, so moving towards the
            // maximum reports a negative number. It is raised on every move of the drag, even when
            // the position stays the same.
            Raise(NarrowToInt32(std::int64_t(old) - model.position));
            args.handled = true;
        }
        Control::OnMouseMove(args);
    }

    void Scrollbar::SetRepeatState(std::int32_t state)
    {
        repeatState = state;
        // Update does nothing while idle, so leaving idle has to ask for updates.
        if (repeatState != kIdle)
            RequestUpdate();
    }

    void Scrollbar::Update(float, float)
    {
        if (repeatState == kIdle)
            return;
        // A held arrow repeats only while it holds the capture: once the capture is gone (the
        // window was left mid-press) no release will come to stop it.
        const UIRoot* root = GetUIRoot();
        // The three up states belong to the up arrow and the rest to the down arrow, which tells
        // whose capture to check.
        const bool up = repeatState == kUpFirstDelay || repeatState == kUpRepeating || repeatState == kUpOutside;
        if (root == nullptr || root->GetCapturedControl() != (up ? upButton : downButton))
        {
            SetRepeatState(kIdle);
            return;
        }
        const double now = GetFrameworkTime();
        const double waited = now - pressTime;
        switch (repeatState)
        {
        case kUpFirstDelay:
        case kDownFirstDelay:
            if (waited > kFirstRepeatDelay)
            {
                const bool up = repeatState == kUpFirstDelay;
                ScrollBy(up ? -1 : 1);
                SetRepeatState(up ? kUpRepeating : kDownRepeating);
                // The wait restarts from now rather than from when the step was due, so a slow
                // frame gives one step and not a burst. With updates 0.016 apart, a delay of 0.02
                // is passed on every second update.
                pressTime = now;
            }
            break;
        case kUpRepeating:
        case kDownRepeating:
            if (waited > kRepeatDelay)
            {
                ScrollBy(repeatState == kUpRepeating ? -1 : 1);
                pressTime = now;
            }
            break;
        // With the pointer off the arrow nothing scrolls, but the state is kept so that the repeat
        // can resume.
        default: break;
        }
    }

    // --- Drawing -------------------------------------------------------------------------------------

    void Scrollbar::DrawPiece(const std::shared_ptr<Image>& image, const DrawContext& context, float along, float length, float across,
                              float thickness, bool repeated) const
    {
        // Callers give the place and size along and across the bar; this maps them to x and y. The
        // turned calls still take the size as thickness by length, for the upright piece: after
        // the turn the length runs right from the start point and the thickness runs up from it,
        // which is why that point is at across plus thickness.
        if (!Horizontal())
        {
            if (repeated)
                DrawImageRepeated(image, context, {across, along}, {thickness, length});
            else
                DrawImageScaled(image, context, {across, along}, {thickness, length});
            return;
        }
        // The vertical piece turned a quarter to the left about the lower-left corner of what it covers.
        if (repeated)
            DrawImageTiledRotated(image, context, {along, across + thickness}, {thickness, length}, 0.0f, kThreeQuarterTurnRadians);
        else
            DrawImageRegion({}, image, {0.0f, 0.0f}, context, {along, across + thickness}, {thickness, length}, kThreeQuarterTurnRadians, false, false);
    }

    void Scrollbar::Draw(const DrawContext& context)
    {
        if (!drawEnabled || style == kCompact)
            return;
        const bool horizontal = Horizontal();
        const Renderer2D& renderer = Renderer2D::Get();
        // Along the bar and across it, in reference units.
        const float limitAlong = static_cast<float>(horizontal ? renderer.referenceWidth : renderer.referenceHeight);
        const float limitAcross = static_cast<float>(horizontal ? renderer.referenceHeight : renderer.referenceWidth);
        const float trackLength = static_cast<float>(horizontal ? std::int64_t(track.right) - track.left : std::int64_t(track.bottom) - track.top);
        const float trackThickness = static_cast<float>(horizontal ? std::int64_t(track.bottom) - track.top : std::int64_t(track.right) - track.left);
        // A track that is negative or larger than the reference screen draws nothing at all, thumb
        // included. The thumb's thickness and middle get the same test below.
        if (trackLength > limitAlong || trackThickness > limitAcross || trackLength < 0.0f || trackThickness < 0.0f)
            return;
        const float trackAlong = static_cast<float>(horizontal ? track.left : track.top);
        const float trackAcross = static_cast<float>(horizontal ? track.top : track.left);
        DrawPiece(trackImage, context, trackAlong, trackLength, trackAcross, trackThickness, true);
        if (!thumbVisible)
            return;
        const float thumbThickness = static_cast<float>(horizontal ? std::int64_t(thumb.bottom) - thumb.top : std::int64_t(thumb.right) - thumb.left);
        if (thumbThickness > limitAcross || thumbMiddleLength > limitAlong || thumbThickness < 0.0f || thumbMiddleLength < 0.0f)
            return;
        const float thumbNear = static_cast<float>(horizontal ? thumb.left : thumb.top);
        const float thumbFar = static_cast<float>(horizontal ? thumb.right : thumb.bottom);
        const float thumbAcross = static_cast<float>(horizontal ? thumb.top : thumb.left);
        const float topCap = static_cast<float>(ScrollImageHeight(thumbTop)), bottomCap = static_cast<float>(ScrollImageHeight(thumbBottom));
        // The middle is repeated to fill its length, while the caps and the grip are each drawn
        // once at their own length. The grip goes last so that it lies over the middle.
        DrawPiece(thumbMiddle, context, thumbNear + topCap, thumbMiddleLength, thumbAcross, thumbThickness, true);
        DrawPiece(thumbTop, context, thumbNear, topCap, thumbAcross, thumbThickness, false);
        // Both forms agree while the middle length has not been cut to zero: a thumb from 100 to
        // 132 with caps of 6 has a middle of 20, and both 132 - 6 and 100 + 6 + 20 give 126.
        const float bottomStart = horizontal ? thumbFar - bottomCap : thumbNear + topCap + thumbMiddleLength;
        DrawPiece(thumbBottom, context, bottomStart, bottomCap, thumbAcross, thumbThickness, false);
        if (grip)
            DrawPiece(grip, context, thumbNear + gripOffset, static_cast<float>(grip->height), thumbAcross, thumbThickness, false);
    }
}
