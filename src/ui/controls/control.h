#pragma once
// An element with a size and lower and upper limits on it. A value below the minimum becomes the
// minimum before a value above the maximum becomes the maximum, so a minimum above the maximum
// gives the minimum for smaller values and the maximum for the rest.

#include "ui/controls/element.h"

#include <limits>

namespace UI::Controls
{
    class Control : public Element
    {
    public:
        Control() = default;

        float GetWidth() const override { return width; }
        float GetHeight() const override { return height; }
        FloatSize GetSize() const override { return {width, height}; }
        void SetWidth(float w) override;
        void SetHeight(float h) override;
        void SetSize(FloatSize size) override { SetSizeXY(size.width, size.height); }
        void SetSizeXY(float w, float h) override;

        virtual float GetMinWidth() const { return minWidth; }
        virtual float GetMinHeight() const { return minHeight; }
        virtual FloatSize GetMinSize() const { return {minWidth, minHeight}; }
        virtual void SetMinWidth(float v);
        virtual void SetMinHeight(float v);
        virtual void SetMinSize(FloatSize size) { SetMinSizeXY(size.width, size.height); }
        virtual void SetMinSizeXY(float w, float h);
        virtual float GetMaxWidth() const { return maxWidth; }
        virtual float GetMaxHeight() const { return maxHeight; }
        virtual FloatSize GetMaxSize() const { return {maxWidth, maxHeight}; }
        virtual void SetMaxWidth(float v);
        virtual void SetMaxHeight(float v);
        virtual void SetMaxSize(FloatSize size) { SetMaxSizeXY(size.width, size.height); }
        virtual void SetMaxSizeXY(float w, float h);
        virtual void OnMinSizeChanged() {}
        virtual void OnMaxSizeChanged() {}

    protected:
        Control(const Control& other) = default;

    private:
        float ClampWidth(float w) const { return w < minWidth ? minWidth : w > maxWidth ? maxWidth : w; }
        float ClampHeight(float h) const { return h < minHeight ? minHeight : h > maxHeight ? maxHeight : h; }
        // Size changed: re-place, then tell the parent.
        void NotifySize();

        float width = 0.0f;
        float height = 0.0f;
        float minWidth = 0.0f;
        float minHeight = 0.0f;
        float maxWidth = std::numeric_limits<float>::max();
        float maxHeight = std::numeric_limits<float>::max();
    };
}
