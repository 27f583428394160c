/*
 * Shows the passive skill tree as a full-screen panel whose view can be dragged, zoomed and
 * scrolled at the screen's edges, with point counts, a refund button and unmet item requirements
 * laid over it. Dragging and edge scrolling call MoveView directly, while the slider and the wheel
 * reach it through ZoomAt; MoveView and OnChildMoved then keep the view covering the screen.
 * SetSession ties the screen to a session's allocation and local player, and Unbind has to undo
 * those ties before another session is taken. The refresh methods read that bound state again each
 * time and rebuild the texts and layout from it.
 */
#include "ui/ingame/character/passive_skill_screen.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>
#include <utility>

#include "client_world/client_world.h"
#include "game/components/stats.h"
#include "items/inventory.h"
#include "items/inventory_set.h"
#include "items/item.h"
#include "items/item_components.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "ui/controls/application_focus.h"
#include "ui/controls/border_definition.h"
#include "ui/drawing.h"
#include "game/game_object.h"
#include "session/instance_session.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Stat ids as the player's StatLookup takes them. They do not ascend in label order:
        // labels 0, 1 and 2 are Strength, Dexterity and Intelligence, so a label index cannot be
        // worked out from an id by subtraction.
        constexpr int kStrength = 584, kDexterity = 590, kIntelligence = 587;
        constexpr float kPointsGap = 15.0f;
        constexpr float kEdgeScrollFactor = 0.25f;
        // Measured in the screen's own units; Update scales the resulting rectangle to pixels
        // before it compares the mouse with it.
        constexpr float kEdgeMarginX = 16.0f, kEdgeMarginY = 26.0f;
        // In percentage points for each wheel step, not a factor.
        constexpr float kWheelStep = 10.0f;

        // A theme number; a missing one is named and counts as 0.
        float ScreenThemeNumber(const wchar_t* name)
        {
            // A name that is not found is logged on each call and yields 0, so callers that divide
            // by the result must check it, as ReadZoomLimits does.
            const auto [found, value] = FindStyleFloat(name);
            if (!found)
                LOG_WARN(L"The theme has no " << name << L"; the passive skill screen uses 0");
            return found ? value : 0.0f;
        }

        // A percentage as the slider holds it: truncated, kept inside the int range. A zoom of 0.7
        // times 100 is 69.99999 in floats; read to a thousandth first, it is the 70 it stands for.
        std::int32_t Percent(float value)
        {
            // The clamp comes before the cast because converting a double outside the int32 range
            // is undefined. Rounding to thousandths only absorbs float noise: 69.9996 becomes 70,
            // while 69.9 is still truncated to 69.
            const double thousandths = std::round(double(value) * 1000.0) / 1000.0;
            return static_cast<std::int32_t>(std::clamp(thousandths, -1.0e9, 1.0e9));
        }

        // The number as the general floating format writes it.
        std::wstring General(std::int32_t value)
        {
            // A stream's default format keeps six significant digits, so 999999 is written in full
            // but 1000000 comes out as 1e+06. std::to_wstring would differ from that point on.
            std::wostringstream out;
            out << static_cast<double>(value);
            return out.str();
        }
    }

    // Looks both images up once; Draw asks for their sizes on each call and derives the whole
    // layout from them.
    FadeFrame::FadeFrame()
    {
        ImageLibrary& library = ImageLibrary::Get();
        corner_ = library.Find(L"Art/2DArt/UIImages/FadeCorner");
        side_ = library.Find(L"Art/2DArt/UIImages/FadeSide");
    }

    // Builds the frame from one corner and one side image by mirroring them. The strips fill just
    // the space between the corners: with w 1000 and cw 100, the top strip starts at 100 and is
    // 800 wide, ending at 900 where the right corner begins.
    void FadeFrame::Draw(const DrawContext& context)
    {
        const float w = GetWidth(), h = GetHeight();
        const FloatSize corner = GetTextureSize(corner_);
        const float cw = corner.width, ch = corner.height, sh = GetTextureSize(side_).height;
        for (auto [x, y, mirrorX, mirrorY] : {std::tuple{0.0f, 0.0f, false, false}, std::tuple{w - cw, 0.0f, true, false},
                                              std::tuple{0.0f, h - ch, false, true}, std::tuple{w - cw, h - ch, true, true}})
            DrawImage({}, {}, context, corner_, {x, y}, {1.0f, 1.0f}, 0.0f, mirrorX, mirrorY);
        DrawImageRegion({}, side_, {}, context, {cw, 0.0f}, {w - 2.0f * cw, sh}, 0.0f, false, false);
        DrawImageRegion({}, side_, {}, context, {cw, h - sh}, {w - 2.0f * cw, sh}, 0.0f, false, true);
        // The side image's height is the thickness of the fade, so on the vertical edges it serves
        // as the width, and the length is what the two corners leave of h.
        DrawImageTiled(side_, context, {0.0f, ch}, {sh, h - 2.0f * ch}, false, false, true);
        DrawImageTiled(side_, context, {w - sh, ch}, {sh, h - 2.0f * ch}, true, false, true);
    }

    // Creates the controls in dependency order: the view before anything that sets its mode or
    // zoom, and the zoom limits before the slider. The handlers subscribed here are unsubscribed
    // in the destructor.
    PassiveSkillScreen::PassiveSkillScreen() : InGamePanel(kFullScreen, L"Skills", L"", true, true, L"", L"")
    {
        // Content without a graph still gets its screen, empty, rather than no in-game UI at all.
        try
        {
            // If this throws, graph_ stays empty. The view is then built on a null graph and
            // FindAllocation returns null, so no points are ever shown or listened for.
            graph_ = Skills::GetPassiveSkillGraph();
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"The passive skill screen has no tree: " << Utility::ToWideStringReplacingInvalid(error.what()));
        }
        mouseEnabled = true;
        SetClipping(true);
        SetPropagateProperties(false);
        SetBackgroundColour(0xff000000u);

        view_ = new PassiveSkillGraphView(graph_.Get());
        // Index 0 puts the view ahead of the children the base panel has already made; the other
        // controls are appended after it.
        children.Insert(0, view_);
        // One fade over the whole tree (its origin is the view's middle), one over the screen.
        viewFade_ = new FadeFrame();
        view_->children.Append(viewFade_);
        viewFade_->SetScaleMode(view_->GetScaleMode());
        // The subscription below reports later changes only, so the first size is applied by hand.
        OnViewSizeChanged(view_);
        view_->SizeChanged.Subscribe(this, &PassiveSkillScreen::OnViewSizeChanged);
        screenFade_ = new FadeFrame();
        children.Append(screenFade_);
        screenFade_->SetScaleMode(kScaleBoth);
        screenFade_->SetAutoSpan(true, true);

        ImageLibrary& library = ImageLibrary::Get();
        auto* titleBar = new Standard::Picture();
        children.Append(titleBar);
        titleBar->SetImage(library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/TitleBar"), true);
        titleBar->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        titleBar->SetY(0.0f);
        titleIcon_ = new Standard::Picture();
        titleBar->children.Append(titleIcon_);
        titleIcon_->SetImage(library.Find(L"Art/2DArt/UIImages/IconPassivesScreen"), true);
        titleIcon_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        titleIcon_->SetY(17.0f);

        Standard::AdvancedLabel* title = GetTitleLabel();
        title->SetVisible(true);
        title->SetSizeXY(244.0f, 42.0f);
        title->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        title->SetY(80.0f);
        // The base panel made the title before the bar was appended, so it has to be raised above
        // the bar again.
        children.BringToFront(title);

        pointsFrame_ = new Standard::Frame();
        children.Append(pointsFrame_);
        pointsFrame_->SetPropagateProperties(false);
        pointsFrame_->SetAutoSize(true, true);
        pointsFrame_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        pointsFrame_->SetY(150.0f);
        pointsBox_ = new Standard::Picture();
        pointsFrame_->children.Append(pointsBox_);
        pointsBox_->SetImage(library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/PointsBackground"), true);
        pointsBox_->mouseEnabled = true;
        pointsLabel_ = new Standard::Label();
        pointsBox_->children.Append(pointsLabel_);
        pointsLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        pointsLabel_->SetForegroundColour(0xffffffffu);
        pointsLabel_->SetAutoSize(true, true);
        pointsLabel_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        // Clone only once the box and its label are fully set up, since the copy takes over font,
        // colour and anchor from them. The cast below relies on the label being the box's first
        // child; a child placed before it would make the cast wrong.
        respecBox_ = static_cast<Standard::Picture*>(pointsBox_->Clone());
        pointsFrame_->children.Append(respecBox_);
        respecLabel_ = static_cast<Standard::Label*>(respecBox_->children[0]);

        refundButton_ = new Standard::Button();
        pointsFrame_->children.Append(refundButton_);
        refundButton_->SetSizeXY(270.0f, ScreenThemeNumber(L"$buttonHeight"));
        refundButton_->SetText(L"Refund A Skill");
        refundButton_->Click.Subscribe(this, &PassiveSkillScreen::OnRefundClicked);
        // The button's text is already set; this call is needed to put the view in the same mode.
        // It uses both view_ and refundButton_, so it cannot move above their creation.
        SetRefundMode(PassiveSkillGraphView::kAllocate);

        // The base panel may have no close button, hence the test.
        if (Standard::ImageButton* close = GetCloseButton())
        {
            close->SetY(77.0f);
            close->SetHorizontalAnchor(kAnchorCentre, 440.0f);
            close->SetVisible(true);
            children.BringToFront(close);
        }
        requirementsBox_ = new Standard::Frame();
        children.Append(requirementsBox_);
        requirementsBox_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        requirementsBox_->SetPropagateProperties(false);
        requirementsBox_->SetBackgroundColour(0xdc000000u);
        requirementsBox_->SetBorderImages(BorderDefinition(L"Art/2DArt/UIImages/Borders/OrnateTopLeft", L"Art/2DArt/UIImages/Borders/OrnateTop",
                                                           L"Art/2DArt/UIImages/Borders/OrnateTopRight", L"Art/2DArt/UIImages/Borders/OrnateLeft",
                                                           L"Art/2DArt/UIImages/Borders/OrnateRight", L"Art/2DArt/UIImages/Borders/OrnateBottomLeft",
                                                           L"Art/2DArt/UIImages/Borders/OrnateBottom", L"Art/2DArt/UIImages/Borders/OrnateBottomRight"));
        requirementsLabel_ = new Standard::Label();
        requirementsBox_->children.Append(requirementsLabel_);
        requirementsLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        requirementsLabel_->SetForegroundColour(0xffff0000u);
        requirementsLabel_->SetPosition(10.0f, 10.0f);
        // The width is fixed at 492 and the height follows the text, so a longer list of
        // requirements makes the box taller and never wider.
        requirementsLabel_->SetAutoSize(false, true);
        requirementsLabel_->SetWidth(492.0f);
        requirementsLabel_->SetTextAlign(1);
        requirementsBox_->SetVisible(false);

        // Edge scrolling starts this far inside the screen as it is made.
        innerRect_ = {kEdgeMarginX, kEdgeMarginY, GetWidth() - kEdgeMarginX, GetHeight() - kEdgeMarginY};
        // Must come before the slider is made, because its range and first value are computed from
        // these three members.
        ReadZoomLimits();
        zoomSlider_ = new Standard::Slider();
        children.Append(zoomSlider_);
        zoomSlider_->SetSizeXY(228.0f, 100.0f);
        // Centres the slider on a band 44 high that starts at 76. At a height of 100 this gives 76
        // - 28 = 48, so its middle lies at 98, the middle of the band.
        zoomSlider_->SetY(76.0f + (44.0f - zoomSlider_->GetHeight()) / 2.0f);
        // Half the width less 390 is the offset from the centre anchor: 114 - 390 = -276.
        zoomSlider_->SetHorizontalAnchor(kAnchorCentre, zoomSlider_->GetWidth() / 2.0f - 390.0f);
        zoomSlider_->SetRange(Percent(minimumZoom_ * 100.0f), Percent(maximumZoom_ * 100.0f));
        zoomSlider_->ValueChanged.Subscribe(this, &PassiveSkillScreen::OnZoomSliderChanged);
        // The tree opens at 100% at most: a default zoom of 1.2 starts at 100, one of 0.8 starts
        // at 80.
        zoomSlider_->SetValue(Percent(std::min(defaultZoom_ * 100.0f, 100.0f)), true);
        // The view takes the slider's zoom even when the value did not change.
        OnZoomSliderChanged(zoomSlider_);

        // Subscribed once for the screen's lifetime; SetSession and LeavePlayer change only which
        // object player_ watches.
        player_.lost.Subscribe(this, &PassiveSkillScreen::OnPlayerLost);
    }

    // Leaves the limits finite, positive and in order, which the slider's range and the clamp in
    // OnMouseWheel depend on. A limit absent from the theme reads as 0 and so leads to the
    // fallback, where minimum, maximum and default are all 1 and the slider runs from 100 to 100.
    // The upper bound of 1.0e6 becomes 1.0e8 as a percentage, well inside what Percent can return.
    void PassiveSkillScreen::ReadZoomLimits()
    {
        minimumZoom_ = ScreenThemeNumber(L"$PSMinZoom");
        maximumZoom_ = ScreenThemeNumber(L"$PSMaxZoom");
        defaultZoom_ = ScreenThemeNumber(L"$PSDefaultZoom");
        // A range the tree cannot be shown in (a limit of 0 would divide by zero) holds the zoom at 1.
        if (!(std::isfinite(minimumZoom_) && std::isfinite(maximumZoom_) && minimumZoom_ > 0.0f && maximumZoom_ > 0.0f &&
              minimumZoom_ <= maximumZoom_ && maximumZoom_ <= 1.0e6f))
        {
            LOG_WARN(L"The passive skill screen's zoom range " << minimumZoom_ << L" to " << maximumZoom_ << L" is unusable; the tree stays at 100%");
            minimumZoom_ = maximumZoom_ = defaultZoom_ = 1.0f;
        }
        // The test above does not look at the default, so an infinite or NaN value can still
        // arrive here with good limits.
        if (!std::isfinite(defaultZoom_))
            defaultZoom_ = 1.0f;
    }

    // Turns the window's middle into a point relative to the view's top left corner, in the view's
    // units, which is what ZoomAt expects. With a back buffer 1920 wide, a scale of 0.8 and the
    // view at -500, that is 960 / 0.8 + 500 = 1700.
    void PassiveSkillScreen::OnZoomSliderChanged(Standard::Slider* slider)
    {
        // About the middle of the window.
        const Renderer2D& renderer = Renderer2D::Get();
        const FloatPoint scale = view_->GetScale();
        // Written as a negated test so that a NaN scale is refused as well as zero and negative
        // ones; the divisions below need a positive scale.
        if (!(scale.x > 0.0f && scale.y > 0.0f))
            return;
        const FloatPoint screen = view_->GetScreenPosition();
        const FloatPoint point{float(renderer.backBufferWidth) / 2.0f / scale.x - screen.x, float(renderer.backBufferHeight) / 2.0f / scale.y - screen.y};
        ZoomAt(static_cast<float>(double(slider->GetValue()) / 100.0), point);
    }

    void PassiveSkillScreen::OnMouseWheel(MouseEventArgs& args)
    {
        InGamePanel::OnMouseWheel(args);
        args.handled = true;
        // A notch away from the user (a negative step here) zooms in.
        const float notches = -float(args.wheelSteps);
        // Starts from the view's real factor, not from the slider's whole percentage, so fractions
        // are not lost from step to step. At 0.75 one step of -1 gives 85; at 0.95 with a maximum
        // of 1 the result is held at 100.
        const float z = std::clamp(view_->GetScaleFactor() * 100.0f + kWheelStep * notches, minimumZoom_ * 100.0f, maximumZoom_ * 100.0f);
        // The slider gets a whole percentage, while ZoomAt below gets the exact z. Zooming is done
        // here because it must keep the point under the mouse in place, whereas
        // OnZoomSliderChanged zooms about the middle of the window.
        zoomSlider_->SetValue(std::clamp(Percent(z), zoomSlider_->GetMinimum(), zoomSlider_->GetMaximum()), false);
        const FloatPoint scale = view_->GetScale();
        if (!(scale.x > 0.0f && scale.y > 0.0f))
            return;
        const FloatPoint screen = view_->GetScreenPosition();
        ZoomAt(z * 0.01f, {args.screenX / scale.x - screen.x, args.screenY / scale.y - screen.y});
    }

    // Changes the zoom and then moves the view so that the given point stays where it was on the
    // screen. The point is in view units from the view's top left corner, measured at the old
    // zoom. Sizes or zooms that are zero, negative or NaN leave the view untouched.
    void PassiveSkillScreen::ZoomAt(float zoom, FloatPoint point)
    {
        const float w = view_->GetWidth(), h = view_->GetHeight();
        if (!(w > 0.0f && h > 0.0f) || !(zoom > 0.0f) || !std::isfinite(zoom))
            return;
        // Has to be read before the factor changes. Both measurements are in screen units because
        // the view's own unit changes size with the zoom, so values from before and after could
        // not be subtracted in it.
        const FloatPoint s0 = view_->ToScreenUnits(view_->GetScreenPosition()), z0 = view_->ToScreenUnits({w, h});
        // The point as a fraction of the view's size, which stays the same through a zoom.
        const FloatPoint f{point.x / w, point.y / h};
        view_->SetScaleFactor(zoom, true, false);
        const FloatPoint s1 = view_->ToScreenUnits(view_->GetScreenPosition()), z1 = view_->ToScreenUnits({w, h});
        // On screen the point shifts by the origin's move plus its share of the growth, and the
        // move below cancels that sum. Say a view 1000 wide at 0 grows to 2000 and its origin goes
        // to -500: for f 0.25 the shift is -500 + 250 = -250, so the view moves by 250 and the
        // point is back at 250. Converting after the zoom gives the new view units, which MoveView
        // takes.
        const FloatPoint dS = view_->FromScreenUnits({s1.x - s0.x, s1.y - s0.y}), dZ = view_->FromScreenUnits({z1.x - z0.x, z1.y - z0.y});
        MoveView({-dS.x - dZ.x * f.x, -dS.y - dZ.y * f.y});
    }

    // The screen's pixel rectangle in the view's units, for comparison with the view's position: a
    // right edge at 1920 becomes 2400 at a scale of 0.8. Callers must have checked that the scale
    // is positive.
    FloatRect PassiveSkillScreen::EdgesInViewUnits() const
    {
        const FloatRect r = GetScreenRect();
        const FloatPoint scale = view_->GetScale();
        return {r.left / scale.x, r.top / scale.y, r.right / scale.x, r.bottom / scale.y};
    }

    // Moves the view by a distance in view units, positive being right and down, then pulls it
    // back if an edge of the screen is uncovered. A delta that is not finite is dropped, as it
    // would spoil the position for good.
    void PassiveSkillScreen::MoveView(FloatPoint delta)
    {
        const FloatPoint scale = view_->GetScale();
        if (!(scale.x > 0.0f && scale.y > 0.0f) || !std::isfinite(delta.x) || !std::isfinite(delta.y))
            return;
        if (delta.x != 0.0f || delta.y != 0.0f)
        {
            const FloatPoint at = view_->GetPosition();
            view_->SetPosition(at.x + delta.x, at.y + delta.y);
        }
        // A move never opens an empty strip on the side it moves away from.
        const FloatRect edges = EdgesInViewUnits();
        const FloatPoint screen = view_->GetScreenPosition();
        const float w = view_->GetWidth(), h = view_->GetHeight();
        // Read afresh after the move, because OnChildMoved may already have corrected the position
        // that was just set.
        FloatPoint at = view_->GetPosition();
        // Going left can uncover the right side. With the right edge at 2400, a view 3000 wide
        // moved from -590 to -610 ends at 2390, so 10 is added and it stops at -600. If there is
        // no such gap, the left side is checked instead.
        if (delta.x < 0.0f && screen.x + w < edges.right)
            at.x += edges.right - (screen.x + w);
        else if (screen.x > edges.left)
            at.x += edges.left - screen.x;
        if (delta.y < 0.0f && screen.y + h < edges.bottom)
            at.y += edges.bottom - (screen.y + h);
        else if (screen.y > edges.top)
            at.y += edges.top - screen.y;
        if (at != view_->GetPosition())
            view_->SetPosition(at.x, at.y);
    }

    // Checks the view's place whichever child moved, and corrects it once if it is off.
    void PassiveSkillScreen::OnChildMoved(Element* child)
    {
        InGamePanel::OnChildMoved(child);
        // The SetPosition below moves a child as well and would lead back here; the flag ends that
        // second call at once.
        if (keepingViewInPlace_)
            return;
        const FloatPoint scale = view_->GetScale();
        if (!(scale.x > 0.0f && scale.y > 0.0f))
            return;
        // The view covers the screen; one smaller than the screen sits in its middle.
        const FloatRect edges = EdgesInViewUnits();
        const FloatPoint screen = view_->GetScreenPosition();
        const float w = view_->GetWidth(), h = view_->GetHeight();
        // Returns how far to shift along one axis. On a screen from 0 to 2400, an extent of 3000
        // starting at 50 gives -50, and one starting at -700 ends at 2300 and gives 100. An extent
        // of 2000 belongs at 200, whatever its start.
        auto fit = [](float start, float extent, float low, float high) {
            if (extent >= high - low)
            {
                if (start > low)
                    return low - start;
                if (start + extent < high)
                    return high - (start + extent);
                return 0.0f;
            }
            return (low + high - extent) / 2.0f - start;
        };
        const FloatPoint at = view_->GetPosition();
        const FloatPoint place{at.x + fit(screen.x, w, edges.left, edges.right), at.y + fit(screen.y, h, edges.top, edges.bottom)};
        if (place == at)
            return;
        keepingViewInPlace_ = true;
        view_->SetPosition(place.x, place.y);
        keepingViewInPlace_ = false;
    }

    // Starts a drag with button 1. The three things set up here, the dragging_ flag, the disabled
    // view and the mouse capture, are all undone by EndDrag, so every way out of a drag has to go
    // through it.
    void PassiveSkillScreen::OnMouseDown(MouseEventArgs& args)
    {
        InGamePanel::OnMouseDown(args);
        UIRoot* root = GetUIRoot();
        if (args.button != 1 || root == nullptr)
            return;
        // Presses on the tree's empty space arrive here: the view itself takes no clicks.
        dragAnchor_ = {args.localX, args.localY};
        dragging_ = true;
        // Its nodes neither react nor show tooltips while the tree moves.
        view_->SetEnabled(false);
        // With the capture, moves and the release still arrive here when the mouse is over another
        // control.
        root->SetMouseCapture(this);
    }

    void PassiveSkillScreen::OnMouseMove(MouseEventArgs& args)
    {
        InGamePanel::OnMouseMove(args);
        const FloatPoint at{args.localX, args.localY};
        if (dragging_)
        {
            // The mouse position is in this screen's units and the view has a scale of its own, so
            // the distance goes through pixels: 10 units at a screen scale of 1.2 are 12 pixels,
            // which are 20 units in a view scaled by 0.6.
            const FloatPoint pixels = ToScreenUnits({at.x - dragAnchor_.x, at.y - dragAnchor_.y});
            MoveView(view_->FromScreenUnits(pixels));
        }
        // The anchor follows the mouse, so each move adds just the latest step. After the tree has
        // stopped at an edge, it follows again as soon as the mouse turns back.
        dragAnchor_ = at;
    }

    void PassiveSkillScreen::OnMouseUp(MouseEventArgs& args)
    {
        InGamePanel::OnMouseUp(args);
        // Releasing another button leaves a running drag alone.
        if (args.button != 1)
            return;
        EndDrag();
    }

    // Can be called with no drag running: the view is simply enabled and the capture is left as it
    // is.
    void PassiveSkillScreen::EndDrag()
    {
        // Cleared before the capture is released, so that OnMouseCaptureLost, should the release
        // raise it, finds no drag and does not come back here. The capture is given up only if
        // this screen still holds it.
        const bool wasDragging = std::exchange(dragging_, false);
        view_->SetEnabled(true);
        if (UIRoot* root = GetUIRoot(); wasDragging && root != nullptr && root->GetCapturedControl() == this)
            root->ReleaseMouseCapture();
    }

    // The window lost the mouse (another application took the focus): the drag ends where it is.
    void PassiveSkillScreen::OnMouseCaptureLost()
    {
        InGamePanel::OnMouseCaptureLost();
        if (dragging_)
            EndDrag();
    }

    // Scrolls the tree while the mouse rests near an edge. The hovered control must belong to this
    // screen, so a mouse over some other panel does not scroll the tree beneath it, and a drag
    // takes precedence.
    void PassiveSkillScreen::Update(float totalTime, float elapsed)
    {
        InGamePanel::Update(totalTime, elapsed);
        UIRoot* root = GetUIRoot();
        if (root == nullptr || !IsShown() || !IsApplicationActive() || dragging_ || root->hovered == nullptr ||
            !root->hovered->IsSelfOrDescendantOf(this))
            return;
        const FloatPoint mouse{float(root->mouseX), float(root->mouseY)};
        if (!GetScreenRect().Contains(mouse))
            return;
        const FloatPoint scale = GetScale();
        const FloatRect inner{innerRect_.left * scale.x, innerRect_.top * scale.y, innerRect_.right * scale.x, innerRect_.bottom * scale.y};
        // The sign is the direction the view moves, opposite to the side being revealed: near the
        // left edge it is 1, so the tree slides right and shows more of its left part.
        const int horizontal = mouse.x < inner.left ? 1 : mouse.x > inner.right ? -1 : 0;
        const int vertical = mouse.y < inner.top ? 1 : mouse.y > inner.bottom ? -1 : 0;
        if (horizontal == 0 && vertical == 0)
            return;
        // Reached only when the tree is about to scroll; the returns above leave the popup's owner
        // as it is.
        root->attachedPopupOwner = nullptr;
        // A quarter of the view's width a second, towards the edge the mouse is near.
        const float v = view_->GetWidth() * kEdgeScrollFactor * elapsed;
        MoveView({float(horizontal) * v, float(vertical) * v});
    }

    void PassiveSkillScreen::OnViewSizeChanged(Element*)
    {
        const FloatSize size = view_->GetSize();
        viewFade_->SetSize(size);
        // A view of 4000 by 3000 puts the fade at (-2000, -1500), which lines its corner up with
        // the view's.
        viewFade_->SetPosition(-size.width / 2.0f, -size.height / 2.0f);
    }

    // Dropping the session first takes this screen off the listener lists of the player and the
    // allocation, which would otherwise keep a pointer to a destroyed object. It has to happen
    // while view_ and player_ are still usable.
    PassiveSkillScreen::~PassiveSkillScreen()
    {
        SetSession(nullptr);
        zoomSlider_->ValueChanged.Unsubscribe(this, &PassiveSkillScreen::OnZoomSliderChanged);
        player_.lost.Unsubscribe(this, &PassiveSkillScreen::OnPlayerLost);
        view_->SizeChanged.Unsubscribe(this, &PassiveSkillScreen::OnViewSizeChanged);
        refundButton_->Click.Unsubscribe(this, &PassiveSkillScreen::OnRefundClicked);
    }

    // Returns null when there is no session, no graph, or when the session throws. Callers treat
    // null as having no points to show, not as an error.
    Skills::PassiveSkillAllocation* PassiveSkillScreen::FindAllocation() const
    {
        if (session_ == nullptr || !graph_)
            return nullptr;
        try
        {
            return &session_->GetPassiveSkillAllocation();
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"The passive skill screen has no allocation: " << Utility::ToWideStringReplacingInvalid(error.what()));
            return nullptr;
        }
    }

    // Removes this screen from the player's components and then forgets the player. The listeners
    // go first because the components are found through listenedPlayer_. A second call finds that
    // pointer null and only clears the watch again.
    void PassiveSkillScreen::LeavePlayer()
    {
        if (listenedPlayer_ != nullptr)
        {
            if (auto* component = listenedPlayer_->GetComponent<Game::Components::Player>("Player"))
                component->RemoveListener(this);
            if (auto* stats = listenedPlayer_->GetComponent<Game::Components::Stats>("Stats"))
                stats->RemoveStatListener(*this);
        }
        listenedPlayer_ = nullptr;
        player_.Watch(nullptr);
    }

    // Uses the raw allocation_ pointer obtained from the session, so the old session must still
    // exist when SetSession is called with a new one or with null.
    void PassiveSkillScreen::Unbind()
    {
        LeavePlayer();
        if (allocation_ != nullptr)
            allocation_->RemoveListener(*this);
        allocation_ = nullptr;
    }

    // Raised from the player's destructor while its components still exist.
    void PassiveSkillScreen::OnPlayerLost() { LeavePlayer(); }

    // Unbind runs before session_ changes, so nothing of the old session stays registered. The
    // view receives the new session before RefreshPoints asks it to refresh, and it is centred
    // last. Null simply leaves the screen unbound.
    void PassiveSkillScreen::SetSession(Sessions::InstanceSession* session)
    {
        Unbind();
        session_ = session;
        view_->SetSession(session);
        if (session_ == nullptr)
            return;
        // Registered only if an allocation was found; RefreshPoints returns early without one,
        // keeping the previous texts.
        if ((allocation_ = FindAllocation()) != nullptr)
            allocation_->AddListener(*this);
        Game::GameObject* player = session_->GetWorld().GetLocalPlayer();
        if (player != nullptr)
        {
            player_.Watch(player);
            listenedPlayer_ = player;
            if (auto* stats = player->GetComponent<Game::Components::Stats>("Stats"))
            {
                stats->AddStatListener(*this);
                const ::Stats::StatLookup& values = stats->GetLookup();
                // The listener reports changes from now on, so the current values are read once
                // here.
                view_->SetAttributeText(0, std::to_wstring(values.GetStatValue(kStrength)));
                view_->SetAttributeText(1, std::to_wstring(values.GetStatValue(kDexterity)));
                view_->SetAttributeText(2, std::to_wstring(values.GetStatValue(kIntelligence)));
            }
            if (auto* component = player->GetComponent<Game::Components::Player>("Player"))
                component->AddListener(this);
        }
        RefreshItemRequirements();
        RefreshPoints();
        view_->CentreOnClassStart();
    }

    void PassiveSkillScreen::OnStatChanged(const ::Stats::StatLookup& changed, int stat)
    {
        // 3 stands for a stat that has no label. Such stats affect neither the labels nor the item
        // requirements, so they are dropped before any work is done.
        const std::size_t label = stat == kStrength ? 0 : stat == kDexterity ? 1 : stat == kIntelligence ? 2 : 3;
        if (label == 3)
            return;
        view_->SetAttributeText(label, std::to_wstring(changed.GetStatValue(stat)));
        RefreshItemRequirements();
    }

    void PassiveSkillScreen::OnVisibilityChanged()
    {
        InGamePanel::OnVisibilityChanged();
        if (IsVisible())
        {
            // Refreshing is skipped while the screen is hidden, so changes from that time are
            // caught up here. Points need no such step, since RefreshPoints also works on a hidden
            // screen.
            RefreshItemRequirements();
            view_->CentreOnClassStart();
        }
        else if (dragging_)
            EndDrag();
    }

    void PassiveSkillScreen::OnScreenResized(FloatSize size)
    {
        InGamePanel::OnScreenResized(size);
        view_->CentreOnClassStart();
    }

    // Finds the highest requirement for each attribute among equipped items and what is socketed
    // in them, and lists what the player lacks. These are maxima, not sums: an item needing 100
    // Strength and a gem needing 155, with 120 at hand, give 35 more Strength required.
    void PassiveSkillScreen::RefreshItemRequirements()
    {
        if (!IsVisible())
            return;
        // Hidden first, so that each early return below leaves no outdated box on the screen.
        requirementsBox_->SetVisible(false);
        Game::GameObject* player = listenedPlayer_;
        if (session_ == nullptr || player == nullptr || player->FindComponent("Inventories") == nullptr)
            return;
        const auto* stats = player->GetComponent<Game::Components::Stats>("Stats");
        const int attributeStats[3] = {kStrength, kDexterity, kIntelligence};
        // 64 bits leave room for the subtraction below, where a negative stat is added to the
        // need.
        std::int64_t need[3] = {};
        auto raise = [&need](int index, std::int64_t value) { need[index] = std::max(need[index], value); };
        for (const Items::InventorySetEntry& entry : session_->GetOwnInventories().GetEntries())
        {
            if (!entry.inventory || !entry.inventory->IsEquipment())
                continue;
            for (const auto& [key, placed] : entry.inventory->GetItems())
            {
                const Items::Item* item = placed ? placed->item.get() : nullptr;
                if (item == nullptr)
                    continue;
                if (const auto* requirements = item->GetComponent<Items::AttributeRequirements>())
                    for (int i = 0; i < 3; ++i)
                        raise(i, requirements->GetRequirement(i));
                const auto* sockets = item->GetComponent<Items::Sockets>();
                if (sockets == nullptr)
                    continue;
                // At most six sockets: a count past them names no socket.
                const std::uint32_t count = std::min<std::uint32_t>(sockets->GetSocketCount(), Items::Sockets::MaxSockets);
                for (std::uint32_t s = 0; s < count; ++s)
                {
                    const Items::Item* socketed = sockets->items[s].get();
                    if (socketed == nullptr)
                        continue;
                    if (const auto* requirements = socketed->GetComponent<Items::AttributeRequirements>())
                        for (int i = 0; i < 3; ++i)
                            raise(i, requirements->GetRequirement(i));
                    // Both kinds of component are consulted on a socketed item; since raise keeps
                    // the maximum, a requirement found in both is not counted twice.
                    if (const auto* gem = socketed->GetComponent<Items::SkillGem>())
                        for (int i = 0; i < 3; ++i)
                            raise(i, gem->GetAttributeRequirement(i, 0));
                }
            }
        }
        const wchar_t* names[3] = {L" more Strength required", L" more Dexterity required", L" more Intelligence required"};
        std::wstring text = L"Item Requirements:";
        bool short_ = false;
        for (int i = 0; i < 3; ++i)
        {
            // A player without a Stats component counts as having 0, so the full requirement is
            // shown as lacking.
            const std::int64_t have = stats != nullptr ? stats->GetLookup().GetStatValue(attributeStats[i]) : 0;
            const std::int64_t deficit = need[i] - have;
            if (deficit <= 0)
                continue;
            short_ = true;
            text += L'\n';
            text += std::to_wstring(deficit);
            text += names[i];
        }
        if (!short_)
            return;
        requirementsLabel_->SetText(text);
        // The height must be brought up to date before the box is sized from it below.
        requirementsLabel_->ApplyAutoSize(false, true);
        // The box's border is drawn inside it: the text keeps its margin of 10 inside the border,
        // which would otherwise cover the first and the last line.
        const BorderDefinition* border = requirementsBox_->GetBorderImages();
        const float left = border != nullptr ? border->LeftThickness() : 0.0f, top = border != nullptr ? border->TopThickness() : 0.0f;
        const float right = border != nullptr ? border->RightThickness() : 0.0f, bottom = border != nullptr ? border->BottomThickness() : 0.0f;
        if (requirementsLabel_->GetPosition().x != 10.0f + left || requirementsLabel_->GetPosition().y != 10.0f + top)
            requirementsLabel_->SetPosition(10.0f + left, 10.0f + top);
        // The 20 is the margin of 10 on both sides. With borders 8 thick the width is 492 + 20 +
        // 16 = 528.
        requirementsBox_->SetSizeXY(requirementsLabel_->GetWidth() + 20.0f + left + right, requirementsLabel_->GetHeight() + 20.0f + top + bottom);
        requirementsBox_->SetY(205.0f);
        requirementsBox_->SetVisible(true);
    }

    // Updates the texts first, because the boxes are then placed from left to right by their
    // widths and centred by the frame's height. Without an allocation it changes nothing.
    void PassiveSkillScreen::RefreshPoints()
    {
        if (session_ == nullptr || allocation_ == nullptr)
            return;
        const std::int32_t points = allocation_->GetPointsLeft();
        const std::uint32_t respec = allocation_->GetRespecPoints();

        // Height and vertical positions go back to 0 so that offsets from the previous layout do
        // not count towards the new height.
        pointsFrame_->SetHeight(0.0f);
        for (Element* control : std::initializer_list<Element*>{pointsBox_, respecBox_, refundButton_})
            if (control->GetPosition().y != 0.0f)
                control->SetY(0.0f);

        // Hidden at exactly 0; a negative count is still shown. The respec box stays visible even
        // at 0, while the refund button needs at least one respec point.
        pointsBox_->SetVisible(points != 0);
        if (points != 0)
        {
            pointsLabel_->SetText(points == 1 ? std::wstring(L"1 Point Left") : General(points) + L" Points Left");
            pointsLabel_->ApplyAutoSize(true, true);
            pointsLabel_->CentreVertically();
        }
        refundButton_->SetVisible(respec != 0);
        respecLabel_->SetText(respec == 1 ? std::wstring(L"1 Respec Point Left") : std::to_wstring(respec) + L" Respec Points Left");
        respecLabel_->ApplyAutoSize(true, true);
        respecLabel_->CentreVertically();

        // Without the points box the row closes up to the left. With boxes 200 wide the respec box
        // stands at 215 and the button at 430; with no points left they stand at 0 and 215.
        const float respecX = pointsBox_->IsVisible() ? pointsBox_->GetPosition().x + pointsBox_->GetWidth() + kPointsGap : 0.0f;
        if (respecBox_->GetPosition().x != respecX)
            respecBox_->SetX(respecX);
        if (refundButton_->IsVisible())
        {
            const float buttonX = respecX + respecBox_->GetWidth() + kPointsGap;
            if (refundButton_->GetPosition().x != buttonX)
                refundButton_->SetX(buttonX);
        }

        view_->Refresh(*allocation_);
        // Every change of points or allocation ends refund mode.
        SetRefundMode(PassiveSkillGraphView::kAllocate);

        // If the frame's automatic sizing gave no height, the tallest of the three controls sets
        // it, hidden ones included.
        if (pointsFrame_->GetHeight() == 0.0f)
            pointsFrame_->SetHeight(std::max({respecBox_->GetHeight(), pointsBox_->GetHeight(), refundButton_->GetHeight()}));
        const float height = pointsFrame_->GetHeight();
        // Centres each control in the row: one 40 high in a frame of 60 gets a Y of 10.
        for (Element* control : std::initializer_list<Element*>{pointsBox_, respecBox_, refundButton_})
            control->SetY((height - control->GetHeight()) / 2.0f);
    }

    // Sets the view's mode and the button's text together. Changing the mode on the view directly
    // would leave the button offering the wrong action.
    void PassiveSkillScreen::SetRefundMode(int mode)
    {
        view_->SetMode(mode);
        refundButton_->SetText(mode == PassiveSkillGraphView::kRefund ? L"Cancel Refund" : L"Refund A Skill");
    }

    void PassiveSkillScreen::OnRefundClicked(Element*)
    {
        // The view holds the mode and this screen keeps no copy of it, so the toggle is right even
        // after RefreshPoints has ended refund mode.
        SetRefundMode(view_->GetMode() == PassiveSkillGraphView::kRefund ? PassiveSkillGraphView::kAllocate : PassiveSkillGraphView::kRefund);
    }
}
