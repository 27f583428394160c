/*
 * Stores a control's size and its limits and announces changes to them. The size setters clamp the
 * request to the limits, while the limit setters push the current size inside the limit just
 * changed, without consulting the opposite one. A size change ends in NotifySize, which runs the
 * control's own hook before the parent's, so the parent reacts to a control that has already
 * adjusted itself.
 */
#include "ui/controls/control.h"

namespace UI::Controls
{
    namespace
    {
        float NotNegative(float v) { return v < 0.0f ? 0.0f : v; }
    }

    void Control::NotifySize()
    {
        NoteDrawChange();
        OnSizeChanged();
        if (Element* parent = GetParent())
            parent->OnChildSizeChanged(this);
    }

    void Control::SetWidth(float w)
    {
        // Compares the request, not the clamped result: at width 100 with a maximum of 100, asking
        // for 150 leaves 100 but still notifies.
        if (w == width)
            return;
        width = ClampWidth(w);
        NotifySize();
    }

    void Control::SetHeight(float h)
    {
        if (h == height)
            return;
        height = ClampHeight(h);
        NotifySize();
    }

    void Control::SetSizeXY(float w, float h)
    {
        // Both sides are stored before a single notification, so no hook sees a half-changed size.
        if (w == width && h == height)
            return;
        width = ClampWidth(w);
        height = ClampHeight(h);
        NotifySize();
    }

    void Control::SetMinWidth(float v)
    {
        if (v == minWidth)
            return;
        // A negative minimum is stored as 0.
        minWidth = NotNegative(v);
        // Runs before the width is raised, so the hook sees the new limit with the old size.
        OnMinSizeChanged();
        if (minWidth > width)
        {
            width = minWidth;
            NotifySize();
        }
    }

    void Control::SetMinHeight(float v)
    {
        if (v == minHeight)
            return;
        minHeight = NotNegative(v);
        OnMinSizeChanged();
        if (minHeight > height)
        {
            height = minHeight;
            NotifySize();
        }
    }

    void Control::SetMinSizeXY(float w, float h)
    {
        if (w == minWidth && h == minHeight)
            return;
        minWidth = NotNegative(w);
        minHeight = NotNegative(h);
        OnMinSizeChanged();
        // Collects growth on either axis, so that raising both minimums notifies once.
        bool grew = false;
        if (minWidth > width)
        {
            width = minWidth;
            grew = true;
        }
        if (minHeight > height)
        {
            height = minHeight;
            grew = true;
        }
        if (grew)
            NotifySize();
    }

    void Control::SetMaxWidth(float v)
    {
        if (v == maxWidth)
            return;
        maxWidth = NotNegative(v);
        OnMaxSizeChanged();
        // The minimum is not consulted: with minimum 50 and width 80, a new maximum of 30 sets the
        // width to 30.
        if (width > maxWidth)
        {
            width = maxWidth;
            NotifySize();
        }
    }

    void Control::SetMaxHeight(float v)
    {
        if (v == maxHeight)
            return;
        maxHeight = NotNegative(v);
        OnMaxSizeChanged();
        if (height > maxHeight)
        {
            height = maxHeight;
            NotifySize();
        }
    }

    void Control::SetMaxSizeXY(float w, float h)
    {
        if (w == maxWidth && h == maxHeight)
            return;
        maxWidth = NotNegative(w);
        maxHeight = NotNegative(h);
        OnMaxSizeChanged();
        // As with the minimums, shrinking on both axes gives one notification, and none when the
        // size already fits.
        bool shrank = false;
        if (width > maxWidth)
        {
            width = maxWidth;
            shrank = true;
        }
        if (height > maxHeight)
        {
            height = maxHeight;
            shrank = true;
        }
        if (shrank)
            NotifySize();
    }
}
