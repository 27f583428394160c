#pragma once
// The device drawing for real through OpenGL 3.3 core. Everything is drawn into framebuffer objects
// whose row 0 is the top row, as the client's surfaces are, so that textures, render targets and
// read-backs need no flipping; presenting copies the back buffer to the window upside down.

#include "platform/device/gl/gl_context.h"
#include "platform/device/graphics_device.h"

#include <memory>
#include <string>
#include <string_view>

namespace Platform
{
    class GlDevice final : public GraphicsDevice
    {
    public:
        // Takes a current context; null (and the reason in error) when it lacks what the device needs.
        static std::unique_ptr<GlDevice> Create(std::unique_ptr<GlContext> context, const PresentParameters& parameters, std::string& error);
        ~GlDevice() override;

        // Whether a GL_RENDERER text names one of Mesa's software rasterisers (llvmpipe, softpipe),
        // on which the device filters anisotropic samplers trilinearly.
        static bool IsSoftwareRenderer(std::string_view renderer);

        // Compares the GL state with what the last draw should have left; empty when they agree.
        std::string CheckBackendState();
        GlContext& Context() { return *m_context; }
        // The compiler's or linker's text for the last program that did not build (it draws nothing).
        const std::string& LastProgramError() const;

        struct Impl;

    protected:
        HResult BackendReset(const PresentParameters& parameters) override;
        HResult BackendPresent() override;
        void BackendClear(std::uint32_t flags, std::uint32_t colour, float depth, std::uint32_t stencil, const Rect& area) override;
        void BackendDraw(const DeviceState& state, const DirtyState& dirty, const DrawCommand& command) override;
        void BackendStretchRect(Surface& source, const Rect& sourceRect, Surface& target, const Rect& targetRect,
                                TextureFilterType filter) override;
        HResult BackendReadSurface(Surface& surface, Image& out) override;
        void BackendRelease(DeviceObject& object) override;
        HResult BackendCheckShaderPair(const Shader& vertex, const Shader& pixel, std::string& error) override;

    private:
        GlDevice(std::unique_ptr<GlContext> context, const PresentParameters& parameters, const DeviceCaps& caps);

        std::unique_ptr<GlContext> m_context;
        std::unique_ptr<Impl> m_impl;
    };
}
