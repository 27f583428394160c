#pragma once
// A device without a GPU: every object and state is kept and every call checked as a real device
// checks it; clears, copies and read-backs work on the objects' memory, draws only reach the
// command log. Tests that need no pixels use it.

#include "platform/device/graphics_device.h"

#include <optional>

namespace Platform
{
    class NullDevice : public GraphicsDevice
    {
    public:
        explicit NullDevice(const PresentParameters& parameters, const DeviceCaps& caps = {});

        // Depth and stencil of the current depth surface.
        float DepthAt(std::uint32_t x, std::uint32_t y);
        std::uint8_t StencilAt(std::uint32_t x, std::uint32_t y);
        std::uint64_t DrawCount() const { return GetStatistics().draws; }

    protected:
        HResult BackendReset(const PresentParameters& parameters) override;
        HResult BackendPresent() override { return kOk; }
        void BackendClear(std::uint32_t flags, std::uint32_t colour, float depth, std::uint32_t stencil, const Rect& area) override;
        void BackendDraw(const DeviceState&, const DirtyState&, const DrawCommand&) override {}
        void BackendStretchRect(Surface& source, const Rect& sourceRect, Surface& target, const Rect& targetRect,
                                TextureFilterType filter) override;
        HResult BackendReadSurface(Surface& surface, Image& out) override;
    };

    // Video memory runs out as on a full card: after `count` more default-pool textures and surfaces
    // made by the device, each further one fails with kOutOfVideoMemory until the limit is lifted
    // (std::nullopt). Any device may be limited; the null device's tests are what need it.
    void LimitDefaultPoolCreations(const GraphicsDevice& device, std::optional<std::uint32_t> count);

    // 0xAARRGGBB of one pixel of a colour format held in memory (alpha 0xFF where the format has
    // none); float formats are clamped to [0, 1].
    std::uint32_t DecodePixel(PixelFormat format, const std::uint8_t* pixel);
    // The reverse, for the formats a clear writes.
    void EncodePixel(PixelFormat format, std::uint32_t colour, std::uint8_t* pixel);
}
