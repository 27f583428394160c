/*
 * Turns the bytes of a DDS container into a DdsImage whose level views point into the caller's
 * buffer, so the buffer must outlive the image. ReadDds checks the magic, the header, the sides,
 * the pixel format, the cube and volume flags and the mip count in turn, then walks the data face
 * by face and level by level. The result is built in a local and moved out at the end, so a
 * refused file leaves the caller's image untouched.
 */
#include "renderer/dds_file.h"

#include <algorithm>

namespace Renderer
{
    using Platform::PixelFormat;

    namespace
    {
        // Puts a little-endian value together byte by byte, so neither alignment nor the host's
        // byte order matters. It checks no bounds: the caller must know that at + 4 bytes are
        // there.
        std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at)
        {
            return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
        }
        // The first letter goes into the low byte, to match what U32 reads from the file:
        // 'D','X','T','1' gives 0x31545844. Being constexpr, it can serve as a case label.
        constexpr std::uint32_t FourCC(char a, char b, char c, char d)
        {
            return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
                   std::uint32_t(std::uint8_t(d)) << 24;
        }
        constexpr std::uint32_t kHeaderSize = 124;
        // Four magic bytes and the header: pixels start at byte 128. Offsets below are written as
        // 4 + the offset within the header.
        constexpr std::size_t kDataStart = 4 + kHeaderSize;
        // Pixel format flags.
        constexpr std::uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCC = 0x4, kRgb = 0x40, kLuminance = 0x20000;
        constexpr std::uint32_t kCubeMap = 0x200, kAllFaces = 0xFC00, kVolume = 0x200000;
        constexpr std::uint32_t kLargestSide = 16384;

