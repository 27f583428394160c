/*
 * Edits and draws a line of text held as UTF-16 units in an edit buffer. Mouse and key handlers
 * move three indexes into that text: the caret, the anchor and the first visible character; the
 * selection lies between anchor and caret and is empty when they are equal. Edits change the
 * buffer first and then raise the change events. The buffer turns indexes into pixel positions and
 * back, which serves scrolling, hit tests and drawing alike. Whatever alters those positions, such
 * as a new font, mode or screen size, must mark the buffer for analysis.
 */
#include "ui/controls/standard/text_box.h"

#include "platform/window/clipboard.h"
#include "ui/controls/style_variables.h"
#include "ui/drawing.h"
#include "ui/float_to_int.h"
#include "ui/renderer_2d.h"
#include "ui/text_drawing.h"
#include "utility/string_conversion.h"

#include <algorithm>
#include <cwctype>

namespace UI::Controls::Standard
{
    namespace
    {
        constexpr std::uint32_t kVerticalCentre = 4;

        // A font may have no resource, or one that has not finished loading; Draw then leaves out
        // text, selection and caret.
        bool TextBoxFontLoaded(const FontDescriptor& font)
        {
            const Resource::FontResource* resource = font.GetFont();
            return resource != nullptr && resource->IsLoaded();
        }
    }

    TextBox::TextBox()
    {
        tabStop = true;
        acceptsFocus = true;
        mouseEnabled = true;
        keyboardEnabled = true;
        SetPixelBorderColour(FindStyleColour(L"$globalBorderColour").second);
        SetBackgroundColour(0);
        SetForegroundColour(FindStyleColour(L"$inputTextColour").second);
        selectionBoxColour = FindStyleColour(L"$selectedInputTextBackgroundColour").second;
        selectedTextColour = FindStyleColour(L"$selectedInputTextColour").second;
        caretColour = FindStyleColour(L"$caretColour").second;
        // The margin grows with the reference height and is cut to a whole number: 1080 / 320 =
        // 3.375 gives 3.
        inset = std::int32_t(Renderer2D::Get().referenceHeight / 320);
        // The buffer keeps the address of this box's font, so a copy has to set it to its own.
        buffer.font = &GetFont();
    }

    TextBox::TextBox(const TextBox& other)
        : Frame(other), TextEditing(other), TextSource(other), maximumLength(other.maximumLength), allowWhiteSpace(other.allowWhiteSpace),
          placeholder(other.placeholder), placeholderFont(other.placeholderFont)
    {
        acceptsFocus = other.acceptsFocus;
        mouseEnabled = other.mouseEnabled;
        keyboardEnabled = other.keyboardEnabled;
        buffer.font = &GetFont();
        // This class's own: a subclass is not built yet.
        TextBox::SetText(other.GetText());
        nextBlink = other.nextBlink;
        blinkPeriod = other.blinkPeriod;
        // Caret, anchor and first visible index are copied only after SetText, which sets all
        // three to 0.
        caret = other.caret;
        anchor = other.anchor;
        firstVisible = other.firstVisible;
        if (mode == kPassword)
            buffer.passwordChar = passwordChar;
    }

    TextBox::~TextBox() { buffer.Clear(); }

    // --- Text and properties ----------------------------------------------------------------------

    std::wstring TextBox::GetText() const { return Utility::FromUtf16(buffer.GetText()); }

    // The length is measured in UTF-16 units, so a character outside the basic plane counts as
    // two. A refused text leaves the old one in place.
    void TextBox::SetText(const std::wstring& text)
    {
        std::u16string units = Utility::ToUtf16(text);
        // A longer text is not stored; the reset and the notification still happen.
        if (units.size() <= kMaximumSetTextLength)
            buffer.SetText(std::move(units));
        // Old indexes could lie past the end of the new text.
        caret = anchor = firstVisible = 0;
        RaiseTextChanged();
    }

    // Takes any mode, not just the password one. A password character of 0 makes the buffer
    // measure the real text again.
    void TextBox::SetPasswordMode(std::int32_t value)
    {
        mode = value;
        if (mode == kPassword)
        {
            buffer.passwordChar = passwordChar;
            // Builds the placeholder font, which OnFontChanged does only in password mode.
            OnFontChanged();
        }
        else
            buffer.passwordChar = 0;
        buffer.analysisRequired = true;
    }

