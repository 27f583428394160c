#pragma once
// A frame that clips its children and scrolls them through its content offset, with a horizontal
// and a vertical scroll bar shown as the content needs them. It scrolls by units or, given cell
// counts and a cell layout, by whole cells; the wheel scrolls the vertical bar.

#include "ui/controls/scroll_layout_properties.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/scrollbar.h"

namespace UI::Controls::Standard
{
    enum ScrollPolicy : std::int32_t
    {
        kScrollNone = 0,      // no bar; the position stays at the start
        kScrollGrow = 1,      // the frame auto-sizes to its content in that direction
        kScrollAsNeeded = 2,  // a bar when the content does not fit
    };

    // Cells of one size, in rows and columns from the origin.
    class UniformScrollLayout : public Layout::ScrollLayoutProperties
    {
    public:
        FloatRect GetCellRect(unsigned column, unsigned row) const override;
        float cellWidth = 0.0f;
        float cellHeight = 0.0f;
    };

    class ScrollableFrame : public Frame
    {
    public:
        ScrollableFrame();
        ~ScrollableFrame() override = default;
        Element* Clone() const override { return new ScrollableFrame(*this); }

        Utility::Event<Scrollbar*, ScrollEventArgs*> HorizontalScrolled;
        Utility::Event<Scrollbar*, ScrollEventArgs*> VerticalScrolled;

        // Shows the bars the content needs and sets their ranges and pages.
        void UpdateScrollbars();
        // Moves the content to the bars' positions.
        virtual void ApplyScrollOffset();
        // Both bars to their starts, silently; the content follows at the next offset update.
        void ScrollToStart();
        // 0 scrolls by units in that direction.
        void SetScrollCells(unsigned columns, unsigned rows);
        // The frame's screen rectangle, less the visible bars unless they are asked for.
        virtual FloatRect GetViewRect(bool includeScrollbars) const;
        virtual FloatRect GetScaledViewRect(bool includeScrollbars) const;
        // The bounds of the shown children other than the bars, in scaled units.
        FloatRect GetContentBounds() const;
        bool IsDirty() const { return dirty; }

        // Layout overrides: auto-size in a direction makes that direction grow for good.
        void SetAutoSize(BoolPair pair) override;
        using Frame::SetAutoSize;
        void ApplyAutoSize(bool x, bool y) override;
        void SetLayoutDirty(Element* changed) override;
        void Update(float totalTime, float elapsed) override;
        bool HasUpdateWork() const override { return ScrollableUpdateWork<ScrollableFrame>(); }
        void OnSizeChanged() override;
        void OnMouseWheel(MouseEventArgs& args) override;

        std::int32_t horizontalPolicy = kScrollAsNeeded;
        std::int32_t verticalPolicy = kScrollAsNeeded;
        UniformScrollLayout uniformLayout;
        // Not owned; null scrolls by units whatever the cell counts say.
        Layout::ScrollLayoutProperties* activeLayout = nullptr;
        bool horizontalBarOnTop = false;
        bool verticalBarOnLeft = false;
        bool horizontalFixedVisibility = false;
        bool verticalFixedVisibility = false;
        Scrollbar* horizontalBar = nullptr;
        Scrollbar* verticalBar = nullptr;

    protected:
        ScrollableFrame(const ScrollableFrame& other);
        void OnScrollbarChanged(Scrollbar* bar, ScrollEventArgs* args);
        unsigned GetColumnCount() const { return columns; }
        unsigned GetRowCount() const { return rows; }
        void MarkDirty()
        {
            dirty = true;
            RequestUpdate();
        }
        // HasUpdateWork of a class whose update is this one's: at rest while its bars and content
        // are placed.
        template <typename Self>
        bool ScrollableUpdateWork() const
        {
            static_assert(std::is_same_v<decltype(&Self::Update), decltype(&ScrollableFrame::Update)>, "the class updates more than its frame does");
            return !IsOneOf<Self>() || LayoutPending() || dirty;
        }
        // True when the active layout is a part of this object, which a copy must not point into.
        virtual bool ActiveLayoutIsOwn() const { return activeLayout == &uniformLayout; }

    private:
        void AddBars();
        void PlaceScrollbar(bool horizontal);
        bool CellMode(unsigned count) const { return count != 0 && activeLayout != nullptr; }

        unsigned columns = 0;
        unsigned rows = 0;
        FloatPoint contentInset;
        bool dirty = true;
    };

    namespace
    {
        [[maybe_unused]] const bool kScrollableFrameRegistered = ControlFactory::Register<ScrollableFrame>(L"ScrollableFrame");
    }
}
