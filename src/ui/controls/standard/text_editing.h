#pragma once
// The editing both single-line edit boxes share: caret and selection anchor, the keys, word moves,
// the selection drag and pasting. The boxes keep what differs (where the text lives, how a
// position is measured and how the view scrolls) behind the hooks below.

#include "ui/controls/element.h"
#include "ui/controls/property_interfaces.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace UI::Controls::Standard
{
    class TextEditing : public TextBoxProperties, public SelectionColour
    {
    public:
        virtual ~TextEditing() = default;

        // Places the caret at a position of the text and scrolls it into view.
        virtual void PlaceCaret(std::int32_t index) = 0;
        // Length of the edited text in UTF-16 units.
        virtual std::int32_t EditLength() = 0;
        // UTF-16 units that may still be inserted before the box is full.
        virtual std::int32_t EditRoom() = 0;
        // The edited text's units, as caret positions count them.
        virtual std::u16string_view EditUnits() = 0;

        std::uint32_t GetSelectionBoxColour() const override { return selectionBoxColour; }
        void SetSelectionBoxColour(std::uint32_t colour) override { selectionBoxColour = colour; }
        std::uint32_t GetCaretColour() const override { return caretColour; }
        void SetCaretColour(std::uint32_t colour) override { caretColour = colour; }
        std::int32_t GetPasswordMode() const override { return mode; }
        char16_t GetPasswordChar() const override { return passwordChar; }
        std::uint32_t GetSelectionColour() const override { return selectedTextColour; }
        void SetSelectionColour(std::uint32_t colour) override { selectedTextColour = colour; }

        std::int32_t GetCaret() const { return caret; }
        std::int32_t GetSelectionAnchor() const { return anchor; }
        // Within the text at both ends: a negative anchor would make the selection start before it.
        void SetSelectionAnchor(std::int32_t index);
        std::int32_t GetFirstVisible() const { return firstVisible; }
        bool IsDragging() const { return dragging; }
        bool IsCaretVisible() const { return caretVisible; }
        // The gap between the box's edge and its text, in control units.
        std::int32_t GetInset() const { return inset; }

        void SelectAll();
        void MoveCaretLeft();
        void MoveCaretRight();
        void DeleteSelection();
        void PasteFromClipboard();

    protected:
        // The position one character before or after an index: a character outside the basic plane
        // is two units, which the caret and deletion never part.
        std::int32_t PriorCharacter(std::int32_t index);
        std::int32_t NextCharacter(std::int32_t index);

        TextEditing() = default;
        TextEditing(const TextEditing&) = default;
        TextEditing& operator=(const TextEditing&) = default;

        // The keys of an edit box; the F2 to F11 keys pass by untouched.
        void EditKeyDown(KeyEventArgs& args);
        // A drag that goes on moves the caret (the anchor stays); the button's release ends it.
        void DragTo(MouseEventArgs& args);
        void EndDrag(MouseEventArgs& args, Element& self);

        virtual void ResetBlink() = 0;
        virtual std::int32_t IndexUnderPointer(const MouseEventArgs& args) = 0;
        virtual void PriorWordStop(std::int32_t index, std::int32_t& out) = 0;
        virtual void NextWordStop(std::int32_t index, std::int32_t& out) = 0;
        virtual bool DeleteRange(std::int32_t position, std::int32_t count) = 0;
        virtual bool InsertUnits(std::int32_t position, const std::u16string& text) = 0;
        // Inserts a typed character at the caret; true when a handler placed the caret itself.
        virtual bool TypeChar(char16_t character) = 0;
        virtual bool IsAllowedChar(char16_t character) const = 0;
        virtual void FilterText(std::u16string& text) const = 0;
        virtual void CopyToClipboard() = 0;
        // The box's KeyDown event, raised for keys the editing does not take.
        virtual void RaiseKeyDown(KeyEventArgs& args) = 0;

        std::int32_t caret = 0;
        std::int32_t anchor = 0;
        std::int32_t firstVisible = 0;
        bool dragging = false;
        bool caretVisible = true;
        // 0 normal, 1 password, 2 digits only.
        std::int32_t mode = 0;
        char16_t passwordChar = u'*';
        std::uint32_t selectionBoxColour = 0;
        std::uint32_t selectedTextColour = 0;
        std::uint32_t caretColour = 0;
        std::int32_t inset = 0;
    };
}
