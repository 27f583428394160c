/*
 * Shows rows of text with a scrollbar and handles selection by mouse and keyboard. UpdateLayout
 * derives the integer areas and the page size from the control's size and font; Update sets the
 * row height that hit testing needs. The scrollbar's model holds the first visible row and the
 * page, which drawing and hit testing share. The cursor is the current row and the anchor the
 * fixed end of a range: a press sets them, a drag moves the cursor, and the release writes the
 * range into the items.
 */
#include "ui/controls/standard/list_box.h"

#include "platform/input/window_messages.h"
#include "ui/controls/standard/label.h"
#include "ui/drawing.h"
#include "ui/float_to_int.h"
#include "ui/font_resource.h"
#include "ui/renderer_2d.h"
#include "ui/text_drawing.h"

#include <algorithm>

namespace UI::Controls::Standard
{
    namespace
    {
        // Set by the first list box that finds its font: later ones take their page from their layout.
        bool firstPageSet = false;
        // Rows are numbered with 32-bit integers, so a larger count is capped instead of wrapping
        // to a negative one.
        std::int32_t Count(const std::vector<ListBox::Item>& items) { return static_cast<std::int32_t>(std::min<std::size_t>(items.size(), INT32_MAX)); }
    }

    // The bar is 1/32 of the reference height wide: 768 gives 24. Its name matters, since the copy
    // constructor finds the bar by it. Mouse input is switched back on because the frame's
    // constructor turns it off.
    ListBox::ListBox()
        : background(ImageLibrary::Get().Find(L"imgListBoxMain")), selectionImage(ImageLibrary::Get().Find(L"imgListBoxSelection")),
          scrollbarWidth(static_cast<std::int32_t>(Renderer2D::Get().referenceHeight >> 5))
    {
        acceptsFocus = true;
        mouseEnabled = true;
        scrollbar = new Scrollbar();
        scrollbar->SetName(L"scrollbar");
        children.Append(scrollbar);
        scrollbar->ScrollChanged.Subscribe(this, &ListBox::OnScrollChanged);
    }

    ListBox::ListBox(const ListBox& other)
        : Frame(other), ScrollbarProperties(other), SelectionColour(other), selectionFlags(other.selectionFlags), background(other.background),
          selectionImage(other.selectionImage), scrollbarWidth(other.scrollbarWidth), inset(other.inset), textPadding(other.textPadding),
          rowHeight(other.rowHeight), anchor(other.anchor)
    {
        // Looked up among this list's own children and not copied, because the source's pointer
        // names the source's bar. It has to be set before SetScrollbarWidth and AddItem, which use
        // it.
        scrollbar = dynamic_cast<Scrollbar*>(children.FindByPath(L"scrollbar"));
        if (scrollbar == nullptr)
        {
            // A source whose bar was taken away still gives a working copy.
            scrollbar = new Scrollbar();
            scrollbar->SetName(L"scrollbar");
            children.Append(scrollbar);
        }
        scrollbar->ScrollChanged.Subscribe(this, &ListBox::OnScrollChanged);
        SetScrollbarWidth(other.scrollbarWidth);
        SetSelectionColour(other.GetSelectionColour());
        for (const Item& item : other.items)
            AddItem(item.text, item.value);
        // AddItem stores rows unselected, so only the source's first selected row carries over. If
        // there is none, -1 is clamped to row 0.
        if (!items.empty())
            SetCursorIndex(other.GetNextSelected(-1));
    }

    ListBox::~ListBox() { items.clear(); }

    bool ListBox::FontReady() const
    {
        const Resource::FontResource* resource = GetFont().GetFont();
        return resource != nullptr && resource->IsLoaded();
    }

    void ListBox::SetScrollbarWidth(std::int32_t width)
    {
        scrollbarWidth = width;
        UpdateLayout();
    }

    bool ListBox::AddItem(const std::wstring& text, std::int32_t value)
    {
        items.push_back({text, value, false});
        // The range grows before the event, so a handler can already scroll to the new row.
        scrollbar->SetRange(0, Count(items));
        RaiseItemAdded();
        return true;
    }

