/*
 * Turns the rich label into a one-line edit box that scrolls sideways. Caret, anchor and first
 * visible character are positions in the plain text; the stretch between anchor and caret is the
 * selection, and PlaceCaret derives the scroll from them. An edit announces itself to
 * BeforeTextChange handlers, changes the source text in the layout, lays out again and then raises
 * the closing events. Mouse input, including that forwarded from the text region frames, becomes a
 * position through a hit test. Drawing paints the text from the first visible character, then the
 * selection over it, then the caret as an overlay.
 */
#include "ui/controls/standard/advanced_text_box.h"

#include "platform/window/clipboard.h"
#include "ui/controls/style_variables.h"
#include "ui/drawing.h"
#include "ui/float_to_int.h"
#include "ui/renderer_2d.h"
#include "ui/text_drawing.h"
#include "utility/string_conversion.h"

namespace UI::Controls::Standard
{
    namespace
    {
        // One character more and the layout would refuse the text.
        constexpr std::int32_t kSingleInsertLimit = 65535;
    }

    // Only the height follows the text: the width stays as set and PlaceCaret scrolls within it.
    // Alignment 3 belongs to the group 3 to 5 that DrawTextAndSelection centres vertically.
    AdvancedTextBox::AdvancedTextBox()
    {
        selectionBoxColour = FindStyleColour(L"$selectedInputTextBackgroundColour").second;
        selectedTextColour = FindStyleColour(L"$selectedInputTextColour").second;
        caretColour = FindStyleColour(L"$caretColour").second;
        SetClipping(true);
        SetAutoSize(false, true);
        tabStop = true;
        acceptsFocus = true;
        mouseEnabled = true;
        keyboardEnabled = true;
        SetForegroundColour(FindStyleColour(L"$inputTextColour").second);
        SetPixelBorderColour(FindStyleColour(L"$globalBorderColour").second);
        SetTextAlign(3);
        // The gap left of the text grows with the reference height, in whole units: a height of
        // 1080 gives 3.
        inset = std::int32_t(Renderer2D::Get().referenceHeight / 320);
    }

    AdvancedTextBox::AdvancedTextBox(const AdvancedTextBox& other)
        : AdvancedLabel(other), TextEditing(other), allowWhiteSpace(other.allowWhiteSpace), maximumLength(other.maximumLength),
          nextBlink(other.nextBlink), blinkPeriod(other.blinkPeriod)
    {
        // The copy starts without text (as every rich label's copy does): positions within it only.
        const std::int32_t length = PlainLength();
        // All three positions must lie within the copy's own text, so with empty text they all
        // become 0, whatever the source box held.
        caret = std::clamp(other.caret, 0, length);
        anchor = std::clamp(other.anchor, 0, length);
        firstVisible = std::clamp(other.firstVisible, 0, length);
        // Called from this constructor, the virtual call reaches this class's version, which
        // places one frame per region along the single line.
        RebuildRegionFrames();
    }

    AdvancedTextBox::~AdvancedTextBox() = default;

    // Lengths and positions count UTF-16 units of the text without markup, so a character outside
    // the basic plane counts as 2 even where wchar_t is 32 bits wide.
    std::int32_t AdvancedTextBox::PlainLength() { return std::int32_t(Utility::Utf16Length(GetPlainText())); }

    // The view points into the layout's own string, so it must not be kept across an edit. The
    // refresh comes first so that the units match the latest source text.
    std::u16string_view AdvancedTextBox::EditUnits()
    {
        RefreshLayout();
        return GetLayout().GetPlainUnits();
    }

    // Old positions could lie past the end of the new text, so all go back to the start along with
    // the horizontal scroll; the vertical offset is kept. Edits write to the layout directly
    // instead, because they must keep the caret.
    void AdvancedTextBox::SetText(const std::wstring& text)
    {
        AdvancedLabel::SetText(text);
        caret = anchor = firstVisible = 0;
        SetContentOffset({0.0f, GetContentOffset().y});
    }

