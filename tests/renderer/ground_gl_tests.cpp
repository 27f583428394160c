// Two neighbouring ground tiles drawn on the GL backend through their ground draw calls, as the
// tile scene files them: each binds its layout's material, the vertex type of its mesh and its
// buffers. The material's texture is projected from the world position (ground_scale), so one
// texture runs across both tiles: its left column shows at the second tile's middle, its right
// column at the first's, and where the tiles meet the colour passes from one to the other with no
// gap and no jump. Compared with a golden image as the scene's GL tests are.

#include "folder/test_folder.h"
#include "gl_golden.h"
#include "gl_scene_shapes.h"
#include "pack/pack_builder.h"
#include "platform/device/gl/gl_device.h"
#include "renderer/camera.h"
#include "renderer/device_resource_manager.h"
#include "renderer/ground_draw_calls.h"
#include "renderer/material.h"
#include "renderer/scene.h"
#include "renderer/scene_frame.h"
#include "renderer/shader_library.h"
#include "renderer/world_draw_calls.h"
#include "resource/manager.h"
#include "shader_test_support.h"
#include "renderer/vertex_declaration.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

using namespace Renderer;
using namespace Renderer::DrawCalls::Terrain;

namespace
{
    constexpr std::uint32_t kGroundWidth = 200, kGroundHeight = 150;
    // The texture's two columns: left, right (sRGB).
    constexpr std::uint32_t kLeftTexel = 0xFF2060C0u, kRightTexel = 0xFFC0A020u;

    // One tile's ground: a quad of the plain ground vertex type (position, normal, tangent).
    struct GroundTile
    {
        std::unique_ptr<GroundDrawCall> drawCall;
        StreamSourceObject vertices;
        IndexBufferObject indices;
        MatrixObject world;
    };

