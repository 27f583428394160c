// The sample dungeon generated from a fixed seed, decorated and attached to the scene as the client
// world does, drawn on the GL backend from the game camera's view over the player's start. The
// picture is compared with a golden image; beside it, spot checks that do not depend on it: the
// middle of cells whose four corners hold one material shows that material's colour, and what lies
// beyond the area's edge shows the clear colour.

#include "sample_dungeon.h"

#include "../renderer/gl_golden.h"
#include "../renderer/shader_test_support.h"
#include "folder/test_folder.h"
#include "platform/device/gl/gl_device.h"
#include "renderer/camera.h"
#include "renderer/device_resource_manager.h"
#include "renderer/render_system.h"
#include "renderer/scene.h"
#include "renderer/scene_frame.h"
#include "renderer/shader_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
    constexpr std::uint32_t kWidth = 320, kHeight = 240;
    constexpr std::uint32_t kClearColour = 0xFF183048u;
    // The game camera at its usual zoom: this far behind and above what it follows.
    constexpr Renderer::Vector3 kGameCameraOffset{-462.0f, -462.0f, -981.75f};

    struct GlSampleArea
    {
        explicit GlSampleArea(File::PackFile* pack)
        {
            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            if (!context)
                throw std::runtime_error(error);
            device = Platform::GlDevice::Create(std::move(context), {kWidth, kHeight, Platform::PixelFormat::X8R8G8B8, true}, error);
            if (!device)
                throw std::runtime_error(error);
            Renderer::ShaderLibrary::Options options;
            options.pack = pack;
            options.cacheFolder = (folder.Path() / "ShaderCache").string();
            rs = std::make_unique<Renderer::RenderSystem>(std::make_unique<Renderer::SceneFrame>(),
                                                          std::make_unique<Renderer::ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            Renderer::DisplaySettings settings;
            settings.reflections = 0;
            settings.shadowType = 0;
            settings.postProcessing = false;
            rs->ApplyDisplaySettings(settings);
            rs->SetClearColour(kClearColour);
            rs->OnDeviceCreated(*device);
            rs->OnDeviceReset(*device);
            ::Resource::Manager::CollectGarbage(0);
            ::Resource::GetDeviceResourceManager().OnDeviceCreated(*device);
            ::Resource::GetDeviceResourceManager().OnDeviceReset(*device);
        }
        ~GlSampleArea()
        {
            rs->GetScene().SetCamera(nullptr);
            rs->GetScene().SetContent(nullptr);
            ::Resource::Manager::NextGeneration();
            ::Resource::Manager::CollectGarbage(0);
            ::Resource::GetDeviceResourceManager().OnDeviceLost();
            ::Resource::GetDeviceResourceManager().OnDeviceDestroyed();
            rs->OnDeviceLost();
            rs->OnDeviceDestroyed();
        }

        // Frames until every shader the view needs is compiled and the draw count holds still.
        Platform::Image Draw()
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            std::uint64_t last = ~0ull;
            int steady = 0;
            for (;;)
            {
                device->Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, kClearColour, 1.0f, 0);
                device->BeginScene();
                rs->RenderFrame(0.016f);
                device->EndScene();
                const std::uint64_t draws = rs->FrameDrawCount();
                steady = draws == last && draws > 0 && rs->GetShaderLibrary().PendingCount() == 0 ? steady + 1 : 0;
                last = draws;
                if (steady >= 3 || std::chrono::steady_clock::now() > until)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Platform::Image image;
            device->ReadBackBuffer(image);
            return image;
        }

        TestFolder folder;
        std::unique_ptr<Platform::GraphicsDevice> device;
        std::unique_ptr<Renderer::RenderSystem> rs;
        Renderer::Camera camera{kGameCameraOffset};
    };

    std::uint32_t SampleColour(const std::wstring& material)
    {
        for (const Fixtures::SampleMaterial& m : Fixtures::SampleMaterials)
            if (material == m.name)
                return m.colour;
        return 0;
    }
}

