#pragma once
// The sample area drawn on the GL backend as the client draws its world: the render system with the
// content's shader fragments on a headless device, frames until every shader the view needs is
// compiled, and the cells whose drawn colour the ground alone gives (one sample material at all
// four corners, no decal near), so that a picture can be checked where it shows plain ground.

#include "folder/test_folder.h"
#include "platform/device/gl/gl_device.h"
#include "renderer/camera.h"
#include "renderer/render_system.h"
#include "terrain/scene/client_area.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace File
{
    class PackFile;
}

namespace SampleAreaGl
{
    // The game camera at its usual zoom: this far behind and above what it follows.
    inline constexpr Renderer::Vector3 kGameCameraOffset{-462.0f, -462.0f, -981.75f};

    // A headless GL device with a back buffer of that size, depth and stencil; throws
    // std::runtime_error with the platform's message when none can be made.
    std::unique_ptr<Platform::GlDevice> CreateDevice(std::uint32_t width, std::uint32_t height);

    // The client's render system on a device, its shader fragments read from the pack and compiled
    // into a cache folder of its own. Reflections, shadows and post-processing are off: on the
    // software rasteriser they would cost minutes a picture.
    class WorldRenderer
    {
    public:
        // parts: the render system's frame (the client's lit frame, or the plain one).
        WorldRenderer(Platform::GraphicsDevice& device, File::PackFile* pack, std::uint32_t clearColour,
                      std::unique_ptr<Renderer::RenderParts> parts);
        // The scene left without content and camera; the device given back, lost then destroyed.
        ~WorldRenderer();
        WorldRenderer(const WorldRenderer&) = delete;
        WorldRenderer& operator=(const WorldRenderer&) = delete;

        Renderer::RenderSystem& System() { return *m_system; }
        // Draws frames through `frame` (a whole frame: clear, begin, draw, end) until no shader is
        // waiting for its compile and the render system's draw count has held still for three
        // frames (at most two minutes), then reads the back buffer.
        Platform::Image DrawSettled(const std::function<void()>& frame);

    private:
        Platform::GraphicsDevice& m_device;
        TestFolder m_folder;
        std::unique_ptr<Renderer::RenderSystem> m_system;
    };

    // The middle of a cell in view whose four corners hold one sample material and that no decal
    // reaches: drawn, it shows that material's own colour.
    struct PlainCell
    {
        std::int32_t x = 0, y = 0;
        std::uint32_t screenX = 0, screenY = 0;
        std::wstring material;
        std::uint32_t colour = 0;
    };
    // Cells of the area whose middle (at ground height 0) the camera puts where `usable` allows.
    std::vector<PlainCell> PlainCells(Terrain::ClientArea& area, const Renderer::CameraBase& camera,
                                      const std::function<bool(float x, float y)>& usable);
}