    // --- Layout -----------------------------------------------------------------------------------

    bool AdvancedTextBox::LayoutLines()
    {
        std::vector<TextLine>& single = lines;
        // Cleared before the refresh, so a failed layout leaves no line and DrawTextRange then
        // draws nothing. After success there is exactly one line, even for empty text.
        single.clear();
        TextLayout& layout = GetLayout();
        if (layout.IsDirty() && !layout.Refresh())
            return false;
        TextLine line;
        const auto& runs = layout.GetRuns();
        for (const ShapedItem& item : layout.GetItems())
        {
            line.count += item.count;
            line.width += item.width;
            // A run index outside the runs gives no font; such an item counts as 1 pixel high, so
            // the line still gets a height.
            const Resource::FontResource* font =
                std::size_t(item.runIndex) < runs.size() ? runs[std::size_t(item.runIndex)].font.GetFont() : nullptr;
            const std::int32_t height = font != nullptr ? font->Height() : 1;
            // Height and ascent are taken together from the tallest item. With fonts 20 and 28
            // pixels high the line is 28 high and has the ascent of the second; on a tie the first
            // item wins.
            if (height > line.height)
            {
                line.height = height;
                line.ascent = font != nullptr ? font->Ascent() : 1;
            }
        }
        // An empty box is as tall as a line of its font.
        if (layout.GetItems().empty())
            if (const Resource::FontResource* font = GetFont().GetFont(); font != nullptr && font->IsLoaded())
            {
                line.height = font->Height();
                line.ascent = font->Ascent();
            }
        single.push_back(line);
        const FloatPoint scale = GetScale();
        // Items are measured in device pixels and the label's size in unscaled units, with one
        // pixel added: a width of 199 at scale 2 gives 100.
        measuredWidth = float(line.width + 1) / scale.x;
        measuredHeight = float(line.height + 1) / scale.y;
        return true;
    }

    void AdvancedTextBox::ApplyAutoSize(bool, bool height)
    {
        // One line, never wrapped: the height is the line's, whatever the text's width.
        if (height && LayoutLines())
        {
            const FloatRect pad = GetPadding();
            SetHeight(measuredHeight + pad.top + pad.bottom);
        }
        // Cleared even when the layout failed or the height is not automatic, so the request does
        // not stay pending.
        SetAutoSizePending({false, false});
    }

    // Every change of the text ends here. The height is settled first because the region frames
    // take the client height, and they come last because their edges come from caret positions in
    // the new layout.
    void AdvancedTextBox::Relayout()
    {
        const BoolPair flags = GetAutoSize();
        ApplyAutoSize(flags.first, flags.second);
        linesDirty = LayoutLines();
        RebuildRegionFrames();
    }

    // A region frame's event carries coordinates local to that frame, so they are worked out again
    // for the box from the screen position. The handler gets a copy, which leaves the frame's
    // event as it was except for the handled flag, passed back at the end.
    void AdvancedTextBox::ForwardMouse(MouseEventArgs& args, void (AdvancedTextBox::*handler)(MouseEventArgs&))
    {
        MouseEventArgs own = args;
        const FloatPoint local = ScreenToLocal({args.screenX, args.screenY});
        own.localX = local.x;
        own.localY = local.y;
        (this->*handler)(own);
        args.handled = own.handled;
    }

