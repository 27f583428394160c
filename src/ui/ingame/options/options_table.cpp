/*
 * Supplies what the option tabs share: style lookups with fallbacks, conversion between whole
 * percents and fractions, and a two-column table of captions and controls. OptionsTable creates
 * the table inside the tab and keeps a plain pointer to it, so the wrapper must not be used once
 * the tab's table is gone. Rows are built through AddRow, and AddTextRow reuses it and then
 * recolours the caption it finds with GetCaptionLabel.
 */
#include "ui/ingame/options/options_table.h"

#include "ui/controls/border_definition.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/style_variables.h"

#include <algorithm>
#include <cmath>

namespace UI::Controls::InGame
{
    float OptionsStyleNumber(const wchar_t* name, float fallback)
    {
        const auto found = FindStyleFloat(name);
        return found.first ? found.second : fallback;
    }

    std::uint32_t OptionsStyleColour(const wchar_t* name, std::uint32_t fallback)
    {
        const auto found = FindStyleColour(name);
        return found.first ? found.second : fallback;
    }

    FontDescriptor OptionsFont(const wchar_t* faceVariable)
    {
        // The face and the size fall back separately, so a layout that defines just one of them
        // still has it used. The size is clamped before the cast because a negative or oversized
        // float does not fit a uint16_t; 24.7 becomes 24.
        const auto face = FindStyleString(faceVariable);
        const float size = OptionsStyleNumber(L"$globalFontSizeNormal", 24.0f);
        return FontDescriptor(face.first ? face.second : L"DejaVu Sans", false, false, 1.0f, false,
                              static_cast<std::uint16_t>(std::clamp(size, 1.0f, 500.0f)));
    }

    float PercentToFraction(std::int32_t percent)
    {
        // Steps to the next larger float until truncation gives the percent back. For 40 one step
        // is enough, from 0.39999998 to 0.40000001; 25 needs none. The percent must not lie above
        // 200, as nextafter moves towards 2 and would then step down; the sliders here end at 100.
        float fraction = float(percent) * 0.01f;
        while (std::trunc(fraction * 100.0f) < float(percent))
            fraction = std::nextafter(fraction, 2.0f);
        return fraction;
    }

    std::int32_t FractionToPercent(float fraction, std::int32_t minimum, std::int32_t maximum)
    {
        // NaN and infinity count as 0 and so end at the minimum. The added 1e-4 lifts just a tiny
        // shortfall: 0.55999 becomes 55.9991 and stays 55. Clamping happens in double before the
        // cast, so a huge fraction cannot overflow the integer; 0.05 in a range of 20 to 100 gives
        // 20.
        const double scaled = std::isfinite(fraction) ? double(fraction) * 100.0 + 1e-4 : 0.0;
        return std::int32_t(std::clamp(std::trunc(scaled), double(minimum), double(maximum)));
    }

    float OptionsButtonHeight() { return OptionsStyleNumber(L"$buttonHeight", 58.0f); }