TEST(SampleAreaOnGl, TheDecoratedDungeonFromTheGameCamera)
{
    SampleDungeon::Content content(ShaderTest::SampleFragmentFiles());
    // The device comes first, as in the client: tile meshes are read as the area takes them.
    GlSampleArea gl(content.Pack());
    SampleDungeon::World world;
    SampleDungeon::GenerateAndDecorate(world, 4242);
    const Utility::FloatPoint start = SampleDungeon::StartPosition(world.area);

    Terrain::ClientAreaSceneContent sceneContent(world.area);
    struct DetachAtEnd
    {
        Renderer::Scene& scene;
        ~DetachAtEnd() { scene.SetContent(nullptr); }
    } detach{gl.rs->GetScene()};
    gl.rs->GetScene().SetContent(&sceneContent);
    ASSERT_TRUE(world.area.Attached());
    world.area.SetFocus(std::int32_t(start.x / Terrain::WorldUnitsPerSubTile), std::int32_t(start.y / Terrain::WorldUnitsPerSubTile));
    gl.camera.SetViewport(kHeight, kWidth);
    gl.camera.Update({start.x, start.y, 0.0f}, kGameCameraOffset, 0.0f);
    gl.rs->GetScene().SetCamera(&gl.camera);
    const Platform::Image image = gl.Draw();
    ASSERT_EQ(image.width, kWidth);
    EXPECT_GT(gl.rs->FrameDrawCount(), 0u);

    const auto screen = [&](float x, float y) { return gl.camera.WorldToScreen({x, y, 0.0f}); };
    const auto onScreen = [&](const Renderer::Vector3& p) { return p[0] >= 2 && p[1] >= 2 && p[0] < kWidth - 2 && p[1] < kHeight - 2; };
    // Cells in view whose four corners hold one material and that no decal reaches: their middle
    // shows the material's own colour.
    const auto decals = SampleDungeon::FiledDecals(world.area);
    int checked = 0;
    for (std::int32_t y = 0; y < std::int32_t(world.area.GetHeight()); ++y)
        for (std::int32_t x = 0; x < std::int32_t(world.area.GetWidth()); ++x)
        {
            const float cx = float(x) * 250.0f + 125.0f, cy = float(y) * 250.0f + 125.0f;
            const Renderer::Vector3 p = screen(cx, cy);
            if (!onScreen(p) || !world.area.GetCell(x, y).piece)
                continue;
            const std::wstring material = SampleDungeon::CornerMaterialName(world.area, x, y);
            if (material.empty() || SampleDungeon::CornerMaterialName(world.area, x + 1, y) != material ||
                SampleDungeon::CornerMaterialName(world.area, x, y + 1) != material ||
                SampleDungeon::CornerMaterialName(world.area, x + 1, y + 1) != material)
                continue;
            bool covered = false;
            for (const Terrain::Decal* decal : decals)
                covered = covered || (std::abs(decal->x - cx) < decal->size * 1.5f + 20.0f && std::abs(decal->y - cy) < decal->size * 1.5f + 20.0f);
            if (covered)
                continue;
            EXPECT_TRUE(GlGolden::Near(image.At(std::uint32_t(p[0]), std::uint32_t(p[1])), SampleColour(material), 3))
                << "cell (" << x << ", " << y << ") of " << Utility::ToNarrowString(material);
            ++checked;
        }
    EXPECT_GE(checked, 2) << "too few plain cells in view to check";
    GlGolden::ExpectGolden("SampleDungeonFromTheGameCamera", image);

    // Over the area's first corner: beyond its two edges nothing is drawn, inside is ground.
    gl.camera.Update({0.0f, 0.0f, 0.0f}, kGameCameraOffset, 0.0f);
    const Platform::Image corner = gl.Draw();
    for (const Utility::FloatPoint beyond : {Utility::FloatPoint{-200.0f, 300.0f}, Utility::FloatPoint{300.0f, -200.0f}, Utility::FloatPoint{-150.0f, -150.0f}})
    {
        const Renderer::Vector3 p = screen(beyond.x, beyond.y);
        ASSERT_TRUE(onScreen(p)) << beyond.x << ", " << beyond.y;
        EXPECT_EQ(corner.At(std::uint32_t(p[0]), std::uint32_t(p[1])), kClearColour) << beyond.x << ", " << beyond.y;
    }
    const Renderer::Vector3 inside = screen(125.0f, 125.0f);
    ASSERT_TRUE(onScreen(inside));
    EXPECT_NE(corner.At(std::uint32_t(inside[0]), std::uint32_t(inside[1])), kClearColour) << "the first cell is drawn";
}