    // Frame positions ignore the scroll (the last argument of GetCaretPoint is false); the content
    // offset set by PlaceCaret carries the scroll.
    void AdvancedTextBox::RebuildRegionFrames()
    {
        TakeOutRegionFrames();
        const float height = GetClientRect(true, false).bottom - GetClientRect(true, false).top;
        for (const TextRegion& region : regions)
        {
            float x0 = 0.0f, x1 = 0.0f;
            GetCaretPoint(region.first, false, x0, false);
            // The region ends before its end character (its leading edge), not after it.
            GetCaretPoint(region.end, false, x1, false);
            TextRegionFrame* frame = AddRegionFrame(region.popup);
            frame->mouseEnabled = true;
            frame->acceptsFocus = true;
            // The frames lie over the text and would otherwise keep the clicks meant for the
            // caret, so press, release and move go on to the box. The functors hold a pointer to
            // this box, so a frame must not outlive it or be moved to another box.
            frame->MouseDown.SubscribeFunctor([this](Element*, MouseEventArgs* a) { ForwardMouse(*a, &AdvancedTextBox::OnMouseDown); });
            frame->MouseUp.SubscribeFunctor([this](Element*, MouseEventArgs* a) { ForwardMouse(*a, &AdvancedTextBox::OnMouseUp); });
            frame->MouseMove.SubscribeFunctor([this](Element*, MouseEventArgs* a) { ForwardMouse(*a, &AdvancedTextBox::OnMouseMove); });
            frame->SetPosition(x0, 0.0f);
            frame->SetSizeXY(x1 - x0, height);
        }
    }

    // Converts a layout position in device pixels to the box's local units, less the scroll if
    // relative is set. On failure x is left untouched, so callers give it a usable value
    // beforehand.
    bool AdvancedTextBox::GetCaretPoint(std::int32_t index, bool trailing, float& x, bool relative)
    {
        std::int32_t pixels = 0;
        if (!GetCaretX(index, trailing, pixels))
            return false;
        if (relative)
            pixels -= ScrollOffset();
        x = float(pixels) / GetScale().x + TextOrigin();
        return true;
    }

    // The reverse of GetCaretPoint with relative set. At scale 2 with the text origin at 4, a
    // pointer at 54 gives 2 * 50 + 0.5, cut to 100; with 30 pixels scrolled away the hit test is
    // made at 130.
    bool AdvancedTextBox::HitTestPoint(float localX, std::int32_t& index, std::int32_t& trailing)
    {
        const std::int32_t p = TruncatePixel(double(GetScale().x) * (double(localX) - TextOrigin()) + 0.5) + ScrollOffset();
        return HitTest(p, index, trailing);
    }

    float AdvancedTextBox::TextOrigin() const { return GetClientRect(true, false).left + float(inset); }

    std::int32_t AdvancedTextBox::ScrollOffset()
    {
        std::int32_t x1 = 0;
        GetCaretX(firstVisible, false, x1);
        return x1;
    }

    // --- Caret ------------------------------------------------------------------------------------

    void AdvancedTextBox::ResetBlink()
    {
        // The caret is set hidden and its deadline to zero so that the next Update flips it to
        // visible at once. At time 12 with a period of 0.5 it then stays on until just after 12.5.
        nextBlink = 0.0f;
        caretVisible = false;
    }

    // Moves the caret into range and scrolls only if it would be out of view. The anchor is not
    // touched: callers set it to the caret to drop the selection, or leave it to extend one.
    void AdvancedTextBox::PlaceCaret(std::int32_t index)
    {
        const std::int32_t length = PlainLength();
        caret = std::clamp(index, 0, length);
        std::int32_t x1 = 0, x = 0, xn = 0, x2 = 0, trailing = 0;
        GetCaretX(firstVisible, false, x1);
        GetCaretX(caret, false, x);
        // xn is the right edge of the first visible character. At the end of the text there is no
        // next character to ask for, so its own trailing edge is used.
        if (firstVisible >= length)
            GetCaretX(firstVisible, true, xn);
        else
            GetCaretX(firstVisible + 1, false, xn);
        if (caret == length)
            x2 = x;
        else
            GetCaretX(caret, true, x2);
        const FloatRect client = GetClientRect(true, false);
        const FloatPoint scale = GetScale();
        // The visible width of the text in device pixels, the unit in which the layout answers.
        const std::int32_t w = TruncatePixel(double(scale.x) * (double(client.right - client.left) - inset));
        // The caret is at or before the first visible character, so the view moves back to put it
        // near the middle. With w = 200, a caret at 300 makes the character at 200 the first one;
        // a caret at 90 is below 100 and scrolls fully to the start. At the end of the text the
        // bound is 150 instead.
        if (x < xn)
        {
            if ((caret == length && x < TruncatePixel(0.75 * w + 0.5)) || x < TruncatePixel(0.5 * w + 0.5))
                firstVisible = 0;
            else
            {
                firstVisible = 0;
                HitTest(TruncatePixel(x - 0.5 * w + 0.5), firstVisible, trailing);
            }
        }
        else if (x2 > x1 + w)
        {
            std::int32_t c = 0, leading = 0;
            HitTest(x2 - w, c, trailing);
            GetCaretX(c, false, leading);
            // The caret's character must fit whole at the right edge. With w = 200 and its right
            // edge at 350, the view should begin at 150; if the character hit there starts at 145,
            // the next one becomes the first visible.
            if (leading < x2 - w)
                ++c;
            firstVisible = c;
        }
        // The first visible character may never lie after the caret.
        firstVisible = std::clamp(firstVisible, 0, caret);
        std::int32_t shown = 0;
        GetCaretX(firstVisible, false, shown);
        SetContentOffset({firstVisible == 0 ? 0.0f : -(float(shown) / scale.x), GetContentOffset().y});
        ResetBlink();
        OnCaretPlaced();
    }

