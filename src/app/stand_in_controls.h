#pragma once
// Stand-ins for the label and picture controls of the UI toolkit, which are not built yet: frames
// that keep the text or image name the loader and the states give them but draw neither. The
// loading screens register them under "Label" and "Picture" only when nothing else holds those
// names, so the real controls replace them by registering.

#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/frame.h"

#include <cstdint>
#include <string>

namespace States
{
    class StandInLabel : public UI::Controls::Standard::Frame, public UI::Controls::TextSource, public UI::Controls::TextAlignment
    {
    public:
        UI::Controls::Element* Clone() const override { return new StandInLabel(*this); }
        UI::Controls::TextSource* GetTextSource() override { return this; }
        UI::Controls::TextAlignment* GetTextAlignment() override { return this; }
        void SetText(const std::wstring& value) override { text = value; }
        void SetTextAlign(std::int32_t value) override { align = value; }

        std::wstring text;
        std::int32_t align = 0;
    };

    class StandInPicture : public UI::Controls::Standard::Frame, public UI::Controls::ImageSource
    {
    public:
        UI::Controls::Element* Clone() const override { return new StandInPicture(*this); }
        UI::Controls::ImageSource* GetImageSource() override { return this; }
        void SetSource(const std::wstring& name, bool) override { source = name; }

        std::wstring source;
    };

    // Registers both under their names unless those names are taken.
    void RegisterStandInControls();
}
