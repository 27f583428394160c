/*
 * Folds a frame by storing its height and setting the real one to 0, and unfolds it by putting the
 * stored height back. While folded, the size setters redirect heights to the store, so the order
 * of flag and height changes matters. Each change raises an event and then tells a parent that has
 * collapse properties, which marks its layout dirty.
 */
#include "ui/controls/standard/collapsable_frame.h"

namespace UI::Controls::Standard
{
    void CollapsableFrame::SetCollapsed(bool collapse)
    {
        if (collapse == collapsed)
            return;
        if (collapse)
        {
            storedHeight = GetHeight();
            SetHeight(0.0f);  // still expanded: the real height goes to 0 (or the minimum)
            collapsed = true;
            OnCollapsed();
            return;
        }
        // Cleared before SetHeight, which would otherwise store the height again instead of
        // applying it.
        collapsed = false;
        // A stored height of 0 or below, such as the initial -1, leaves the current height alone.
        // A frame folded at 120 gets 120 back, and the store returns to 0.
        if (storedHeight > 0.0f)
        {
            SetHeight(storedHeight);
            storedHeight = 0.0f;
        }
        OnExpanded();
    }

    void CollapsableFrame::OnCollapsed()
    {
        Collapsed.Raise(this);
        if (GetParent() != nullptr)
            if (CollapseProperties* outer = GetParent()->GetCollapseProperties())
                outer->OnChildCollapsed(this);
    }

    void CollapsableFrame::OnExpanded()
    {
        Expanded.Raise(this);
        if (GetParent() != nullptr)
            if (CollapseProperties* outer = GetParent()->GetCollapseProperties())
                outer->OnChildExpanded(this);
    }

    void CollapsableFrame::SetHeight(float h)
    {
        if (collapsed)
            storedHeight = h;
        else
            Frame::SetHeight(h);
    }

    void CollapsableFrame::SetSizeXY(float w, float h)
    {
        const FloatSize before = GetSize();
        if (collapsed)
        {
            // The width applies at once even while folded; the height waits for unfolding.
            storedHeight = h;
            Frame::SetWidth(w);
        }
        else
            Frame::SetSizeXY(w, h);
        // The size setters notify only on a change; these notify every time.
        if (GetSize() == before)
        {
            Element::OnSizeChanged();
            if (GetParent() != nullptr)
                GetParent()->OnChildSizeChanged(this);
        }
    }

    void CollapsableFrame::DrawBackground(const DrawContext& context)
    {
        if (!collapsed)
            Frame::DrawBackground(context);
    }

    void CollapsableFrame::Draw(const DrawContext& context)
    {
        if (!collapsed)
            Frame::Draw(context);
    }
}