    // --- Editing ----------------------------------------------------------------------------------

    bool AdvancedTextBox::RemoveSourceChars(std::int32_t position, std::int32_t& n)
    {
        // Position and n count UTF-16 units of the source text. On return n holds what was really
        // removed, and the result is true only if that is all that was asked: position 8 of 10
        // with n = 5 removes 2 and returns false. Layout and events are left to the caller.
        std::u16string units = Utility::ToUtf16(GetText());
        const std::int32_t length = std::int32_t(units.size());
        const std::int32_t wanted = std::max(n, 0);
        if (position < 0 || position > length)
        {
            n = 0;
            return wanted == 0;
        }
        const std::int32_t removed = std::min(wanted, length - position);
        if (removed > 0)
        {
            units.erase(std::size_t(position), std::size_t(removed));
            // Goes to the layout rather than through SetText, which would send the caret to the
            // start.
            GetLayout().SetText(Utility::FromUtf16(units));
            GetLayout().SetDirty(true);
            // Positions inside the removed stretch go to its start; those after it move with the text.
            for (std::int32_t* at : {&caret, &anchor, &firstVisible})
                if (*at > position)
                    *at = *at >= position + removed ? *at - removed : position;
        }
        n = removed;
        return removed == wanted;
    }

    // Leaves caret, anchor and first visible position as they are, and neither lays out nor raises
    // events; FinishInsertion does the latter two.
    bool AdvancedTextBox::InsertSourceChars(std::int32_t position, std::u16string_view inserted)
    {
        std::u16string units = Utility::ToUtf16(GetText());
        if (position < 0 || position > std::int32_t(units.size()))
            return false;
        units.insert(std::size_t(position), inserted);
        // The layout refuses a text longer than it can lay out; nothing is inserted then.
        if (!GetLayout().SetText(Utility::FromUtf16(units)))
            return false;
        GetLayout().SetDirty(true);
        return true;
    }

    // Handlers receive the record itself and may change its position, count and replaced length,
    // so callers must read them back from it afterwards. TextDeleted is raised here before the new
    // layout is made, and the number removed goes on to FinishInsertion.
    std::int32_t AdvancedTextBox::AnnounceInsertion(TextChangeEventArgs& change, std::int32_t position, std::int32_t count)
    {
        change.kind = TextChangeEventArgs::kInsertion;
        change.position = position;
        change.count = count;
        BeforeTextChange.Raise(this, &change);
        std::int32_t removed = change.replaced;
        RemoveSourceChars(change.position, removed);
        if (removed > 0)
        {
            TextChangeEventArgs deletion;
            deletion.kind = TextChangeEventArgs::kRemoval;
            deletion.position = change.position;
            deletion.count = removed;
            TextDeleted.Raise(this, &deletion);
        }
        return removed;
    }

