#pragma once
// The tabs of a tab container and their drop-down list. A tab button draws three images (left end,
// stretched middle, right end) tinted with its colour and centres its name in a rich label whose
// colours are the light or the dark set by the colour's lightness. The tab list is a scrollable
// column of tab names: the entry under the pointer and the selected one are highlighted and a left
// press chooses a tab. Only the tab container makes them.

#include "ui/controls/standard/scrollable_frame.h"

#include <memory>
#include <string>
#include <vector>

namespace UI::Controls::Layout
{
    class LayoutFrame;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class Label;

    class TabButton : public Frame
    {
    public:
        TabButton(const std::shared_ptr<Image>& left, const std::shared_ptr<Image>& middle, const std::shared_ptr<Image>& right);
        ~TabButton() override;
        bool HasUpdateWork() const override { return FrameUpdateWork<TabButton>(); }

        Utility::Event<TabButton*> CaptureLost;

        void SetImages(const std::shared_ptr<Image>& left, const std::shared_ptr<Image>& middle, const std::shared_ptr<Image>& right);
        // Light text on a dark colour, dark text on a light one (lightness 0.5 and above); the
        // brightness is 1 when selected, else the inactive brightness.
        void ApplyColours(bool isSelected);
        // Perceived lightness of a colour, 0 to 1.
        static float Lightness(std::uint32_t colour);
        bool IsSelected() const { return selected; }
        AdvancedLabel& GetLabel() const { return *label; }

        void OnMouseCaptureLost() override { CaptureLost.Raise(this); }
        void Draw(const DrawContext& context) override;

        float inactiveBrightness = 1.0f;
        std::uint32_t colour = 0xFFFFFFFFu;

    private:
        void OnLabelResized(Element*);

        std::shared_ptr<Image> imageLeft, imageMiddle, imageRight;
        bool selected = false;
        AdvancedLabel* label = nullptr;
    };

    class TabList : public ScrollableFrame
    {
    public:
        TabList();
        ~TabList() override;
        bool HasUpdateWork() const override { return ScrollableUpdateWork<TabList>(); }

        Utility::Event<std::int32_t> ItemChosen;

        void AddItem(const std::wstring& name);
        void RemoveItem(std::size_t index);
        void RemoveAllItems();
        void SetSelected(std::int32_t index);
        void MoveItem(std::size_t from, std::size_t to);
        void SetItemText(std::size_t index, const std::wstring& text);
        std::int32_t GetSelected() const { return selectedIndex; }
        const std::vector<Label*>& GetLabels() const { return labels; }
        Layout::LayoutFrame& GetLayout() const { return *layout; }
        // The entry under a content y, or -1.
        std::int32_t ItemAt(float y) const;

        void OnMouseMove(MouseEventArgs& args) override;
        void OnMouseLeave(MouseEventArgs& args) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnVisibilityChanged() override;

    protected:
        bool ActiveLayoutIsOwn() const override { return true; }

    private:
        class LabelSource : public Layout::ScrollLayoutProperties
        {
        public:
            explicit LabelSource(const TabList& list) : list(list) {}
            FloatRect GetCellRect(unsigned column, unsigned row) const override;

        private:
            const TabList& list;
        };
        void Highlight(std::int32_t hover);
        void OnLayoutResized(Element*);
        // The pointer in the list's content units, or nothing outside the layout's visible area.
        bool ContentPoint(const MouseEventArgs& args, float& y) const;

        LabelSource labelSource{*this};
        std::vector<Label*> labels;
        Layout::LayoutFrame* layout = nullptr;
        std::int32_t selectedIndex = -1;
        float padding = 20.0f;
    };
}