    void ListBox::SetCursorIndex(std::int32_t index)
    {
        if (items.empty())
            return;
        // Out-of-range requests go to the nearest row: with 5 rows, 9 becomes 4 and -1 becomes 0.
        index = std::clamp(index, 0, Count(items) - 1);
        if (index != cursor)
        {
            cursor = index;
            // With multiple selection the row is added to those already selected; nothing is
            // deselected here.
            if (Multiple())
                items[static_cast<std::size_t>(cursor)].selected = true;
            anchor = cursor;
            scrollbar->ScrollIntoView(cursor);
        }
        // Raised even when the cursor did not move; callers that want silence must test first, as
        // OnKeyDown does.
        RaiseSelectionChanged();
    }

    // With multiple selection, start at -1 and pass each result back in until -1 returns. With
    // single selection the argument is ignored and the cursor is the answer.
    std::int32_t ListBox::GetNextSelected(std::int32_t after) const
    {
        if (Multiple())
        {
            // Counted in 64 bits so that adding 1 to the largest 32-bit index does not overflow.
            for (std::int64_t i = std::int64_t(after) + 1; i < std::int64_t(items.size()); ++i)
                if (i >= 0 && items[static_cast<std::size_t>(i)].selected)
                    return static_cast<std::int32_t>(i);
            return -1;
        }
        if ((selectionFlags & kSingleSelection) != 0)
            return cursor;
        return -1;
    }

    void ListBox::UpdateLayout()
    {
        // In this control's own units from its corner, so that the rows go where the list box goes
        // when an ancestor moves.
        const float w = GetWidth(), h = GetHeight();
        // The bar's width comes off the right side. For a 200 by 100 list with a bar of 24, an
        // inset of 5 and a text padding of 5, the item area is {5, 5, 171, 95} and the text area
        // {10, 5, 166, 95}.
        itemArea = {inset, inset, TruncatePixel(w) - scrollbarWidth - inset, TruncatePixel(h) - inset};
        textArea = {itemArea.left + textPadding, itemArea.top, itemArea.right - textPadding, itemArea.bottom};
        if (scrollbar == nullptr)
            return;
        scrollbar->SetPosition(w - static_cast<float>(scrollbarWidth), 0.0f);
        scrollbar->SetSizeXY(static_cast<float>(scrollbarWidth), h);
        const std::uint16_t size = GetFont().GetSize();
        if (FontReady() && size != 0)
        {
            // Only whole rows count: a height of 90 with font size 20 gives a page of 4. The
            // cursor is then scrolled into view, as a smaller page could have left it outside.
            const std::int32_t rows = (textArea.bottom - textArea.top) / size;
            scrollbar->SetPageSize(rows, rows);
            scrollbar->ScrollIntoView(cursor);
        }
    }

