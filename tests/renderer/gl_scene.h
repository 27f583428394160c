/*
 * Draws small scenes of hand-made shapes through a full render system and returns the picture. The
 * constructor brings up the device, the shader library over a pack of sample fragment files, and
 * the render system; Add then lists shapes in the content, Start gives content and camera to the
 * scene, and Draw renders until enough calls are drawn. Add comes before Start, because the
 * content files just the draw calls it holds when it is attached.
 */
#pragma once
// The render system of the renderer's GL scene tests, on the headless GL device or on the null
// device that records the same calls, with a camera looking down at the origin and a content that
// files the shapes added to it.

#include "gl_scene_shapes.h"
#include "folder/test_folder.h"
#include "platform/device/gl/gl_device.h"
#include "platform/device/null_device.h"
#include "renderer/camera.h"
#include "renderer/scene_frame.h"
#include "renderer/shader_library.h"
#include "shader_test_support.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace GlSceneShapes
{
    struct GlScene
    {
        static constexpr std::uint32_t kWidth = 200, kHeight = 150;

        // Declared first so that it is destroyed last: members go in reverse order, so the shapes,
        // the render system and the pack reader are gone before the device.
        std::unique_ptr<Platform::GraphicsDevice> device;
        TestFolder folder;
        Fixtures::TestPack pack{ShaderTest::SampleFragmentFiles()};
        // Opened from pack and passed to the shader library as a raw pointer, so it stays declared
        // after pack and before rs.
        std::unique_ptr<File::PackFile> reader = pack.Open();
        std::unique_ptr<RenderSystem> rs;
        Content content;
        Camera camera{{0, 0, 0}};
        std::vector<std::unique_ptr<Shape>> shapes;

        // On the GL device, or on the null device that records the same calls.
        explicit GlScene(bool gl = true, std::int32_t maxAnisotropy = 4, std::int32_t reflections = 0)
        {
            const Platform::PresentParameters parameters{kWidth, kHeight, Platform::PixelFormat::X8R8G8B8, true};
            if (gl)
            {
                std::string error;
                auto context = Platform::CreateHeadlessGlContext(error);
                if (!context)
                    throw std::runtime_error(error);
                device = Platform::GlDevice::Create(std::move(context), parameters, error);
                if (!device)
                    throw std::runtime_error(error);
            }
            else
                device = std::make_unique<Platform::NullDevice>(parameters);
            ShaderLibrary::Options options;
            options.pack = reader.get();
            options.cacheFolder = (folder.Path() / "ShaderCache").string();
            rs = std::make_unique<RenderSystem>(std::make_unique<SceneFrame>(), std::make_unique<ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            DisplaySettings settings;
            settings.reflections = reflections;
            settings.shadowType = 0;
            settings.postProcessing = false;
            settings.maxAnisotropy = maxAnisotropy;
            // Settings go in first, then created, then reset; the destructor answers the last two
            // in reverse, as lost and then destroyed.
            rs->ApplyDisplaySettings(settings);
            rs->OnDeviceCreated(*device);
            rs->OnDeviceReset(*device);
            camera.SetViewport(kHeight, kWidth);
            camera.Update({0, 0, 0}, {0, -300, 400}, 0.0f);
        }
        ~GlScene()
        {
            // The scene was given the addresses of camera and content, which are destroyed before
            // rs, so it lets go of them here. The content must also go before the shapes are
            // cleared, since content.drawCalls keeps raw pointers to them.
            rs->GetScene().SetCamera(nullptr);
            rs->GetScene().SetContent(nullptr);
            shapes.clear();
            rs->OnDeviceLost();
            rs->OnDeviceDestroyed();
        }

        Shape& Add(const std::pair<std::vector<Vertex>, std::vector<std::uint16_t>>& mesh, std::uint32_t texel, std::uint8_t variant,
                   const BoundingBox& bounds)
        {
            // Each shape has its own allocation, so the returned reference and the pointer in
            // content.drawCalls stay valid when the vector grows.
            shapes.push_back(std::make_unique<Shape>(*device, mesh.first, mesh.second, texel));
            shapes.back()->SetVariant(variant);
            shapes.back()->gridEntry.bounds = bounds;
            content.drawCalls.push_back(shapes.back().get());
            return *shapes.back();
        }

        void Start()
        {
            rs->GetScene().SetContent(&content);
            rs->GetScene().SetCamera(&camera);
        }

        // Frames until every visible draw call is drawn (programs compile in the background).
        Platform::Image Draw(std::uint64_t expectedDraws)
        {
            // Past this deadline the last frame is returned with however many calls it drew, so
            // the picture alone does not prove that expectedDraws was reached.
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
    };
}