    bool AdvancedTextBox::FinishInsertion(TextChangeEventArgs& change, bool inserted, std::int32_t removed)
    {
        if (!inserted)
        {
            // What a handler had removed is still gone: the layout and listeners must see it.
            if (removed > 0)
            {
                Relayout();
                RaiseTextChanged();
            }
            return false;
        }
        // The layout is renewed before the events so that listeners can ask for caret positions in
        // the new text.
        Relayout();
        change.after = 1;
        TextInserted.Raise(this, &change);
        RaiseTextChanged();
        return true;
    }

    // Markup counts towards the limit, since the source text is measured. A text already over the
    // limit gives 0, not a negative room.
    std::int32_t AdvancedTextBox::EditRoom()
    {
        const std::int64_t limit = std::min<std::int64_t>(maximumLength, std::int64_t(TextLayout::kMaximumLength));
        return std::int32_t(std::max<std::int64_t>(limit - std::int64_t(Utility::Utf16Length(GetText())), 0));
    }

    bool AdvancedTextBox::InsertText(std::int32_t count, std::int32_t position, const char16_t* source)
    {
        const std::int64_t length = std::int64_t(Utility::Utf16Length(GetText()));
        // The sum is made in 64 bits so that a large count cannot overflow. A null source passes
        // only with a count of 0.
        if (count < 0 || (count > 0 && source == nullptr) || std::int64_t(maximumLength) < length + count)
            return false;
        TextChangeEventArgs change;
        const std::int32_t removed = AnnounceInsertion(change, position, count);
        // Measured again because the handlers may have had text replaced. A single character goes
        // in only if the result stays below 65535 units: 65533 may grow to 65534, but 65534 may
        // not grow.
        const std::int32_t now = std::int32_t(Utility::Utf16Length(GetText()));
        bool inserted = false;
        if (change.count == 1)
            inserted = count >= 1 && now + 1 < kSingleInsertLimit && InsertSourceChars(change.position, std::u16string_view(source, 1));
        else
            // A handler may shorten the insertion, never make it read past the characters given.
            inserted = InsertSourceChars(change.position, std::u16string_view(source, std::size_t(std::clamp(change.count, 0, count))));
        return FinishInsertion(change, inserted, removed);
    }

    // One character goes in whatever count a handler leaves in the record. The second result is
    // the record's caretPlaced flag as the handlers left it, and is false if nothing was inserted.
    std::pair<bool, bool> AdvancedTextBox::InsertChar(std::int32_t position, char16_t character)
    {
        const std::int64_t length = std::int64_t(Utility::Utf16Length(GetText()));
        if (std::int64_t(maximumLength) < length + 1)
            return {false, false};
        TextChangeEventArgs change;
        const std::int32_t removed = AnnounceInsertion(change, position, 1);
        const std::int32_t now = std::int32_t(Utility::Utf16Length(GetText()));
        const bool inserted = now + 1 < kSingleInsertLimit && InsertSourceChars(change.position, std::u16string_view(&character, 1));
        if (!FinishInsertion(change, inserted, removed))
            return {false, false};
        return {true, change.caretPlaced};
    }

    bool AdvancedTextBox::DeleteText(std::int32_t position, std::int32_t count)
    {
        TextChangeEventArgs change;
        change.kind = TextChangeEventArgs::kRemoval;
        change.position = position;
        change.count = count;
        BeforeTextChange.Raise(this, &change);
        // The count is passed by reference, so TextDeleted reports what was really removed, not
        // what was asked. Layout and events follow even if that is nothing.
        const bool whole = RemoveSourceChars(change.position, change.count);
        Relayout();
        change.after = 1;
        TextDeleted.Raise(this, &change);
        RaiseTextChanged();
        return whole;
    }

    bool AdvancedTextBox::IsAllowedChar(char16_t character) const { return IsAllowedEditChar(character, allowWhiteSpace, mode); }

    void AdvancedTextBox::FilterText(std::u16string& text) const
    {
        std::erase_if(text, [this](char16_t c) { return !IsAllowedChar(c); });
    }

