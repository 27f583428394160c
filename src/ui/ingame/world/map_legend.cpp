/*
 * Builds the world map's legend as a hidden frame with a title and one row for each entry of a
 * fixed table. CreateLegend sets up the frame, then walks the table downwards and lets
 * AddLegendRow place an icon and its text on a common centre line. The height is the map's, while
 * the width follows the contents.
 */
#include "ui/ingame/world/map_legend.h"

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/picture.h"
#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr float kIconCentreX = 40.0f;
        constexpr float kTextX = 80.0f;
        constexpr float kFirstRowY = 105.0f;
        constexpr float kRowStep = 56.0f;

        struct LegendEntry
        {
            const wchar_t* image;
            const wchar_t* text;
        };
        // Top to bottom order of the legend. The image names are relative; CreateLegend puts the
        // art folder in front of them.
        constexpr LegendEntry kRows[] = {
            {L"PlayerIcon", L"Current Location"},
            {L"TownPinIcon", L"Town"},
            {L"RevealedPinIcon", L"Unknown Area"},
            {L"VisitedPinIcon", L"Visited Area"},
            {L"VisitedWaypointPinIcon", L"Area with Inactive Waypoint"},
            {L"ActivatedWaypointPinIcon", L"Area with Active Waypoint"},
            {L"VisitedQuestLocationIcon", L"Quest Location"},
            {L"Connection", L"Connection"},
            {L"BrokenConnectionIcon", L"Blockage (Hover for Info)"},
        };
    }

    void AddLegendRow(Standard::Frame& legend, const FontDescriptor& font, std::uint32_t colour, const std::wstring& image, float y,
                      const std::wstring& text)
    {
        auto* picture = new Standard::Picture();
        legend.children.Append(picture);
        picture->SetSource(image, true);
        // The source is set before this because the picture's size centres it: one 32 wide lands
        // at x 24, so that icons of different widths share the centre line at 40.
        picture->SetPosition(kIconCentreX - picture->GetWidth() / 2.0f, y - picture->GetHeight() / 2.0f);

        auto* label = new Standard::AdvancedLabel();
        legend.children.Append(label);
        label->SetFont(font);
        label->SetForegroundColour(colour);
        label->SetText(text);
        // The label's height depends on its font and text, so it is placed last.
        label->SetPosition(kTextX, y - label->GetHeight() / 2.0f);
    }

    Standard::Frame* CreateLegend(float mapHeight)
    {
        auto* legend = new Standard::Frame();
        legend->SetName(L"legend");
        legend->SetPropagateProperties(false);
        legend->SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        legend->SetPadding({0.0f, 0.0f, 10.0f, 0.0f});
        legend->SetAutoSize(true, false);
        legend->SetHeight(mapHeight);
        legend->SetVisible(false);

        auto* title = new Standard::AdvancedLabel();
        legend->children.Append(title);
        title->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        title->SetForegroundColour(StyleColour(L"$globalTextColour"));
        title->SetText(L"Map Legend");
        title->SetPosition(kTextX, 13.0f);

        const FontDescriptor font = StyleFont(L"$fontName", L"$globalFontSizeSmall");
        const std::uint32_t colour = StyleColour(L"$globalBorderColour");
        // Row centres run from 105 in steps of 56, which puts the ninth and last at 553. The map's
        // height is not consulted.
        float y = kFirstRowY;
        for (const LegendEntry& row : kRows)
        {
            AddLegendRow(*legend, font, colour, std::wstring(L"Art/2DArt/UIImages/WorldPanel/") + row.image, y, row.text);
            y += kRowStep;
        }
        // Applied once the title and rows are in, so that the width takes in the longest text; the
        // height stays as set.
        legend->ApplyAutoSize(true, false);
        return legend;
    }
}
