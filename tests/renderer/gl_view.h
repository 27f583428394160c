#pragma once
// The GL device (headless, on the software rasteriser) and a render system on it whose scene the
// test fills: for the GL suites that draw through the render system (animation, states).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "renderer/material.h"
#include "pack/pack_builder.h"
#include "platform/device/gl/gl_context.h"
#include "platform/device/gl/gl_device.h"
#include "renderer/device_resource_manager.h"
#include "renderer/mesh_material.h"
#include "renderer/render_system.h"
#include "renderer/scene.h"
#include "renderer/scene_frame.h"
#include "renderer/shader_library.h"
#include "resource/manager.h"
#include "shader_test_support.h"
#include "test_folder.h"

namespace RendererTest
{
    // The GL device and the render system whose scene the test fills.
    struct GlView
    {
        GlView(std::uint32_t width, std::uint32_t height)
        {
            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            if (!context)
                throw std::runtime_error(error);
            device = Platform::GlDevice::Create(std::move(context), {width, height, Platform::PixelFormat::X8R8G8B8, true}, error);
            if (!device)
                throw std::runtime_error(error);
            Renderer::ShaderLibrary::Options options;
            options.pack = reader.get();
            options.cacheFolder = (folder.Path() / "ShaderCache").string();
            rs = std::make_unique<Renderer::RenderSystem>(std::make_unique<Renderer::SceneFrame>(),
                                                          std::make_unique<Renderer::ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            Renderer::DisplaySettings settings;
            settings.reflections = 0;
            settings.shadowType = 0;
            settings.postProcessing = false;
            rs->ApplyDisplaySettings(settings);
            rs->OnDeviceCreated(*device);
            rs->OnDeviceReset(*device);
            // Device resources other tests let go of must not be created on this device.
            Resource::Manager::CollectGarbage(0);
            Resource::GetDeviceResourceManager().OnDeviceCreated(*device);
            Resource::GetDeviceResourceManager().OnDeviceReset(*device);
            Renderer::SetMeshMaterialLoader(
                [](const std::wstring& path) -> Renderer::MeshMaterial { return Materials::GetMaterial(path, Resource::GetDeviceResourceManager()); });
        }

        ~GlView()
        {
            rs->GetScene().SetCamera(nullptr);
            rs->GetScene().SetContent(nullptr);
            Renderer::SetMeshMaterialLoader({});
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            Resource::GetDeviceResourceManager().OnDeviceLost();
            Resource::GetDeviceResourceManager().OnDeviceDestroyed();
            rs->OnDeviceLost();
            rs->OnDeviceDestroyed();
        }

        // The scene as the render system draws it (with what `over` draws on it, inside the same
        // scene), frame after frame (the programs compile in the background) until no program waits
        // for its compile and the draw count has held for three frames (at most two minutes); then
        // the picture.
        Platform::Image DrawSettled(const std::function<void()>& over = {})
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            std::uint64_t last = ~0ull;
            int steady = 0;
            for (;;)
            {
                device->Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, 0, 1.0f, 0);
                device->BeginScene();
                rs->RenderFrame(0.016f);
                if (over)
                    over();
                device->EndScene();
                const std::uint64_t draws = rs->FrameDrawCount();
                steady = draws == last && draws > 0 && rs->GetShaderLibrary().PendingCount() == 0 ? steady + 1 : 0;
                last = draws;
                if (steady >= 3 || std::chrono::steady_clock::now() > until)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Platform::Image picture;
            device->ReadBackBuffer(picture);
            return picture;
        }

        TestFolder folder;
        Fixtures::TestPack pack{ShaderTest::SampleFragmentFiles()};
        std::unique_ptr<File::PackFile> reader = pack.Open();
        std::unique_ptr<Platform::GraphicsDevice> device;
        std::unique_ptr<Renderer::RenderSystem> rs;
    };

}
