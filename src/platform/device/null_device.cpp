#include "platform/device/null_device.h"

#include <algorithm>

namespace Platform
{
    namespace
    {
        bool IsValid(const PresentParameters& parameters)
        {
            // A zero-sized back buffer, or one no adapter could hold, is refused as a real device does.
            constexpr std::uint32_t kMaximumSide = 16384;
            return parameters.width != 0 && parameters.height != 0 && parameters.width <= kMaximumSide &&
                   parameters.height <= kMaximumSide &&
                   (parameters.format == PixelFormat::X8R8G8B8 || parameters.format == PixelFormat::A8R8G8B8);
        }
    }

    NullDevice::NullDevice(const PresentParameters& parameters)
    {
        PresentParameters valid = parameters;
        if (!IsValid(valid))
            valid = PresentParameters{};
        Allocate(valid);
    }

    void NullDevice::Allocate(const PresentParameters& parameters)
    {
        m_description.format = parameters.format;
        m_description.width = parameters.width;
        m_description.height = parameters.height;
        m_description.multisampleType = 0;
        const std::size_t count = std::size_t(parameters.width) * parameters.height;
        m_colour.assign(count, 0);
        m_depth.assign(count, 1.0f);
        m_stencil.assign(count, 0);
    }

    SurfaceDescription NullDevice::GetBackBufferDescription() const { return m_description; }

    HResult NullDevice::TestCooperativeLevel() const { return m_lost ? kDeviceNotReset : kOk; }

    HResult NullDevice::Reset(const PresentParameters& parameters)
    {
        if (m_inScene || !IsValid(parameters))
            return kInvalidCall;
        Allocate(parameters);
        m_lost = false;
        return kOk;
    }

    HResult NullDevice::Clear(std::uint32_t flags, std::uint32_t colour, float depth, std::uint32_t stencil)
    {
        if ((flags & ~std::uint32_t(kClearTarget | kClearZBuffer | kClearStencil)) != 0 || flags == 0)
            return kInvalidCall;
        if (depth < 0.0f || depth > 1.0f)
            return kInvalidCall;
        if (m_lost)
            return kOk;  // a lost device accepts drawing calls and drops them
        if (flags & kClearTarget)
        {
            const std::uint32_t value = m_description.format == PixelFormat::X8R8G8B8 ? (colour | 0xFF000000u) : colour;
            std::fill(m_colour.begin(), m_colour.end(), value);
        }
        if (flags & kClearZBuffer)
            std::fill(m_depth.begin(), m_depth.end(), depth);
        if (flags & kClearStencil)
            std::fill(m_stencil.begin(), m_stencil.end(), static_cast<std::uint8_t>(stencil));
        return kOk;
    }

    HResult NullDevice::BeginScene()
    {
        if (m_inScene)
            return kInvalidCall;
        m_inScene = true;
        return kOk;
    }

    HResult NullDevice::EndScene()
    {
        if (!m_inScene)
            return kInvalidCall;
        m_inScene = false;
        return kOk;
    }

    HResult NullDevice::Present()
    {
        if (m_inScene)
            return kInvalidCall;
        if (m_lost)
            return kDeviceLost;
        ++m_presentCount;
        return kOk;
    }

    HResult NullDevice::ReadBackBuffer(Image& out) const
    {
        if (m_lost)
            return kDeviceLost;
        out.width = m_description.width;
        out.height = m_description.height;
        out.pixels = m_colour;
        return kOk;
    }
}
