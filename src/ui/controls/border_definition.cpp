/*
 * Looks up the images of an eight-piece border by name and computes rectangles with the border's
 * thickness added or taken away. The thicknesses come from the four edge images, not the corners.
 * AdjustRectForBorder starts from a rectangle, applies at most one of two border corrections, then
 * widens the result by an offset.
 */
#include "ui/controls/border_definition.h"

#include <utility>

namespace UI::Controls
{
    namespace
    {
        std::shared_ptr<Image> Named(const std::wstring& name) { return name.empty() ? nullptr : ImageLibrary::Get().Find(name); }
    }

    BorderDefinition::BorderDefinition(const std::wstring& tl, const std::wstring& t, const std::wstring& tr, const std::wstring& l,
                                       const std::wstring& r, const std::wstring& bl, const std::wstring& b, const std::wstring& br)
        : topLeft(Named(tl)), top(Named(t)), topRight(Named(tr)), left(Named(l)), right(Named(r)), bottomLeft(Named(bl)), bottom(Named(b)),
          bottomRight(Named(br))
    {
    }

    void BorderDefinition::Swap(BorderDefinition& other) noexcept
    {
        // Exchanges pointers and an integer, none of which can throw, as noexcept demands. A new
        // field has to be added here too, or it would stay behind.
        std::swap(topLeft, other.topLeft);
        std::swap(top, other.top);
        std::swap(topRight, other.topRight);
        std::swap(left, other.left);
        std::swap(right, other.right);
        std::swap(bottomLeft, other.bottomLeft);
        std::swap(bottom, other.bottom);
        std::swap(bottomRight, other.bottomRight);
        std::swap(colour, other.colour);
    }

    FloatRect AdjustRectForBorder(const FloatRect& rect, std::int32_t position, const BorderDefinition& border, bool excludeBorder, float offset)
    {
        FloatRect out = rect;
        // Shrinks to the area within an inside border: 0 to 100 with edges 4 and 6 wide becomes 4
        // to 94.
        if (excludeBorder && position == kBorderInside)
        {
            out.left += border.LeftThickness();
            out.right -= border.RightThickness();
            out.top += border.TopThickness();
            out.bottom -= border.BottomThickness();
        }
        // Grows to take in an outside border: the same edges turn 0 to 100 into -4 to 106. The
        // other two combinations leave the rectangle as it is.
        if (!excludeBorder && position == kBorderOutside)
        {
            out.left -= border.LeftThickness();
            out.right += border.RightThickness();
            out.top -= border.TopThickness();
            out.bottom += border.BottomThickness();
        }
        // Applied in each case; a negative offset shrinks the rectangle.
        out.left -= offset;
        out.top -= offset;
        out.right += offset;
        out.bottom += offset;
        return out;
    }
}
