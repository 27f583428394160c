#pragma once
// A horizontal slider choosing an integer in a range: a track between two end images and a thumb
// that is dragged, clicked towards, moved by keys or by the wheel. Built in code only.

#include "ui/controls/control.h"
#include "ui/image_library.h"

#include <memory>

namespace UI::Controls::Standard
{
    class Slider : public Control
    {
    public:
        Slider();
        ~Slider() override;
        Element* Clone() const override { return new Slider(*this); }

        // Raised with the slider when the value changes and notification is asked for.
        Utility::Event<Slider*> ValueChanged;

        // Stores the bounds and clamps the value into them, notifying when it changes.
        void SetRange(std::int32_t minimum, std::int32_t maximum);
        // The value lowered to the maximum, then raised to the minimum (the minimum wins).
        void SetValue(std::int32_t value, bool notify);
        std::int32_t GetValue() const { return value; }
        std::int32_t GetMinimum() const { return minimum; }
        std::int32_t GetMaximum() const { return maximum; }
        // The value a pointer at local x chooses, before clamping.
        std::int32_t ValueAt(float x) const;
        FloatRect GetThumbRect() const { return thumbRect; }
        std::int32_t GetThumbCentre() const { return thumbCentre; }
        float GetTrackLength() const { return trackLength; }
        bool IsDragging() const { return dragging; }

        // 0: a press on the track jumps there; otherwise a press beside the thumb moves by this.
        std::int32_t clickStep = 0;

        void Draw(const DrawContext& context) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        void OnMouseWheel(MouseEventArgs& args) override;
        // Without the capture no release will come: the drag ends at the value it reached.
        void OnMouseCaptureLost() override { dragging = false; }
        void OnKeyDown(KeyEventArgs& args) override;
        // The geometry update: track length and thumb from the size, range and value.
        void OnAnchorApplied() override;
        virtual void OnValueChanged() { ValueChanged.Raise(this); }

    protected:
        Slider(const Slider& other);

    private:
        bool TakesInput() const { return IsEnabled() && IsShown(); }
        std::int32_t Clamped(std::int64_t candidate) const;
        void SetValueWide(std::int64_t candidate, bool notify);

        std::shared_ptr<Image> leftEnd, rightEnd, track, thumb;
        float leftEndWidth = 0.0f;
        float rightEndWidth = 0.0f;
        float trackLength = 0.0f;
        std::int32_t value = 50;
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
        std::int32_t dragStart = 0;
        std::int32_t dragOffset = 0;
        std::int32_t thumbCentre = 0;
        bool dragging = false;
        FloatRect thumbRect;
    };
}
