/*
 * Keeps a list of item controls stacked inside main_frame and turns mouse and key input into
 * selection and activation events. Inserting, hiding or resizing an item only sets
 * arrangementDirty; the next Update runs ArrangeItems, which places the controls and rebuilds
 * itemRects, the cells that the scroll layout reads. Mouse input on an item is forwarded to the
 * list's own handlers, which find the item with HitItem and then go through SelectIndex or
 * SelectAndActivate. Event handlers may change the list while it is raising, so code that goes on
 * after a raise looks the item up again by index and compares its control.
 */
#include "ui/controls/standard/control_list_box.h"

#include "platform/input/window_messages.h"

#include <algorithm>
#include <unordered_set>

namespace UI::Controls::Standard
{
    namespace
    {
        // The right and bottom edges are excluded, so a point on the border of two touching items
        // belongs to one of them: with rows 0 to 20 and 20 to 40, y = 20 hits the second.
        bool Hit(const FloatRect& r, FloatPoint p) { return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom; }
        FloatRect RectOf(const Element& control)
        {
            const FloatPoint p = control.GetPosition();
            return {p.x, p.y, p.x + control.GetWidth(), p.y + control.GetHeight()};
        }
    }

    FloatRect ControlListBox::ControlListLayout::GetCellRect(unsigned column, unsigned row) const
    {
        // Cells exist along one axis only, so the other coordinate is ignored. An index past the
        // last rectangle gives an empty one.
        const std::size_t index = owner.horizontal ? column : row;
        return index < owner.itemRects.size() ? owner.itemRects[index] : FloatRect{};
    }

    ControlListBox::ControlListBox()
    {
        activeLayout = &layout;
        acceptsFocus = true;
        mouseEnabled = true;
        keyboardEnabled = true;
        mainFrame = new Frame();
        mainFrame->SetName(L"main_frame");
        static_cast<Layout::LayoutProperties*>(mainFrame)->SetAutoSize(BoolPair{true, true});
        children.Append(mainFrame);
    }

    ControlListBox::ControlListBox(const ControlListBox& other)
        : ScrollableFrame(other), activationMode(other.activationMode), alignment(other.alignment), horizontal(other.horizontal)
    {
        // The layout member is bound to the list that holds it, so the copy has to use its own and
        // not the source's.
        activeLayout = &layout;
        mainFrame = dynamic_cast<Frame*>(children.FindByPath(L"main_frame"));
        if (mainFrame == nullptr)
        {
            mainFrame = new Frame();
            mainFrame->SetName(L"main_frame");
            static_cast<Layout::LayoutProperties*>(mainFrame)->SetAutoSize(BoolPair{true, true});
            children.Append(mainFrame);
        }
        // The element copy has already cloned main_frame's owned children, item controls among
        // them. Those clones are dropped here and each item is cloned once through InsertItem, so
        // the copy shows every item once and knows which controls are its items; main_frame's
        // other children stay.
        else if (other.mainFrame != nullptr)
        {
            std::unordered_set<const Element*> itemControls;
            for (const Item& item : other.items)
                itemControls.insert(item.control);
            std::vector<Element*> dropped;
            std::size_t j = 0;
            for (Element* source : other.mainFrame->children.Items())
            {
                // A child that main_frame does not own has no clone to match, so j stays where it
                // is.
                if (!source->ownedByParent)
                    continue;
                // Clones are paired with their sources by order and checked by name; at the first
                // mismatch the pairing can no longer be relied on and the walk ends.
                if (j >= mainFrame->children.Size() || mainFrame->children[j]->GetName() != source->GetName())
                    break;
                // Collected now and removed after the walk, because removing here would shift the
                // children that j still has to index.
                if (itemControls.contains(source))
                    dropped.push_back(mainFrame->children[j]);
                ++j;
            }
            for (Element* clone : dropped)
                mainFrame->children.Remove(clone);
        }
        updating = true;
        for (const Item& item : other.items)
            if (item.control != nullptr)
                if (Element* clone = item.control->Clone())
                {
                    clone->SetName(item.control->GetName());  // as the element copy names its clones
                    InsertItem(items.size(), clone, item.value);
                }
        updating = other.updating;
        // selectedIndex is still -1 here, so SelectIndex does not take the index for the current
        // one and also sets the new record's selected flag. A source without a selection passes
        // -1, which SelectIndex ignores.
        if (!items.empty())
            SelectIndex(other.selectedIndex);
        else
            selectedIndex = other.selectedIndex;
    }

