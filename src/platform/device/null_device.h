#pragma once
// A device without a GPU: it keeps the back buffer, depth and stencil as real memory and checks the
// calls as a real device would, so that the frame and screenshots can be tested anywhere.

#include "platform/device/graphics_device.h"

namespace Platform
{
    class NullDevice final : public GraphicsDevice
    {
    public:
        explicit NullDevice(const PresentParameters& parameters);

        SurfaceDescription GetBackBufferDescription() const override;
        HResult TestCooperativeLevel() const override;
        HResult Reset(const PresentParameters& parameters) override;
        HResult Clear(std::uint32_t flags, std::uint32_t colour, float depth, std::uint32_t stencil) override;
        HResult BeginScene() override;
        HResult EndScene() override;
        HResult Present() override;
        HResult ReadBackBuffer(Image& out) const override;

        // The device is lost the way a real one is when another program takes the screen.
        void Lose() { m_lost = true; }
        bool InScene() const { return m_inScene; }
        std::uint64_t PresentCount() const { return m_presentCount; }
        float DepthAt(std::uint32_t x, std::uint32_t y) const { return m_depth[std::size_t(y) * m_description.width + x]; }
        std::uint8_t StencilAt(std::uint32_t x, std::uint32_t y) const { return m_stencil[std::size_t(y) * m_description.width + x]; }

    private:
        void Allocate(const PresentParameters& parameters);

        SurfaceDescription m_description;
        std::vector<std::uint32_t> m_colour;
        std::vector<float> m_depth;
        std::vector<std::uint8_t> m_stencil;
        bool m_lost = false;
        bool m_inScene = false;
        std::uint64_t m_presentCount = 0;
    };
}
