#pragma once
// The graphics device as the frame and the screenshot writer see it: create, reset, lose and
// destroy; clear; begin and end the scene; present; read the back buffer. The renderer grows it.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
    // Results carry the numbers the callers already compare against (negative = failure).
    using HResult = std::int32_t;
    inline constexpr HResult kOk = 0;
    inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
    inline constexpr HResult kInvalidCall = static_cast<HResult>(0x8876086Cu);
    inline constexpr HResult kDeviceLost = static_cast<HResult>(0x88760868u);
    inline constexpr HResult kDeviceNotReset = static_cast<HResult>(0x88760869u);

    // Numbered as the pixel formats of the surface descriptions the callers pass on.
    enum class PixelFormat : std::uint32_t
    {
        A8R8G8B8 = 21,
        X8R8G8B8 = 22,
    };

    struct SurfaceDescription
    {
        PixelFormat format = PixelFormat::X8R8G8B8;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t multisampleType = 0;
    };

    // What a device is created or reset with.
    struct PresentParameters
    {
        std::uint32_t width = 800;
        std::uint32_t height = 600;
        PixelFormat format = PixelFormat::X8R8G8B8;
        bool windowed = true;
    };

    enum ClearFlags : std::uint32_t
    {
        kClearTarget = 1,
        kClearZBuffer = 2,
        kClearStencil = 4,
    };

    // A copy of a surface: width × height pixels, rows top first, each pixel 0xAARRGGBB.
    struct Image
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint32_t> pixels;

        std::uint32_t At(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
    };

    class GraphicsDevice
    {
    public:
        virtual ~GraphicsDevice() = default;

        virtual SurfaceDescription GetBackBufferDescription() const = 0;
        // kOk while usable; kDeviceLost while it cannot be reset yet; kDeviceNotReset when Reset
        // would bring it back.
        virtual HResult TestCooperativeLevel() const = 0;
        virtual HResult Reset(const PresentParameters& parameters) = 0;
        // colour is 0xAARRGGBB; flags are ClearFlags.
        virtual HResult Clear(std::uint32_t flags, std::uint32_t colour, float depth, std::uint32_t stencil) = 0;
        virtual HResult BeginScene() = 0;
        virtual HResult EndScene() = 0;
        virtual HResult Present() = 0;
        // Copies render target 0 as it stands (the frame drawn since the last present).
        virtual HResult ReadBackBuffer(Image& out) const = 0;
    };

    // Writes the image as an 8-bit RGB PNG (the alpha of an X8 surface means nothing). False when
    // the file cannot be written.
    bool SavePng(const std::string& path, const Image& image);
    // Reads a PNG back into 0xAARRGGBB pixels (alpha 0xFF for RGB files); false on any error.
    bool LoadPng(const std::string& path, Image& out);
}
