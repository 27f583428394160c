#pragma once
// The two-column table the Graphics, Sound and UI tabs of the options panel share ("Description"
// and "Variables"), the style lookups its rows use, and the tooltip every option control carries.

#include <cstdint>
#include <string>

#include "ui/controls/standard/table.h"
#include "ui/font_descriptor.h"

namespace UI::Controls::Standard
{
    class Frame;
    class ThemedLabel;
}

namespace UI::Controls::InGame
{
    // Style values with the fallbacks a layout without them gets.
    float OptionsStyleNumber(const wchar_t* name, float fallback);
    std::uint32_t OptionsStyleColour(const wchar_t* name, std::uint32_t fallback);
    // "$fontName" (or another face variable) at "$globalFontSizeNormal".
    FontDescriptor OptionsFont(const wchar_t* faceVariable = L"$fontName");
    float OptionsButtonHeight();
    // A slider position as a fraction (position x 0.01) that reads back as the same whole percent
    // when multiplied by 100 and truncated, as the settings store volumes and the tabs show them;
    // 40 x 0.01f alone gives 0.39999998, which would store and show 39.
    float PercentToFraction(std::int32_t percent);
    // The whole percent of a fraction, truncated (0.559 is 55) but not below a percent that a float
    // product only just misses (40 x 0.01f, 0.39999998, is 40), clamped to the range.
    std::int32_t FractionToPercent(float fraction, std::int32_t minimum, std::int32_t maximum);

    class OptionsTable
    {
    public:
        // Adds the table, named "OptionsTable", to the tab and fills it.
        explicit OptionsTable(Standard::Frame& tab);

        // A row with the caption (may be empty) and the control in its "Variables" cell; the row.
        Standard::Table::Row* AddRow(const std::wstring& caption, Element* control);
        // A row whose description cell holds only a coloured text.
        Standard::Table::Row* AddTextRow(const std::wstring& text, std::uint32_t colour);
        Standard::Table& GetTable() const { return *table_; }
        // The description label of a row; null when the row has none.
        Element* GetCaptionLabel(std::size_t row) const;

        // Attaches a themed tooltip of at most 600 units in the slot; the label.
        static Standard::ThemedLabel* AttachTooltip(Element& control, const std::wstring& text, std::size_t slot = 0);
        static constexpr float kControlWidth = 427.0f;

    private:
        Standard::Table* table_ = nullptr;
        std::int32_t description_ = -1;
        std::int32_t variables_ = -1;
    };
}