    // --- Keys -------------------------------------------------------------------------------------

    void AdvancedTextBox::OnKeyDown(KeyEventArgs& args) { EditKeyDown(args); }

    // --- Mouse ------------------------------------------------------------------------------------

    bool AdvancedTextBox::PointerOnBox() const
    {
        // Over a text region the hovered element is the region's frame, a child of the box, so
        // descendants count too. A true result also means there is a root, which the mouse
        // handlers rely on when they use it unchecked.
        const UIRoot* root = GetUIRoot();
        return root != nullptr && root->hovered != nullptr && root->hovered->IsSelfOrDescendantOf(this);
    }

    std::int32_t AdvancedTextBox::IndexUnderPointer(const MouseEventArgs& args)
    {
        std::int32_t index = 0, trailing = 0;
        HitTestPoint(args.localX, index, trailing);
        // The trailing half of a grapheme counts all its units, so the caret never splits it.
        return std::clamp(index + trailing, 0, PlainLength());
    }

    void AdvancedTextBox::OnMouseDown(MouseEventArgs& args)
    {
        if (!PointerOnBox())
            return;
        UIRoot* root = GetUIRoot();
        args.handled = true;
        dragging = true;
        PlaceCaret(IndexUnderPointer(args));
        // With Shift held the anchor stays and the selection stretches to the new caret; otherwise
        // both meet and the selection is dropped.
        if (!UIRoot::IsShiftDown())
            anchor = caret;
        root->SetFocus(this);
        // Capture keeps the drag coming to the box when the pointer leaves it; losing the capture
        // ends the drag.
        root->SetMouseCapture(this);
        ResetBlink();
        MouseDown.Raise(this, &args);
    }

    void AdvancedTextBox::OnMouseMove(MouseEventArgs& args)
    {
        DragTo(args);
        AdvancedLabel::OnMouseMove(args);
    }

    void AdvancedTextBox::OnMouseUp(MouseEventArgs& args)
    {
        EndDrag(args, *this);
        AdvancedLabel::OnMouseUp(args);
    }

    void AdvancedTextBox::OnMouseCaptureLost()
    {
        // A drag whose capture went elsewhere must not go on selecting.
        dragging = false;
        AdvancedLabel::OnMouseCaptureLost();
    }

    void AdvancedTextBox::OnMouseDoubleClick(MouseEventArgs& args)
    {
        if (UIRoot::IsShiftDown() || !PointerOnBox())
            return;
        args.handled = true;
        const std::int32_t index = IndexUnderPointer(args);
        // Both ends begin at the index hit, so a word stop that is not found leaves its end there.
        // The caret goes to the start of the word and the anchor to its end, so the view scrolls
        // to the start.
        std::int32_t start = index, end = index;
        GetLayout().GetPriorWordStop(index, start);
        GetLayout().GetNextWordStop(index, end);
        PlaceCaret(start);
        anchor = std::clamp(end, 0, PlainLength());
        GetUIRoot()->SetFocus(this);
        ResetBlink();
        MouseDoubleClick.Raise(this, &args);
    }

    // --- Focus, blink and clipboard ---------------------------------------------------------------

    void AdvancedTextBox::OnFocusGained()
    {
        AdvancedLabel::OnFocusGained();
        ResetBlink();
    }

    void AdvancedTextBox::OnFocusLost()
    {
        AdvancedLabel::OnFocusLost();
        // The selection goes with the focus, while the caret keeps its place.
        anchor = caret;
    }

    void AdvancedTextBox::Update(float totalTime, float elapsed)
    {
        AdvancedLabel::Update(totalTime, elapsed);
        if (totalTime > nextBlink)
        {
            // Counted from the present time, not from the missed deadline, so a long pause causes
            // one flip rather than a run of them.
            nextBlink = totalTime + blinkPeriod;
            caretVisible = !caretVisible;
        }
    }

