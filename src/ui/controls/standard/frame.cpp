/*
 * Keeps a frame's layout up to date lazily and draws its background and border. Setters and parent
 * or child events copy the wanted auto-size and auto-span pairs into pending pairs and ask for an
 * update; Update then settles them, spans from this frame down to its children first, sizes from
 * the children up afterwards. Colour and image setters take effect at once and mark the drawing as
 * changed. DrawBackground lays down the image and the colour, Draw adds the border images and the
 * one-pixel line.
 */
#include "ui/controls/standard/frame.h"

#include "ui/drawing.h"

#include <algorithm>

namespace UI::Controls::Standard
{
    Frame::Frame() { mouseEnabled = false; }

    // The border is copied deeply, because GetBorderImages lets callers change it in place and
    // that must not reach the source; the background image stays shared. The pending pairs are
    // copied too, so a copy taken before the source's update still has its layout to do.
    Frame::Frame(const Frame& other)
        : Control(other), Layout::LayoutProperties(other), Appearance(other), background(other.background),
          backgroundDisplayType(other.backgroundDisplayType),
          border(other.border ? std::make_unique<BorderDefinition>(*other.border) : nullptr), borderPosition(other.borderPosition),
          borderOffset(other.borderOffset), pixelBorderColour(other.pixelBorderColour), backgroundColour(other.backgroundColour),
          foregroundColour(other.foregroundColour), padding(other.padding), margin(other.margin), autoSize(other.autoSize),
          autoSpan(other.autoSpan), autoSizePending(other.autoSizePending), autoSpanPending(other.autoSpanPending)
    {
    }

    Frame::~Frame()
    {
        border.reset();
        background.reset();
    }

    void Frame::SetAutoSize(BoolPair pair)
    {
        // Setting the same pair again does not make a settled layout pending once more;
        // SetLayoutDirty does that.
        if (pair == autoSize)
            return;
        autoSize = pair;
        autoSizePending = pair;
        RequestLayout();
        OnAutoSizeChanged();
    }

    void Frame::SetAutoSpan(BoolPair pair)
    {
        if (pair == autoSpan)
            return;
        autoSpan = pair;
        autoSpanPending = pair;
        RequestLayout();
    }

    // Passing {false, false} settles the size without measuring, and RequestLayout then asks for
    // an update only if a span is still waiting.
    void Frame::SetAutoSizePending(BoolPair pair)
    {
        autoSizePending = pair;
        RequestLayout();
    }

    void Frame::RequestLayout()
    {
        if (LayoutPending())
            RequestUpdate();
    }

    void Frame::SetBackgroundColour(std::uint32_t colour)
    {
        if (colour == backgroundColour)
            return;
        backgroundColour = colour;
        MarkDrawChanged();
        OnBackgroundColourChanged();
    }

    void Frame::SetForegroundColour(std::uint32_t colour)
    {
        if (colour == foregroundColour)
            return;
        foregroundColour = colour;
        MarkDrawChanged();
        OnForegroundColourChanged();
    }

    // Unlike the colour setters there is no equality test, so setting the same image again still
    // marks the drawing and runs the hook.
    void Frame::SetBackground(const std::shared_ptr<Image>& image)
    {
        background = image;
        MarkDrawChanged();
        OnBackgroundChanged();
    }

    void Frame::SetBackgroundDisplayType(std::int32_t type)
    {
        backgroundDisplayType = type;
        MarkDrawChanged();
        OnBackgroundDisplayTypeChanged();
    }

    void Frame::SetBorderImages(const BorderDefinition& definition)
    {
        MarkDrawChanged();
        if (border)
        {
            // The existing object takes over the new contents by a swap, so a pointer obtained
            // from GetBorderImages stays valid here. ClearBorder does end its life.
            BorderDefinition copy(definition);
            border->Swap(copy);
        }
        else
            border = std::make_unique<BorderDefinition>(definition);
    }

    void Frame::UpdatePendingLayout()
    {
        // Spans go first because they can change widths and heights that the sizing pass then
        // reads.
        UpdateAutoSpan();
        UpdateAutoSize();
    }

    void Frame::UpdateAutoSize()
    {
        // Children are sized before this frame, since its own extent is computed from their sizes.
        for (std::size_t i = 0; i < children.Size(); ++i)
            if (Appearance* appearance = children[i]->GetAppearance())
                appearance->UpdateAutoSize();
        if (autoSizePending.first || autoSizePending.second)
            ApplyAutoSize(autoSize.first, autoSize.second);
    }

    void Frame::UpdateAutoSpan()
    {
        // The opposite order to UpdateAutoSize: this frame takes its size from its parent first,
        // so that the children span the final size.
        if (autoSpanPending.first || autoSpanPending.second)
            ApplyAutoSpan(autoSpan);
        for (std::size_t i = 0; i < children.Size(); ++i)
            if (Appearance* appearance = children[i]->GetAppearance())
                appearance->UpdateAutoSpan();
    }

