/*
 * Decides which scroll bars a frame needs, gives each a range and a page, and turns their
 * positions into the offset at which the content is shown. Changes of layout or size mark the
 * frame dirty, and the next Update runs UpdateScrollbars and then ApplyScrollOffset, which reads
 * the ranges the first has just set. A scrolled bar reports to OnScrollbarChanged, which applies
 * the offset at once. An axis counts either in cells, with positions that are column or row
 * numbers, or in units of overflowing content.
 */
#include "ui/controls/standard/scrollable_frame.h"

#include "ui/float_to_int.h"

#include <algorithm>
#include <limits>

namespace UI::Controls::Standard
{
    namespace
    {
        float Shown(const Scrollbar* bar, float size) { return bar->IsVisible() ? size : 0.0f; }
    }

    // With cells 50 wide and 20 high, column 2 of row 1 gives left 100, top 20, right 150 and
    // bottom 40.
    FloatRect UniformScrollLayout::GetCellRect(unsigned column, unsigned row) const
    {
        const float left = static_cast<float>(column) * cellWidth, top = static_cast<float>(row) * cellHeight;
        return {left, top, left + cellWidth, top + cellHeight};
    }

    ScrollableFrame::ScrollableFrame()
    {
        SetClipping(true);
        AddBars();
    }

    // Both constructors call this: a new frame gets two fresh bars, while a copy keeps the ones it
    // found among its children and gets only those that are absent.
    void ScrollableFrame::AddBars()
    {
        if (horizontalBar == nullptr)
        {
            horizontalBar = new Scrollbar();
            children.Append(horizontalBar);
            horizontalBar->SetName(L"horizontalScrollbar");
            // The bars are children like the content and would scroll away with it if they
            // followed the offset.
            horizontalBar->SetFollowsContentOffset(false);
            horizontalBar->SetStyle(Scrollbar::kHorizontal);
        }
        if (verticalBar == nullptr)
        {
            verticalBar = new Scrollbar();
            children.Append(verticalBar);
            verticalBar->SetName(L"verticalScrollbar");
            verticalBar->SetFollowsContentOffset(false);
            verticalBar->SetStyle(Scrollbar::kVertical);
        }
        // Outside the null checks, because bars found in a copy must report to the copy as well.
        horizontalBar->ScrollChanged.Subscribe(this, &ScrollableFrame::OnScrollbarChanged);
        verticalBar->ScrollChanged.Subscribe(this, &ScrollableFrame::OnScrollbarChanged);
    }

    ScrollableFrame::ScrollableFrame(const ScrollableFrame& other)
        : Frame(other), horizontalPolicy(other.horizontalPolicy), verticalPolicy(other.verticalPolicy),
          // A layout of the source's own would die with the source: the copy takes its own uniform
          // one, or none (a subclass's copy installs its own).
          activeLayout(other.activeLayout == &other.uniformLayout ? &uniformLayout : other.ActiveLayoutIsOwn() ? nullptr : other.activeLayout),
          horizontalBarOnTop(other.horizontalBarOnTop), verticalBarOnLeft(other.verticalBarOnLeft),
          horizontalFixedVisibility(other.horizontalFixedVisibility), verticalFixedVisibility(other.verticalFixedVisibility),
          columns(other.columns), rows(other.rows), dirty(false)
    {
        // These names must match the ones AddBars sets, or the copy would not find its bars and
        // would get a second pair.
        horizontalBar = dynamic_cast<Scrollbar*>(children.FindByPath(L"horizontalScrollbar"));
        verticalBar = dynamic_cast<Scrollbar*>(children.FindByPath(L"verticalScrollbar"));
        // A source that lost a bar (code removed it) gives a copy with a fresh one, never a null bar.
        AddBars();
    }

    FloatRect ScrollableFrame::GetContentBounds() const
    {
        constexpr float kLargest = std::numeric_limits<float>::max();
        // The box starts inside out, so the first child counted replaces all four edges; if none
        // counts, an empty rectangle is returned instead of these extremes.
        FloatRect bounds{kLargest, kLargest, -kLargest, -kLargest};
        bool any = false;
        for (Element* child : children.Items())
        {
            if (!child->IsVisible() || child == horizontalBar || child == verticalBar)
                continue;
            // Bounds are in scaled units: a child at x 10, 50 wide, at scale 2 ends at (10 + 50) *
            // 2 = 120.
            const FloatPoint s = child->GetScale(), p = child->GetPosition();
            const FloatSize size = child->GetSize();
            bounds.left = std::min(bounds.left, p.x * s.x);
            bounds.top = std::min(bounds.top, p.y * s.y);
            bounds.right = std::max(bounds.right, (p.x + size.width) * s.x);
            bounds.bottom = std::max(bounds.bottom, (p.y + size.height) * s.y);
            any = true;
        }
        return any ? bounds : FloatRect{};
    }

