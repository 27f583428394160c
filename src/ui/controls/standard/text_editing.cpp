/*
 * Turns key messages, pointer drags and clipboard text into caret moves and edits, made through
 * the virtual hooks that a box implements for its own text. The selection is the span between
 * anchor and caret, in either order, and is empty when the two are equal. Code that must leave
 * nothing selected therefore sets the anchor to the caret after placing it. EditKeyDown is the
 * keyboard's way in: it first treats the message as a key, then raises KeyDown, then treats it as
 * a character.
 */
#include "ui/controls/standard/text_editing.h"

#include "platform/window/clipboard.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace UI::Controls::Standard
{
    void TextEditing::SetSelectionAnchor(std::int32_t index) { anchor = std::clamp(index, 0, EditLength()); }

    void TextEditing::SelectAll()
    {
        // The caret ends up behind the last unit, so a following Shift+Left shortens the selection
        // from its right end. In an empty text both ends are 0 and nothing is selected.
        anchor = 0;
        PlaceCaret(EditLength());
    }

    namespace
    {
        bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
        bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }
    }

    // Both units must match before the step is 2, so a lone surrogate counts as one character.
    // With the units A, high, low, index 3 gives 1, index 1 gives 0, and 0 stays 0.
    std::int32_t TextEditing::PriorCharacter(std::int32_t index)
    {
        const std::u16string_view units = EditUnits();
        index = std::clamp(index, 0, std::int32_t(units.size()));
        if (index >= 2 && IsLowSurrogate(units[std::size_t(index - 1)]) && IsHighSurrogate(units[std::size_t(index - 2)]))
            return index - 2;
        return std::max(index - 1, 0);
    }

    // The mirror of PriorCharacter: with the units A, high, low, index 1 gives 3, and the end of
    // the text gives itself back.
    std::int32_t TextEditing::NextCharacter(std::int32_t index)
    {
        const std::u16string_view units = EditUnits();
        const std::int32_t length = std::int32_t(units.size());
        index = std::clamp(index, 0, length);
        if (index + 2 <= length && IsHighSurrogate(units[std::size_t(index)]) && IsLowSurrogate(units[std::size_t(index + 1)]))
            return index + 2;
        return std::min(index + 1, length);
    }

    // The anchor stays behind, which is how a move with Shift extends the selection; callers that
    // want none collapse it themselves.
    void TextEditing::MoveCaretLeft()
    {
        if (caret > 0)
            PlaceCaret(PriorCharacter(caret));
    }

    void TextEditing::MoveCaretRight()
    {
        if (caret < EditLength())
            PlaceCaret(NextCharacter(caret));
    }

    void TextEditing::DeleteSelection()
    {
        // The caret may lie on either side of the anchor: anchor 7 and caret 3 give position 3 and
        // count 4.
        const std::int32_t lo = std::min(anchor, caret);
        const std::int32_t count = std::abs(anchor - caret);
        // The caret moves to the start of the span before the units go, since that position is
        // still valid in the shortened text, while one at the far end might not be.
        PlaceCaret(lo);
        anchor = caret;
        DeleteRange(lo, count);
    }

    void TextEditing::PasteFromClipboard()
    {
        DeleteSelection();
        std::optional<std::u16string> text = Platform::GetClipboard().GetText();
        if (!text)
            return;
        // The clipboard's text ends at its first zero unit.
        if (const std::size_t zero = text->find(u'\0'); zero != std::u16string::npos)
            text->resize(zero);
        // Filtering comes before the room is measured, so the cut below is made on the text that
        // will really be inserted.
        FilterText(*text);
        // What fits after the selection went; a surrogate pair is never cut in two.
        const std::size_t room = std::size_t(std::max(EditRoom(), 0));
        if (text->size() > room)
        {
            // With room for 3 units and the text a, b, high, low, the cut leaves a, b, high; the
            // stranded high surrogate is then dropped and 2 units go in.
            text->resize(room);
            if (!text->empty() && text->back() >= 0xD800 && text->back() < 0xDC00)
                text->pop_back();
        }
        if (text->empty())
            return;
        // When InsertUnits gives false, the caret and anchor stay where they are.
        if (InsertUnits(caret, *text))
        {
            PlaceCaret(std::min(EditLength(), caret + std::int32_t(text->size())));
            anchor = caret;
        }
    }

    void TextEditing::DragTo(MouseEventArgs& args)
    {
        if (!dragging)
            return;
        PlaceCaret(IndexUnderPointer(args));
        args.handled = true;
    }

    void TextEditing::EndDrag(MouseEventArgs& args, Element& self)
    {
        if (!dragging)
            return;
        args.handled = true;
        // The release calls OnMouseCaptureLost on the capturing element before it returns, so that
        // handler still finds dragging set. A box outside a tree just ends its drag.
        if (UIRoot* root = self.GetUIRoot())
            root->ReleaseMouseCapture();
        dragging = false;
    }

    void TextEditing::EditKeyDown(KeyEventArgs& args)
    {
        const bool shift = UIRoot::IsShiftDown();
        const bool control = UIRoot::IsControlDown();
        // A character message carries the code of the key before it, which may be an arrow whose
        // release came long before (an input method's commit has no key of its own): only key
        // messages act as keys, and of the characters only Backspace.
        const std::int32_t key = args.character == 0 ? args.key : (args.character == 8 ? 8 : 0);
        switch (key)
        {
        case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77: case 0x78: case 0x79: case 0x7A:
            // These keys return without raising KeyDown and without being marked handled.
            return;
        case 8:
            if (anchor != caret)
                DeleteSelection();
            else if (caret > 0)
            {
                // MoveCaretLeft changes the caret, so the old position is kept to work out the
                // count. With a surrogate pair before caret 3, the caret goes to 1 and 2 units are
                // deleted.
                const std::int32_t end = caret;
                MoveCaretLeft();
                anchor = caret;
                DeleteRange(caret, end - caret);
            }
            ResetBlink();
            args.handled = true;
            return;
        case 17:
            args.handled = true;
            return;
        case 35:
        case 36:
            PlaceCaret(key == 35 ? EditLength() : 0);
            if (!shift)
                anchor = caret;
            args.handled = true;
            return;
        case 37:
        case 39:
            if (control)
            {
                // The word stop is written straight into caret; PlaceCaret then gets the same
                // value so that the view scrolls to it.
                if (key == 37)
                    PriorWordStop(caret, caret);
                else
                    NextWordStop(caret, caret);
                PlaceCaret(caret);
            }
            else if (key == 37)
                MoveCaretLeft();
            else
                MoveCaretRight();
            // Without Shift the anchor follows and the selection collapses at the caret's new
            // position.
            if (!shift)
                anchor = caret;
            args.handled = true;
            return;
        case 46:
            if (anchor != caret)
                DeleteSelection();
            else if (caret >= 0)
            {
                anchor = caret;
                // At the end of the text NextCharacter returns the caret itself, and the minimum
                // of 1 still asks for one unit, so DeleteRange has to cope with a position at the
                // end.
                DeleteRange(caret, std::max(NextCharacter(caret) - caret, 1));
            }
            ResetBlink();
            args.handled = true;
            return;
        default:
            break;
        }
        RaiseKeyDown(args);
        // Read after the event, so a change that a handler makes to the character counts. The
        // handled flag is not tested here, so setting it does not stop the typing.
        const char16_t character = args.character;
        switch (character)
        {
        case 0:
            return;
        // Control with a letter arrives as a control code, the letter's place in the alphabet: 1
        // for A, 3 for C, 22 for V and 24 for X.
        case 1:
            SelectAll();
            return;
        case 3:
            if (control)
                CopyToClipboard();
            args.handled = true;
            return;
        case 24:
            if (control)
            {
                CopyToClipboard();
                DeleteSelection();
            }
            args.handled = true;
            return;
        case 22:
            if (control)
                PasteFromClipboard();
            args.handled = true;
            return;
        default:
            break;
        }
        // Other control codes, such as Tab (9), Enter (13) and Escape (27), are left unhandled.
        if (character <= 29)
            return;
        if (IsAllowedChar(character))
        {
            if (anchor != caret)
                DeleteSelection();
            // The caret moves on also when the character was refused (the box was full).
            if (!TypeChar(character))
            {
                // A pair typed as two messages works out too: the high unit put in at 1 moves the
                // caret to 2, and the low unit put in there moves it to 3.
                MoveCaretRight();
                anchor = caret;
            }
            ResetBlink();
        }
        // A character that the filter refuses is marked handled as well.
        args.handled = true;
    }
}