    // Finds the furthest right and bottom edge of the visible children and adds the right and
    // bottom padding. A child at x 10 and 100 wide with a right padding of 5 gives a width of 115;
    // with no child that counts, the padding alone remains.
    void Frame::ApplyAutoSize(bool x, bool y)
    {
        if (!x && !y)
            return;
        float extentX = 0.0f, extentY = 0.0f;
        for (std::size_t i = 0; i < children.Size(); ++i)
        {
            Element& child = *children[i];
            if (!child.IsVisible())
                continue;
            const float bottom = child.GetHeight() + child.GetPosition().y;
            // Depends on the numeric order of the anchor constants. A child in this range counts
            // from the left padding instead of its own x: padding 5 on both sides and a width of
            // 80 give 5 + 80 + 5 = 90.
            const bool rightAnchored = child.anchorMode >= kAnchorInsideRight && child.anchorMode <= kAnchorCentre;
            const float right = child.GetWidth() + (rightAnchored ? padding.left : child.GetPosition().x);
            Layout::LayoutProperties* layout = child.GetLayoutProperties();
            // A child that spans this axis takes its size from this frame, so counting it would
            // make each size depend on the other. The test is made per axis: a child spanning x
            // still counts for the height.
            if (x && (layout == nullptr || !layout->GetAutoSpan().first))
                extentX = std::max(extentX, right);
            if (y && (layout == nullptr || !layout->GetAutoSpan().second))
                extentY = std::max(extentY, bottom);
        }
        // An axis that was not asked for gets its current size, so the comparisons below find it
        // unchanged.
        extentX = x ? extentX + padding.right : GetWidth();
        extentY = y ? extentY + padding.bottom : GetHeight();
        if (extentX != GetWidth() && extentY != GetHeight())
            SetSize({extentX, extentY});
        else if (extentX != GetWidth())
            SetWidth(extentX);
        else
            SetHeight(extentY);
        // Cleared after the resize, so whatever was marked pending on this frame during the resize
        // is dropped as well.
        autoSizePending = {false, false};
    }

    void Frame::ApplyAutoSpan(BoolPair pair)
    {
        Element* parent = GetParent();
        // Without a parent there is nothing to fill; the pending pair is left as it is, so the
        // span still waits once a parent exists.
        if ((!pair.first && !pair.second) || parent == nullptr)
            return;
        FloatRect parentPadding;
        if (Layout::LayoutProperties* layout = parent->GetLayoutProperties())
            parentPadding = layout->GetPadding();
        // Left and top come from this frame's margin plus the parent's padding: margin 5 and
        // padding 10 place it at 15.
        const float targetX = margin.left + parentPadding.left, targetY = margin.top + parentPadding.top;
        const FloatPoint position = GetPosition();
        if (pair.first && pair.second && targetX != position.x && targetY != position.y)
            SetPosition(targetX, targetY);
        else
        {
            if (pair.first)
                SetX(targetX);
            if (pair.second)
                SetY(targetY);
        }
        // Both sides of both insets are taken off the parent's size. A parent 200 wide with
        // padding 10 and a margin of 5 on each side leaves 200 - 30 = 170.
        const float insetX = parentPadding.right + parentPadding.left + margin.left + margin.right;
        const float insetY = parentPadding.bottom + parentPadding.top + margin.top + margin.bottom;
        const float newWidth = pair.first ? parent->GetWidth() - insetX : GetWidth();
        const float newHeight = pair.second ? parent->GetHeight() - insetY : GetHeight();
        // An axis that does not span is compared with itself and so is not set again.
        const bool widthDiffers = newWidth != GetWidth(), heightDiffers = newHeight != GetHeight();
        if (widthDiffers && heightDiffers)
            SetSizeXY(newWidth, newHeight);
        else if (widthDiffers)
            SetWidth(newWidth);
        else if (heightDiffers)
            SetHeight(newHeight);
        autoSpanPending = {false, false};
    }

    void Frame::SetLayoutDirty(Element*)
    {
        // Marks the axes that auto-size at all, whichever child caused it. With auto-size off the
        // pair becomes {false, false}, and no update is asked for on its account.
        autoSizePending = autoSize;
        RequestLayout();
    }

    FloatRect Frame::GetClientRect(bool excludeBorder, bool absolute) const
    {
        FloatRect rect{0.0f, 0.0f, GetWidth(), GetHeight()};
        if (absolute)
        {
            const FloatPoint p = GetScreenPosition();
            rect = {p.x, p.y, p.x + GetWidth(), p.y + GetHeight()};
        }
        // Border images take precedence: with them present the pixel line is not taken into
        // account, and excludeBorder is left to the helper to apply.
        if (border)
            return AdjustRectForBorder(rect, borderPosition, *border, excludeBorder, borderOffset);
        if (pixelBorderColour != 0 && excludeBorder)
        {
            // The line is one screen pixel thick, so its share in the frame's units shrinks with
            // the scale: at scale 2 each side moves in by 0.5. Draw uses the same measure.
            const FloatPoint scale = GetScale();
            rect.left += 1.0f / scale.x;
            rect.right -= 1.0f / scale.x;
            rect.top += 1.0f / scale.y;
            rect.bottom -= 1.0f / scale.y;
        }
        return rect;
    }