    // Outside password mode the character is only remembered, and SetPasswordMode hands it to the
    // buffer later.
    void TextBox::SetPasswordChar(char16_t character)
    {
        passwordChar = character;
        if (mode == kPassword)
        {
            buffer.passwordChar = character;
            buffer.analysisRequired = true;
        }
    }

    void TextBox::OnFontChanged()
    {
        Frame::OnFontChanged();
        // Caret and hit positions must follow the font the text is drawn in.
        buffer.analysisRequired = true;
        if (mode != kPassword)
            return;
        // Only password mode draws a placeholder, so its font is derived from the box's font only
        // then. The scale is kept from falling below the minimum.
        const FontDescriptor& font = GetFont();
        placeholderFont = FontDescriptor(font.GetFace(), font.IsBold(), true, std::max(font.GetScale(), FontDescriptor::kMinimumScale), false,
                                         font.GetSize());
        placeholderFont.Load();
    }

    void TextBox::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        // Pixel positions depend on the scale, which can change with the screen.
        buffer.analysisRequired = true;
    }

    // --- Editing ----------------------------------------------------------------------------------

    void TextBox::RaiseChange(Utility::Event<TextBox*, TextChangeEventArgs*>& event, std::int32_t kind, std::int32_t position, std::int32_t count)
    {
        // The arguments live on the stack for the length of the call, so listeners must not keep
        // the pointer.
        TextChangeEventArgs args;
        args.after = 1;
        args.kind = kind;
        args.position = position;
        args.count = count;
        event.Raise(this, &args);
    }

    // A maximum of 0 refuses all typing; it does not mean unlimited. The caret is not moved here,
    // and the general change event comes before the insertion event.
    bool TextBox::InsertChar(std::int32_t index, char16_t character)
    {
        // At or over the maximum (SetText may store a longer text than the maximum allows).
        if (maximumLength == 0 || std::uint32_t(GetLength()) >= maximumLength)
            return false;
        if (!buffer.InsertChar(index, character))
            return false;
        RaiseTextChanged();
        RaiseChange(TextInserted, TextChangeEventArgs::kInsertion, index, 1);
        return true;
    }

    std::int32_t TextBox::EditRoom()
    {
        // The box's maximum and the buffer's own limit, whichever comes first.
        const std::int64_t limit = std::min<std::int64_t>(maximumLength, EditBuffer::kMaximumLength);
        // Worked out in 64 bits, because the unsigned maximum may not fit a signed 32-bit number.
        // With a limit of 10, a length of 7 leaves 3, and a length of 12 leaves 0 instead of -2.
        return std::int32_t(std::max<std::int64_t>(limit - GetLength(), 0));
    }

    bool TextBox::InsertString(std::int32_t index, const std::u16string& text)
    {
        const std::int32_t room = EditRoom();
        if (room == 0)
            return false;
        // Text that does not fit is cut, not refused: with room for 3, a string of 5 puts in its
        // first 3 units. The event reports the number really inserted.
        const std::int32_t count = std::int32_t(std::min<std::size_t>(std::size_t(room), text.size()));
        if (!buffer.InsertString(index, text.data(), count))
            return false;
        RaiseTextChanged();
        RaiseChange(TextInserted, TextChangeEventArgs::kInsertion, index, count);
        return true;
    }

    bool TextBox::RemoveChar(std::int32_t index)
    {
        if (!buffer.RemoveChar(index))
            return false;
        RaiseTextChanged();
        RaiseChange(TextDeleted, TextChangeEventArgs::kRemoval, index, 1);
        return true;
    }

    bool TextBox::DeleteChars(std::int32_t index, std::int32_t count)
    {
        // A count of zero or less leaves the buffer alone, but both events are still raised and
        // the result is true.
        if (count <= 0)
        {
            RaiseTextChanged();
            RaiseChange(TextDeleted, TextChangeEventArgs::kRemoval, index, count);
            return true;
        }
        // One erase, not one per unit: a long selection goes in linear time.
        if (!buffer.RemoveRange(index, count))
            return false;
        RaiseTextChanged();
        RaiseChange(TextDeleted, TextChangeEventArgs::kRemoval, index, count);
        return true;
    }

    bool IsAllowedEditChar(char16_t character, bool allowWhiteSpace, std::int32_t mode)
    {
        // Control characters are refused in every mode, so tabs and line breaks do not pass even
        // where white space is allowed.
        if (character == 0 || std::iswcntrl(wint_t(character)))
            return false;
        if (!allowWhiteSpace && std::iswspace(wint_t(character)))
            return false;
        // Only the ASCII digits count. A space is refused here too, whatever allowWhiteSpace says.
        if (mode == TextBox::kDigitsOnly && (character < u'0' || character > u'9'))
            return false;
        return true;
    }

    bool TextBox::IsAllowedChar(char16_t character) const { return IsAllowedEditChar(character, allowWhiteSpace, mode); }

    // Drops the refused characters and keeps the rest in order: in digits mode "a1 2" becomes
    // "12". InsertString does not apply these rules itself.
    void TextBox::FilterText(std::u16string& text) const
    {
        std::erase_if(text, [this](char16_t c) { return !IsAllowedChar(c); });
    }

    // --- Caret and scrolling ----------------------------------------------------------------------

    void TextBox::ResetBlink()
    {
        // With the next blink due at 0 and the caret marked hidden, the next Update with a
        // positive time switches it on. The caret thus shows at once after a move and then stays
        // for a full period.
        nextBlink = 0.0;
        caretVisible = false;
    }

    float TextBox::TextOrigin() const { return GetClientRect(true, false).left + float(inset); }

    // The width in pixels of the text scrolled out on the left; it is subtracted from buffer
    // positions when drawing and added to pointer positions.
    std::int32_t TextBox::ScrollOffset()
    {
        std::int32_t x1 = 0;
        buffer.CPtoX(firstVisible, false, x1);
        return x1;
    }

    // Moves the caret and scrolls just enough to show it. An index outside the text is ignored.
    // The anchor stays, so the selection stretches to the new caret unless the caller moves the
    // anchor too.
    void TextBox::PlaceCaret(std::int32_t index)
    {
        const std::int32_t length = GetLength();
        if (index < 0 || index > length)
            return;
        caret = index;
        // In pixels from the start of the text: x1 is where the first visible character begins and
        // xn where the next one begins, while x and x2 are the two edges of the character at the
        // caret.
        std::int32_t x1 = 0, x = 0, xn = 0, x2 = 0;
        buffer.CPtoX(firstVisible, false, x1);
        buffer.CPtoX(caret, false, x);
        // At the end of the text there is no next character to ask for, so the trailing edge is
        // used.
        if (firstVisible >= length)
            buffer.CPtoX(firstVisible, true, xn);
        else
            buffer.CPtoX(firstVisible + 1, false, xn);
        // At the end no character follows the caret, so both edges are the same.
        if (caret == length)
            x2 = x;
        else
            buffer.CPtoX(caret, true, x2);
        const FloatRect client = GetClientRect(true, false);
        // The client width is scaled to pixels, since buffer positions are in pixels, and the
        // inset is taken off.
        const std::int32_t w = TruncatePixel(double(client.right - client.left) * GetScale().x - inset);
        std::int32_t trailing = 0;
        if (x < xn)
        {
            // The caret is at or before the first visible character, so the view jumps back to
            // leave text in sight on its left. With w 200, a caret at x 80 is under 100 and the
            // view returns to the start; at x 300 the character at 200 becomes the first, which
            // puts the caret mid-view. At the end of the text the limit is 150 instead of 100.
            if ((caret == length && x < TruncatePixel(0.75 * w + 0.5)) || x < TruncatePixel(0.5 * w + 0.5))
                firstVisible = 0;
            else
                buffer.XtoCP(TruncatePixel(x - 0.5 * w + 0.5), firstVisible, trailing);
        }
        else if (x2 > x1 + w)
        {
            // The caret's character sticks out on the right, so the view moves until its far edge
            // fits. With w 200 and x2 450 the view should begin at 250; if the character there
            // begins at 245, it would push the text too far right, so the next one is taken.
            std::int32_t c = 0;
            buffer.XtoCP(x2 - w, c, trailing);
            std::int32_t leading = 0;
            buffer.CPtoX(c, false, leading);
            if (leading < x2 - w)
                ++c;
            firstVisible = c;
        }
        // The first visible character never lies past the caret or the end.
        firstVisible = std::clamp(firstVisible, 0, caret);
        ResetBlink();
    }

    // --- Keys -------------------------------------------------------------------------------------

    void TextBox::OnKeyDown(KeyEventArgs& args) { EditKeyDown(args); }

    // The result is false whether or not the character went in, so it does not tell a caller if
    // the text changed.
    bool TextBox::TypeChar(char16_t character)
    {
        InsertChar(caret, character);
        return false;
    }

    // --- Mouse ------------------------------------------------------------------------------------

    std::int32_t TextBox::IndexUnderPointer(const MouseEventArgs& args)
    {
        const std::int32_t x1 = ScrollOffset();
        // From local units to text pixels: at scale 2, with the origin at 3, a pointer at 53 and
        // 40 pixels scrolled out, this is 100 + 40 = 140.
        const std::int32_t p = TruncatePixel(double(GetScale().x) * (double(args.localX) - TextOrigin())) + x1;
        std::int32_t index = 0, trailing = 0;
        buffer.XtoCP(p, index, trailing);
        // The trailing result is not used, so the right half of a character gives the same index
        // as its left half. The clamp covers points beside the text.
        return std::clamp(index, 0, GetLength());
    }

    void TextBox::OnMouseDown(MouseEventArgs& args)
    {
        UIRoot* root = GetUIRoot();
        // Only the element under the pointer may start a selection.
        if (root == nullptr || root->hovered != this)
            return;
        args.handled = true;
        dragging = true;
        PlaceCaret(IndexUnderPointer(args));
        // Follows PlaceCaret, so that the press begins with an empty selection at the new caret; a
        // drag then moves the caret away from it.
        anchor = caret;
        root->SetFocus(this);
        // With the capture, the box goes on receiving the drag when the pointer leaves it.
        root->SetMouseCapture(this);
        ResetBlink();
        // Raised last, so listeners see the new caret and focus.
        MouseDown.Raise(this, &args);
    }

    void TextBox::OnMouseMove(MouseEventArgs& args)
    {
        DragTo(args);
        Frame::OnMouseMove(args);
    }

    void TextBox::OnMouseUp(MouseEventArgs& args)
    {
        EndDrag(args, *this);
        Frame::OnMouseUp(args);
    }

    void TextBox::OnMouseCaptureLost()
    {
        // A drag whose capture went elsewhere (the window lost the focus) must not go on selecting.
        dragging = false;
        Frame::OnMouseCaptureLost();
    }

    void TextBox::OnMouseDoubleClick(MouseEventArgs& args)
    {
        UIRoot* root = GetUIRoot();
        if (UIRoot::IsShiftDown() || root == nullptr || root->hovered != this)
            return;
        args.handled = true;
        const std::int32_t index = IndexUnderPointer(args);
        std::int32_t start = index, end = index;
        // Both searches start from the pointer's index, one to each side, to find the word around
        // it.
        buffer.GetPriorWordStop(index, start);
        buffer.GetNextWordStop(index, end);
        // The caret goes to the start of the word and the anchor to its end. The order is free of
        // side effects on the selection, as PlaceCaret leaves the anchor alone.
        PlaceCaret(start);
        anchor = std::min(end, GetLength());
        root->SetFocus(this);
        ResetBlink();
        MouseDown.Raise(this, &args);
    }

    // --- Focus, blink and clipboard ---------------------------------------------------------------

    void TextBox::OnFocusGained()
    {
        ResetBlink();
        Frame::OnFocusGained();
    }

    void TextBox::OnFocusLost()
    {
        // The selection is dropped when the focus goes, and the caret keeps its place.
        anchor = caret;
        Frame::OnFocusLost();
    }

    void TextBox::Update(float totalTime, float)
    {
        if (double(totalTime) > nextBlink)
        {
            // Counted from the present time, so a long pause causes one switch and not a burst of
            // them. At time 10.2 with a period of 0.5 the next switch comes after 10.7.
            nextBlink = double(totalTime) + blinkPeriod;
            caretVisible = !caretVisible;
        }
    }

    void TextBox::CopyToClipboard()
    {
        // A password is not copied, and neither is an empty selection, which would replace the
        // clipboard's contents with nothing.
        if (mode == kPassword || anchor == caret)
            return;
        // The anchor may lie on either side of the caret, depending on the direction of the
        // selection.
        const std::int32_t lo = std::min(anchor, caret);
        const std::int32_t hi = std::max(anchor, caret);
        Platform::GetClipboard().SetText(std::u16string_view(buffer.GetText()).substr(std::size_t(lo), std::size_t(hi - lo)));
    }

    // --- Drawing ----------------------------------------------------------------------------------

    void TextBox::DrawTextSpan(const DrawContext& context, const FloatRect& rect, std::int32_t first, std::int32_t count, std::uint32_t colour)
    {
        // A mode outside the known range draws no text.
        if (mode < kNormal || mode > kDigitsOnly)
            return;
        const std::u16string& text = buffer.GetText();
        const std::int32_t length = GetLength();
        if (first < 0 || first >= length)
            return;
        // A count of zero or less means up to the end: in a text of 10 units, first 4 and count 0
        // give 6. A count that runs past the end is cut the same way.
        if (count <= 0 || first + count >= length)
            count = length - first;
        // One password character stands for each unit, so the drawn text has the same number of
        // positions as the stored one.
        if (mode == kPassword)
            shownSpan.assign(std::size_t(count), wchar_t(passwordChar));
        else
            Utility::AssignFromUtf16(std::u16string_view(text).substr(std::size_t(first), std::size_t(count)), shownSpan);
        // The converted span's own size is passed, because it can be shorter than count where
        // wchar_t is 32 bits wide and a surrogate pair becomes one character.
        DrawText(rect, context, GetFont(), shownSpan, std::int32_t(shownSpan.size()), kVerticalCentre, colour, 0, 0);
    }

    void TextBox::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        if (!TextBoxFontLoaded(GetFont()))
            return;
        FloatRect textRect = GetClientRect(true, false);
        textRect.left += float(inset);
        const float scaleX = GetScale().x;
        const std::int32_t x1 = ScrollOffset();
        const std::int32_t length = GetLength();
        if (length > 0)
        {
            // A count of 0 draws everything from the first visible character on.
            DrawTextSpan(context, textRect, firstVisible, 0, GetForegroundColour());
            if (anchor != caret)
            {
                const std::int32_t lo = std::min(anchor, caret), hi = std::max(anchor, caret);
                std::int32_t xlo = 0, xhi = 0;
                buffer.CPtoX(lo, false, xlo);
                buffer.CPtoX(hi, false, xhi);
                FloatRect selection = textRect;
                // Buffer pixels less the scroll offset, divided by the scale, give local units.
                // The clamp cuts off what is scrolled out: with 40 pixels scrolled out, a
                // selection starting at pixel 10 would begin 30 pixels left of the text area and
                // is moved to its edge.
                selection.left = std::clamp(textRect.left + float(xlo - x1) / scaleX, textRect.left, textRect.right);
                selection.right = std::clamp(textRect.left + float(xhi - x1) / scaleX, textRect.left, textRect.right);
                DrawFilledRectangle(selectionBoxColour, selection, context);
                // The selected text is drawn a second time over its box in its own colour,
                // starting no earlier than the first visible character, so that it lines up with
                // the clamped left edge.
                const std::int32_t from = std::max(firstVisible, lo);
                DrawTextSpan(context, selection, from, hi - from, selectedTextColour);
            }
        }
        else if (mode == kPassword && !HasFocus() && !placeholder.empty())
            DrawText(textRect, context, placeholderFont, placeholder, std::int32_t(placeholder.size()), kVerticalCentre, GetForegroundColour(), 0, 0);
        if (HasFocus() && caretVisible)
        {
            std::int32_t x = 0;
            buffer.CPtoX(caret, false, x);
            const float left = textRect.left + float(x - x1) / scaleX;
            // One screen pixel wide at any scale: at scale 2 that is 0.5 local units.
            DrawFilledRectangle(caretColour, {left, textRect.top, left + 1.0f / scaleX, textRect.bottom}, context);
        }
    }
}
