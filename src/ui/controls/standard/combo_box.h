#pragma once
// The drop-down selection box: a button showing the selected item's text with a drop button at
// its right edge. A press opens the list below the control (above when there is no room), drawn
// in the overlay pass with a scroll bar of its own; keys, the wheel and first-letter search move
// the highlight. In combo mode a text field takes the text's place and typed text selects items.

#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/int_rect.h"

#include <string>
#include <vector>

namespace UI::Controls::Standard
{
    class Scrollbar;
    class TextBox;

    class ComboBox : public Button, public ComboBoxProperties, public ScrollbarProperties, public TextBoxProperties
    {
    public:
        enum Mode : std::int32_t
        {
            kListMode = 0,
            kComboMode = 1,
        };
        struct Item
        {
            std::wstring text;
            std::int32_t value = 0;
            bool laidOut = false;
            IntRect row;
        };

        ComboBox();
        ~ComboBox() override;
        Element* Clone() const override { return new ComboBox(*this); }

        ComboBoxProperties* GetComboBoxProperties() override { return this; }
        ScrollbarProperties* GetScrollBarProperties() override { return this; }
        TextBoxProperties* GetTextBoxProperties() override { return this; }

        // Combo box properties.
        void SetDropHeight(std::int32_t height) override;
        std::int32_t GetDropHeight() const override { return dropHeight; }
        void SetDropdownBackgroundColour(std::uint32_t colour) override { dropdownBackgroundColour = colour; }
        std::uint32_t GetDropdownBackgroundColour() const override { return dropdownBackgroundColour; }
        std::int32_t GetComboMode() const override { return mode; }
        // 1 shows the text field, 0 hides it.
        void SetComboMode(std::int32_t value) override;
        void SetTextFieldMargin(float margin) override;
        float GetTextFieldMargin() const override { return textFieldMargin; }
        // Scroll bar width: the bar's own width, which each layout reads back.
        std::int32_t GetScrollbarWidth() const override;
        void SetScrollbarWidth(std::int32_t width) override;
        // Text box properties: the text field's.
        std::uint32_t GetSelectionBoxColour() const override;
        void SetSelectionBoxColour(std::uint32_t colour) override;
        std::uint32_t GetCaretColour() const override;
        void SetCaretColour(std::uint32_t colour) override;
        std::int32_t GetPasswordMode() const override;
        void SetPasswordMode(std::int32_t value) override;
        char16_t GetPasswordChar() const override;
        void SetPasswordChar(char16_t character) override;
        // Text source: the field's text in combo mode, the selected item's in list mode.
        std::wstring GetText() const override;
        void SetText(const std::wstring& text) override;

        Utility::Event<ComboBox*> SelectionChanged, ItemAdded, SpareEvent;
        Utility::Event<ComboBox*, std::int32_t> HighlightChanged;
        virtual void RaiseSelectionChanged();
        virtual void RaiseHighlightChanged() { HighlightChanged.Raise(this, highlighted); }
        virtual void RaiseItemAdded() { ItemAdded.Raise(this); }
        virtual void RaiseSpareEvent() { SpareEvent.Raise(this); }

        std::int32_t AddItem(const std::wstring& text, std::int32_t value);
        void ClearItems();
        std::int32_t FindItem(const std::wstring& text) const;
        std::wstring GetSelectedText() const;
        // Raises nothing.
        bool SetSelectedIndex(std::int32_t index);
        bool SelectByText(const std::wstring& text);
        bool SelectByValue(std::int32_t value);
        void SetFieldText(const Item& item);
        void UpdateLayout();

        bool IsOpen() const { return open; }
        const IntRect& GetTextArea() const { return textArea; }
        const IntRect& GetButtonArea() const { return buttonArea; }
        const IntRect& GetListArea() const { return listArea; }
        const IntRect& GetRowArea() const { return rowArea; }

        void OnTabFocus() override;
        void Update(float totalTime, float elapsed) override;
        void Draw(const DrawContext& context) override;
        void DrawOverlay(const DrawContext& context) override;
        void OnScreenResized(FloatSize size) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        void OnMouseWheel(MouseEventArgs& args) override;
        void OnKeyDown(KeyEventArgs& args) override;
        void OnFocusGained() override;
        void OnFocusLost() override;
        void OnBackgroundColourChanged() override;
        void OnBackgroundDisplayTypeChanged() override;
        void OnBackgroundChanged() override;
        void OnForegroundColourChanged() override;

        std::vector<Item> items;
        std::int32_t selected = -1;
        std::int32_t highlighted = -1;
        std::int32_t mode = kListMode;
        ImageButton* dropButton = nullptr;
        Scrollbar* scrollbar = nullptr;
        TextBox* textField = nullptr;

    protected:
        ComboBox(const ComboBox& other);

    private:
        void OnFieldKeyDown(Element*, KeyEventArgs* args) { OnKeyDown(*args); }
        void FindChildren();
        void ClearFocusIfHeld();
        void TakeFocus();
        bool PointerOnControl(const MouseEventArgs& args) const;
        std::int32_t ItemCount() const;
        std::int32_t RowHeight() const;

        std::shared_ptr<Image> buttonImage;
        std::shared_ptr<ClickSound> openSound, closeSound, chooseSound;
        std::uint32_t dropdownBackgroundColour = 0xF5000000u;
        std::uint32_t selectedBackgroundColour = 0;
        std::uint32_t selectedTextColour = 0;
        std::int32_t dropHeight = 100;
        float scrollbarWidth = 0.0f;
        bool open = false;
        std::size_t layoutItemCount = 0;
        IntRect textArea, buttonArea, listArea, rowArea;
        float textFieldMargin = 0.0f;
    };

    namespace
    {
        [[maybe_unused]] const bool kComboBoxRegistered = ControlFactory::Register<ComboBox>(L"ComboBox");
    }
}
