/*
 * Builds a headless GL device, runs a render system on it until the picture settles, and lists the
 * cells where a pixel check is meaningful. The device must outlive the WorldRenderer, which keeps
 * a reference to it and gives it back on destruction. PlainCells draws nothing: it projects cell
 * middles through the camera, so its pixels match an image only if the same camera view drew it.
 */
#include "sample_area_gl.h"

#include "sample_dungeon.h"

#include "platform/device/gl/gl_context.h"
#include "renderer/scene.h"
#include "renderer/shader_library.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace SampleAreaGl
{
    std::unique_ptr<Platform::GlDevice> CreateDevice(std::uint32_t width, std::uint32_t height)
    {
        std::string error;
        auto context = Platform::CreateHeadlessGlContext(error);
        if (!context)
            throw std::runtime_error(error);
        auto device = Platform::GlDevice::Create(std::move(context), {width, height, Platform::PixelFormat::X8R8G8B8, true}, error);
        if (!device)
            throw std::runtime_error(error);
        return device;
    }

    WorldRenderer::WorldRenderer(Platform::GraphicsDevice& device, File::PackFile* pack, std::uint32_t clearColour,
                                 std::unique_ptr<Renderer::RenderParts> parts)
        : m_device(device)
    {
        Renderer::ShaderLibrary::Options options;
        options.pack = pack;
        // The cache lies inside m_folder, which is declared before m_system and so is destroyed
        // after it.
        options.cacheFolder = (m_folder.Path() / "ShaderCache").string();
        m_system = std::make_unique<Renderer::RenderSystem>(std::move(parts), std::make_unique<Renderer::ShaderLibrary>(std::move(options)));
        m_system->GetShaderLibrary().LoadFragmentFiles();
        Renderer::DisplaySettings settings;
        settings.reflections = 0;
        settings.shadowType = 0;
        settings.postProcessing = false;
        m_system->ApplyDisplaySettings(settings);
        m_system->SetClearColour(clearColour);
        // A negative result means failure, and the reset is tried only once creation has
        // succeeded.
        if (m_system->OnDeviceCreated(device) < 0 || m_system->OnDeviceReset(device) < 0)
            throw std::runtime_error("the render system did not take the device");
    }

    WorldRenderer::~WorldRenderer()
    {
        // Camera and content are detached first, while m_system still exists, so the scene keeps
        // no pointer to either during the device teardown.
        m_system->GetScene().SetCamera(nullptr);
        m_system->GetScene().SetContent(nullptr);
        m_system->OnDeviceLost();
        m_system->OnDeviceDestroyed();
    }

    Platform::Image WorldRenderer::DrawSettled(const std::function<void()>& frame)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::uint64_t last = ~0ull;
        int steady = 0;
        for (;;)
        {
            frame();
            const std::uint64_t draws = m_system->FrameDrawCount();
            // Counts 40, 52, 52, 52, 52 give steady 0, 0, 1, 2, 3, so the fifth frame ends the
            // loop. A changed count, an empty frame or a pending shader starts the run again.
            steady = draws == last && draws > 0 && m_system->GetShaderLibrary().PendingCount() == 0 ? steady + 1 : 0;
            last = draws;
            // Tested after drawing, so at least one frame exists; on timeout the latest picture is
            // returned without an error.
            if (steady >= 3 || std::chrono::steady_clock::now() > until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Platform::Image image;
        m_device.ReadBackBuffer(image);
        return image;
    }

    std::vector<PlainCell> PlainCells(Terrain::ClientArea& area, const Renderer::CameraBase& camera, const std::function<bool(float x, float y)>& usable)
    {
        const auto colourOf = [](const std::wstring& material) {
            for (const Fixtures::SampleMaterial& m : Fixtures::SampleMaterials)
                if (material == m.name)
                    return m.colour;
            return 0u;
        };
        const auto decals = SampleDungeon::FiledDecals(area);
        std::vector<PlainCell> out;
        for (std::int32_t y = 0; y < std::int32_t(area.GetHeight()); ++y)
            for (std::int32_t x = 0; x < std::int32_t(area.GetWidth()); ++x)
            {
                const float cx = float(x) * 250.0f + 125.0f, cy = float(y) * 250.0f + 125.0f;
                const Renderer::Vector3 p = camera.WorldToScreen({cx, cy, 0.0f});
                // usable must refuse points outside the picture, negative ones included, because
                // the coordinates are later cast to unsigned.
                if (!usable(p[0], p[1]) || !area.GetCell(x, y).piece)
                    continue;
                const std::wstring material = SampleDungeon::CornerMaterialName(area, x, y);
                // Corners run one past the cells, so x + 1 and y + 1 may equal the area's width
                // and height.
                if (material.empty() || SampleDungeon::CornerMaterialName(area, x + 1, y) != material ||
                    SampleDungeon::CornerMaterialName(area, x, y + 1) != material || SampleDungeon::CornerMaterialName(area, x + 1, y + 1) != material)
                    continue;
                bool covered = false;
                for (const Terrain::Decal* decal : decals)
                    covered = covered || (std::abs(decal->x - cx) < decal->size * 1.5f + 20.0f && std::abs(decal->y - cy) < decal->size * 1.5f + 20.0f);
                if (!covered)
                    out.push_back({x, y, std::uint32_t(p[0]), std::uint32_t(p[1]), material, colourOf(material)});
            }
        return out;
    }
}
