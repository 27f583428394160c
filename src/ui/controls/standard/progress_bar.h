#pragma once
// A bar that fills the fraction of its width a percentage gives with its bar colour over its
// background (red unless set), with an optional child label "percentageLabel" beside the left or
// right end showing the percentage as text.

#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/frame.h"

namespace UI::Controls::Standard
{
    class Label;

    class ProgressBar : public Frame, public Percentage, public PercentageDisplay, public BarColour
    {
    public:
        enum DisplayMode : std::int32_t
        {
            kDisplayNone = 0,
            kDisplayRight = 1,
            kDisplayLeft = 2,
        };

        ProgressBar();
        ~ProgressBar() override = default;
        Element* Clone() const override { return new ProgressBar(*this); }

        Percentage* GetPercentageProperties() override { return this; }
        PercentageDisplay* GetPercentageDisplayProperties() override { return this; }
        BarColour* GetBarColourProperties() override { return this; }

        float GetPercentage() const override { return percentage; }
        // Clamped to [0, 1] for the bar; the text shows the value as given ("150%").
        void SetPercentage(float value) override;
        std::int32_t GetPercentageDisplayMode() const override { return displayMode; }
        void SetPercentageDisplayMode(std::int32_t mode) override;
        std::uint32_t GetBarColour() const override { return barColour; }
        void SetBarColour(std::uint32_t colour) override { barColour = colour; }

        const FloatRect& GetBarRect() const { return barRect; }
        Label* GetPercentageLabel() const { return percentageLabel; }

        void Draw(const DrawContext& context) override;
        void OnSizeChanged() override;

    protected:
        // The copy finds its own "percentageLabel"; a bar made in code has none.
        ProgressBar(const ProgressBar& other);

    private:
        float percentage = 0.0f;
        std::uint32_t barColour = 0;
        FloatRect barRect;
        Label* percentageLabel = nullptr;
        std::int32_t displayMode = kDisplayNone;
    };

    namespace
    {
        [[maybe_unused]] const bool kProgressBarRegistered = ControlFactory::Register<ProgressBar>(L"ProgressBar");
    }
}