    void ScrollableFrame::UpdateScrollbars()
    {
        Scrollbar& h = *horizontalBar;
        Scrollbar& v = *verticalBar;
        const FloatPoint s = GetScale();
        // The view is scaled to match the content bounds it is compared with.
        const float viewWidth = GetWidth() * s.x, viewHeight = GetHeight() * s.y;
        FloatRect content = GetContentBounds();
        const float vWidth = v.GetWidth() * v.GetScale().x, hHeight = h.GetHeight() * h.GetScale().y;

        // A bar of fixed visibility keeps its state; the other starts hidden, so that the test for
        // the horizontal bar does not count room taken in an earlier pass.
        if (!verticalFixedVisibility)
            v.SetVisible(false);
        if (!horizontalFixedVisibility)
        {
            h.SetVisible(false);
            // Showing one bar takes room from the other axis, so the other is tested again with
            // that room gone. A bar that turns out not to be needed is sent back to the start.
            if (horizontalPolicy == kScrollAsNeeded && content.Width() > viewWidth - Shown(&v, vWidth))
            {
                h.SetVisible(true);
                if (verticalPolicy == kScrollAsNeeded && content.Height() > viewHeight - hHeight)
                    v.SetVisible(true);
            }
            else
                h.ScrollIntoView(0);
        }
        if (!verticalFixedVisibility)
        {
            // This second test catches a horizontal bar needed only because of the vertical one.
            // In a 100 by 100 view with bars 10 thick, content of 95 by 120 first fits in width;
            // the vertical bar then leaves 90, and the horizontal bar is shown too.
            if (verticalPolicy == kScrollAsNeeded && content.Height() > viewHeight - Shown(&h, hHeight))
            {
                v.SetVisible(true);
                if (horizontalPolicy == kScrollAsNeeded && content.Width() > viewWidth - vWidth)
                    h.SetVisible(true);
            }
            else
                v.ScrollIntoView(0);
        }
        // A bar on the left or at the top sits where the content would begin, so the content is
        // pushed in by its thickness; on the other sides it needs no inset.
        if (v.IsVisible())
            contentInset.x = verticalBarOnLeft ? v.GetWidth() : 0.0f;
        if (h.IsVisible())
            contentInset.y = horizontalBarOnTop ? h.GetHeight() : 0.0f;
        // Ranges and pages below are in the frame's unscaled units, so the scale is taken out
        // again.
        content = {content.left / s.x, content.top / s.y, content.right / s.x, content.bottom / s.y};

        const float width = GetWidth(), height = GetHeight();
        if (h.IsVisible())
        {
            std::int32_t maximum = 0, page = 0;
            if (CellMode(columns))
            {
                float sum = 0.0f;
                for (unsigned i = 0; i < columns; ++i)
                    sum += activeLayout->GetCellRect(i, 0).Width();
                // Columns may differ in width, so the page comes from their average: 100 of width
                // over columns averaging 50 shows 2.
                const float average = sum / static_cast<float>(columns);
                // Cells of no width all fit at once.
                page = average > 0.0f ? TruncatePixel(width / average) : static_cast<std::int32_t>(columns);
                maximum = static_cast<std::int32_t>(columns);
            }
            else
            {
                // The maximum is the overflow, not the content's width: content 250 wide in a view
                // of 100 with a vertical bar of 10 gives 160.
                maximum = std::max(0, TruncatePixel(content.Width() - width + Shown(&v, v.GetWidth())));
                page = TruncatePixel(width);
                // A page as large as the range would count as everything fitting and hold the
                // position at the start. With an overflow of 60 and a view of 100 the page becomes
                // 54, which leaves 6 positions to move through.
                if (page > maximum && maximum > 0)
                    page = TruncatePixel(static_cast<float>(maximum) * 0.9f);
            }
            PlaceScrollbar(true);
            h.SetRange(0, maximum);
            h.SetPageSize(page, page);
            // Keeps content children from covering the bar.
            children.BringToFront(&h);
        }
        else
            SetContentOffset({contentInset.x, GetContentOffset().y});

        if (v.IsVisible())
        {
            std::int32_t maximum = 0, page = 0, extent = 0;
            if (CellMode(rows))
            {
                const FloatRect last = activeLayout->GetCellRect(0, rows - 1);
                // Rows are taken to start at 0, so the bottom of the last one is the height of
                // them all.
                const float average = last.bottom / static_cast<float>(rows);
                page = average > 0.0f ? TruncatePixel(height / average) : static_cast<std::int32_t>(rows);
                const float limit = last.bottom - height;
                extent = page;
                // Counts the rows that fit whole at the end, which sets the last position. Ten
                // rows of 30 in a height of 100 give a limit of 200; row 6 starts at 180, so the
                // extent is 10 - 6 - 1 = 3 and scrolling stops at row 7. If no row from 1 on
                // qualifies, the page stays as the extent.
                for (unsigned i = rows - 1; i >= 1; --i)
                    if (activeLayout->GetCellRect(0, i).top <= limit)
                    {
                        extent = static_cast<std::int32_t>(rows - i - 1);
                        break;
                    }
                maximum = static_cast<std::int32_t>(rows);
            }
            else
            {
                maximum = std::max(0, TruncatePixel(content.Height() - height + Shown(&h, h.GetHeight())));
                page = TruncatePixel(height);
                if (page > maximum && maximum > 0)
                    page = TruncatePixel(static_cast<float>(maximum) * 0.9f);
                extent = page;
            }
            PlaceScrollbar(false);
            v.SetRange(0, maximum);
            v.SetPageSize(page, extent);
            children.BringToFront(&v);
        }
        else
            SetContentOffset({GetContentOffset().x, contentInset.y});
        // Cleared last, so that a mark set by the bar and offset changes above does not ask for
        // another pass.
        dirty = false;
    }

