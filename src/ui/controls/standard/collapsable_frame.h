#pragma once
// A frame that folds to height 0 and unfolds to the height it had, clipping its children. Sizes
// set while folded become the height it unfolds to. Its owner adds any title or button.

#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/frame.h"

namespace UI::Controls::Standard
{
    class CollapsableFrame : public Frame, public CollapseProperties
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<CollapsableFrame>(); }
        CollapsableFrame() { SetClipping(true); }
        ~CollapsableFrame() override = default;
        // A new frame in its constructed state: nothing of this one is copied.
        Element* Clone() const override { return new CollapsableFrame(); }

        CollapseProperties* GetCollapseProperties() override { return this; }

        Utility::Event<CollapsableFrame*> Collapsed;
        Utility::Event<CollapsableFrame*> Expanded;

        void SetCollapsed(bool collapse);
        bool IsCollapsed() const { return collapsed; }
        float GetStoredHeight() const { return storedHeight; }

        void OnCollapsed() override;
        void OnExpanded() override;
        void OnChildCollapsed(Element* child) override { SetLayoutDirty(child); }
        void OnChildExpanded(Element* child) override { SetLayoutDirty(child); }

        void SetHeight(float h) override;
        void SetSize(FloatSize size) override { SetSizeXY(size.width, size.height); }
        void SetSizeXY(float w, float h) override;
        void DrawBackground(const DrawContext& context) override;
        void Draw(const DrawContext& context) override;

    private:
        bool collapsed = false;
        float storedHeight = -1.0f;
    };

    namespace
    {
        [[maybe_unused]] const bool kCollapsableFrameRegistered = ControlFactory::Register<CollapsableFrame>(L"CollapsableFrame");
    }
}
