// The sample ship behind the front end drawn on the GL backend, headless on the software
// rasteriser: the deck's sun, then the ship's descent to the hold, whose environment brings a sun
// of its own. The hold reached by the descent must be lit as a hold that had its own sun from the
// start; a hold lit by the deck's sun looks different.

#include "animation/client/mesh_components.h"
#include "animation/effects/client_components.h"
#include "animation_test_support.h"
#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "platform/device/gl/gl_context.h"
#include "platform/device/gl/gl_device.h"
#include "renderer/device_resource_manager.h"
#include "renderer/environment_settings.h"
#include "renderer/material.h"
#include "renderer/mesh_material.h"
#include "renderer/render_system.h"
#include "renderer/scene.h"
#include "renderer/lit_scene_frame.h"
#include "renderer/shader_library.h"
#include "resource/manager.h"
#include "shader_test_support.h"
#include "states/front_end/pre_game_scene.h"
#include "test_folder.h"
#include "tests/fixtures/animation/animation_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
    namespace fs = std::filesystem;
    using Client::PreGameScene;

    constexpr std::uint32_t kWidth = 320, kHeight = 200;
    constexpr const wchar_t* kDeck = L"Metadata/EnvironmentSettings/login_deck.env";
    constexpr const wchar_t* kHold = L"Metadata/EnvironmentSettings/login_hold.env";

    std::vector<std::uint8_t> ContentBytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::wstring ContentText(const fs::path& path)
    {
        const std::vector<std::uint8_t> bytes = ContentBytes(path);
        std::wstring text;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8)));
        if (!text.empty() && text.front() == 0xFEFF)
            text.erase(0, 1);
        return text;
    }

    class PreGameSceneGlTest : public ::testing::Test
    {
    protected:
        PreGameSceneGlTest()
        {
            Animation::Components::InstallClientComponents(env.clientKind->GetRegistry());
            for (const auto& [path, text] : AnimationFixtures::ParentTypeFiles())
                env.AddFile(path, text);
            const fs::path content = KESTRUNE_CONTENT_DIR;
            for (const auto& entry : fs::recursive_directory_iterator(content / "Metadata"))
            {
                const std::string extension = entry.path().extension().string();
                if (extension == ".ao" || extension == ".aoc" || extension == ".amd")
                    env.AddFile(fs::relative(entry.path(), content).generic_wstring(), ContentText(entry.path()));
            }
            // The meshes, their materials and textures, the two environments and the shaders'
            // fragments.
            std::vector<Fixtures::PackEntry> files = ShaderTest::SampleFragmentFiles();
            for (const auto& entry : fs::recursive_directory_iterator(content / "Art/Models"))
                if (entry.is_regular_file())
                    files.emplace_back(fs::relative(entry.path(), content).generic_wstring(), ContentBytes(entry.path()));
            for (const wchar_t* path : {kDeck, kHold})
                files.emplace_back(path, ContentBytes(content / path));
            pack = std::make_unique<Fixtures::TestPack>(files);
            reader = pack->Open();
            File::CurrentPack = reader.get();

            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            if (!context)
            {
                glError = error;
                return;
            }
            device = Platform::GlDevice::Create(std::move(context), {kWidth, kHeight, Platform::PixelFormat::X8R8G8B8, true}, error);
            if (!device)
            {
                glError = error;
                return;
            }
            Renderer::ShaderLibrary::Options options;
            options.pack = reader.get();
            options.cacheFolder = (folder.Path() / "ShaderCache").string();
            rs = std::make_unique<Renderer::RenderSystem>(std::make_unique<Renderer::LitSceneFrame>(),
                                                          std::make_unique<Renderer::ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            // As the client starts, lighting on (it comes with the reflections setting), without
            // shadow maps or post-processing, which this picture does not need.
            Renderer::DisplaySettings settings;
            settings.shadowType = 0;
            settings.postProcessing = false;
            rs->ApplyDisplaySettings(settings);
            rs->OnDeviceCreated(*device);
            rs->OnDeviceReset(*device);
            Resource::Manager::CollectGarbage(0);
            Resource::GetDeviceResourceManager().OnDeviceCreated(*device);
            Resource::GetDeviceResourceManager().OnDeviceReset(*device);
            Renderer::SetMeshMaterialLoader(
                [](const std::wstring& path) -> Renderer::MeshMaterial { return Materials::GetMaterial(path, Resource::GetDeviceResourceManager()); });
        }

        ~PreGameSceneGlTest() override
        {
            if (rs)
            {
                rs->GetScene().SetCamera(nullptr);
                rs->GetScene().SetContent(nullptr);
            }
            Renderer::SetMeshMaterialLoader({});
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            if (rs)
            {
                Resource::GetDeviceResourceManager().OnDeviceLost();
                Resource::GetDeviceResourceManager().OnDeviceDestroyed();
                rs->OnDeviceLost();
                rs->OnDeviceDestroyed();
            }
            File::CurrentPack = nullptr;
        }

        // The ship taken down to the hold, drawn once the shaders it needs are ready. The
        // environment files are read as `environments` maps them.
        Platform::Image DrawTheHold(const std::map<std::wstring, std::wstring>& environments)
        {
            PreGameScene::Services services;
            services.characterPath = [](const std::wstring& id) { return id + L".ao"; };
            services.loadEnvironment = [environments](const std::wstring& path) {
                const auto mapped = environments.find(path);
                return Renderer::LoadEnvironmentSettings(mapped != environments.end() ? mapped->second : path);
            };
            services.tickCount = [] { return 0u; };
            services.random = [] { return 0; };
            services.outlineColour = [] { return 0xFFFFFFFFu; };
            auto scene = std::make_unique<PreGameScene>(services);
            auto camera = scene->CreateBoneCamera(kWidth, kHeight);
            Renderer::Scene& world = rs->GetScene();
            world.SetContent(scene.get());
            world.SetCamera(camera.get());
            const auto frame = [&](float seconds) {
                scene->Update(seconds);
                camera->UpdateBoneView();
                device->BeginScene();
                rs->RenderFrame(seconds);
                device->EndScene();
            };
            frame(0.0f);
            scene->Descend();
            for (int step = 0; step < 31; ++step)
                frame(0.1f);
            EXPECT_EQ(scene->GetEnvironmentPath(), kHold);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            int settled = 0;
            do
            {
                frame(0.0f);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                settled = rs->GetShaderLibrary().PendingCount() > 0 ? 0 : settled + 1;
            } while (settled < 20 && std::chrono::steady_clock::now() < until);
            frame(0.0f);
            Platform::Image image;
            EXPECT_EQ(device->ReadBackBuffer(image), Platform::kOk);
            world.SetCamera(nullptr);
            world.SetContent(nullptr);
            camera.reset();
            scene.reset();
            // The environments read for this scene go, so the next one reads its files again.
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            return image;
        }

        // Channel differences above 8 in the two images.
        static std::size_t Differing(const Platform::Image& a, const Platform::Image& b)
        {
            std::size_t count = 0;
            for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
                for (int shift = 0; shift < 24; shift += 8)
                    if (std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF)) > 8)
                    {
                        ++count;
                        break;
                    }
            return count;
        }

        AnimationTest::Environment env;
        TestFolder folder;
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
        std::unique_ptr<Platform::GraphicsDevice> device;
        std::unique_ptr<Renderer::RenderSystem> rs;
        std::string glError;
    };

    TEST_F(PreGameSceneGlTest, TheHoldIsLitByItsOwnSunAfterTheDescent)
    {
        ASSERT_TRUE(device) << "no headless GL: " << glError;
        // The way the front end goes: the deck's environment, then the hold's at the descent.
        const Platform::Image descended = DrawTheHold({});
        // The hold with its sun from the start (the deck's file reads as the hold's).
        const Platform::Image ownSun = DrawTheHold({{kDeck, kHold}});
        // The hold kept in the deck's light (the hold's file reads as the deck's).
        const Platform::Image deckSun = DrawTheHold({{kHold, kDeck}});
        ASSERT_EQ(descended.pixels.size(), std::size_t(kWidth) * kHeight);
        const std::size_t lit = Differing(ownSun, deckSun);
        ASSERT_GT(lit, descended.pixels.size() / 20) << "the two suns light the hold visibly differently";
        EXPECT_LE(Differing(descended, ownSun), lit / 50) << "the descent brings the hold's sun";
    }
}