    // Needs the visibility of both bars settled first, as each gives up the room the other takes.
    // In a frame 200 wide, a vertical bar 16 wide on the left puts the horizontal one at x 16 with
    // a width of 184.
    void ScrollableFrame::PlaceScrollbar(bool horizontal)
    {
        Scrollbar& h = *horizontalBar;
        Scrollbar& v = *verticalBar;
        if (horizontal)
        {
            const float x = verticalBarOnLeft && v.IsVisible() ? v.GetWidth() : 0.0f;
            const float y = horizontalBarOnTop ? 0.0f : GetHeight() - h.GetHeight();
            h.SetPosition(x, y);
            h.SetWidth(GetWidth() - Shown(&v, v.GetWidth()));
            return;
        }
        const float x = verticalBarOnLeft ? 0.0f : GetWidth() - v.GetWidth();
        // The compact style keeps its own height and sits at the bottom of its side instead of
        // being stretched along it.
        if (v.GetStyle() == Scrollbar::kCompact)
        {
            v.SetPosition(x, GetHeight() - v.GetHeight());
            return;
        }
        const float y = horizontalBarOnTop && h.IsVisible() ? h.GetHeight() : 0.0f;
        v.SetPosition(x, y);
        v.SetHeight(GetHeight() - Shown(&h, h.GetHeight()));
    }

    void ScrollableFrame::ApplyScrollOffset()
    {
        // Stretches the bar's travel, which ends one page short of the maximum, over the whole
        // overflow. With maximum 60 and page 54 the position runs from 0 to 6: 3 gives 3 / 6 * 60
        // = 30, and 6 gives the full 60.
        auto offsetOf = [](const Scrollbar& bar) {
            const float span = static_cast<float>(std::int64_t(bar.model.maximum) - bar.model.minimum);
            const float scrollable = span - static_cast<float>(bar.model.page);
            // A view exactly as large as its overflow has nowhere to go: no offset.
            return scrollable != 0.0f ? static_cast<float>(bar.model.position) / scrollable * span : 0.0f;
        };
        const Scrollbar& h = *horizontalBar;
        const Scrollbar& v = *verticalBar;
        FloatPoint offset{h.IsVisible() ? -offsetOf(h) : 0.0f, v.IsVisible() ? -offsetOf(v) : 0.0f};
        const bool cells = columns != 0 || rows != 0;
        // An axis without cells passes; a position at or past the cell count must not reach the
        // layout, so the offsets from the bars are used then.
        const bool inRange = (columns == 0 || std::int64_t(columns) > h.model.position) && (rows == 0 || std::int64_t(rows) > v.model.position);
        if (activeLayout != nullptr && cells && inRange)
        {
            // A negative position would turn into a huge unsigned index, hence the lower bound of
            // 0.
            const FloatRect cell = activeLayout->GetCellRect(static_cast<unsigned>(std::max(0, h.model.position)),
                                                             static_cast<unsigned>(std::max(0, v.model.position)));
            // Only an axis that counts cells lines up with a cell's edge; the other keeps its
            // proportional offset.
            if (columns != 0)
                offset.x = -cell.left;
            if (rows != 0)
                offset.y = -cell.top;
        }
        SetContentOffset({offset.x + contentInset.x, offset.y + contentInset.y});
    }

