#pragma once
// A border of eight images (four corners, four edges repeated along the sides) and a tint, and the
// rule that turns a rectangle into the one inside or outside such a border.

#include "ui/image_library.h"
#include "ui/ui_geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace UI::Controls
{
    struct BorderDefinition
    {
        BorderDefinition() = default;
        // Images by name in field order; an empty or unknown name leaves that piece empty.
        BorderDefinition(const std::wstring& topLeft, const std::wstring& top, const std::wstring& topRight, const std::wstring& left,
                         const std::wstring& right, const std::wstring& bottomLeft, const std::wstring& bottom, const std::wstring& bottomRight);
        void Swap(BorderDefinition& other) noexcept;

        float LeftThickness() const { return GetTextureSize(left).width; }
        float RightThickness() const { return GetTextureSize(right).width; }
        float TopThickness() const { return GetTextureSize(top).height; }
        float BottomThickness() const { return GetTextureSize(bottom).height; }

        std::shared_ptr<Image> topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight;
        std::uint32_t colour = 0;
    };

    enum BorderPosition : std::int32_t
    {
        kBorderInside = 0,
        kBorderOutside = 1,
    };

    FloatRect AdjustRectForBorder(const FloatRect& rect, std::int32_t position, const BorderDefinition& border, bool excludeBorder, float offset);
}
