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