    ControlListBox::~ControlListBox()
    {
        // Item controls that are not owned outlive the list: they must not call back into it.
        for (const Item& item : items)
            if (item.control != nullptr)
                Unwatch(*item.control);
        itemRects.clear();
        items.clear();
    }

    // Forwards the control's mouse events to the list's handlers, so that a click on an item
    // counts as a click on the list. Unwatch must undo exactly this set of subscriptions.
    void ControlListBox::Watch(Element& control)
    {
        control.VisibilityChanged.Subscribe(this, &ControlListBox::OnItemChanged);
        control.SizeChanged.Subscribe(this, &ControlListBox::OnItemChanged);
        control.MouseMove.Subscribe(this, &ControlListBox::OnItemMouseMove);
        control.MouseDown.Subscribe(this, &ControlListBox::OnItemMouseDown);
        control.MouseDoubleClick.Subscribe(this, &ControlListBox::OnItemMouseDoubleClick);
    }

    void ControlListBox::Unwatch(Element& control)
    {
        control.VisibilityChanged.Unsubscribe(this, &ControlListBox::OnItemChanged);
        control.SizeChanged.Unsubscribe(this, &ControlListBox::OnItemChanged);
        control.MouseMove.Unsubscribe(this, &ControlListBox::OnItemMouseMove);
        control.MouseDown.Unsubscribe(this, &ControlListBox::OnItemMouseDown);
        control.MouseDoubleClick.Unsubscribe(this, &ControlListBox::OnItemMouseDoubleClick);
    }

    void ControlListBox::UpdateCellCount()
    {
        // itemRects holds visible items only, so hidden ones are not scroll stops. Five visible
        // rows give 0 columns and 5 rows, or 5 columns and 0 rows when horizontal.
        const auto count = static_cast<unsigned>(itemRects.size());
        SetScrollCells(horizontal ? count : 0u, horizontal ? 0u : count);
    }

