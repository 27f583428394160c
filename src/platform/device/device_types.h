#pragma once
// The values the renderer passes to the graphics device: results, formats, usages, pools, lock
// flags, render, sampler and texture-stage states, primitive types, vertex declarations and the
// flexible vertex formats. Numbers are the ones the stored files and the callers already use.

#include <cstdint>
#include <string>

namespace Platform
{
    // Results carry the numbers the callers already compare against (negative = failure).
    using HResult = std::int32_t;
    inline constexpr HResult kOk = 0;
    inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
    inline constexpr HResult kNotImplemented = static_cast<HResult>(0x80004001u);
    inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);
    inline constexpr HResult kInvalidArgument = static_cast<HResult>(0x80070057u);
    inline constexpr HResult kInvalidCall = static_cast<HResult>(0x8876086Cu);
    inline constexpr HResult kDeviceLost = static_cast<HResult>(0x88760868u);
    inline constexpr HResult kDeviceNotReset = static_cast<HResult>(0x88760869u);
    inline constexpr HResult kNotAvailable = static_cast<HResult>(0x8876086Au);
    inline constexpr HResult kOutOfVideoMemory = static_cast<HResult>(0x8876017Cu);
    inline constexpr HResult kWrongTextureFormat = static_cast<HResult>(0x88760818u);
    inline constexpr HResult kDriverInternalError = static_cast<HResult>(0x88760827u);
    inline constexpr HResult kInvalidData = static_cast<HResult>(0x88760B59u);

    // The name of a result ("D3DERR_INVALIDCALL") and a sentence describing it; unknown results
    // are named by their hexadecimal value.
    std::string GetResultName(HResult result);
    std::string GetResultDescription(HResult result);

    // Numbered as the pixel formats of the surface descriptions the callers pass on.
    enum class PixelFormat : std::uint32_t
    {
        Unknown = 0,
        A8R8G8B8 = 21,
        X8R8G8B8 = 22,
        A8 = 28,
        A8B8G8R8 = 32,
        G16R16 = 34,
        L8 = 50,
        D24S8 = 75,
        Index16 = 101,
        Index32 = 102,
        R32F = 114,
        G32R32F = 115,
        Dxt1 = 0x31545844,  // "DXT1"
        Dxt3 = 0x33545844,
        Dxt5 = 0x35545844,
    };

    bool IsCompressed(PixelFormat format);
    // Bytes per pixel of an uncompressed colour or depth format, 0 for the others.
    std::uint32_t BytesPerPixel(PixelFormat format);
    // Bytes of one level of width x height (rounded up to whole 4 x 4 blocks for DXT), 0 for a
    // format that is not a texture format.
    std::uint64_t LevelByteSize(PixelFormat format, std::uint32_t width, std::uint32_t height);
    // Bytes of one row of pixels (of blocks, for DXT).
    std::uint32_t RowPitch(PixelFormat format, std::uint32_t width);
    // Rows of pixels (of blocks, for DXT) of a level.
    std::uint32_t RowCount(PixelFormat format, std::uint32_t height);
    bool IsTextureFormat(PixelFormat format);
    bool IsRenderTargetFormat(PixelFormat format);

    enum Usage : std::uint32_t
    {
        kUsageRenderTarget = 0x1,
        kUsageDepthStencil = 0x2,
        kUsageWriteOnly = 0x8,
        kUsageDynamic = 0x200,
    };

    enum class Pool : std::uint32_t
    {
        Default = 0,
        Managed = 1,
        SystemMemory = 2,
    };

    enum LockFlags : std::uint32_t
    {
        kLockReadOnly = 0x10,
        kLockDiscard = 0x2000,
        kLockNoOverwrite = 0x1000,
    };

    enum ClearFlags : std::uint32_t
    {
        kClearTarget = 1,
        kClearZBuffer = 2,
        kClearStencil = 4,
    };

    enum class PrimitiveType : std::uint32_t
    {
        PointList = 1,
        LineList = 2,
        LineStrip = 3,
        TriangleList = 4,
        TriangleStrip = 5,
        TriangleFan = 6,
    };
    // Vertices that primitiveCount primitives of the type use; 0 for an unknown type.
    std::uint64_t VertexCountOf(PrimitiveType type, std::uint32_t primitiveCount);

    // Render states, by the numbers the state records of materials and draw calls hold.
    enum RenderState : std::uint32_t
    {
        kRsZEnable = 7,
        kRsFillMode = 8,
        kRsShadeMode = 9,
        kRsZWriteEnable = 14,
        kRsAlphaTestEnable = 15,
        kRsSrcBlend = 19,
        kRsDestBlend = 20,
        kRsCullMode = 22,
        kRsZFunc = 23,
        kRsAlphaRef = 24,
        kRsAlphaFunc = 25,
        kRsDitherEnable = 26,
        kRsAlphaBlendEnable = 27,
        kRsFogEnable = 28,
        kRsStencilEnable = 52,
        kRsStencilFail = 53,
        kRsStencilZFail = 54,
        kRsStencilPass = 55,
        kRsStencilFunc = 56,
        kRsStencilRef = 57,
        kRsStencilMask = 58,
        kRsStencilWriteMask = 59,
        kRsTextureFactor = 60,
        kRsLighting = 137,
        kRsColorWriteEnable = 168,
        kRsBlendOp = 171,
        kRsScissorTestEnable = 174,
        kRsSlopeScaleDepthBias = 175,
        kRsSrgbWriteEnable = 194,
        kRsDepthBias = 195,
        kRsSeparateAlphaBlendEnable = 206,
        kRsSrcBlendAlpha = 207,
        kRsDestBlendAlpha = 208,
        kRsBlendOpAlpha = 209,
        kRenderStateCount = 210,
    };

    enum Blend : std::uint32_t
    {
        kBlendZero = 1,
        kBlendOne = 2,
        kBlendSrcColour = 3,
        kBlendInvSrcColour = 4,
        kBlendSrcAlpha = 5,
        kBlendInvSrcAlpha = 6,
        kBlendDestAlpha = 7,
        kBlendInvDestAlpha = 8,
        kBlendDestColour = 9,
        kBlendInvDestColour = 10,
        kBlendSrcAlphaSat = 11,
        kBlendBlendFactor = 14,
        kBlendInvBlendFactor = 15,
    };

    enum BlendOp : std::uint32_t
    {
        kBlendOpAdd = 1,
        kBlendOpSubtract = 2,
        kBlendOpRevSubtract = 3,
        kBlendOpMin = 4,
        kBlendOpMax = 5,
    };

    enum Compare : std::uint32_t
    {
        kCmpNever = 1,
        kCmpLess = 2,
        kCmpEqual = 3,
        kCmpLessEqual = 4,
        kCmpGreater = 5,
        kCmpNotEqual = 6,
        kCmpGreaterEqual = 7,
        kCmpAlways = 8,
    };

    enum Cull : std::uint32_t
    {
        kCullNone = 1,
        kCullClockwise = 2,
        kCullCounterClockwise = 3,
    };

    enum StencilOp : std::uint32_t
    {
        kStencilKeep = 1,
        kStencilZero = 2,
        kStencilReplace = 3,
        kStencilIncrSat = 4,
        kStencilDecrSat = 5,
        kStencilInvert = 6,
        kStencilIncr = 7,
        kStencilDecr = 8,
    };

    // Sampler states. Samplers 0-15 feed pixel shaders; 257-260 (kVertexSampler0 + n) vertex shaders.
    enum SamplerState : std::uint32_t
    {
        kSampAddressU = 1,
        kSampAddressV = 2,
        kSampAddressW = 3,
        kSampBorderColour = 4,
        kSampMagFilter = 5,
        kSampMinFilter = 6,
        kSampMipFilter = 7,
        kSampMipMapLodBias = 8,
        kSampMaxMipLevel = 9,
        kSampMaxAnisotropy = 10,
        kSampSrgbTexture = 11,
        kSamplerStateCount = 14,
    };
    inline constexpr std::uint32_t kVertexSampler0 = 257;
    inline constexpr std::uint32_t kPixelSamplerCount = 16;
    inline constexpr std::uint32_t kVertexSamplerCount = 4;
    inline constexpr std::uint32_t kSamplerSlotCount = kPixelSamplerCount + kVertexSamplerCount;

    enum TextureAddress : std::uint32_t
    {
        kAddressWrap = 1,
        kAddressMirror = 2,
        kAddressClamp = 3,
        kAddressBorder = 4,
        kAddressMirrorOnce = 5,  // mirrored once about the origin, then clamped
    };

    enum TextureFilter : std::uint32_t
    {
        kFilterNone = 0,
        kFilterPoint = 1,
        kFilterLinear = 2,
        kFilterAnisotropic = 3,
    };

    // The texture-stage states of stage 0 that the untextured and textured immediate draws set.
    enum TextureStageState : std::uint32_t
    {
        kTssColourOp = 1,
        kTssColourArg1 = 2,
        kTssColourArg2 = 3,
        kTssAlphaOp = 4,
        kTssAlphaArg1 = 5,
        kTssAlphaArg2 = 6,
        kTextureStageStateCount = 33,
    };
    inline constexpr std::uint32_t kTextureStageCount = 8;

    enum TextureOp : std::uint32_t
    {
        kTopDisable = 1,
        kTopSelectArg1 = 2,
        kTopSelectArg2 = 3,
        kTopModulate = 4,
    };

    enum TextureArg : std::uint32_t
    {
        kTaDiffuse = 0,
        kTaCurrent = 1,
        kTaTexture = 2,
        kTaTFactor = 3,
    };

    // Flexible vertex formats: only pre-transformed vertices are drawn without a vertex shader.
    enum Fvf : std::uint32_t
    {
        kFvfXyz = 0x002,
        kFvfXyzRhw = 0x004,
        kFvfDiffuse = 0x040,
        kFvfTex1 = 0x100,
    };
    // Bytes one vertex of the format takes: position, then colour, then one pair of coordinates.
    std::uint32_t FvfStride(std::uint32_t fvf);

    // Vertex declaration elements.
    enum class DeclType : std::uint8_t
    {
        Float1 = 0,
        Float2 = 1,
        Float3 = 2,
        Float4 = 3,
        Colour = 4,  // four bytes B, G, R, A read as (R, G, B, A) / 255
        UByte4 = 5,
        Short2 = 6,
        Short4 = 7,
        UByte4N = 8,
        Short2N = 9,
        Short4N = 10,
        UShort2N = 11,
        UShort4N = 12,
        Float16x2 = 15,
        Float16x4 = 16,
        Unused = 17,
    };

    enum class DeclUsage : std::uint8_t
    {
        Position = 0,
        BlendWeight = 1,
        BlendIndices = 2,
        Normal = 3,
        PointSize = 4,
        TexCoord = 5,
        Tangent = 6,
        Binormal = 7,
        TessFactor = 8,
        PositionT = 9,
        Colour = 10,
        Fog = 11,
        Depth = 12,
        Sample = 13,
    };

    struct VertexElement
    {
        std::uint16_t stream = 0;
        std::uint16_t offset = 0;
        DeclType type = DeclType::Float3;
        std::uint8_t method = 0;
        DeclUsage usage = DeclUsage::Position;
        std::uint8_t usageIndex = 0;
    };
    // Bytes that one element of the type takes, 0 for Unused and unknown types.
    std::uint32_t DeclTypeSize(DeclType type);
    // The attribute slot a shader input of (usage, index) reads, -1 when the pair has none. Both the
    // declarations and the translated shaders use it, so that inputs meet by meaning.
    int AttributeSlotOf(DeclUsage usage, std::uint32_t usageIndex);
    inline constexpr int kAttributeSlotCount = 16;

    struct Rect
    {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };

    struct Viewport
    {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        float minZ = 0.0f;
        float maxZ = 1.0f;
        friend bool operator==(const Viewport&, const Viewport&) = default;
    };

    enum class TextureFilterType : std::uint32_t
    {
        None = 0,
        Point = 1,
        Linear = 2,
    };
}
