#pragma once
// The records an item description is made of: lines with a name and values, values that know
// whether they are augmented or unmet; joining values and filling templates; and the guarded
// readers of a base item type's cost lists.

#include <cstdint>
#include <string>
#include <vector>

namespace Data
{
    struct BaseItemTypes_Row;
}

namespace Items
{
    struct ItemTextValue
    {
        ItemTextValue() = default;
        ItemTextValue(std::wstring text, bool augmented, bool unmet)
            : text(std::move(text)), colour(unmet ? 2 : (augmented ? 1 : 0)), augmented(augmented), unmet(unmet)
        {
        }
        // A value of a given colour (the elemental damage colours 4 to 7), augmented.
        static ItemTextValue Coloured(std::wstring text, std::int32_t colour)
        {
            ItemTextValue value(std::move(text), true, false);
            value.colour = colour;
            return value;
        }

        std::wstring text;
        std::int32_t colour = 0;
        bool augmented = false;
        bool unmet = false;
    };

    struct ItemTextLine
    {
        enum Kind : std::int32_t
        {
            Plain = 0,
            AttributeRequirement = 1,
            Progress = 2,
            Template = 3,
        };

        ItemTextLine(std::wstring name, std::wstring value, bool augmented, bool unmet, std::int32_t kind = Plain)
            : kind(kind), name(std::move(name)), values{ItemTextValue(std::move(value), augmented, unmet)}
        {
        }
        ItemTextLine(std::wstring name, std::wstring value, bool augmented, float fraction)
            : kind(Progress), name(std::move(name)), values{ItemTextValue(std::move(value), augmented, false)}, fraction(fraction)
        {
        }
        ItemTextLine(std::int32_t kind, std::wstring name) : kind(kind), name(std::move(name)) {}

        std::int32_t kind = Plain;
        std::wstring name;
        std::vector<ItemTextValue> values;
        float fraction = 0.0f;
    };

    // Value texts separated by ", ", each followed by " (augmented)" and " (unmet)" as flagged.
    std::wstring JoinItemTextValues(const std::vector<ItemTextValue>& values);
    // Each "%" and the digit after it replaced by that value (flagged as in the join); a
    // replacement is not searched again. A digit naming a missing value throws std::out_of_range.
    std::wstring FillItemTextTemplate(const std::wstring& text, const std::vector<ItemTextValue>& values);

    // Entry i of a cost list; an index at or past the list's count throws std::range_error
    // "Attempted to get invalid index for '<list name>'".
    const Data::BaseItemTypes_Row* GetNormalCostItem(const Data::BaseItemTypes_Row& row, std::uint32_t i);
    std::int32_t GetNormalCostQuantity(const Data::BaseItemTypes_Row& row, std::uint32_t i);
    const Data::BaseItemTypes_Row* GetMagicCostItem(const Data::BaseItemTypes_Row& row, std::uint32_t i);
    std::int32_t GetMagicCostQuantity(const Data::BaseItemTypes_Row& row, std::uint32_t i);
}