    void ControlListBox::InsertItem(std::size_t index, Element* control, std::int32_t value)
    {
        if (control == nullptr)
            return;
        index = std::min(index, items.size());
        // This y is provisional until ArrangeItems runs: the new control takes the place of the
        // item it pushes down, or goes below the nearest visible item before it.
        float y = 0.0f;
        if (index < items.size() && items[index].control != nullptr)
            y = items[index].control->GetPosition().y;
        else if (index > 0)
        {
            // Skips hidden items but stops at 0 whether or not that one is visible. Inserting at 3
            // with items 1 and 2 hidden measures from item 0: at y 40 with height 20, the new
            // control starts at 60.
            std::size_t k = index - 1;
            while (k > 0 && (items[k].control == nullptr || !items[k].control->IsVisible()))
                --k;
            if (const Element* previous = items[k].control)
                y = previous->GetPosition().y + previous->GetHeight();
        }
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), Item{control, value, false, true});
        mainFrame->children.Append(control);
        control->SetY(y);
        Watch(*control);
        if (control->IsVisible())
        {
            // Appended whatever the index, which keeps the cell count right at once; the order is
            // put right when ArrangeItems rebuilds the rectangles.
            itemRects.push_back(RectOf(*control));
            UpdateCellCount();
        }
        arrangementDirty = true;
    }

    void ControlListBox::ArrangeItems()
    {
        if (arrangementDirty)
        {
            itemRects.clear();
            float pos = 0.0f;
            for (const Item& item : items)
            {
                Element* control = item.control;
                if (control == nullptr)
                    continue;
                constexpr std::int32_t kByAlignment[3] = {kAnchorInsideLeft, kAnchorCentre, kAnchorInsideRight};
                // Alignment applies to vertical lists only, and a value outside 0 to 2 falls back
                // to the left.
                const std::int32_t mode = horizontal ? kAnchorNone : (alignment >= 0 && alignment <= 2 ? kByAlignment[alignment] : kAnchorInsideLeft);
                control->SetHorizontalAnchor(mode, control->anchorOffset);
                if (horizontal)
                    control->SetPosition(pos, 0.0f);
                else
                    control->SetY(pos);
                // A hidden item is given a position but takes no space and gets no rectangle.
                // Heights of 20, 30 (hidden) and 25 give positions 0, 20 and 20, and two
                // rectangles.
                if (control->IsVisible())
                {
                    itemRects.push_back(RectOf(*control));
                    pos += horizontal ? control->GetWidth() : control->GetHeight();
                    UpdateCellCount();
                }
            }
            // Cleared after the loop, so that a change notice raised by the loop's own anchoring
            // and moving does not ask for another pass.
            arrangementDirty = false;
        }
        // Runs even when the items are in order, because OnSizeChanged relies on it to realign
        // main_frame to the new width.
        if (horizontal)
            mainFrame->SetHorizontalAnchor(kAnchorNone, mainFrame->anchorOffset);
        else if (mainFrame->anchorMode == kAnchorNone)
        {
            // Only a frame without an anchor is placed by hand. With a list 200 wide and a frame
            // 120 wide, centre gives x = 40 and right gives x = 80.
            const float width = GetWidth(), inner = mainFrame->GetWidth();
            const float x = alignment == kAlignCentre ? width * 0.5f - inner * 0.5f : alignment == kAlignRight ? width - inner : 0.0f;
            mainFrame->SetX(x);
        }
    }

    void ControlListBox::Clear()
    {
        SetScrollCells(0, 0);
        itemRects.clear();
        updating = true;
        for (const Item& item : items)
        {
            if (item.control == nullptr)
                continue;
            // Unsubscribed before removal, so that taking the control out cannot call back into
            // the list.
            Unwatch(*item.control);
            if (item.control->ownedByParent)
                mainFrame->children.Remove(item.control);
        }
        items.clear();
        // The selection is dropped without raising ItemDeselected.
        selectedIndex = -1;
        pressedItem = -1;
        updating = false;
        mainFrame->ApplyAutoSize(true, true);
    }

    // The handlers get a copy of the record: they may insert, remove or clear items, which moves
    // or frees the records, while later handlers of the same raise still read theirs.
    void ControlListBox::RaiseItem(Utility::Event<ControlListBox*, Item*>& event, const Item& item)
    {
        Item copy = item;
        event.Raise(this, &copy);
    }

    void ControlListBox::SelectIndex(std::int32_t index)
    {
        // The unsigned cast makes a negative index huge, so one comparison rejects both ends of
        // the range. Choosing the current item again does nothing, so hovering over it does not
        // repeat the event.
        if (static_cast<std::uint32_t>(index) >= items.size() || index == selectedIndex)
            return;
        const Element* control = items[static_cast<std::size_t>(index)].control;
        if (selectedIndex >= 0)
        {
            Deselect(selectedIndex);
            // The deselection's handlers may have changed the list: the item must still be there.
            const Item* still = ItemAt(index);
            if (still == nullptr || still->control != control || index == selectedIndex)
                return;
        }
        // An item that is not selectable still becomes the current index, but its flag stays clear
        // and ItemSelected is not raised.
        selectedIndex = index;
        Item& item = items[static_cast<std::size_t>(index)];
        if (item.selectable)
        {
            item.selected = true;
            RaiseItem(ItemSelected, item);
        }
    }

    void ControlListBox::Deselect(std::int32_t index)
    {
        Item* item = ItemAt(index);
        if (item == nullptr || !item->selected)
            return;
        // The flag is cleared before the raise, so a handler that deselects the same item again
        // returns early. selectedIndex is left to the caller.
        item->selected = false;
        RaiseItem(ItemDeselected, *item);
    }

    bool ControlListBox::SelectAndActivate(std::int32_t index)
    {
        // The index must be valid, as a hit from HitItem is, since it is used here unchecked. An
        // item that is already selected is still activated, because SelectIndex returning early
        // does not stop the raise below.
        const Element* control = items[std::size_t(index)].control;
        SelectIndex(index);
        // The selection's handlers may have rebuilt the list: the item under the pointer is then gone.
        const Item* item = ItemAt(index);
        if (item == nullptr || item->control != control)
            return false;
        RaiseItem(ItemActivated, *item);
        return true;
    }

    void ControlListBox::ClearSelection()
    {
        Deselect(selectedIndex);
        // Reset after the raise, so ItemDeselected handlers still see the old index.
        selectedIndex = -1;
    }

    void ControlListBox::ScrollToSelection()
    {
        // The frame's size and the item cells must be current before the bars are asked to scroll;
        // the zero-time Update runs any pending arrangement.
        mainFrame->ApplyAutoSize(true, true);
        Update(0.0f, 0.0f);
        verticalBar->ScrollIntoView(selectedIndex);
        horizontalBar->ScrollIntoView(selectedIndex);
    }

    void ControlListBox::SetPropagateProperties(bool propagate)
    {
        propagateProperties = propagate;
        mainFrame->SetPropagateProperties(propagate);
    }

    void ControlListBox::Update(float totalTime, float elapsed)
    {
        // Done before the base update, so that it works with the new cells.
        if (arrangementDirty)
            ArrangeItems();
        ScrollableFrame::Update(totalTime, elapsed);
    }

    void ControlListBox::OnSizeChanged()
    {
        Element::OnSizeChanged();
        SetLayoutDirty(nullptr);
        ArrangeItems();
    }

    void ControlListBox::OnScreenResized(FloatSize size)
    {
        ScrollableFrame::OnScreenResized(size);
        // Only marked here; the items are placed again in the next Update.
        arrangementDirty = true;
    }

    std::int32_t ControlListBox::HitItem(FloatPoint pixels) const
    {
        // Items scrolled out of the view keep a screen rectangle, so the point has to be inside
        // the view before items are tested.
        if (items.empty() || !Hit(GetScaledViewRect(false), pixels))
            return -1;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].control != nullptr && Hit(items[i].control->GetScreenRect(), pixels))
                return static_cast<std::int32_t>(i);
        return -1;
    }

    void ControlListBox::OnMouseDown(MouseEventArgs& args)
    {
        MouseDown.Raise(this, &args);
        if (args.button != 1)
            return;
        // With the mouse captured, the release reaches the list even when the pointer has left it.
        if (GetUIRoot() != nullptr)
            GetUIRoot()->SetMouseCapture(this);
        const std::int32_t hit = HitItem({args.screenX, args.screenY});
        if (hit < 0)
            return;
        // Kept for OnMouseUp, which activates only when the release lands on the same item.
        pressedItem = hit;
        if (activationMode == kActivateOnPress)
        {
            if (items[std::size_t(hit)].selectable)
            {
                args.handled = true;
                SelectAndActivate(hit);
            }
        }
        else if (activationMode == kActivateOnDoubleClick)
        {
            SelectIndex(hit);
            args.handled = true;
        }
    }

    void ControlListBox::OnMouseUp(MouseEventArgs& args)
    {
        ScrollableFrame::OnMouseUp(args);
        if (args.button != 1)
            return;
        if (GetUIRoot() != nullptr)
            GetUIRoot()->ReleaseMouseCapture();
        const FloatPoint p{args.screenX, args.screenY};
        if (!items.empty() && Hit(GetScaledViewRect(false), p))
        {
            const std::int32_t hit = HitItem(p);
            if (hit < 0)
            {
                pressedItem = -1;
                return;
            }
            // Pressing item 2 and releasing over item 3 activates nothing.
            if (activationMode == kActivateOnRelease && hit == pressedItem && items[std::size_t(hit)].selectable)
            {
                args.handled = true;
                SelectAndActivate(hit);
            }
        }
        pressedItem = -1;
    }

    void ControlListBox::OnMouseMove(MouseEventArgs& args)
    {
        Element::OnMouseMove(args);
        const bool captured = GetUIRoot() != nullptr && GetUIRoot()->GetCapturedControl() == this;
        // While the button is held the selection does not follow the pointer, and in the
        // double-click modes hovering never selects.
        if (captured || (activationMode != kActivateOnPress && activationMode != kActivateOnRelease))
            return;
        const std::int32_t hit = HitItem({args.screenX, args.screenY});
        if (hit >= 0)
            SelectIndex(hit);
    }

    void ControlListBox::OnMouseDoubleClick(MouseEventArgs& args)
    {
        MouseDoubleClick.Raise(this, &args);
        if (args.button != 1 || (activationMode != kActivateOnDoubleClick && activationMode != kDoubleClickOnly))
            return;
        const std::int32_t hit = HitItem({args.screenX, args.screenY});
        if (hit < 0)
            return;
        args.handled = true;
        SelectAndActivate(hit);
    }

    void ControlListBox::OnKeyDown(KeyEventArgs& args)
    {
        KeyDown.Raise(this, &args);
        // Capped so that the count fits the signed type of selectedIndex.
        const std::int32_t count = static_cast<std::int32_t>(std::min<std::size_t>(items.size(), INT32_MAX));
        switch (static_cast<std::uint32_t>(args.key))
        {
        case Platform::Key::kReturn:
            args.handled = true;
            if (const Item* item = ItemAt(selectedIndex))
                RaiseItem(ItemActivated, *item);
            break;
        case Platform::Key::kUp:
            if (selectedIndex > 0)
                SelectIndex(selectedIndex - 1);
            ScrollToSelection();
            args.handled = true;
            break;
        case Platform::Key::kDown:
            // Selection stops at the ends and does not wrap. With nothing selected, -1 is below
            // count - 1 in any list that has items, so Down picks item 0; in an empty list -1 < -1
            // fails.
            if (selectedIndex < count - 1)
                SelectIndex(selectedIndex + 1);
            ScrollToSelection();
            args.handled = true;
            break;
        default: break;
        }
    }
}
