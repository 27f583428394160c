#pragma once
// A list of text rows with single or multiple selection: a press picks a row, a drag extends the
// selection from the anchor (scrolling one row per move past an edge), Ctrl toggles and Shift
// selects a range; Up and Down move the cursor; a vertical scroll bar sits at the right edge and
// only the rows in view are drawn.

#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/int_rect.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/scrollbar.h"

#include <string>
#include <vector>

namespace UI::Controls::Standard
{
    class ListBox : public Frame, public ScrollbarProperties, public SelectionColour
    {
    public:
        enum SelectionFlags : std::uint32_t
        {
            kSingleSelection = 1,
            kMultipleSelection = 2,
        };
        struct Item
        {
            std::wstring text;
            std::int32_t value = 0;
            bool selected = false;
        };

        ListBox();
        ~ListBox() override;
        Element* Clone() const override { return new ListBox(*this); }

        ScrollbarProperties* GetScrollBarProperties() override { return this; }
        SelectionColour* GetSelectionColourProperties() override { return this; }
        std::int32_t GetScrollbarWidth() const override { return scrollbarWidth; }
        void SetScrollbarWidth(std::int32_t width) override;
        std::uint32_t GetSelectionColour() const override { return selectionColour; }
        void SetSelectionColour(std::uint32_t colour) override { selectionColour = colour; }

        Utility::Event<ListBox*> SpareEvent1, ItemAdded, SpareEvent2, SelectionChanged, SelectionFinished;
        virtual void RaiseSpareEvent1() { SpareEvent1.Raise(this); }
        virtual void RaiseItemAdded() { ItemAdded.Raise(this); }
        virtual void RaiseSpareEvent2() { SpareEvent2.Raise(this); }
        virtual void RaiseSelectionChanged() { SelectionChanged.Raise(this); }
        virtual void RaiseSelectionFinished() { SelectionFinished.Raise(this); }

        bool AddItem(const std::wstring& text, std::int32_t value);
        // Clamped into the list; raises SelectionChanged even when the cursor stays.
        void SetCursorIndex(std::int32_t index);
        // The next selected index after `after` (multiple selection), the cursor (single), else -1.
        std::int32_t GetNextSelected(std::int32_t after) const;
        // The areas in this control's units, and the scroll bar's page from the font.
        void UpdateLayout();
        const IntRect& GetItemArea() const { return itemArea; }
        const IntRect& GetTextArea() const { return textArea; }
        std::int32_t GetRowHeight() const { return rowHeight; }
        // The row under an absolute y, -1 without a row height.
        std::int32_t RowAt(std::int32_t y) const;
        // Whether a row is drawn highlighted (while dragging, the range shows the anchor's state).
        bool IsHighlighted(std::size_t index) const;
        // Rows drawn by the last Draw.
        std::size_t GetRowsDrawn() const { return rowsDrawn; }

        void SetEnabled(bool enabled) override;
        void Update(float totalTime, float elapsed) override;
        void Draw(const DrawContext& context) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        // A drag whose capture went (the window was left mid-gesture) ends where it stood: the
        // range it was showing is dropped, as no release chose it.
        void OnMouseCaptureLost() override { dragging = false; }
        void OnMouseWheel(MouseEventArgs& args) override;
        void OnKeyDown(KeyEventArgs& args) override;
        void OnSizeChanged() override;
        void OnPositionChanged() override;
        void OnFontChanged() override;

        std::vector<Item> items;
        std::int32_t cursor = -1;
        std::uint32_t selectionFlags = kSingleSelection;
        Scrollbar* scrollbar = nullptr;

    protected:
        ListBox(const ListBox& other);

    private:
        void OnScrollChanged(Scrollbar*, ScrollEventArgs*) {}
        bool FontReady() const;
        // The pointer in absolute units.
        std::pair<std::int32_t, std::int32_t> Point(const MouseEventArgs& args) const;
        std::int32_t VisibleEnd() const;
        bool Multiple() const { return (selectionFlags & kMultipleSelection) != 0; }

        std::shared_ptr<Image> background, selectionImage;
        IntRect textArea, itemArea;
        std::int32_t scrollbarWidth = 0;
        std::int32_t inset = 6;
        std::int32_t textPadding = 5;
        std::int32_t rowHeight = 0;
        std::int32_t anchor = 0;
        bool dragging = false;
        // Opaque white until a layout or the owner sets it.
        std::uint32_t selectionColour = 0xFFFFFFFFu;
        std::size_t rowsDrawn = 0;
    };

    namespace
    {
        [[maybe_unused]] const bool kListBoxRegistered = ControlFactory::Register<ListBox>(L"ListBox");
    }
}