    struct GlGround
    {
        GlGround()
        {
            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            if (!context)
                throw std::runtime_error(error);
            device = Platform::GlDevice::Create(std::move(context), {kGroundWidth, kGroundHeight, Platform::PixelFormat::X8R8G8B8, true}, error);
            if (!device)
                throw std::runtime_error(error);
            ShaderLibrary::Options options;
            options.pack = reader.get();
            options.cacheFolder = (folder.Path() / "ShaderCache").string();
            rs = std::make_unique<RenderSystem>(std::make_unique<SceneFrame>(), std::make_unique<ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            DisplaySettings settings;
            settings.reflections = 0;
            settings.shadowType = 0;
            settings.postProcessing = false;
            rs->ApplyDisplaySettings(settings);
            rs->OnDeviceCreated(*device);
            rs->OnDeviceReset(*device);
            camera.SetViewport(kGroundHeight, kGroundWidth);
            camera.Update({0, 0, 0}, {0, -300, 400}, 0.0f);
            // Device resources other tests let go of must not be created on this device.
            ::Resource::Manager::CollectGarbage(0);
            ::Resource::GetDeviceResourceManager().OnDeviceCreated(*device);
            ::Resource::GetDeviceResourceManager().OnDeviceReset(*device);
        }
        ~GlGround()
        {
            rs->GetScene().SetCamera(nullptr);
            rs->GetScene().SetContent(nullptr);
            tiles.clear();
            ::Resource::Manager::NextGeneration();
            ::Resource::Manager::CollectGarbage(0);
            ::Resource::GetDeviceResourceManager().OnDeviceLost();
            ::Resource::GetDeviceResourceManager().OnDeviceDestroyed();
            rs->OnDeviceLost();
            rs->OnDeviceDestroyed();
        }

        // A tile of case 0 from x0 to x1 and y0 to y1 at height 0, its four corners of the material.
        void AddTile(const MaterialHandle& material, std::int32_t x, std::int32_t y, float x0, float y0, float x1, float y1)
        {
            GroundCorners corners;
            corners.materials = {material, material, material, material};
            corners.x = x;
            corners.y = y;
            const GroundLayout layout = ChooseGroundLayout(corners);
            ASSERT_EQ(layout.groundCase, 0);
            auto tile = std::make_unique<GroundTile>();
            tile->drawCall = CreateGroundDrawCall(layout.groundCase);
            BindGroundLayout(*tile->drawCall, layout);
            Renderer::BindVertexDeclaration(tile->drawCall->vertexDeclaration.object, vertexType);

            const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
            float data[4][10];
            for (int k = 0; k < 4; ++k)
            {
                const float v[10] = {xs[k], ys[k], 0, 0, 0, 1, 1, 0, 0, 1};
                std::memcpy(data[k], v, sizeof(v));
            }
            const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
            void* locked = nullptr;
            device->CreateVertexBuffer(sizeof(data), 0, 0, Platform::Pool::Managed, tile->vertices.buffer);
            tile->vertices.buffer->Lock(0, 0, &locked, 0);
            std::memcpy(locked, data, sizeof(data));
            tile->vertices.buffer->Unlock();
            tile->vertices.vertexCount = 4;
            device->CreateIndexBuffer(sizeof(indices), 0, Platform::PixelFormat::Index16, Platform::Pool::Managed, tile->indices.buffer);
            tile->indices.buffer->Lock(0, 0, &locked, 0);
            std::memcpy(locked, indices, sizeof(indices));
            tile->indices.buffer->Unlock();
            tile->indices.indexCount = 6;
            tile->indices.primitiveCount = 2;
            tile->world.value = Identity();
            tile->drawCall->vertexBuffer.object = &tile->vertices;
            tile->drawCall->indexBuffer.object = &tile->indices;
            tile->drawCall->worldTransform.object = &tile->world;
            tile->drawCall->renderStateChange.object = &cullNone;
            tile->drawCall->gridEntry.bounds = {x0, y0, -1, x1, y1, 1};
            content.drawCalls.push_back(tile->drawCall.get());
            tiles.push_back(std::move(tile));
        }

        Platform::Image Draw(std::uint64_t expectedDraws)
        {
            rs->GetScene().SetContent(&content);
            rs->GetScene().SetCamera(&camera);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            for (;;)
            {
                device->Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, 0, 1.0f, 0);
                device->BeginScene();
                rs->RenderFrame(0.016f);
                device->EndScene();
                if (rs->FrameDrawCount() >= expectedDraws || std::chrono::steady_clock::now() > until)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Platform::Image image;
            device->ReadBackBuffer(image);
            return image;
        }

        TestFolder folder;
        Fixtures::TestPack pack{ShaderTest::SampleFragmentFiles()};
        std::unique_ptr<File::PackFile> reader = pack.Open();
        std::unique_ptr<Platform::GraphicsDevice> device;
        std::unique_ptr<RenderSystem> rs;
        Camera camera{{0, 0, 0}};
        GlSceneShapes::Content content;
        ::Resource::Handle<Renderer::VertexDeclaration> vertexType;
        MaterialHandle material;
        RenderStateObject cullNone{Platform::kRsCullMode, Platform::kCullNone};
        std::vector<std::unique_ptr<GroundTile>> tiles;
    };
}

TEST(GroundOnGl, NeighbouringTilesMeetWithoutASeam)
{
    GlGround g;
    Platform::Image texture;
    texture.width = texture.height = 2;
    texture.pixels = {kLeftTexel, kRightTexel, kLeftTexel, kRightTexel};
    const std::string texturePath = (g.folder.Path() / "ground.png").string();
    ASSERT_TRUE(Platform::SavePng(texturePath, texture));
    const std::string materialPath = (g.folder.Path() / "ground.mat").string();
    const auto text = Fixtures::Utf16Text(L"Version 3 ColourTexture \"" + Utility::ToWideString(texturePath) + L"\"");
    std::ofstream(materialPath, std::ios::binary).write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size()));
    g.material = Materials::GetMaterial(Utility::ToWideString(materialPath), ::Resource::GetDeviceResourceManager());
    g.vertexType = Renderer::GetVertexDeclaration(L"VertexGround", ::Resource::GetDeviceResourceManager());

    // Tiles (0, 0) and (1, 0), 100 units wide, meeting at x = 0. With ground_scale 0.005 the
    // texture repeats every 200 units: u = x / 200, so x = -50 samples the right column's centre
    // (u = 0.75 after the wrap) and x = 50 the left column's (u = 0.25).
    g.AddTile(g.material, 0, 0, -100, -60, 0, 60);
    g.AddTile(g.material, 1, 0, 0, -60, 100, 60);
    const Platform::Image image = g.Draw(2);
    EXPECT_EQ(g.rs->FrameDrawCount(), 2u);
    const auto at = [&](float x, float y) {
        const Vector3 p = g.camera.WorldToScreen({x, y, 0});
        return image.At(std::uint32_t(p[0]), std::uint32_t(p[1]));
    };
    // Seen at a slant the ground is filtered trilinearly on the software rasteriser, which blends
    // in a little of the next level (the texture's mean): near, not exact.
    EXPECT_TRUE(GlGolden::Near(at(-50, 0), kRightTexel, 16)) << "the first tile's middle";
    EXPECT_TRUE(GlGolden::Near(at(50, 0), kLeftTexel, 16)) << "the second tile's middle";

    // Down the shared edge: every pixel is ground, and its colour is the two columns' mean (u = 0
    // lies halfway between them), as are its neighbours across the edge within a pixel's change.
    const float mean[3] = {(GlGolden::Decode(0x20 / 255.0f) + GlGolden::Decode(0xC0 / 255.0f)) / 2,
                           (GlGolden::Decode(0x60 / 255.0f) + GlGolden::Decode(0xA0 / 255.0f)) / 2,
                           (GlGolden::Decode(0xC0 / 255.0f) + GlGolden::Decode(0x20 / 255.0f)) / 2};
    const std::uint32_t edgeColour = GlGolden::ToArgb(mean[0], mean[1], mean[2]);
    const Vector3 end0 = g.camera.WorldToScreen({0, -55, 0}), end1 = g.camera.WorldToScreen({0, 55, 0});
    const Vector3& top = end0[1] < end1[1] ? end0 : end1;
    const Vector3& bottom = end0[1] < end1[1] ? end1 : end0;
    int rows = 0;
    for (std::uint32_t y = std::uint32_t(top[1]) + 1; y < std::uint32_t(bottom[1]); ++y, ++rows)
    {
        // The edge's column on this row, between the two ends' projections.
        const float t = (float(y) - top[1]) / (bottom[1] - top[1]);
        const std::uint32_t x = std::uint32_t(top[0] + t * (bottom[0] - top[0]));
        for (std::uint32_t dx : {x - 1, x, x + 1})
            EXPECT_TRUE(GlGolden::Near(image.At(dx, y), edgeColour, 12)) << "row " << y << " column " << dx;
    }
    EXPECT_GT(rows, 10);
    GoldenImage::Expect("GroundTilesMeeting", image);
}
