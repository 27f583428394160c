/*
 * Turns notifications about size, children and screen into calls of ArrangeChildren, which one
 * frame implements as a column and the other as wrapping rows. The handlers go through
 * RequestLayout, which runs the arrangement, remembers it while suspended, or drops it while one
 * is already running. The arithmetic is done in pixels, because a child may have another scale
 * than its frame: GetPlacement and MeasureChild multiply by the scale, and PlaceChild divides by
 * it again. Suspensions nest, so each SuspendLayout needs its own ResumeLayout.
 */
#include "ui/controls/layout/layout_frame.h"

namespace UI::Controls::Layout
{
    ArrangingFrame::ArrangingFrame() { propagateProperties = false; }

    // Copies the Frame part only. The suspension count and both flags start from their defaults,
    // so a copy of a suspended frame is not suspended itself.
    ArrangingFrame::ArrangingFrame(const ArrangingFrame& other) : Frame(other) {}

    void ArrangingFrame::RequestLayout()
    {
        if (suspendCount != 0)
        {
            layoutPending = true;
            return;
        }
        layoutPending = false;
        // Placing a child can report a move, which leads back here. Such a request is dropped and
        // not remembered, since otherwise an arrangement would keep setting off the next.
        if (inLayout)
            return;
        inLayout = true;
        try
        {
            ArrangeChildren();
        }
        catch (...)
        {
            // The flag has to be cleared on an exception too, or every later unsuspended request
            // would be dropped.
            inLayout = false;
            throw;
        }
        inLayout = false;
    }

    void ArrangingFrame::ResumeLayout()
    {
        // A surplus resume leaves the count at 0. A negative count would read as suspended,
        // because RequestLayout tests for anything other than 0.
        if (suspendCount > 0)
            --suspendCount;
        if (suspendCount == 0 && layoutPending)
            RequestLayout();
    }

    void ArrangingFrame::OnSizeChanged()
    {
        Element::OnSizeChanged();
        RequestLayout();
    }

    void ArrangingFrame::OnChildAdded(Element* child)
    {
        Frame::OnChildAdded(child);
        RequestLayout();
    }

    void ArrangingFrame::OnChildRemoved(Element* child)
    {
        Frame::OnChildRemoved(child);
        // A clearing list is arranged once, when it is empty: not once for each child left.
        if (children.IsClearing() && !children.Empty())
            return;
        RequestLayout();
    }

    void ArrangingFrame::OnChildMoved(Element*) { RequestLayout(); }

    void ArrangingFrame::OnChildSizeChanged(Element* child)
    {
        Frame::OnChildSizeChanged(child);
        RequestLayout();
    }

    void ArrangingFrame::OnChildVisibilityChanged(Element* child)
    {
        SetLayoutDirty(child);
        RequestLayout();
    }

    void ArrangingFrame::OnScreenResized(FloatSize size)
    {
        Element::OnScreenResized(size);
        RequestLayout();
    }

    ArrangingFrame::Placement ArrangingFrame::GetPlacement() const
    {
        const FloatPoint scale = GetScale();
        const FloatRect pad = GetPadding();
        // Padding of 10 and a width of 400 at scale 1.5 become 15 and 600 pixels.
        return {{pad.left * scale.x, pad.top * scale.y, pad.right * scale.x, pad.bottom * scale.y}, GetWidth() * scale.x};
    }

    ArrangingFrame::ChildBox ArrangingFrame::MeasureChild(Element& child)
    {
        const FloatPoint scale = child.GetScale();
        ChildBox box{child.GetWidth() * scale.x, child.GetHeight() * scale.y, {}};
        // The margin is scaled by the child's own scale, like its size. A child without layout
        // properties keeps the empty margin.
        if (const LayoutProperties* layout = child.GetLayoutProperties())
        {
            const FloatRect m = layout->GetMargin();
            box.margin = {m.left * scale.x, m.top * scale.y, m.right * scale.x, m.bottom * scale.y};
        }
        return box;
    }

    void ArrangingFrame::PlaceChild(Element& child, float x, float y)
    {
        const FloatPoint scale = child.GetScale();
        // A pixel offset of 30 at scale 1.5 is stored as 20, so neither axis of the scale may be
        // 0.
        child.SetPosition(x / scale.x, y / scale.y);
    }

    bool LayoutFrame::ArrangeChildren()
    {
        const Placement placement = GetPlacement();
        const float x = placement.padding.left;
        float y = placement.padding.top;
        for (Element* child : children.Items())
        {
            // A hidden child takes no room, which is why a change of visibility requests a new
            // layout.
            if (!child->IsVisible())
                continue;
            const ChildBox box = MeasureChild(*child);
            PlaceChild(*child, x + box.margin.left, y + box.margin.top);
            // With a top padding of 10 and children 20 high with margins of 5 above and below, the
            // first lands at y = 15 and the second at 45.
            y += box.h + box.margin.top + box.margin.bottom;
        }
        const BoolPair autoSize = GetAutoSize();
        return autoSize.first || autoSize.second;
    }

    bool FlowFrame::ArrangeChildren()
    {
        const Placement placement = GetPlacement();
        const float rightLimit = placement.width - placement.padding.right;
        const BoolPair autoSize = GetAutoSize();
        float x = placement.padding.left, y = placement.padding.top;
        for (Element* child : children.Items())
        {
            if (!child->IsVisible())
                continue;
            const ChildBox box = MeasureChild(*child);
            PlaceChild(*child, x + box.margin.left, y + box.margin.top);
            // The test follows the placing: an overflowing child ends its row, the next one wraps.
            if (!autoSize.first && x + box.w > rightLimit)
            {
                x = placement.padding.left;
                y += box.h + box.margin.top + box.margin.bottom;
            }
            else
                x += box.w + box.margin.left + box.margin.right;
        }
        return autoSize.first || autoSize.second;
    }
}