    void AdvancedTextBox::CopyToClipboard()
    {
        if (mode == TextBox::kPassword || anchor == caret)
            return;
        const std::u16string plain = Utility::ToUtf16(GetPlainText());
        const std::size_t lo = std::size_t(std::min(anchor, caret)), hi = std::size_t(std::max(anchor, caret));
        // A start past the end would make substr throw; an end past it is simply cut to the text.
        if (lo >= plain.size())
            return;
        Platform::GetClipboard().SetText(std::u16string_view(plain).substr(lo, hi - lo));
    }

    // --- Drawing ----------------------------------------------------------------------------------

    void AdvancedTextBox::DrawTextRange(const DrawContext& context, const FloatRect& rect, std::int32_t first, std::int32_t count, std::uint32_t colour)
    {
        if (lines.empty())
            return;
        const std::u16string& units = GetLayout().GetPlainUnits();
        const std::int32_t length = std::int32_t(units.size());
        if (first < 0 || first >= length)
            return;
        // A count of zero or less means up to the end, and one that reaches too far is cut: first
        // 6, count 10 in a text of 8 draws 2 units.
        if (count <= 0 || first + count > length)
            count = length - first;
        DrawTextLayout(context, GetLayout(), lines, lines.size(), units, first, count, rect, GetTextAlign(), colour);
    }

    void AdvancedTextBox::Draw(const DrawContext& context)
    {
        // Calls the frame's drawing and passes over the label's, because the text here must begin
        // at the first visible character.
        Frame::Draw(context);
        DrawTextAndSelection(context, 0.0f);
    }

    void AdvancedTextBox::DrawTextAndSelection(const DrawContext& context, float indent)
    {
        const FloatRect client = GetClientRect(true, false);
        FloatRect textRect = client;
        textRect.left += float(inset) + indent;
        const float h = measuredHeight, height = GetHeight();
        if (!GetAutoSize().second && height > h)
        {
            const std::int32_t alignment = GetTextAlign();
            float shift = 0.0f;
            // Only a fixed height with room to spare is shifted: text 20 high in a box of 50 moves
            // down by 15 for alignments 3 to 5 and by 30 for 6 to 8.
            if (alignment >= 3 && alignment <= 5)
                shift = (height - h) / 2.0f;
            else if (alignment >= 6 && alignment <= 8)
                shift = height - h;
            textRect.top = shift;
            textRect.bottom += shift;
        }
        if (GetPlainText().empty())
            return;
        DrawTextRange(context, textRect, firstVisible, 0, 0);
        const std::int32_t lo = std::min(anchor, caret), hi = std::max(anchor, caret);
        // A selection scrolled wholly out of view draws nothing (a zero count would mean "to the end").
        const std::int32_t from = std::max(firstVisible, lo);
        if (from >= hi)
            return;
        float left = 0.0f, right = 0.0f;
        GetCaretPoint(lo, false, left, true);
        GetCaretPoint(hi, false, right, true);
        // An end scrolled out of view lies outside the text rectangle and is clamped to its edge:
        // a left end at -30 with the text starting at 4 begins at 4. The box fills the client
        // height, whereas the text drawn over it keeps its vertical shift.
        FloatRect selection{std::clamp(left, textRect.left, textRect.right), client.top, std::clamp(right, textRect.left, textRect.right), client.bottom};
        DrawFilledRectangle(selectionBoxColour, selection, context);
        selection.top = textRect.top;
        selection.bottom = textRect.bottom;
        DrawTextRange(context, selection, from, hi - from, selectedTextColour);
    }

    void AdvancedTextBox::DrawOverlay(const DrawContext& context)
    {
        AdvancedLabel::DrawOverlay(context);
        if (!HasFocus() || !caretVisible)
            return;
        const FloatRect client = GetClientRect(true, false);
        // The text origin stands in if the caret position cannot be had.
        float x = TextOrigin();
        GetCaretPoint(caret, false, x, true);
        // One device pixel wide at every scale: at scale 2 that is 0.5 units.
        DrawFilledRectangle(caretColour, {x, client.top, x + 1.0f / GetScale().x, client.bottom}, context);
    }
}
