/*
 * Provides a tab button that sizes itself to its label and a scrolling list of names from which
 * one entry is picked. The button draws a left, a stretched middle and a right image under one
 * tint, and picks light or dark text from that tint's lightness. The list holds each name as a
 * label inside a layout frame, and its own size follows that frame through SizeChanged. The labels
 * vector gives the index used for selection, hit testing and scrolling. A click hides the list and
 * raises ItemChosen, whereas SetSelected changes the selection without raising it.
 */
#include "ui/controls/standard/tab_button.h"

#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/style_variables.h"
#include "ui/drawing.h"

#include <algorithm>
#include <cmath>

namespace UI::Controls::Standard
{
    namespace
    {
        FontDescriptor ThemeFont()
        {
            const float* size = FindStyleNumber(L"$globalFontSizeNormal");
            // The bounds keep the cast to 16 bits below defined; a missing, non-positive,
            // oversized or NaN size becomes 0. Fractions are dropped, so 12.7 gives 12.
            const float points = size != nullptr && *size > 0.0f && *size < 65536.0f ? *size : 0.0f;
            return FontDescriptor(FindStyleString(L"$fontName").second, false, false, 1.0f, false, static_cast<std::uint16_t>(points));
        }
        // Zero stands for an image that is absent or has no texture, which Draw uses both to skip
        // the piece and to give its space to the middle.
        float Width(const std::shared_ptr<Image>& image) { return image && image->texture ? static_cast<float>(image->width) : 0.0f; }
    }

    // --- Tab button ----------------------------------------------------------------------------------

    TabButton::TabButton(const std::shared_ptr<Image>& left, const std::shared_ptr<Image>& middle, const std::shared_ptr<Image>& right)
    {
        propagateProperties = false;
        mouseEnabled = true;
        label = new AdvancedLabel();
        label->SetName(L"label");
        children.Append(label);
        label->SetFont(ThemeFont());
        label->SetAutoSize(true, true);
        label->SetHorizontalAnchor(kAnchorCentre, label->anchorOffset);
        // Subscribed after the label is set up, so the handler first runs for resizes that come
        // later, such as a change of text.
        label->SizeChanged.Subscribe(this, &TabButton::OnLabelResized);
        SetImages(left, middle, right);
        ApplyColours(false);
    }

    TabButton::~TabButton()
    {
        // Ends the subscription so that a later resize of the label cannot call into a destroyed
        // button.
        if (label != nullptr)
            label->SizeChanged.Unsubscribe(this, &TabButton::OnLabelResized);
    }

    void TabButton::OnLabelResized(Element*)
    {
        // The label is anchored to the centre, so the 50 extra units split into 25 on each side: a
        // label 80 wide asks for a button of 130.
        SetWidth(label->GetWidth() + 50.0f);
        // Puts the label's middle at 55% of the height, slightly below centre: in a button 40
        // high, a label 16 high goes to 22 - 8 = 14.
        label->SetY(GetHeight() * 0.55f - label->GetHeight() * 0.5f);
    }

    void TabButton::SetImages(const std::shared_ptr<Image>& left, const std::shared_ptr<Image>& middle, const std::shared_ptr<Image>& right)
    {
        imageLeft = left;
        imageMiddle = middle;
        imageRight = right;
        const float height = std::max({GetTextureSize(left).height, GetTextureSize(middle).height, GetTextureSize(right).height});
        SetHeight(height);
        SetMaxHeight(height);
        // At this width the middle image has its natural size; a wider button only stretches it.
        SetMinWidth(GetTextureSize(left).width + GetTextureSize(middle).width + GetTextureSize(right).width);
    }