    OptionsTable::OptionsTable(Standard::Frame& tab)
    {
        using Standard::Table;
        table_ = new Table();
        table_->SetName(L"OptionsTable");
        tab.children.Append(table_);
        // With the fallback button height of 58 a row is 68 high, which leaves 5 above and below a
        // centred control.
        table_->rowHeight = OptionsButtonHeight() + 10.0f;
        table_->headerHeight = 0.0f;
        if (table_->columnHeadersFrame != nullptr)
            table_->columnHeadersFrame->SetVisible(false);
        table_->horizontalPolicy = Standard::kScrollNone;
        table_->verticalPolicy = Standard::kScrollAsNeeded;
        table_->SetFont(OptionsFont());
        table_->SetForegroundColour(OptionsStyleColour(L"$globalTextColour", 0xFFFFFFFFu));
        table_->SetAutoSize(false, false);
        table_->SetAutoSpan(true, true);
        table_->SetMargin({10.0f, 10.0f, 10.0f, 10.0f});
        table_->SetBorderImages(BorderDefinition(L"Art/2DArt/UIImages/Borders/Border2TopLeft", L"Art/2DArt/UIImages/Borders/Border2Top",
                                                 L"Art/2DArt/UIImages/Borders/Border2TopRight", L"Art/2DArt/UIImages/Borders/Border2Left",
                                                 L"Art/2DArt/UIImages/Borders/Border2Right", L"Art/2DArt/UIImages/Borders/Border2BottomLeft",
                                                 L"Art/2DArt/UIImages/Borders/Border2Bottom", L"Art/2DArt/UIImages/Borders/Border2BottomRight"));
        table_->SetBorderPosition(1);
        // AddColumn's index is kept for later cell lookups, and a negative one is treated as no
        // column.
        description_ = table_->AddColumn(L"Description", 427.0f);
        if (description_ >= 0)
            table_->columns[std::size_t(description_)].alignment = Table::kAlignNone;
        // Ten units wider than kControlWidth, so a full-width control fits with room to spare.
        variables_ = table_->AddColumn(L"Variables", 437.0f);
    }

    Standard::Table::Row* OptionsTable::AddRow(const std::wstring& caption, Element* control)
    {
        Standard::Table::Row* row = table_->AddRow();
        // The cast turns an index of -1 into the largest size_t, so this one comparison covers
        // both a missing column and a row with too few cells.
        if (!caption.empty() && std::size_t(description_) < row->cells.size())
        {
            auto* label = new Standard::AdvancedLabel();
            row->cells[std::size_t(description_)]->children.Append(label);
            label->SetFont(table_->GetFont());
            label->SetText(caption);
            label->SetForegroundColour(OptionsStyleColour(L"$globalLabelTextColour", 0xFFC8C8C8u));
            label->SetHorizontalAnchor(kAnchorInsideLeft, 10.0f);
            label->CentreVertically();
        }
        if (control != nullptr && std::size_t(variables_) < row->cells.size())
        {
            Standard::Frame* cell = row->cells[std::size_t(variables_)];
            // Stops the cell from handing its own properties down to the control, which is why the
            // font is set on the control directly below.
            cell->SetPropagateProperties(false);
            cell->children.Append(control);
            control->SetFont(table_->GetFont());
            control->CentreVertically();
        }
        return row;
    }

    Standard::Table::Row* OptionsTable::AddTextRow(const std::wstring& text, std::uint32_t colour)
    {
        Standard::Table::Row* row = AddRow(text, nullptr);
        // The panel hands its text colour down through the tab to every cell, which would repaint
        // this row's own colour: its cell keeps what it is given.
        if (std::size_t(description_) < row->cells.size())
            row->cells[std::size_t(description_)]->SetPropagateProperties(false);
        // Relies on the new row being the last one. An empty text leaves no label, the cast then
        // gives null and the colour is skipped; otherwise it replaces the caption colour set by
        // AddRow.
        if (auto* label = dynamic_cast<Standard::AdvancedLabel*>(GetCaptionLabel(table_->rows.size() - 1)))
            label->SetForegroundColour(colour);
        return row;
    }

    Element* OptionsTable::GetCaptionLabel(std::size_t row) const
    {
        if (row >= table_->rows.size() || std::size_t(description_) >= table_->rows[row]->cells.size())
            return nullptr;
        Standard::Frame* cell = table_->rows[row]->cells[std::size_t(description_)];
        // AddRow puts the caption into this cell first, so child 0 is the label; an empty caption
        // leaves the cell without children.
        return cell->children.Size() > 0 ? cell->children[0] : nullptr;
    }

    Standard::ThemedLabel* OptionsTable::AttachTooltip(Element& control, const std::wstring& text, std::size_t slot)
    {
        auto* tip = new Standard::ThemedLabel();
        tip->SetText(text);
        control.SetAttachedControl(slot, tip);
        return tip;
    }
}
