/*
 * Does channel arithmetic on packed 32-bit ARGB values. Most of the functions split a colour into
 * fractions of 1 with Channel, compute in float and go back to bytes through PackColourARGB, which
 * truncates and wraps instead of clamping. Premultiplying, capped addition and the linear-light
 * conversion build their bytes themselves, because they round, cap or leave alpha alone.
 */
#include "ui/colour.h"

#include "ui/float_to_int.h"

#include <cmath>

namespace UI
{
    namespace
    {
        float Channel(std::uint32_t colour, int shift) { return float((colour >> shift) & 0xFFu) / 255.0f; }

        // truncate(value x 255) modulo 256. Out-of-range values (saturation above 1 can make them)
        // wrap the way the modulo says, without an undefined conversion.
        std::uint32_t PackChannel(float value)
        {
            return TruncateWrapped(value * 255.0f) & 0xFFu;
        }
    }

    std::uint32_t PackColourARGB(float alpha, float red, float green, float blue)
    {
        return PackChannel(alpha) << 24 | PackChannel(red) << 16 | PackChannel(green) << 8 | PackChannel(blue);
    }

    std::uint32_t MultiplyColours(std::uint32_t a, std::uint32_t b)
    {
        // Two half-bright channels of 0x80 give 128 x 128 / 255 = 64.25, stored as 64.
        return PackColourARGB(Channel(a, 24) * Channel(b, 24), Channel(a, 16) * Channel(b, 16), Channel(a, 8) * Channel(b, 8),
                              Channel(a, 0) * Channel(b, 0));
    }

    std::uint32_t PremultiplyColour(std::uint32_t colour)
    {
        const float alpha = Channel(colour, 24);
        // The added 0.5 rounds to nearest: a channel of 0xFF under alpha 0x80 gives 128.5, stored
        // as 128.
        auto scale = [alpha](float c) { return std::uint32_t(alpha * c * 255.0f + 0.5f) & 0xFFu; };
        return (std::uint32_t(alpha * 255.0f) & 0xFFu) << 24 | scale(Channel(colour, 16)) << 16 | scale(Channel(colour, 8)) << 8 |
               scale(Channel(colour, 0));
    }

    std::uint32_t SaturateColour(std::uint32_t colour, float saturation)
    {
        const float r = Channel(colour, 16), g = Channel(colour, 8), b = Channel(colour, 0);
        // The weights add up to 1, so a grey input keeps its level at any saturation.
        const float grey = 0.59f * g + 0.3f * r + 0.11f * b;
        return PackColourARGB(Channel(colour, 24), (r - grey) * saturation + grey, (g - grey) * saturation + grey,
                              (b - grey) * saturation + grey);
    }

    std::uint32_t AddColoursSaturated(std::uint32_t a, std::uint32_t b)
    {
        std::uint32_t sum = 0;
        for (int shift = 0; shift < 32; shift += 8)
        {
            // Summed outside the packed value, so a carry can't spill into the next channel: 0xC0
            // + 0x80 = 0x140 is capped to 0xFF.
            const std::uint32_t channel = ((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu);
            sum |= (channel > 0xFFu ? 0xFFu : channel) << shift;
        }
        return sum;
    }

    namespace Colour
    {
        std::uint32_t FromArgb(std::uint32_t argb)
        {
            auto linear = [argb](int shift) {
                // The power is taken on the fraction, so 0 and 255 stay put while 128 falls to 55.
                const float c = Channel(argb, shift);
                return std::uint32_t(255.0f * std::pow(c, 2.2f)) & 0xFFu;
            };
            return (argb & 0xFF000000u) | linear(16) << 16 | linear(8) << 8 | linear(0);
        }
    }
}
