/*
 * Carries out a graphics device's clears, copies and read-backs on the CPU, in the byte stores of
 * the surfaces. 0xAARRGGBB is the common form between formats: EncodePixel turns it into a
 * format's bytes, DecodePixel turns those bytes back, and copies between unlike formats go through
 * both. A clear encodes its value once into a PixelFill, then either hands that to the surface or
 * writes it over the area. BackendClear, DepthAt and StencilAt share one depth layout, so a change
 * to it must be made in all three.
 */
#include "platform/device/null_device.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform
{
    namespace
    {
        // Builds the word byte by byte, lowest first, so the result does not depend on the
        // machine's byte order or on p being aligned.
        std::uint32_t Read32(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }
        void Write32(std::uint8_t* p, std::uint32_t v)
        {
            p[0] = std::uint8_t(v);
            p[1] = std::uint8_t(v >> 8);
            p[2] = std::uint8_t(v >> 16);
            p[3] = std::uint8_t(v >> 24);
        }
        std::uint32_t Channel(float value)
        {
            // Written as a negated test so that NaN, which fails every comparison, gives 0 along
            // with zero and the negatives.
            if (!(value > 0.0f))
                return 0;
            if (value >= 1.0f)
                return 255;
            // Rounds to nearest: 0.5 * 255 = 127.5 becomes 128. The tests above keep the product
            // between 0 and 255.
            return std::uint32_t(std::lround(value * 255.0f));
        }
        float ReadFloat(const std::uint8_t* p)
        {
            float value;
            // memcpy, because p may be unaligned and reading it through a float pointer would
            // break the aliasing rules.
            std::memcpy(&value, p, 4);
            return value;
        }
        void WriteFloat(std::uint8_t* p, float value) { std::memcpy(p, &value, 4); }
    }

    std::uint32_t DecodePixel(PixelFormat format, const std::uint8_t* p)
    {
        switch (format)
        {
        case PixelFormat::A8R8G8B8: return Read32(p);
        // The top byte in memory is undefined for this format, so it is forced to opaque whatever
        // it holds.
        case PixelFormat::X8R8G8B8: return Read32(p) | 0xFF000000u;
        case PixelFormat::A8B8G8R8:
        {
            const std::uint32_t v = Read32(p);
            // Swaps red and blue and leaves alpha and green in place: 0x80112233 becomes
            // 0x80332211.
            return (v & 0xFF00FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF);
        }
        case PixelFormat::A8: return std::uint32_t(p[0]) << 24;
        // The multiplication copies the one byte into red, green and blue: 0x40 gives 0xFF404040.
        case PixelFormat::L8: return 0xFF000000u | std::uint32_t(p[0]) * 0x010101u;
        // Channels the format lacks read as full, so green and blue are 0xFF here, and blue is in
        // the two-channel formats below.
        case PixelFormat::R32F: return 0xFF00FFFFu | Channel(ReadFloat(p)) << 16;
        case PixelFormat::G32R32F: return 0xFF0000FFu | Channel(ReadFloat(p)) << 16 | Channel(ReadFloat(p + 4)) << 8;
        case PixelFormat::G16R16:
            // Red is the first 16-bit value and green the second. Only the high byte of each is
            // kept, so 0x1234 gives 0x12.
            return 0xFF0000FFu | ((std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8) >> 8) << 16 |
                   ((std::uint32_t(p[2]) | std::uint32_t(p[3]) << 8) >> 8) << 8;
        default: return 0;
        }
    }

    void EncodePixel(PixelFormat format, std::uint32_t colour, std::uint8_t* p)
    {
        // Scaled by 255 to match Channel, so an 8-bit value written to a float format decodes to
        // the same value.
        const float red = float((colour >> 16) & 0xFF) / 255.0f;
        const float green = float((colour >> 8) & 0xFF) / 255.0f;
        switch (format)
        {
        case PixelFormat::A8R8G8B8:
        case PixelFormat::X8R8G8B8: Write32(p, colour); break;
        case PixelFormat::A8B8G8R8: Write32(p, (colour & 0xFF00FF00u) | ((colour & 0xFF) << 16) | ((colour >> 16) & 0xFF)); break;
        case PixelFormat::R32F: WriteFloat(p, red); break;
        case PixelFormat::G32R32F:
            WriteFloat(p, red);
            WriteFloat(p + 4, green);
            break;
        case PixelFormat::G16R16:
        {
            // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 0xFF
            // becomes 0xFFFF, the full range. DecodePixel takes the high byte and gets the
            // original back.
            const std::uint32_t r = ((colour >> 16) & 0xFF) * 257, g = ((colour >> 8) & 0xFF) * 257;
            Write32(p, r | g << 16);
            break;
        }
        case PixelFormat::A8: p[0] = std::uint8_t(colour >> 24); break;
        // Luminance is taken from red alone; green and blue are not weighed in.
        case PixelFormat::L8: p[0] = std::uint8_t(colour >> 16); break;
        // A format without a case leaves the bytes at p as they were.
        default: break;
        }
    }

    // A constructor has no result to return, so parameters that fail IsValid are replaced by the
    // defaults instead of being refused.
    NullDevice::NullDevice(const PresentParameters& parameters, const DeviceCaps& caps)
        : GraphicsDevice(IsValid(parameters, caps) ? parameters : PresentParameters{}, caps)
    {
        // By now the object is a NullDevice, so virtual calls made from here reach the overrides
        // below; during the base constructor they would not.
        Initialise();
    }

    HResult NullDevice::BackendReset(const PresentParameters&) { return kOk; }

    void NullDevice::BackendClear(std::uint32_t flags, std::uint32_t colour, float depth, std::uint32_t stencil, const Rect& area)
    {
        const DeviceState& state = State();
        // Compared with each surface's own size, so one area may cover a small surface fully and a
        // larger one only in part.
        const auto covers = [&](const SurfaceDescription& d) {
            return area.left <= 0 && area.top <= 0 && area.right >= std::int32_t(d.width) && area.bottom >= std::int32_t(d.height);
        };
        // A clear of a whole surface is recorded and written when the pixels are read; only a
        // clear of part of one is written at once.
        if (flags & kClearTarget)
        {
            for (const auto& target : state.renderTargets)
            {
                if (!target)
                    continue;
                const SurfaceDescription& d = target->GetDescription();
                const std::uint32_t size = BytesPerPixel(d.format);
                // Formats with no whole-byte pixel size, or with pixels too big for the pattern,
                // are skipped; the other targets are still cleared.
                if (size == 0 || size > PixelFill{}.pattern.size())
                    continue;
                PixelFill fill;
                fill.pixelSize = size;
                EncodePixel(d.format, colour, fill.pattern.data());
                // A full mask: a colour clear replaces every byte of the pixel.
                std::fill_n(fill.mask.begin(), size, std::uint8_t(0xFF));
                if (covers(d))
                    target->Fill(fill);
                else
                {
                    ZeroedBytes& bytes = target->Bytes();
                    // The right and bottom edges are cut to this target's size, because the area
                    // may reach past it.
                    for (std::int32_t y = area.top; y < std::min<std::int32_t>(area.bottom, std::int32_t(d.height)); ++y)
                        for (std::int32_t x = area.left; x < std::min<std::int32_t>(area.right, std::int32_t(d.width)); ++x)
                            std::memcpy(bytes.data() + (std::size_t(y) * d.width + std::size_t(x)) * size, fill.pattern.data(), size);
                }
                target->Touch();
            }
        }
        if ((flags & (kClearZBuffer | kClearStencil)) && state.depthStencil)
        {
            // D24S8: stencil in the low byte, depth in the three above.
            const SurfaceDescription& d = state.depthStencil->GetDescription();
            PixelFill fill;
            fill.pixelSize = 4;
            // Depth is scaled to 24 bits and moved above the stencil byte: depth 1.0 with stencil
            // 5 gives 0xFFFFFF05, and depth 0.5 with stencil 0 gives 0x80000000.
            Write32(fill.pattern.data(), std::uint32_t(std::lround(double(depth) * 16777215.0)) << 8 | (stencil & 0xFFu));
            // The mask marks the bits to replace, so clearing one part keeps the other: a
            // stencil-only clear has mask 0x000000FF and leaves the 24 depth bits alone.
            Write32(fill.mask.data(), ((flags & kClearZBuffer) ? 0xFFFFFF00u : 0u) | ((flags & kClearStencil) ? 0xFFu : 0u));
            if (covers(d))
                state.depthStencil->Fill(fill);
            else
            {
                ZeroedBytes& bytes = state.depthStencil->Bytes();
                for (std::int32_t y = area.top; y < std::min<std::int32_t>(area.bottom, std::int32_t(d.height)); ++y)
                    for (std::int32_t x = area.left; x < std::min<std::int32_t>(area.right, std::int32_t(d.width)); ++x)
                    {
                        std::uint8_t* p = bytes.data() + (std::size_t(y) * d.width + std::size_t(x)) * 4;
                        for (std::size_t i = 0; i < 4; ++i)
                            p[i] = std::uint8_t((p[i] & ~fill.mask[i]) | (fill.pattern[i] & fill.mask[i]));
                    }
            }
        }
    }

    float NullDevice::DepthAt(std::uint32_t x, std::uint32_t y)
    {
        const auto& surface = State().depthStencil;
        if (!surface)
            return 0.0f;
        // x and y are not checked and must lie inside the surface. Rows follow each other without
        // padding, four bytes to a pixel.
        const std::uint8_t* p = surface->Bytes().data() + (std::size_t(y) * surface->GetDescription().width + x) * 4;
        return float(double(Read32(p) >> 8) / 16777215.0);
    }

    std::uint8_t NullDevice::StencilAt(std::uint32_t x, std::uint32_t y)
    {
        const auto& surface = State().depthStencil;
        if (!surface)
            return 0;
        // The word is stored lowest byte first, so the stencil is the pixel's first byte.
        return surface->Bytes()[(std::size_t(y) * surface->GetDescription().width + x) * 4];
    }

    // The filter argument is ignored. The rectangles are used as given, so they must already lie
    // inside their surfaces.
    void NullDevice::BackendStretchRect(Surface& source, const Rect& from, Surface& target, const Rect& to, TextureFilterType)
    {
        // Nearest pixel, converting through 0xAARRGGBB when the formats differ.
        const SurfaceDescription& s = source.GetDescription();
        const SurfaceDescription& t = target.GetDescription();
        const std::uint32_t sourceSize = BytesPerPixel(s.format), targetSize = BytesPerPixel(t.format);
        if (sourceSize == 0 || targetSize == 0)
            return;
        // A copy: the source may be the target.
        const ZeroedBytes& sourceStore = source.Bytes();
        const std::vector<std::uint8_t> sourceBytes(sourceStore.begin(), sourceStore.end());
        ZeroedBytes& targetBytes = target.Bytes();
        const std::int64_t tw = to.right - to.left, th = to.bottom - to.top, sw = from.right - from.left, sh = from.bottom - from.top;
        for (std::int64_t y = 0; y < th; ++y)
            for (std::int64_t x = 0; x < tw; ++x)
            {
                // Adding half the source size samples near the middle of each step: 4 pixels onto
                // 2 reads offsets 1 and 3, 2 onto 4 reads 0, 0, 1, 1, and equal sizes map one to
                // one. The offset stays below the source size. An empty target never gets here, so
                // tw and th are not zero.
                const std::int64_t sx = from.left + (x * sw + sw / 2) / tw, sy = from.top + (y * sh + sh / 2) / th;
                const std::uint8_t* in = sourceBytes.data() + (std::size_t(sy) * s.width + std::size_t(sx)) * sourceSize;
                std::uint8_t* out = targetBytes.data() + (std::size_t(to.top + y) * t.width + std::size_t(to.left + x)) * targetSize;
                // Equal formats are copied raw, which keeps what eight bits per channel would
                // lose, such as floats outside [0, 1].
                if (s.format == t.format)
                    std::memcpy(out, in, sourceSize);
                else
                    EncodePixel(t.format, DecodePixel(s.format, in), out);
            }
        target.Touch();
    }

    HResult NullDevice::BackendReadSurface(Surface& surface, Image& out)
    {
        const SurfaceDescription& d = surface.GetDescription();
        // Filled locally and moved to out at the end, so a refused read leaves the caller's image
        // unchanged.
        Image image;
        image.width = d.width;
        image.height = d.height;
        image.pixels.resize(std::size_t(d.width) * d.height);
        const ZeroedBytes& bytes = surface.Bytes();
        if (IsCompressed(d.format))
        {
            std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
            // Any compressed format other than Dxt1 and Dxt3 is decoded as Dxt5.
            const int flags = d.format == PixelFormat::Dxt1 ? squish::kDxt1 : d.format == PixelFormat::Dxt3 ? squish::kDxt3 : squish::kDxt5;
            squish::DecompressImage(rgba.data(), int(d.width), int(d.height), bytes.data(), flags);
            for (std::size_t i = 0; i < image.pixels.size(); ++i)
                image.pixels[i] = std::uint32_t(rgba[i * 4 + 3]) << 24 | std::uint32_t(rgba[i * 4]) << 16 | std::uint32_t(rgba[i * 4 + 1]) << 8 |
                                  rgba[i * 4 + 2];
            out = std::move(image);
            return kOk;
        }
        const std::uint32_t size = BytesPerPixel(d.format);
        if (size == 0)
            return kInvalidCall;
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = DecodePixel(d.format, bytes.data() + i * size);
        out = std::move(image);
        return kOk;
    }
}
