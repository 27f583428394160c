#pragma once
// The cell layout a scrollable frame scrolls by when it scrolls by cells: the rectangle of a cell
// in the content's units.

#include "ui/ui_geometry.h"

namespace UI::Controls::Layout
{
    class ScrollLayoutProperties
    {
    public:
        virtual ~ScrollLayoutProperties() = default;
        virtual FloatRect GetCellRect(unsigned column, unsigned row) const = 0;
    };
}
