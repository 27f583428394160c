#pragma once
// The single-line edit box: plain text in an edit buffer, a blinking caret, horizontal scrolling
// that keeps the caret in view, selection by mouse and keys, word moves, the clipboard, a maximum
// length and character filters (password and digits-only modes).

#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/text_editing.h"
#include "ui/edit_buffer.h"
#include "ui/font_descriptor.h"
#include "utility/event.h"

#include <cstdint>
#include <string>

namespace UI::Controls
{
    // The record of a change of an edit box's text, raised before (after 0) or after (after 1) it.
    struct TextChangeEventArgs
    {
        enum Kind : std::int32_t
        {
            kInsertion = 0,
            kRemoval = 1,
        };
        bool handled = false;
        std::int32_t after = 0;
        std::int32_t kind = kInsertion;
        std::int32_t position = 0;
        std::int32_t count = 0;
        // Characters a handler asks to remove at the position before an insertion.
        std::int32_t replaced = 0;
        // Set by a handler that has placed the caret itself.
        bool caretPlaced = false;
    };
}

namespace UI::Controls::Standard
{
    // The text shown in an empty, unfocused password box.
    inline constexpr const wchar_t* kPasswordPlaceholder = L"[Password]";
    // The desktop's default caret blink interval.
    inline constexpr double kCaretBlinkSeconds = 0.53;

    // What an edit box takes: no zero or control characters, no white space unless allowed, only
    // the digits 0 to 9 in digits-only mode (2).
    bool IsAllowedEditChar(char16_t character, bool allowWhiteSpace, std::int32_t mode);

    class TextBox : public Frame, public TextEditing, public TextSource
    {
    public:
        enum Mode : std::int32_t
        {
            kNormal = 0,
            kPassword = 1,
            kDigitsOnly = 2,
        };
        // SetText keeps only texts up to this many units.
        static constexpr std::size_t kMaximumSetTextLength = 65533;

        TextBox();
        ~TextBox() override;
        Element* Clone() const override { return new TextBox(*this); }

        TextSource* GetTextSource() override { return this; }
        TextBoxProperties* GetTextBoxProperties() override { return this; }
        SelectionColour* GetSelectionColourProperties() override { return this; }

        // Text source.
        std::wstring GetText() const override;
        void SetText(const std::wstring& text) override;
        // Text box properties.
        void SetPasswordMode(std::int32_t value) override;
        void SetPasswordChar(char16_t character) override;

        // Element overrides.
        void OnTabFocus() override { SelectAll(); }
        void Update(float totalTime, float elapsed) override;
        void Draw(const DrawContext& context) override;
        void OnScreenResized(FloatSize size) override;
        void OnMouseDoubleClick(MouseEventArgs& args) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        void OnMouseCaptureLost() override;
        void OnKeyDown(KeyEventArgs& args) override;
        void OnFocusGained() override;
        void OnFocusLost() override;
        void OnFontChanged() override;

        virtual void ClearText() { static_cast<TextSource*>(this)->SetText(std::wstring()); }
        virtual void RaiseTextChanged() { TextChanged.Raise(this); }

        void PlaceCaret(std::int32_t index) override;
        std::int32_t EditLength() override { return GetLength(); }
        std::u16string_view EditUnits() override { return buffer.GetText(); }
        std::int32_t EditRoom() override;
        bool InsertChar(std::int32_t index, char16_t character);
        bool InsertString(std::int32_t index, const std::u16string& text);
        bool RemoveChar(std::int32_t index);
        bool DeleteChars(std::int32_t index, std::int32_t count);
        void CopyToClipboard() override;
        bool IsAllowedChar(char16_t character) const override;
        void FilterText(std::u16string& text) const override;
        void DrawTextSpan(const DrawContext& context, const FloatRect& rect, std::int32_t first, std::int32_t count, std::uint32_t colour);

        std::int32_t GetLength() const { return buffer.GetLength(); }
        EditBuffer& GetBuffer() { return buffer; }
        const FontDescriptor& GetPlaceholderFont() const { return placeholderFont; }

        Utility::Event<TextBox*> TextChanged;
        Utility::Event<TextBox*, TextChangeEventArgs*> TextInserted;
        Utility::Event<TextBox*, TextChangeEventArgs*> TextDeleted;

        // Set by the screens that own the box.
        std::uint32_t maximumLength = 65535;
        bool allowWhiteSpace = true;
        std::wstring placeholder = kPasswordPlaceholder;

    protected:
        TextBox(const TextBox& other);

    private:
        void ResetBlink() override;
        // The text's left edge in control units, and the pixel offset of the shown part.
        float TextOrigin() const;
        std::int32_t ScrollOffset();
        std::int32_t IndexUnderPointer(const MouseEventArgs& args) override;
        void PriorWordStop(std::int32_t index, std::int32_t& out) override { buffer.GetPriorWordStop(index, out); }
        void NextWordStop(std::int32_t index, std::int32_t& out) override { buffer.GetNextWordStop(index, out); }
        bool DeleteRange(std::int32_t position, std::int32_t count) override { return DeleteChars(position, count); }
        bool InsertUnits(std::int32_t position, const std::u16string& text) override { return InsertString(position, text); }
        bool TypeChar(char16_t character) override;
        void RaiseKeyDown(KeyEventArgs& args) override { KeyDown.Raise(this, &args); }
        void RaiseChange(Utility::Event<TextBox*, TextChangeEventArgs*>& event, std::int32_t kind, std::int32_t position, std::int32_t count);

        FontDescriptor placeholderFont;
        EditBuffer buffer;
        // The span being drawn, kept so that drawing each frame reuses its storage.
        std::wstring shownSpan;
        double nextBlink = 0.0;
        double blinkPeriod = kCaretBlinkSeconds;
    };

    namespace
    {
        [[maybe_unused]] const bool kTextBoxRegistered = ControlFactory::Register<TextBox>(L"TextBox");
    }
}