    // Children receive the colour only when propagation is on, attached controls regardless of it.
    // A child frame passes it further through its own setter, which stops where the colour is
    // already the same.
    void Frame::OnForegroundColourChanged()
    {
        if (propagateProperties)
            for (std::size_t i = 0; i < children.Size(); ++i)
                if (Appearance* appearance = children[i]->GetAppearance())
                    appearance->SetForegroundColour(foregroundColour);
        for (Element* popup : attachedControls)
            if (popup != nullptr)
                if (Appearance* appearance = popup->GetAppearance())
                    appearance->SetForegroundColour(foregroundColour);
    }

    void Frame::Update(float, float)
    {
        if (LayoutPending())
            UpdatePendingLayout();
    }

    void Frame::DrawBackground(const DrawContext& context)
    {
        const float w = GetWidth(), h = GetHeight();
        if (background && background->texture)
        {
            switch (backgroundDisplayType)
            {
            case kBackgroundNone:
                DrawImageAt(background, context, {0.0f, 0.0f});
                break;
            case kBackgroundStretch:
                DrawImageScaled(background, context, {0.0f, 0.0f}, {w, h});
                break;
            case kBackgroundTile:
                DrawImageRepeated(background, context, {0.0f, 0.0f}, {w, h});
                break;
            case kBackgroundCentre:
            {
                // Half of the leftover space goes to each side: an image 60 wide in a frame of 100
                // starts at 20, one 140 wide starts at -20.
                const FloatSize size = GetTextureSize(background);
                DrawImageAt(background, context, {(w - size.width) * 0.5f, (h - size.height) * 0.5f});
                break;
            }
            default:
                break;
            }
        }
        // Filled after the image and therefore over it: an opaque colour hides the image, a
        // translucent one tints it. 0 means no fill.
        if (backgroundColour != 0)
            DrawFilledRectangle(backgroundColour, {0.0f, 0.0f, w, h}, context);
    }

    void Frame::Draw(const DrawContext& context)
    {
        const float w = GetWidth(), h = GetHeight();
        if (border)
        {
            // A border's images may be changed in place (GetBorderImages): not a draw to replay.
            if (context.batch != nullptr)
                context.batch->RefuseReplay();
            // A positive offset pulls an inside border in and pushes the other positions out. With
            // offset 3 on a 100 by 100 frame, inside gives {3, 3, 97, 97} and the others {-3, -3,
            // 103, 103}.
            const float a = borderPosition != kBorderInside ? borderOffset : -borderOffset;
            const bool tinted = border->colour != 0;
            if (tinted)
                PushTintColour(context, border->colour);
            // The tint must be popped right after the border, or it would colour what is drawn
            // next.
            DrawBorder(*border, {-a, -a, w + a, h + a}, context, borderPosition == kBorderOutside);
            if (tinted)
                PopTintColour(context);
        }
        if (pixelBorderColour != 0)
        {
            const float px = 1.0f / context.scale.x, py = 1.0f / context.scale.y;
            DrawFilledRectangle(pixelBorderColour, {0.0f, 0.0f, w, py}, context);
            DrawFilledRectangle(pixelBorderColour, {0.0f, h - py, w, h}, context);
            DrawFilledRectangle(pixelBorderColour, {0.0f, 0.0f, px, h}, context);
            DrawFilledRectangle(pixelBorderColour, {w - px, 0.0f, w, h}, context);
        }
    }

    void Frame::OnParentSizeChanged()
    {
        // The span waits for the update, while the horizontal anchor is applied at once.
        autoSpanPending = autoSpan;
        RequestLayout();
        ApplyHorizontalAnchor();
    }

    void Frame::OnChildAdded(Element* child)
    {
        Element::OnChildAdded(child);
        SetLayoutDirty(child);
        // A child added later gets the colour that its siblings received when it was set.
        if (propagateProperties)
            if (Appearance* appearance = child->GetAppearance())
                appearance->SetForegroundColour(foregroundColour);
    }

    void Frame::OnChildRemoved(Element* child)
    {
        Element::OnChildRemoved(child);
        SetLayoutDirty(child);
    }

    void Frame::OnChildSizeChanged(Element* child)
    {
        Element::OnChildSizeChanged(child);
        SetLayoutDirty(child);
    }

    // ApplyAutoSize skips hidden children, so showing or hiding one changes the extent.
    void Frame::OnChildVisibilityChanged(Element* child) { SetLayoutDirty(child); }
}