    float TabButton::Lightness(std::uint32_t value)
    {
        const float r = static_cast<float>((value >> 16) & 0xFF) / 255.0f;
        const float g = static_cast<float>((value >> 8) & 0xFF) / 255.0f;
        const float b = static_cast<float>(value & 0xFF) / 255.0f;
        // A weighted root mean square whose weights add up to 1, so black gives 0 and white 1.
        // Pure green gives about 0.83 and pure red about 0.49, so red just counts as dark in
        // ApplyColours. The top byte of the colour is ignored.
        return std::sqrt(0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    }

    void TabButton::ApplyColours(bool isSelected)
    {
        selected = isSelected;
        const bool dark = Lightness(colour) < 0.5f;
        // The Light and Dark style names describe the text, not the tab, so a dark tab takes the
        // light set.
        label->SetForegroundColour(FindStyleColour(dark ? L"$tabNameColourLight" : L"$tabNameColourDark").second);
        TextStyle& style = label->GetOwnFormat().GetDefaultStyle();
        style.outline = FindStyleColour(dark ? L"$tabNameOutlineColourLight" : L"$tabNameOutlineColourDark").second;
        style.glow = FindStyleColour(dark ? L"$tabNameGlowColourLight" : L"$tabNameGlowColourDark").second;
        // The outline and glow were written straight into the style through a reference, so the
        // label has to be told that its appearance changed.
        label->Invalidate();
        SetBrightness(selected ? 1.0f : inactiveBrightness);
    }

    void TabButton::Draw(const DrawContext& context)
    {
        // The tint covers the frame and all three images, and must be popped before returning so
        // that it does not colour what is drawn next.
        PushTintColour(context, colour);
        Frame::Draw(context);
        const float left = Width(imageLeft), right = Width(imageRight);
        if (left > 0.0f)
            DrawImageAt(imageLeft, context, {0.0f, 0.0f});
        if (right > 0.0f)
            DrawImageAt(imageRight, context, {GetWidth() - right, 0.0f});
        if (imageMiddle && imageMiddle->texture)
            DrawImageScaled(imageMiddle, context, {left, 0.0f}, {GetWidth() - right - left, GetTextureSize(imageMiddle).height});
        PopTintColour(context);
    }

    // --- Tab list ------------------------------------------------------------------------------------

    FloatRect TabList::LabelSource::GetCellRect(unsigned, unsigned row) const
    {
        // Rows are label indices and the column is ignored. A row past the end yields an empty
        // rectangle.
        if (row >= list.labels.size())
            return {};
        const Label& label = *list.labels[row];
        const FloatPoint p = label.GetPosition();
        return {p.x, p.y, p.x + label.GetWidth(), p.y + label.GetHeight()};
    }

    TabList::TabList()
    {
        horizontalPolicy = kScrollNone;
        verticalPolicy = kScrollAsNeeded;
        SetAutoSize(false, false);
        SetBackgroundColour(FindStyleColour(L"$globalBackgroundColour").second);
        mouseEnabled = true;
        layout = new Layout::LayoutFrame();
        layout->SetName(L"layout");
        children.Append(layout);
        layout->SetPadding({padding, padding, padding, padding});
        layout->SetMinWidth(120.0f);
        layout->SetAutoSize(true, true);
        layout->SizeChanged.Subscribe(this, &TabList::OnLayoutResized);
        // Makes the scrolling code take its cells from the labels, one row for each, instead of
        // from a layout of its own.
        activeLayout = &labelSource;
    }

    TabList::~TabList()
    {
        if (layout != nullptr)
            layout->SizeChanged.Unsubscribe(this, &TabList::OnLayoutResized);
    }

    void TabList::OnLayoutResized(Element*)
    {
        const float maximum = GetMaxHeight();
        // Past the maximum height a scroll bar is needed, and the list widens by it so that it
        // does not cover the names. With a maximum of 300 and a bar of 16, a layout of 150 by 400
        // gives a list of 166 by 300.
        const bool overflows = layout->GetHeight() > maximum;
        SetWidth(layout->GetWidth() + (overflows ? verticalBar->GetWidth() : 0.0f));
        SetHeight(std::min(layout->GetHeight(), maximum));
    }

    void TabList::AddItem(const std::wstring& name)
    {
        // Layout is held back while the label is added and given its font and text, so these
        // changes are laid out together.
        layout->SuspendLayout();
        auto* label = new Label();
        layout->children.Append(label);
        label->SetFont(ThemeFont());
        label->SetForegroundColour(FindStyleColour(L"$inputTextColour").second);
        static_cast<TextSource*>(label)->SetText(name);
        labels.push_back(label);
        layout->ResumeLayout();
        // Brings the label positions up to date before the new row count is passed on, since the
        // cell rectangles are read from them.
        layout->UpdatePendingLayout();
        SetScrollCells(0, static_cast<unsigned>(labels.size()));
    }

    void TabList::RemoveItem(std::size_t index)
    {
        if (index >= labels.size())
            return;
        layout->SuspendLayout();
        // The label must leave the layout while the vector still holds its pointer; the erase then
        // shifts later entries down by one.
        layout->children.Remove(labels[index]);
        labels.erase(labels.begin() + static_cast<std::ptrdiff_t>(index));
        SetScrollCells(0, static_cast<unsigned>(labels.size()));
        // The selection stays on the entry it named, as the container's does.
        if (static_cast<std::int32_t>(index) < selectedIndex)
            --selectedIndex;
        else if (static_cast<std::int32_t>(index) == selectedIndex)
        {
            if (labels.empty())
                selectedIndex = -1;
            else if (selectedIndex != 0)
                SetSelected(0);
            else
            {
                selectedIndex = -1;  // the old entry 0 went: entry 0 is a new one to select
                SetSelected(0);
            }
        }
        layout->ResumeLayout();
    }

    void TabList::RemoveAllItems()
    {
        // The vector supplies the pointers for the removal, so it is cleared only afterwards.
        for (Label* label : labels)
            layout->children.Remove(label);
        labels.clear();
        selectedIndex = -1;
    }

    void TabList::SetSelected(std::int32_t index)
    {
        // Selecting the current index again neither scrolls nor repaints, which is why RemoveItem
        // resets the index before it selects a new entry 0.
        if (index == selectedIndex)
            return;
        selectedIndex = index;
        verticalBar->ScrollIntoView(index);
        Highlight(index);
    }

    void TabList::MoveItem(std::size_t from, std::size_t to)
    {
        if (from == to || from >= labels.size() || to >= labels.size())
            return;
        std::swap(labels[from], labels[to]);
        Label* moved = labels[to];
        layout->children.Detach(moved);
        layout->children.Insert(to, moved);
        if (selectedIndex == static_cast<std::int32_t>(from))
            selectedIndex = static_cast<std::int32_t>(to);
        else if (selectedIndex == static_cast<std::int32_t>(to))
            selectedIndex = static_cast<std::int32_t>(from);
        layout->RequestLayout();
    }

    void TabList::SetItemText(std::size_t index, const std::wstring& text)
    {
        if (index < labels.size())
            static_cast<TextSource*>(labels[index])->SetText(text);
    }

    void TabList::Highlight(std::int32_t hover)
    {
        for (std::size_t i = 0; i < labels.size(); ++i)
        {
            // The hovered and the selected entry are lit alike. Every label is repainted, so the
            // previous hover goes out, and a hover of -1 leaves only the selection lit.
            const bool lit = static_cast<std::int32_t>(i) == hover || static_cast<std::int32_t>(i) == selectedIndex;
            labels[i]->SetBackgroundColour(lit ? FindStyleColour(L"$selectedInputTextBackgroundColour").second : 0u);
            labels[i]->SetForegroundColour(FindStyleColour(lit ? L"$selectedInputTextColour" : L"$inputTextColour").second);
        }
    }

    std::int32_t TabList::ItemAt(float y) const
    {
        for (std::size_t i = 0; i < labels.size(); ++i)
        {
            const float top = labels[i]->GetPosition().y;
            // The bottom edge is excluded so that two touching labels never both claim a point; a
            // point in a gap between labels gives -1.
            if (y >= top && y < top + labels[i]->GetHeight())
                return static_cast<std::int32_t>(i);
        }
        return -1;
    }

    bool TabList::ContentPoint(const MouseEventArgs& args, float& y) const
    {
        // Undoes the scrolling to get content coordinates: with an offset of -100, a pointer at 30
        // is at 130 in the content. The y is written even when the result is false.
        y = args.localY - GetContentOffset().y;
        const float x = args.localX - GetContentOffset().x;
        const FloatPoint p = layout->GetPosition();
        // The checks on the unscrolled localY keep entries that are scrolled out of view from
        // being hit.
        return x >= p.x && x < p.x + layout->GetWidth() && y >= p.y && y < p.y + layout->GetHeight() && args.localY >= 0.0f &&
               args.localY < GetHeight();
    }

    void TabList::OnMouseMove(MouseEventArgs& args)
    {
        ScrollableFrame::OnMouseMove(args);
        float y = 0.0f;
        if (ContentPoint(args, y))
            Highlight(ItemAt(y));
    }

    void TabList::OnMouseLeave(MouseEventArgs& args)
    {
        ScrollableFrame::OnMouseLeave(args);
        Highlight(-1);
    }

    void TabList::OnMouseDown(MouseEventArgs& args)
    {
        // Raised for any button and any position, before the tests below can end the press.
        MouseDown.Raise(this, &args);
        float y = 0.0f;
        if (args.button != 1 || !ContentPoint(args, y))
            return;
        const std::int32_t chosen = ItemAt(y);
        if (chosen < 0)
            return;
        if (chosen != selectedIndex)
        {
            selectedIndex = chosen;
            verticalBar->ScrollIntoView(chosen);
            Highlight(chosen);
        }
        // The list is hidden before the event, so handlers run with it already closed. Clicking
        // the entry that is already selected also closes the list and raises ItemChosen.
        SetVisible(false);
        ItemChosen.Raise(chosen);
    }

    void TabList::OnVisibilityChanged()
    {
        ScrollableFrame::OnVisibilityChanged();
        // Drops the hover whenever the list is shown or hidden, so it does not reopen with an old
        // entry still lit.
        Highlight(-1);
    }
}
