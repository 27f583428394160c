#pragma once
// The editable rich label: a single-line input whose text is laid out by the label's text layout,
// so that runs keep their fonts and colours and text regions carry pop-ups (item links). It edits
// as the plain edit box does, and announces every insertion and removal before it happens: the
// handlers of BeforeTextChange may widen or move the change through its record.

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/standard/text_editing.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace UI::Controls::Standard
{
    class AdvancedTextBox : public AdvancedLabel, public TextEditing
    {
    public:
        AdvancedTextBox();
        ~AdvancedTextBox() override;
        Element* Clone() const override { return new AdvancedTextBox(*this); }

        TextBoxProperties* GetTextBoxProperties() override { return this; }
        SelectionColour* GetSelectionColourProperties() override { return this; }

        // Text source: the label's text; setting it puts the caret back at the start.
        using AdvancedLabel::SetText;
        void SetText(const std::wstring& text) override;

        // Mode 1 refuses copying; the text itself is shown as it is.
        void SetPasswordMode(std::int32_t value) override { mode = value; }
        void SetPasswordChar(char16_t character) override { passwordChar = character; }

        // Element and label overrides.
        void OnTabFocus() override { SelectAll(); }
        void Update(float totalTime, float elapsed) override;
        void Draw(const DrawContext& context) override;
        void DrawOverlay(const DrawContext& context) override;
        void OnMouseDoubleClick(MouseEventArgs& args) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        void OnMouseCaptureLost() override;
        void OnKeyDown(KeyEventArgs& args) override;
        void OnFocusGained() override;
        void OnFocusLost() override;
        void ApplyAutoSize(bool width, bool height) override;
        bool LayoutLines() override;
        void RebuildRegionFrames() override;

        void PlaceCaret(std::int32_t index) override;
        std::int32_t EditLength() override { return PlainLength(); }
        std::u16string_view EditUnits() override;
        std::int32_t EditRoom() override;
        // The x of a caret position in control units; relative: as shown after scrolling.
        virtual bool GetCaretPoint(std::int32_t index, bool trailing, float& x, bool relative);
        virtual bool HitTestPoint(float localX, std::int32_t& index, std::int32_t& trailing);
        virtual void OnCaretPlaced() {}

        bool InsertText(std::int32_t count, std::int32_t position, const char16_t* source);
        // (inserted, caret placed by a handler)
        std::pair<bool, bool> InsertChar(std::int32_t position, char16_t character);
        bool DeleteText(std::int32_t position, std::int32_t count);
        bool IsAllowedChar(char16_t character) const override;
        void FilterText(std::u16string& text) const override;
        void CopyToClipboard() override;
        void DrawTextRange(const DrawContext& context, const FloatRect& rect, std::int32_t first, std::int32_t count, std::uint32_t colour);

        // Length of the plain text in UTF-16 units.
        std::int32_t PlainLength();

        Utility::Event<AdvancedTextBox*, TextChangeEventArgs*> BeforeTextChange;
        Utility::Event<AdvancedTextBox*, TextChangeEventArgs*> TextInserted;
        Utility::Event<AdvancedTextBox*, TextChangeEventArgs*> TextDeleted;

        bool allowWhiteSpace = true;
        // Of the source text.
        std::uint32_t maximumLength = 65535;

    protected:
        AdvancedTextBox(const AdvancedTextBox& other);
        // The visible text, then the selection over it, begun `indent` units right of the inset.
        void DrawTextAndSelection(const DrawContext& context, float indent);

    private:
        void ResetBlink() override;
        float TextOrigin() const;
        std::int32_t ScrollOffset();
        std::int32_t IndexUnderPointer(const MouseEventArgs& args) override;
        void PriorWordStop(std::int32_t index, std::int32_t& out) override { GetLayout().GetPriorWordStop(index, out); }
        void NextWordStop(std::int32_t index, std::int32_t& out) override { GetLayout().GetNextWordStop(index, out); }
        bool DeleteRange(std::int32_t position, std::int32_t count) override { return DeleteText(position, count); }
        bool InsertUnits(std::int32_t position, const std::u16string& text) override
        {
            return InsertText(std::int32_t(text.size()), position, text.c_str());
        }
        bool TypeChar(char16_t character) override { return InsertChar(caret, character).second; }
        void RaiseKeyDown(KeyEventArgs& args) override { KeyDown.Raise(this, &args); }
        bool PointerOnBox() const;
        // Removes n units of the source text at a position; false (n the number removed) when the
        // end came first. Caret and anchor keep their places in the text.
        bool RemoveSourceChars(std::int32_t position, std::int32_t& n);
        bool InsertSourceChars(std::int32_t position, std::u16string_view units);
        // Raises the announcement of an insertion and removes what its handlers asked to replace;
        // the number removed.
        std::int32_t AnnounceInsertion(TextChangeEventArgs& change, std::int32_t position, std::int32_t count);
        // Lays out and notifies after an insertion (or after only the replaced part went); inserted.
        bool FinishInsertion(TextChangeEventArgs& change, bool inserted, std::int32_t removed);
        void Relayout();
        void ForwardMouse(MouseEventArgs& args, void (AdvancedTextBox::*handler)(MouseEventArgs&));

        float nextBlink = 0.0f;
        float blinkPeriod = float(kCaretBlinkSeconds);
    };

    namespace
    {
        [[maybe_unused]] const bool kAdvancedTextBoxRegistered = ControlFactory::Register<AdvancedTextBox>(L"AdvancedTextBox");
    }
}
