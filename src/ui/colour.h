#pragma once
// Colour arithmetic of the UI: 32-bit ARGB values, alpha in the top byte.

#include <cstdint>

namespace UI
{
    // Each channel truncate(value x 255) taken modulo 256; values are fractions of 1.
    std::uint32_t PackColourARGB(float alpha, float red, float green, float blue);

    // Channel-wise product of two colours as fractions of 255.
    std::uint32_t MultiplyColours(std::uint32_t a, std::uint32_t b);
    // Red, green and blue scaled by alpha (rounded); alpha kept as truncate(A x 255).
    std::uint32_t PremultiplyColour(std::uint32_t colour);
    // Red, green and blue moved towards their grey (0.30 R + 0.59 G + 0.11 B) as saturation falls
    // from 1 to 0; alpha kept.
    std::uint32_t SaturateColour(std::uint32_t colour, float saturation);
    // Each of the four channels of a and b added, capped at 255.
    std::uint32_t AddColoursSaturated(std::uint32_t a, std::uint32_t b);

    namespace Colour
    {
        // Linear light: red, green and blue become truncate(255 x (c / 255)^2.2); alpha unchanged.
        std::uint32_t FromArgb(std::uint32_t argb);
    }
}
