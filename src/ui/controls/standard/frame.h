#pragma once
// The frame: a control with a background (image, colour or both), a border (eight images or a
// one-pixel line), a foreground colour passed on to its children, padding and margin, and lazy
// auto-size (fit the visible children) and auto-span (fill the parent inside its padding, less the
// own margin) run by its per-frame update. A frame is not itself hit, only its children.

#include "ui/controls/border_definition.h"
#include "ui/controls/control.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/properties.h"

#include <memory>
#include <type_traits>

namespace UI::Controls::Standard
{
    class Frame : public Control, public Layout::LayoutProperties, public Appearance
    {
    public:
        Frame();
        ~Frame() override;
        Element* Clone() const override { return new Frame(*this); }

        Appearance* GetAppearance() override { return this; }
        Layout::LayoutProperties* GetLayoutProperties() override { return this; }

        // Layout properties.
        BoolPair GetAutoSize() const override { return autoSize; }
        void SetAutoSize(BoolPair pair) override;
        BoolPair GetAutoSpan() const override { return autoSpan; }
        void SetAutoSpan(BoolPair pair) override;
        void SetPadding(const FloatRect& value) override
        {
            padding = value;
            MarkDrawChanged();
        }
        FloatRect GetPadding() const override { return padding; }
        void SetMargin(const FloatRect& value) override { margin = value; }
        FloatRect GetMargin() const override { return margin; }

        // Appearance.
        std::uint32_t GetBackgroundColour() const override { return backgroundColour; }
        void SetBackgroundColour(std::uint32_t colour) override;
        std::uint32_t GetForegroundColour() const override { return foregroundColour; }
        void SetForegroundColour(std::uint32_t colour) override;
        void SetPixelBorderColour(std::uint32_t colour) override
        {
            pixelBorderColour = colour;
            MarkDrawChanged();
        }
        std::uint32_t GetPixelBorderColour() const override { return pixelBorderColour; }
        void SetBackground(const std::shared_ptr<Image>& image) override;
        const std::shared_ptr<Image>& GetBackground() const override { return background; }
        void SetBackgroundDisplayType(std::int32_t type) override;
        std::int32_t GetBackgroundDisplayType() const override { return backgroundDisplayType; }
        bool HasBorder() const override { return border != nullptr; }
        void SetBorder(const BorderDefinition& definition) override { SetBorderImages(definition); }
        void ClearBorder() override
        {
            border.reset();
            MarkDrawChanged();
        }
        float GetBorderOffset() const override { return border ? borderOffset : 0.0f; }
        void SetBorderOffset(float offset) override
        {
            borderOffset = offset;
            MarkDrawChanged();
        }
        std::int32_t GetBorderPosition() const override { return borderPosition; }
        void SetBorderPosition(std::int32_t position) override
        {
            borderPosition = position;
            MarkDrawChanged();
        }
        void UpdatePendingLayout() override;
        void UpdateAutoSize() override;
        void UpdateAutoSpan() override;

        // Frame operations.
        virtual void SetBorderImages(const BorderDefinition& definition);
        virtual BorderDefinition* GetBorderImages() const { return border.get(); }
        virtual FloatRect GetClientRect(bool excludeBorder, bool absolute) const;
        virtual void SetAutoSize(bool x, bool y) { SetAutoSize(BoolPair{x, y}); }
        virtual void SetAutoSpan(bool x, bool y) { SetAutoSpan(BoolPair{x, y}); }
        virtual void ApplyAutoSize(bool x, bool y);
        virtual void ApplyAutoSpan(BoolPair pair);
        virtual void SetLayoutDirty(Element* child);
        virtual void OnBackgroundColourChanged() {}
        virtual void OnBackgroundDisplayTypeChanged() {}
        virtual void OnBackgroundChanged() {}
        virtual void OnForegroundColourChanged();
        virtual void OnAutoSizeChanged() {}

        // Element overrides.
        void Update(float totalTime, float elapsed) override;
        bool HasUpdateWork() const override { return FrameUpdateWork<Frame>(); }
        void DrawBackground(const DrawContext& context) override;
        void Draw(const DrawContext& context) override;
        bool CachesDrawing() const override { return IsOneOf<Frame>(); }
        void OnParentSizeChanged() override;
        void OnChildAdded(Element* child) override;
        void OnChildRemoved(Element* child) override;
        void OnChildSizeChanged(Element* child) override;
        void OnChildVisibilityChanged(Element* child) override;

        BoolPair GetAutoSizePending() const { return autoSizePending; }
        BoolPair GetAutoSpanPending() const { return autoSpanPending; }

    protected:
        Frame(const Frame& other);
        // For controls that size themselves to their content and settle the pending flags themselves.
        void SetAutoSizePending(BoolPair pair);
        // An auto-size or auto-span waits for the update.
        bool LayoutPending() const { return autoSizePending.first || autoSizePending.second || autoSpanPending.first || autoSpanPending.second; }
        // HasUpdateWork of a class whose update is its frame's: at rest while no layout is pending.
        template <typename Self>
        bool FrameUpdateWork() const
        {
            static_assert(std::is_same_v<decltype(&Self::Update), decltype(&Frame::Update)>, "the class updates more than its frame does");
            return !IsOneOf<Self>() || LayoutPending();
        }
        // CachesDrawing of a class that draws what its frame draws, and nothing more.
        template <typename Self>
        bool FrameCachesDrawing() const
        {
            static_assert(std::is_same_v<decltype(&Self::DrawBackground), decltype(&Frame::DrawBackground)> &&
                              std::is_same_v<decltype(&Self::Draw), decltype(&Frame::Draw)> &&
                              std::is_same_v<decltype(&Self::DrawOverlay), decltype(&Element::DrawOverlay)>,
                          "the class draws more than its frame does");
            return IsOneOf<Self>();
        }

    private:
        // After the pending flags changed: a pending layout is update work.
        void RequestLayout();

        std::shared_ptr<Image> background;
        std::int32_t backgroundDisplayType = kBackgroundNone;
        std::unique_ptr<BorderDefinition> border;
        std::int32_t borderPosition = kBorderInside;
        float borderOffset = 0.0f;
        std::uint32_t pixelBorderColour = 0;
        std::uint32_t backgroundColour = 0;
        std::uint32_t foregroundColour = 0xFFFFFFFFu;
        FloatRect padding;
        FloatRect margin;
        BoolPair autoSize{false, false};
        BoolPair autoSpan{false, false};
        BoolPair autoSizePending{false, false};
        BoolPair autoSpanPending{false, false};
    };

    namespace
    {
        // The registration of "Frame", made by every unit that includes this declaration.
        [[maybe_unused]] const bool kFrameRegistered = ControlFactory::Register<Frame>(L"Frame");
    }
}
