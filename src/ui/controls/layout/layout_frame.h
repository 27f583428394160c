#pragma once
// Frames that place their children themselves and again whenever anything that could move them
// happens: the layout frame stacks the visible children top to bottom at its left padding; the
// flow frame fills rows left to right and wraps at its right padding. Owners adding many children
// suspend the layout around the additions; the final resume arranges once.

#include "ui/controls/standard/frame.h"

#include <cstdint>

namespace UI::Controls::Layout
{
    // What both frames share: the requests, the suspension and the notifications that request.
    class ArrangingFrame : public Standard::Frame
    {
    public:
        ArrangingFrame();

        // Arranges now, unless suspended (then only remembered) or already arranging.
        void RequestLayout();
        void SuspendLayout() { ++suspendCount; }
        // The last resume turns a remembered request into one arrangement.
        void ResumeLayout();
        bool IsLayoutPending() const { return layoutPending; }

        // Places the children; true when the frame sizes itself on either axis.
        virtual bool ArrangeChildren() = 0;

        void OnSizeChanged() override;
        void OnChildAdded(Element* child) override;
        void OnChildRemoved(Element* child) override;
        void OnChildMoved(Element* child) override;
        void OnChildSizeChanged(Element* child) override;
        void OnChildVisibilityChanged(Element* child) override;
        void OnScreenResized(FloatSize size) override;
        void Invalidate() override { RequestLayout(); }

    protected:
        ArrangingFrame(const ArrangingFrame& other);
        struct Placement
        {
            FloatRect padding;  // pixels
            float width = 0.0f;  // pixels
        };
        struct ChildBox
        {
            float w = 0.0f, h = 0.0f;  // pixels
            FloatRect margin;          // pixels
        };
        Placement GetPlacement() const;
        static ChildBox MeasureChild(Element& child);
        // Moves the child to a pixel offset, stored in its own units; an anchored child keeps its x.
        static void PlaceChild(Element& child, float x, float y);

    private:
        bool inLayout = false;
        std::int32_t suspendCount = 0;
        bool layoutPending = false;
    };

    class LayoutFrame : public ArrangingFrame
    {
    public:
        LayoutFrame() = default;
        Element* Clone() const override { return new LayoutFrame(*this); }
        bool HasUpdateWork() const override { return FrameUpdateWork<LayoutFrame>(); }
        bool CachesDrawing() const override { return FrameCachesDrawing<LayoutFrame>(); }
        bool ArrangeChildren() override;

    protected:
        LayoutFrame(const LayoutFrame& other) = default;
    };

    class FlowFrame : public ArrangingFrame
    {
    public:
        FlowFrame() = default;
        Element* Clone() const override { return new FlowFrame(*this); }
        bool HasUpdateWork() const override { return FrameUpdateWork<FlowFrame>(); }
        bool CachesDrawing() const override { return FrameCachesDrawing<FlowFrame>(); }
        bool ArrangeChildren() override;

    protected:
        FlowFrame(const FlowFrame& other) = default;
    };
}
