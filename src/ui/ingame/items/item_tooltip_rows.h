#pragma once
// The rows of an item tooltip: property rows (a name with its values, or a template filled with
// them), the one "Requires" row, the gem experience bar and a vendor's cost list. Rows go into a
// parent that stacks its children; they take the parent's font unless given one.

#include <cstdint>
#include <string>
#include <vector>

#include "items/item_description.h"
#include "items/item_text.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/font_descriptor.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::ItemControls
{
    // The markup of one property row of kind 0, 1 or 3 (kind 2 is a bar, not text).
    std::wstring PropertyRowText(const Items::ItemTextLine& property);
    // "<default>{Requires " and every requirement, separated by ", ", then "}".
    std::wstring RequirementRowText(const std::vector<Items::ItemTextLine>& requirements);
    // A cost's count as "%g" writes it (six significant digits), with "x", in the tag of whether the
    // player holds enough.
    std::wstring CostCountText(std::uint32_t count, bool met);

    void AddPropertyRows(Standard::Frame& parent, const std::vector<Items::ItemTextLine>& properties);
    void AddRequirementRow(Standard::Frame& parent, const std::vector<Items::ItemTextLine>& requirements);
    // Fills an empty frame with "Cost:" and one entry per cost. The session decides whether each
    // cost is met (its own inventories hold enough); without one, none is.
    void AddCostList(Standard::Frame& costFrame, const std::vector<Items::SaleCost>& costs, Sessions::InstanceSession* session,
                     const FontDescriptor& font);
    // One entry: the count, the cost type's icon (a 50 x 50 frame showing its art) and its name. A
    // type whose art is missing gets the same frame without an image.
    Standard::Frame& AddCostEntry(Standard::Frame& costFrame, Sessions::InstanceSession* session, const FontDescriptor& font,
                                  const Items::SaleCost& cost);
    // Whether the player's own inventories hold `count` items of the type, stacks counted.
    bool HoldsCost(Sessions::InstanceSession* session, const Items::SaleCost& cost);

    // A bar between two labels, the three centred on one line: a gem's progress to its next level.
    class GemExperienceBar : public Standard::Frame
    {
    public:
        GemExperienceBar();
        // The fraction is clamped to 0..1 (not a number counts as 0).
        void SetValue(float fraction, const std::wstring& rightText, const std::wstring& leftText);
        void OnFontChanged() override;

        Layout::FlowFrame& GetRow() const { return *row_; }
        Standard::Frame& GetBar() const { return *bar_; }
        Standard::Frame& GetFill() const { return *fill_; }
        Standard::AdvancedLabel& GetLeftLabel() const { return *left_; }
        Standard::AdvancedLabel& GetRightLabel() const { return *right_; }

    private:
        Layout::FlowFrame* row_ = nullptr;
        Standard::Frame* fill_ = nullptr;
        Standard::AdvancedLabel* left_ = nullptr;
        Standard::AdvancedLabel* right_ = nullptr;
        Standard::Frame* bar_ = nullptr;
    };
}