    void ScrollableFrame::OnScrollbarChanged(Scrollbar* bar, ScrollEventArgs* args)
    {
        args->handled = true;
        // Applied before the event is raised, so that listeners find the content already moved.
        ApplyScrollOffset();
        (bar == horizontalBar ? HorizontalScrolled : VerticalScrolled).Raise(bar, args);
    }

    void ScrollableFrame::ScrollToStart()
    {
        ApplyScrollOffset();
        horizontalBar->SetScrollPosition(0);
        verticalBar->SetScrollPosition(0);
    }

    void ScrollableFrame::SetScrollCells(unsigned newColumns, unsigned newRows)
    {
        if (newColumns == columns && newRows == rows)
            return;
        columns = newColumns;
        rows = newRows;
        // Positions are cell numbers here, so one step moves one cell.
        if (columns != 0)
            horizontalBar->model.increment = 1;
        if (rows != 0)
            verticalBar->model.increment = 1;
        MarkDirty();
    }

    FloatRect ScrollableFrame::GetViewRect(bool includeScrollbars) const
    {
        const FloatPoint p = GetScreenPosition();
        FloatRect rect{p.x, p.y, p.x + GetWidth(), p.y + GetHeight()};
        if (!includeScrollbars)
        {
            rect.right -= Shown(verticalBar, verticalBar->GetWidth());
            rect.bottom -= Shown(horizontalBar, horizontalBar->GetHeight());
        }
        return rect;
    }

    FloatRect ScrollableFrame::GetScaledViewRect(bool includeScrollbars) const
    {
        const FloatPoint s = GetScale();
        const FloatPoint p = GetScreenPosition();
        // The position is scaled as well as the size: x 10 and width 100 at scale 2 span 20 to
        // 220.
        FloatRect rect{p.x * s.x, p.y * s.y, (p.x + GetWidth()) * s.x, (p.y + GetHeight()) * s.y};
        if (!includeScrollbars)
        {
            rect.right -= Shown(verticalBar, verticalBar->GetWidth() * s.x);
            rect.bottom -= Shown(horizontalBar, horizontalBar->GetHeight() * s.y);
        }
        return rect;
    }

    void ScrollableFrame::SetAutoSize(BoolPair pair)
    {
        Frame::SetAutoSize(pair);
        // An axis that sizes itself grows instead of scrolling: this policy fails the as-needed
        // tests in UpdateScrollbars, so its bar stays hidden unless its visibility is fixed.
        if (pair.first)
            horizontalPolicy = kScrollGrow;
        if (pair.second)
            verticalPolicy = kScrollGrow;
    }

    void ScrollableFrame::ApplyAutoSize(bool x, bool y)
    {
        // The bars come first, so that the frame is sized with their visibility and the content
        // inset up to date.
        UpdateScrollbars();
        Frame::ApplyAutoSize(x, y);
    }

    void ScrollableFrame::SetLayoutDirty(Element* changed)
    {
        if (horizontalPolicy == kScrollGrow || verticalPolicy == kScrollGrow)
        {
            SetAutoSize(BoolPair{horizontalPolicy == kScrollGrow, verticalPolicy == kScrollGrow});
            Frame::SetLayoutDirty(changed);
        }
        // Changes of the bars themselves are left out: UpdateScrollbars moves and resizes them,
        // and would otherwise ask for its own rerun.
        if (changed != horizontalBar && changed != verticalBar)
            MarkDirty();
    }

    void ScrollableFrame::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (dirty)
        {
            // The order matters: the offset is computed from the range, page and position that the
            // first call leaves in the bars.
            UpdateScrollbars();
            ApplyScrollOffset();
        }
    }

    void ScrollableFrame::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        // Null stands for no particular child, so it is not taken for one of the bars and the
        // frame is marked dirty.
        SetLayoutDirty(nullptr);
    }

    void ScrollableFrame::OnMouseWheel(MouseEventArgs& args)
    {
        // Listeners hear of the wheel whether or not there is a bar. Without a visible vertical
        // bar the handled flag stays as they left it.
        MouseWheel.Raise(this, &args);
        if (verticalBar->IsVisible())
        {
            verticalBar->ScrollBy(args.wheelSteps);
            args.handled = true;
        }
    }
}
