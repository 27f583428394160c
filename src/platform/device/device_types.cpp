/*
 * Answers questions about the device's plain values: the text of a result, the memory layout of a
 * pixel format, and the sizes, counts and attribute slots that vertex data needs. The functions
 * keep no state and can be called in any order; they read only their arguments and one constant
 * table of results. Level sizes build on each other: the byte size comes from the row pitch and
 * row count, which in turn depend on whether the format is block-compressed. Values outside the
 * handled cases give 0, -1, false or a fallback text rather than an error.
 */
#include "platform/device/device_types.h"

#include <cstdio>

namespace Platform
{
    namespace
    {
        struct ResultText
        {
            HResult result;
            const char* name;
            const char* description;
        };
        // Both lookups scan this table from the top and return the first match, so each result
        // needs just one row. A result without a row still gets a name from its number.
        constexpr ResultText kResults[] = {
            {kOk, "S_OK", "The call succeeded."},
            {kFail, "E_FAIL", "An undetermined error occurred."},
            {kNotImplemented, "E_NOTIMPL", "The function is not implemented."},
            {kOutOfMemory, "E_OUTOFMEMORY", "Ran out of memory."},
            {kInvalidArgument, "E_INVALIDARG", "An invalid parameter was passed to the returning function."},
            {kInvalidCall, "D3DERR_INVALIDCALL", "Invalid call."},
            {kDeviceLost, "D3DERR_DEVICELOST", "The device has been lost but cannot be reset at this time."},
            {kDeviceNotReset, "D3DERR_DEVICENOTRESET", "The device has been lost but can be reset at this time."},
            {kNotAvailable, "D3DERR_NOTAVAILABLE", "The queried technique is not supported."},
            {kOutOfVideoMemory, "D3DERR_OUTOFVIDEOMEMORY", "Not enough video memory for the call."},
            {kWrongTextureFormat, "D3DERR_WRONGTEXTUREFORMAT", "The pixel format of the texture surface is not valid."},
            {kDriverInternalError, "D3DERR_DRIVERINTERNALERROR", "Internal driver error."},
            {kInvalidData, "D3DXERR_INVALIDDATA", "The data is invalid."},
        };
    }

    std::string GetResultName(HResult result)
    {
        for (const ResultText& entry : kResults)
            if (entry.result == result)
                return entry.name;
        char text[16];
        // The cast gives %X the unsigned type it expects, so a negative result prints as its
        // 32-bit pattern. The text takes 10 characters and a terminator, which fits the 16 bytes.
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
        return text;
    }

    std::string GetResultDescription(HResult result)
    {
        for (const ResultText& entry : kResults)
            if (entry.result == result)
                return entry.description;
        return "Unknown error.";
    }

    bool IsCompressed(PixelFormat format)
    {
        return format == PixelFormat::Dxt1 || format == PixelFormat::Dxt3 || format == PixelFormat::Dxt5;
    }

    std::uint32_t BytesPerPixel(PixelFormat format)
    {
        switch (format)
        {
        case PixelFormat::A8R8G8B8:
        case PixelFormat::X8R8G8B8:
        case PixelFormat::A8B8G8R8:
        case PixelFormat::G16R16:
        case PixelFormat::R32F:
        case PixelFormat::D24S8:
            return 4;
        case PixelFormat::G32R32F:
            return 8;
        case PixelFormat::A8:
        case PixelFormat::L8:
            return 1;
        // Block-compressed formats land here because their size is defined per 4 x 4 block; index
        // formats and Unknown do too. IsTextureFormat relies on this 0 to reject the latter.
        default:
            return 0;
        }
    }

    std::uint32_t RowPitch(PixelFormat format, std::uint32_t width)
    {
        // Must be decided before the per-pixel path, where a DXT format would yield 0. A partial
        // block counts as a whole one: a DXT1 row 5 pixels wide is (5 + 3) / 4 = 2 blocks, or 16
        // bytes.
        if (IsCompressed(format))
            return ((width + 3) / 4) * (format == PixelFormat::Dxt1 ? 8u : 16u);
        return width * BytesPerPixel(format);
    }

