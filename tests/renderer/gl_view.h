#pragma once
// The GL device (headless, on the software rasteriser) and a render system on it whose scene the
// test fills: for the GL suites that draw through the render system (animation, states).

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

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

        TestFolder folder;
        Fixtures::TestPack pack{ShaderTest::SampleFragmentFiles()};
        std::unique_ptr<File::PackFile> reader = pack.Open();
        std::unique_ptr<Platform::GraphicsDevice> device;
        std::unique_ptr<Renderer::RenderSystem> rs;
    };

}