    void ListBox::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        UpdateLayout();
    }

    void ListBox::OnPositionChanged()
    {
        Frame::OnPositionChanged();
        UpdateLayout();
    }

    void ListBox::OnFontChanged()
    {
        Frame::OnFontChanged();
        UpdateLayout();
    }

    void ListBox::SetEnabled(bool enabled)
    {
        Frame::SetEnabled(enabled);
        ApplyEnabledSaturation(*this);
    }

    void ListBox::Update(float, float)
    {
        if (!FontReady() || items.empty())
            return;
        const std::uint16_t size = GetFont().GetSize();
        // RowAt answers -1 and OnMouseDown stops while the row height is 0, so rows react to the
        // mouse only once it is set.
        rowHeight = size;
        if (!firstPageSet)
        {
            firstPageSet = true;
            const std::int32_t height = textArea.bottom - textArea.top;
            scrollbar->SetPageSize(size != 0 ? height / size : height, 0);
        }
    }

    bool ListBox::IsHighlighted(std::size_t index) const
    {
        if (!Multiple())
            return std::int64_t(index) == cursor;
        // During a drag the rows between anchor and cursor preview the anchor's state; the items
        // change at the release. With anchor 2 selected and the cursor on 5, rows 2 to 5 show as
        // selected, and moving back to 3 shows the stored state of 4 and 5 again.
        if (dragging && cursor >= 0 && anchor >= 0 && static_cast<std::size_t>(anchor) < items.size())
        {
            const std::int64_t low = std::min(anchor, cursor), high = std::max(anchor, cursor);
            if (std::int64_t(index) >= low && std::int64_t(index) <= high)
                return items[static_cast<std::size_t>(anchor)].selected;
        }
        return items[index].selected;
    }

    void ListBox::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        DrawImageScaled(background, context, {0.0f, 0.0f}, GetSize());
        rowsDrawn = 0;
        if (!FontReady() || items.empty())
            return;
        const std::int32_t size = GetFont().GetSize();
        std::int64_t top = textArea.top;
        // Stops before a row that would not fit whole. In a text area from 5 to 95 with size 20,
        // rows start at 5, 25, 45 and 65; one at 85 would end at 105 and is left out.
        for (std::int64_t i = std::max(0, scrollbar->model.position); i < std::int64_t(items.size()) && top + size <= textArea.bottom; ++i)
        {
            const Item& item = items[static_cast<std::size_t>(i)];
            const float rowTop = static_cast<float>(top), rowBottom = static_cast<float>(top + size);
            const bool highlighted = IsHighlighted(static_cast<std::size_t>(i));
            // The selection image fills the item area, so it reaches past the text by the text
            // padding on both sides.
            if (highlighted)
                DrawImageScaled(selectionImage, context, {static_cast<float>(itemArea.left), rowTop},
                                {static_cast<float>(itemArea.right - itemArea.left), rowBottom - rowTop});
            const FloatRect row{static_cast<float>(textArea.left), rowTop, static_cast<float>(textArea.right), rowBottom};
            DrawText(row, context, GetFont(), item.text, -1, 0, highlighted ? selectionColour : GetForegroundColour(), 0, 0);
            ++rowsDrawn;
            top += rowHeight;
        }
    }

    std::pair<std::int32_t, std::int32_t> ListBox::Point(const MouseEventArgs& args) const
    {
        // Converted to the control's own units, the ones the item and text areas are kept in.
        const FloatPoint local = ScreenToLocal({args.screenX, args.screenY});
        return {TruncatePixel(local.x), TruncatePixel(local.y)};
    }

    std::int32_t ListBox::RowAt(std::int32_t y) const
    {
        if (rowHeight == 0)
            return -1;
        // With the text top at 5, row height 20 and first visible row 3, y 47 gives 42 / 20 = 2
        // and so row 5. Division truncates towards zero, so a point less than one row above the
        // top still gives the first visible row. The result may lie past the last item; callers
        // check it.
        return static_cast<std::int32_t>((std::int64_t(y) - textArea.top) / rowHeight + scrollbar->model.position);
    }

    std::int32_t ListBox::VisibleEnd() const
    {
        // One past the last visible row, limited by the item count for a page that is not full.
        return static_cast<std::int32_t>(std::min<std::int64_t>(Count(items), std::int64_t(scrollbar->model.position) + scrollbar->model.page));
    }

    void ListBox::OnMouseDown(MouseEventArgs& args)
    {
        if (!IsShown() || args.button != 1)
            return;
        // Focus is taken before the hit test, so a press on an empty part of the list focuses it
        // too.
        if (!HasFocus() && GetUIRoot() != nullptr)
            GetUIRoot()->SetFocus(this);
        const auto [x, y] = Point(args);
        if (items.empty() || !itemArea.Contains(x, y))
            return;
        const std::int32_t i = RowAt(y);
        args.handled = true;
        if (rowHeight == 0 || i < scrollbar->model.position || i >= VisibleEnd())
            return;
        // The capture keeps moves and the release coming while the pointer is outside the list,
        // which drag scrolling depends on.
        if (GetUIRoot() != nullptr)
            GetUIRoot()->SetMouseCapture(this);
        dragging = true;
        cursor = i;
        const bool shift = UIRoot::IsShiftDown();
        // Shift keeps the earlier anchor, so the range runs from there to the pressed row.
        if (!shift)
            anchor = cursor;
        if (Multiple())
        {
            // Control is tested first, so with both keys held the press toggles the one row and
            // leaves the others.
            if (UIRoot::IsControlDown())
                items[static_cast<std::size_t>(cursor)].selected = !items[static_cast<std::size_t>(cursor)].selected;
            else if (shift)
            {
                const std::int32_t low = std::min(anchor, cursor), high = std::max(anchor, cursor);
                // Rows outside the range are deselected as well: anchor 2 and a press on 6 leave
                // exactly rows 2 to 6 selected.
                for (std::int32_t k = 0; k < Count(items); ++k)
                    items[static_cast<std::size_t>(k)].selected = k >= low && k <= high;
            }
            else
            {
                for (Item& item : items)
                    item.selected = false;
                items[static_cast<std::size_t>(cursor)].selected = true;
            }
        }
        RaiseSelectionChanged();
    }

    void ListBox::OnMouseUp(MouseEventArgs& args)
    {
        if (!IsShown() || args.button != 1)
            return;
        dragging = false;
        if (GetUIRoot() != nullptr)
            GetUIRoot()->ReleaseMouseCapture();
        if (cursor == -1)
            return;
        // Both ends are checked against the present count before they are used as indices. The
        // anchor's state then goes to the whole range, which makes the preview of IsHighlighted
        // permanent.
        if (anchor >= 0 && anchor < Count(items) && cursor < Count(items))
        {
            const bool state = items[static_cast<std::size_t>(anchor)].selected;
            for (std::int32_t k = std::min(anchor, cursor); k <= std::max(anchor, cursor); ++k)
                items[static_cast<std::size_t>(k)].selected = state;
        }
        // With anchor and cursor on the same row the press has already announced the selection.
        if (anchor != cursor)
            RaiseSelectionChanged();
        RaiseSelectionFinished();
    }

    void ListBox::OnMouseMove(MouseEventArgs& args)
    {
        if (!IsShown() || !dragging)
            return;
        const std::int32_t b = RowAt(Point(args).second);
        // A reference, so the position read after ScrollBy below is the new one.
        const ScrollModel& model = scrollbar->model;
        if (b >= model.position && b < VisibleEnd())
        {
            cursor = b;
            RaiseSelectionChanged();
        }
        else if (std::int64_t(b) >= std::int64_t(model.position) + model.page)
        {
            // Below the page each move event scrolls one row and puts the cursor on the last
            // visible row. From position 3 with page 4 and 20 items, the position becomes 4 and
            // the cursor min(8, 20) - 1 = 7. Below the last item of a page that is not full, the
            // cursor stays where it is.
            scrollbar->ScrollBy(1);
            cursor = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(model.position) + model.page, Count(items)) - 1);
            RaiseSelectionChanged();
        }
        else if (b >= Count(items))
        {
        }
        else if (b < model.position)
        {
            // Above the page it works the other way: one row back, with the cursor on the first
            // visible row.
            scrollbar->ScrollBy(-1);
            cursor = model.position;
            RaiseSelectionChanged();
        }
        args.handled = true;
    }

    void ListBox::OnMouseWheel(MouseEventArgs& args)
    {
        if (!IsShown())
            return;
        // Scrolls the view only; cursor and selection stay as they are.
        scrollbar->ScrollBy(args.wheelLines);
        args.handled = true;
    }

    void ListBox::OnKeyDown(KeyEventArgs& args)
    {
        if (!IsShown())
            return;
        if (args.key == static_cast<std::int32_t>(Platform::Key::kUp))
        {
            // At the first row the key is still marked handled, but SetCursorIndex is skipped
            // because it would raise a change that did not happen.
            if (cursor >= 1)
                SetCursorIndex(cursor - 1);
            args.handled = true;
        }
        else if (args.key == static_cast<std::int32_t>(Platform::Key::kDown))
        {
            // A cursor of -1 moves to row 0 here, and an empty list fails the test, as -1 is not
            // below -1.
            if (cursor < Count(items) - 1)
                SetCursorIndex(cursor + 1);
            args.handled = true;
        }
    }
}
