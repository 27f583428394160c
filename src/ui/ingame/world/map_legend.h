#pragma once
// The legend of a world map: a frame as tall as the map that names each of the map's icons, shown
// while the mouse rests on the legend icon in the map's corner.

#include <cstdint>
#include <string>

#include "ui/controls/standard/frame.h"
#include "ui/font_descriptor.h"

namespace UI::Controls::InGame
{
    // The legend of a map of that height, hidden; the map appends it to its children.
    Standard::Frame* CreateLegend(float mapHeight);
    // A picture of the image centred on (40, y) and a label of the text at x = 80, centred on y.
    void AddLegendRow(Standard::Frame& legend, const FontDescriptor& font, std::uint32_t colour, const std::wstring& image, float y,
                      const std::wstring& text);
}