        // Needs the full 128 bytes, which ReadDds checks before calling. Channel masks must match
        // exactly; any other layout gives Unknown, which ReadDds turns into an error.
        PixelFormat FormatOf(std::span<const std::uint8_t> b)
        {
            // The pixel format block starts at byte 76 of the file; the last field read here, the
            // alpha mask, ends at byte 107.
            const std::size_t pf = 4 + 72;
            const std::uint32_t flags = U32(b, pf + 4), fourCC = U32(b, pf + 8), bits = U32(b, pf + 12);
            const std::uint32_t r = U32(b, pf + 16), g = U32(b, pf + 20), bl = U32(b, pf + 24), a = U32(b, pf + 28);
            if (flags & kFourCC)
            {
                switch (fourCC)
                {
                case FourCC('D', 'X', 'T', '1'): return PixelFormat::Dxt1;
                case FourCC('D', 'X', 'T', '3'): return PixelFormat::Dxt3;
                case FourCC('D', 'X', 'T', '5'): return PixelFormat::Dxt5;
                // Here the field holds a plain format number instead of four letters.
                case 114: return PixelFormat::R32F;
                case 115: return PixelFormat::G32R32F;
                case 34: return PixelFormat::G16R16;
                default: return PixelFormat::Unknown;
                }
            }
            if ((flags & kRgb) && bits == 32)
            {
                // The masks show where a channel sits in the 32-bit value: red 0xFF0000 is bits 16
                // to 23. Without the alpha flag or the full alpha mask the top byte is taken as
                // unused.
                if (r == 0xFF0000 && g == 0xFF00 && bl == 0xFF)
                    return (flags & kAlphaPixels) && a == 0xFF000000u ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8;
                if (r == 0xFF && g == 0xFF00 && bl == 0xFF0000 && (flags & kAlphaPixels) && a == 0xFF000000u)
                    return PixelFormat::A8B8G8R8;
                if (r == 0xFFFF && g == 0xFFFF0000u && bl == 0)
                    return PixelFormat::G16R16;
                return PixelFormat::Unknown;
            }
            if ((flags & kLuminance) && bits == 8 && r == 0xFF)
                return PixelFormat::L8;
            if ((flags & kAlphaOnly) && !(flags & kRgb) && bits == 8 && a == 0xFF)
                return PixelFormat::A8;
            return PixelFormat::Unknown;
        }
    }

    bool IsDds(std::span<const std::uint8_t> bytes) { return bytes.size() >= 4 && U32(bytes, 0) == FourCC('D', 'D', 'S', ' '); }

    bool ReadDds(std::span<const std::uint8_t> bytes, DdsImage& out, std::string& error)
    {
        if (!IsDds(bytes))
        {
            error = "not a DDS file";
            return false;
        }
        if (bytes.size() < kDataStart || U32(bytes, 4) != kHeaderSize)
        {
            error = "DDS header is truncated or of the wrong size";
            return false;
        }
        DdsImage image;
        image.height = U32(bytes, 4 + 8);
        image.width = U32(bytes, 4 + 12);
        const std::uint32_t depth = U32(bytes, 4 + 20);
        const std::uint32_t mips = U32(bytes, 4 + 24);
        const std::uint32_t caps2 = U32(bytes, 4 + 108);
        // The upper limit also bounds the mip walk: a side of 16384 halves 14 times, so it allows
        // at most 15 levels.
        if (image.width == 0 || image.height == 0 || image.width > kLargestSide || image.height > kLargestSide)
        {
            error = "DDS image size is out of range";
            return false;
        }
        // Tested before FormatOf, which would give only Unknown, so that the user gets the more
        // exact message.
        if ((U32(bytes, 4 + 76) & kFourCC) && U32(bytes, 4 + 80) == FourCC('D', 'X', '1', '0'))
        {
            error = "DDS files with the extended header are not supported";
            return false;
        }
        image.format = FormatOf(bytes);
        if (image.format == PixelFormat::Unknown)
        {
            error = "DDS pixel format is not supported";
            return false;
        }
        image.cube = (caps2 & kCubeMap) != 0;
        // FaceCount gives 6 for every cube, and the walk below takes six chains from the data, so
        // a cube with fewer faces would be cut up wrongly.
        if (image.cube && ((caps2 & kAllFaces) != kAllFaces || image.width != image.height))
        {
            error = "DDS cube map lacks faces or is not square";
            return false;
        }
        // The header's depth counts only with the volume flag; otherwise the image keeps its
        // default depth of 1.
        if (caps2 & kVolume)
        {
            if (image.cube || depth == 0 || depth > 2048)
            {
                error = "DDS volume depth is out of range";
                return false;
            }
            image.depth = depth;
        }
        // A chain longer than the sides allow is refused, as is a chain that the file does not hold.
        std::uint32_t longest = 1;
        // Counts the halvings of the longest side down to 1, plus the top level: 256 by 64 gives
        // 256, 128, ... 2, 1, so 9 levels.
        for (std::uint32_t side = std::max({image.width, image.height, image.depth}); side > 1; side /= 2)
            ++longest;
        // A count of 0 means that the file holds just the top level.
        image.levels = mips == 0 ? 1 : mips;
        if (image.levels > longest)
        {
            error = "DDS mip chain is longer than the image allows";
            return false;
        }
        std::size_t at = kDataStart;
        for (std::uint32_t face = 0; face < image.FaceCount(); ++face)
        {
            std::uint32_t w = image.width, h = image.height, d = image.depth;
            for (std::uint32_t level = 0; level < image.levels; ++level)
            {
                const std::uint64_t size = Platform::LevelByteSize(image.format, w, h) * d;
                // Compared with what is left, not as at + size, so a huge size cannot wrap the
                // sum. The subtraction cannot wrap either: at starts within the checked header and
                // grows only by sizes that fitted.
                if (size > bytes.size() - at)
                {
                    error = "DDS mip chain runs past the end of the file";
                    return false;
                }
                image.images.push_back(bytes.subspan(at, std::size_t(size)));
                at += std::size_t(size);
                // Sides stop at 1 while the longer one goes on: 8 by 2 is followed by 4 by 1, 2 by
                // 1 and 1 by 1.
                w = std::max(1u, w / 2);
                h = std::max(1u, h / 2);
                d = std::max(1u, d / 2);
            }
        }
        // Bytes after the last level are ignored.
        out = std::move(image);
        return true;
    }
}
