#pragma once
// A scrolling list whose rows are whole controls, held by a child frame "main_frame" and stacked
// top to bottom (or left to right). The list scrolls by whole items; a press, release, hover or
// double click selects and activates items as the activation mode says.

#include "ui/controls/standard/scrollable_frame.h"

#include <vector>

namespace UI::Controls::Standard
{
    class ControlListBox : public ScrollableFrame
    {
    public:
        struct Item
        {
            Element* control = nullptr;
            std::int32_t value = 0;
            bool selected = false;
            bool selectable = true;
        };
        // Which gestures select and activate: 0 hover selects, press activates; 1 hover selects,
        // release activates; 2 press selects, double click activates; 3 double click does both.
        enum ActivationMode : std::int32_t
        {
            kActivateOnPress = 0,
            kActivateOnRelease = 1,
            kActivateOnDoubleClick = 2,
            kDoubleClickOnly = 3,
        };
        enum Alignment : std::int32_t
        {
            kAlignLeft = 0,
            kAlignCentre = 1,
            kAlignRight = 2,
        };

        ControlListBox();
        ~ControlListBox() override;
        Element* Clone() const override { return new ControlListBox(*this); }

        // Raised with a copy of the item's record, valid for the raise: a handler may change the
        // list (the records in items then move), and changes the records through items.
        Utility::Event<ControlListBox*, Item*> ItemActivated, ItemSelected, ItemDeselected;

        // Before the item at index (the count, or more, appends); a null control adds nothing.
        void InsertItem(std::size_t index, Element* control, std::int32_t value);
        void Clear();
        void SelectIndex(std::int32_t index);
        void Deselect(std::int32_t index);
        void ClearSelection();
        std::size_t GetItemCount() const { return items.size(); }
        void ScrollToSelection();
        void ArrangeItems();
        const std::vector<FloatRect>& GetItemRects() const { return itemRects; }
        bool IsArrangementDirty() const { return arrangementDirty; }

        void SetPropagateProperties(bool propagate) override;
        void Update(float totalTime, float elapsed) override;
        void OnSizeChanged() override;
        void OnScreenResized(FloatSize size) override;
        void OnMouseDoubleClick(MouseEventArgs& args) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        void OnKeyDown(KeyEventArgs& args) override;

        std::vector<Item> items;
        std::int32_t selectedIndex = -1;
        std::int32_t activationMode = kActivateOnDoubleClick;
        std::int32_t alignment = kAlignLeft;
        bool horizontal = false;
        Frame* mainFrame = nullptr;

    protected:
        ControlListBox(const ControlListBox& other);

    protected:
        bool ActiveLayoutIsOwn() const override { return true; }

    private:
        class ControlListLayout : public Layout::ScrollLayoutProperties
        {
        public:
            explicit ControlListLayout(const ControlListBox& owner) : owner(owner) {}
            FloatRect GetCellRect(unsigned column, unsigned row) const override;

        private:
            const ControlListBox& owner;
        };

        void Watch(Element& control);
        void Unwatch(Element& control);
        void OnItemChanged(Element*) { arrangementDirty = true; }
        void OnItemMouseMove(Element*, MouseEventArgs* args) { OnMouseMove(*args); }
        void OnItemMouseDown(Element*, MouseEventArgs* args) { OnMouseDown(*args); }
        void OnItemMouseDoubleClick(Element*, MouseEventArgs* args) { OnMouseDoubleClick(*args); }
        // The first item whose control is under the pixel point, when the point is in the view.
        std::int32_t HitItem(FloatPoint pixels) const;
        void RaiseItem(Utility::Event<ControlListBox*, Item*>& event, const Item& item);
        // Selects the item and activates it when the selection left it in place; false when not.
        bool SelectAndActivate(std::int32_t index);
        void UpdateCellCount();
        Item* ItemAt(std::int32_t index) { return index >= 0 && static_cast<std::size_t>(index) < items.size() ? &items[std::size_t(index)] : nullptr; }

        ControlListLayout layout{*this};
        bool updating = false;
        std::vector<FloatRect> itemRects;
        // An index rather than a record pointer: the records move when items are inserted.
        std::int32_t pressedItem = -1;
        bool arrangementDirty = false;
    };

    namespace
    {
        [[maybe_unused]] const bool kControlListBoxRegistered = ControlFactory::Register<ControlListBox>(L"ControlListBox");
    }
}
