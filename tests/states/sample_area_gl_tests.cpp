// The sample dungeon as the client draws it: the client world generates it from the session's area
// row and a fixed seed, decorates it and becomes the render system's scene content (the scene files
// the area's draw calls in a grid of the world's own cells), and the scene is drawn on the GL
// backend from the game camera's view over the middle of the area. The picture is compared with a
// golden image; beside it, spot checks that do not depend on it: the middle of cells whose four
// corners hold one material shows that material's colour, and what lies beyond the area's edge
// shows the clear colour.

#include "sample_area_gl.h"
#include "sample_dungeon.h"

#include "data/all_tables.h"
#include "gl_golden.h"
#include "game/game_object_register.h"
#include "renderer/device_resource_manager.h"
#include "renderer/scene.h"
#include "renderer/scene_frame.h"
#include "session_test_data.h"
#include "shader_test_support.h"
#include "client_world/client_world.h"
#include "world_test_support.h"

#include <gtest/gtest.h>

namespace
{
    constexpr std::uint32_t kAreaPictureWidth = 320, kAreaPictureHeight = 240;
    constexpr std::uint32_t kAreaClearColour = 0xFF183048u;

    // The device first, then the render system with its plain frame and the device resources.
    struct GlSampleArea
    {
        explicit GlSampleArea(File::PackFile* fragments)
            : device(SampleAreaGl::CreateDevice(kAreaPictureWidth, kAreaPictureHeight)),
              world(std::make_unique<SampleAreaGl::WorldRenderer>(*device, fragments, kAreaClearColour, std::make_unique<Renderer::SceneFrame>()))
        {
            ::Resource::Manager::CollectGarbage(0);
            ::Resource::GetDeviceResourceManager().OnDeviceCreated(*device);
            ::Resource::GetDeviceResourceManager().OnDeviceReset(*device);
        }
        ~GlSampleArea()
        {
            world->System().GetScene().SetCamera(nullptr);
            world->System().GetScene().SetContent(nullptr);
            ::Resource::Manager::NextGeneration();
            ::Resource::Manager::CollectGarbage(0);
            ::Resource::GetDeviceResourceManager().OnDeviceLost();
            ::Resource::GetDeviceResourceManager().OnDeviceDestroyed();
            world.reset();
        }

        Platform::Image Draw()
        {
            return world->DrawSettled([this] {
                device->Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, kAreaClearColour, 1.0f, 0);
                device->BeginScene();
                world->System().RenderFrame(0.016f);
                device->EndScene();
            });
        }

        std::unique_ptr<Platform::GlDevice> device;
        std::unique_ptr<SampleAreaGl::WorldRenderer> world;
        Renderer::Camera camera{SampleAreaGl::kGameCameraOffset};
    };
}

TEST(SampleAreaOnGl, TheDecoratedDungeonFromTheGameCamera)
{
    // The session's tables: area row 0 is the sample dungeon's.
    GameTest::WorldEnvironment types{4, SessionTest::SessionDataFiles()};
    Game::GetGameObjectRegister()->Insert(SessionTest::DoodadType, L"");
    types.env.AddType(SessionTest::DoodadType, L"");
    const Fixtures::TestPack fragments{ShaderTest::SampleFragmentFiles()};
    const std::unique_ptr<File::PackFile> fragmentReader = fragments.Open();
    // The device comes first, as in the client: tile meshes are read as the area takes them.
    GlSampleArea gl(fragmentReader.get());
    Client::ClientWorld world;
    world.GenerateArea(Data::GetRow(0, Data::GetWorldAreasTable()), 4242, {});
    Terrain::ClientArea& area = world.GetAreaGrid();
    ASSERT_GT(area.GetWidth(), 8u) << "the sample dungeon";
    const Utility::FloatPoint start = SampleDungeon::StartPosition(area);

    Renderer::Scene& scene = gl.world->System().GetScene();
    scene.SetContent(&world);
    ASSERT_TRUE(area.Attached());
    ASSERT_NE(scene.DrawCallGrid(), nullptr);
    EXPECT_EQ(scene.DrawCallGrid()->RootSize() / float(scene.DrawCallGrid()->CellsPerSide()), Client::ClientWorld::TileSize)
        << "one tile a cell, as the client files its world";
    area.SetFocus(std::int32_t(start.x / Terrain::WorldUnitsPerSubTile), std::int32_t(start.y / Terrain::WorldUnitsPerSubTile));
    gl.camera.SetViewport(kAreaPictureHeight, kAreaPictureWidth);
    gl.camera.Update({start.x, start.y, 0.0f}, SampleAreaGl::kGameCameraOffset, 0.0f);
    scene.SetCamera(&gl.camera);
    const Platform::Image image = gl.Draw();
    ASSERT_EQ(image.width, kAreaPictureWidth);
    EXPECT_GT(gl.world->System().FrameDrawCount(), 0u);

    const auto screen = [&](float x, float y) { return gl.camera.WorldToScreen({x, y, 0.0f}); };
    const auto onScreen = [&](const Renderer::Vector3& p) { return p[0] >= 2 && p[1] >= 2 && p[0] < kAreaPictureWidth - 2 && p[1] < kAreaPictureHeight - 2; };
    // Cells in view whose middle shows plain ground: the material's own colour.
    int checked = 0;
    for (const SampleAreaGl::PlainCell& cell : SampleAreaGl::PlainCells(area, gl.camera, [&](float x, float y) { return onScreen({x, y, 0.0f}); }))
    {
        EXPECT_TRUE(GlGolden::Near(image.At(cell.screenX, cell.screenY), cell.colour, 3))
            << "cell (" << cell.x << ", " << cell.y << ") of " << Utility::ToNarrowString(cell.material);
        ++checked;
    }
    EXPECT_GE(checked, 2) << "too few plain cells in view to check";
    GoldenImage::Expect("SampleDungeonFromTheGameCamera", image);

    // Over the area's first corner: beyond its two edges nothing is drawn, inside is ground.
    gl.camera.Update({0.0f, 0.0f, 0.0f}, SampleAreaGl::kGameCameraOffset, 0.0f);
    const Platform::Image corner = gl.Draw();
    for (const Utility::FloatPoint beyond : {Utility::FloatPoint{-200.0f, 300.0f}, Utility::FloatPoint{300.0f, -200.0f}, Utility::FloatPoint{-150.0f, -150.0f}})
    {
        const Renderer::Vector3 p = screen(beyond.x, beyond.y);
        ASSERT_TRUE(onScreen(p)) << beyond.x << ", " << beyond.y;
        EXPECT_EQ(corner.At(std::uint32_t(p[0]), std::uint32_t(p[1])), kAreaClearColour) << beyond.x << ", " << beyond.y;
    }
    const Renderer::Vector3 inside = screen(125.0f, 125.0f);
    ASSERT_TRUE(onScreen(inside));
    EXPECT_NE(corner.At(std::uint32_t(inside[0]), std::uint32_t(inside[1])), kAreaClearColour) << "the first cell is drawn";
    scene.SetContent(nullptr);
}