    std::uint32_t RowCount(PixelFormat format, std::uint32_t height) { return IsCompressed(format) ? (height + 3) / 4 : height; }

    std::uint64_t LevelByteSize(PixelFormat format, std::uint32_t width, std::uint32_t height)
    {
        // Widened before multiplying, since a 32768 x 32768 G32R32F level takes 2^33 bytes, more
        // than 32 bits hold.
        return std::uint64_t(RowPitch(format, width)) * RowCount(format, height);
    }

    // D24S8 passes as well, because it has a pixel size.
    bool IsTextureFormat(PixelFormat format) { return IsCompressed(format) || BytesPerPixel(format) != 0; }

    bool IsRenderTargetFormat(PixelFormat format)
    {
        switch (format)
        {
        case PixelFormat::A8R8G8B8:
        case PixelFormat::X8R8G8B8:
        case PixelFormat::A8B8G8R8:
        case PixelFormat::G16R16:
        case PixelFormat::R32F:
        case PixelFormat::G32R32F:
            return true;
        default:
            return false;
        }
    }

    std::uint32_t FvfStride(std::uint32_t fvf)
    {
        std::uint32_t stride = 0;
        // The position forms exclude each other, and the pre-transformed one wins if both bits are
        // set. With diffuse and one texture coordinate pair it gives 16 + 4 + 8 = 28 bytes.
        if (fvf & kFvfXyzRhw)
            stride += 16;
        else if (fvf & kFvfXyz)
            stride += 12;
        if (fvf & kFvfDiffuse)
            stride += 4;
        if (fvf & kFvfTex1)
            stride += 8;
        return stride;
    }

    std::uint64_t VertexCountOf(PrimitiveType type, std::uint32_t count)
    {
        // Held in 64 bits so that tripling a large 32-bit count cannot wrap.
        const std::uint64_t n = count;
        switch (type)
        {
        case PrimitiveType::PointList: return n;
        case PrimitiveType::LineList: return n * 2;
        // Strips and fans share vertices, so an empty one must be tested apart or it would still
        // count its starting vertices. Three triangles take 5 vertices as a strip and 9 as a list.
        case PrimitiveType::LineStrip: return n == 0 ? 0 : n + 1;
        case PrimitiveType::TriangleList: return n * 3;
        case PrimitiveType::TriangleStrip:
        case PrimitiveType::TriangleFan: return n == 0 ? 0 : n + 2;
        }
        return 0;
    }

    std::uint32_t DeclTypeSize(DeclType type)
    {
        switch (type)
        {
        case DeclType::Float1: return 4;
        case DeclType::Float2: return 8;
        case DeclType::Float3: return 12;
        case DeclType::Float4: return 16;
        case DeclType::Colour:
        case DeclType::UByte4:
        case DeclType::UByte4N:
        case DeclType::Short2:
        case DeclType::Short2N:
        case DeclType::UShort2N:
        case DeclType::Float16x2: return 4;
        case DeclType::Short4:
        case DeclType::Short4N:
        case DeclType::UShort4N:
        case DeclType::Float16x4: return 8;
        default: return 0;
        }
    }

    int AttributeSlotOf(DeclUsage usage, std::uint32_t index)
    {
        switch (usage)
        {
        case DeclUsage::Position:
        // Both kinds of position share slot 0, so a declaration should not rely on telling them
        // apart by slot.
        case DeclUsage::PositionT: return index == 0 ? 0 : -1;
        case DeclUsage::BlendWeight: return index == 0 ? 1 : -1;
        case DeclUsage::BlendIndices: return index == 0 ? 2 : -1;
        case DeclUsage::Normal: return index == 0 ? 3 : -1;
        case DeclUsage::Colour: return index < 2 ? int(4 + index) : -1;
        case DeclUsage::Tangent: return index == 0 ? 6 : -1;
        case DeclUsage::Binormal: return index == 0 ? 7 : -1;
        // Fills slots 8 to 15, the last of the kAttributeSlotCount slots: coordinate set 3 reads
        // slot 11, and set 8 gets -1.
        case DeclUsage::TexCoord: return index < 8 ? int(8 + index) : -1;
        default: return -1;
        }
    }
}
